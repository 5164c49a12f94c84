#pragma once

// Where the engine's services come from: main() (src/shell/main.cpp) first
// calls Director::handServicesDown() (engine/2d/Director.cpp), which fills
// this struct, PlatformServices (engine/platform) and RendererServices
// (engine/renderer) with the Director's scheduler, view, renderer and the
// rest. Test programs make the same call before their first test.

#include <atomic>
#include <functional>

#include "engine/math/Vec2.h"
#include "files/FileSystem.h"

namespace cocos2d {

class Event;
class Scheduler;

// What the modules below the scene graph need from the layer that runs the
// frames. That layer hands these over once at start-up (tests may hand their
// own); the lower modules never reach up for it.
struct EngineServices
{
    // The scheduler of the running frames; nullptr when there is none.
    std::function<Scheduler*()> scheduler;
    // Any thread: takes `function` over to run on the main thread in a later
    // frame; false, with `function` left as it was, when nothing runs frames.
    std::function<bool(std::function<void()>&&)> runOnMainThread;
    // A point in view coordinates to scene coordinates.
    std::function<Vec2(const Vec2&)> convertToGL;
    // Delivers an input event to the scene's listeners.
    std::function<void(Event*)> dispatchEvent;
    // Where the updates' folder transactions go (the updater's and the
    // assets managers'): the disk operations and the file their storage
    // folders are written down in, for the start to mend (see the shell's
    // start sequence). Tests hand their own operations.
    files::Transactions updates;
};

// The one set of handed services (a function-local static, so it exists
// before any static initialiser that fills it).
EngineServices& engineServices();

namespace services {
// Logs once per service (through `reported`) that `name` was asked for
// before it was handed over: the caller then goes on with its fallback.
void reportNotHandedOver(std::atomic<bool>& reported, const char* name);

// `handed` when it was handed over; else null, after the one log line.
template <class Function>
const Function* handedOrReported(const Function& handed, std::atomic<bool>& reported, const char* name)
{
    if (handed)
        return &handed;
    reportNotHandedOver(reported, name);
    return nullptr;
}

Scheduler* scheduler();
bool runOnMainThread(std::function<void()>&& function);
Vec2 convertToGL(const Vec2& point);
void dispatchEvent(Event* event);
} // namespace services

} // namespace cocos2d
