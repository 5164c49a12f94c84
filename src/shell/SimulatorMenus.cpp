// The window menus, the two application-event listeners and the game
// window's procedure.

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "engine/2d/Director.h"
#include "engine/base/JsonDocument.h"
#include "engine/2d/EventDispatcher.h"
#include "engine/base/EventListener.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/GLView.h"
#include "platform/window/KeyMap.h"
#include "platform/window/LogConsole.h"
#include "shell/AppDelegate.h"
#include "shell/AppEvent.h"
#include "shell/DeviceIdentity.h"
#include "shell/LanguageTable.h"
#include "shell/ProjectJsonSettings.h"
#include "shell/RuntimeManager.h"
#include "shell/ScreenSizeList.h"
#include "shell/SimulatorWin.h"
#include "shell/player/PlayerMenuServiceWin.h"
#include "shell/player/PlayerProtocol.h"

using platform::window::Message;
using platform::window::Window;
namespace msg = platform::window::msg;

namespace {

constexpr int kAppend = player::PlayerMenuServiceProtocol::kAppendOrder;
constexpr const char* kScalePrefix = "VIEW_SCALE_MENU_";
constexpr const char* kSizePrefix = "VIEWSIZE_ITEM_MENU_";

// A text shorter than the prefix compares unequal, because compare() stops at the end of the text.
bool hasPrefix(const std::string& text, const char* prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// The callers keep the event on their stack, so a listener must take what it needs during this
// call and hold no pointer to the event afterwards.
void dispatchAppEvent(AppEvent& event)
{
    cocos2d::Director::getInstance()->getEventDispatcher()->dispatchEvent(&event);
}

// {"data":"<id>","name":"menuClicked"}; the id goes in as it is.
std::string menuEventData(const std::string& itemId)
{
    // An id must contain no quote or backslash, which would spoil the JSON that onMenuEvent
    // parses. EXIT_MENU gives {"data":"EXIT_MENU","name":"menuClicked"}.
    return std::string("{\"data\":\"") + itemId + "\"" + ",\"name\":" + "\"menuClicked\"" + "}";
}

// Carries out a menu click sent by simulatorWindowProc. The JSON text tells what was chosen, and
// the user data is the clicked item, whose check mark is read and moved here. An event without a
// readable object, the expected name or an item is dropped. Zoom is applied to the running window,
// whereas a new size or direction goes into the launch config and starts a new instance, since the
// window is built from that config at start-up.
void onMenuEvent(SimulatorWin* shell, const std::vector<player::PlayerMenuItem*>& scaleItems,
                 cocos2d::EventCustom* event)
{
    auto* appEvent = dynamic_cast<AppEvent*>(event);
    if (!appEvent)
        return;
    rapidjson::Document document;
    if (cocos2d::parseJson(document, appEvent->getDataString()).IsError() || !document.IsObject())
        return;
    const auto name = document.FindMember("name");
    // The cast from the user data is unchecked, so whoever sends this event must attach a
    // PlayerMenuItem or nothing.
    auto* item = static_cast<player::PlayerMenuItem*>(appEvent->getUserData());
    if (name == document.MemberEnd() || !name->value.IsString() ||
        std::strcmp(name->value.GetString(), "menuClicked") != 0 || !item)
        return;
    // Exit and Refresh are not checked by the code here, so they get past this test at every
    // click.
    if (item->isChecked()) // the current choice again
        return;
    const auto dataMember = document.FindMember("data");
    if (dataMember == document.MemberEnd() || !dataMember->value.IsString())
        return;
    const std::string data = dataMember->value.GetString();
    LaunchConfig& config = shell->config();
    Window* window = shell->window();

    if (data == "EXIT_MENU") {
        shell->quit();
    } else if (data == "REFRESH_MENU") {
        shell->restart();
    } else if (hasPrefix(data, kScalePrefix)) {
        // The digits after the prefix are a percentage: VIEW_SCALE_MENU_75 leaves "75", which
        // becomes 0.75.
        const float scale = static_cast<float>(std::atof(data.c_str() + std::strlen(kScalePrefix)) / 100.0);
        config.setFrameScale(scale); // 0 or less is not stored
        if (cocos2d::GLView* view = cocos2d::Director::getInstance()->getOpenGLView())
            view->setFrameZoomFactor(scale);
        // The zoom items act as one group: all marks are cleared before the clicked one is set, so
        // exactly one stays checked.
        for (player::PlayerMenuItem* scaleItem : scaleItems)
            scaleItem->setChecked(false);
        item->setChecked(true);
        if (window) {
            window->followView(); // the client area takes the new zoom
            const platform::window::WindowRect rect = window->rect();
            window->move(rect.left, rect.top, rect.width(), rect.height() + window->menuBarHeight(), false);
            window->sendMessage(Message::make(msg::kMove));
        }
    } else if (hasPrefix(data, kSizePrefix)) {
        // The number is the index that setupMenus wrote into the id. VIEWSIZE_ITEM_MENU_2 gives
        // 640 by 1136, which a landscape config stores as 1136 by 640, because the list holds the
        // smaller side first.
        const int index = std::atoi(data.c_str() + std::strlen(kSizePrefix));
        const ScreenSize size = ScreenSizeList::getInstance()->getScreenSize(index);
        const auto width = static_cast<float>(size.width);
        const auto height = static_cast<float>(size.height);
        config.setFrameSize(config.isLandscape() ? cocos2d::Size(height, width) : cocos2d::Size(width, height));
        // The new instance gets the present window position through its arguments, so that it can
        // open in the same place; openWindow uses it only when both coordinates differ from 0.
        config.setWindowOffset(cocos2d::Vec2(static_cast<float>(shell->getWindowLeft()),
                                             static_cast<float>(shell->getWindowTop())));
        // This process quits only if the new instance has started; otherwise it keeps running with
        // its present window.
        shell->restartWithConfig(config);
    } else if (data == "DIRECTION_PORTRAIT_MENU") {
        config.toPortrait();
        shell->restartWithConfig(config);
    } else if (data == "DIRECTION_LANDSCAPE_MENU") {
        config.toLandscape();
        shell->restartWithConfig(config);
    }
}

// Takes a dropped project folder into the running program's launch config, without a new instance.
// The folder must contain a config.json, and it becomes both the work folder and the writable
// folder.
void onDropEvent(SimulatorWin* shell, cocos2d::EventCustom* event)
{
    auto* appEvent = dynamic_cast<AppEvent*>(event);
    if (!appEvent)
        return;
    // With the slash added, a dropped plain file does not name a folder, so the directory check
    // below turns it away.
    const std::string folder = appEvent->getDataString() + "/";
    const std::string file = folder + "config.json";
    auto* fileUtils = cocos2d::FileUtils::getInstance();
    if (!fileUtils->isDirectoryExist(folder) || !fileUtils->isFileExist(file))
        return;
    ProjectJsonSettings* settings = ProjectJsonSettings::getInstance();
    // The file must be read before getEntry() is asked, or the entry would be that of the project
    // read earlier.
    settings->readFile(file);
    LaunchConfig& config = shell->config();
    config.setWorkDir(folder);
    config.setEntryFile(settings->getEntry());
    config.setWritablePath(folder);
    RuntimeManager::getInstance()->applyLaunchConfig(config);
}

} // namespace

// Builds the menus from the current config and connects them to the handlers above. The player
// must exist by then, which is why finishWindow calls this after openWindow has created it;
// without a player, neither menus nor listeners are set up. The ids given here are the strings
// that onMenuEvent compares, so both places have to change together.
void SimulatorWin::setupMenus()
{
    player::PlayerProtocol* playerHost = player::PlayerProtocol::getInstance();
    if (!playerHost)
        return;
    player::PlayerMenuServiceProtocol* menus = playerHost->getMenuService();
    LanguageTable* languageTable = LanguageTable::getInstance();
    const std::string language = DeviceIdentity::getInstance()->getLanguage();
    const auto tr = [&](const char* english) { return languageTable->translate(language, english); };
    const auto check = [](player::PlayerMenuItem* item) {
        if (item)
            item->setChecked(true);
    };

    menus->addItem("FILE_MENU", tr("File"));
    menus->addItem("EXIT_MENU", tr("Exit"), "FILE_MENU", kAppend);
    menus->addItem("VIEW_MENU", tr("View"));

    ScreenSizeList* sizes = ScreenSizeList::getInstance();
    // A frame size outside the list gives -1, which equals no index, so no size item is checked.
    const int currentSize = sizes->findScreenSize(_config.getFrameSize());
    for (int i = 0; i < sizes->count(); ++i) {
        player::PlayerMenuItem* item =
            menus->addItem(kSizePrefix + std::to_string(i), sizes->getScreenSize(i).title, "VIEW_MENU", kAppend);
        if (i == currentSize)
            check(item);
    }

    menus->addItem("DIRECTION_MENU_SEP", "-", "VIEW_MENU", kAppend);
    player::PlayerMenuItem* portrait = menus->addItem("DIRECTION_PORTRAIT_MENU", tr("Portrait"), "VIEW_MENU", kAppend);
    player::PlayerMenuItem* landscape =
        menus->addItem("DIRECTION_LANDSCAPE_MENU", tr("Landscape"), "VIEW_MENU", kAppend);
    if (_config.isPortrait())
        check(portrait);
    else if (_config.isLandscape())
        check(landscape);

    menus->addItem("VIEW_SCALE_MENU_SEP", "-", "VIEW_MENU", kAppend);
    const std::string zoomOut = tr("Zoom Out");
    std::vector<player::PlayerMenuItem*> scaleItems;
    for (const char* percent : {"100", "75", "50", "25"}) {
        player::PlayerMenuItem* item = menus->addItem(std::string(kScalePrefix) + percent,
                                                      zoomOut + " (" + percent + "%)", "VIEW_MENU", kAppend);
        if (item)
            scaleItems.push_back(item);
    }
    // The factors 0.75, 0.5 and 0.25 are exact in binary, so cutting off the fraction gives 75, 50
    // and 25. Any other scale, such as 0.6, leaves the 100% item checked.
    const int scalePercent = static_cast<int>(_config.getFrameScale() * 100);
    const char* checkedScale = scalePercent == 75 ? "75" : scalePercent == 50 ? "50" : scalePercent == 25 ? "25" : "100";
    check(menus->getItem(std::string(kScalePrefix) + checkedScale));

    menus->addItem("HELP_MENU", tr("Help"));
    menus->addItem("ABOUT_MENUITEM", tr("About"), "HELP_MENU", kAppend);
    menus->addItem("REFRESH_MENU_SEP", "-", "VIEW_MENU", kAppend);
    menus->addItem("REFRESH_MENU", tr("Refresh"), "VIEW_MENU", kAppend);

    // The launch replaces the director's dispatcher later; it carries these over.
    cocos2d::EventDispatcher* dispatcher = cocos2d::Director::getInstance()->getEventDispatcher();
    // The listener takes its own copy of the pointer list, because the local vector ends with this
    // method. The items themselves must outlive the listener.
    auto* menuListener = cocos2d::EventListenerCustom::create(
        AppEvent::kMenuEventName,
        [this, scaleItems](cocos2d::EventCustom* event) { onMenuEvent(this, scaleItems, event); });
    // Listeners with a fixed priority belong to no node, so a change of scene does not remove
    // them. In cocos2d, priority 0 is reserved for listeners that follow the scene graph.
    dispatcher->addEventListenerWithFixedPriority(menuListener, 1);
    auto* dropListener = cocos2d::EventListenerCustom::create(
        AppEvent::kDropEventName, [this](cocos2d::EventCustom* event) { onDropEvent(this, event); });
    dispatcher->addEventListenerWithFixedPriority(dropListener, 1);
}

// Turns window messages into shell actions: keys and copied text are handled directly, while menu
// commands and drops become application events for the two handlers above. Each case ends in a
// break rather than a return, so the message still reaches the earlier procedure or the default
// one.
intptr_t simulatorWindowProc(Window& window, const Message& message)
{
    SimulatorWin* shell = SimulatorWin::getInstance();
    switch (message.id) {
    case msg::kKeyDown:
        // Once a keystroke: not again at each repeat while F3 is held.
        if (message.wParam == static_cast<uintptr_t>(platform::window::vk::F3) &&
            (static_cast<uint32_t>(message.lParam) & (1u << 30)) == 0) {
            // The console exists only when the config asks for one, and its allocation may have
            // failed, so both are tested before it is switched.
            platform::window::LogConsole* console = shell->console();
            if (console && console->exists()) {
                if (console->isVisible()) {
                    console->show(false);
                } else {
                    console->show(true);
                    window.focus();
                }
            }
        }
        break;
    case msg::kCopyData:
        if (message.copyDataKind == 1) {
            // The text ends at its first NUL or at the end of the block.
            const char* data = message.copyData.data();
            const size_t size = message.copyData.size();
            // For the five bytes "ok", NUL, "zz" the NUL lies at offset 2 and the text is "ok". An
            // empty block skips the search and gives an empty text.
            const void* nul = size ? std::memchr(data, '\0', size) : nullptr;
            const std::string text(data, nul ? static_cast<const char*>(nul) - data : size);
            shell->writeDebugLog(text.c_str());
            break;
        }
        [[fallthrough]];
    case msg::kClose:
    case msg::kDestroy:
        window.setAcceptDrops(false);
        // The delegate is created late in start-up, after the project check, so it may still be
        // absent here.
        if (shell->appDelegate())
            shutdownGameServices();
        shell->quit();
        break;
    case msg::kCommand:
    case msg::kSysCommand:
        // A menu command has 0 in the upper half of the low 32 bits and its command id in the
        // lower 16 bits; with 0x10005 the upper half is 1 and the message is passed on without a
        // lookup.
        if (((message.wParam >> 16) & 0xFFFF) == 0) {
            auto* host = player::PlayerProtocol::getInstance();
            // The command id lookup is done on PlayerMenuServiceWin, so with another menu service
            // the cast gives null and no event is sent.
            auto* menus = host ? dynamic_cast<player::PlayerMenuServiceWin*>(host->getMenuService()) : nullptr;
            player::PlayerMenuItem* item =
                menus ? menus->getItemByCommandId(static_cast<std::uint16_t>(message.wParam)) : nullptr;
            if (item) {
                AppEvent event(AppEvent::kMenuEventName);
                // onMenuEvent needs the item as well as the JSON text, so both are set before the
                // event is dispatched.
                event.setUserData(item);
                event.setDataString(menuEventData(item->getMenuId()));
                dispatchAppEvent(event);
            }
        }
        break;
    case msg::kDropFiles:
        if (!message.files.empty()) {
            AppEvent event(AppEvent::kDropEventName);
            // Only the first path of a drop is used, since one project is taken at a time.
            event.setDataString(message.files.front());
            dispatchAppEvent(event);
        }
        break;
    default:
        break;
    }
    // installWindowProc stores the procedure that was in place before this one; when there was
    // none, the window's default handling applies.
    if (shell->_previousProc)
        return shell->_previousProc(window, message);
    return window.defaultProc(message);
}
