/*
 * Checks encoding::lowerHex against byte strings spelled out by hand, then by parsing its output
 * for all 256 byte values back into numbers.
 */
#include "encoding/Hex.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct HexCase
{
    std::vector<unsigned char> bytes;
    const char* text;
};

TEST(HexTest, WritesTwoLowerCaseDigitsPerByteInOrder)
{
    const HexCase cases[] = {
        {{}, ""},
        {{0x00}, "00"},
        {{0x0f, 0xf0}, "0ff0"},
        {{0xff, 0xab, 0x09, 0x90}, "ffab0990"},
        {{0xde, 0xad, 0xbe, 0xef, 0x01, 0x23, 0x45, 0x67, 0x89}, "deadbeef0123456789"},
    };
    for (const HexCase& c : cases)
        EXPECT_EQ(c.text, encoding::lowerHex(c.bytes.data(), c.bytes.size()));
}

TEST(HexTest, EveryByteValueRoundTrips)
{
    std::vector<unsigned char> all(256);
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<unsigned char>(i);
    const std::string text = encoding::lowerHex(all.data(), all.size());
    // Stops here on a wrong length, as substr below throws once 2 * i passes the end.
    ASSERT_EQ(512u, text.size());
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(i, std::stoi(text.substr(2 * i, 2), nullptr, 16)) << "byte " << i;
    // std::stoi accepts upper-case digits too, so the case is checked here.
    EXPECT_EQ(std::string::npos, text.find_first_not_of("0123456789abcdef"));
}

} // namespace
