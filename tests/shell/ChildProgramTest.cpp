// The tests' way to run a program as a child: its streams, its exit, its
// environment, and nothing it started left running after its deadline.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "support/ChildProgram.h"
#include "support/WaitUntil.h"

namespace {

// Gone, or dead and only waiting for its new parent to reap it.
bool processGone(pid_t pid)
{
    // Signal 0 delivers nothing and only asks whether the process exists. A dead process that has
    // not been reaped still exists by that measure, hence the look at its state below.
    if (kill(pid, 0) != 0)
        return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The program name stands in parentheses and may itself contain one, so the last one counts.
    // For "4711 (sleep) Z 1" it is at position 11, and the three characters from there are ") Z".
    // An empty line gives false, and the caller simply asks again.
    const size_t nameEnd = line.rfind(')');
    return nameEnd != std::string::npos && line.compare(nameEnd, 3, ") Z") == 0;
}

} // namespace

TEST(ChildProgramTest, AtTheDeadlineWhatTheProgramStartedEndsWithIt)
{
    // The shell prints the sleep's process id and then waits for it, so both are still running
    // when the deadline comes.
    ChildProgram program({"/bin/sh", "-c", "sleep 60 & echo $!; wait"}, {});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.readUntil("\n", std::chrono::seconds(30))) << program.run().output;
    const pid_t grandchild = std::atoi(program.run().output.c_str());
    // Needed before any kill: atoi gives 0 for text without a number, and kill with 0 would signal
    // the test's own process group.
    ASSERT_GT(grandchild, 0) << program.run().output;

    const ChildRun& run = program.finish(std::chrono::milliseconds(200));
    EXPECT_TRUE(run.killed);
    EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGKILL) << run.status;
    EXPECT_EQ(run.exitCode(), -1);

    // The signal is delivered at once; a moment for the kernel to tear it down.
    const bool gone = waitUntil([&] { return processGone(grandchild); }, std::chrono::seconds(5),
                                std::chrono::milliseconds(10));
    EXPECT_TRUE(gone) << "the script's sleep " << grandchild << " still runs";
    // A failed test must not leave the sleep running for the rest of its minute.
    if (!gone)
        kill(grandchild, SIGKILL);
}

TEST(ChildProgramTest, StreamsExitCodeAndEnvironment)
{
    setenv("CHILD_PROGRAM_TEST_KEPT", "kept", 1);
    setenv("CHILD_PROGRAM_TEST_REMOVED", "there", 1);
    setenv("CHILD_PROGRAM_TEST_REPLACED", "old", 1);
    // ${NAME-removed} is replaced only when the variable is unset, and the brackets make an empty
    // value visible, so removed and empty can be told apart. No "read" line is expected in the
    // output: read finds no input, and the script goes on to exit 3.
    const std::string script = "echo \"out $CHILD_PROGRAM_TEST_KEPT ${CHILD_PROGRAM_TEST_REMOVED-removed} "
                               "$CHILD_PROGRAM_TEST_REPLACED [$CHILD_PROGRAM_TEST_EMPTY]\"; echo err >&2; "
                               "read line && echo \"read $line\"; exit 3";
    const struct
    {
        const char* name;
        ChildProgram::Streams streams;
        const char* output;
        const char* errors;
    } cases[] = {
        {"apart", ChildProgram::Streams::Apart, "out kept removed new []\n", "err\n"},
        {"together", ChildProgram::Streams::Together, "out kept removed new []\nerr\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The replaced variable is given twice, and the output shows "new": the last entry wins
        // over both the earlier one and the inherited "old".
        const ChildRun run = runChildProgram(
            {"/bin/sh", "-c", script},
            {{"CHILD_PROGRAM_TEST_REPLACED", "first"}, {"CHILD_PROGRAM_TEST_REPLACED", "new"}, {"CHILD_PROGRAM_TEST_EMPTY", ""}},
            {"CHILD_PROGRAM_TEST_REMOVED"}, std::chrono::seconds(60), c.streams);
        EXPECT_FALSE(run.killed);
        EXPECT_EQ(run.exitCode(), 3);
        EXPECT_EQ(run.output, c.output);
        EXPECT_EQ(run.errors, c.errors);
    }
    unsetenv("CHILD_PROGRAM_TEST_KEPT");
    unsetenv("CHILD_PROGRAM_TEST_REMOVED");
    unsetenv("CHILD_PROGRAM_TEST_REPLACED");

    const ChildRun missing = runChildProgram({"/nonexistent/program"}, {}, {}, std::chrono::seconds(60));
    // The same code a shell gives for a command it cannot find.
    EXPECT_EQ(missing.exitCode(), 127);
}
