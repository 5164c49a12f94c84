// Speeds and time scales as a game script sets them, through the real
// program: one rule for all (below 0 refused with a line saying what stays,
// 0 holds time), and a time scale of 0 holds a function scheduled however
// short its interval.

#include "ScriptGuideFixture.h"

namespace {

using ProgramSpeedsTest = ScriptGuideTest;

// Each value is read back after the refused call, so the expected text is what held before it: 2
// set a line earlier, 1.5 given to create, and 1 for the physics world and the timeline, which the
// script never sets.
TEST_F(ProgramSpeedsTest, SpeedsBelow0AreRefusedWithALineAndTheValueStays)
{
    const ChildRun result = run(R"(
        local scheduler = cc.Director:getInstance():getScheduler()
        local function move() return cc.MoveBy:create(1, {x = 1, y = 0}) end
        scheduler:setTimeScale(2)
        scheduler:setTimeScale(-1)
        report("time scale", scheduler:getTimeScale())
        scheduler:setTimeScale(1)
        local speed = cc.Speed:create(move(), 1.5)
        speed:setSpeed(-1)
        report("speed", speed:getSpeed())
        report("speed made with -1", cc.Speed:create(move(), -1))
        local world = cc.Scene:createWithPhysics():getPhysicsWorld()
        world:setSpeed(-1)
        report("physics world", world:getSpeed())
        local timeline = ccs.ActionTimeline:create()
        timeline:setTimeSpeed(-1)
        report("timeline", timeline:getTimeSpeed())
        speed:setSpeed(0)
        report("speed 0", speed:getSpeed())
    )");
    ASSERT_EQ(result.exitCode(), 0) << result.errors;
    // The whole map is compared, so a report that never came fails as well as a wrong one. A
    // refused create gives nil, while 0 is taken as it is.
    const std::map<std::string, std::string> expected = {
        {"time scale", "2"}, {"speed", "1.5"}, {"speed made with -1", "nil"},
        {"physics world", "1"}, {"timeline", "1"}, {"speed 0", "0"},
    };
    EXPECT_EQ(results, expected) << result.output;
    // A value that stays without its line fails here; the order of the lines is not checked.
    for (const char* line : {"Scheduler setTimeScale: -1 is below 0; refused, it stays 2",
                             "Speed setSpeed: -1 is below 0; refused, it stays 1.5",
                             "Speed create: -1 is below 0; refused, nothing is made",
                             "physics setSpeed: -1 is below 0; refused, it stays 1",
                             "ActionTimeline setTimeSpeed: -1 is below 0; refused, it stays 1"})
        EXPECT_NE(result.output.find(line), std::string::npos) << line << "\n" << result.output;
}

// The counting function has interval 0 and has to run while the time scale is 0: it makes the
// report at frame 10 and sets the scale back to 1. Ten frames later the 1e-9 s function must have
// run.
TEST_F(ProgramSpeedsTest, ATimeScaleOf0HoldsAFunctionScheduledEvery1e9Seconds)
{
    const ChildRun result = run(R"(
        cc.Director:getInstance():runWithScene(cc.Scene:create())
        local scheduler = cc.Director:getInstance():getScheduler()
        local frames, tiny = 0, 0
        scheduler:setTimeScale(0)
        scheduler:scheduleScriptFunc(function()
            frames = frames + 1
            if frames == 10 then
                report("held", tiny)
                scheduler:setTimeScale(1)
            elseif frames == 20 then
                report("runs again", tiny > 0)
            end
        end, 0, false)
        scheduler:scheduleScriptFunc(function() tiny = tiny + 1 end, 1e-9, false)
    )", 30);
    ASSERT_EQ(result.exitCode(), 0) << result.errors;
    // The second report gives the first its meaning: 0 calls while held would also come from a
    // function that was never scheduled.
    const std::map<std::string, std::string> expected = {{"held", "0"}, {"runs again", "true"}};
    EXPECT_EQ(results, expected) << result.output;
}

} // namespace
