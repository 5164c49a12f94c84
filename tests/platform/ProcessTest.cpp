/*
 * Starts real shell scripts through the process starter and reads the files they leave behind,
 * because a detached start tells only whether the program began, not what it received. The scripts
 * write beside themselves in a temporary folder, and the tests poll for the finished file. The
 * later tests swap in a recording starter and an exit hook, both process-wide and taken out again,
 * and let a real exit happen only in a death test's child.
 */
#include "platform/Process.h"

#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace {

// A program that writes its arguments, one per line, next to itself.
std::string writeArgumentRecorder(const TempDir& dir, const std::string& name)
{
    // The script writes to a temporary name and renames it at the end, so a test that sees the
    // final name finds it complete.
    std::string path = dir.write(name, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args.tmp\"\nmv \"$0.args.tmp\" \"$0.args\"\n");
    chmod(path.c_str(), 0755);
    return path;
}

// Polls for a file with a deadline; its lines, or nothing on time-out.
std::vector<std::string> waitForLines(const std::string& path)
{
    // An empty result can mean a time-out or an empty file; callers compare with lines they
    // expect.
    if (!waitUntil([&] { return std::filesystem::exists(path); }, std::chrono::seconds(10),
                   std::chrono::milliseconds(5)))
        return {};
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace

TEST(ProcessTest, ArgumentsReachTheProgramUnsplitAndUninterpreted)
{
    TempDir dir;
    std::string program = writeArgumentRecorder(dir, "Recorder");
    // A shell on the way would split the first argument at its space and run the command in the
    // second.
    const std::vector<std::string> arguments = {"http://host/a b.exe", "$(touch pwned); echo x", "OrvaneAutoUpdate"};
    ASSERT_TRUE(platform::SpawnProcessStarter().startDetached(program, arguments));
    EXPECT_EQ(waitForLines(program + ".args"), arguments);
    EXPECT_FALSE(std::filesystem::exists(dir.file("pwned")));
}

// The game ignores SIGXFSZ for itself (a write past a file-size limit then
// fails instead of ending it); a program it starts gets the default back.
TEST(ProcessTest, AProgramStartsWithSIGXFSZAtItsDefault)
{
    TempDir dir;
    // The shell reads its own mask of ignored signals, a hexadecimal number, from Linux's /proc.
    const std::string program =
        dir.write("Recorder", "#!/bin/sh\nsed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status > \"$0.tmp\"\n"
                              "mv \"$0.tmp\" \"$0.ignored\"\n");
    chmod(program.c_str(), 0755);
    // An ignored signal stays ignored across exec, so the child would inherit this unless the
    // starter resets it. The old handling returns before the assertion, which may leave the test
    // early.
    const sighandler_t previous = signal(SIGXFSZ, SIG_IGN);
    const bool started = platform::SpawnProcessStarter().startDetached(program, {});
    signal(SIGXFSZ, previous);
    ASSERT_TRUE(started);
    const std::vector<std::string> lines = waitForLines(program + ".ignored");
    ASSERT_EQ(lines.size(), 1u);
    // Signal n has bit n - 1 in the mask: where SIGXFSZ is 25, the bit is 0x1000000.
    EXPECT_EQ(std::stoull(lines[0], nullptr, 16) & (1ull << (SIGXFSZ - 1)), 0u);
}

TEST(ProcessTest, MissingProgramFailsWithALogLine)
{
    LogCapture log;
    EXPECT_FALSE(platform::SpawnProcessStarter().startDetached("/nonexistent/Wendrel", {"x"}));
    EXPECT_TRUE(log.contains("-----start process error:"));
    EXPECT_FALSE(platform::SpawnProcessStarter().startDetached("", {}));
}

TEST(ProcessTest, ReplaceableStarterAndExitHook)
{
    // The false is what startDetached will answer; the start is recorded all the same.
    auto recorder = std::make_shared<platform::RecordingProcessStarter>(false);
    platform::setProcessStarter(recorder);
    EXPECT_FALSE(platform::processStarter()->startDetached("/a/Orvane", {"-x"}));
    platform::setProcessStarter(nullptr);
    ASSERT_EQ(recorder->starts().size(), 1u);
    EXPECT_EQ(recorder->starts()[0].program, "/a/Orvane");
    EXPECT_EQ(recorder->starts()[0].arguments, std::vector<std::string>{"-x"});

    int code = -1;
    platform::setExitHook([&code](int c) { code = c; });
    // With a hook set the call returns, so the lines after it still run.
    platform::exitProcessNow(3);
    platform::setExitHook(nullptr);
    EXPECT_EQ(code, 3);
}

TEST(ProcessDeathTest, ExitEndsTheProcessWithItsCode)
{
    // The exit happens in a child process, so the test program itself goes on.
    EXPECT_EXIT(platform::exitProcessNow(7), ::testing::ExitedWithCode(7), "");
}
