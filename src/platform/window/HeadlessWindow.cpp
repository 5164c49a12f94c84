/*
 * Implements a window as plain numbers, with no display behind it: creating or resizing it only
 * rewrites the stored rectangle.
 */
#include "platform/window/HeadlessWindow.h"

namespace platform {
namespace window {

namespace {
// Where a system would place a new window.
constexpr int kDefaultLeft = 64;
constexpr int kDefaultTop = 64;
} // namespace

bool HeadlessWindow::create(const std::string& title, int width, int height)
{
    _title = title;
    // Right and bottom are edges, not sizes: 800 by 600 gives 64, 64, 864, 664.
    _rect = WindowRect{kDefaultLeft, kDefaultTop, kDefaultLeft + width, kDefaultTop + height};
    return true;
}

void HeadlessWindow::applyClientSize(int width, int height)
{
    _rect.right = _rect.left + width;
    _rect.bottom = _rect.top + height;
}

bool HeadlessWindow::screenWorkArea(WindowRect* area) const
{
    // Both sizes start at 0, which means no screen; `area` is then left untouched.
    if (_screenWidth <= 0 || _screenHeight <= 0)
        return false;
    *area = WindowRect{_screenLeft, _screenTop, _screenLeft + _screenWidth, _screenTop + _screenHeight};
    return true;
}

} // namespace window
} // namespace platform
