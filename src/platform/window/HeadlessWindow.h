#pragma once

#include "platform/window/Window.h"

namespace platform {
namespace window {

// A window without a screen: it keeps its rectangle and title, answers a
// configurable DPI and menu-bar height, and gets its input from the inject
// calls (tests, scripted walks). The default back end without a display.
class HeadlessWindow : public Window
{
public:
    explicit HeadlessWindow(int dpi = 96) : _dpi(dpi) {}

    bool create(const std::string& title, int width, int height) override;
    const char* backendName() const override { return "headless"; }
    int screenDpi() const override { return _dpi; }
    void setScreenDpi(int dpi) { _dpi = dpi; }
    int menuBarHeight() const override { return _menuBarHeight; }
    void setMenuBarHeight(int height) { _menuBarHeight = height; }
    // No screen unless one is given (tests of the fit to the screen).
    bool screenWorkArea(WindowRect* area) const override;
    void setScreenWorkArea(int width, int height, int left = 0, int top = 0)
    {
        _screenWidth = width;
        _screenHeight = height;
        _screenLeft = left;
        _screenTop = top;
    }

protected:
    void applyClientSize(int width, int height) override;

private:
    int _dpi;
    int _menuBarHeight = 0;
    int _screenWidth = 0;
    int _screenHeight = 0;
    int _screenLeft = 0;
    int _screenTop = 0;
};

} // namespace window
} // namespace platform
