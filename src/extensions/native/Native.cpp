#include "extensions/native/Native.h"

#include <cstring>
#include <strings.h>

#include "engine/base/Log.h"
#include "platform/NativePrompts.h"
#include "platform/NetworkAdapters.h"
#include "platform/Process.h"
#include "script/LuaEngine.h"

namespace cocos2d {
namespace extra {

namespace {

struct NativeState
{
    std::string alertTitle;
    std::string alertMessage;
    std::string openUDID;
};

NativeState& state()
{
    static NativeState native;
    return native;
}

bool hasScheme(const char* url, const char* scheme)
{
    const size_t length = std::strlen(scheme);
    return strncasecmp(url, scheme, length) == 0;
}

} // namespace

void Native::createAlert(const char* title, const char* message, const char*)
{
    state().alertTitle = title ? title : "";
    state().alertMessage = message ? message : "";
}

void Native::showAlert(int listener)
{
    const platform::NativePrompts::Answer answer =
        platform::nativePrompts()->alert(state().alertTitle, state().alertMessage);
    if (listener == 0)
        return;
    script_value_dict event;
    event["action"] = script_value::fromString("clicked");
    event["buttonIndex"] = script_value::fromInt(answer == platform::NativePrompts::Answer::Ok ? 1 : 2);
    LuaEngine* engine = LuaEngine::getInstance();
    engine->getLuaStack()->pushValueDict(event);
    engine->getLuaStack()->executeFunctionByHandler(listener, 1);
    engine->removeScriptHandler(listener);
}

std::string Native::getInputText(const char* title, const char* message, const char* defaultText)
{
    return platform::nativePrompts()->inputText(title ? title : "INPUT TEXT",
                                                message ? message : "INPUT TEXT, PRESS ENTER",
                                                defaultText ? defaultText : "");
}

std::string Native::getOpenUDID()
{
    std::string& udid = state().openUDID;
    if (!udid.empty())
        return udid;
    for (const platform::NetworkAdapter& adapter : platform::listNetworkAdapters()) {
        if (adapter.kind == platform::NetworkAdapter::Kind::Ethernet && adapter.hardwareAddress.size() == 6) {
            udid = platform::formatHardwareAddress(adapter.hardwareAddress);
            break;
        }
    }
    if (udid.empty())
        udid = "udid-fixed-1234567890";
    return udid;
}

void Native::openURL(const char* url)
{
    if (!url || !(hasScheme(url, "http://") || hasScheme(url, "https://"))) {
        cocos2d::log("Native::openURL refuses an address that is not http or https: %s", url ? url : "(none)");
        return;
    }
    if (!platform::processStarter()->startDetached("xdg-open", {url}))
        cocos2d::log("Native::openURL could not start xdg-open for %s", url);
}

} // namespace extra
} // namespace cocos2d
