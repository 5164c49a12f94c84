#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "files/Folders.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

std::string BytesAt(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(RemoveDirectoryTest, RemovesTreeWithoutFollowingLinks)
{
    TempDir temp;
    temp.write("outside/keep.txt", "keep");
    temp.write("tree/a/b/file.txt", "x");
    fs::create_directory_symlink(temp.file("outside"), temp.file("tree/a/link"));
    fs::create_directory_symlink(temp.file("outside"), temp.file("alias"));

    EXPECT_TRUE(files::removeDirectory(temp.file("tree") + "/"));
    EXPECT_FALSE(fs::exists(temp.file("tree")));
    EXPECT_TRUE(files::removeDirectory(temp.file("alias") + "/")) << "the link goes, not its target";
    EXPECT_FALSE(fs::is_symlink(temp.file("alias")));
    EXPECT_EQ(BytesAt(temp.file("outside/keep.txt")), "keep");
    EXPECT_TRUE(files::removeDirectory(temp.file("missing")));
    EXPECT_FALSE(files::removeDirectory("/"));
}

TEST(CreateDirectoryTest, CreatesOneLevelOnly)
{
    TempDir temp;
    EXPECT_TRUE(files::createDirectory(temp.file("one")));
    EXPECT_TRUE(files::createDirectory(temp.file("one"))) << "an existing folder is fine";
    EXPECT_FALSE(files::createDirectory(temp.file("x/y")));
    temp.write("file", "");
    EXPECT_FALSE(files::createDirectory(temp.file("file")));
}

} // namespace
