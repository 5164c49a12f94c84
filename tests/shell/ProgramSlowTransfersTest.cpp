// A game with slow transfers running (long polls, large downloads), through
// the real program: a quick request sent after them is answered at once,
// never behind them (README, "XMLHttpRequest and HTTPRequest").

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "support/ChildProgram.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempDir.h"

namespace {

// Eight requests to SLOW_URL, then one to QUICK_URL a second, five times,
// each quick answer timed from its send; KIND says which requests.
const char* const kSlowTransfersScript = R"lua(
local director = cc.Director:getInstance()
director:runWithScene(cc.Scene:create())
local scheduler = director:getScheduler()
local now = require('socket').gettime
local function say(text) io.stdout:write(text .. '\n') io.stdout:flush() end

local function get(url, done)
  if os.getenv('KIND') == 'xhr' then
    local request = cc.XMLHttpRequest:new()
    request:open('GET', url)
    request:registerScriptHandler(function() done(request.status == 200) end)
    request:send()
  else
    local request = cc.HTTPRequest:createWithUrl(function(event)
      if event.name ~= 'progress' then done(event.name == 'completed') end
    end, url, cc.kCCHTTPRequestMethodGET)
    request:setTimeout(60)
    request:start()
  end
end

for i = 1, 8 do
  get(os.getenv('SLOW_URL'), function(ok) say('slow answered ' .. tostring(ok)) end)
end
local sent, answered = 0, 0
local entry
entry = scheduler:scheduleScriptFunc(function()
  sent = sent + 1
  if sent == 5 then scheduler:unscheduleScriptEntry(entry) end
  local number, start = sent, now()
  get(os.getenv('QUICK_URL'), function(ok)
    say(string.format('quick %d %s in %.3f s', number, tostring(ok), now() - start))
    answered = answered + 1
    if answered == 5 then say('all quick answered') end
  end)
end, 1, false)
return {new = function() return {run = function() end} end}
)lua";

} // namespace

// Eight requests whose server answers after 10 s, then a quick one each
// second: each quick answer comes within a second of its sending, before
// any slow one, for cc.XMLHttpRequest and cc.HTTPRequest alike.
TEST(ProgramSlowTransfers, QuickRequestsAreAnsweredWhileSlowOnesRun)
{
    constexpr double kQuickWithin = 1; // seconds
    for (const char* kind : {"xhr", "http-request"}) {
        SCOPED_TRACE(kind);
        LoopbackHttpServer slow;
        LoopbackHttpServer quick;
        ASSERT_TRUE(slow.ok());
        ASSERT_TRUE(quick.ok());
        LoopbackHttpServer::Answer late{200, "late", "text/plain", ""};
        late.chunkDelayMilliseconds = 10000;
        slow.answer("/slow", late);
        quick.answer("/quick", {200, "quick", "text/plain", ""});
        TempDir project;
        project.write("config.json", "{\"init_cfg\":{\"name\":\"fixture\",\"width\":480,\"height\":320}}");
        project.write("src/update/UpdateApp.lua", kSlowTransfersScript);
        ChildProgram program({ORVANE_PROGRAM, "-workdir", project.path()},
                             {{"ORVANE_WINDOW", "headless"},
                              {"ORVANE_GL", "none"},
                              {"SDL_AUDIODRIVER", "dummy"},
                              {"KIND", kind},
                              {"SLOW_URL", slow.url("/slow")},
                              {"QUICK_URL", quick.url("/quick")}},
                             {"DISPLAY", "WAYLAND_DISPLAY"});
        ASSERT_TRUE(program.readUntil("all quick answered\n", std::chrono::seconds(60))) << program.run().output;
        EXPECT_EQ(slow.requests().size(), 8u) << "every slow request was out";
        const std::string output = "\n" + program.run().output; // each line after a line break
        const size_t firstSlow = output.find("slow answered");
        int quickLines = 0;
        for (size_t at = output.find("\nquick "); at != std::string::npos; at = output.find("\nquick ", at + 1)) {
            int number = 0;
            char ok[8] = {};
            double seconds = -1;
            ASSERT_EQ(std::sscanf(output.c_str() + at + 1, "quick %d %7s in %lf s", &number, ok, &seconds), 3);
            ++quickLines;
            EXPECT_STREQ(ok, "true") << number;
            EXPECT_LE(seconds, kQuickWithin) << "quick request " << number << "\n" << output;
            EXPECT_LT(at, firstSlow) << "quick request " << number << " waited for a slow one\n" << output;
        }
        EXPECT_EQ(quickLines, 5) << output;
        program.interrupt();
        program.finish(std::chrono::seconds(60));
    }
}
