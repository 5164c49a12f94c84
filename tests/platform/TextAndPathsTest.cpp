/*
 * Checks text conversion between GBK and UTF-8, the splitting of program paths into folders, and
 * the choice of the network address that serves as an identity. convertEncoding is strict and
 * fails on bad input, while gbkToUtf8 and utf8ToGbk drop what they cannot convert and keep the
 * rest. Most checks are tables of inputs and expected results; the program path and the adapter
 * list also come from the running machine, so those checks hold only to what is true on any of
 * them.
 */
#include "platform/Iconv.h"
#include "platform/NetworkAdapters.h"
#include "platform/ProgramPaths.h"

#include <gtest/gtest.h>

using platform::NetworkAdapter;

namespace {

// "中文" in GBK and in UTF-8.
const std::string kGbkChinese = "\xD6\xD0\xCE\xC4";
// Three bytes a character here against two in GBK, so 6 bytes against 4.
const std::string kUtf8Chinese = "\xE4\xB8\xAD\xE6\x96\x87";

} // namespace

TEST(IconvTest, GbkAndUtf8ConvertBothWays)
{
    EXPECT_EQ(platform::gbkToUtf8(kGbkChinese + "ab"), kUtf8Chinese + "ab");
    EXPECT_EQ(platform::utf8ToGbk(kUtf8Chinese + "ab"), kGbkChinese + "ab");
    EXPECT_EQ(platform::gbkToUtf8(""), "");
}

TEST(IconvTest, InvalidInputFailsAndLeavesOutputAlone)
{
    std::string out = "kept";
    // The "a" is valid and only the byte after it fails, so a half-done result must not reach the
    // output.
    EXPECT_FALSE(platform::convertEncoding("a\xFF", "UTF-8", "GBK", &out));
    EXPECT_EQ(out, "kept");
    EXPECT_FALSE(platform::convertEncoding("a", "NO-SUCH-CODE", "GBK", &out));
}

TEST(IconvTest, SpokenTextsLeaveOutOnlyWhatTheTargetLacks)
{
    struct Case
    {
        const char* name;
        std::string in;
        std::string out;
    };
    // In the first case the spaces on both sides of the emoji stay, hence two in a row. A broken
    // character costs only its own bytes: after a lone E4 the "b" survives. The split literals
    // matter, since "\xFFb" would read as one long hex escape.
    const Case toGbk[] = {
        // "ë" and the emoji are not in GBK; "é" is (A8 A6).
        {"emoji and e-diaeresis", "Player Zo\xC3\xAB \xF0\x9F\x98\x80 joined", "Player Zo  joined"},
        {"e-acute kept", "caf\xC3\xA9", "caf\xA8\xA6"},
        {"Chinese around an emoji", kUtf8Chinese + "\xF0\x9F\x98\x80" + kUtf8Chinese, kGbkChinese + kGbkChinese},
        {"stray byte", "a\xFF" "b", "ab"},
        {"cut-off character at the end", "a\xE4\xB8", "a"},
        {"lead byte without its continuation", "a\xE4" "b", "ab"},
    };
    for (const Case& c : toGbk)
        EXPECT_EQ(platform::utf8ToGbk(c.in), c.out) << c.name;

    // A2 41 has the shape of a GBK pair, though 41 alone would be "A"; dropping only the lead byte
    // would leave that letter in the text.
    const Case toUtf8[] = {
        {"stray byte", kGbkChinese + "\xFF" + kGbkChinese, kUtf8Chinese + kUtf8Chinese},
        // A pair of the right shape that names nothing goes whole: no stray "A".
        {"unmapped pair", "x\xA2\x41y", "xy"},
        {"lead byte at the end", "ab\xD6", "ab"},
    };
    for (const Case& c : toUtf8)
        EXPECT_EQ(platform::gbkToUtf8(c.in), c.out) << c.name;
}

TEST(IconvTest, LongTextGrowsTheBuffer)
{
    std::string gbk;
    std::string utf8;
    // 20000 bytes of GBK become 30000 of UTF-8, so an output buffer the size of the input is too
    // small.
    for (int i = 0; i < 5000; ++i) {
        gbk += kGbkChinese;
        utf8 += kUtf8Chinese;
    }
    EXPECT_EQ(platform::gbkToUtf8(gbk), utf8);
}

TEST(ProgramPathsTest, FolderForms)
{
    struct Case
    {
        const char* program;
        const char* withSlash;
        const char* without;
    };
    // Backslashes become slashes. A bare name has no folder in either form, while a program right
    // under the root gives "/" with the slash and nothing without it.
    const Case cases[] = {
        {"C:\\Game\\Orvane.exe", "C:/Game/", "C:/Game"},
        {"C:\\Games\\x\\game.exe", "C:/Games/x/", "C:/Games/x"},
        {"/opt/orvane/bin/Orvane", "/opt/orvane/bin/", "/opt/orvane/bin"},
        {"Orvane", "", ""},
        {"/Orvane", "/", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::folderWithSlashOf(c.program), c.withSlash) << c.program;
        EXPECT_EQ(platform::folderOf(c.program), c.without) << c.program;
    }
}

TEST(ProgramPathsTest, RealPathAndOverride)
{
    std::string real = platform::programFilePath();
    ASSERT_FALSE(real.empty());
    EXPECT_EQ(real.front(), '/');
    // Ties the test to the name of the program it is built into; a rename has to be followed here.
    EXPECT_NE(real.find("platform_tests"), std::string::npos);

    platform::setProgramFileOverride("/tmp/x/Orvane");
    EXPECT_EQ(platform::programFilePath(), "/tmp/x/Orvane");
    // The override lasts beyond the call, so it is taken back, and the real path must return
    // unchanged.
    platform::setProgramFileOverride("");
    EXPECT_EQ(platform::programFilePath(), real);
}

TEST(NetworkAdaptersTest, IdentityIsTheFirstQualifyingAdapter)
{
    // An adapter qualifies when it is up, is Ethernet or wireless, and has a six-byte address; the
    // last three here each miss one of these.
    const NetworkAdapter ethernetUp{"eth0", NetworkAdapter::Kind::Ethernet, true, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}};
    const NetworkAdapter wirelessUp{"wlan0", NetworkAdapter::Kind::Wireless, true, {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0x0F}};
    const NetworkAdapter ethernetDown{"eth1", NetworkAdapter::Kind::Ethernet, false, {1, 2, 3, 4, 5, 6}};
    const NetworkAdapter otherUp{"lo", NetworkAdapter::Kind::Other, true, {0, 0, 0, 0, 0, 0}};
    const NetworkAdapter shortAddress{"tun0", NetworkAdapter::Kind::Ethernet, true, {1, 2, 3, 4}};

    struct Case
    {
        std::vector<NetworkAdapter> adapters;
        const char* identity;
    };
    // In the second case the wireless adapter wins over the Ethernet one because it comes earlier
    // in the list, not because of its kind.
    const Case cases[] = {
        {{ethernetUp}, "00-1A-2B-3C-4D-5E"},
        {{otherUp, ethernetDown, wirelessUp, ethernetUp}, "AA-BB-CC-DD-EE-0F"},
        {{ethernetDown, otherUp, shortAddress}, ""},
        {{}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::identityAddress(c.adapters), c.identity);
}

TEST(NetworkAdaptersTest, ListsTheLoopbackAsNotAnIdentity)
{
    std::vector<NetworkAdapter> adapters = platform::listNetworkAdapters();
    for (const NetworkAdapter& a : adapters) {
        // A machine without an adapter of this name passes too.
        if (a.name == "lo") {
            EXPECT_EQ(a.kind, NetworkAdapter::Kind::Other);
        }
    }
    std::string identity = platform::identityAddress(adapters);
    // Six bytes as two digits each and five dashes make 17 characters; a machine with no
    // qualifying adapter gives an empty text.
    EXPECT_TRUE(identity.empty() || identity.size() == 17) << identity;
}
