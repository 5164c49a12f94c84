/*
 * Percent-encodes a path byte by byte, so each byte of a multi-byte UTF-8 character gets its own
 * "%XX".
 */
#include "encoding/UrlPath.h"

#include <cstring>

namespace encoding {

namespace {

bool keptInPath(unsigned char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    // strchr also matches the terminating NUL of its list, so without the first test a zero byte
    // would pass unencoded.
    return c != '\0' && std::strchr("-._~!$&'()*+,;=:@/", c) != nullptr;
}

} // namespace

std::string percentEncodedPath(const std::string& path)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(path.size());
    for (const char byte : path) {
        const auto c = static_cast<unsigned char>(byte);
        if (keptInPath(c)) {
            encoded += byte;
            continue;
        }
        encoded += '%';
        encoded += kDigits[c >> 4];
        encoded += kDigits[c & 0x0f];
    }
    return encoded;
}

} // namespace encoding
