/*
 * Formats a printf-style message into one line and gives it to the installed sink, or to standard
 * output without one. Formatting happens before the lock; the mutex covers the output and the
 * change of sink.
 */
#include "engine/base/Log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

namespace cocos2d {

namespace {

// Recursive, so that a sink which itself calls log() doesn't deadlock.
std::recursive_mutex& sinkMutex()
{
    static std::recursive_mutex m;
    return m;
}

LogSink& currentSink()
{
    static LogSink sink;
    return sink;
}

std::string formatLine(const char* format, va_list args)
{
    va_list copy;
    // A va_list can't be walked twice, so the measuring pass uses a copy. 511 characters fit
    // `small` with their terminator; 512 need the second pass.
    va_copy(copy, args);
    char small[512];
    int needed = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (needed < 0)
        return std::string();
    if (static_cast<size_t>(needed) < sizeof small)
        return std::string(small, static_cast<size_t>(needed));
    std::vector<char> big(static_cast<size_t>(needed) + 1);
    std::vsnprintf(big.data(), big.size(), format, args);
    return std::string(big.data(), static_cast<size_t>(needed));
}

} // namespace

void log(const char* format, ...)
{
    if (!format)
        return;
    va_list args;
    va_start(args, format);
    std::string line = formatLine(format, args);
    va_end(args);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();

    std::lock_guard<std::recursive_mutex> lock(sinkMutex());
    if (currentSink()) {
        currentSink()(line);
        return;
    }
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}

void setLogSink(LogSink sink)
{
    std::lock_guard<std::recursive_mutex> lock(sinkMutex());
    currentSink() = std::move(sink);
}

} // namespace cocos2d
