#pragma once

// A writer killed at random points: a forked child writes turn after turn,
// as a script saving every frame does, and is killed with SIGKILL at a random
// moment after its first write is done; then what it left is checked. Repeated
// a bounded number of times.

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <random>
#include <thread>

#include "support/QuietFork.h"

struct KilledWriterRuns
{
    int trials = 0;
    unsigned seed = 0;
};

// `writeTurn(turn)` runs in the child for turn 0, 1, 2, ... until it is killed.
// `leftWhole()` runs in this process after each kill; the first failure ends
// the runs, reported with the trial and the seed. At least `minTrials` (each
// child's first write waits on the disk, slow on a busy machine, so only
// `hardLimit` ends them early), then more up to `maxTrials` while `aim` lasts.
inline KilledWriterRuns killWriterAtRandomPoints(const std::function<void(int turn)>& writeTurn,
                                                 const std::function<::testing::AssertionResult()>& leftWhole,
                                                 int minTrials = 10, int maxTrials = 60,
                                                 std::chrono::milliseconds aim = std::chrono::seconds(3),
                                                 std::chrono::milliseconds hardLimit = std::chrono::seconds(90))
{
    KilledWriterRuns runs;
    runs.seed = std::random_device()();
    std::mt19937 random(runs.seed);
    std::uniform_int_distribution<int> killAfterMicroseconds(0, 3000);
    const auto start = std::chrono::steady_clock::now();
    auto goOn = [&] {
        const auto now = std::chrono::steady_clock::now();
        if (now > start + hardLimit)
            return false;
        return runs.trials < minTrials || (runs.trials < maxTrials && now < start + aim);
    };
    for (; goOn(); ++runs.trials) {
        int started[2];
        if (pipe(started) != 0) {
            ADD_FAILURE() << "no pipe";
            return runs;
        }
        const pid_t child = forkWhenQuiet();
        if (child == 0) {
            close(started[0]);
            for (int turn = 0;; ++turn) {
                writeTurn(turn);
                if (turn == 0 && write(started[1], "s", 1) != 1)
                    _exit(1);
            }
        }
        close(started[1]);
        pollfd ready{started[0], POLLIN, 0};
        const bool writing = child > 0 && poll(&ready, 1, 30000) == 1;
        close(started[0]);
        if (child < 0) {
            ADD_FAILURE() << "no child";
            return runs;
        }
        // The kill lands at a random point of the writing loop: a pick of the
        // moment, not a wait for something.
        std::this_thread::sleep_for(std::chrono::microseconds(killAfterMicroseconds(random)));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        if (!writing) {
            ADD_FAILURE() << "the child never wrote";
            return runs;
        }
        const ::testing::AssertionResult whole = leftWhole();
        if (!whole) {
            ADD_FAILURE() << "trial " << runs.trials << " (seed " << runs.seed << "): " << whole.message();
            return runs;
        }
    }
    return runs;
}
