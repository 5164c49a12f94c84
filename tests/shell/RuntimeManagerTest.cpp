/*
 * Checks how the project folder and the debug runtime folder are worked out and placed in front of
 * the engine's search paths. The path helpers are tried on plain strings, while the fixture's
 * tests point the shared file utilities at a temporary tree, build a FileServer and a
 * RuntimeManager over it, and read back the search paths or look files up. The writable path has
 * to be set before the FileServer is built, because the server keeps the one it started with.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/ProgramPaths.h"
#include "shell/FileUtilsState.h"
#include "shell/LaunchConfig.h"
#include "shell/RuntimeManager.h"
#include "support/TempDir.h"

namespace {

class RuntimeManagerTest : public testing::Test
{
protected:
    // Runs after the members below are built, so dir is ready, and before a test body creates its
    // FileServer.
    RuntimeManagerTest()
    {
        FileUtilsState::files()->setDefaultResourceRootPath(dir.file("root"));
        FileUtilsState::files()->setSearchPaths({dir.file("base")});
        FileUtilsState::files()->setWritablePath(dir.file("writable"));
    }
    // The override is process-wide. Clearing it here also covers a test that an ASSERT leaves
    // early.
    ~RuntimeManagerTest() override { platform::setProgramFileOverride(""); }

    FileUtilsState restore;
    TempDir dir;
};

} // namespace

TEST(RuntimeManagerPathsTest, ProjectPathForAFolderOrTheProgramFile)
{
    // Needed for the relative "bin/Orvane", which is resolved against the current folder.
    const std::string cwd = std::filesystem::current_path().string();
    struct Case
    {
        std::string folder, programFile, expected;
    };
    // A given folder is returned untouched, even its trailing backslash. Otherwise the program's
    // folder is taken and tidied: "/opt/orvane/../games/./Orvane" gives "/opt/games". Backslashes
    // turn into slashes only for the drive-letter path, and a bare file name yields no folder.
    const Case cases[] = {
        {"", "C:\\Games\\X\\game.exe", "C:/Games/X"},
        {"D:\\work\\proj\\", "C:\\Games\\X\\game.exe", "D:\\work\\proj\\"},
        {"/home/u/proj/", "", "/home/u/proj/"},
        {"", "/opt/orvane/bin/Orvane", "/opt/orvane/bin"},
        {"", "/opt/orvane/../games/./Orvane", "/opt/games"},
        {"", "/Orvane", "/"},
        {"", "bin/Orvane", cwd + "/bin"},
        {"", "Orvane", ""},
        {"", "/opt/a\\b/Orvane", "/opt/a\\b"}, // a backslash in a Linux name stays
        {"", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RuntimeManager::projectPathFor(c.folder, c.programFile), c.expected)
            << "'" << c.folder << "' '" << c.programFile << "'";
}

TEST(RuntimeManagerPathsTest, DebugRuntimeFolderUnderTheWritablePath)
{
    EXPECT_EQ(FileServer::debugRuntimeFolderFor("C:\\Users\\u\\AppData\\Local\\game\\"),
              "C:/Users/u/AppData/Local/game/debugruntime/");
    EXPECT_EQ(FileServer::debugRuntimeFolderFor("/home/u/.local/share/Orvane/"),
              "/home/u/.local/share/Orvane/debugruntime/");
    EXPECT_EQ(FileServer::debugRuntimeFolderFor("/home/u/a\\b/"), "/home/u/a\\b/debugruntime/");
}

TEST_F(RuntimeManagerTest, FileServerKeepsTheWritablePathItStartedWith)
{
    FileServer server;
    FileUtilsState::files()->setWritablePath(dir.file("elsewhere"));
    EXPECT_EQ(server.getDebugRuntimeFolder(), dir.file("writable/debugruntime/"));
    // Working out the folder's name does not create it on disk.
    EXPECT_FALSE(std::filesystem::exists(dir.file("writable/debugruntime")));
}

TEST_F(RuntimeManagerTest, EachUpdatePutsBothFoldersInFrontAgain)
{
    FileServer server;
    RuntimeManager manager(&server);
    LaunchConfig startup;
    startup.setWorkDir(dir.file("first"));
    manager.applyLaunchConfig(startup);
    FileUtilsState::files()->setWritablePath(dir.file("moved")); // does not move the debug folder
    LaunchConfig dropped;
    dropped.setWorkDir(dir.file("second"));
    manager.applyLaunchConfig(dropped);

    const std::string debug = dir.file("writable/debugruntime/");
    // Each update puts the debug folder and then the project in front of what is there. The first
    // gives debug, first, base, root; the second adds debug and second before those. The repeated
    // debug entry and the old project stay in the list.
    EXPECT_EQ(FileUtilsState::files()->getSearchPaths(),
              (std::vector<std::string>{debug, dir.file("second/"), debug, dir.file("first/"), dir.file("base/"),
                                        dir.file("root/")}));
}

TEST_F(RuntimeManagerTest, NoProjectFolderMeansTheProgramFolder)
{
    platform::setProgramFileOverride(dir.file("install/Orvane"));
    FileServer server;
    RuntimeManager manager(&server);
    manager.applyLaunchConfig(LaunchConfig());
    const auto paths = FileUtilsState::files()->getSearchPaths();
    // Stops the test before the two indexes below could run past the end.
    ASSERT_GE(paths.size(), 2u);
    EXPECT_EQ(paths[0], dir.file("writable/debugruntime/"));
    EXPECT_EQ(paths[1], dir.file("install/"));
}

TEST_F(RuntimeManagerTest, DebugRuntimeFolderWinsOverTheProject)
{
    // One name exists in both folders and one only in the project, so the lookups show both the
    // override and the fall-through.
    dir.write("writable/debugruntime/src/main.lua", "-- patched");
    dir.write("project/src/main.lua", "-- shipped");
    dir.write("project/res/only-here.png", "png");
    FileServer server;
    RuntimeManager manager(&server);
    manager.updateSearchPaths(dir.file("project"));
    auto* files = FileUtilsState::files();
    EXPECT_EQ(files->fullPathForFilename("src/main.lua"), dir.file("writable/debugruntime/src/main.lua"));
    EXPECT_EQ(files->fullPathForFilename("res/only-here.png"), dir.file("project/res/only-here.png"));
}

TEST(RuntimeManagerSingletonTest, ProcessWideInstancesAreStable)
{
    EXPECT_EQ(RuntimeManager::getInstance(), RuntimeManager::getInstance());
    EXPECT_EQ(FileServer::getInstance(), FileServer::getInstance());
    // Only the tail is checked: the part before it depends on the writable path in force when the
    // instance was first made.
    EXPECT_NE(FileServer::getInstance()->getDebugRuntimeFolder().find("debugruntime/"), std::string::npos);
}
