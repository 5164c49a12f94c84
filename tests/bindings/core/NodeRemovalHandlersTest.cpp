// Removals that script handlers change while they run: a node moved
// elsewhere by a handler its removal runs, removals asked again from exit
// and cleanup handlers, and a deep chain of protected children; driven
// through the real director and Lua state as a game does.

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "ManualFixtureCalls.h"
#include "engine/2d/Director.h"
#include "engine/2d/ProtectedNode.h"
#include "engine/2d/transitions/Transition.h"

using namespace cocos2d;

namespace bindingtest {
namespace {

using NodeRemovalHandlersTest = ManualCallsTest;

// `stage` holds the nodes; `add(n)`, `take(n)` and `empty()` put a node into
// it, take it out and take all out, as ordinary or as protected children;
// `add(n, p)` puts it into `p`, made by `create`, alike.
struct Holder
{
    const char* name;
    const char* create;
    const char* add;
    const char* take;
    const char* empty;
};

const std::vector<Holder> kHolders = {
    {"node", "cc.Node:create()", "(p or stage):addChild(n)", "n:removeFromParent()", "stage:removeAllChildren()"},
    {"protected", "cc.ProtectedNode:create()", "(p or stage):addProtectedChild(n)", "stage:removeProtectedChild(n)",
     "stage:removeAllProtectedChildren()"},
};

std::string prelude(const Holder& holder)
{
    return std::string("stage = ") + holder.create + " scene:addChild(stage) other = cc.Node:create() "
           "scene:addChild(other) function create() return " + holder.create + " end function add(n, p) " + holder.add + " end function take(n) " + holder.take +
           " end function empty() " + holder.empty + " end ";
}

TEST_F(NodeRemovalHandlersTest, ANodeMovedByADescendantsHandlerDuringItsRemovalLivesWhereItWasMoved)
{
    share("scene", scene, "cc.Scene");
    globals.insert(globals.end(), {"stage", "other", "add", "take", "empty"});
    struct Removal
    {
        const char* holder; // kHolders name the row is for, or "" for both
        const char* code;
    };
    const std::vector<Removal> removals = {
        {"", "take(n)"},
        {"node", "stage:removeChild(n)"},
        {"", "empty()"},
    };
    const Calls movedAtExit = {
        "\"d\", \"exitTransitionStart\"", "\"n\", \"exitTransitionStart\"", "\"d\", \"exit\"", "\"n\", \"exit\"",
        "\"d\", \"enter\"", "\"n\", \"enter\"", "\"d\", \"enterTransitionFinish\"", "\"n\", \"enterTransitionFinish\""};
    const Calls movedAtCleanup = {
        "\"d\", \"exitTransitionStart\"", "\"n\", \"exitTransitionStart\"", "\"d\", \"exit\"", "\"n\", \"exit\"",
        "\"n\", \"cleanup\"", "\"d\", \"cleanup\"", "\"d\", \"enter\"", "\"n\", \"enter\"",
        "\"d\", \"enterTransitionFinish\"", "\"n\", \"enterTransitionFinish\""};
    for (const Holder& holder : kHolders)
        for (const Removal& removal : removals) {
            if (*removal.holder && std::string(removal.holder) != holder.name)
                continue;
            for (const char* kind : {"exit", "cleanup"}) {
                const std::string row = std::string(holder.name) + " / " + removal.code + " / " + kind;
                run(prelude(holder) +
                    "local n, d = cc.Node:create(), cc.Node:create() n:addChild(d) add(n) "
                    "local moved = false "
                    "d:registerScriptHandler(function(e) record('d', e) "
                    "  if e == '" + kind + "' and not moved then moved = true take(n) other:addChild(n) end end) "
                    "n:registerScriptHandler(function(e) record('n', e) end) calls = {} " + removal.code);
                EXPECT_EQ(calls(), std::string(kind) == "exit" ? movedAtExit : movedAtCleanup) << row;
                EXPECT_EQ(run("local n = other:getChildren()[1] "
                              "return other:getChildrenCount(), n ~= nil and n:isRunning(), "
                              "n ~= nil and n:getChildren()[1]:isRunning(), n ~= nil and n:getParent() == other, "
                              "stage:getChildrenCount() + #stage:getChildren()"),
                          "1, true, true, true, 0")
                    << row;
                // The moved node outlives the frame that drains the pool, and still runs.
                frame();
                EXPECT_EQ(run("local n = other:getChildren()[1] return n:getReferenceCount(), n:isRunning()"),
                          "1, true")
                    << row;
                run("stage:removeFromParent() other:removeFromParent() stage, other = nil, nil");
                calls();
                frame();
            }
        }
}

// A descendant's handler moves the node under a holder out of the tree and
// then puts the holder into the scene: entering the holder reaches the node
// while the node's own exit may still be under way.
TEST_F(NodeRemovalHandlersTest, ANodeMovedUnderAHolderThatEntersHearsItsExitBeforeItsEnter)
{
    share("scene", scene, "cc.Scene");
    globals.insert(globals.end(), {"stage", "other", "add", "take", "empty", "create"});
    const Calls movedAtExit = {
        "\"d\", \"exitTransitionStart\"", "\"n\", \"exitTransitionStart\"", "\"d\", \"exit\"", "\"y\", \"enter\"",
        "\"y\", \"enterTransitionFinish\"", "\"n\", \"exit\"", "\"d\", \"enter\"", "\"n\", \"enter\"",
        "\"d\", \"enterTransitionFinish\"", "\"n\", \"enterTransitionFinish\""};
    const Calls movedAtCleanup = {
        "\"d\", \"exitTransitionStart\"", "\"n\", \"exitTransitionStart\"", "\"d\", \"exit\"", "\"n\", \"exit\"",
        "\"n\", \"cleanup\"", "\"d\", \"cleanup\"", "\"d\", \"enter\"", "\"n\", \"enter\"", "\"y\", \"enter\"",
        "\"d\", \"enterTransitionFinish\"", "\"n\", \"enterTransitionFinish\"", "\"y\", \"enterTransitionFinish\""};
    for (const Holder& holder : kHolders)
        for (const char* kind : {"exit", "cleanup"}) {
            const std::string row = std::string(holder.name) + " / " + kind;
            run(prelude(holder) +
                "local n, d, y = cc.Node:create(), cc.Node:create(), create() n:setTag(7) n:addChild(d) add(n) "
                "local moved = false "
                "d:registerScriptHandler(function(e) record('d', e) "
                "  if e == '" + kind + "' and not moved then moved = true take(n) add(n, y) other:addChild(y) end end) "
                "n:registerScriptHandler(function(e) record('n', e) end) "
                "y:registerScriptHandler(function(e) record('y', e) end) calls = {} take(n)");
            EXPECT_EQ(calls(), std::string(kind) == "exit" ? movedAtExit : movedAtCleanup) << row;
            EXPECT_EQ(run("local y = other:getChildren()[1] local n = y:getChildren()[1] or y:getProtectedChildByTag(7) "
                          "return n ~= nil and n:getParent() == y, n ~= nil and n:isRunning(), "
                          "n ~= nil and n:getChildren()[1]:isRunning(), stage:getChildrenCount()"),
                      "true, true, true, 0")
                << row;
            run("stage:removeFromParent() other:removeFromParent() stage, other = nil, nil");
            calls();
            frame();
        }
}

// A node's own exit start handler moves it: it runs on only where it was
// moved to runs, and hears its exit otherwise.
TEST_F(NodeRemovalHandlersTest, ANodeMovedAtItsExitStartRunsOnOnlyWhereItsNewPlaceRuns)
{
    share("scene", scene, "cc.Scene");
    globals.insert(globals.end(), {"stage", "other", "add", "take", "empty", "create", "place"});
    const Calls runsOn = {"\"d\", \"exitTransitionStart\"", "\"n\", \"exitTransitionStart\""};
    const Calls stops = {"\"d\", \"exitTransitionStart\"", "\"n\", \"exitTransitionStart\"", "\"d\", \"exit\"",
                         "\"n\", \"exit\""};
    for (const Holder& holder : kHolders)
        for (const bool placeRuns : {true, false}) {
            const std::string row = std::string(holder.name) + (placeRuns ? " / to a running place" : " / out of the scene");
            run(prelude(holder) +
                "local n, d, y = cc.Node:create(), cc.Node:create(), create() n:setTag(7) n:addChild(d) add(n) " +
                (placeRuns ? "other:addChild(y) " : "") +
                "local moved = false "
                "n:registerScriptHandler(function(e) record('n', e) "
                "  if e == 'exitTransitionStart' and not moved then moved = true take(n) add(n, y) end end) "
                "d:registerScriptHandler(function(e) record('d', e) end) calls = {} take(n) place = y");
            EXPECT_EQ(calls(), placeRuns ? runsOn : stops) << row;
            const std::string running = placeRuns ? "true" : "false";
            EXPECT_EQ(run("local n = place:getChildren()[1] or place:getProtectedChildByTag(7) "
                          "return n ~= nil and n:getParent() == place, n ~= nil and n:isRunning(), "
                          "n ~= nil and n:getChildren()[1]:isRunning(), stage:getChildrenCount()"),
                      "true, " + running + ", " + running + ", 0")
                << row;
            run("stage:removeFromParent() other:removeFromParent() stage, other, place = nil, nil, nil");
            calls();
            frame();
        }
}

// A child's enterTransitionFinish handler takes its parent out again while
// the parent's own enterTransitionFinish walk is under way: the parent's
// removal is the last it hears.
TEST_F(NodeRemovalHandlersTest, ANodeTakenOutByAChildsEnterFinishHearsNoEnterFinishAfterItsExit)
{
    share("scene", scene, "cc.Scene");
    globals.insert(globals.end(), {"stage", "other", "add", "take", "empty", "create"});
    for (const Holder& holder : kHolders) {
        run(prelude(holder) +
            "local n, c = cc.Node:create(), cc.Node:create() n:addChild(c) "
            "c:registerScriptHandler(function(e) record('c', e) if e == 'enterTransitionFinish' then take(n) end end) "
            "n:registerScriptHandler(function(e) record('n', e) end) add(n)");
        EXPECT_EQ(calls(), (Calls{"\"c\", \"enter\"", "\"n\", \"enter\"", "\"c\", \"enterTransitionFinish\"",
                                  "\"c\", \"exitTransitionStart\"", "\"n\", \"exitTransitionStart\"",
                                  "\"c\", \"exit\"", "\"n\", \"exit\"", "\"n\", \"cleanup\"", "\"c\", \"cleanup\""}))
            << holder.name;
        run("stage:removeFromParent() other:removeFromParent() stage, other = nil, nil");
        calls();
        frame();
    }
}

// A child's enter handler takes its parent out while the parent's own enter
// walk is under way: the parent ends out of the scene, and it and its
// children leave again, each hearing its exit after its enter.
TEST_F(NodeRemovalHandlersTest, ANodeTakenOutDuringItsOwnEnterWalkEndsOutOfTheSceneAndNotRunning)
{
    share("scene", scene, "cc.Scene");
    globals.insert(globals.end(), {"stage", "other", "add", "take", "empty", "create", "n", "c", "d"});
    for (const Holder& holder : kHolders) {
        run(prelude(holder) +
            "n, c, d = cc.Node:create(), cc.Node:create(), cc.Node:create() n:addChild(c) n:addChild(d) "
            "c:registerScriptHandler(function(e) record('c', e) if e == 'enter' then take(n) end end) "
            "d:registerScriptHandler(function(e) record('d', e) end) "
            "n:registerScriptHandler(function(e) record('n', e) end) add(n)");
        EXPECT_EQ(calls(), (Calls{"\"c\", \"enter\"", "\"n\", \"cleanup\"", "\"c\", \"cleanup\"",
                                  "\"d\", \"cleanup\"", "\"d\", \"enter\"", "\"n\", \"enter\"",
                                  "\"c\", \"exit\"", "\"d\", \"exit\"", "\"n\", \"exit\""}))
            << holder.name;
        EXPECT_EQ(run("return n:getParent() == nil, n:isRunning(), c:isRunning(), d:isRunning(), "
                      "stage:getChildrenCount()"),
                  "true, false, false, false, 0")
            << holder.name;
        run("stage:removeFromParent() other:removeFromParent() stage, other, n, c, d = nil, nil, nil, nil, nil");
        calls();
        frame();
    }
}

// Handlers that ask for a removal again, each time they run, while it is
// under way: every node hears exit and cleanup once and ends out of the tree.
TEST_F(NodeRemovalHandlersTest, EachNodeHearsExitAndCleanupOncePerRemovalWhateverItsHandlersAsk)
{
    share("scene", scene, "cc.Scene");
    globals.insert(globals.end(), {"stage", "other", "add", "take", "empty", "nodes", "parent"});
    struct Row
    {
        const char* what;
        const char* handlerAsks; // run by every handler of the nodes a, b, c at `when`
        const char* when;        // the events the handler asks at
        const char* removal;
        bool nested;             // a, b, c below `parent`, itself in the stage
    };
    const std::vector<Row> rows = {
        {"a child's cleanup empties its parent during the parent's own cleanup", "parent:removeAllChildren()",
         "cleanup", "take(parent)", true},
        {"a node asks for its own removal", "take(self)", "exit cleanup", "take(b)", false},
        {"a node asks for its own removal, all removed", "take(self)", "exit cleanup", "empty()", false},
        {"a node empties its parent", "empty()", "exitTransitionStart exit cleanup", "empty()", false},
        {"a node empties its parent, one removed", "empty()", "exit cleanup", "take(b)", false},
        {"a child's exit start removes its parent while the parent empties", "take(parent)", "exitTransitionStart",
         "parent:removeAllChildren()", true},
    };
    for (const Holder& holder : kHolders)
        for (const Row& row : rows) {
            const std::string label = std::string(holder.name) + " / " + row.what;
            run(prelude(holder) + "parent = cc.Node:create() " + (row.nested ? "add(parent) " : "") +
                "nodes = {} for _, name in ipairs({'a', 'b', 'c'}) do "
                "  local self = cc.Node:create() nodes[name] = self "
                "  if " + (row.nested ? "true" : "false") + " then parent:addChild(self) else add(self) end "
                "  self:registerScriptHandler(function(e) record(name, e) "
                "    if string.find(' " + row.when + " ', ' ' .. e .. ' ', 1, true) then " + row.handlerAsks +
                "    end end) "
                "end a, b, c = nodes.a, nodes.b, nodes.c calls = {} " + row.removal);
            std::map<std::string, int> heard;
            for (const std::string& call : calls())
                ++heard[call];
            const std::vector<std::string> removed =
                std::string(row.removal).find("take(b)") != std::string::npos ? std::vector<std::string>{"b"}
                                                                             : std::vector<std::string>{"a", "b", "c"};
            for (const std::string& name : removed)
                for (const char* event : {"exitTransitionStart", "exit", "cleanup"})
                    EXPECT_EQ(heard["\"" + name + "\", \"" + event + "\""], 1) << label << ": " << name << " " << event;
            int total = 0;
            for (const auto& entry : heard)
                total += entry.second;
            EXPECT_LE(total, 9) << label;
            for (const std::string& name : removed)
                EXPECT_EQ(run("return nodes." + name + ":getParent() == nil, nodes." + name + ":isRunning()"),
                          "true, false")
                    << label << ": " << name;
            run("stage:removeFromParent() other:removeFromParent() nodes, parent = nil, nil");
            calls();
            frame();
        }
}

// A child's cleanup handler removes its parent, with cleanup, while a
// cleanup walk begun on its own (a script's call, the director letting a
// popped scene go) is under way: the removal is part of that walk, so each
// node hears "cleanup" once.
TEST_F(NodeRemovalHandlersTest, ARemovalAskedDuringACleanupWalkBegunOnItsOwnCleansEachNodeOnce)
{
    globals.insert(globals.end(), {"top", "n"});
    struct Row
    {
        const char* walk;
        const char* setUp; // makes `top`, which will hold `n`
        const char* cleanup;
    };
    const std::vector<Row> rows = {
        {"a script's cleanup", "top = cc.Node:create()", "top:cleanup()"},
        {"a popped scene let go", "top = cc.Scene:create() cc.Director:getInstance():pushScene(top)",
         "cc.Director:getInstance():popScene()"},
    };
    for (const Row& row : rows) {
        run(std::string(row.setUp) +
            " n = cc.Node:create() top:addChild(n) top:retain() n:retain() "
            "n:registerScriptHandler(function(e) if e == 'cleanup' then record('n', e) end end) "
            "for _, name in ipairs({'a', 'b'}) do local c = cc.Node:create() n:addChild(c) "
            "  c:registerScriptHandler(function(e) if e ~= 'cleanup' then return end record(name, e) "
            "    if name == 'a' then n:removeFromParent() end end) end");
        frame();
        frame();
        calls();
        run(row.cleanup);
        frame();
        frame();
        EXPECT_EQ(calls(), (Calls{"\"n\", \"cleanup\"", "\"a\", \"cleanup\"", "\"b\", \"cleanup\""})) << row.walk;
        EXPECT_EQ(run("return n:getParent() == nil, top:getChildrenCount()"), "true, 0") << row.walk;
        run("top:release() n:release() top, n = nil, nil");
        frame();
    }
}

// A child's cleanup handler puts back the node whose removal cleans it: the
// cleanup walk begun before that return leaves the children it has not
// reached yet alone, running with their actions and schedules.
TEST_F(NodeRemovalHandlersTest, ACleanupWalkLeavesAloneTheChildrenOfANodePutBackMeanwhile)
{
    share("scene", scene, "cc.Scene");
    globals.insert(globals.end(), {"stage", "other", "add", "take", "empty", "create", "p", "a", "b", "g"});
    struct Back
    {
        const char* where;
        const char* code;
        const char* parent; // where p ends
    };
    const std::vector<Back> backs = {
        {"into its place", "take(p) add(p)", "stage"},
        {"elsewhere", "take(p) other:addChild(p)", "other"},
    };
    const Calls heard = {"\"g\", \"exitTransitionStart\"", "\"b\", \"exitTransitionStart\"", "\"g\", \"exit\"",
                         "\"b\", \"exit\"", "\"g\", \"enter\"", "\"b\", \"enter\"", "\"g\", \"enterTransitionFinish\"",
                         "\"b\", \"enterTransitionFinish\""};
    for (const Holder& holder : kHolders)
        for (const Back& back : backs) {
            const std::string row = std::string(holder.name) + " / " + back.where;
            run(prelude(holder) +
                "p, a, b, g = cc.Node:create(), cc.Node:create(), cc.Node:create(), cc.Node:create() "
                "p:addChild(a) p:addChild(b) b:addChild(g) add(p) "
                "for name, n in pairs({a = a, b = b, g = g}) do "
                "  n:runAction(cc.RepeatForever:create(cc.RotateBy:create(1, 90))) "
                "  n:scheduleUpdateWithPriorityLua(function() record(name, 'update') end, 0) "
                "  if name ~= 'a' then n:registerScriptHandler(function(e) record(name, e) end) end "
                "end "
                "local putBack = false "
                "a:registerScriptHandler(function(e) "
                "  if e == 'cleanup' and not putBack then putBack = true " + back.code + " end end) "
                "calls = {} take(p)");
            EXPECT_EQ(calls(), heard) << row;
            EXPECT_EQ(run("return p:getParent() == " + std::string(back.parent) +
                          ", b:isRunning(), g:isRunning(), b:getNumberOfRunningActions(), g:getNumberOfRunningActions()"),
                      "true, true, true, 1, 1")
                << row;
            frame();
            const Calls updates = calls();
            for (const char* name : {"b", "g"})
                EXPECT_NE(std::find(updates.begin(), updates.end(), "\"" + std::string(name) + "\", \"update\""),
                          updates.end())
                    << row << ": " << name;
            run("stage:removeFromParent() other:removeFromParent() p:removeFromParent() "
                "stage, other, p, a, b, g = nil, nil, nil, nil, nil, nil");
            calls();
            frame();
        }
}

// A sibling's handler takes a child out and puts it back while the holder
// removes all its children: put back after the removal began, it stays.
TEST_F(NodeRemovalHandlersTest, AChildPutBackWhileItsHolderRemovesAllStaysThere)
{
    share("scene", scene, "cc.Scene");
    globals.insert(globals.end(), {"stage", "other", "add", "take", "empty", "create", "a", "x"});
    const Calls heard = {"\"x\", \"exitTransitionStart\"", "\"x\", \"exit\"", "\"x\", \"cleanup\"",
                         "\"x\", \"enter\"", "\"x\", \"enterTransitionFinish\""};
    for (const Holder& holder : kHolders)
        for (const char* kind : {"exitTransitionStart", "exit", "cleanup"}) {
            const std::string row = std::string(holder.name) + " / " + kind;
            run(prelude(holder) +
                "a, x = cc.Node:create(), cc.Node:create() x:setTag(7) add(a) add(x) "
                "local putBack = false "
                "a:registerScriptHandler(function(e) "
                "  if e == '" + kind + "' and not putBack then putBack = true take(x) add(x) end end) "
                "x:registerScriptHandler(function(e) record('x', e) end) calls = {} empty()");
            EXPECT_EQ(calls(), heard) << row;
            EXPECT_EQ(run("local kept = stage.getProtectedChildByTag and stage:getProtectedChildByTag(7) or stage:getChildren()[1] "
                          "return x:getParent() == stage, kept == x, x:isRunning(), a:getParent() == nil"),
                      "true, true, true, true")
                << row;
            run("stage:removeFromParent() other:removeFromParent() stage, other, a, x = nil, nil, nil, nil");
            calls();
            frame();
        }
}

// A removal cleans x and its child n; a handler later in the same change
// (the cleanup of y, a sibling removed after x) puts x back or leaves it
// where it is, gives n an action and a schedule, and removes n again with
// cleanup: that removal cleans n again, so neither runs when n is back in
// the running scene.
TEST_F(NodeRemovalHandlersTest, ANodeCleanedThenRemovedAgainInTheSameChangeIsCleanedAgain)
{
    share("scene", scene, "cc.Scene");
    globals.insert(globals.end(), {"stage", "other", "add", "take", "empty", "create", "x", "n", "y", "away", "give"});
    struct Again
    {
        const char* what;
        const char* code; // run once by y's cleanup handler
        int cleanups;     // n hears "cleanup" this many times (-1: not bounded here)
    };
    const std::vector<Again> agains = {
        {"x put back into the running stage and taken again", "add(x) give(n) take(x)", 2},
        {"x put back under a node out of the scene and taken again", "away:addChild(x) give(n) x:removeFromParent()", 2},
        {"n put back with x and taken from it", "add(x) give(n) n:removeFromParent()", 2},
        {"n taken from x, out of the scene", "give(n) n:removeFromParent()", -1},
    };
    for (const Holder& holder : kHolders)
        for (const Again& again : agains) {
            const std::string row = std::string(holder.name) + " / " + again.what;
            run(prelude(holder) +
                "x, n, y, away = cc.Node:create(), cc.Node:create(), cc.Node:create(), cc.Node:create() "
                "x:addChild(n) add(x) add(y) "
                "function give(m) m:runAction(cc.RepeatForever:create(cc.RotateBy:create(1, 90))) "
                "  m:scheduleUpdateWithPriorityLua(function() record('n', 'update') end, 0) end "
                "n:registerScriptHandler(function(e) if e == 'cleanup' then record('n', e) end end) "
                "local done = false "
                "y:registerScriptHandler(function(e) "
                "  if e == 'cleanup' and not done then done = true " + again.code + " end end) "
                "calls = {} empty() "
                "if n:getParent() == nil then scene:addChild(n) elseif x:getParent() == nil then scene:addChild(x) "
                "else x:removeFromParent() scene:addChild(x) end");
            EXPECT_EQ(run("return n:isRunning(), n:getNumberOfRunningActions()"), "true, 0") << row;
            for (int i = 0; i < 3; ++i)
                frame();
            const Calls heard = calls();
            EXPECT_EQ(std::count(heard.begin(), heard.end(), "\"n\", \"update\""), 0) << row;
            if (again.cleanups >= 0) {
                EXPECT_EQ(std::count(heard.begin(), heard.end(), "\"n\", \"cleanup\""), again.cleanups) << row;
            }
            run("n:unscheduleUpdate() stage:removeFromParent() other:removeFromParent() x:removeFromParent() "
                "n:removeFromParent() stage, other, x, n, y, away = nil, nil, nil, nil, nil, nil");
            calls();
            frame();
        }
}

// What a node keeps when its own handler puts it back into the running
// stage during its removal, as the README tells a game to write it: taken
// out first, then added. From "exit" it keeps its action and its child's;
// from "cleanup" its own action is gone already, its child keeps its own.
// An add alone is refused (it still has its parent then), and it leaves.
TEST_F(NodeRemovalHandlersTest, ANodePutBackByItsOwnHandlerKeepsWhatTheReadmeSays)
{
    share("scene", scene, "cc.Scene");
    globals.insert(globals.end(), {"stage", "n", "k"});
    struct Row
    {
        const char* event;
        const char* code;
        const char* kept; // n in the stage and running, n's actions, k's actions
    };
    const std::vector<Row> rows = {
        {"exit", "n:removeFromParent(false) stage:addChild(n)", "true, true, 1, 1"},
        {"cleanup", "n:removeFromParent(false) stage:addChild(n)", "true, true, 0, 1"},
        {"exit", "stage:addChild(n)", "false, false, 0, 0"},
        {"cleanup", "stage:addChild(n)", "false, false, 0, 0"},
    };
    for (const Row& row : rows) {
        const std::string label = std::string(row.event) + " / " + row.code;
        EXPECT_EQ(run(std::string("stage, n, k = cc.Node:create(), cc.Node:create(), cc.Node:create() "
                                  "scene:addChild(stage) n:addChild(k) stage:addChild(n) "
                                  "for _, m in ipairs({n, k}) do m:runAction(cc.RepeatForever:create(cc.RotateBy:create(1, 90))) end "
                                  "local done = false "
                                  "n:registerScriptHandler(function(e) if e == '") +
                      row.event + "' and not done then done = true " + row.code + " end end) "
                      "n:removeFromParent() "
                      "return n:getParent() == stage, n:isRunning(), n:getNumberOfRunningActions(), "
                      "  k:getNumberOfRunningActions()"),
                  row.kept)
            << label;
        run("n:unregisterScriptHandler() stage:removeFromParent() stage, n, k = nil, nil, nil");
        frame();
    }
}

// A child of a holder takes itself out and back in while the holder is
// removed (its own "exit" handler, or the "cleanup" handler of a sibling
// cleaned before it): put back after the removal began, the holder's
// cleanup leaves it running its action, whatever the holder, also one whose
// cleanup cleans more than its children (sub-items, a stencil). Menu items
// as children, so that a menu takes them.
TEST_F(NodeRemovalHandlersTest, AChildPutBackDuringItsHoldersRemovalKeepsItsActionUnderEveryHolder)
{
    share("scene", scene, "cc.Scene");
    globals.insert(globals.end(), {"h", "c", "s", "u", "place"});
    struct Kind
    {
        const char* name;
        const char* create; // makes h, the holder (and u, a toggle's item not shown)
        const char* place;  // where c and s go
        const char* beside; // what the holder's cleanup cleans beside its children
    };
    const char* toggle = "u = cc.MenuItemImage:create() h = cc.MenuItemToggle:create(cc.MenuItemImage:create(), u)";
    const std::vector<Kind> kinds = {
        {"cc.Node", "h = cc.Node:create()", "h", "s"},
        {"cc.ProtectedNode", "h = cc.ProtectedNode:create()", "h", "s"},
        {"cc.Menu", "h = cc.Menu:create()", "h", "s"},
        {"cc.MenuItemToggle", toggle, "h", "u"},
        {"cc.MenuItemToggle's shown item", toggle, "h:getSelectedItem()", "u"},
        {"cc.ClippingNode", "h = cc.ClippingNode:create(cc.Node:create())", "h", "h:getStencil()"},
        {"cc.ClippingNode's stencil", "h = cc.ClippingNode:create(cc.Node:create())", "h:getStencil()", "h:getStencil()"},
    };
    struct When
    {
        const char* name;
        const char* who;   // whose handler puts c back
        const char* event;
    };
    const std::vector<When> whens = {{"its own exit", "c", "exit"}, {"a sibling's cleanup", "s", "cleanup"}};
    for (const Kind& kind : kinds)
        for (const When& when : whens) {
            const std::string row = std::string(kind.name) + " / " + when.name;
            EXPECT_EQ(run(std::string(kind.create) + " place = " + kind.place +
                          " s, c = cc.MenuItemImage:create(), cc.MenuItemImage:create() place:addChild(s) place:addChild(c) "
                          "local beside = " + kind.beside + " "
                          "for _, m in ipairs({s, c, beside}) do m:runAction(cc.RepeatForever:create(cc.RotateBy:create(1, 90))) end "
                          "scene:addChild(h) "
                          "local done = false " +
                          when.who + ":registerScriptHandler(function(e) "
                          "  if e == '" + when.event + "' and not done then done = true "
                          "    local p = c:getParent() c:removeFromParent(false) p:addChild(c) end end) "
                          "h:removeFromParent() "
                          "return c:getParent() == place, s:getNumberOfRunningActions(), beside:getNumberOfRunningActions(), "
                          "  c:getNumberOfRunningActions()"),
                      "true, 0, 0, 1")
                << row;
            run("scene:addChild(h)");
            const float before = global<Node>("c")->getRotation();
            frame();
            frame();
            EXPECT_NE(global<Node>("c")->getRotation(), before) << row;
            run("h:removeFromParent() h, c, s, u, place = nil, nil, nil, nil, nil");
            frame();
        }
}

// A Lua error raised through a walk unwinds it to the script's pcall:
// LuaJIT hands a finalizer's error to whatever allocates when it runs, here
// the engine pushing the next node's event, outside any handler's pcall.
// What the walk left half done stays so, but the walks after it run as
// they would have without it: a chain deeper than walks nest enters, leaves
// and is cleaned to its bottom, and a child put back during a removal keeps
// its action. A removal cut short that way, asked again, runs whole.
TEST_F(NodeRemovalHandlersTest, AWalkCutShortByALuaErrorLeavesTheNextWalksAsTheyWould)
{
    share("scene", scene, "cc.Scene");
    globals.insert(globals.end(), {"stage", "chain", "scenario", "cutShort"});
    run(R"(
stage = cc.Node:create() scene:addChild(stage)
function chain(depth)
  local nodes = {cc.Node:create()}
  for i = 2, depth do nodes[i] = cc.Node:create() nodes[i - 1]:addChild(nodes[i]) end
  return nodes
end
local function spin(n) n:runAction(cc.RepeatForever:create(cc.RotateBy:create(1, 90))) end
-- Walks of a fresh chain 300 deep: what its deepest node and a child put
-- back by its own exit handler hear and keep.
function scenario()
  local log = {}
  local nodes = chain(300)
  local deepest, c = nodes[300], cc.Node:create()
  nodes[150]:addChild(c)
  spin(deepest) spin(c)
  deepest:registerScriptHandler(function(e) log[#log + 1] = 'deepest ' .. e end)
  local back = false
  c:registerScriptHandler(function(e)
    log[#log + 1] = 'c ' .. e
    if e == 'exit' and not back then back = true local p = c:getParent() c:removeFromParent(false) p:addChild(c) end
  end)
  stage:addChild(nodes[1])
  nodes[1]:removeFromParent()
  log[#log + 1] = table.concat({tostring(deepest:isRunning()), deepest:getNumberOfRunningActions(),
                                tostring(c:getParent() == nodes[150]), c:getNumberOfRunningActions()}, ' ')
  return table.concat(log, ', ')
end
-- The walk `how` asks of a chain 300 deep; node 100's handler of `event`
-- leaves garbage whose finalizer fails at the next allocation, with the
-- collector made to run at every allocation meanwhile.
function cutShort(event, how)
  local nodes = chain(300)
  local top = nodes[1]
  local failing = function() error('a finalizer failed') end
  local pause, stepmul
  for i, n in ipairs(nodes) do
    n:registerScriptHandler(function(e)
      if i == 100 and e == event and not pause then
        pause, stepmul = collectgarbage('setpause', 0), collectgarbage('setstepmul', 1000000)
        collectgarbage()
        getmetatable(newproxy(true)).__gc = failing
      end
    end)
  end
  if how == 'remove' then stage:addChild(top) end
  local ok, err = pcall(function() if how == 'add' then stage:addChild(top) else top:removeFromParent() end end)
  if pause then collectgarbage('setpause', pause) collectgarbage('setstepmul', stepmul) end
  collectgarbage()
  for _, n in ipairs(nodes) do n:unregisterScriptHandler() end
  return ok, tostring(err):match('a finalizer failed') ~= nil, nodes
end
)");
    const std::string expected =
        "\"c enter, deepest enter, c enterTransitionFinish, deepest enterTransitionFinish, c exitTransitionStart, "
        "deepest exitTransitionStart, c exit, deepest exit, deepest cleanup, false 0 true 1\"";
    ASSERT_EQ(run("return scenario()"), expected);
    struct Cut
    {
        const char* event;
        const char* how;
    };
    const std::vector<Cut> cuts = {{"enter", "add"},
                                   {"enterTransitionFinish", "add"},
                                   {"exitTransitionStart", "remove"},
                                   {"exit", "remove"},
                                   {"cleanup", "remove"}};
    for (const Cut& cut : cuts) {
        const std::string row = std::string(cut.event) + " / " + cut.how;
        EXPECT_EQ(run(std::string("local ok, failed, nodes = cutShort('") + cut.event + "', '" + cut.how + "') "
                      "broken = nodes return ok, failed"),
                  "false, true")
            << row;
        globals.emplace_back("broken");
        EXPECT_EQ(run("return scenario()"), expected) << row;
        if (std::string(cut.how) == "remove") {
            EXPECT_EQ(run("local top, ran = broken[1], 0 "
                              "for _, n in ipairs(broken) do n:runAction(cc.RepeatForever:create(cc.RotateBy:create(1, 90))) end "
                              "top:removeFromParent() "
                              "local left = top:getParent() == nil "
                              "for _, n in ipairs(broken) do ran = ran + n:getNumberOfRunningActions() end "
                              "stage:addChild(top) local running = 0 "
                              "for _, n in ipairs(broken) do if n:isRunning() then running = running + 1 end end "
                              "top:removeFromParent() local stopped = 0 "
                              "for _, n in ipairs(broken) do if not n:isRunning() then stopped = stopped + 1 end end "
                              "return left, ran, running, stopped"),
                          "true, 0, 300, 300")
                    << row;
        }
        run("broken = nil");
        frame();
    }
}

// A child's cleanup handler takes the parent emptying its children out and
// puts it below a child that already left: the list of children that are
// gone holds no entry for them by then, so the tree is no cycle, and
// cascading colour through it ends.
TEST_F(NodeRemovalHandlersTest, AParentPutBelowAChildItsRemovalOfAllChildrenLeftHoldsNoCycle)
{
    share("scene", scene, "cc.Scene");
    globals.insert(globals.end(), {"stage", "other", "add", "take", "empty", "create", "p", "a", "b"});
    for (const Holder& holder : kHolders) {
        EXPECT_EQ(run(prelude(holder) +
                      "p, a, b = create(), cc.Node:create(), cc.Node:create() "
                      "for _, n in ipairs({p, a}) do n:setCascadeColorEnabled(true) end "
                      "add(a, p) add(b, p) add(p) "
                      "b:registerScriptHandler(function(e) if e == 'cleanup' then take(p) a:addChild(p) end end) "
                      "if p.removeAllProtectedChildren then p:removeAllProtectedChildren() else p:removeAllChildren() end "
                      "a:setColor({r = 10, g = 20, b = 30}) "
                      "local inP = #p:getChildren() + (p.getProtectedChildByTag and (p:getProtectedChildByTag(-1) and 1 or 0) or 0) "
                      "return a:getParent() == nil, p:getParent() == a, b:getParent() == nil, inP, #a:getChildren(), "
                      "  p:getDisplayedColor().g"),
                  "true, true, true, 0, 1, 20")
            << holder.name;
        run("stage:removeFromParent() other:removeFromParent() a:removeFromParent() p, a, b = nil, nil, nil");
        frame();
    }
}

// Random trees under two running parents and one in a second scene, whose
// enter, enter finish, exit start, exit and cleanup handlers each once
// remove, empty or move a random node (never under itself), put one back
// and take it out again before the entry it waits for comes, or give one an
// action, while random removals run in the middle of a transition of a
// random kind to the second scene, pushed, then popped; once with ordinary
// children only, once with protected ones among them, once with menu
// toggles among the nodes (a holder whose cleanup cleans its items too),
// once with clipping nodes whose stencils are among the nodes, once with
// scene changes (a push, a pop or a replace, with a random transition or
// none) asked by the handlers and from frames while transitions run. Checked
// against what every node must see: it is in its parent's list (or its
// stencil) exactly once or in none, runs exactly when its tree is the
// running scene, hears "exit" only while running and "enter" only while
// not, "enterTransitionFinish" and "exitTransitionStart" only while running
// and each at most once between two enters, "cleanup" at most once per
// removal and between two of its adds, and with no action left; every scene
// brought in hears enter, enterTransitionFinish, exitTransitionStart and exit
// in that order.
TEST_F(NodeRemovalHandlersTest, RandomRemovalsThatHandlersChangeKeepEveryNodeInOnePlace)
{
    share("scene", scene, "cc.Scene");
    globals.insert(globals.end(), {"model", "stage", "other", "away"});
    run(R"(
model = {}
local transitions = {'TransitionScene', 'TransitionRotoZoom', 'TransitionJumpZoom', 'TransitionMoveInL',
  'TransitionMoveInR', 'TransitionMoveInT', 'TransitionMoveInB', 'TransitionSlideInL', 'TransitionSlideInR',
  'TransitionSlideInB', 'TransitionSlideInT', 'TransitionShrinkGrow', 'TransitionFlipX', 'TransitionFlipY',
  'TransitionFlipAngular', 'TransitionZoomFlipX', 'TransitionZoomFlipY', 'TransitionZoomFlipAngular',
  'TransitionFade', 'TransitionCrossFade', 'TransitionTurnOffTiles', 'TransitionSplitCols', 'TransitionSplitRows',
  'TransitionFadeTR', 'TransitionFadeBL', 'TransitionFadeUp', 'TransitionFadeDown', 'TransitionPageTurn',
  'TransitionProgressRadialCCW', 'TransitionProgressRadialCW', 'TransitionProgressHorizontal',
  'TransitionProgressVertical', 'TransitionProgressInOut', 'TransitionProgressOutIn', 'TransitionSceneOriented'}
local function transition(name, t, s)
  if name == 'TransitionPageTurn' then return cc[name]:create(t, s, math.random(2) == 1) end
  if name == 'TransitionSceneOriented' then return cc[name]:create(t, s, math.random(2) - 1) end
  return cc[name]:create(t, s)
end
local state
-- Sets the nodes up and starts the transition; removals() runs the
-- removals in its middle, back() pops the second scene, finish() checks.
function model.start(seed, kind)
  math.randomseed(seed)
  local withProtected = kind == 'protected'
  local function pick(t) return t[math.random(#t)] end
  local function create()
    if withProtected then return cc.ProtectedNode:create() end
    if kind == 'toggles' and math.random(2) == 1 then
      return cc.MenuItemToggle:create(cc.MenuItemImage:create(), cc.MenuItemImage:create())
    end
    if kind == 'clips' and math.random(2) == 1 then return cc.ClippingNode:create() end
    if kind == 'scenes' and math.random(4) == 1 then
      return cc.MenuItemToggle:create(cc.MenuItemImage:create(), cc.MenuItemImage:create())
    end
    return cc.Node:create()
  end
  local second = cc.Scene:create()
  second:retain()
  local protected, asProtected, stencil, asStencil = {}, {}, {}, {}
  -- Every add and removal asked gets the next number: a node stays where it
  -- was put last unless a removal asked later takes it out.
  local asked, placed, lastTaken, lastParent = 0, {}, {}, {}
  local removals = {} -- the asks of the removals under way, innermost last
  local function nextAsk() asked = asked + 1 return asked end
  -- Added as protected children or stencils where the node was drawn so,
  -- when the parent can hold them; a stencil given takes the old one out.
  local function add(parent, n)
    local asStencilChild = asStencil[n] and parent.setStencil ~= nil
    local old = asStencilChild and parent:getStencil()
    if old then lastTaken[old] = nextAsk() end
    local ask = nextAsk()
    local asProtectedChild = asProtected[n] and parent.addProtectedChild ~= nil
    if asStencilChild then parent:setStencil(n)
    elseif asProtectedChild then parent:addProtectedChild(n)
    else parent:addChild(n) end
    if n:getParent() == parent then
      protected[n] = asProtectedChild
      stencil[n] = asStencilChild
      if (lastTaken[n] or 0) < ask and (placed[n] == nil or placed[n].ask < ask) then
        placed[n] = {ask = ask, parent = parent}
      end
      lastParent[n] = parent
    end
  end
  local cleanAnew -- set once the nodes are made
  local function take(n, cleanup)
    local parent = n:getParent()
    if not parent then return end
    lastTaken[n] = nextAsk()
    cleanAnew(parent, n)
    removals[#removals + 1] = lastTaken[n]
    -- A stencil leaves without cleanup, as a new one takes it out.
    if stencil[n] then parent:setStencil(nil)
    elseif protected[n] then parent:removeProtectedChild(n, cleanup)
    else parent:removeChild(n, cleanup) end
    removals[#removals] = nil
  end
  local function empty(parent, protectedOnes)
    local ask = nextAsk()
    local all = protectedOnes and parent.removeAllProtectedChildren ~= nil
    for n in pairs(placed) do
      if n:getParent() == parent and (protected[n] or false) == all and not stencil[n] then lastTaken[n] = ask end
    end
    cleanAnew(parent)
    removals[#removals + 1] = ask
    if all then parent:removeAllProtectedChildren() else parent:removeAllChildren() end
    removals[#removals] = nil
  end
  stage, other, away = create(), create(), create()
  scene:addChild(stage) scene:addChild(other) second:addChild(away)
  local nodes, log, running = {}, {}, {}
  local roots = {stage, other, away}
  for i = 1, 10 do
    local n = create() n:retain() n:setTag(i) nodes[i] = n log[i] = {enteredAt = 0}
    asProtected[n] = withProtected and math.random(2) == 1
    asStencil[n] = kind == 'clips' and math.random(3) == 1
    -- The second scene starts empty: what its handlers move there enters it.
    local parent = math.random(3) == 1 and pick({stage, other}) or (i > 1 and nodes[math.random(i - 1)] or stage)
    add(parent, n)
  end
  local function index(n) for i, m in ipairs(nodes) do if m == n then return i end end end
  local function under(n, root) while n do if n == root then return true end n = n:getParent() end return false end
  local function top(n) while n:getParent() do n = n:getParent() end return n end
  local function inScene(n) return top(n) == cc.Director:getInstance():getRunningScene() end
  -- A node whose tree does not run now may be cleaned again. Only a scene's
  -- tree counts: a node taken out while its enter walk is under way runs
  -- until that walk ends, out of the scene, and one below it whose own
  -- enter is still under way has not entered since it was last cleaned.
  local function runs(n) local t = top(n) return t:isRunning() and (t == scene or t == second) end
  for i, n in ipairs(nodes) do running[i] = n:isRunning() end
  -- Removed again from a parent already out of the scene, a subtree a
  -- removal cleaned is cleaned anew: that is a removal of its own.
  local function cleanAnewBelow(root, but)
    for i, m in ipairs(nodes) do
      if m ~= but and under(m, root) then log[i].cleaned = false end
    end
  end
  cleanAnew = function(parent, n)
    if not runs(parent) then cleanAnewBelow(n or parent, parent) end
  end
  local problems = {}
  local function problem(text) problems[#problems + 1] = text end
  local history = {}
  -- The scenes the director brings in and takes out hear their events in one
  -- round each time, whatever the handlers ask meanwhile.
  local function watchScene(name, watched)
    local stage = 'out'
    local steps = {enter = {'out', 'entering'}, enterTransitionFinish = {'entering', 'in'},
                   exitTransitionStart = {'in', 'leaving'}, exit = {'leaving', 'out'}}
    watched:registerScriptHandler(function(e)
      local step = steps[e]
      if not step then return end
      history[#history + 1] = name .. ' ' .. e
      if stage ~= step[1] then problem(name .. ' heard ' .. e .. ' while ' .. stage) end
      stage = step[2]
    end)
  end
  watchScene('second', second)
  local function note(i, e)
    local l = log[i]
    history[#history + 1] = i .. ' ' .. e
    if e == 'enter' then
      if running[i] then problem(i .. ' entered twice') end
      running[i] = true l.cleaned = false l.enteredAt = asked l.finished = false l.exitStarted = false
    elseif e == 'enterTransitionFinish' then
      if not running[i] then problem(i .. ' heard its enter finish while not running') end
      if l.finished then problem(i .. ' heard its enter finish twice') end
      l.finished = true l.exitStarted = false
    elseif e == 'exitTransitionStart' then
      if not running[i] then problem(i .. ' heard its exit start while not running') end
      if l.exitStarted then problem(i .. ' heard its exit start twice') end
      l.exitStarted = true l.finished = false
    elseif e == 'exit' then
      if not running[i] then problem(i .. ' exited while not running') end
      running[i] = false
    elseif e == 'cleanup' then
      if l.cleaned then problem(i .. ' cleaned twice') end
      if nodes[i]:getNumberOfRunningActions() > 0 then problem(i .. ' heard its cleanup with an action left') end
      -- Cleaned while still running (an ancestor taken out while its enter
      -- walk was under way), it hears its exit later, and the cleanup of that.
      l.cleaned = not running[i]
      -- A removal asked before the node entered is not its to clean.
      if running[i] and (removals[#removals] or 0) < l.enteredAt then problem(i .. ' cleaned after it entered again') end
    end
  end
  -- A scene change, as the stack it leaves: never the root scene (the
  -- fixture's), which stays at the bottom. Scenes pushed or put in are new
  -- and empty; what the handlers move lands in the scenes they had.
  local stack = {scene, second}
  local made = {}
  local function askScene(how)
    local director = cc.Director:getInstance()
    for j = 1, #nodes do log[j].cleaned = false end -- a scene that goes cleans anew
    local fresh = cc.Scene:create()
    fresh:retain() made[#made + 1] = fresh
    watchScene('scene ' .. #made, fresh)
    local t = math.random(3) > 1 and transition(pick(transitions), pick({0.05, 0.1, 0.2}), fresh) or fresh
    if how == 1 then
      history[#history + 1] = 'push'
      director:pushScene(t) stack[#stack + 1] = fresh
    elseif #stack < 2 then
      return
    elseif how == 2 then
      history[#history + 1] = 'pop'
      director:popScene() stack[#stack] = nil
    else
      history[#history + 1] = 'replace'
      director:replaceScene(t) stack[#stack] = fresh
    end
  end
  local places = {}
  for i = 1, 12 do places[i] = math.random(#nodes + #roots) end
  local function place(k) local p = places[k] return p > #nodes and roots[p - #nodes] or nodes[p] end
  for i, n in ipairs(nodes) do
    local acts = {}
    for _, e in ipairs({'enter', 'enterTransitionFinish', 'exitTransitionStart', 'exit', 'cleanup'}) do
      if math.random(2) == 1 then
        acts[e] = {kind = math.random(kind == 'scenes' and 8 or 7), target = pick(nodes), dest = math.random(12),
                   all = math.random(2) == 1,
                   back = math.random(2) == 1, depth = math.random(3),
                   how = kind == 'scenes' and math.random(3) or nil}
      end
    end
    n:registerScriptHandler(function(e)
      note(i, e)
      local act = acts[e]
      if not act then return end
      acts[e] = nil
      -- 8: a scene change, asked from the node's own event.
      if act.kind == 8 then askScene(act.how) return end
      local target = act.target
      -- 4: an ancestor, 5: a sibling, taken out and put back (where it was, or elsewhere).
      if act.kind == 4 then
        local up = n
        for _ = 1, act.depth do
          local parent = up:getParent()
          if parent == nil or index(parent) == nil then break end
          up = parent
        end
        target = up
      elseif act.kind == 5 then
        local parent = n:getParent() or lastParent[n]
        local siblings = {}
        for _, m in ipairs(nodes) do
          if m ~= n and (m:getParent() or lastParent[m]) == parent then siblings[#siblings + 1] = m end
        end
        if #siblings == 0 then return end
        target = pick(siblings)
      end
      history[#history + 1] = i .. ' asks ' .. act.kind .. ' of ' .. index(target)
      if act.kind == 6 then
        -- Put back, then taken out again: the entry it waits for never comes.
        local dest = place(act.dest)
        if not under(dest, target) then
          take(target, true)
          if target:getParent() == nil then
            cleanAnewBelow(target)
            add(dest, target)
            take(target, true)
          end
        end
      elseif act.kind == 7 then
        target:runAction(cc.RepeatForever:create(cc.RotateBy:create(1, 90)))
      elseif act.kind >= 4 then
        local dest = act.back and lastParent[target] or place(act.dest)
        take(target, true)
        if target:getParent() == nil and dest and not under(dest, target) then
          cleanAnewBelow(target)
          add(dest, target)
        end
      elseif act.kind == 1 then
        take(target, true)
      elseif act.kind == 2 then
        if target:getParent() then empty(target:getParent(), act.all) end
      else
        local dest = place(act.dest)
        if not under(dest, target) then
          take(target, true)
          if target:getParent() == nil then
            -- Its enter walk may clean it again: the add begins a new life
            -- for its whole subtree.
            cleanAnewBelow(target)
            add(dest, target)
          end
        end
      end
    end)
  end
  local kindOf = pick(transitions)
  history[#history + 1] = kindOf
  cc.Director:getInstance():pushScene(transition(kindOf, pick({0.05, 0.1, 0.2}), second))
  state = {nodes = nodes, log = log, history = history, problems = problems, take = take, empty = empty,
           pick = pick, index = index, inScene = inScene, protected = protected, stencil = stencil,
           placed = placed, lastTaken = lastTaken, roots = roots, running = running, second = second,
           askScene = askScene, made = made, stack = stack, scenes = kind == 'scenes'}
end

-- A frame's scene change, now and then, while the scenes come and go.
function model.tick()
  if state.scenes and math.random(6) == 1 then state.askScene(math.random(3)) end
end

function model.removals()
  local s = state
  for _ = 1, 4 do
    for i = 1, #s.nodes do s.log[i].cleaned = false end -- each removal cleans anew
    local n = s.pick(s.nodes)
    local how = math.random(3)
    s.history[#s.history + 1] = 'removal ' .. how .. ' of ' .. s.index(n)
    if how == 1 then s.take(n, true)
    elseif how == 2 then if n:getParent() then s.empty(n:getParent(), math.random(2) == 1) end
    else s.take(n, false) end
  end
end

function model.back()
  for i = 1, #state.nodes do state.log[i].cleaned = false end -- the second scene's cleanup cleans anew
  if state.scenes then
    cc.Director:getInstance():popToRootScene()
    for k = #state.stack, 2, -1 do state.stack[k] = nil end
  else
    cc.Director:getInstance():popScene()
  end
end

function model.finish()
  local nodes, protected, stencil, placed, lastTaken = state.nodes, state.protected, state.stencil, state.placed, state.lastTaken
  local running, inScene, take, history, problems = state.running, state.inScene, state.take, state.history, state.problems
  local function problem(text) problems[#problems + 1] = text end
  for i, n in ipairs(nodes) do
    local parent, count = n:getParent(), 0
    if parent then
      for _, c in ipairs(parent:getChildren()) do if c == n then count = count + 1 end end
      if stencil[n] then
        if count ~= 0 or parent:getStencil() ~= n then problem(i .. ' is not its parent\'s stencil') end
      elseif protected[n] then
        if count ~= 0 or parent:getProtectedChildByTag(i) ~= n then problem(i .. ' is not among its parent\'s protected children') end
      elseif count ~= 1 then problem(i .. ' is ' .. count .. ' times in its parent') end
    end
    for _, c in ipairs(n:getChildren()) do
      if c:getParent() ~= n then problem('a child of ' .. i .. ' names another parent') end
    end
    if n:isRunning() ~= inScene(n) then problem(i .. ' runs: ' .. tostring(n:isRunning())) end
    if running[i] ~= n:isRunning() then problem(i .. ' heard it ' .. (running[i] and 'runs' or 'stopped')) end
    local where = placed[n]
    if where and where.ask > (lastTaken[n] or 0) and parent ~= where.parent then
      problem(i .. ' left the place it was put last')
    end
  end
  for _, root in ipairs(state.roots) do
    for _, c in ipairs(root:getChildren()) do
      if c:getParent() ~= root then problem('a child of a root names another parent') end
    end
  end
  for _, n in ipairs(nodes) do n:unregisterScriptHandler() end
  stage:removeFromParent() other:removeFromParent() away:removeFromParent()
  for _, n in ipairs(nodes) do take(n, true) end
  for _, n in ipairs(nodes) do n:release() end
  for _, made in ipairs(state.made) do made:release() end
  state.second:release()
  stage, other, away, state = nil, nil, nil, nil
  if #problems == 0 then return '' end
  return table.concat(problems, '; ') .. ' after: ' .. table.concat(history, ', ')
end
)");
    const unsigned int firstSeed = 20261216;
    struct Kind
    {
        const char* name;
        unsigned int seeds; // clipping nodes fewer: the whole test stays within its time on CI
    };
    for (const Kind& each : {Kind{"plain", 2000}, Kind{"protected", 2000}, Kind{"toggles", 2000}, Kind{"clips", 1000},
                             Kind{"scenes", 1000}}) {
        const char* kind = each.name;
        int failed = 0;
        for (unsigned int seed = firstSeed; seed < firstSeed + each.seeds && failed < 3; ++seed) {
            std::fprintf(stderr, "SEED %u %s\n", seed, kind);
            run("model.start(" + std::to_string(seed) + ", '" + kind + "')");
            // The transition starts, runs its first frames, and the removals
            // come while it runs; it ends, and the second scene is popped.
            for (int i = 0; i < 3; ++i) {
                frame();
                run("model.tick()");
            }
            run("model.removals()");
            for (int i = 0; i < 15; ++i) {
                frame();
                run("model.tick()");
            }
            // Back to the first scene; scene changes asked meanwhile settle
            // (no transition runs, none waits), and one a handler asked on
            // the way is undone too.
            auto* director = Director::getInstance();
            for (int round = 0; round < 4 && (round == 0 || director->getRunningScene() != scene); ++round) {
                run("model.back()");
                frame();
                frame();
                for (int i = 0; i < 300 && (director->hasPendingScene() ||
                                            dynamic_cast<TransitionScene*>(director->getRunningScene()));
                     ++i)
                    frame();
            }
            EXPECT_EQ(director->getRunningScene(), scene) << "seed " << seed;
            const std::string problems = run("return model.finish()");
            EXPECT_EQ(problems, "\"\"") << "seed " << seed << " with " << kind << " nodes";
            failed += problems == "\"\"" ? 0 : 1;
            frame();
        }
    }
}

TEST_F(NodeRemovalHandlersTest, AChainOf100000ProtectedChildrenIsEnteredLeftAndFreed)
{
    Node* stage = newNode("stage");
    scene->addChild(stage);
    EXPECT_EQ(run("local top = cc.ProtectedNode:create() local node = top "
                  "for i = 2, 100000 do local child = cc.ProtectedNode:create() node:addProtectedChild(child) "
                  "node = child end "
                  "node:registerScriptHandler(function(e) record('deepest', e) end) "
                  "deepest = node stage:addChild(top) return node:isRunning(), top:isRunning()"),
              "true, true");
    globals.emplace_back("deepest");
    EXPECT_EQ(calls(), (Calls{"\"deepest\", \"enter\"", "\"deepest\", \"enterTransitionFinish\""}));
    frame();
    frame();
    Node* deepest = global<Node>("deepest");
    ASSERT_NE(deepest, nullptr);
    Node* middle = deepest;
    for (int i = 0; i < 50000; ++i)
        middle = middle->getParent();
    deepest->retain();
    middle->retain();

    run("stage:removeAllChildren()");
    EXPECT_EQ(calls(), (Calls{"\"deepest\", \"exitTransitionStart\"", "\"deepest\", \"exit\"",
                              "\"deepest\", \"cleanup\""}));
    EXPECT_FALSE(deepest->isRunning());
    run("deepest = nil collectgarbage()");
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(middle->getParent(), nullptr);
    EXPECT_EQ(middle->getReferenceCount(), 1u);
    middle->release();
    EXPECT_EQ(deepest->getParent(), nullptr);
    EXPECT_EQ(deepest->getReferenceCount(), 1u);
    deepest->release();
}

} // namespace
} // namespace bindingtest
