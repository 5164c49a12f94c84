#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/Paths.h"

namespace {

// Every name from outside (an archive entry, a manifest entry, a journal
// step) is held to one rule before anything it names is written, moved or
// removed.
TEST(PathsTest, APathInsideNamesOnlyWhatIsBelowItsFolder)
{
    struct Case {
        std::string path;
        bool inside;
    };
    const Case cases[] = {
        {"a", true},
        {"a/b/c.txt", true},
        {"..a/b..", true},
        {"a/.../b", true},
        {"a.b:c", true},
        {"", false},
        {".", false},
        {"..", false},
        {"./a", false},
        {"a/./b", false},
        {"a/..", false},
        {"../a", false},
        {"a//b", false},
        {"a/", false},
        {"/a", false},
        {"a\\b", false},
        {"..\\a", false},
        {"\\a", false},
        {"C:a", false},
        {"c:/a", false},
        {std::string("a\0b", 3), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(files::isPathInside(c.path), c.inside) << c.path;
}

TEST(PathsTest, AStorageFolderIsWrittenDownPlainAndAbsolute)
{
    EXPECT_EQ(files::plainAbsolutePath("/srv/a/./b/../c/"), "/srv/a/c");
    EXPECT_EQ(files::plainAbsolutePath("/../x"), "/x");
    const std::string relative = files::plainAbsolutePath("a/../b");
    EXPECT_TRUE(files::isPlainAbsolutePath(relative)) << relative;
    EXPECT_EQ(relative.substr(relative.size() - 2), "/b");
    EXPECT_EQ(files::pathComponents("a//./b/"), (std::vector<std::string>{"a", "b"}));
}

} // namespace
