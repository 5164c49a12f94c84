/*
 * Formats printf-style text into strings of whatever length is needed, and writes log lines to
 * standard error, flushed at once.
 */
#include "launcher/WendrelTexts.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

std::string FormatText(const char* format, ...)
{
    // Most texts fit the stack buffer: one formatting pass, no extra allocation.
    char local[256];
    va_list args;
    va_start(args, format);
    va_list copy;
    // The first pass uses up its argument list, so it gets a copy and args stays fresh for a
    // second.
    va_copy(copy, args);
    int length = std::vsnprintf(local, sizeof(local), format, copy);
    va_end(copy);
    std::string text;
    if (length > 0 && static_cast<size_t>(length) < sizeof(local)) {
        text.assign(local, static_cast<size_t>(length));
    } else if (length > 0) {
        // A 300-byte text needs 301 bytes with its terminator; a negative length (a formatting
        // error) leaves the text empty.
        std::vector<char> buffer(static_cast<size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        text.assign(buffer.data(), static_cast<size_t>(length));
    }
    va_end(args);
    return text;
}

void WendrelLog(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}
