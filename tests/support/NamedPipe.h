#pragma once

// A named pipe (FIFO) where a program expects a file: opening it for reading
// waits until some writer opens it. A reader that waits is told apart from
// one that returned by running it on a thread; one still waiting after a
// generous limit is released by opening the pipe for writing, so a failing
// test ends instead of hanging.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// Makes a FIFO at `path`; false when that fails.
inline bool makeNamedPipe(const std::string& path)
{
    return ::mkfifo(path.c_str(), 0600) == 0;
}

// Runs `read` on a thread; true when it returned by itself, false when it
// still waited on one of the `pipes` after `limit` (it is released then,
// and this returns once it has ended).
inline bool returnsWithoutWaitingOnPipes(const std::function<void()>& read, const std::vector<std::string>& pipes,
                                         std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    std::atomic<bool> done{false};
    std::thread reader([&] {
        read();
        done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const bool returned = done;
    while (!done) {
        // A writer that opens and closes at once lets a waiting reader see the end of the pipe.
        for (const std::string& pipe : pipes) {
            const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    reader.join();
    return returned;
}
