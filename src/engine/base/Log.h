#pragma once

#include <functional>
#include <string>

namespace cocos2d {

// printf-style; one line per call (a trailing newline is not doubled).
void log(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Receives each log line without its newline. An empty sink restores the
// default output (standard output). Thread-safe.
using LogSink = std::function<void(const std::string& line)>;
void setLogSink(LogSink sink);

} // namespace cocos2d

#define CCLOG(...) ::cocos2d::log(__VA_ARGS__)
#define CCLOGERROR(...) ::cocos2d::log(__VA_ARGS__)
#define CCLOGWARN(...) ::cocos2d::log(__VA_ARGS__)
#define CCLOGINFO(...) ::cocos2d::log(__VA_ARGS__)
