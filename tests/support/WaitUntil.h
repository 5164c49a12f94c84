#pragma once

// Waits on what a test observes instead of sleeping a guessed time: checks
// `done` every few milliseconds until it holds or the limit passes.

#include <chrono>
#include <thread>

template <typename Done>
bool waitUntil(Done done, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}
