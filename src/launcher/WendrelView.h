// What the progress dialog needs of a screen: its three text controls, message
// boxes, the notification-area icon and the progress bar. The dialog's logic
// stays free of any window system; the terminal and the tests implement this.
#pragma once

#include <string>

#include "launcher/WinDefs.h"

// The three frames of the notification-area animation.
constexpr int IDI_TRAY_FRAME0 = 130;
constexpr int IDI_TRAY_FRAME1 = 131;
constexpr int IDI_TRAY_FRAME2 = 132;
constexpr int kTrayTipLength = 63;  // characters kept of a tip

struct NOTIFYICONDATA {
    UINT uID = 0;
    UINT uFlags = 0;
    UINT uCallbackMessage = 0;
    int hIcon = 0;
    std::string szTip;
};

// The bar as the dialog paints it, with the sizes a text screen may show beside it.
struct CBarPaint {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int percent = 0;
    unsigned received = 0;
    unsigned total = 0;
};

class IWendrelView {
public:
    virtual ~IWendrelView() = default;
    // Dialog data exchange towards the controls 1015 (progress), 1016 (speed), 1017 (status).
    virtual void ExchangeTexts(const std::string& progress, const std::string& speed, const std::string& status) = 0;
    // Returns IDOK or IDCANCEL.
    virtual int MessageBox(const std::string& text, const std::string& caption, UINT type) = 0;
    virtual void NotifyIcon(UINT operation, const NOTIFYICONDATA& data) = 0;
    virtual void PaintBar(const CBarPaint& bar) = 0;
    // True once the user has asked to close the window (Escape, close box, interrupt).
    virtual bool PollClose() = 0;
    // The window goes away.
    virtual void Close() = 0;
};
