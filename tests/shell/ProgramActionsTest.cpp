// Actions as a game script builds them, through the real program: the calls
// of a sequence run once each on their frame, a composite refuses what is no
// action, and durations that are no numbers give no action.

#include "ScriptGuideFixture.h"

namespace {

using ProgramActionsTest = ScriptGuideTest;

TEST_F(ProgramActionsTest, CallsOfASequenceRunOnceEachOnTheirFrame)
{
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
    ASSERT_EQ(result.exitCode(), 0) << result.errors;
    // 0.11 s is 6.6 frames of a sixtieth: the frame after.
    const std::map<std::string, std::string> expected = {
        {"play", "0"},      {"show", "0"},      {"next", "7"}, {"t1", "0"}, {"t2", "0"}, {"t3", "7"},
        {"r1", "0,7,14"},   {"r2", "0,7,14"},   {"s1", "0"},   {"s2", "0"},
    };
    EXPECT_EQ(results, expected) << result.output;
}

TEST_F(ProgramActionsTest, CompositesRefuseWhatIsNoActionAndDurationsMustBeNumbers)
{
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
    for (size_t at = result.output.find("is not a finite number; refused"); at != std::string::npos;
         at = result.output.find("is not a finite number; refused", at + 1))
        ++lines;
    EXPECT_EQ(lines, 7u) << result.output;
}

} // namespace
