// A keystroke's, a button's and a touch's end belong to the listeners that
// heard it begin, whatever the game shows meanwhile: tried by game scripts
// through the real program, headless, with scripted input.

#include "ScriptGuideFixture.h"

namespace {

// `listen(node, name, onPress)` adds a keyboard, a mouse and a one-by-one
// touch listener on the node that note in `heard` what they hear ("A:down
// 27", "A:up 27", "A:press 0", "A:let go 0", "A:began", "A:ended",
// "A:cancelled"); `onPress(code)` runs at each key press. `heard` is
// reported at every frame. `keep(scene)` retains a scene as a game keeps
// the screens it shows later or comes back to, and gives it back near the
// run's end (frame 75 of the 80 each case runs), so nothing is left held.
const char kListen[] = R"lua(
director = cc.Director:getInstance()
heard = {}
local function note(text) heard[#heard + 1] = text end
function listen(node, name, onPress)
    local dispatcher = node:getEventDispatcher()
    local keys = cc.EventListenerKeyboard:create()
    keys:registerScriptHandler(function(code)
        note(name .. ':down ' .. code)
        if onPress then onPress(code) end
    end, 38)
    keys:registerScriptHandler(function(code) note(name .. ':up ' .. code) end, 39)
    dispatcher:addEventListenerWithSceneGraphPriority(keys, node)
    local mouse = cc.EventListenerMouse:create()
    mouse:registerScriptHandler(function(e) note(name .. ':press ' .. e:getMouseButton()) end, 48)
    mouse:registerScriptHandler(function(e) note(name .. ':let go ' .. e:getMouseButton()) end, 49)
    dispatcher:addEventListenerWithSceneGraphPriority(mouse, node)
    local touch = cc.EventListenerTouchOneByOne:create()
    touch:registerScriptHandler(function() note(name .. ':began') return true end, 40)
    touch:registerScriptHandler(function() note(name .. ':ended') end, 42)
    touch:registerScriptHandler(function() note(name .. ':cancelled') end, 43)
    dispatcher:addEventListenerWithSceneGraphPriority(touch, node)
end
local kept, frames = {}, 0
function keep(scene) scene:retain() kept[#kept + 1] = scene end
director:getScheduler():scheduleScriptFunc(function()
    report('heard', table.concat(heard, ', '))
    frames = frames + 1
    if frames == 75 then
        for _, scene in ipairs(kept) do scene:release() end
        kept = {}
    end
end, 0, false)
)lua";

class ProgramHeldInputTest : public ScriptGuideTest
{
};

TEST_F(ProgramHeldInputTest, ReleasesGoToTheListenersThatHeardThePressWhateverTheGameShowsSince)
{
    const struct
    {
        const char* name;
        const char* script;
        const char* input;
        const char* heard;
    } cases[] = {
        // The touch began before the fade is cancelled when it ends; the key
        // and the button let go after it are released to the scene that left.
        {"a key and a button let go after a fade to another scene",
         R"lua(
            local a, b = cc.Scene:create(), cc.Scene:create()
            keep(a)
            keep(b)
            listen(a, 'A', function(code)
                if code == 27 then director:replaceScene(cc.TransitionFade:create(0.2, b)) end
            end)
            listen(b, 'B')
            director:runWithScene(a)
         )lua",
         "wait 3\nmousemove 100 100\nmousedown\nkeydown Right\nwait 40\nkeyup Right\nmouseup\nwait 3\n",
         "A:began, A:press 0, A:down 27, A:cancelled, A:up 27, A:let go 0"},
        // Escape pushes the pause screen over the level and pops it again.
        {"Right held across a pushed pause screen",
         R"lua(
            local level, pause = cc.Scene:create(), cc.Scene:create()
            keep(pause)
            listen(level, 'level', function(code) if code == 6 then director:pushScene(pause) end end)
            listen(pause, 'pause', function(code) if code == 6 then director:popScene() end end)
            director:runWithScene(level)
         )lua",
         "wait 3\nkeydown Right\nwait 2\nkey Escape\nwait 3\nkeyup Right\nwait 2\nkey Escape\nwait 3\n",
         "level:down 27, level:down 6, level:up 6, level:up 27, pause:down 6, pause:up 6"},
        // Enter's press opens a dialog that listens for keys: it hears the
        // next keystroke, not the release of the one that opened it.
        {"a dialog opened from Enter's press",
         R"lua(
            local scene, dialog = cc.Scene:create(), nil
            listen(scene, 'screen', function(code)
                if code == 35 and not dialog then
                    dialog = cc.Layer:create()
                    scene:addChild(dialog)
                    listen(dialog, 'dialog')
                end
            end)
            director:runWithScene(scene)
         )lua",
         "wait 3\nkey Return\nwait 3\nkey Return\nwait 3\n",
         "screen:down 35, screen:up 35, dialog:down 35, screen:down 35, dialog:up 35, screen:up 35"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        input = c.input;
        const ChildRun result = run(std::string(kListen) + c.script, 80);
        EXPECT_EQ(result.exitCode(), 0) << result.errors;
        EXPECT_EQ(results["heard"], c.heard);
    }
}

// A text field attached on a scene, an accessible screen pushed over it: the
// screen's Down moves its focus and speaks, its Enter chooses, and the
// covered field neither hears Enter nor ends.
TEST_F(ProgramHeldInputTest, AccessibleScreenPushedOverAnAttachedTextFieldTakesItsKeys)
{
    input = "wait 6\nkey Down\nwait 2\nkey Return\nwait 3\n";
    const ChildRun result = run(R"lua(
        local director = cc.Director:getInstance()
        local form = cc.Scene:create()
        local field = ccui.TextField:create('name', '', 12)
        local events = {}
        field:addEventListener(function(sender, kind) events[#events + 1] = kind end)
        form:addChild(field)
        director:runWithScene(form)

        local screen = cc.Scene:create()
        screen:retain()
        local layer = InteractiveClass.GesturesBaseLayer:create()
        layer:SetTouchesListener(true)
        layer:SetGesturesEnable(true)
        layer:SpiltScreenRegion({x = 0, y = 0, width = 480, height = 320})
        local function none() end
        layer:RegisterScreenHandler(function() layer:SoundNextText() end, function() layer:SoundPreText() end,
                                    function() layer:SoundPreText() end, function() layer:SoundNextText() end, 1)
        layer:RegisterScreenHandler(none, none, function() layer:TriggerEvent() end, none, 2)
        local chosen = 'nothing'
        layer:PushElement(0, "first item", 1, function() chosen = 'first' end, 0, 0, 1)
        layer:PushElement(0, "second item", 1, function() chosen = 'second' end, 0, 0, 1)
        screen:addChild(layer)

        local frames = 0
        director:getScheduler():scheduleScriptFunc(function()
            frames = frames + 1
            if frames == 2 then
                field:attachWithIME()
                director:pushScene(screen)
            end
            if frames == 45 then screen:release() end -- the director holds it from here
            report('chosen', chosen)
            report('field', (field:getDetachWithIME() and 'ended' or 'open') .. ' ' .. table.concat(events, ' '))
        end, 0, false)
    )lua",
                                50);
    EXPECT_EQ(result.exitCode(), 0) << result.errors;
    EXPECT_NE(result.output.find("[speech] first item\n"), std::string::npos) << result.output;
    EXPECT_EQ(results["chosen"], "first");
    EXPECT_EQ(results["field"], "open 0") << "attached once (0), and never ended";
}

} // namespace
