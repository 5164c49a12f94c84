#pragma once

#include <functional>

#include "engine/math/Geometry.h"

namespace cocos2d {

class GLView;

// What the platform module needs from the layer that runs the frames, handed
// over once at start-up (tests may hand their own).
struct PlatformServices
{
    // The view the frames draw into; nullptr when there is none.
    std::function<GLView*()> currentView;
    // A view's design resolution changed: the frame layer follows if it is its view.
    std::function<void(GLView*, const Size&)> viewResized;

    // Set by the renderer, whose GL state follows the current context.
    // A context became current on this thread (true) or stopped being so (false).
    std::function<void(bool)> glContextCurrent;
    // A context bound GL state behind the renderer's back.
    std::function<void()> glStateTouched;
    // Whether GL can be called on this thread now (opening a context that
    // waits for first need); false when nothing was handed.
    std::function<bool()> glAvailable;
    // Opening a context on first need: the renderer runs `open` when it first
    // wants GL and none is current.
    std::function<void(const void* owner, std::function<void()> open)> openOnFirstNeed;
    std::function<void(const void* owner)> dropFirstNeed;
    std::function<void(const void* owner)> meetFirstNeed;
};

PlatformServices& platformServices();

namespace services {
GLView* currentView();
void viewResized(GLView* view, const Size& designSize);
void glContextCurrent(bool current);
void glStateTouched();
bool glAvailable();
void openOnFirstNeed(const void* owner, std::function<void()> open);
void dropFirstNeed(const void* owner);
void meetFirstNeed(const void* owner);
} // namespace services

} // namespace cocos2d
