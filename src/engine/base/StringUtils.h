#pragma once

#include <cstdarg>
#include <string>

namespace cocos2d {
namespace StringUtils {

// Strict conversions: malformed input (bad or overlong sequences, lone
// surrogates, code points past U+10FFFF) gives false and an empty output.
bool UTF8ToUTF16(const std::string& utf8, std::u16string& outUtf16);
bool UTF16ToUTF8(const std::u16string& utf16, std::string& outUtf8);

// printf-style formatting into a string.
std::string format(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
// The same with the arguments as a va_list (left untouched for the caller).
std::string formatv(const char* format, va_list args);

// The text without its leading and trailing blanks, tabs and carriage returns.
std::string trimmed(const std::string& text);

} // namespace StringUtils
} // namespace cocos2d
