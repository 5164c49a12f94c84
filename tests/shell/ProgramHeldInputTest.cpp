// A keystroke's, a button's and a touch's end belong to the listeners that
// heard it begin: each hears one release or end, or a cancel once the scene
// the player sees is no longer its own. Tried by game scripts through the
// real program, headless, with scripted input.

#include <iterator>
#include <sstream>

#include "ScriptGuideFixture.h"

namespace {

// `listen(node, name, onPress)` adds a keyboard, a mouse and a one-by-one
// touch listener on the node that note in `heard` what they hear ("A:down
// 27", "A:up 27", "A:press 0", "A:let go 0", "A:began", "A:ended",
// "A:cancelled"); `onPress(code)` runs at each key press, and
// `onPress('button')` at each mouse button press. `heard` is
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
    mouse:registerScriptHandler(function(e)
        note(name .. ':press ' .. e:getMouseButton())
        if onPress then onPress('button') end
    end, 48)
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

// `accessibleLayer()` makes an accessible screen's layer over the whole
// window, hearing touches and gestures; Down and Up (or a swipe) move its
// focus and speak the item focused.
const char kAccessibleLayer[] = R"lua(
function accessibleLayer()
    local layer = InteractiveClass.GesturesBaseLayer:create()
    layer:SetTouchesListener(true)
    layer:SetGesturesEnable(true)
    layer:SpiltScreenRegion({x = 0, y = 0, width = 480, height = 320})
    layer:RegisterScreenHandler(function() layer:SoundNextText() end, function() layer:SoundPreText() end,
                                function() layer:SoundPreText() end, function() layer:SoundNextText() end, 1)
    return layer
end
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
    const ChildRun result = run(std::string(kAccessibleLayer) + R"lua(
        local director = cc.Director:getInstance()
        local form = cc.Scene:create()
        local field = ccui.TextField:create('name', '', 12)
        local events = {}
        field:addEventListener(function(sender, kind) events[#events + 1] = kind end)
        form:addChild(field)
        director:runWithScene(form)

        local screen = cc.Scene:create()
        screen:retain()
        local layer = accessibleLayer()
        local function none() end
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

// A widget pressed, then its scene replaced (the game keeps it) or covered by
// a pushed one from a timer, and let go: the widget hears its touch
// cancelled once and clicks, toggles, slides, scrolls and selects nothing.
// Through a fade the same. The button, the check box and the list are let go
// on the spot pressed, the slider and the scroll view dragged first. Each
// widget sits in the middle of the window, where the pointer presses; the
// list's items note what they hear as the others do.
TEST_F(ProgramHeldInputTest, WidgetHeldWhileItsSceneLeavesOrIsCoveredIsCancelledAndActsNot)
{
    const char* const still = "mouseup\n";
    const struct
    {
        const char* name;
        const char* make; // Lua: returns the widget to add
        const char* letGo; // input after the change
        const char* events;
    } widgets[] = {
        {"Button", R"lua(
            local button = ccui.Button:create()
            place(button, 120, 60)
            button:addClickEventListener(function() note('click') end)
            return button)lua",
         still, "began, cancelled"},
        {"CheckBox", R"lua(
            local box = ccui.CheckBox:create()
            place(box, 120, 60)
            box:addEventListener(function(_, kind) note(kind == 0 and 'selected' or 'unselected') end)
            return box)lua",
         still, "began, cancelled"},
        {"Slider", R"lua(
            local slider = ccui.Slider:create()
            place(slider, 200, 20)
            slider:addEventListener(function(sender, kind)
                if kind == 0 then note('percent ' .. sender:getPercent()) end
            end)
            return slider)lua",
         "mousemove 270 160\nwait 2\nmousemove 300 160\nwait 2\nmouseup\n", "began, percent 50, cancelled"},
        {"ScrollView", R"lua(
            local view = ccui.ScrollView:create()
            view:setDirection(1)
            place(view, 200, 200)
            view:setInnerContainerSize({width = 200, height = 800})
            local inner, y = view:getInnerContainer(), nil
            atPress = function() y = inner:getPositionY() end
            atEnd = function() note(inner:getPositionY() == y and 'not scrolled' or 'scrolled') end
            return view)lua",
         "mousemove 240 130\nwait 2\nmousemove 240 100\nwait 2\nmouseup\n", "began, cancelled, not scrolled"},
        {"ListView", R"lua(
            local list = ccui.ListView:create()
            list:setTouchEnabled(true)
            list:ignoreContentAdaptWithSize(false)
            list:setContentSize({width = 200, height = 200})
            list:setAnchorPoint({x = 0.5, y = 0.5})
            list:setPosition({x = 240, y = 160})
            for i = 1, 4 do
                local item = ccui.Button:create()
                item:ignoreContentAdaptWithSize(false)
                item:setContentSize({width = 200, height = 36})
                item:setTouchEnabled(true)
                watch(item)
                list:pushBackCustomItem(item)
            end
            list:addEventListener(function(_, kind) note(kind == 0 and 'start' or 'selected') end)
            return list)lua",
         still, "start, began, cancelled"},
    };
    const struct
    {
        const char* name;
        const char* change; // Lua: leaves `menu` for `game`
    } changes[] = {
        {"replaced, kept", "director:replaceScene(game)"},
        {"covered by a pushed scene", "director:pushScene(game)"},
        {"replaced through a fade", "director:replaceScene(cc.TransitionFade:create(0.1, game))"},
    };
    for (const auto& change : changes) {
        for (const auto& widget : widgets) {
            SCOPED_TRACE(std::string(widget.name) + ", " + change.name);
            // Pressed at frame 4, the change at frame 8, let go at frame 34.
            input = std::string("wait 3\nmousemove 240 160\nmousedown\nwait 30\n") + widget.letGo + "wait 5\n";
            const ChildRun result = run(std::string(R"lua(
                director = cc.Director:getInstance()
                local events = {}
                function note(text) events[#events + 1] = text end
                local names = {[0] = 'began', 'moved', 'ended', 'cancelled'}
                function watch(widget)
                    widget:addTouchEventListener(function(_, kind) if kind ~= 1 then note(names[kind]) end end)
                end
                function place(widget, width, height)
                    widget:ignoreContentAdaptWithSize(false)
                    widget:setContentSize({width = width, height = height})
                    widget:setAnchorPoint({x = 0.5, y = 0.5})
                    widget:setPosition({x = 240, y = 160})
                    widget:setTouchEnabled(true)
                    watch(widget)
                end
                menu, game = cc.Scene:create(), cc.Scene:create()
                menu:retain()
                game:retain()
                menu:addChild((function() )lua") + widget.make + R"lua( end)())
                director:runWithScene(menu)
                local frames = 0
                director:getScheduler():scheduleScriptFunc(function()
                    frames = frames + 1
                    if frames == 6 and atPress then atPress() end
                    if frames == 8 then )lua" + change.change + R"lua( end
                    if frames == 50 and atEnd then atEnd() end
                    if frames == 51 then report('events', table.concat(events, ', ')) end
                    if frames == 53 then menu:release() game:release() end
                end, 0, false)
            )lua",
                                        56);
            EXPECT_EQ(result.exitCode(), 0) << result.errors;
            EXPECT_EQ(results["events"], widget.events);
        }
    }
}

// Down held on an accessible list, then a dialog layer added over it (or an
// accessible screen pushed over its scene) while the keyboard repeats Down:
// the hidden list neither moves nor speaks, nor does the dialog, which never
// heard Down go down; the next Down is the dialog's.
TEST_F(ProgramHeldInputTest, DownHeldWhenADialogCoversAnAccessibleListMovesNothing)
{
    const struct
    {
        const char* name;
        const char* show; // Lua: shows `dialog` over the list
    } cases[] = {
        {"a dialog layer added to the list's scene", "scene:addChild(dialog)"},
        {"an accessible screen pushed", "local over = cc.Scene:create() over:addChild(dialog) director:pushScene(over)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        input = "wait 4\nkeydown Down\nwait 8\nkeydown Down\nwait 1\nkeydown Down\nwait 1\nkeydown Down\nwait 1\n"
                "keyup Down\nwait 3\nkey Down\nwait 3\n";
        const ChildRun result = run(std::string(kAccessibleLayer) + R"lua(
            local director = cc.Director:getInstance()
            local function screen(items)
                local layer = accessibleLayer()
                local function none() end
                for _, item in ipairs(items) do layer:PushElement(0, item, 1, none, 0, 0, 1) end
                return layer
            end
            scene = cc.Scene:create()
            scene:addChild(screen({'list one', 'list two', 'list three', 'list four', 'list five'}))
            director:runWithScene(scene)
            local frames = 0
            director:getScheduler():scheduleScriptFunc(function()
                frames = frames + 1
                if frames == 8 then
                    dialog = screen({'dialog one', 'dialog two'})
                    )lua" + c.show + R"lua(
                end
            end, 0, false)
        )lua",
                                    30);
        EXPECT_EQ(result.exitCode(), 0) << result.errors;
        std::string spoken;
        std::istringstream lines(result.output);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("[speech] ", 0) == 0)
                spoken += (spoken.empty() ? "" : ", ") + line.substr(9);
        EXPECT_EQ(spoken, "list one, dialog one");
    }
}

// A key, a mouse button and a touch held on listeners that the game removes
// (around a popup, say): each hears its release or cancel once, as it is
// removed, and nothing more of the press, put back before it ends or not.
TEST_F(ProgramHeldInputTest, ListenerRemovedWhilePressedHearsTheEndOnceAndNothingMore)
{
    const struct
    {
        const char* name;
        bool putBack;
        const char* heard;
    } cases[] = {
        {"put back", true, "began, press 0, down 27, up 27, let go 0, cancelled"},
        {"removed for good", false, "began, press 0, down 27, up 27, let go 0, cancelled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Pressed at frame 4, removed at 8, moved at 12 (out) and 30 (back
        // in), put back at 20, let go at 34.
        input = "wait 3\nmousemove 100 100\nmousedown\nkeydown Right\nwait 8\nmousemove 110 100\nwait 18\n"
                "mousemove 120 100\nwait 4\nkeyup Right\nmouseup\nwait 3\n";
        const ChildRun result = run(std::string("putBack = ") + (c.putBack ? "true" : "false") + R"lua(
            local director = cc.Director:getInstance()
            local dispatcher = director:getEventDispatcher()
            local heard = {}
            local function note(text) heard[#heard + 1] = text end
            local scene = cc.Scene:create()
            local keys = cc.EventListenerKeyboard:create()
            keys:registerScriptHandler(function(code) note('down ' .. code) end, 38)
            keys:registerScriptHandler(function(code) note('up ' .. code) end, 39)
            local mouse = cc.EventListenerMouse:create()
            mouse:registerScriptHandler(function(e) note('press ' .. e:getMouseButton()) end, 48)
            mouse:registerScriptHandler(function(e) note('let go ' .. e:getMouseButton()) end, 49)
            local touch = cc.EventListenerTouchOneByOne:create()
            touch:registerScriptHandler(function() note('began') return true end, 40)
            touch:registerScriptHandler(function() note('moved') end, 41)
            touch:registerScriptHandler(function() note('ended') end, 42)
            touch:registerScriptHandler(function() note('cancelled') end, 43)
            local listeners = {keys, mouse, touch}
            for _, listener in ipairs(listeners) do
                listener:retain()
                dispatcher:addEventListenerWithSceneGraphPriority(listener, scene)
            end
            director:runWithScene(scene)
            local frames = 0
            director:getScheduler():scheduleScriptFunc(function()
                frames = frames + 1
                for _, listener in ipairs(listeners) do
                    if frames == 8 then dispatcher:removeEventListener(listener) end
                    if frames == 20 and putBack then dispatcher:addEventListenerWithSceneGraphPriority(listener, scene) end
                    if frames == 48 then listener:release() end
                end
                report('heard', table.concat(heard, ', '))
            end, 0, false)
        )lua",
                                    52);
        EXPECT_EQ(result.exitCode(), 0) << result.errors;
        EXPECT_EQ(results["heard"], c.heard);
    }
}

// A key and a mouse button whose own press takes their listener's scene or
// layer away, let go 10 frames later: the listener hears one release, as it
// goes, and nothing at the real release. Nothing keeps the scenes or the
// layer that go.
TEST_F(ProgramHeldInputTest, PressWhoseOwnHandlerTakesItsListenerAwayIsReleasedOnce)
{
    const struct
    {
        const char* name;
        const char* script; // `onPress(code)` leaves
    } cases[] = {
        {"its pushed scene popped",
         R"lua(
            local base, pushed = cc.Scene:create(), cc.Scene:create()
            pushed:retain() -- until the director holds it
            listen(base, 'base')
            listen(pushed, 'L', function() director:popScene() end)
            director:runWithScene(base)
            director:getScheduler():scheduleScriptFunc(function()
                if pushed then
                    director:pushScene(pushed)
                    pushed:release()
                    pushed = nil
                end
            end, 0, false)
         )lua"},
        {"its scene replaced",
         R"lua(
            local scene = cc.Scene:create()
            listen(scene, 'L', function() director:replaceScene(cc.Scene:create()) end)
            director:runWithScene(scene)
         )lua"},
        {"its scene replaced through a fade",
         R"lua(
            local scene = cc.Scene:create()
            listen(scene, 'L', function() director:replaceScene(cc.TransitionFade:create(0.1, cc.Scene:create())) end)
            director:runWithScene(scene)
         )lua"},
        {"its layer removed",
         R"lua(
            local scene, layer = cc.Scene:create(), cc.Layer:create()
            scene:addChild(layer)
            listen(layer, 'L', function() layer:removeFromParent() end)
            director:runWithScene(scene)
         )lua"},
    };
    const struct
    {
        const char* name;
        const char* input;
        const char* heard;
    } presses[] = {
        {"key", "wait 4\nkeydown Right\nwait 10\nkeyup Right\nwait 4\n", "L:down 27, L:up 27"},
        {"button", "wait 4\nmousemove 100 100\nmousedown right\nwait 10\nmouseup right\nwait 4\n",
         "L:press 1, L:let go 1"},
    };
    for (const auto& c : cases)
        for (const auto& press : presses) {
            SCOPED_TRACE(std::string(c.name) + ", " + press.name);
            input = press.input;
            const ChildRun result = run(std::string(kListen) + c.script, 30);
            EXPECT_EQ(result.exitCode(), 0) << result.errors;
            EXPECT_EQ(results["heard"], press.heard);
        }
}

// A widget pressed, then its listener paused (the game pauses the widget or
// its listeners, a pause screen say) and the press let go: the widget hears
// its touch cancelled and clicks, activates, toggles and slides nothing, even
// resumed before the release.
TEST_F(ProgramHeldInputTest, WidgetPausedMidPressIsCancelledAndActsNot)
{
    const struct
    {
        const char* name;
        const char* make; // Lua: returns the widget to add
        const char* events;
    } widgets[] = {
        {"Button", R"lua(
            local button = ccui.Button:create()
            place(button, 120, 60)
            button:addClickEventListener(function() note('click') end)
            return button)lua",
         "began, cancelled"},
        {"CheckBox", R"lua(
            local box = ccui.CheckBox:create()
            place(box, 120, 60)
            box:addEventListener(function(_, kind) note(kind == 0 and 'selected' or 'unselected') end)
            return box)lua",
         "began, cancelled"},
        {"Slider", R"lua(
            local slider = ccui.Slider:create()
            place(slider, 200, 20)
            slider:addEventListener(function(sender, kind)
                if kind == 0 then note('percent ' .. sender:getPercent()) end
            end)
            return slider)lua",
         "began, percent 50, cancelled"},
        {"Menu item", R"lua(
            local item = cc.MenuItemFont:create('press me')
            item:registerScriptTapHandler(function() note('activated') end)
            local menu = cc.Menu:create(item)
            menu:setPosition({x = 240, y = 160})
            return menu)lua",
         ""},
    };
    const struct
    {
        const char* name;
        const char* pause; // Lua: pauses `widget`'s listener
    } pauses[] = {
        {"its listeners paused", "director:getEventDispatcher():pauseEventListenersForTarget(widget, true)"},
        {"the widget paused", "widget:pause()"},
        {"paused and resumed", "widget:pause() widget:resume()"},
    };
    for (const auto& pause : pauses)
        for (const auto& widget : widgets) {
            SCOPED_TRACE(std::string(widget.name) + ", " + pause.name);
            // Pressed at frame 4, paused at frame 8, dragged and let go after.
            input = "wait 3\nmousemove 240 160\nmousedown\nwait 10\nmousemove 290 160\nwait 2\nmousemove 300 160\n"
                    "wait 2\nmouseup\nwait 5\n";
            const ChildRun result = run(std::string(R"lua(
                director = cc.Director:getInstance()
                local events = {}
                function note(text) events[#events + 1] = text end
                local names = {[0] = 'began', 'moved', 'ended', 'cancelled'}
                function place(widget, width, height)
                    widget:ignoreContentAdaptWithSize(false)
                    widget:setContentSize({width = width, height = height})
                    widget:setAnchorPoint({x = 0.5, y = 0.5})
                    widget:setPosition({x = 240, y = 160})
                    widget:setTouchEnabled(true)
                    widget:addTouchEventListener(function(_, kind) if kind ~= 1 then note(names[kind]) end end)
                end
                local scene = cc.Scene:create()
                widget = (function() )lua") + widget.make + R"lua( end)()
                scene:addChild(widget)
                director:runWithScene(scene)
                local frames = 0
                director:getScheduler():scheduleScriptFunc(function()
                    frames = frames + 1
                    if frames == 8 then )lua" + pause.pause + R"lua( end
                    if frames == 30 then report('events', table.concat(events, ', ')) end
                end, 0, false)
            )lua",
                                        32);
            EXPECT_EQ(result.exitCode(), 0) << result.errors;
            EXPECT_EQ(results["events"], widget.events);
        }
}

// A slow swipe on an accessible list, a dialog (an accessible screen) shown
// over it halfway: the covered list's touch is cancelled, so it neither moves
// nor speaks at the release; without the dialog the same swipe moves it.
TEST_F(ProgramHeldInputTest, SwipeUnderANewlyShownAccessibleDialogNeitherMovesNorSpeaks)
{
    for (const bool dialogShown : {false, true}) {
        SCOPED_TRACE(dialogShown ? "a dialog shown halfway" : "no dialog");
        input = "wait 4\nmousemove 100 250\nmousedown\nwait 2\nmousemove 150 250\nwait 6\nmousemove 200 250\n"
                "wait 2\nmousemove 300 250\nwait 2\nmouseup\nwait 4\n";
        const ChildRun result = run(std::string(kAccessibleLayer) + "dialogShown = " +
                                        (dialogShown ? "true" : "false") + R"lua(
            local director = cc.Director:getInstance()
            local function screen(items)
                local layer = accessibleLayer()
                layer:setTouchMode(1) -- one by one
                layer:setTouchEnabled(true)
                local function none() end
                for _, item in ipairs(items) do layer:PushElement(0, item, 1, none, 0, 0, 1) end
                return layer
            end
            local scene = cc.Scene:create()
            scene:addChild(screen({'list one', 'list two', 'list three'}))
            director:runWithScene(scene)
            local frames = 0
            director:getScheduler():scheduleScriptFunc(function()
                frames = frames + 1
                if frames == 10 and dialogShown then scene:addChild(screen({'dialog one', 'dialog two'})) end
            end, 0, false)
        )lua",
                                    26);
        EXPECT_EQ(result.exitCode(), 0) << result.errors;
        std::string spoken;
        std::istringstream lines(result.output);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("[speech] ", 0) == 0)
                spoken += (spoken.empty() ? "" : ", ") + line.substr(9);
        if (dialogShown)
            EXPECT_EQ(spoken, "");
        else
            EXPECT_EQ(spoken.rfind("list ", 0), 0u) << spoken;
    }
}

// A layer touch handler registered with a priority and a script touch node,
// touched, then their scene replaced mid-touch (at once or through a fade):
// each hears the touch cancelled once, and nothing of its moves and end.
TEST_F(ProgramHeldInputTest, PriorityLayerHandlerAndScriptTouchNodeWhoseSceneIsReplacedAreCancelledOnce)
{
    const struct
    {
        const char* name;
        const char* replace;
    } changes[] = {
        {"replaced", "director:replaceScene(cc.Scene:create())"},
        {"replaced through a fade", "director:replaceScene(cc.TransitionFade:create(0.1, cc.Scene:create()))"},
    };
    const struct
    {
        const char* name;
        const char* make; // Lua: makes `touched`, a child of `scene` noting its touch events
    } listeners[] = {
        {"a layer handler of priority -5", R"lua(
            touched = cc.Layer:create()
            touched:registerScriptTouchHandler(function(kind) note(kind) return true end, false, -5, false)
            touched:setTouchEnabled(true))lua"},
        {"a script touch node", R"lua(
            function cc.Node.EventDispatcher(node, id, e)
                if e.phase == 'targeting' then note(e.name) end
                return true
            end
            touched = cc.Node:create()
            touched:setContentSize({width = 480, height = 320})
            touched:setTouchEnabled(true))lua"},
    };
    for (const auto& change : changes)
        for (const auto& listener : listeners) {
            SCOPED_TRACE(std::string(listener.name) + ", " + change.name);
            // Touched at frame 4, the scene replaced at frame 8, moved and let go after.
            input = "wait 3\nmousemove 240 160\nmousedown\nwait 8\nmousemove 250 160\nwait 2\nmousemove 260 160\n"
                    "wait 8\nmousemove 270 160\nwait 2\nmouseup\nwait 4\n";
            const ChildRun result = run(std::string(R"lua(
                director = cc.Director:getInstance()
                local events = {}
                function note(text) events[#events + 1] = text end
                local scene = cc.Scene:create()
                )lua") + listener.make + R"lua(
                scene:addChild(touched)
                director:runWithScene(scene)
                local frames = 0
                director:getScheduler():scheduleScriptFunc(function()
                    frames = frames + 1
                    if frames == 8 then )lua" + change.replace + R"lua( end
                    report('events', table.concat(events, ', '))
                end, 0, false)
            )lua",
                                        36);
            EXPECT_EQ(result.exitCode(), 0) << result.errors;
            EXPECT_EQ(results["events"], "began, cancelled");
        }
}

// F10 opens the window menu while the left button is held on a button and
// Right is held: the button's touch is cancelled and it clicks nothing when
// let go; Right goes up for the game as the menu opens, not at its real
// release while the menu is open.
TEST_F(ProgramHeldInputTest, WindowMenuOpenedWhileTheButtonAndAKeyAreHeldLetsGoOfThem)
{
    input = "wait 3\nmousemove 240 160\nmousedown\nkeydown Right\nwait 3\nkey F10\nwait 4\nkeyup Right\nwait 2\n"
            "mouseup\nwait 4\n";
    const ChildRun result = run(R"lua(
        local director = cc.Director:getInstance()
        local events, frames = {}, 0
        local function note(text) events[#events + 1] = text .. ' at ' .. frames end
        local scene = cc.Scene:create()
        local button = ccui.Button:create()
        button:ignoreContentAdaptWithSize(false)
        button:setContentSize({width = 120, height = 60})
        button:setPosition({x = 240, y = 160})
        button:setTouchEnabled(true)
        local names = {[0] = 'began', 'moved', 'ended', 'cancelled'}
        button:addTouchEventListener(function(_, kind) if kind ~= 1 then note(names[kind]) end end)
        button:addClickEventListener(function() note('click') end)
        scene:addChild(button)
        local keys = cc.EventListenerKeyboard:create()
        keys:registerScriptHandler(function(code) if code == 27 then note('down') end end, 38)
        keys:registerScriptHandler(function(code) if code == 27 then note('up') end end, 39)
        director:getEventDispatcher():addEventListenerWithSceneGraphPriority(keys, scene)
        director:runWithScene(scene)
        director:getScheduler():scheduleScriptFunc(function()
            frames = frames + 1
            report('events', table.concat(events, ', '))
        end, 0, false)
    )lua",
                                24);
    EXPECT_EQ(result.exitCode(), 0) << result.errors;
    // The press and F10 each come at the start of a frame, 3 frames apart.
    const std::string events = results["events"];
    const size_t began = events.find("began at ");
    ASSERT_NE(began, std::string::npos) << events;
    const int pressed = std::stoi(events.substr(began + 9));
    const std::string menu = std::to_string(pressed + 3);
    EXPECT_EQ(events, "began at " + std::to_string(pressed) + ", down at " + std::to_string(pressed) + ", up at " +
                          menu + ", cancelled at " + menu);
}

} // namespace
