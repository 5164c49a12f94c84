#pragma once

// Waits on what a test observes instead of sleeping a guessed time. A time
// limit only guards against a hang (it is generous and never measures speed);
// a frame count bounds what frames alone bring about.

#include <chrono>
#include <thread>

// Checks `done` every `pause` until it holds; false when it still does not
// once `limit` has passed.
template <typename Done>
bool waitUntil(Done done, std::chrono::milliseconds limit = std::chrono::seconds(10),
               std::chrono::milliseconds pause = std::chrono::milliseconds(2))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(pause);
    }
    return true;
}

// Runs `runFrame` until `done` holds, looking before each frame, for what
// the frames themselves bring about: false after `maxFrames` frames.
template <typename Done, typename RunFrame>
bool framesUntil(Done done, RunFrame runFrame, int maxFrames)
{
    for (int frame = 0; frame < maxFrames; ++frame) {
        if (done())
            return true;
        runFrame();
    }
    return done();
}

// Runs `runFrame` until `done` holds, for what another thread hands over
// through the frames: pauses `pause` between frames so it can, and gives up
// once `limit` has passed.
template <typename Done, typename RunFrame>
bool framesUntil(Done done, RunFrame runFrame, std::chrono::milliseconds limit,
                 std::chrono::milliseconds pause = std::chrono::milliseconds(2))
{
    return waitUntil(
        [&] {
            if (done())
                return true;
            runFrame();
            return false;
        },
        limit, pause);
}
