/*
 * Checks removing and creating folders against a real temporary tree, by return value, by errno
 * and by what is left on disk. Each test builds its own TempDir, so none depends on another having
 * run. Removal is tried on trees, links, a missing path and the root, and as a user lacking
 * rights; creation is tried one level deep.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "files/Folders.h"
#include "support/AsPlayer.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as "", so comparing with "keep" also fails if the file was
// deleted.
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
    // With a trailing slash the system resolves a final link to its target, so the slash must not
    // lead the removal into "outside".
    EXPECT_TRUE(files::removeDirectory(temp.file("alias") + "/")) << "the link goes, not its target";
    EXPECT_FALSE(fs::is_symlink(temp.file("alias")));
    EXPECT_EQ(BytesAt(temp.file("outside/keep.txt")), "keep");
    EXPECT_TRUE(files::removeDirectory(temp.file("missing")));
    EXPECT_FALSE(files::removeDirectory("/"));
}

// A folder that stays says why the first of its entries stayed (a folder
// below that the player may not write), not that it is a folder or that it
// was not empty.
TEST(RemoveDirectoryTest, AFolderThatStaysSaysWhyItsFirstEntryStayed)
{
    TempDir temp;
    fs::permissions(temp.path(), fs::perms::all); // the player makes its tree here
    const std::string tree = temp.file("tree");
    const std::string answer = as_player::asPlayerOrSelf([&] {
        fs::create_directories(tree + "/locked");
        std::ofstream(tree + "/locked/file") << "x";
        std::ofstream(tree + "/other") << "x";
        // Read and execute let the folder be listed and entered, but without write its file cannot
        // be unlinked, which gives EACCES.
        fs::permissions(tree + "/locked", fs::perms::owner_read | fs::perms::owner_exec);
        const bool removed = files::removeDirectory(tree);
        // Taken at once, since the permissions call below may overwrite errno.
        const int error = errno;
        fs::permissions(tree + "/locked", fs::perms::owner_all); // for the temporary folder's removal
        return removed ? std::string("removed") : std::string(std::strerror(error));
    });
    EXPECT_EQ(answer, std::strerror(EACCES));
    EXPECT_TRUE(fs::exists(tree + "/locked/file"));
}

TEST(CreateDirectoryTest, CreatesOneLevelOnly)
{
    TempDir temp;
    EXPECT_TRUE(files::createDirectory(temp.file("one")));
    EXPECT_TRUE(files::createDirectory(temp.file("one"))) << "an existing folder is fine";
    // "x" does not exist, so "x/y" would need two levels.
    EXPECT_FALSE(files::createDirectory(temp.file("x/y")));
    temp.write("file", "");
    EXPECT_FALSE(files::createDirectory(temp.file("file")));
}

} // namespace
