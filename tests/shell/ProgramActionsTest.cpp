// Actions as a game script builds them, through the real program: the calls
// of a sequence run once each on their frame, a composite refuses what is no
// action, and durations that are no numbers give no action; an endless
// action inside any composite runs and makes it endless; repeats of what
// lasts no time run whole in the frame they start; a stop from a call ends
// the stopped action there; a freed action cannot be run.

#include "ScriptGuideFixture.h"

namespace {

using ProgramActionsTest = ScriptGuideTest;

// Each call appends the current frame number to its own entry of `heard`, and a last sequence
// reports the entries half a second in. An entry exists only once its call has run, so a call that
// never ran is missing from the results, and one that ran twice shows a second number.
TEST_F(ProgramActionsTest, CallsOfASequenceRunOnceEachOnTheirFrame)
{
    // The shapes differ in how the calls are held: a sequence given as arguments, one given as a
    // table, a repeat, and a sequence in a spawn under a speed. Two calls stand side by side at
    // each start, so that a step which swallows or doubles the second one shows. The report
    // subtracts the first frame of `play`, so the expected numbers do not depend on which frame
    // the scene started in.
    const ChildRun result = run(R"(
        local scene = cc.Scene:create()
        cc.Director:getInstance():runWithScene(scene)
        local frame, heard = 0, {}
        local counter = cc.Node:create()
        scene:addChild(counter)
        counter:scheduleUpdateWithPriorityLua(function() frame = frame + 1 end, -1)
        local function call(name)
            return cc.CallFunc:create(function()
                heard[name] = (heard[name] and heard[name] .. "," or "") .. frame
            end)
        end
        local node = cc.Node:create()
        scene:addChild(node)
        node:runAction(cc.Sequence:create(call("play"), call("show"), cc.DelayTime:create(0.11), call("next")))
        node:runAction(cc.Sequence:create({call("t1"), call("t2"), cc.MoveBy:create(0.11, {x = 5, y = 0}), call("t3")}))
        node:runAction(cc.Repeat:create(cc.Sequence:create(call("r1"), call("r2"), cc.DelayTime:create(0.11)), 3))
        node:runAction(cc.Speed:create(cc.Spawn:create(cc.Sequence:create(call("s1"), call("s2")),
                                                       cc.MoveBy:create(0.11, {x = 0, y = 5})), 2))
        local done = cc.Node:create()
        scene:addChild(done)
        done:runAction(cc.Sequence:create(cc.DelayTime:create(0.5), cc.CallFunc:create(function()
            local first = tonumber(heard.play:match("^%d+"))
            for name, frames in pairs(heard) do
                local relative = {}
                for f in frames:gmatch("%d+") do relative[#relative + 1] = tonumber(f) - first end
                report(name, table.concat(relative, ","))
            end
        end)))
    )", 60);
    // An assert, not an expect: the checks below read what the script reported, which means little
    // once the program has failed.
    ASSERT_EQ(result.exitCode(), 0) << result.errors;
    // 0.11 s is 6.6 frames of a sixtieth: the frame after.
    const std::map<std::string, std::string> expected = {
        {"play", "0"},      {"show", "0"},      {"next", "7"}, {"t1", "0"}, {"t2", "0"}, {"t3", "7"},
        {"r1", "0,7,14"},   {"r2", "0,7,14"},   {"s1", "0"},   {"s2", "0"},
    };
    // Comparing the whole map checks the names as well as the frames: a missing call, an extra one
    // or a wrong frame all fail here. The repeat's passes start at 0, 6.6 and 13.2 sixtieths,
    // which gives frames 0, 7 and 14.
    EXPECT_EQ(results, expected) << result.output;
}

// Two kinds of refusal are told apart: a composite handed something that is no action raises a Lua
// error, while a bad duration or speed gives nil and a log line. A nil among the arguments is
// neither, and the sequence is still made.
TEST_F(ProgramActionsTest, CompositesRefuseWhatIsNoActionAndDurationsMustBeNumbers)
{
    // `try` reports the error text when the call raises, otherwise "true" if an action came back
    // and "false" if nil did, so one string tells the three outcomes apart. Positive infinity is
    // the one non-finite duration accepted here. The two `setDuration` calls on a delay of 2 must
    // leave its duration as it was, which "kept" reads back.
    const ChildRun result = run(R"(
        local function move() return cc.MoveBy:create(1, {x = 1, y = 0}) end
        local call = cc.CallFunc:create(function() end)
        local function try(name, f)
            local ok, err = pcall(f)
            report(name, ok and tostring(err ~= nil) or err)
        end
        try("sequence of a speed", function() return cc.Sequence:create(cc.Speed:create(move(), 1), call) end)
        try("sequence table of a speed", function() return cc.Sequence:create({move(), cc.Speed:create(move(), 1)}) end)
        try("spawn of a number", function() return cc.Spawn:create(move(), 5) end)
        try("spawn table of a node", function() return cc.Spawn:create({move(), cc.Node:create()}) end)
        try("sequence skips nil", function() return cc.Sequence:create(move(), nil, call) end)
        report("MoveBy nan", cc.MoveBy:create(0/0, {x = 1, y = 1}))
        report("FadeIn nan", cc.FadeIn:create(0/0))
        report("DelayTime nan", cc.DelayTime:create(0/0))
        report("DelayTime -inf", cc.DelayTime:create(-math.huge))
        report("DelayTime inf", cc.DelayTime:create(math.huge):getDuration())
        report("Speed nan", cc.Speed:create(move(), 0/0))
        local delay = cc.DelayTime:create(2)
        delay:setDuration(-math.huge)
        delay:setDuration(0/0)
        report("kept", delay:getDuration())
    )");
    ASSERT_EQ(result.exitCode(), 0) << result.errors;
    // The error names the binding of the composite, not of the offending argument, and is the same
    // for the argument form and the table form. "inf" beside "nil" for negative infinity and NaN
    // marks the border between an accepted and a refused duration.
    const std::map<std::string, std::string> expected = {
        {"sequence of a speed", "invalid arguments in function 'lua_cocos2dx_Sequence_create'"},
        {"sequence table of a speed", "invalid arguments in function 'lua_cocos2dx_Sequence_create'"},
        {"spawn of a number", "invalid arguments in function 'lua_cocos2dx_Spawn_create'"},
        {"spawn table of a node", "invalid arguments in function 'lua_cocos2dx_Spawn_create'"},
        {"sequence skips nil", "true"},
        {"MoveBy nan", "nil"},
        {"FadeIn nan", "nil"},
        {"DelayTime nan", "nil"},
        {"DelayTime -inf", "nil"},
        {"DelayTime inf", "inf"},
        {"Speed nan", "nil"},
        {"kept", "2"},
    };
    EXPECT_EQ(results, expected) << result.output;
    // One line for each refused duration or speed.
    size_t lines = 0;
    // Counts the occurrences by searching on from one past the last hit. The text is the tail
    // shared by the refusals, so creation, speed and `setDuration` are counted together.
    for (size_t at = result.output.find("is not a finite number; refused"); at != std::string::npos;
         at = result.output.find("is not a finite number; refused", at + 1))
        ++lines;
    // Seven is MoveBy, FadeIn, DelayTime and Speed with NaN, DelayTime with negative infinity, and
    // the two refused `setDuration` calls. The infinite delay is accepted and must add no line, so
    // a new refused case in the script needs this number raised.
    EXPECT_EQ(lines, 7u) << result.output;
}

// The frames of a run: a sixtieth of a second, or varied by the script from
// frame to frame (director:setAnimationInterval, which virtual time takes as
// the next frame's time).
const char* const kFrameIntervals[] = {"{1/60}", "{1/60, 0.031, 0.047, 0.009, 0.023, 0.0437}"};

// Wait, then blink for ever, and the like: inside every composite the
// endless action runs on its own seconds (calls at 0.21 + 0.1 k s of its
// time), the composite is never done and what follows it never runs.
TEST_F(ProgramActionsTest, AnEndlessActionInsideAnyCompositeRunsAndMakesItEndless)
{
    // The whole script runs once with even frames and once with a cycle of six uneven ones. Even
    // frames alone could hide an action that counts frames or drops the time left over when a call
    // falls inside a frame.
    for (const char* intervals : kFrameIntervals) {
        // Names the interval list in a failure, as both passes report under the same case names.
        SCOPED_TRACE(intervals);
        // The list is pasted in as Lua source ahead of the script. The script does not fix the
        // expected counts: at frame 72 it works them out from the time it summed. With even frames
        // that is 71 steps, 1.183 s, so calls at 0.21, 0.31 up to 1.11 make 10; a start at 0 makes
        // 12; and the speed of 2 sees 2.367 s and makes 22. The first frame is left out of the sum
        // because the actions' first step takes no time.
        const ChildRun result = run(std::string("local intervals = ") + intervals + R"(
            local director = cc.Director:getInstance()
            local scene = cc.Scene:create()
            director:runWithScene(scene)
            local counts, cases = {}, {}
            local function call(name)
                counts[name] = counts[name] or 0
                return cc.CallFunc:create(function() counts[name] = counts[name] + 1 end)
            end
            local function blink(name) return cc.RepeatForever:create(cc.Sequence:create(call(name), cc.DelayTime:create(0.1))) end
            local function waitThenBlink(name) return cc.Sequence:create(cc.DelayTime:create(0.21), blink(name)) end
            local other = cc.Node:create()
            scene:addChild(other)
            -- name, action, where its calls start, its rate
            local function case(name, action, offset, rate)
                local node = cc.Node:create()
                scene:addChild(node)
                node:runAction(action)
                cases[#cases + 1] = {name = name, node = node, offset = offset, rate = rate or 1}
            end
            local function move() return cc.MoveBy:create(0.3, {x = 5, y = 0}) end
            case("delay, blink", waitThenBlink("delay, blink"), 0.21)
            case("table form", cc.Sequence:create({cc.DelayTime:create(0.21), blink("table form")}), 0.21)
            case("blink, call", cc.Sequence:create(blink("blink, call"), call("blink, call: after")), 0)
            case("call, delay, blink, call", cc.Sequence:create(call("call, delay, blink, call: first"),
                 cc.DelayTime:create(0.21), blink("call, delay, blink, call"), call("call, delay, blink, call: after")), 0.21)
            case("spawn first", cc.Spawn:create(waitThenBlink("spawn first"), move()), 0.21)
            case("spawn second", cc.Spawn:create(move(), waitThenBlink("spawn second")), 0.21)
            case("spawn of a call", cc.Spawn:create(call("spawn of a call: call"), blink("spawn of a call")), 0)
            case("targeted", cc.TargetedAction:create(other, waitThenBlink("targeted")), 0.21)
            case("repeat, call", cc.Sequence:create(cc.Repeat:create(waitThenBlink("repeat, call"), 3),
                 call("repeat, call: after")), 0.21)
            case("speed", cc.Speed:create(waitThenBlink("speed"), 2), 0.21, 2)
            case("forever of endless", cc.RepeatForever:create(waitThenBlink("forever of endless")), 0.21)
            case("eased, call", cc.Sequence:create(cc.EaseSineIn:create(waitThenBlink("eased, call")),
                 call("eased, call: after")), 0.21)
            for _, ease in ipairs({"EaseIn", "EaseOut", "EaseInOut", "EaseElasticIn", "EaseElasticOut",
                                   "EaseElasticInOut", "EaseBounceIn", "EaseBounceOut", "EaseBounceInOut", "EaseBackIn",
                                   "EaseBackOut", "EaseBackInOut", "EaseSineIn", "EaseSineOut", "EaseSineInOut",
                                   "EaseExponentialIn", "EaseExponentialOut", "EaseExponentialInOut",
                                   "EaseQuadraticActionIn", "EaseQuadraticActionOut", "EaseQuadraticActionInOut",
                                   "EaseQuarticActionIn", "EaseQuarticActionOut", "EaseQuarticActionInOut",
                                   "EaseQuinticActionIn", "EaseQuinticActionOut", "EaseQuinticActionInOut",
                                   "EaseCircleActionIn", "EaseCircleActionOut", "EaseCircleActionInOut",
                                   "EaseCubicActionIn", "EaseCubicActionOut", "EaseCubicActionInOut"}) do
                local rated = ease == "EaseIn" or ease == "EaseOut" or ease == "EaseInOut"
                local action = rated and cc[ease]:create(waitThenBlink(ease), 2) or cc[ease]:create(waitThenBlink(ease))
                case(ease, action, 0.21)
            end
            local bezier = cc.EaseBezierAction:create(waitThenBlink("EaseBezierAction"))
            bezier:setBezierParamer(0, 0.3, 0.7, 1)
            case("EaseBezierAction", bezier, 0.21)

            -- The actions stepped first in a frame, before this handler; their
            -- first step takes no time.
            local frame, elapsed = 0, 0
            local clock = cc.Node:create()
            scene:addChild(clock)
            clock:scheduleUpdateWithPriorityLua(function(dt)
                frame = frame + 1
                if frame > 1 then elapsed = elapsed + dt end
                director:setAnimationInterval(intervals[frame % #intervals + 1])
                if frame ~= 72 then return end
                for _, c in ipairs(cases) do
                    local time, expected = elapsed * c.rate, 0
                    while c.offset + 0.1 * expected <= time + 1e-5 do expected = expected + 1 end
                    local gap = math.min(math.abs(c.offset + 0.1 * expected - time),
                                         math.abs(c.offset + 0.1 * (expected - 1) - time))
                    report(c.name, counts[c.name] .. (gap < 2e-3 and " [too near]" or "") .. " of " .. expected ..
                           ", running " .. c.node:getNumberOfRunningActions())
                end
                for name, count in pairs(counts) do
                    if name:find(": ") then report(name, count) end
                end
                report("elapsed", elapsed)
            end, -1)
        )", 80);
        // An assert in the loop leaves the whole test, so a failure with the first interval list
        // means the second is not tried.
        ASSERT_EQ(result.exitCode(), 0) << result.errors;
        // Without a floor, a script that reported little or nothing would pass the loop below. It
        // has 46 cases (12 composites, 33 eases and the bezier), 6 side counters with ": " in
        // their names, and the elapsed time, 53 in all, so 45 is a lower bound and not the exact
        // count.
        ASSERT_GE(results.size(), 45u) << result.output;
        // The name of a result decides how its value is read: side counters hold a bare number,
        // the cases hold "count of expected, running n". A new name in the script must keep to
        // these endings to reach the right branch.
        for (const auto& [name, value] : results) {
            SCOPED_TRACE(name);
            if (name == "elapsed")
                continue;
            // These calls stand before the endless action or beside it in a spawn, so they run
            // once and must not be repeated with it.
            if (name.find(": first") != std::string::npos || name.find(": call") != std::string::npos) {
                EXPECT_EQ(value, "1");
            } else if (name.find(": after") != std::string::npos) {
                // The script sets a counter to 0 when it makes the call, so a call that never ran
                // still reports "0" rather than going missing.
                EXPECT_EQ(value, "0") << "what follows an endless action ran";
            } else {
                // A case reads like "10 of 10, running 1": calls made, calls expected, and the
                // actions still running on its node.
                const auto of = value.find(" of ");
                // Must hold before the next check: with no " of " in the value, `of` would be npos
                // and the offsets computed from it would wrap around.
                ASSERT_NE(of, std::string::npos) << value;
                // In "10 of 10, running 1" `of` is 2 and the comma is at 8, so the second part
                // starts at 6 and is 8 - 2 - 4 = 2 long. The script puts " [too near]" before " of
                // " when a call was due within 2 ms of the time of the report. The two parts then
                // differ and the check fails, rather than leaving the result to rounding; other
                // intervals or another report frame must keep clear of that.
                EXPECT_EQ(value.substr(0, of), value.substr(of + 4, value.find(',') - of - 4)) << value;
                // Equal counts are not enough, since "0 of 0" would pass the check above. The
                // counts are whole numbers, so a leading 0 means no call at all.
                EXPECT_NE(value.substr(0, 1), "0") << value;
                // A finished action leaves its node, so the count of running actions shows whether
                // the composite took itself for done even though its calls came on time. In the
                // targeted case the wrapper runs on the case's own node, while what it wraps acts
                // on `other`.
                EXPECT_NE(value.find("running 1"), std::string::npos) << value << ": an endless action was done";
            }
        }
    }
}

// A repeat of what lasts no time runs all its passes in the frame it
// starts, whatever the count; what follows it in a sequence runs in that
// frame too. Made with a count that holds the frame long, it says how many
// instant steps will run, also for repeats nested in repeats.
TEST_F(ProgramActionsTest, RepeatsOfWhatLastsNoTimeRunWholeInTheFrameTheyStart)
{
    // Every watched repeat sits between a delay of 0.11 s and a last call, so it starts in the
    // middle of a sequence and what follows it is seen too. The pass call keeps its count and its
    // first and last frame; equal frames prove that no pass slipped into a later one. The instant
    // delay is tried before and after the call, as either end of a pass may be the step without
    // time. The three repeats at the end are only created, so their log lines come from creation
    // and not from running.
    const ChildRun result = run(R"(
        local scene = cc.Scene:create()
        cc.Director:getInstance():runWithScene(scene)
        local frame = 0
        local clock = cc.Node:create()
        scene:addChild(clock)
        clock:scheduleUpdateWithPriorityLua(function() frame = frame + 1 end, -1)
        local seen = {}
        local function watch(name, makeRepeat, n)
            local node = cc.Node:create()
            scene:addChild(node)
            local calls, first, last = 0, nil, nil
            local pass = cc.CallFunc:create(function()
                calls = calls + 1
                first = first or frame
                last = frame
            end)
            local after = nil
            node:runAction(cc.Sequence:create(cc.DelayTime:create(0.11), makeRepeat(pass, n),
                                              cc.CallFunc:create(function() after = frame end)))
            seen[#seen + 1] = function()
                report(name, calls .. " calls, frames " .. tostring(first) .. ".." .. tostring(last) ..
                       ", after in " .. tostring(after))
            end
        end
        for _, n in ipairs({1, 2, 83, 84, 85, 100, 1000, 100000}) do
            watch("pass and delay 0, " .. n, function(call, n)
                return cc.Repeat:create(cc.Sequence:create(call, cc.DelayTime:create(0)), n) end, n)
            watch("delay 0 and pass, " .. n, function(call, n)
                return cc.Repeat:create(cc.Sequence:create(cc.DelayTime:create(0), call), n) end, n)
            watch("nested, " .. n, function(call, n)
                return cc.Repeat:create(cc.Repeat:create(cc.Sequence:create(call, cc.DelayTime:create(0)), 3), n) end, n)
        end
        -- 100 delays of no time in a row take none.
        watch("a row of delays", function(call)
            local row = {call}
            for i = 1, 100 do row[#row + 1] = cc.DelayTime:create(0) end
            return cc.Sequence:create(row)
        end)
        local reported = cc.Node:create()
        scene:addChild(reported)
        reported:runAction(cc.Sequence:create(cc.DelayTime:create(0.3), cc.CallFunc:create(function()
            for _, say in ipairs(seen) do say() end
        end)))
        -- Made, not run: the lines they log.
        cc.Repeat:create(cc.CallFunc:create(function() end), 2000000)
        cc.Repeat:create(cc.Repeat:create(cc.CallFunc:create(function() end), 2000), 2000)
        cc.Repeat:create(cc.Sequence:create(cc.CallFunc:create(function() end), cc.DelayTime:create(0)), 499999)
    )", 40);
    ASSERT_EQ(result.exitCode(), 0) << result.errors;
    // 0.11 s is frame 6.6 of sixtieths: the eighth frame (the first counts 1
    // in the handler that runs after the actions).
    for (const char* shape : {"pass and delay 0, ", "delay 0 and pass, ", "nested, "})
        for (int n : {1, 2, 83, 84, 85, 100, 1000, 100000}) {
            // The same name the script builds with `..`; the two spellings must stay alike. A name
            // that was not reported reads as an empty string from the map and fails the
            // comparison.
            const std::string name = shape + std::to_string(n);
            // The nested shape repeats its pass 3 times inside a repeat of n, so a count of 100000
            // must give 300000 calls, still within one frame.
            const int calls = std::string(shape) == "nested, " ? 3 * n : n;
            EXPECT_EQ(results[name], std::to_string(calls) + " calls, frames 7..7, after in 7") << name;
        }
    // Here the single call is followed by 100 delays of 0 in one sequence. The closing call in
    // frame 7 shows that the row did not cost a frame for each delay.
    EXPECT_EQ(results["a row of delays"], "1 calls, frames 7..7, after in 7");
    const std::string& out = result.output;
    // One call a pass makes passes and instant steps the same number, 2000000.
    EXPECT_NE(out.find("-----Repeat create: 2000000 passes of an action that lasts no time run in the frame the repeat "
                       "starts: 2000000 instant steps, which hold that frame-----"),
              std::string::npos)
        << out;
    // For nested repeats the two numbers differ: the line names the outer count, 2000, while the
    // steps are multiplied through, 2000 x 2000 = 4000000. Neither count alone reaches a million.
    EXPECT_NE(out.find("-----Repeat create: 2000 passes of an action that lasts no time run in the frame the repeat "
                       "starts: 4000000 instant steps, which hold that frame-----"),
              std::string::npos)
        << out;
    // Each pass is a call and an empty delay, so even with both counted this is 499999 x 2 =
    // 999998 steps, just below the limit. The largest watched repeat, 3 x 100000 passes of two
    // steps, stays below it as well.
    EXPECT_EQ(out.find("499999 passes"), std::string::npos) << "under a million instant steps say nothing";
}

// A stop from one of the stopped action's own calls, by every way a script
// has, ends it there: its later calls do not run, in that frame or after,
// whatever holds them. So does a stop from a call of another action of the
// node or of another node, in the same frame.
TEST_F(ProgramActionsTest, NothingOfAStoppedActionRunsAfterTheStop)
{
    // Seven ways to stop are crossed with eight shapes. In each, call `a` comes before the
    // stopping call, and `b` and, where there is one, `c` come after it. `action` is declared
    // before the stopping closure, which can then reach the action made from it, and the tag 7 is
    // set before the action runs so that the stops by tag find it. In the second half the stopper
    // carries no tag, so a stop by tag hits the victim and not the stopper.
    const ChildRun result = run(R"(
        local director = cc.Director:getInstance()
        local scene = cc.Scene:create()
        director:runWithScene(scene)
        local manager = director:getActionManager()
        local counts, reports = {}, {}
        local function call(name)
            counts[name] = 0
            return cc.CallFunc:create(function() counts[name] = counts[name] + 1 end)
        end
        local stops = {
            stopAction = function(node, action) node:stopAction(action) end,
            stopActionByTag = function(node, action) node:stopActionByTag(7) end,
            stopAllActionsByTag = function(node, action) node:stopAllActionsByTag(7) end,
            removeAction = function(node, action) manager:removeAction(action) end,
            removeActionByTag = function(node, action) manager:removeActionByTag(7, node) end,
            removeAllActionsByTag = function(node, action) manager:removeAllActionsByTag(7, node) end,
            stopAllActions = function(node, action) node:stopAllActions() end,
        }
        -- Shapes of an action whose call `stop` stops it: a, stop, b, ...
        local shapes = {
            sequence = function(n, stop)
                return cc.Sequence:create(call(n .. " a"), stop, call(n .. " b"), cc.DelayTime:create(0.05), call(n .. " c"))
            end,
            spawn = function(n, stop)
                return cc.Spawn:create(cc.Sequence:create(call(n .. " a"), stop, call(n .. " b")), call(n .. " c"))
            end,
            ["repeat"] = function(n, stop)
                return cc.Repeat:create(cc.Sequence:create(call(n .. " a"), stop, call(n .. " b")), 3)
            end,
            forever = function(n, stop)
                return cc.RepeatForever:create(cc.Sequence:create(call(n .. " a"), stop, call(n .. " b"),
                                                                  cc.DelayTime:create(0.05)))
            end,
            ["delay, forever"] = function(n, stop)
                return cc.Sequence:create(cc.DelayTime:create(0.05), cc.RepeatForever:create(
                    cc.Sequence:create(call(n .. " a"), stop, call(n .. " b"), cc.DelayTime:create(0.05))))
            end,
            targeted = function(n, stop)
                return cc.Sequence:create(cc.TargetedAction:create(scene, cc.Sequence:create(call(n .. " a"), stop,
                                          call(n .. " b"))), call(n .. " c"))
            end,
            eased = function(n, stop)
                return cc.EaseSineOut:create(cc.Sequence:create(call(n .. " a"), stop, call(n .. " b"),
                                             cc.DelayTime:create(0.05), call(n .. " c")))
            end,
            speed = function(n, stop)
                return cc.Speed:create(cc.Sequence:create(call(n .. " a"), stop, call(n .. " b"),
                                       cc.DelayTime:create(0.05), call(n .. " c")), 2)
            end,
        }
        for how, stopWith in pairs(stops) do
            for shape, make in pairs(shapes) do
                local node = cc.Node:create()
                scene:addChild(node)
                local action
                local stop = cc.CallFunc:create(function() stopWith(node, action) end)
                action = make(how .. ", " .. shape, stop)
                action:setTag(7)
                node:runAction(action)
            end
        end
        -- Stops from another action's call in the same frame: of the node,
        -- run before or after the stopped one, and of another node.
        local function victim(name)
            return cc.Sequence:create(call(name .. " a"), cc.DelayTime:create(0.05), call(name .. " b"))
        end
        local function stopper(how, stopped)
            return cc.Sequence:create(cc.DelayTime:create(0.025), cc.CallFunc:create(function() how(stopped) end))
        end
        for how, stopWith in pairs(stops) do
            local node, otherNode = cc.Node:create(), cc.Node:create()
            scene:addChild(node)
            scene:addChild(otherNode)
            local before = victim(how .. ", another action run before")
            before:setTag(7)
            node:runAction(before)
            node:runAction(stopper(function(a) stopWith(node, a) end, before))
            local node2 = cc.Node:create()
            scene:addChild(node2)
            local after = victim(how .. ", another action run after")
            node2:runAction(stopper(function(a) stopWith(node2, a) end, after))
            after:setTag(7)
            node2:runAction(after)
            local node3 = cc.Node:create()
            scene:addChild(node3)
            local far = victim(how .. ", another node")
            far:setTag(7)
            node3:runAction(far)
            otherNode:runAction(stopper(function(a) stopWith(node3, a) end, far))
        end
        local done = cc.Node:create()
        scene:addChild(done)
        done:runAction(cc.Sequence:create(cc.DelayTime:create(0.3), cc.CallFunc:create(function()
            for name, count in pairs(counts) do report(name, count) end
        end)))
    )", 40);
    ASSERT_EQ(result.exitCode(), 0) << result.errors;
    // Counts the `a` and `b` of each way and shape, 112 names. The `c` calls and the victims of
    // other actions come on top, so this is a floor that keeps the loop from passing on a
    // half-reported run.
    ASSERT_GE(results.size(), 7u * 8u * 2u) << result.output;
    // Counters start at 0 when their call is made, so a call that was rightly cut off is present
    // with "0" and can be checked.
    for (const auto& [name, count] : results) {
        SCOPED_TRACE(name);
        // The names end in the letter of the call: `a` ran before the stop and must count exactly
        // 1, also in the repeat and the endless shapes, where a second pass would make it 2.
        const char last = name.back();
        // Both branches want the same counts for different reasons. Here the stop comes from
        // outside and falls between two frames' calls: the victim's `b` is due at 0.05 s, 3
        // sixtieths after its start, and the stop at 0.025 s comes a frame before that. In the
        // other branch the stop comes from inside the action, in the same pass as `a`.
        if (name.find("another") != std::string::npos)
            // The victim's first call ran in the first frame, the stop
            // comes in the third, before its second.
            EXPECT_EQ(count, last == 'a' ? "1" : "0");
        else
            EXPECT_EQ(count, last == 'a' ? "1" : "0") << "the stopped action ran on";
    }
}

// A call that stops its own action and runs it again (to start it over):
// the stopped pass ends there, and the action starts afresh on the next
// frame, as an action run from a call always does. Done on every pass, it
// runs its first call once a frame, and never holds a frame for good.
TEST_F(ProgramActionsTest, AnActionRunAgainByItsOwnCallStartsAfreshOnTheNextFrame)
{
    // `heard` starts as an empty string for each call and gains a frame number and a space for
    // each run, so "" means reported but never run. The flag `again` lets only the first pass
    // restart, so its second pass reaches `b` and `c`. The action that restarts on every pass is
    // retained by the script while it is stopped over and over, and released in the report. `busy`
    // gets its long delay after the starter is set running, so its actions are stepped later in
    // the frame than the starter's call.
    const ChildRun result = run(R"(
        local scene = cc.Scene:create()
        cc.Director:getInstance():runWithScene(scene)
        local frame = 0
        local clock = cc.Node:create()
        scene:addChild(clock)
        clock:scheduleUpdateWithPriorityLua(function() frame = frame + 1 end, -1)
        local heard = {}
        local function call(name)
            heard[name] = ""
            return cc.CallFunc:create(function() heard[name] = heard[name] .. frame .. " " end)
        end
        local function restartingOnce(name, how)
            local node = cc.Node:create()
            scene:addChild(node)
            node:runAction(cc.DelayTime:create(10)) -- the node has other actions
            local action, again = nil, true
            action = cc.Sequence:create(call(name .. " a"), cc.CallFunc:create(function()
                if again then
                    again = false
                    how(node, action)
                    node:runAction(action)
                end
            end), call(name .. " b"), cc.DelayTime:create(0.05), call(name .. " c"))
            node:runAction(action)
        end
        restartingOnce("stopAction", function(node, action) node:stopAction(action) end)
        restartingOnce("stopAllActions", function(node, action) node:stopAllActions() end)
        -- Every pass: once a frame, never past its restart.
        local node = cc.Node:create()
        scene:addChild(node)
        node:runAction(cc.DelayTime:create(10))
        local always
        always = cc.Sequence:create(call("always a"), cc.CallFunc:create(function()
            node:stopAction(always)
            node:runAction(always)
        end), call("always b"))
        always:retain()
        node:runAction(always)
        -- Run from a call on another node, one with actions stepped later
        -- in the frame and one without: both start on the next frame.
        local busy, idle = cc.Node:create(), cc.Node:create()
        scene:addChild(busy)
        scene:addChild(idle)
        local starter = cc.Node:create()
        scene:addChild(starter)
        starter:runAction(cc.Sequence:create(cc.DelayTime:create(0.03), cc.CallFunc:create(function()
            busy:runAction(call("on a busy node"))
            idle:runAction(call("on an idle node"))
        end)))
        busy:runAction(cc.DelayTime:create(10))
        local done = cc.Node:create()
        scene:addChild(done)
        done:runAction(cc.Sequence:create(cc.DelayTime:create(0.15), cc.CallFunc:create(function()
            for name, frames in pairs(heard) do report(name, frames) end
            always:release()
        end)))
    )", 30);
    // A restart that began again within the same frame would loop for ever in the `always` case,
    // so the program ending at all is part of what is tested.
    ASSERT_EQ(result.exitCode(), 0) << result.errors;
    // Frames as the handler counts them, which runs after the actions: the
    // first is 0. 0.05 s after frame 1 is frame 4 (4.0 sixtieths: the done
    // margin takes it).
    const std::map<std::string, std::string> expected = {
        {"stopAction a", "0 1 "},     {"stopAction b", "1 "},     {"stopAction c", "4 "},
        {"stopAllActions a", "0 1 "}, {"stopAllActions b", "1 "}, {"stopAllActions c", "4 "},
        {"always a", "0 1 2 3 4 5 6 7 8 9 "}, {"always b", ""},
        // 0.03 s is frame 2 (1.8 sixtieths after the first).
        {"on a busy node", "3 "}, {"on an idle node", "3 "},
    };
    // The report comes at 0.15 s, 9 sixtieths, so `always a` holds the ten frames 0 to 9 and
    // `always b`, which stands after the restart, stays empty. The single "1" of `b` in the other
    // two shows that the stopped pass did not run on in frame 0. Had the new action been stepped
    // in the frame of the call, `busy` would read 2 and not 3.
    EXPECT_EQ(results, expected) << result.output;
}

// A finished action is freed with the frame's pool: running it again raises
// "invalid 'cobj'" as any call on it does, not nil in silence; so does any
// binding given a freed object (a node, an action, a physics body), naming
// itself. Nil stays nil.
TEST_F(ProgramActionsTest, RunningAFreedActionRaisesAsAnyCallOnIt)
{
    // The handler waits until frame 5, well after the call action has finished and the first
    // frame's pool has gone. `freedNode` and `freedBody` are globals because they are assigned
    // after the handler is written: as locals declared down there they would be out of its scope
    // and read as nil, and the nil case would be tested instead. `runAction` reports its return
    // value when it does not raise, so a silent nil would show as "nil".
    const ChildRun result = run(R"(
        local scene = cc.Scene:create()
        cc.Director:getInstance():runWithScene(scene)
        local node = cc.Node:create()
        scene:addChild(node)
        local action = cc.CallFunc:create(function() end)
        node:runAction(action)
        local frame = 0
        node:scheduleUpdateWithPriorityLua(function()
            frame = frame + 1
            if frame ~= 5 then return end
            local ok, err = pcall(action.getTag, action)
            report("getTag", err)
            ok, err = pcall(node.runAction, node, action)
            report("runAction", ok and tostring(err) or err)
            report("runAction nil", node:runAction(nil))
            report("count", node:getNumberOfRunningActions())
            for _, given in ipairs({
                {"addChild", node.addChild, freedNode},
                {"removeChild", node.removeChild, freedNode},
                {"stopAction", node.stopAction, action},
                {"setPhysicsBody", node.setPhysicsBody, freedBody},
            }) do
                ok, err = pcall(given[2], node, given[3])
                report(given[1], ok and "no error" or err)
            end
            report("children", node:getChildrenCount())
        end, 0)
        -- Made and let go: freed with the first frame's pool.
        freedNode = cc.Node:create()
        freedBody = cc.PhysicsBody:createCircle(4)
    )", 10);
    ASSERT_EQ(result.exitCode(), 0) << result.errors;
    // Looks for the fragment alone: here the freed object is the one the method is called on,
    // while the checks below are about freed arguments and want the whole message.
    EXPECT_NE(results["getTag"].find("invalid 'cobj'"), std::string::npos) << results["getTag"];
    // The message names `runAction` itself, so the script's author sees which call was given the
    // freed object.
    EXPECT_EQ(results["runAction"], "invalid 'cobj' in function 'lua_cocos2dx_Node_runAction'");
    // A plain nil argument is no freed object: it raises nothing and gives nil back.
    EXPECT_EQ(results["runAction nil"], "nil");
    // Neither the freed action nor the nil one was added to the node, and the action that ran
    // first is no longer counted.
    EXPECT_EQ(results["count"], "0");
    // The key of a result is also the end of the binding's name, so one loop checks all four
    // messages, among them those for a freed node, a freed action and a freed physics body.
    for (const char* binding : {"addChild", "removeChild", "stopAction", "setPhysicsBody"})
        EXPECT_EQ(results[binding], std::string("invalid 'cobj' in function 'lua_cocos2dx_Node_") + binding + "'");
    // The refused `addChild` must leave nothing behind: the error comes before the node takes the
    // child.
    EXPECT_EQ(results["children"], "0");
}


// An in-out ease is its own mirror in time: reversed, it plays the forward
// curve backwards, not the curve of the inverse rate.
TEST_F(ProgramActionsTest, AnInOutEaseReversedPlaysTheForwardCurveBackwards)
{
    // Two nodes run the same ease at once, one forward from 100 to 40 and one reversed from 40 to
    // 100, and the script keeps the largest difference between the distances they have covered.
    // The scene's handler sees positions after the actions have moved them. The move lasts 9
    // sixtieths, so by frame 15 both have ended.
    const ChildRun result = run(R"(
        local scene = cc.Scene:create()
        cc.Director:getInstance():runWithScene(scene)
        local forward, backward = cc.Node:create(), cc.Node:create()
        scene:addChild(forward) scene:addChild(backward)
        forward:setPosition(100, 0) backward:setPosition(40, 0)
        local ease = cc.EaseInOut:create(cc.MoveBy:create(0.15, {x = -60, y = 0}), 2)
        forward:runAction(ease)
        backward:runAction(ease:reverse())
        -- The curve is symmetric: the way back covers at each frame what the
        -- way there covered, so the two distances stay equal.
        local frames, apart, middle = 0, 0, nil
        scene:scheduleUpdateWithPriorityLua(function()
            frames = frames + 1
            local there, back = 100 - forward:getPositionX(), backward:getPositionX() - 40
            apart = math.max(apart, math.abs(there - back))
            if frames == 4 then middle = back end
            if frames == 15 then
                report('apart', string.format('%.3f', apart))
                report('early', string.format('%.1f', middle))
                report('end', string.format('%.1f', backward:getPositionX()))
            end
        end, 0)
    )");
    ASSERT_EQ(result.exitCode(), 0) << result.errors;
    // Two nodes that stood still would also be 0 apart, so the two values after this one are
    // needed to show that they moved. Three decimals leave room for rounding in the positions.
    EXPECT_EQ(results["apart"], "0.000") << result.output;
    // Slow at first: a third of the way in (the first frame starts the
    // action), an in-out of rate 2 has gone 13.3 of 60, as the forward move.
    EXPECT_EQ(results["early"], "13.3") << result.output;
    // The reversed move must also arrive: 40 plus the full 60. The value at frame 4 tells the
    // curves apart: with a third of the time gone, rate 2 gives (2/3)^2 / 2 x 60 = 13.3, while the
    // inverse rate 0.5 would give about 24.5.
    EXPECT_EQ(results["end"], "100.0") << result.output;
}

} // namespace
