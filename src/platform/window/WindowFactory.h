#pragma once

#include <memory>

#include "platform/window/Window.h"

namespace platform {
namespace window {

enum class Backend
{
    Headless,
    Sdl,
};

// ORVANE_WINDOW=headless or sdl chooses; otherwise SDL when a display is
// named (DISPLAY or WAYLAND_DISPLAY), headless when none is.
Backend chooseBackend();

// A window of that kind, not created yet. The headless window answers the
// DPI named by ORVANE_SCREEN_DPI (96 without it).
std::unique_ptr<Window> makeWindow(Backend backend);

} // namespace window
} // namespace platform
