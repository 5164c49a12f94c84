#pragma once
// The drawing benchmarks' shared check: they need the headless EGL context.

#include <benchmark/benchmark.h>

#include "engine/platform/GLContext.h"
#include "engine/renderer/GLDevice.h"

namespace bench {

// True when GL draws; otherwise the benchmark is marked skipped with the reason.
inline bool haveGL(benchmark::State& state)
{
    if (cocos2d::HeadlessGLContext::shared() && cocos2d::GL::device().drawsPixels())
        return true;
    state.SkipWithError("no EGL context");
    return false;
}

} // namespace bench
