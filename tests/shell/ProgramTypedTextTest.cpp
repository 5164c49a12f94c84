// Typed text follows the keys: it reaches an attached text field only while
// the field is on the scene the player sees, the window menu is closed and
// the keystroke that typed it is the field's; the click that closes the
// window menu is the menu's alone. Tried by game scripts through the real
// program, headless, with scripted input.

#include "ScriptGuideFixture.h"

namespace {

// A form scene with a text field holding "ab"; `setUp()`, which each case
// defines, runs at the second frame, and `later()`, when a case defines it,
// at the twelfth; `accessibleScreen()` makes a retained
// scene with an accessible layer over the whole window (given back at frame
// 45, the director holds it by then). The field's text is reported at
// every frame.
const char kForm[] = R"lua(
director = cc.Director:getInstance()
form = cc.Scene:create()
field = ccui.TextField:create('name', '', 12)
field:setString('ab')
field:setPosition({x = 240, y = 160})
form:addChild(field)
director:runWithScene(form)
local kept = {}
function accessibleScreen()
    local screen = cc.Scene:create()
    screen:retain()
    kept[#kept + 1] = screen
    local layer = InteractiveClass.GesturesBaseLayer:create()
    layer:SetTouchesListener(true)
    layer:SetGesturesEnable(true)
    layer:SpiltScreenRegion({x = 0, y = 0, width = 480, height = 320})
    layer:PushElement(0, "item", 1, function() end, 0, 0, 1)
    screen:addChild(layer)
    return screen
end
local frames = 0
director:getScheduler():scheduleScriptFunc(function()
    frames = frames + 1
    if frames == 2 then setUp() end
    if frames == 12 and later then later() end
    if frames == 45 then
        for _, scene in ipairs(kept) do scene:release() end
        kept = {}
    end
    report('field', field:getString())
end, 0, false)
)lua";

class ProgramTypedTextTest : public ScriptGuideTest
{
};

TEST_F(ProgramTypedTextTest, TypedTextReachesOnlyAFieldOnTheSceneThePlayerSees)
{
    const struct
    {
        const char* name;
        const char* setUp; // Lua: the body of setUp()
        const char* input; // what the player does from frame 6
        const char* field; // the field's text at the end
    } cases[] = {
        {"attached on the scene the player sees", "field:attachWithIME()", "type xyz\n", "abxyz"},
        {"attached, then covered by a pushed accessible screen",
         "field:attachWithIME() director:pushScene(accessibleScreen())", "type xyz\n", "ab"},
        {"attached while covered", "director:pushScene(accessibleScreen()) field:attachWithIME()", "type xyz\n",
         "ab"},
        {"covered, then shown again by a pop",
         "field:attachWithIME() director:pushScene(accessibleScreen()) later = function() director:popScene() end",
         "type xyz\nwait 10\ntype q\n", "abq"},
        // Dropped while it is off the scene; back on it, it takes text again.
        {"removed from its scene while attached (retained)",
         "field:retain() field:attachWithIME() field:removeFromParent()", "type xyz\n", "ab"},
        {"removed, then added back", "field:retain() field:attachWithIME() field:removeFromParent() form:addChild(field)",
         "type xyz\n", "abxyz"},
        // The scene being left runs until the transition ends, and input is
        // off meanwhile: neither a field of the scene left nor one of the
        // scene coming takes what is typed then, nor its Backspace.
        {"typed during a push through a 2 s move-in",
         "field:attachWithIME() director:pushScene(cc.TransitionMoveInL:create(2, accessibleScreen()))",
         "type cd\nkey Backspace\n", "ab"},
        {"typed during a push through a fade",
         "field:attachWithIME() director:pushScene(cc.TransitionFade:create(0.5, accessibleScreen()))", "type cd\n",
         "ab"},
        {"typed while a fade brings the field's scene in, then after it",
         R"lua(
            field:retain()
            field:removeFromParent()
            local coming = cc.Scene:create()
            coming:addChild(field)
            field:release()
            field:attachWithIME()
            director:replaceScene(cc.TransitionFade:create(0.25, coming))
         )lua",
         "type cd\nkey Backspace\nwait 30\ntype q\n", "abq"},
        {"typed while the window menu is open", "field:attachWithIME()",
         "key F10\ntype xyz\nkey Escape\ntype q\n", "abq"},
        // The menu took x's press: its repeats after a click closed the menu
        // are the menu's still, and so is their text.
        {"a key pressed in the window menu, held after a click closed it", "field:attachWithIME()",
         "key F10\nkeydown x\ntype x\nclick\nkeydown x\ntype x\nkeyup x\ntype q\n", "abq"},
        // The keyboard repeats T's press while it is held; each press types a t.
        {"a keystroke that attaches the field, with its repeats",
         R"lua(
            local keys = cc.EventListenerKeyboard:create()
            keys:registerScriptHandler(function(code) if code == 143 then field:attachWithIME() end end, 38)
            director:getEventDispatcher():addEventListenerWithSceneGraphPriority(keys, form)
         )lua",
         "keydown t\ntype t\nkeydown t\ntype t\nkeydown t\ntype t\nkeyup t\nkeydown a\ntype a\nkeyup a\n", "aba"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        input = std::string("wait 6\n") + c.input + "wait 3\n";
        const ChildRun result = run(std::string(kForm) + "function setUp() " + c.setUp + " end", 60);
        EXPECT_EQ(result.exitCode(), 0) << result.errors;
        EXPECT_EQ(results["field"], c.field);
    }
}

// F10 opens the window menu; the next click closes it and is its own: the
// game hears neither the mouse button nor the touch. The click after is the
// game's.
TEST_F(ProgramTypedTextTest, ClickThatClosesTheWindowMenuIsTheMenusAlone)
{
    input = "wait 3\nmousemove 100 100\nkey F10\nclick\nwait 2\nsay clicked again\nclick\nwait 3\n";
    const ChildRun result = run(R"lua(
        local heard = {}
        local function note(text) heard[#heard + 1] = text end
        local scene = cc.Scene:create()
        local dispatcher = scene:getEventDispatcher()
        local mouse = cc.EventListenerMouse:create()
        mouse:registerScriptHandler(function(e) note('press ' .. e:getMouseButton()) end, 48)
        mouse:registerScriptHandler(function(e) note('let go ' .. e:getMouseButton()) end, 49)
        dispatcher:addEventListenerWithSceneGraphPriority(mouse, scene)
        local touch = cc.EventListenerTouchOneByOne:create()
        touch:registerScriptHandler(function() note('began') return true end, 40)
        touch:registerScriptHandler(function() note('ended') end, 42)
        dispatcher:addEventListenerWithSceneGraphPriority(touch, scene)
        cc.Director:getInstance():runWithScene(scene)
        cc.Director:getInstance():getScheduler():scheduleScriptFunc(function()
            report('heard', table.concat(heard, ', '))
        end, 0, false)
    )lua",
                                30);
    EXPECT_EQ(result.exitCode(), 0) << result.errors;
    EXPECT_EQ(results["heard"], "began, press 0, ended, let go 0") << "the second click only";
    const size_t closed = result.output.find("[speech] 菜单关闭");
    EXPECT_NE(closed, std::string::npos) << result.output;
    EXPECT_LT(closed, result.output.find("clicked again")) << "the first click closed the menu";
}

} // namespace
