#pragma once

// Waits until an SDL window on an X server without a window manager (Xvfb)
// takes xdotool's input as a player's: shown, under the pointer and, when
// asked, holding the keyboard focus, with SDL having handled each of these
// events. SDL drops a button press it handles within 10 ms of the focus
// coming in (the click that gave the window the focus,
// SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH being off): on a loaded machine a
// window's first pumps can come before the server's FocusIn, and the test's
// first press then lands in the same pump and is lost. So the wait ends
// once SDL's own clock has passed that span after the window was seen
// ready.

#include <SDL.h>

#include <chrono>

#include "support/WaitUntil.h"

enum class XFocus
{
    Needed,    // the keyboard's focus too (keys, or a click that must not focus)
    NotNeeded, // shown and under the pointer: a remapped window gets no focus back
};

// `pump` handles the window's events; false when it was not ready within
// the guard against a hang.
template <typename Pump>
bool waitUntilXWindowTakesInput(Pump pump, XFocus focus = XFocus::Needed)
{
    constexpr Uint32 kFocusClickMilliseconds = 10; // SDL's on X11
    const auto ready = [&] {
        SDL_Window* pointed = SDL_GetMouseFocus();
        if (!pointed || (focus == XFocus::Needed && SDL_GetKeyboardFocus() != pointed))
            return false;
        const Uint32 flags = SDL_GetWindowFlags(pointed);
        return (flags & SDL_WINDOW_SHOWN) && !(flags & SDL_WINDOW_HIDDEN);
    };
    if (!framesUntil(ready, pump, std::chrono::seconds(20), std::chrono::milliseconds(5)))
        return false;
    const Uint32 seen = SDL_GetTicks();
    return framesUntil([&] { return SDL_TICKS_PASSED(SDL_GetTicks(), seen + kFocusClickMilliseconds); }, pump,
                       std::chrono::seconds(20), std::chrono::milliseconds(1));
}
