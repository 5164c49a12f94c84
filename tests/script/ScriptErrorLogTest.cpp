/*
 * Checks that ScriptErrorLog writes an error in full the first time and afterwards only counts its
 * repeats. The first tests drive report and flush directly with a clock they control, so the time
 * limit needs no waiting; the last goes through the scheduler and the Lua stack with functions
 * that raise again and again. The helpers work on captured lines and add up the counts, since one
 * error's repeats may be spread over several lines.
 */
#include "HostFixture.h"

#include <algorithm>
#include <regex>

#include "engine/base/Scheduler.h"
#include "script/ScriptErrorLog.h"
#include "support/LogCapture.h"

namespace {

using namespace std::chrono_literals;
using cocos2d::ScriptErrorLog;
using hosttest::LuaHostTest;

// The repeats the count lines of `lines` give for errors whose first line holds `text`.
unsigned countedRepeats(const std::vector<std::string>& lines, const std::string& text)
{
    // The whole line must match, and the dot takes no line break, so a full report with its
    // traceback cannot be taken for a count.
    static const std::regex count(R"(^\[LUA ERROR\] the same error (\d+) more times: .*)");
    unsigned total = 0;
    std::smatch match;
    for (const std::string& line : lines)
        if (std::regex_match(line, match, count) && line.find(text) != std::string::npos)
            total += static_cast<unsigned>(std::stoul(match[1]));
    return total;
}

size_t linesStartingWith(const std::vector<std::string>& lines, const std::string& start)
{
    size_t n = 0;
    // Searching backwards from position 0 can match only there, so rfind is a prefix test, and the
    // comparison adds 0 or 1.
    for (const std::string& line : lines)
        n += line.rfind(start, 0) == 0;
    return n;
}

TEST(ScriptErrorLogTest, EachDistinctErrorOnceThenItsCountAtMostOnceASecond)
{
    std::chrono::steady_clock::time_point now{};
    const int frameA = 0, frameB = 0; // two functions: only their addresses count
    struct Step
    {
        std::chrono::milliseconds at;
        const void* function;
        const char* text;
        std::vector<std::string> logged; // by this report
    };
    // The boom error of frameA is said at 0 ms and repeats at 16, 33, 999 and 1000 ms, which makes
    // the 4 said at 1000 ms. The repeat at 1016 ms then waits: at 1600 ms only 600 ms have passed,
    // so it comes out at 2100 ms beside frameB's own single repeat, as two equal lines.
    const std::vector<Step> steps = {
        {0ms, &frameA, "a.lua:1: boom\nstack traceback:\n\ta.lua:1", {"[LUA ERROR] a.lua:1: boom\nstack traceback:\n\ta.lua:1"}},
        {16ms, &frameA, "a.lua:1: boom\nstack traceback:\n\ta.lua:1", {}},
        // The same text from another function is another error.
        {20ms, &frameB, "a.lua:1: boom\nstack traceback:\n\ta.lua:1", {"[LUA ERROR] a.lua:1: boom\nstack traceback:\n\ta.lua:1"}},
        {33ms, &frameA, "a.lua:1: boom\nstack traceback:\n\ta.lua:1", {}},
        {500ms, &frameA, "a.lua:2: other", {"[LUA ERROR] a.lua:2: other"}},
        {999ms, &frameA, "a.lua:1: boom\nstack traceback:\n\ta.lua:1", {}},
        // A second after it was said, the next repeat brings the count.
        {1000ms, &frameA, "a.lua:1: boom\nstack traceback:\n\ta.lua:1",
         {"[LUA ERROR] the same error 4 more times: a.lua:1: boom"}},
        {1016ms, &frameA, "a.lua:1: boom\nstack traceback:\n\ta.lua:1", {}},
        // Any report says the counts that are due, whichever error it is.
        {1600ms, &frameA, "a.lua:2: other", {"[LUA ERROR] the same error 1 more times: a.lua:2: other"}},
        {2100ms, &frameB, "a.lua:1: boom\nstack traceback:\n\ta.lua:1",
         {"[LUA ERROR] the same error 1 more times: a.lua:1: boom",
          "[LUA ERROR] the same error 1 more times: a.lua:1: boom"}},
    };
    ScriptErrorLog errors([&now] { return now; });
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(step.at.count()) + " ms: " + step.text);
        now = std::chrono::steady_clock::time_point(step.at);
        LogCapture log;
        errors.report(step.function, step.text);
        std::vector<std::string> logged = log.lines();
        std::vector<std::string> expected = step.logged;
        std::sort(logged.begin(), logged.end()); // counts due together come in any order
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(logged, expected);
    }
    LogCapture log;
    errors.flush();
    EXPECT_TRUE(log.lines().empty()) << "every count was said";
}

TEST(ScriptErrorLogTest, FlushAndTheEndSayTheCountsLeft)
{
    const int frame = 0;
    LogCapture log;
    {
        // The clock stands still, so no count falls due by time and only flush or the destructor
        // can write one.
        ScriptErrorLog errors([] { return std::chrono::steady_clock::time_point{}; });
        for (int i = 0; i < 5; ++i)
            errors.report(&frame, "x.lua:3: flushed");
        errors.flush();
        errors.report(&frame, "x.lua:3: flushed");
        errors.report(&frame, "x.lua:4: at the end");
        errors.report(&frame, "x.lua:4: at the end");
    }
    // Read after the inner block, because the destructor writes the last counts.
    const std::vector<std::string> lines = log.lines();
    EXPECT_EQ(linesStartingWith(lines, "[LUA ERROR] x.lua:3: flushed"), 1u);
    EXPECT_EQ(linesStartingWith(lines, "[LUA ERROR] x.lua:4: at the end"), 1u);
    // Four repeats come from the flush and one from the end; the flush does not forget the error,
    // or the sixth report would be written in full again.
    EXPECT_EQ(countedRepeats(lines, "x.lua:3: flushed"), 5u);
    EXPECT_EQ(countedRepeats(lines, "x.lua:4: at the end"), 1u);
}

TEST(ScriptErrorLogTest, ErrorsThatKeepChangingDoNotGrowWithoutEnd)
{
    // A counter in the message makes each error new: all are said, and the
    // oldest is forgotten (its count said first) to make room.
    const int frame = 0;
    LogCapture log;
    ScriptErrorLog errors([] { return std::chrono::steady_clock::time_point{}; });
    errors.report(&frame, "first");
    errors.report(&frame, "first");
    // 200 different errors are more than the log keeps, so the pending repeat of the first one has
    // to be written when its entry goes.
    for (int i = 0; i < 200; ++i)
        errors.report(&frame, "changing " + std::to_string(i));
    EXPECT_EQ(linesStartingWith(log.lines(), "[LUA ERROR] changing "), 200u);
    EXPECT_EQ(countedRepeats(log.lines(), "first"), 1u) << "said when it was forgotten";
    log.clear();
    errors.report(&frame, "first");
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"[LUA ERROR] first"}));
}

class FrameErrorTest : public LuaHostTest
{
};

TEST_F(FrameErrorTest, AFrameFunctionThatRaisesIsLoggedOnceWithItsTracebackThenCounted)
{
    run("__frames = 0; __G__TRACKBACK__ = function(message) end -- as the program's: errors get their traceback");
    const int failing = handlerOf("function(dt) __frames = __frames + 1; local t = nil; return t.field end");
    // It raises in 60 of the 120 frames whichever function runs first: it sees either 1 to 120 or
    // 0 to 119, and both hold 60 even numbers. One full report leaves 59 repeats.
    const int other = handlerOf("function(dt) if __frames % 2 == 0 then error('every other frame') end end");
    cocos2d::Scheduler* scheduler = new cocos2d::Scheduler();
    scheduler->scheduleScriptFunc(failing, 0, false);
    scheduler->scheduleScriptFunc(other, 0, false);
    LogCapture log;
    // The first update starts the timers; each one after calls both functions.
    for (int update = 0; update <= 120; ++update)
        scheduler->update(1.0f / 60);
    // Repeats not yet due are still only counted here; without the flush the sums below would fall
    // short.
    stack->flushErrorLog();
    scheduler->release();

    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(global("__frames"), "120");
    size_t full = 0;
    for (const std::string& line : lines) {
        if (line.find("attempt to index local 't'") != std::string::npos && line.find("more times") == std::string::npos) {
            ++full;
            EXPECT_NE(line.find("stack traceback:"), std::string::npos) << line;
        }
    }
    EXPECT_EQ(full, 1u);
    EXPECT_EQ(countedRepeats(lines, "attempt to index local 't'"), 119u);
    EXPECT_EQ(linesStartingWith(lines, "[LUA ERROR] "), lines.size());
    EXPECT_EQ(countedRepeats(lines, "every other frame"), 59u);
}

} // namespace
