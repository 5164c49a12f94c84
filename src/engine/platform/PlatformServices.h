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
};

PlatformServices& platformServices();

namespace services {
GLView* currentView();
void viewResized(GLView* view, const Size& designSize);
} // namespace services

} // namespace cocos2d
