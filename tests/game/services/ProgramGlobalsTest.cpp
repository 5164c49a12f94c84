/*
 * Runs small Lua chunks against the globals that lua_register_program_globals adds to a fresh
 * state, then checks the Lua results, the requested process starts and the exit codes. In the
 * fixture, starts and exits go to replaceable hooks, so a call that would end the program only
 * leaves a record. The death test installs no such hooks: a forked child starts a real shell
 * script and ends, and the parent reads what the script wrote down.
 */
#include "game/services/ProgramGlobals.h"

#include "platform/ProgramPaths.h"
#include "platform/Process.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace {

// A Lua state with the three globals, a program folder in a temp directory,
// a recording process starter and an exit hook that only counts.
class ProgramGlobalsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        L = luaL_newstate();
        luaL_openlibs(L);
        lua_register_program_globals(L);
        // Only the path counts: the fixture never creates this file, and the expected folder and
        // program names are derived from it.
        platform::setProgramFileOverride(dir.file("Orvane"));
        platform::setProcessStarter(starter);
        // The hook captures this fixture, so TearDown has to remove it before the fixture is
        // destroyed.
        platform::setExitHook([this](int code) { exits.push_back(code); });
    }
    void TearDown() override
    {
        lua_close(L);
        platform::setExitHook(nullptr);
        platform::setProcessStarter(nullptr);
        platform::setProgramFileOverride("");
    }

    // Runs a chunk; "" on success, else the error text.
    std::string run(const std::string& chunk)
    {
        // Results returned by a chunk would stay on the Lua stack, so the chunks assign to globals
        // and global() reads them back.
        if (luaL_dostring(L, chunk.c_str()) == 0)
            return "";
        // The text is copied before the pop, because Lua may free the string once it has left the
        // stack.
        std::string error = lua_tostring(L, -1);
        lua_pop(L, 1);
        return error;
    }
    std::string global(const char* name)
    {
        lua_getglobal(L, name);
        // lua_tostring gives a null pointer for nil, which std::string must not be built from. It
        // turns a number into text, so a returned 0 reads as "0".
        std::string value = lua_isnil(L, -1) ? "nil" : lua_tostring(L, -1);
        lua_pop(L, 1);
        return value;
    }

    lua_State* L = nullptr;
    TempDir dir;
    std::shared_ptr<platform::RecordingProcessStarter> starter = std::make_shared<platform::RecordingProcessStarter>();
    std::vector<int> exits;
};

} // namespace

TEST_F(ProgramGlobalsTest, WritablePathIsTheProgramFolderWhateverTheArguments)
{
    ASSERT_EQ(run("a = GetPCWritablePath() b = GetPCWritablePath(1, 'x', {})"), "");
    EXPECT_EQ(global("a"), dir.path() + "/");
    EXPECT_EQ(global("b"), global("a"));
}

TEST_F(ProgramGlobalsTest, RestartGameStartsTheProgramAndReturnsZero)
{
    ASSERT_EQ(run("r = RestartGame('ignored')"), "");
    EXPECT_EQ(global("r"), "0");
    ASSERT_EQ(starter->starts().size(), 1u);
    EXPECT_EQ(starter->starts()[0].program, dir.path() + "/Orvane");
    EXPECT_TRUE(starter->starts()[0].arguments.empty());
    // A restart only requests the new process; unlike a successful UpdateClient it does not call
    // the exit hook.
    EXPECT_TRUE(exits.empty());
}

TEST_F(ProgramGlobalsTest, UpdateClientArguments)
{
    struct Case
    {
        const char* call;
        const char* url; // nullptr: nothing started
    };
    // A number is taken as its text, an empty string starts nothing, and of two arguments the
    // second one is used. Spaces and semicolons stay inside the one URL argument.
    const Case cases[] = {
        {"UpdateClient(5)", "5"},
        {"UpdateClient('')", nullptr},
        {"UpdateClient('first', 'http://h/second.exe')", "http://h/second.exe"},
        {"UpdateClient('http://h/a b.exe; rm -rf x')", "http://h/a b.exe; rm -rf x"},
    };
    for (const Case& c : cases) {
        // A new recorder for each case starts its list at zero, and it must be installed again
        // because the hook still refers to the previous one.
        starter = std::make_shared<platform::RecordingProcessStarter>();
        platform::setProcessStarter(starter);
        exits.clear();
        ASSERT_EQ(run(std::string("r = ") + c.call), "") << c.call;
        EXPECT_EQ(global("r"), "0") << c.call;
        if (!c.url) {
            EXPECT_TRUE(starter->starts().empty()) << c.call;
            EXPECT_TRUE(exits.empty()) << c.call;
            continue;
        }
        ASSERT_EQ(starter->starts().size(), 1u) << c.call;
        EXPECT_EQ(starter->starts()[0].program, dir.path() + "/Wendrel");
        EXPECT_EQ(starter->starts()[0].arguments, (std::vector<std::string>{c.url, "OrvaneAutoUpdate"}));
        // One start is followed by one exit with code 0.
        EXPECT_EQ(exits, std::vector<int>{0}) << c.call;
    }
}

TEST_F(ProgramGlobalsTest, UpdateClientErrorsAndRefusals)
{
    // luaL_dostring uses the chunk itself as its name, which is why the call's own text appears at
    // the front of the message.
    EXPECT_EQ(run("UpdateClient()"), "[string \"UpdateClient()\"]:1: bad argument #1 to 'UpdateClient' "
                                     "(string expected, got no value)");
    EXPECT_NE(run("UpdateClient({})").find("bad argument #1 to 'UpdateClient' (string expected, got table)"),
              std::string::npos);
    // When the start fails, the script still gets 0 but the program keeps running, so the user is
    // not left without a game.
    starter->setResult(false);
    ASSERT_EQ(run("r = UpdateClient('http://h/x.exe')"), "");
    EXPECT_EQ(global("r"), "0");
    EXPECT_TRUE(exits.empty());
}

TEST(UpdateClientDeathTest, StartsTheLauncherAndEndsTheProcess)
{
    // The child must share this test's folder, so it is forked, not re-run.
    GTEST_FLAG_SET(death_test_style, "fast");
    TempDir dir;
    // The script writes one argument per line to a temporary name and renames it afterwards, so
    // the waiting test cannot read a half-written file.
    std::string launcher = dir.write(
        "Wendrel", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args.tmp\"\nmv \"$0.args.tmp\" \"$0.args\"\n");
    chmod(launcher.c_str(), 0755);
    platform::setProgramFileOverride(dir.file("Orvane"));

    // Exit code 0 can only come from UpdateClient itself; if that call returns, the child ends
    // with 3 and the check fails.
    EXPECT_EXIT(
        {
            lua_State* L = luaL_newstate();
            lua_register_program_globals(L);
            luaL_dostring(L, "UpdateClient('http://127.0.0.1/setup one.exe')");
            std::_Exit(3); // not reached when the launcher started
        },
        ::testing::ExitedWithCode(0), "");
    platform::setProgramFileOverride("");

    // The launcher runs on its own after the child has ended, so its output may come later. After
    // a time-out the file cannot be opened, lines stays empty and the comparison below fails.
    waitUntil([&] { return std::filesystem::exists(launcher + ".args"); }, std::chrono::seconds(10),
              std::chrono::milliseconds(5));
    std::ifstream in(launcher + ".args");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"http://127.0.0.1/setup one.exe", "OrvaneAutoUpdate"}));
}
