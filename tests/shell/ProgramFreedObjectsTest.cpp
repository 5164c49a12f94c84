// Objects a script still holds after the engine freed them, through the real
// program: every binding, generated or hand-written, refuses a freed receiver
// or argument with "invalid 'cobj' in function '<binding>'" and the program
// goes on; a list of objects names the first freed entry. os.exit closes the
// Lua state (its finalizers run) from the entry script and from a frame, and
// an os.exit inside a finalizer of that close ends the program once.

#include <sys/wait.h>

#include "FreedObjectsWalk.h"
#include "ScriptGuideFixture.h"

namespace {

using ProgramFreedObjectsTest = ScriptGuideTest;

// The script does its checking inside the child program and sends back named texts through report,
// which the test then reads from results. Here the walk itself decides what counts as a fault, so
// the C++ side only has to confirm three things: that the walk ran to its end, that it covered
// enough bindings to mean something, and that its fault lists are empty.
TEST_F(ProgramFreedObjectsTest, EveryBoundMethodRefusesFreedObjectsNamingItself)
{
    const ChildRun result = run(kFreedObjectsWalk, 8);
    ASSERT_EQ(result.exitCode(), 0) << result.errors;
    // This has to hold before the numbers are parsed: std::stoi throws on text without a leading
    // number, and an empty fault list proves nothing about a walk that stopped halfway.
    ASSERT_EQ(results["done"], "yes") << result.errors;
    // Every class the program registers, and the functions of each.
    const std::string walked = results["receivers"];
    // The text holds two numbers parted by a comma and a space. std::stoi stops at the first
    // character that is not a digit, so for "412, 3100" it yields 412. The limits are lower
    // bounds, so new bindings don't break the test, while a walk that finds hardly any classes
    // fails it.
    EXPECT_GE(std::stoi(walked), 400) << walked;
    // The second number starts two characters after the comma, past the ", " itself: in "412,
    // 3100" the comma is at index 3 and parsing starts at index 5, giving 3100.
    EXPECT_GE(std::stoi(walked.substr(walked.find(", ") + 2)), 3000) << walked;
    EXPECT_GE(std::stoi(results["arguments"]), 1000) << results["arguments"];
    // On a mismatch the reported text is printed by the assertion, so a failure here shows what
    // the walk recorded.
    EXPECT_EQ(results["receiver faults"], "");
    EXPECT_EQ(results["argument faults"], "");
}

// The hand-written bindings: each is called on (or with) an object the first
// frame's pool freed, in a frame after; the script goes on after each error.
TEST_F(ProgramFreedObjectsTest, HandWrittenBindingsRefuseFreedObjectsAndTheProgramGoesOn)
{
    // The objects in f are held by the Lua table alone, with no retain, so they are gone by the
    // third frame. What must outlive the first frame is kept on purpose: keep is a child of the
    // running scene and drives the update, and liveItem and liveFrame are retained until the calls
    // are done. Live objects stand before the freed one in each list, so the entry number in the
    // error has to come from a real search. Each call runs in its own pcall, and the gsub strips a
    // leading script position such as [string "..."]:12: before the message is reported under the
    // call's label.
    const ChildRun result = run(R"lua(
        local director = cc.Director:getInstance()
        local scene = cc.Scene:create()
        director:runWithScene(scene)
        local keep = cc.Node:create()
        scene:addChild(keep)
        local liveItem = cc.MenuItemFont:create("live")
        liveItem:retain()
        local liveFrame = cc.SpriteFrame:create("missing.png", {x = 0, y = 0, width = 1, height = 1})
        liveFrame:retain()
        local f = {
            focus = cc.EventListenerFocus:create(),
            margin = ccui.LayoutParameter:create(),
            linear = ccui.LinearLayoutParameter:create(),
            list = ccui.ListView:create(),
            box = ccui.EditBox:create({width = 10, height = 10}, ccui.Scale9Sprite:create()),
            node = cc.Node:create(),
            body = cc.PhysicsBody:createCircle(4),
            world = cc.Scene:createWithPhysics():getPhysicsWorld(),
            glnode = cc.GLNode:create(),
            program = cc.GLProgram:create("", ""),
            control = cc.Control:create(),
            filtered = cc.FilteredSpriteWithOne:create(),
            filter = cc.GrayFilter:create(),
            item = cc.MenuItemFont:create("gone"),
            frame = cc.SpriteFrame:create("missing.png", {x = 0, y = 0, width = 1, height = 1}),
            label = cc.Label:create(),
            array = CCArray:create(),
            toggle = cc.MenuItemToggle:create(cc.MenuItemFont:create("t")),
        }
        local calls = {
            {"focus:registerScriptHandler", function() f.focus:registerScriptHandler(function() end) end},
            {"focus:clone", function() return f.focus:clone() end},
            {"margin:getMargin", function() return f.margin:getMargin() end},
            {"linear:setMargin", function() f.linear:setMargin({left = 1}) end},
            {"list:addScrollViewEventListener", function() f.list:addScrollViewEventListener(function() end) end},
            {"box:registerScriptEditBoxHandler", function() f.box:registerScriptEditBoxHandler(function() end) end},
            {"box:unregisterScriptEditBoxHandler", function() f.box:unregisterScriptEditBoxHandler() end},
            {"node:isTouchEnabled", function() return f.node:isTouchEnabled() end},
            {"node:setTouchEnabled", function() f.node:setTouchEnabled(true) end},
            {"node:getTouchMode", function() return f.node:getTouchMode() end},
            {"node:removeTouchEvent", function() f.node:removeTouchEvent() end},
            {"node:getCascadeBoundingBox", function() return f.node:getCascadeBoundingBox() end},
            {"body:getJoints", function() return f.body:getJoints() end},
            {"world:rayCast", function() f.world:rayCast(function() end, {x = 0, y = 0}, {x = 1, y = 1}) end},
            {"world:queryPoint", function() f.world:queryPoint(function() end, {x = 0, y = 0}) end},
            {"glnode:registerScriptDrawHandler", function() f.glnode:registerScriptDrawHandler(function() end) end},
            {"glnode:setShaderProgram", function() cc.GLNode.setShaderProgram(f.glnode, nil) end},
            {"setShaderProgram(freed program)", function()
                local node = cc.GLNode:create()
                node:setShaderProgram(f.program)
            end},
            {"control:registerControlEventHandler", function() f.control:registerControlEventHandler(function() end, 1) end},
            {"filtered:setFilter", function() f.filtered:setFilter(cc.GrayFilter:create()) end},
            {"filtered:getFilter", function() return f.filtered:getFilter() end},
            {"setFilters(freed entry)", function() cc.FilteredSpriteWithMulti:create():setFilters({cc.GrayFilter:create(), f.filter}) end},
            {"Menu:create(freed item)", function() return cc.Menu:create(liveItem, f.item) end},
            {"MenuItemToggle:create(freed item)", function() return cc.MenuItemToggle:create(liveItem, f.item) end},
            {"setSubItems(freed entry)", function() cc.MenuItemToggle:create(liveItem):setSubItems({liveItem, liveItem, f.item}) end},
            {"toggle:setSubItems", function() f.toggle:setSubItems({liveItem}) end},
            {"Animation:createWithSpriteFrames", function() return cc.Animation:createWithSpriteFrames({liveFrame, f.frame}) end},
            {"MenuItemLabel:create(freed label)", function() return cc.MenuItemLabel:create(f.label) end},
            {"array:addObject", function() f.array:addObject(keep) end},
            {"addObject(freed)", function() CCArray:create():addObject(f.node) end},
        }
        local frame = 0
        keep:scheduleUpdateWithPriorityLua(function()
            frame = frame + 1
            if frame ~= 3 then return end
            for _, c in ipairs(calls) do
                local ok, err = pcall(c[2])
                -- Errors raised through luaL_error carry the script's place first.
                report(c[1], ok and "no error" or (tostring(err):gsub("^%[string [^]]*%]:%d+: ", "")))
            end
            liveItem:release()
            liveFrame:release()
            report("went on", "yes")
        end, 0)
    )lua", 8);
    ASSERT_EQ(result.exitCode(), 0) << result.errors;
    // Keys are the labels the script reports under, so a label changed there must change here too.
    // Values are the names the bindings give themselves, which can differ from the class of the
    // receiver: setMargin on a LinearLayoutParameter answers with LayoutParameter's binding. Where
    // a list entry is at fault, the value carries its own closing quote and the entry's position,
    // counted from 1: {liveItem, liveItem, f.item} gives entry 3.
    const std::map<std::string, std::string> expected = {
        {"focus:registerScriptHandler", "lua_cocos2dx_EventListenerFocus_registerScriptHandler"},
        {"focus:clone", "lua_cocos2dx_EventListenerFocus_clone"},
        {"margin:getMargin", "lua_cocos2dx_ui_LayoutParameter_getMargin"},
        {"linear:setMargin", "lua_cocos2dx_ui_LayoutParameter_setMargin"},
        {"list:addScrollViewEventListener", "lua_cocos2dx_ui_ListView_addScrollViewEventListener"},
        {"box:registerScriptEditBoxHandler", "lua_cocos2dx_ui_EditBox_registerScriptEditBoxHandler"},
        {"box:unregisterScriptEditBoxHandler", "lua_cocos2dx_ui_EditBox_unregisterScriptEditBoxHandler"},
        {"node:isTouchEnabled", "lua_cocos2dx_Node_isTouchEnabled"},
        {"node:setTouchEnabled", "lua_cocos2dx_Node_setTouchEnabled"},
        {"node:getTouchMode", "lua_cocos2dx_Node_getTouchMode"},
        {"node:removeTouchEvent", "lua_cocos2dx_Node_removeTouchEvent"},
        {"node:getCascadeBoundingBox", "lua_cocos2dx_Node_getCascadeBoundingBox"},
        {"body:getJoints", "lua_cocos2dx_physics_PhysicsBody_getJoints"},
        {"world:rayCast", "lua_cocos2dx_physics_PhysicsWorld_rayCast"},
        {"world:queryPoint", "lua_cocos2dx_physics_PhysicsWorld_queryPoint"},
        {"glnode:registerScriptDrawHandler", "registerScriptDrawHandler"},
        {"glnode:setShaderProgram", "setShaderProgram"},
        {"setShaderProgram(freed program)", "setShaderProgram"},
        {"control:registerControlEventHandler", "lua_cocos2dx_extension_Control_registerControlEventHandler"},
        {"filtered:setFilter", "lua_filters_FilteredSpriteWithOne_setFilter"},
        {"filtered:getFilter", "lua_filters_FilteredSpriteWithOne_getFilter"},
        {"setFilters(freed entry)", "lua_filters_FilteredSprite_setFilters' (entry 2)"},
        {"Menu:create(freed item)", "lua_cocos2dx_Menu_create' (entry 2)"},
        {"MenuItemToggle:create(freed item)", "lua_cocos2dx_MenuItemToggle_create' (entry 2)"},
        {"setSubItems(freed entry)", "lua_cocos2dx_MenuItemToggle_setSubItems' (entry 3)"},
        {"toggle:setSubItems", "lua_cocos2dx_MenuItemToggle_setSubItems"},
        {"Animation:createWithSpriteFrames", "lua_cocos2dx_Animation_createWithSpriteFrames' (entry 2)"},
        {"MenuItemLabel:create(freed label)", "lua_cocos2dx_MenuItemLabel_create"},
        {"array:addObject", "addObject"},
        {"addObject(freed)", "addObject"},
    };
    // The loop goes over the expected calls, so a call added to the script alone is reported but
    // not compared with anything.
    for (const auto& [call, binding] : expected) {
        // A value ending in ")" already has its closing quote before the entry number, so nothing
        // is added: "invalid 'cobj' in function 'lua_cocos2dx_Menu_create' (entry 2)". A plain
        // name still needs the quote: "invalid 'cobj' in function 'addObject'".
        const std::string text = "invalid 'cobj' in function '" + binding +
                                 (binding.back() == ')' ? "" : "'");
        EXPECT_EQ(results[call], text) << call;
    }
    // Reported after the loop and the two releases, so it arrives only if the script got through
    // every call.
    EXPECT_EQ(results["went on"], "yes");
}

// A finalizer (a __gc of newproxy) of the Lua state: os.exit runs it,
// called from the entry script or from a frame; an os.exit inside it ends
// the program with its status, once.
TEST_F(ProgramFreedObjectsTest, OsExitClosesTheLuaStateFromAnywhereOnce)
{
    // newproxy(true) makes a userdata with a metatable of its own, whose __gc Lua honours. The
    // global kept holds the proxy reachable, so an ordinary collection can't finalize it early and
    // the report comes from closing the state. EXIT_IN_FINALIZER is nil unless a case sets it, and
    // the report precedes the inner os.exit so that it is made in either case.
    const std::string finalizer = R"(
        local proxy = newproxy(true)
        getmetatable(proxy).__gc = function()
            report("finalized", "yes")
            if EXIT_IN_FINALIZER then os.exit(7) end
        end
        kept = proxy
    )";
    // os.exit(status) on the third frame.
    const auto fromAFrame = [](int status) {
        // The first raw string ends right after "os.exit(" and the second begins with the closing
        // parenthesis, so a status of 4 gives "if frame == 3 then os.exit(4) end".
        return R"(
            cc.Director:getInstance():runWithScene(cc.Scene:create())
            local frame = 0
            cc.Director:getInstance():getScheduler():scheduleScriptFunc(function()
                frame = frame + 1
                if frame == 3 then os.exit()" + std::to_string(status) + R"() end
            end, 0, false)
        )";
    };
    struct Case
    {
        // Used only in failure messages, to tell which case of the loop failed.
        const char* name;
        std::string script;
        // The exit code the program must end with, which is not the one the script first asks for
        // when the finalizer exits too.
        int status;
    };
    // The statuses differ so that the exit code tells which os.exit decided it. In the last two
    // cases the script asks for 0 and the finalizer for 7, and 7 must win. Their flag is set ahead
    // of the finalizer text, on a line of its own, so it is in place before any exit can start.
    const Case cases[] = {
        {"from the entry script", finalizer + "os.exit(3)", 3},
        {"from a frame", finalizer + fromAFrame(4), 4},
        {"inside a finalizer, closing from the entry script", "EXIT_IN_FINALIZER = true\n" + finalizer + "os.exit(0)",
         7},
        {"inside a finalizer, closing from a frame", "EXIT_IN_FINALIZER = true\n" + finalizer + fromAFrame(0), 7},
    };
    for (const Case& c : cases) {
        const ChildRun result = run(c.script, 10);
        // The raw wait status is checked first, since an exit code has a meaning only for a
        // program that exited and was not ended by a signal.
        EXPECT_TRUE(WIFEXITED(result.status)) << c.name << ": status " << result.status << "\n" << result.errors;
        EXPECT_EQ(result.exitCode(), c.status) << c.name << "\n" << result.errors;
        EXPECT_EQ(results["finalized"], "yes") << c.name << "\n" << result.errors;
        // A memory error during the close may show only in the program's error text, so that is
        // searched too. In a build without the sanitizers, this check and the next find nothing
        // and pass.
        EXPECT_EQ(result.errors.find("ERROR: AddressSanitizer"), std::string::npos) << c.name << result.errors;
        EXPECT_EQ(result.errors.find("LeakSanitizer"), std::string::npos) << c.name << result.errors;
    }
}

} // namespace
