// The extension classes of module cc from Lua: the generated forms' overload
// orders and counts, controls driven by injected touches with script control
// handlers, and scroll and table views answering through script delegates
// and a script data source.

#include "../ui/UiFixture.h"

#include "engine/extension/TableView.h"
#include "support/LogCapture.h"
#include "engine/extension/controls/ControlButton.h"
#include "script/ScriptHandlerMgr.h"
#include "script/registry/ObjectRegistry.h"

namespace bindingtest {
namespace {

// Runs short Lua chunks against the extension classes and compares what they return, printed as
// text, with the expected text. The plain API checks are rows of a table, each run as one chunk.
// The touch and view tests first run a scene script that leaves its objects and logs in Lua
// globals, then inject touches or call reloads, and read the logs back with a later chunk. A test
// adds the names of the globals it makes to `globals`. Handlers are registered under plain
// numbers, event bits for controls and handler types for views, so those numbers have to match the
// bindings.
class ExtensionBindingTest : public UiBindingTest
{
protected:
    // The flag is static, so the extension step runs once per process while the rest runs before
    // each test. This relies on L staying the same state from test to test; with a new state the
    // later tests would find no extension classes.
    void SetUp() override
    {
        // Has to come first: the registration and the chunk below already use the state it sets
        // up.
        UiBindingTest::SetUp();
        static bool registered = false;
        if (!registered) {
            lua_module_register_extension(L);
            registered = true;
        }
        // Images and a sprite maker for the controls.
        ASSERT_EQ(run("sprite = function(name) return cc.Sprite:create(dir .. (name or 'box.png')) end return 1"), "1");
        // Listed for each test, because each SetUp defines the function anew.
        globals.emplace_back("sprite");
    }

    // Runs Lua and answers the number it returns.
    double number(const std::string& code) { return std::stod(run(code)); }
};

// One row of the table: a chunk and the exact text its results must print as.
struct Case
{
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    // A whole chunk that returns what is to be compared; its locals are gone when it ends, so rows
    // leave nothing for each other.
    const char* code;
    // Texts print in quotes, several results are joined by a comma and a blank, and table keys
    // come in alphabetical order. A raised error prints as "error: " and its message, whose odd
    // blanks and line ends count too.
    const char* expected;
};

// Makes each row a test with its own SetUp, so a row that fails does not hide the ones after it.
class ExtensionEdgeCaseTest : public ExtensionBindingTest, public ::testing::WithParamInterface<Case>
{
};

TEST_P(ExtensionEdgeCaseTest, AnswersAsTheFormSays)
{
    // Errors come back as text as well, so refused calls and successful ones need just this one
    // comparison.
    EXPECT_EQ(run(GetParam().code), GetParam().expected);
}

// A message may name the count that was given, as ScrollViewCreateNumber's "1, was expecting 1"
// does: the count fits but the argument's type does not, and the binding ends in its count error.
// Numbers to follow: a maximum of 10 cuts the slider's 12 to 10, the wrapping stepper turns 101
// into 0, and the angle from a line pointing up to one pointing right is -90, so clockwise counts
// as negative.
const Case kEdgeCases[] = {
    // Slider: three arguments try the sprites first, four the texts first.
    {"SliderThreeSprites",
     "local s = cc.ControlSlider:create(sprite('bar.png'), sprite('bar.png'), sprite()) "
     "return tolua.type(s), s:getContentSize()",
     "\"cc.ControlSlider\", {height=8,width=40}"},
    {"SliderThreeFiles", "return cc.ControlSlider:create(dir..'bar.png', dir..'bar.png', dir..'box.png'):getContentSize()",
     "{height=8,width=40}"},
    {"SliderFourFiles",
     "return cc.ControlSlider:create(dir..'bar.png', dir..'bar.png', dir..'box.png', dir..'box.png'):getValue()", "0"},
    {"SliderFourSprites",
     "return tolua.type(cc.ControlSlider:create(sprite('bar.png'), sprite('bar.png'), sprite(), sprite()))",
     "\"cc.ControlSlider\""},
    {"SliderThreeNilsReachTheSpriteForm", "return cc.ControlSlider:create(nil, nil, nil)", "nil"},
    {"SliderTwoArguments", "return cc.ControlSlider:create(sprite(), sprite())",
     "error: cc.ControlSlider:create has wrong number of arguments: 2, was expecting 4"},
    {"SliderInitWithTwo", "return cc.ControlSlider:new():initWithSprites(sprite(), sprite())",
     "error: cc.ControlSlider:initWithSprites has wrong number of arguments: 2, was expecting 3 \n"},
    {"SliderNewIsUninitialised", "local s = cc.ControlSlider:new() return tolua.type(s), s:getThumbSprite()",
     "\"cc.ControlSlider\", nil"},
    {"SliderValueClampedToRange",
     "local s = cc.ControlSlider:create(sprite('bar.png'), sprite('bar.png'), sprite()) s:setMaximumValue(10) "
     "s:setValue(12) return s:getValue()",
     "10"},
    // Button: the one-argument form takes a nine-slice sprite, never a text.
    {"ButtonOneText", "return cc.ControlButton:create('x')",
     "error: cc.ControlButton:create has wrong number of arguments: 1, was expecting 3"},
    {"ButtonTitleFontSize", "local b = cc.ControlButton:create('Go', '', 20) return b:getTitleForState(1), b:getCurrentTitle()",
     "\"Go\", \"Go\""},
    {"ButtonAnyStateNumberFallsBackToNormal", "return cc.ControlButton:create('Go', '', 20):getTitleForState(77)", "\"Go\""},
    {"ButtonTitlePerState",
     "local b = cc.ControlButton:create('Go', '', 20) b:setTitleForState('Hi', 2) b:setHighlighted(true) "
     "return b:getCurrentTitle(), b:getState()",
     "\"Hi\", 2"},
    {"ButtonSpriteForm", "return tolua.type(cc.ControlButton:create(ccui.Scale9Sprite:create(dir..'box.png')))",
     "\"cc.ControlButton\""},
    {"ButtonPreferredSize",
     "local b = cc.ControlButton:create('Go', '', 20) b:setPreferredSize({width=100,height=40}) return b:getContentSize()",
     "{height=40,width=100}"},
    // Switch: counts 4 and 6; setOn 1 and 2.
    {"SwitchSetOnNumber", "return cc.ControlSwitch:create(sprite(), sprite(), sprite(), sprite()):setOn(3)",
     "error: cc.ControlSwitch:setOn has wrong number of arguments: 1, was expecting 2 \n"},
    {"SwitchSetOnTwo", "local w = cc.ControlSwitch:create(sprite(), sprite(), sprite(), sprite()) w:setOn(false, true) return w:isOn()",
     "false"},
    {"SwitchCreateFive", "return cc.ControlSwitch:create(sprite(), sprite(), sprite(), sprite(), nil)",
     "error: cc.ControlSwitch:create has wrong number of arguments: 5, was expecting 6"},
    {"SwitchWithLabels",
     "return cc.ControlSwitch:create(sprite(), sprite(), sprite(), sprite(), cc.Label:create(), cc.Label:create()):isOn()",
     "true"},
    // Stepper keeps double precision.
    {"StepperDoubleValue",
     "local st = cc.ControlStepper:create(sprite(), sprite()) st:setMaximumValue(1e10) st:setValue(0.1) "
     "return st:getValue() == 0.1",
     "true"},
    {"StepperWraps",
     "local st = cc.ControlStepper:create(sprite(), sprite()) st:setWraps(true) st:setValue(101) return st:getValue()", "0"},
    // Pickers and the potentiometer.
    {"ColourPickerLowerCaseAccessor",
     "local p = cc.ControlColourPicker:create() return tolua.type(p:getcolourPicker()), tolua.type(p:getHuePicker())",
     "\"cc.ControlSaturationBrightnessPicker\", \"cc.ControlHuePicker\""},
    {"HuePickerPlacedInItsTarget",
     "local n = cc.Node:create() local h = cc.ControlHuePicker:create(n, {x=3,y=4}) "
     "return h:getParent() == n, h:getStartPos()",
     "true, {x=3,y=4}"},
    {"PotentiometerAngle",
     "return cc.ControlPotentiometer:new():angleInDegreesBetweenLineFromPoint_toPoint_toLineFromPoint_toPoint("
     "{x=0,y=0}, {x=0,y=1}, {x=0,y=0}, {x=1,y=0})",
     "-90"},
    {"PotentiometerFromFiles",
     "local p = cc.ControlPotentiometer:create(dir..'box.png', dir..'box.png', dir..'box.png') p:setValue(0.5) "
     "return p:getProgressTimer():getPercentage()",
     "50"},
    // Scroll and table views.
    {"ScrollViewCreateSize", "return cc.ScrollView:create({width=50,height=60}):getViewSize()", "{height=60,width=50}"},
    {"ScrollViewCreateNumber", "return cc.ScrollView:create(5)",
     "error: cc.ScrollView:create has wrong number of arguments: 1, was expecting 1"},
    {"ScrollViewZoomText", "return cc.ScrollView:create():setZoomScale('x')",
     "error: cc.ScrollView:setZoomScale has wrong number of arguments: 1, was expecting 1 \n"},
    {"ScrollViewZoomClamped", "local v = cc.ScrollView:create() v:setMaxScale(3) v:setZoomScale(5) return v:getZoomScale()",
     "3"},
    {"TableViewCreateNotATable", "local t = cc.TableView:create(5) return tolua.type(t), t:getViewSize()",
     "\"cc.TableView\", {height=0,width=0}"},
    {"TableViewCreateThreeArguments", "return cc.TableView:create({width=1,height=1}, nil, 3)",
     "error: 'create' function of TableView wrong number of arguments: 3, was expecting 1\n"},
    {"TableViewUnregisterWithoutNumber", "return cc.TableView:create({width=1,height=1}):unregisterScriptHandler()",
     "error: cc.TableView:unregisterScriptHandler has wrong number of arguments: 0, was expecting 1\n"},
    {"ScrollViewUnregisterTwoBlanks", "return cc.ScrollView:create():unregisterScriptHandler()",
     "error: cc.ScrollView:unregisterScriptHandler function of ScrollView  has wrong number of arguments: 0, was "
     "expecting 1\n"},
    {"TableViewHasItsOwnSetDelegate", "return cc.TableView.setDelegate ~= cc.ScrollView.setDelegate", "true"},
    {"CellAtIndexWithoutCells", "return cc.TableView:create({width=1,height=1}):cellAtIndex(0)", "nil"},
    {"ControlRegisterOneArgument", "return cc.Control:create():registerControlEventHandler(print)",
     "error: cc.Control:registerControlEventHandler function of Control has wrong number of arguments: 1, was "
     "expecting 2\n"},
    {"ControlUnregisterTwoBlanks", "return cc.Control:create():unregisterControlEventHandler()",
     "error: cc.Control:unregisterControlEventHandler function of Control  has wrong number of arguments: 0, was "
     "expecting 1\n"},
};

// Names the tests by row instead of by index, for example
// Extension/ExtensionEdgeCaseTest.AnswersAsTheFormSays/SliderThreeSprites, so that a filter can
// pick one and a new row does not rename the others.
INSTANTIATE_TEST_SUITE_P(Extension, ExtensionEdgeCaseTest, ::testing::ValuesIn(kEdgeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExtensionBindingTest, ShortNameAndRunTimeTypeNameTheExtensionClasses)
{
    // The extension step runs after the ui step: its scroll view wins the short
    // name. Both run here in the program's order, as another test may have run
    // the ui step again since this fixture ran the extension step.
    lua_module_register_ui(L);
    // Must follow the ui step, since both write the entry "ScrollView" and the later one stays.
    lua_module_register_extension(L);
    EXPECT_EQ(g_lua_type_by_class_name["ScrollView"], "cc.ScrollView");
    // Shared under the base type cc.Ref on purpose: the type printed below must come from the
    // object's run-time class, and isEnabled can be called only if that class's methods are
    // reached.
    share("native", cocos2d::extension::ControlButton::create(), "cc.Ref");
    // The same check with another base type, cc.Node, and a class that is no control.
    share("cell", cocos2d::extension::TableViewCell::create(), "cc.Node");
    EXPECT_EQ(run("return tolua.type(native), tolua.type(cell), native:isEnabled()"),
              "\"cc.ControlButton\", \"cc.TableViewCell\", true");
}

// --- controls from touches --------------------------------------------------------------------

// A 100 x 40 button centred at (100, 100) whose handler for `mask` logs the
// event values it hears.
const char* const kButtonScene = R"lua(
    button = cc.ControlButton:create('Go', '', 20)
    button:setPreferredSize({width = 100, height = 40})
    button:setPosition(100, 100)
    scene:addChild(button)
    heard = {}
    button:registerControlEventHandler(function(sender, event)
        heard[#heard + 1] = (sender == button and '' or '?') .. event
    end, %d)
    return 1
)lua";

// One touch on the button of kButtonScene, which covers x 50 to 150 and y 80 to 120, and the
// events its handler must hear.
struct TouchCase
{
    const char* name;
    // The events to register for, one bit each: 32 is touch up inside alone, 0x1FF is all nine
    // bits from 1 to 256.
    int mask;
    // Where the touch begins and ends, in the same coordinates as the button's position.
    float fromX, fromY, toX, toY;
    // How many moves lie between touch down and touch up; 0 makes it a plain tap without drag
    // events.
    int steps;
    // The event values in the order heard, with a blank between them, inside the quotes that run()
    // prints around a text.
    const char* heard;
};

class ControlTouchTest : public ExtensionBindingTest, public ::testing::WithParamInterface<TouchCase>
{
};

// The handler writes a "?" before an event whose sender is not the button, so the comparison
// checks the sender along with the order and number of the events.
TEST_P(ControlTouchTest, ButtonReportsEachEventOnceToTheHandlerOfItsBit)
{
    const TouchCase& c = GetParam();
    char code[1024];
    // The scene text is a format whose %d takes the mask. A percent sign added to the script would
    // have to be doubled, and the text must stay below the buffer's 1024 characters, or snprintf
    // cuts it off.
    std::snprintf(code, sizeof code, kButtonScene, c.mask);
    ASSERT_EQ(run(code), "1");
    globals.insert(globals.end(), {"button", "heard"});
    drag(cocos2d::Vec2(c.fromX, c.fromY), cocos2d::Vec2(c.toX, c.toY), c.steps);
    EXPECT_EQ(run("return table.concat(heard, ' ')"), c.heard);
}

// DragWithin hears down (1), one drag inside (2) for each of its two moves, and up inside (32). In
// DragOut the moves reach y 150 and 200, both above the button's top edge at 120: the first is the
// exit (16), the second a drag outside (4), and the release is up outside (64). OnlyUpInside
// repeats DragWithin's touch with a narrower mask, so just the 32 is left.
const TouchCase kTouchCases[] = {
    {"TapInside", 0x1FF, 100, 100, 100, 100, 0, "\"1 32\""},
    {"DragWithin", 0x1FF, 90, 100, 110, 100, 2, "\"1 2 2 32\""},
    {"DragOut", 0x1FF, 100, 100, 100, 200, 2, "\"1 16 4 64\""},
    {"OnlyUpInside", 32, 90, 100, 110, 100, 2, "\"32\""},
    {"TouchOutside", 0x1FF, 300, 300, 300, 300, 0, "\"\""},
};

INSTANTIATE_TEST_SUITE_P(Extension, ControlTouchTest, ::testing::ValuesIn(kTouchCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A turned button takes the touches on itself, not those beside it that its
// upright bounding box would hold.
TEST_F(ExtensionBindingTest, ATurnedButtonTakesOnlyTheTouchesOnItself)
{
    char code[1024];
    // Registers for touch down (1) and touch up inside (32), the two events of a tap that hits.
    std::snprintf(code, sizeof code, kButtonScene, 1 + 32);
    ASSERT_EQ(run(code), "1");
    globals.insert(globals.end(), {"button", "heard"});
    // Turned 45 degrees clockwise, its long side runs down to the right.
    ASSERT_EQ(run("button:setRotation(45) return 1"), "1");
    // This point is 25 right of and 25 above the centre. That is about 35 across the turned
    // button, whose half height is 20, so it misses; the upright bounding box reaches about 49
    // each way and would hold it.
    tap(cocos2d::Vec2(125, 125));
    EXPECT_EQ(run("return table.concat(heard, ' ')"), "\"\"");
    // 25 right of and 25 below the centre is about 35 along the turned long side, within its half
    // width of 50, and 0 across it, so this tap hits.
    tap(cocos2d::Vec2(125, 75));
    EXPECT_EQ(run("return table.concat(heard, ' ')"), "\"1 32\"");
}

TEST_F(ExtensionBindingTest, UnregisteringTheLowestBitReleasesTheSharedFunction)
{
    char code[1024];
    // One function is registered for two bits, so both bits share one handler id.
    std::snprintf(code, sizeof code, kButtonScene, 1 + 32);
    ASSERT_EQ(run(code), "1");
    globals.insert(globals.end(), {"button", "heard"});
    tap(cocos2d::Vec2(100, 100));
    ASSERT_EQ(run("return table.concat(heard, ' ')"), "\"1 32\"");

    // The mask names both bits, yet only the lowest one, bit 0, loses its entry; the function
    // behind the shared id is released with it. The log is emptied in the same chunk, so whatever
    // the next tap adds would show.
    ASSERT_EQ(run("button:unregisterControlEventHandler(32 + 1) heard = {} return 1"), "1");
    tap(cocos2d::Vec2(100, 100));
    // Bit 5 still names the id, whose function is gone.
    EXPECT_EQ(run("return #heard"), "0");
    auto* button = static_cast<cocos2d::Ref*>(nullptr);
    lua_getglobal(L, "button");
    // The handler manager looks handlers up by the native object, so the pointer is taken out of
    // the Lua global, which still holds the button.
    button = static_cast<cocos2d::Ref*>(tolua_tousertype(L, -1, nullptr));
    lua_settop(L, 0);
    auto* handlers = cocos2d::ScriptHandlerMgr::getInstance();
    // Bit 0 was the lowest bit of the mask, so its entry is gone and the lookup gives 0.
    EXPECT_EQ(handlers->getObjectHandler(button, cocos2d::handler_type::CONTROL_EVENT_BIT0), 0);
    // Type 12 is the entry of bit 5, the event 32.
    EXPECT_NE(handlers->getObjectHandler(button, static_cast<cocos2d::handler_type>(12)), 0);
}

TEST_F(ExtensionBindingTest, SliderDraggedAcrossReportsItsValues)
{
    // Event 256 is the value change. The bar is 40 wide and centred at x 100, so it spans 80 to
    // 120, and the slider keeps its default range of 0 to 1.
    ASSERT_EQ(run(R"lua(
        slider = cc.ControlSlider:create(sprite('bar.png'), sprite('bar.png'), sprite())
        slider:setPosition(100, 100)
        scene:addChild(slider)
        values = {}
        slider:registerControlEventHandler(function(s) values[#values + 1] = s:getValue() end, 256)
        return 1)lua"),
              "1");
    globals.insert(globals.end(), {"slider", "values"});
    drag(cocos2d::Vec2(90, 100), cocos2d::Vec2(110, 100), 2);
    // At x 90 the touch is 10 of 40 along the bar, which gives 0.25; at x 110 it is 30 of 40,
    // which gives 0.75. The first value is reported at the touch down already, and the release
    // ends the selection.
    EXPECT_EQ(run("return values[1], values[#values], slider:isSelected()"), "0.25, 0.75, false");
}

TEST_F(ExtensionBindingTest, SwitchFlipsOnATapAndFollowsADrag)
{
    // The switch starts on, so the tap below must turn it off and the drag to the right must turn
    // it on again.
    ASSERT_EQ(run(R"lua(
        mask = cc.Sprite:create(dir .. 'bar.png')
        switch = cc.ControlSwitch:create(mask, sprite(), sprite(), sprite())
        switch:setPosition(100, 100)
        scene:addChild(switch)
        changes = 0
        switch:registerControlEventHandler(function() changes = changes + 1 end, 256)
        return switch:isOn())lua"),
              "true");
    globals.insert(globals.end(), {"mask", "switch", "changes"});
    tap(cocos2d::Vec2(100, 100));
    // A tap flips the switch without counting as a move.
    EXPECT_EQ(run("return switch:isOn(), changes, switch:hasMoved()"), "false, 1, false");
    drag(cocos2d::Vec2(85, 100), cocos2d::Vec2(118, 100), 3);
    // The drag makes three moves but adds a single change, so the event comes once per flip and
    // not once per move.
    EXPECT_EQ(run("return switch:isOn(), changes, switch:hasMoved()"), "true, 2, true");
}

TEST_F(ExtensionBindingTest, StepperTapsStepWithinTheRange)
{
    // Two 12 x 12 sprites side by side make the control 24 wide. Centred at x 100 it spans 88 to
    // 112, so x 94 and 106 are the middles of its two halves.
    ASSERT_EQ(run(R"lua(
        stepper = cc.ControlStepper:create(sprite(), sprite())
        stepper:setPosition(100, 100)
        stepper:setMaximumValue(2)
        scene:addChild(stepper)
        return stepper:getContentSize())lua"),
              "{height=12,width=24}");
    globals.emplace_back("stepper");
    // One tap more than the range allows: the value goes 1, 2 and stays at the maximum of 2.
    for (int i = 0; i < 3; ++i)
        tap(cocos2d::Vec2(106, 100)); // the plus half
    EXPECT_EQ(run("return stepper:getValue()"), "2");
    tap(cocos2d::Vec2(94, 100)); // the minus half
    // One step down from 2. Had the third tap been counted beyond the maximum, this would not be
    // 1.
    EXPECT_EQ(run("return stepper:getValue()"), "1");
}

TEST_F(ExtensionBindingTest, ColourPickerFollowsItsHueRingAndSquare)
{
    // The picker is centred at (240, 160); the touches below are measured from there.
    ASSERT_EQ(run(R"lua(
        picker = cc.ControlColourPicker:create()
        picker:setPosition(240, 160)
        scene:addChild(picker)
        changes = 0
        picker:registerControlEventHandler(function() changes = changes + 1 end, 256)
        return picker:getContentSize())lua"),
              "{height=150,width=150}");
    globals.insert(globals.end(), {"picker", "changes"});
    // 50 straight above the centre, which is an angle of 90 degrees and so a hue of 90.
    tap(cocos2d::Vec2(240, 210)); // the ring straight above the centre
    EXPECT_EQ(run("return picker:getHuePicker():getHue(), changes"), "90, 1");
    tap(cocos2d::Vec2(280, 200)); // the square's upper right corner
    // At full saturation and brightness a hue of 90 lies halfway between yellow (60) and green
    // (120): red is half of 255, rounded to 128, green is 255 and blue 0. The second change shows
    // that each tap reported once.
    EXPECT_EQ(run("local c = picker:getColor() return c.r, c.g, c.b, changes"), "128, 255, 0, 2");
}

TEST_F(ExtensionBindingTest, PotentiometerTurnsWithTheTouch)
{
    // The first image is the 40 x 8 bar, which around (100, 100) spans y 96 to 104; that is why
    // the drag below starts only 3 above the centre.
    ASSERT_EQ(run(R"lua(
        knob = cc.ControlPotentiometer:create(dir..'bar.png', dir..'box.png', dir..'box.png')
        knob:setPosition(100, 100)
        scene:addChild(knob)
        return knob:getValue())lua"),
              "0");
    globals.emplace_back("knob");
    // A quarter turn clockwise around the centre, from above to the right.
    drag(cocos2d::Vec2(100, 103), cocos2d::Vec2(110, 100), 1);
    // A quarter turn is 90 of 360 degrees, hence 0.25 of the default range 0 to 1, and the
    // progress timer shows the same as 25 percent.
    EXPECT_EQ(run("return knob:getValue(), knob:getProgressTimer():getPercentage()"), "0.25, 25");
}

// --- table and scroll views -------------------------------------------------------------------

// A vertical 100 x 100 table view at the scene's origin whose cell handler
// logs the indices it is asked for.
const char* const kTableScene = R"lua(
    asked = {}
    view = cc.TableView:create({width = 100, height = 100})
    view:setDirection(1)
    view:setVerticalFillOrder(0)
    view:registerScriptHandler(function(t, i) return 10, 100 end, 6)
    view:registerScriptHandler(function(t, i)
        asked[#asked + 1] = i
        local cell = t:dequeueCell() or cc.TableViewCell:new()
        return cell
    end, 7)
    scene:addChild(view)
    return 1
)lua";

// One count handler and the content height the table must have after a reload with it.
struct CountCase
{
    const char* name;
    // Lua source put in as the handler argument; it need not be a function, as NotAFunction shows.
    const char* handler;
    // The count times the row height of 10 that kTableScene's size handler gives, as run() prints
    // it.
    const char* contentHeight;
};

class TableCountTest : public ExtensionBindingTest, public ::testing::WithParamInterface<CountCase>
{
};

TEST_P(TableCountTest, TheCountHandlerSetsTheContentLength)
{
    // The scene registers the size and cell handlers but no count handler, so the count under test
    // is the only one in play.
    ASSERT_EQ(run(kTableScene), "1");
    globals.insert(globals.end(), {"asked", "view"});
    const std::string code = std::string("view:registerScriptHandler(") + GetParam().handler +
                             ", 8) view:reloadData() return view:getContainer():getContentSize().height";
    EXPECT_EQ(run(code), GetParam().contentHeight);
}

// 20 rows of 10 make 200. A count of 3.9 is cut to 3 and gives 30, and the text '5' is taken as a
// number and gives 50. A handler that raises, returns nothing or is no function counts as 0 rows,
// and the chunk still runs to its end.
const CountCase kCountCases[] = {
    {"Whole", "function() return 20 end", "200"},
    {"Truncated", "function() return 3.9 end", "30"},
    {"NumericText", "function() return '5' end", "50"},
    {"Raises", "function() error('no count') end", "0"},
    {"Nothing", "function() end", "0"},
    {"NotAFunction", "'text'", "0"},
};

INSTANTIATE_TEST_SUITE_P(Extension, TableCountTest, ::testing::ValuesIn(kCountCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExtensionBindingTest, SizeHandlerGivesHeightThenWidth)
{
    ASSERT_EQ(run(kTableScene), "1");
    globals.insert(globals.end(), {"asked", "view"});
    // In direction 0 the cells lie side by side, so the width decides: three cells of height 40
    // and width 25 make 75. When the handler returns just 7, that is the height; the missing width
    // counts as 0, and so does the content's.
    EXPECT_EQ(run(R"lua(
        view:setDirection(0)
        view:registerScriptHandler(function() return 3 end, 8)
        view:registerScriptHandler(function() return 40, 25 end, 6)
        view:reloadData()
        local wide = view:getContainer():getContentSize().width
        view:registerScriptHandler(function() return 7 end, 6)
        view:reloadData()
        return wide, view:getContainer():getContentSize().width)lua"),
              "75, 0");
}

TEST_F(ExtensionBindingTest, ReloadAsksForTheVisibleCellsAndRefusesOtherClasses)
{
    ASSERT_EQ(run(kTableScene), "1");
    globals.insert(globals.end(), {"asked", "view"});
    // Rows of 10 fill the 100-high view with indices 0 to 9. Row 10 starts exactly on the lower
    // edge and is still asked for, which makes eleven.
    EXPECT_EQ(run("view:registerScriptHandler(function() return 30 end, 8) view:reloadData() "
                  "return table.concat(asked, ' '), tolua.type(view:cellAtIndex(0))"),
              "\"0 1 2 3 4 5 6 7 8 9 10\", \"cc.TableViewCell\"");
    // A node that is not a cell gives the engine no cell.
    EXPECT_EQ(run("view:registerScriptHandler(function() return cc.Node:create() end, 7) view:reloadData() "
                  "return view:cellAtIndex(0)"),
              "nil");
}

// A cell handler answering a freed cell gives the engine no cell, and the
// log names the handler and the row, as a freed argument's error names its
// binding: the row is not left blank in silence.
TEST_F(ExtensionBindingTest, ACellHandlerAnsweringAFreedCellIsNamedInTheLog)
{
    ASSERT_EQ(run(kTableScene), "1");
    globals.insert(globals.end(), {"asked", "view", "freed"});
    ASSERT_EQ(run("freed = cc.TableViewCell:create() return 1"), "1");
    // A created cell is held by the autorelease pool alone, so clearing the pool frees it while
    // the Lua global still names it. The view outlives this because the scene retains it.
    cocos2d::PoolManager::getInstance()->getCurrentPool()->clear();
    // Starts after the setup and before the reload, so that the messages of the reload are
    // captured.
    LogCapture log;
    // The line breaks inside the chunk matter: the cell handler begins on its second line, and the
    // log is expected to name it as test:2.
    EXPECT_EQ(run("view:registerScriptHandler(function() return 5 end, 8)\n"
                  "view:registerScriptHandler(function(t, i)\n"
                  "    if i == 2 then return freed end\n"
                  "    return t:dequeueCell() or cc.TableViewCell:new()\n"
                  "end, 7)\n"
                  "view:reloadData() return view:cellAtIndex(2), tolua.type(view:cellAtIndex(1))"),
              "nil, \"cc.TableViewCell\"");
    // Each time the row is asked for (the reload and the scroll update that follows).
    size_t said = 0;
    for (const std::string& line : log.lines()) {
        // Other messages may be logged meanwhile; only those about the freed object are compared.
        if (line.find("invalid 'cobj'") == std::string::npos)
            continue;
        ++said;
        EXPECT_EQ(line, "[LUA ERROR] invalid 'cobj' in the answer of the handler at test:2 (cc.TableView cell at index 2)");
    }
    // At least one message is asked for instead of an exact number, since the row may be requested
    // more than once. The captured lines are printed if there is none.
    EXPECT_GE(said, 1u) << ::testing::PrintToString(log.lines());
}

TEST_F(ExtensionBindingTest, DraggingScrollsRecyclesCellsAndTellsTheDelegate)
{
    ASSERT_EQ(run(kTableScene), "1");
    globals.insert(globals.end(), {"asked", "view", "log"});
    // The numbers are handler types: 0 scroll, 5 cell about to be recycled, 2 cell touched.
    // `asked` is emptied after the reload, so that later entries can come only from the scrolling.
    ASSERT_EQ(run(R"lua(
        log = {scroll = 0, recycle = 0, touched = -1}
        view:setDelegate()
        view:registerScriptHandler(function(t) log.scroll = log.scroll + 1 log.view = (t == view) end, 0)
        view:registerScriptHandler(function() log.recycle = log.recycle + 1 end, 5)
        view:registerScriptHandler(function(t, cell) log.touched = cell:getIdx() end, 2)
        view:registerScriptHandler(function() return 40 end, 8)
        view:reloadData()
        asked = {}
        return 1)lua"),
              "1");
    // Moves the touch up by 80 in a view 100 high with rows of 10, enough to push rows out at one
    // edge and call for new ones at the other.
    drag(cocos2d::Vec2(50, 10), cocos2d::Vec2(50, 90), 4);
    EXPECT_EQ(run("return log.scroll > 0, log.view, log.recycle > 0, #asked > 0"), "true, true, true, true");
    // A tap on the top cell reports it.
    tap(cocos2d::Vec2(50, 95));
    // Which row lies under the tap depends on how far the content has moved, so the test asks only
    // that an index has replaced the initial -1.
    EXPECT_NE(run("return log.touched"), "-1");
}

TEST_F(ExtensionBindingTest, ScrollViewHandlerHearsAnEmptyText)
{
    // The offset change calls the handler before it returns, so the result can be read in the same
    // chunk. Were the handler not called, `got` would be nil and indexing it would raise an error,
    // which fails the comparison.
    EXPECT_EQ(run(R"lua(
        local v = cc.ScrollView:create({width = 50, height = 50})
        v:setDelegate()
        local got
        v:registerScriptHandler(function(a, b) got = {type(a), a, b} end, 0)
        v:setContentOffset({x = 0, y = -10})
        return got[1], got[2], got[3])lua"),
              "\"string\", \"\", nil");
}

TEST_F(ExtensionBindingTest, ReplacingAHandlerReleasesTheFirstAndUnregisterRestoresTheDefault)
{
    ASSERT_EQ(run(kTableScene), "1");
    globals.insert(globals.end(), {"asked", "view"});
    // The second count replaces the first: 2 rows of 10 give 20, not 40 or 60. With no count
    // handler left, the table falls back to 0 rows.
    EXPECT_EQ(run(R"lua(
        view:registerScriptHandler(function() return 4 end, 8)
        view:registerScriptHandler(function() return 2 end, 8)
        view:reloadData()
        local second = view:getContainer():getContentSize().height
        view:unregisterScriptHandler(8)
        view:reloadData()
        return second, view:getContainer():getContentSize().height)lua"),
              "20, 0");
}

// Each handler a reload calls may take the table view out of the scene that
// alone held it; the reload stops there and the view goes once it returns.
struct ReloadRemovalCase
{
    const char* name;
    // The number the handler is registered under; it is written into the script as text.
    int handlerType;
    const char* answer; // what the handler returns once it removed the view
};

class TableReloadRemovalTest : public ExtensionBindingTest, public ::testing::WithParamInterface<ReloadRemovalCase>
{
};

TEST_P(TableReloadRemovalTest, AHandlerRemovingTheViewDuringAReloadEndsTheReload)
{
    ASSERT_EQ(run(kTableScene), "1");
    globals.insert(globals.end(), {"asked", "view", "calls", "gone"});
    // This first reload fills the view, so the second one has cells to recycle. Without it the
    // CellWillRecycle handler would have nothing to be called for.
    ASSERT_EQ(run("view:setDelegate() view:registerScriptHandler(function() return 30 end, 8) view:reloadData() "
                  "return #asked > 0"),
              "true");
    // One turn of the main loop drains the autorelease pool, whose reference would otherwise keep
    // the view alive after its removal.
    director->mainLoop(1.0f / 60); // the view is held by the scene alone
    const auto& c = GetParam();
    // `gone` refers to the view weakly, so it can tell whether the view went without keeping it.
    // The handler clears the global `view` on its first call, and the local `v` still names the
    // object for the call in progress. After the removal the handler returns a normal answer, so a
    // reload that stops does so because of the removal.
    const std::string code = std::string(R"lua(
        calls = 0
        gone = setmetatable({view}, {__mode = 'v'})
        view:registerScriptHandler(function(t, ...)
            calls = calls + 1
            if view then
                view:removeFromParent()
                view = nil
                collectgarbage()
            end
            return )lua") + c.answer + R"lua(
        end, )lua" + std::to_string(c.handlerType) + R"lua()
        local v = view
        v:reloadData()
        return 1)lua";
    EXPECT_EQ(run(code), "1");
    // Runs as a chunk of its own so that the local `v` is out of reach when the collector runs.
    // One call means that the reload asked for nothing more after the removal; the view counts as
    // gone whether its Lua object was collected or just its native one was freed.
    EXPECT_EQ(run("collectgarbage() return calls, gone[1] == nil or tolua.isnull(gone[1])"), "1, true");
    // The scene goes on.
    EXPECT_EQ(run("local l = cc.Layer:create() scene:addChild(l) return l:getParent() == scene"), "true");
}

// A tap that ends on a cell unhighlights it, then reports it touched; an
// unhighlight handler that takes the table out of the scene that alone held it
// ends the tap there, and the table goes once the tap is over.
TEST_F(ExtensionBindingTest, AnUnhighlightHandlerRemovingTheTableEndsTheTapBeforeTheCellIsTouched)
{
    ASSERT_EQ(run(kTableScene), "1");
    globals.insert(globals.end(), {"asked", "view", "heard", "gone"});
    // Type 4 is the unhighlight handler and type 2 the touched one. Both write to one list, so the
    // result shows their order as well as which of them ran.
    ASSERT_EQ(run(R"lua(
        view:setDelegate()
        view:registerScriptHandler(function() return 30 end, 8)
        view:reloadData()
        heard = {}
        gone = setmetatable({view}, {__mode = 'v'})
        view:registerScriptHandler(function()
            heard[#heard + 1] = 'unhighlight'
            if view then view:removeFromParent() view = nil collectgarbage() end
        end, 4)
        view:registerScriptHandler(function() heard[#heard + 1] = 'touched' end, 2)
        return 1)lua"),
              "1");
    director->mainLoop(1.0f / 60); // the view is held by the scene alone
    // The middle of the 100 x 100 view, which the 30 rows fill, so the tap lands on a cell.
    tap(cocos2d::Vec2(50, 50));
    // Another turn of the loop, so that references still waiting in the autorelease pool are
    // dropped before the view is checked.
    director->mainLoop(1.0f / 60);
    EXPECT_EQ(run("collectgarbage() return table.concat(heard, ' '), gone[1] == nil or tolua.isnull(gone[1])"),
              "\"unhighlight\", true");
}

TEST_F(ExtensionBindingTest, TableAndScrollViewsRemovedByTheirHandlersWhileScriptsChangeThemAreLeftAlone)
{
    ASSERT_EQ(run(kTableScene), "1");
    globals.insert(globals.end(), {"asked", "view", "zoomed", "scrolled", "sv"});
    // The scroll view gets a container and a script delegate here, but its handlers are registered
    // only later, so nothing in this setup is counted.
    ASSERT_EQ(run(R"lua(
        view:registerScriptHandler(function() return 30 end, 8)
        view:reloadData()
        sv = cc.ScrollView:create({width = 50, height = 50})
        sv:setContainer(cc.Layer:create())
        sv:setDelegate()
        scene:addChild(sv)
        zoomed, scrolled = 0, 0
        return 1)lua"),
              "1");
    director->mainLoop(1.0f / 60); // both views are held by the scene alone
    // The locals `v` and `s` name the views throughout the calls, since the handlers clear the
    // globals. Setting the zoom to 0.5 calls the zoom handler once; a scroll call would follow,
    // but the view has left the scene by then, so `scrolled` stays 0.
    EXPECT_EQ(run(R"lua(
        -- A cell asked for by an insertion removes the table.
        view:registerScriptHandler(function()
            if view then view:removeFromParent() view = nil collectgarbage() end
            return cc.TableViewCell:new()
        end, 7)
        local v = view
        v:insertCellAtIndex(0)
        -- The zoom handler removes the scroll view before its scroll is heard.
        sv:registerScriptHandler(function() scrolled = scrolled + 1 end, 0)
        sv:registerScriptHandler(function()
            zoomed = zoomed + 1
            sv:removeFromParent() sv = nil collectgarbage()
        end, 1)
        local s = sv
        s:setZoomScale(0.5)
        return zoomed, scrolled)lua"),
              "1, 0");
}

// Each answer is a valid one for its handler, a count, a height and width, or a cell, so an
// unfinished reload cannot be blamed on a refused answer. With a count of 30, for example, the
// reload would go on to ask for sizes.
const ReloadRemovalCase kReloadRemovalCases[] = {
    {"CellCount", 8, "30"},
    {"CellSize", 6, "10, 100"},
    {"CellAtIndex", 7, "cc.TableViewCell:new()"},
    {"CellWillRecycle", 5, "nil"},
};

INSTANTIATE_TEST_SUITE_P(Extension, TableReloadRemovalTest, ::testing::ValuesIn(kReloadRemovalCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace bindingtest
