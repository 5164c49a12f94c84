#include <functional>

#include "MemCommFixture.h"
#include "game/memcomm/ScriptCallbacks.h"
#include "support/LogCapture.h"

// An error raised by a global the game calls is reported as every script error
// is: one "[LUA ERROR] " line with its traceback, which the program prints on
// standard error, besides the callback's own log line. The global still sees
// exactly its arguments, and the stack is left as it was.
TEST_F(MemCommTest, AnErrorInAGameGlobalIsReportedWithItsTracebackBesidesItsOwnLine)
{
    // Each run's errors are new ones, also when the tests repeat in one
    // process: a repeated error is only counted.
    static int run = 0;
    ++run;
    const std::string payload("p\0%s", 4);
    const auto* bytes = reinterpret_cast<const uint8_t*>(payload.data());
    const struct
    {
        const char* global;
        std::function<void()> call;
        std::vector<std::string> arguments;
        const char* ownLine;
    } cases[] = {
        {"GetServerData", [] { CallGetServerData("h%s", 7, "s"); }, {"h%s", "7", "s"}, "call function failed: "},
        {"DispatchEvent", [] { CallDispatchEvent(12, 3); }, {"12", "3"}, "call function failed: "},
        {"DispatchTask", [&] { CallDispatchTask(100, bytes, payload.size()); }, {"100", payload},
         "call function[DispatchTask] failed : "},
        {"ShowErrText", [&] { CallShowErrText(3, bytes, payload.size()); }, {"3", payload},
         "call function[ShowErrText] failed : "},
        {"ShowMsgPromtLayer", [] { CallShowMsgPromtLayer("连接服务器失败"); }, {"连接服务器失败"}, "call function failed: "},
        {"CheckListReloadState", [] { CallCheckListReloadState(); }, {}, "call function failed: "},
    };
    ASSERT_EQ(Run("__G__TRACKBACK__ = function(message) end"), ""); // as the program defines it
    for (const auto& c : cases) {
        SCOPED_TRACE(c.global);
        const std::string message = std::string(c.global) + " broke in run " + std::to_string(run);
        ASSERT_EQ(Run(std::string("local recorded = ") + c.global + "\n" + c.global +
                      " = function(...) recorded(...); error('" + message + "', 0) end"),
                  "");
        LogCapture log;
        c.call();

        ScriptCall expected{c.global};
        expected.insert(expected.end(), c.arguments.begin(), c.arguments.end());
        EXPECT_EQ(TakeCalls(), std::vector<ScriptCall>{expected});
        const std::vector<std::string> lines = log.lines();
        EXPECT_EQ(lines.size(), 2u) << (lines.empty() ? "" : lines[0]);
        if (lines.size() != 2)
            continue;
        EXPECT_EQ(lines[0].rfind("[LUA ERROR] " + message + "\nstack traceback:", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find("in function 'error'"), std::string::npos) << lines[0];
        EXPECT_EQ(lines[1], c.ownLine + message);
        EXPECT_EQ(lua_gettop(L), 0);
    }
}
