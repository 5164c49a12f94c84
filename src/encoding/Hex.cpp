/*
 * Turns raw bytes into hex text, high nibble first, so 0x3f gives "3f" and zero length gives "".
 */
#include "encoding/Hex.h"

namespace encoding {

std::string lowerHex(const unsigned char* bytes, size_t length)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text(length * 2, '0');
    for (size_t i = 0; i < length; ++i) {
        text[2 * i] = kDigits[bytes[i] >> 4];
        text[2 * i + 1] = kDigits[bytes[i] & 0x0f];
    }
    return text;
}

} // namespace encoding
