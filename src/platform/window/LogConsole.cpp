/*
 * Writes log lines to a stdio stream while the console both exists and is shown; allocate must
 * come first, since show does nothing before it.
 */
#include "platform/window/LogConsole.h"

namespace platform {
namespace window {

bool LogConsole::allocate()
{
    std::lock_guard<std::mutex> lock(_mutex);
    _exists = true;
    return true;
}

bool LogConsole::exists() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _exists;
}

bool LogConsole::isVisible() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _exists && _visible;
}

void LogConsole::show(bool visible)
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (_exists)
        _visible = visible;
}

void LogConsole::write(const std::string& line)
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_exists || !_visible)
        return;
    // Still under the lock, so lines from different threads can't mix within this console.
    std::fwrite(line.data(), 1, line.size(), _out);
    std::fputc('\n', _out);
    std::fflush(_out);
}

} // namespace window
} // namespace platform
