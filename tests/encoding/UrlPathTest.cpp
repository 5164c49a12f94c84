/*
 * Compares encoding::percentEncodedPath with hand-written results: characters a URL path may hold
 * pass through, other bytes become a percent sign and two upper-case hex digits.
 */
#include "encoding/UrlPath.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct PathCase
{
    // A std::string, since the last case holds a zero byte and gives its length, 12, explicitly.
    std::string path;
    const char* encoded;
};

TEST(UrlPathTest, EncodesWhatAPathCannotHoldAndKeepsTheRest)
{
    const PathCase cases[] = {
        {"", ""},
        {"res/a.png", "res/a.png"},
        {"A-Z_a~z.0-9/", "A-Z_a~z.0-9/"},
        {"sub-delims!$&'()*+,;=:@", "sub-delims!$&'()*+,;=:@"},
        {"a b.lua", "a%20b.lua"},
        {"100%.txt", "100%25.txt"},
        {"what?.txt", "what%3F.txt"},
        {"part#2.txt", "part%232.txt"},
        {"res/\xc3\xa9t\xc3\xa9.png", "res/%C3%A9t%C3%A9.png"}, // "été" in UTF-8
        {"back\\slash", "back%5Cslash"},
        {"<>\"[]^`{|}", "%3C%3E%22%5B%5D%5E%60%7B%7C%7D"},
        {std::string("nul\0tab\tdel\x7f", 12), "nul%00tab%09del%7F"},
    };
    for (const PathCase& c : cases)
        EXPECT_EQ(encoding::percentEncodedPath(c.path), c.encoded) << c.path;
}

} // namespace
