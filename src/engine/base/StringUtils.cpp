/*
 * Converts text between UTF-8 and UTF-16, formats printf-style strings and trims them. Both
 * conversions go code point by code point into a local string and swap it into the output only at
 * the end, so a failure halfway leaves the output empty. The formatters share formatv, which
 * measures the text before writing it.
 */
#include "engine/base/StringUtils.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace cocos2d {
namespace StringUtils {

bool UTF8ToUTF16(const std::string& utf8, std::u16string& out)
{
    out.clear();
    std::u16string result;
    result.reserve(utf8.size());
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* end = p + utf8.size();
    while (p < end) {
        unsigned char c = *p++;
        char32_t cp;
        int extra;
        if (c < 0x80) {
            cp = c;
            extra = 0;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else {
            return false;
        }
        // Checked before the loop reads ahead, so a sequence cut off by the end of the input fails
        // instead of running past the buffer.
        if (end - p < extra)
            return false;
        for (int i = 0; i < extra; ++i) {
            unsigned char cc = *p++;
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Smallest code point allowed for each count of continuation bytes. The bytes C0 80 decode
        // to 0 with one continuation byte, which is below 0x80, so they are refused as overlong.
        static const char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        if (cp >= 0x10000) {
            // Splits the 20 bits left after the subtraction into two halves of 10. U+1F600 becomes
            // 0xF600, whose halves 0x3D and 0x200 give the pair D83D DE00.
            cp -= 0x10000;
            result += static_cast<char16_t>(0xD800 + (cp >> 10));
            result += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            result += static_cast<char16_t>(cp);
        }
    }
    out.swap(result);
    return true;
}

bool UTF16ToUTF8(const std::u16string& utf16, std::string& out)
{
    out.clear();
    std::string result;
    // Three bytes per unit is the upper bound: a surrogate pair takes two units but yields only
    // four bytes.
    result.reserve(utf16.size() * 3);
    for (size_t i = 0; i < utf16.size(); ++i) {
        char32_t cp = utf16[i];
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i + 1 >= utf16.size() || utf16[i + 1] < 0xDC00 || utf16[i + 1] > 0xDFFF)
                return false;
            // The increment consumes the low surrogate, so the loop does not meet it again and
            // refuse it as a lone one.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[++i] - 0xDC00);
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return false;
        }
        if (cp < 0x80) {
            result += static_cast<char>(cp);
        } else if (cp < 0x800) {
            result += static_cast<char>(0xC0 | (cp >> 6));
            result += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            result += static_cast<char>(0xE0 | (cp >> 12));
            result += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            result += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            result += static_cast<char>(0xF0 | (cp >> 18));
            result += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            result += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            result += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    out.swap(result);
    return true;
}

std::string formatv(const char* fmt, va_list args)
{
    if (!fmt)
        return std::string();
    // Each vsnprintf pass uses up its list, so both passes work on copies.
    va_list measuring;
    va_copy(measuring, args);
    int needed = std::vsnprintf(nullptr, 0, fmt, measuring);
    va_end(measuring);
    std::string text;
    if (needed > 0) {
        // The measured length leaves out the terminator, which vsnprintf still writes, hence the
        // extra byte. An encoding error gives a negative length and so an empty string.
        std::vector<char> buffer(static_cast<size_t>(needed) + 1);
        va_list writing;
        va_copy(writing, args);
        std::vsnprintf(buffer.data(), buffer.size(), fmt, writing);
        va_end(writing);
        text.assign(buffer.data(), static_cast<size_t>(needed));
    }
    return text;
}

std::string format(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::string text = formatv(fmt, args);
    va_end(args);
    return text;
}

std::string trimmed(const std::string& text)
{
    // A newline is not in the set, so it stays and also keeps the blanks before it.
    const size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos)
        return std::string();
    const size_t end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

} // namespace StringUtils
} // namespace cocos2d
