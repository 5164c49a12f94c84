/*
 * Picks a window back end from the environment and, in a separate call that shares no state with
 * the choice, constructs the window for the back end given.
 */
#include "platform/window/WindowFactory.h"

#include <cstdlib>
#include <cstring>

#include "platform/window/HeadlessWindow.h"
#include "platform/window/SdlWindow.h"

namespace platform {
namespace window {

namespace {

bool isSet(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

} // namespace

Backend chooseBackend()
{
    const char* chosen = std::getenv("ORVANE_WINDOW");
    if (chosen && std::strcmp(chosen, "headless") == 0)
        return Backend::Headless;
    if (chosen && std::strcmp(chosen, "sdl") == 0)
        return Backend::Sdl;
    // Unrecognised values such as "SDL" fall through to here; a display variable that is set but
    // empty counts as none.
    return isSet("DISPLAY") || isSet("WAYLAND_DISPLAY") ? Backend::Sdl : Backend::Headless;
}

std::unique_ptr<Window> makeWindow(Backend backend)
{
    if (backend == Backend::Sdl)
        return std::make_unique<SdlWindow>();
    int dpi = 96;
    if (const char* text = std::getenv("ORVANE_SCREEN_DPI")) {
        char* end = nullptr;
        const long value = std::strtol(text, &end, 10);
        // The whole text must parse, to 1 through 9999: "144" gives 144, while "144dpi", "0" and
        // "20000" keep 96.
        if (end != text && *end == '\0' && value > 0 && value < 10000)
            dpi = static_cast<int>(value);
    }
    return std::make_unique<HeadlessWindow>(dpi);
}

} // namespace window
} // namespace platform
