// Scene changes asked while a transition runs, through the real program: a
// "back" during a push's fade, asked from a frame or from the pushed scene's
// own handlers, and the same ask made before the push took effect. Every node
// hears its events in one round per change (enter, enterTransitionFinish,
// exitTransitionStart, exit), and the scene asked for last runs.

#include "ScriptGuideFixture.h"

namespace {

using ProgramSceneChangesTest = ScriptGuideTest;

// All seven cases run in one child process, one after another, each with new scenes and new logs.
// A tick counter in the script picks the moment of each step, every handler appends its event to a
// string kept under its node's name, and the strings are reported once the case has settled. Scene
// A and its child "a" (B and "b" likewise) are logged apart, so an event that reaches a scene but
// misses its child, or comes twice, shows up.
TEST_F(ProgramSceneChangesTest, BackDuringAPushsFadeGivesEveryNodeEachEventOncePerChange)
{
    // start() sets frame to -3 and the scheduler adds one per tick, so A has the ticks -2 and -1
    // to itself before the push at 0; the report follows at 60. That makes 63 ticks a case, and
    // the seventh ends at tick 1 + 7 * 63 = 442. popToRootScene() drops what the last case left on
    // the stack. A and B are retained because finish() still compares and reports them, and
    // released there. An ask is cleared before it is called, so it fires once even if its event
    // comes again.
    const ChildRun result = run(R"(
        local director = cc.Director:getInstance()
        -- When the back is asked (frames after the push, or a handler of B;
        -- its enterTransitionFinish comes once the fade ended)
        -- and how: a pop, or a fade to A in place of the pushed scene.
        local cases = {
            {'pop', 'frame 10'}, {'pop', 'frame 23'}, {'pop', 'enter'}, {'pop', 'enterTransitionFinish'},
            {'fade back', 'frame 10'}, {'fade back', 'enter'}, {'fade back', 'frame 0'},
        }
        local function back(how, a)
            if how == 'pop' then director:popScene()
            else director:replaceScene(cc.TransitionFade:create(0.4, a)) end
        end
        local case, frame, scenes, heard = 0, 0, nil, nil
        local function watch(name, node, asks)
            local log = heard -- this case's: the last case's scenes still go after it started
            node:registerScriptHandler(function(event)
                log[name] = (log[name] and log[name] .. ' ' or '') .. event
                if asks and asks[event] then
                    local ask = asks[event]
                    asks[event] = nil
                    ask()
                end
            end)
        end
        local function start()
            case = case + 1
            local how, when = cases[case][1], cases[case][2]
            heard = {}
            local a, b = cc.Scene:create(), cc.Scene:create()
            local inA, inB = cc.Node:create(), cc.Node:create()
            a:addChild(inA) b:addChild(inB)
            local asks = {}
            if when == 'enter' or when == 'enterTransitionFinish' then
                asks[when] = function() back(how, a) end
            end
            watch('A', a) watch('a', inA) watch('B', b, asks) watch('b', inB)
            scenes = {a = a, b = b, how = how, when = when}
            a:retain() b:retain()
            -- A runs alone first.
            director:popToRootScene()
            director:replaceScene(a)
            frame = -3
        end
        local function finish()
            local running = director:getRunningScene()
            local name = scenes.how .. ' at ' .. scenes.when
            report(name .. ' runs A', tostring(running == scenes.a))
            for _, who in ipairs({'A', 'a', 'B', 'b'}) do report(name .. ' ' .. who, heard[who] or '') end
            scenes.a:release() scenes.b:release()
        end
        director:runWithScene(cc.Scene:create())
        director:getScheduler():scheduleScriptFunc(function()
            frame = frame + 1
            if case == 0 then start() return end
            if frame == 0 then
                director:pushScene(cc.TransitionFade:create(0.4, scenes.b))
                if scenes.when == 'frame 0' then back(scenes.how, scenes.a) end
            elseif scenes.when == 'frame ' .. frame then
                back(scenes.how, scenes.a)
            elseif frame == 60 then
                finish()
                if case == #cases then director:endToLua() else start() end
            end
        end, 0, false)
    )", 600);
    ASSERT_EQ(result.exitCode(), 0) << result.errors;
    // The first pair is A running alone, the exit pair is the push taking it out, and the last
    // pair is its return. There is no "cleanup", since A stays wanted throughout: below B for a
    // pop, or as the target of the fade back.
    const std::string againA = "enter enterTransitionFinish exitTransitionStart exit enter enterTransitionFinish";
    // B hears enterTransitionFinish even when the back was asked from its own "enter", so a change
    // asked early must not cut its round short. "cleanup" ends the log because B is off the stack
    // for good.
    const std::string goneB = "enter enterTransitionFinish exitTransitionStart exit cleanup";
    std::map<std::string, std::string> expected;
    // These strings must match the script's keys, built as how .. ' at ' .. when. A case added to
    // the script needs its name here or below, because the maps are compared whole and an
    // unexpected key fails too.
    for (const char* name : {"pop at frame 10", "pop at frame 23", "pop at enter", "pop at enterTransitionFinish",
                             "fade back at frame 10", "fade back at enter"}) {
        expected[std::string(name) + " runs A"] = "true";
        // The chained assignment relies on std::map keeping references valid while other keys are
        // inserted; a container that moves its elements would not allow it.
        expected[std::string(name) + " A"] = expected[std::string(name) + " a"] = againA;
        expected[std::string(name) + " B"] = expected[std::string(name) + " b"] = goneB;
    }
    // Asked before the push took effect: A stays, and B never comes in.
    expected["fade back at frame 0 runs A"] = "true";
    expected["fade back at frame 0 A"] = expected["fade back at frame 0 a"] = "enter enterTransitionFinish";
    // B is cleaned although it never entered: the fade holding it is replaced in the same tick
    // that pushed it.
    expected["fade back at frame 0 B"] = expected["fade back at frame 0 b"] = "cleanup";
    EXPECT_EQ(results, expected) << result.output;
    // The event logs alone would not show this message. A fade back to A can be asked while A is
    // still the outgoing scene of the push's fade, which is when an incoming scene could be
    // running already.
    EXPECT_EQ(result.output.find("the in scene is already running"), std::string::npos) << result.output;
}

// A fade brings S3 in over S1; a push is asked while it runs; S3's
// exitTransitionStart handler pops, and S1's cleanup handler asks another
// change (the case's). Every scene hears "cleanup" at most once, and the
// scene asked for last runs.
TEST_F(ProgramSceneChangesTest, AChangeAskedFromACleanupHandlerCleansEachSceneOnce)
{
    struct Case
    {
        const char* name;
        // Pasted as the body of a global Lua function, so it can only use globals; that is why the
        // script leaves "local" off director and S5.
        const char* ask; // what S1's cleanup handler asks, with S5 at hand
        // Must be one of the names the script reports at frame 40.
        const char* runs;
        // The pop takes S4 off again and leaves S3 on top. A replace then puts S5 in S3's place,
        // so S3 is cleaned, while a push puts S5 over it.
        bool s3Cleaned; // false: S3 stays on the stack below
    };
    const Case cases[] = {
        {"replace", "director:replaceScene(S5)", "S5", true},
        {"replace with a fade", "director:replaceScene(cc.TransitionFade:create(0.2, S5))", "S5", true},
        {"push", "director:pushScene(S5)", "S5", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The one-second fade starts at frame 2 and S4 is pushed at frame 5, well inside it. Each
        // event is logged with its frame, such as "enter 3", so a failure shows when a second
        // cleanup came. ask() is defined before director and S5 are set, which works because Lua
        // looks globals up when the function is called.
        const ChildRun result = run(std::string("function ask() ") + c.ask + " end\n" + R"(
            director = cc.Director:getInstance()
            local frame, heard, scenes = 0, {}, {}
            local function scene(name, asks)
                local s = cc.Scene:create()
                s:retain()
                scenes[name] = s
                s:registerScriptHandler(function(event)
                    heard[name] = (heard[name] and heard[name] .. ', ' or '') .. event .. ' ' .. frame
                    if asks and asks[event] then
                        local once = asks[event]
                        asks[event] = nil
                        once()
                    end
                end)
                return s
            end
            scene('S1', {cleanup = function() ask() end})
            scene('S3', {exitTransitionStart = function() director:popScene() end})
            scene('S4')
            S5 = scene('S5')
            director:getScheduler():scheduleScriptFunc(function()
                frame = frame + 1
                if frame == 2 then
                    director:replaceScene(cc.TransitionFade:create(1, scenes.S3))
                elseif frame == 5 then
                    director:pushScene(scenes.S4)
                elseif frame == 40 then
                    for _, name in ipairs({'S1', 'S3', 'S4', 'S5'}) do
                        report(name, heard[name] or '')
                        if director:getRunningScene() == scenes[name] then report('runs', name) end
                    end
                end
            end, 0, false)
            director:runWithScene(scenes.S1)
        )",
                                    45);
        ASSERT_EQ(result.exitCode(), 0) << result.errors;
        for (const char* name : {"S1", "S3", "S4", "S5"}) {
            const std::string& events = results[name];
            size_t cleanups = 0;
            // No other event name contains "cleanup", so each match is one event.
            for (size_t at = events.find("cleanup"); at != std::string::npos; at = events.find("cleanup", at + 1))
                ++cleanups;
            // At most one, not exactly one: the scene still running has none, nor has S3 when it
            // waits below S5.
            EXPECT_LE(cleanups, 1u) << name << ": " << events;
        }
        // The script reports "runs" only if one of the four scenes is the running one. A
        // transition still under way at frame 40 gives no such report, so this also checks that
        // the 0.2 second fade has ended.
        EXPECT_EQ(results["runs"], c.runs) << result.output;
        EXPECT_EQ(results["S3"].find("cleanup") != std::string::npos, c.s3Cleaned) << results["S3"];
    }
}

// A node moved, by its own "exit" handler, from the scene a transition takes
// out into the one it brings in enters there once that exit walk is done;
// its "enter" handler there frees its new parent (or that parent's branch):
// the director's change goes on, and the new scene runs with what is left.
TEST_F(ProgramSceneChangesTest, ANodeFreeingItsNewParentAsTheOldSceneLeavesLeavesTheNewSceneRunning)
{
    // Each victim is the name of a Lua variable, pasted in front of ":removeFromParent()". "p" is
    // x's new parent itself; "top" is the branch above, which takes p along with it.
    for (const char* victim : {"p", "top"}) {
        SCOPED_TRACE(victim);
        // x leaves its old parent without cleanup and is retained, so it outlives both the move
        // and the freeing of p. The moved flag matters because x hears "exit" a second time when
        // the branch goes, and would otherwise be added to p again. Nothing in the script retains
        // p, so tolua.isnull(p) tells whether it was really freed. keep is added to b after top:
        // finding it running shows that b's remaining children were still entered.
        const ChildRun result = run(std::string(R"(
            local director = cc.Director:getInstance()
            local a, b = cc.Scene:create(), cc.Scene:create()
            director:runWithScene(a)
            b:retain()
            local x, top, p, keep = cc.Node:create(), cc.Node:create(), cc.Node:create(), cc.Node:create()
            a:addChild(x) b:addChild(top) top:addChild(p) b:addChild(keep)
            local heard, moved, took = '', false, false
            x:retain()
            x:registerScriptHandler(function(e)
                heard = heard .. ' ' .. e
                if e == 'exit' and not moved then
                    moved = true
                    x:removeFromParent(false)
                    p:addChild(x)
                elseif e == 'enter' and moved and not took then
                    took = true
                    )") + victim + R"(:removeFromParent()
                end
            end)
            local frame = 0
            director:getScheduler():scheduleScriptFunc(function()
                frame = frame + 1
                if frame == 3 then director:replaceScene(cc.TransitionFade:create(0.1, b)) end
                if frame == 30 then
                    report('b runs', tostring(director:getRunningScene() == b and keep:isRunning()))
                    report('p freed', tostring(tolua.isnull(p)))
                    report('x out', tostring(x:getParent() == nil and not x:isRunning()))
                    report('x', heard)
                    x:release() b:release()
                    director:endToLua()
                end
            end, 0, false)
        )", 120);
        ASSERT_EQ(result.exitCode(), 0) << result.errors;
        // In x's log the first four events are its round in a, and the next "enter" is the one
        // under p. No enterTransitionFinish follows it, because x is taken out during that very
        // "enter"; it gets its exit pair and a cleanup instead. The leading space comes from the
        // handler, which puts one before every event. Both victims must give the same result.
        const std::map<std::string, std::string> expected = {
            {"b runs", "true"},
            {"p freed", "true"},
            {"x out", "true"},
            {"x", " enter enterTransitionFinish exitTransitionStart exit enter exitTransitionStart exit cleanup"}};
        EXPECT_EQ(results, expected) << result.output << result.errors;
    }
}

} // namespace
