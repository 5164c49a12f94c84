#pragma once
// A few services of the host system for the scripts: a modal alert with OK
// and Cancel whose answer goes to a Lua function, a line of text asked of the
// user, the device identity and name, and opening a web address in the
// user's browser. Main thread only; the alert and the input block it.

#include <functional>
#include <string>

namespace cocos2d {
namespace extra {

class Native
{
public:
    // Stored for the next showAlert (null as ""); the cancel title is unused.
    static void createAlert(const char* title, const char* message, const char* cancelButtonTitle);
    static int addAlertButton(const char* buttonTitle) { return 0; }
    // Shows the stored alert and hands its answer to `onAnswer`, if any:
    // 1 for OK, else 2.
    static void showAlert(const std::function<void(int buttonIndex)>& onAnswer);
    static void cancelAlert() {}

    // Null arguments take the defaults "INPUT TEXT", "INPUT TEXT, PRESS
    // ENTER" and "".
    static std::string getInputText(const char* title, const char* message, const char* defaultText);

    // The hardware address of the first Ethernet adapter in the system's
    // order, "udid-fixed-1234567890" without one; computed once per process.
    static std::string getOpenUDID();
    static std::string getDeviceName() { return "Win32"; }

    // Starts xdg-open with the address as its one argument (never a shell).
    // Only http and https addresses are opened; others are refused with a
    // log line.
    static void openURL(const char* url);

    static void showActivityIndicator() {}
    static void hideActivityIndicator() {}
    static void vibrate() {}
};

} // namespace extra
} // namespace cocos2d
