/*
 * Passes the scripts' requests to the platform layer's prompts, adapter list and process starter,
 * replacing null texts before they get there. An alert takes two calls: createAlert stores its
 * texts and showAlert reads them, so showing again without a new createAlert repeats the same
 * texts. Those texts and the device identity share one process-wide state without a lock.
 */
#include "extensions/native/Native.h"

#include <cstring>
#include <strings.h>

#include "engine/base/Log.h"
#include "platform/NativePrompts.h"
#include "platform/NetworkAdapters.h"
#include "platform/Process.h"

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
    // Built on first use and kept until the process exits.
    static NativeState native;
    return native;
}

} // namespace

void Native::createAlert(const char* title, const char* message, const char*)
{
    state().alertTitle = title ? title : "";
    state().alertMessage = message ? message : "";
}

void Native::showAlert(const std::function<void(int buttonIndex)>& onAnswer)
{
    const platform::NativePrompts::Answer answer =
        platform::nativePrompts()->alert(state().alertTitle, state().alertMessage);
    // Runs before showAlert returns. The check matters because calling an empty std::function
    // throws.
    if (onAnswer)
        onAnswer(answer == platform::NativePrompts::Answer::Ok ? 1 : 2);
}

std::string Native::getInputText(const char* title, const char* message, const char* defaultText)
{
    return platform::nativePrompts()->inputText(title ? title : "INPUT TEXT",
                                                message ? message : "INPUT TEXT, PRESS ENTER",
                                                defaultText ? defaultText : "");
}

std::string Native::getOpenUDID()
{
    // A reference, so the assignments below fill the cache itself.
    std::string& udid = state().openUDID;
    if (!udid.empty())
        return udid;
    for (const platform::NetworkAdapter& adapter : platform::listNetworkAdapters()) {
        // An Ethernet adapter whose address is not six bytes long is passed over and the search
        // goes on.
        if (adapter.kind == platform::NetworkAdapter::Kind::Ethernet && adapter.hardwareAddress.size() == 6) {
            udid = platform::formatHardwareAddress(adapter.hardwareAddress);
            break;
        }
    }
    // The fallback is cached too, so an adapter that appears later does not change the identity
    // during this run.
    if (udid.empty())
        udid = "udid-fixed-1234567890";
    return udid;
}

void Native::openURL(const char* url)
{
    // The address is one argument of xdg-open, never shell text; only a
    // leading '-' could still make it an option of xdg-open.
    if (!url || url[0] == '\0' || url[0] == '-') {
        cocos2d::log("Native::openURL refuses the address: %s", url ? url : "(none)");
        return;
    }
    if (!platform::processStarter()->startDetached("xdg-open", {url}))
        cocos2d::log("Native::openURL could not start xdg-open for %s", url);
}

} // namespace extra
} // namespace cocos2d
