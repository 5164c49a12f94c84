#include "shell/AppDelegate.h"

#include "bindings/ProgramBindings.h"
#include "engine/2d/Director.h"
#include "engine/base/Console.h"
#include "engine/base/EngineServices.h"
#include "engine/base/Log.h"
#include "engine/network/HttpClient.h"
#include "engine/network/WebSocket.h"
#include "engine/network/transfer/PackageUnpacker.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/GLView.h"
#include "extensions/ExtensionModules.h"
#include "extensions/http/HTTPRequest.h"
#include "files/FolderTransaction.h"
#include "game/memcomm/NetworkCommunicate.h"
#include "game/services/MusicManager.h"
#include "game/services/PlatformAdaptManage.h"
#include "gestures/GesturesEventDispatcher.h"
#include "platform/ProgramPaths.h"
#include "engine/audio/SimpleAudioEngine.h"
#include "script/LuaEngine.h"
#include "script/LuaModuleRegister.h"
#include "shell/ScriptCipherSettings.h"

// Six segments, each after seven tabs; all but the last end with a blank.
const char* const kTrackbackDefinition =
    "\t\t\t\t\t\t\tfunction __G__TRACKBACK__(errorMessage) "
    "\t\t\t\t\t\t\tprint(\"----------------------------------------\") "
    "\t\t\t\t\t\t\tprint(\"LUA ERROR: \" .. tostring(errorMessage) .. \"\\n\") "
    "\t\t\t\t\t\t\tprint(debug.traceback(\"\", 2)) "
    "\t\t\t\t\t\t\tprint(\"----------------------------------------\") "
    "\t\t\t\t\t\t\tend";

const char* const kUpdateAppStart = "require(\"src.update.UpdateApp\").new(\"update\"):run(true)";

bool startUpdateTransactions(const std::string& writableFolder)
{
    files::Transactions& updates = cocos2d::engineServices().updates;
    updates.recordFile = writableFolder.empty() ? "" : writableFolder + files::kStorageRecordFileName;
    files::Report report;
    // Said before the wait, not after: the start stands still meanwhile.
    const bool mended = files::mendRecordedStorageFolders(updates, report, [](const std::string& why) {
        cocos2d::log("-----Updater: %s----", why.c_str());
    });
    package_unpacker::LogReport(report);
    // Only a folder left in two versions is told so; a give-up says it itself.
    if (!mended && report.failed())
        cocos2d::log("-----Updater: a storage folder an update left could not be mended; its scripts may read "
                     "files of two versions----");
    return mended;
}

bool AppDelegate::onLaunched()
{
    cocos2d::log("OS system is Little-Endian");

    startUpdateTransactions(cocos2d::FileUtils::getInstance()->getWritablePath());

    if (!MusicManager::hasInstance())
        MusicManager::getInstance(); // reads Setting.ini and the gesture mode

    cocos2d::Director* director = cocos2d::Director::getInstance();
    auto* dispatcher = new CGesturesEventDispatcher();
    director->setEventDispatcher(dispatcher); // carries the shell's listeners over
    dispatcher->release();
    director->setAnimationInterval(1.0 / 60);

    installProgramLuaBindingSteps(); // before the engine's stack runs its sets
    cocos2d::LuaEngine* engine = cocos2d::LuaEngine::getInstance();
    cocos2d::ScriptEngineManager::getInstance()->setScriptEngine(engine);
    cocos2d::LuaStack* stack = engine->getLuaStack();
    lua_State* L = stack->getLuaState();

    ScriptCipherSettings cipher;
    if (cipher.load(platform::folderOf(platform::programFilePath())))
        stack->setCipherKeyAndSign(cipher.key.c_str(), ScriptCipherSettings::kKeyLength, cipher.sign.c_str(),
                                   ScriptCipherSettings::kSignLength);

    lua_program_bindings_register(L);

    CPlatformAdaptManage::GetInstance()->InstallHooks();

    engine->executeString(kTrackbackDefinition);
    engine->executeString(kUpdateAppStart);

    if (!NetworkCommunicate::hasInstance())
        NetworkCommunicate::getInstance(); // starts the event loop and its poll
    return true;
}

void AppDelegate::onEnterBackground()
{
    cocos2d::Director::getInstance()->stopAnimation();
    CocosDenshion::SimpleAudioEngine::getInstance()->pauseBackgroundMusic();
}

void AppDelegate::onEnterForeground()
{
    cocos2d::Director::getInstance()->startAnimation();
    CocosDenshion::SimpleAudioEngine::getInstance()->resumeBackgroundMusic();
}

void AppDelegate::onInitGLContextAttrs()
{
    cocos2d::GLContextAttrs attrs = {8, 8, 8, 8, 24, 8};
    cocos2d::GLView::setGLContextAttrs(attrs);
}

void lua_program_bindings_register(lua_State* L)
{
    lua_module_register(L);
    lua_extension_modules_register();
    lua_game_modules_register(L);
}

void shutdownGameServices()
{
    // Close, destroy and the program's end each run the steps: the line says
    // once that the services end, and again only when one was started since.
    static bool s_said = false;
    if (!s_said || NetworkCommunicate::hasInstance())
        cocos2d::log("-----shutdownGameServices----");
    s_said = true;
    // Counts of repeated script errors not said yet, before the log ends.
    if (auto* engine = dynamic_cast<cocos2d::LuaEngine*>(cocos2d::ScriptEngineManager::getInstance()->getScriptEngine()))
        engine->getLuaStack()->flushErrorLog();
    cocos2d::network::HttpClient::destroyInstance();
    cocos2d::extra::HTTPRequest::endTransfers();
    cocos2d::network::WebSocket::stopAll();
    CocosDenshion::SimpleAudioEngine::end();
    // The director outlives the end; its console's thread, serving clients, does not.
    if (cocos2d::Director::hasInstance())
        cocos2d::Director::getInstance()->getConsole()->stop();
    if (NetworkCommunicate::hasInstance())
        NetworkCommunicate::destroyInstance();
    CPlatformAdaptManage::GetInstance()->Shutdown();
}
