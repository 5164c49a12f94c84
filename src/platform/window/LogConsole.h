#pragma once

#include <cstdio>
#include <mutex>
#include <string>

namespace platform {
namespace window {

// The program's console. On Linux it is the terminal the program was started
// from: while the console is shown, log lines are echoed there; hidden, they
// are not. Thread-safe.
class LogConsole
{
public:
    // `out` null: standard output.
    explicit LogConsole(std::FILE* out = nullptr) : _out(out ? out : stdout) {}

    // Makes the console exist (hidden). Linux always has one to give.
    bool allocate();
    bool exists() const;
    bool isVisible() const;
    void show(bool visible);
    // Echoes the line while the console is shown.
    void write(const std::string& line);

private:
    mutable std::mutex _mutex;
    std::FILE* _out;
    bool _exists = false;
    bool _visible = false;
};

} // namespace window
} // namespace platform
