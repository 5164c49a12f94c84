// Module ccui from Lua: the generated forms' edge cases, widgets driven by
// injected touches and typed text with Lua listeners, handler records and
// focus listeners.

#include "UiFixture.h"

#include "engine/ui/UIButton.h"
#include "engine/ui/UIEditBox.h"
#include "engine/ui/UITextField.h"
#include "script/ScriptHandlerMgr.h"
#include "script/registry/ObjectRegistry.h"

namespace bindingtest {
namespace {

// One row of the table-driven half: a Lua chunk and the exact text that run() must give for it. As
// the rows show, results are joined by ", ", strings come in double quotes, tables are written as
// {key=value} with sorted keys and no spaces, a raised error becomes text beginning "error: ", and
// a chunk that returns nothing gives an empty text.
struct Case
{
    // Becomes the last part of the test's name, so it must be unique within the table and hold
    // nothing but letters and digits, or gtest refuses the suite when it starts.
    const char* name;
    // Runs as a chunk of its own. The global `dir` is the folder prefix of the test images; a row
    // that needs several statements ends with its own `return`.
    const char* code;
    // Compared to the last character, including the uneven endings of the messages: some end in "
    // \n", some in "\n ", some in "\n" and some in nothing. Tidying one of them here makes its row
    // fail.
    const char* expected;
};

// Joins the Lua fixture to gtest's parameter interface, so that one test body serves the whole
// table and a failure names its row.
class UiEdgeCaseTest : public UiBindingTest, public ::testing::WithParamInterface<Case>
{
};

TEST_P(UiEdgeCaseTest, AnswersAsTheGeneratedFormSays)
{
    // run() returns a std::string, so the comparison with the expected C string is by content and
    // not by pointer.
    EXPECT_EQ(run(GetParam().code), GetParam().expected);
}

// Many rows pin what happens when no overload fits. A wrong count is reported with the number
// given; a right count with a wrong type can read "1, was expecting 1", as in Scale9CreateBadType,
// or "invalid arguments in function ...", depending on the method. Numbers meant as integers lose
// their fraction: 42.9 gives a percent of 42 and 10.7 a maximum length of 10. Lengths count
// characters, so '你好a' is 3, though it takes 7 bytes in UTF-8. ListenerNotAFunction expects an
// empty text: the call neither raises an error nor returns a value.
const Case kEdgeCases[] = {
    // Scale9Sprite: overload orders and counts.
    {"Scale9RectThenFile", "return ccui.Scale9Sprite:create({x=1,y=2,width=3,height=4}, dir..'box.png'):getCapInsets()",
     "{height=4,width=3,x=1,y=2}"},
    {"Scale9FileThenRect", "return ccui.Scale9Sprite:create(dir..'box.png', {x=0,y=0,width=6,height=5}):getOriginalSize()",
     "{height=5,width=6}"},
    {"Scale9NilThenRectTakesTheTextForm", "return ccui.Scale9Sprite:create(nil, {x=0,y=0,width=2,height=2})", "nil"},
    {"Scale9InitFiveArguments", "return ccui.Scale9Sprite:create():init(1, 2, 3, 4, 5)",
     "error: ccui.Scale9Sprite:init has wrong number of arguments: 5, was expecting 6 \n"},
    {"Scale9CreateBadType", "return ccui.Scale9Sprite:create(true)",
     "error: ccui.Scale9Sprite:create has wrong number of arguments: 1, was expecting 1"},
    {"Scale9SetSpriteFrameBadType", "return ccui.Scale9Sprite:create():setSpriteFrame(1)",
     "error: invalid arguments in function 'lua_cocos2dx_ui_Scale9Sprite_setSpriteFrame'"},
    // Controls.
    {"ButtonOneFile", "local b = ccui.Button:create(dir..'box.png') return tolua.type(b), b:getContentSize()",
     "\"ccui.Button\", {height=12,width=12}"},
    {"ButtonFiveArguments", "return ccui.Button:create('a', 'b', 'c', 0, 1)",
     "error: ccui.Button:create has wrong number of arguments: 5, was expecting 0"},
    {"ButtonNewWithArgument", "return ccui.Button:new(1)",
     "error: ccui.Button:Button has wrong number of arguments: 1, was expecting 0 \n"},
    {"ButtonNewIsUsable", "local b = ccui.Button:new() b:setTitleText('ok') return b:getTitleText()", "\"ok\""},
    {"ButtonTextureKindNotANumber", "return ccui.Button:create():loadTextureNormal('a', 'x')",
     "error: invalid arguments in function 'lua_cocos2dx_ui_Button_loadTextureNormal'"},
    {"CheckBoxFourNames", "return ccui.CheckBox:create('a', 'b', 'c', 'd')",
     "error: ccui.CheckBox:create has wrong number of arguments: 4, was expecting 2"},
    {"LoadingBarFileAndPercent", "return ccui.LoadingBar:create('x', 1):getPercent()", "1"},
    {"LoadingBarFileAndBoolean", "return ccui.LoadingBar:create('x', true)",
     "error: ccui.LoadingBar:create has wrong number of arguments: 2, was expecting 2"},
    {"EditBoxFileForm", "return ccui.EditBox:create({width=100,height=30}, dir..'box.png'):getContentSize()",
     "{height=30,width=100}"},
    {"EditBoxNilFileForm", "return tolua.type(ccui.EditBox:create({width=10,height=10}, nil))", "\"ccui.EditBox\""},
    {"EditBoxSpriteForm",
     "local s = ccui.Scale9Sprite:create(dir..'box.png') return tolua.type(ccui.EditBox:create({width=9,height=9}, s))",
     "\"ccui.EditBox\""},
    {"EditBoxKeyboardNotice", "return ccui.EditBox:create({width=9,height=9}, ''):keyboardDidShow({})",
     "error: invalid arguments in function 'lua_cocos2dx_ui_EditBox_keyboardDidShow'"},
    {"EditBoxColourNotATable", "return ccui.EditBox:create({width=9,height=9}, ''):setFontColor(3)",
     "error: ccui.EditBox:setFontColor has wrong number of arguments: 1, was expecting 1 \n"},
    // Widget base.
    {"UpdateSizeAndPositionNumber", "return ccui.Widget:create():updateSizeAndPosition(3)",
     "error: ccui.Widget:updateSizeAndPosition has wrong number of arguments: 1, was expecting 0 \n"},
    {"DpadNavigationReturnsTheClass", "return ccui.Widget:enableDpadNavigation(true) == ccui.Widget", "true"},
    {"DpadNavigationTwoArguments", "return ccui.Widget:enableDpadNavigation(true, 1)",
     "error: ccui.Widget:enableDpadNavigation has wrong number of arguments: 2, was expecting 1\n "},
    {"NextFocusedWidgetSprite", "return ccui.Widget:create():findNextFocusedWidget(0, cc.Sprite:create())",
     "error: invalid arguments in function 'lua_cocos2dx_ui_Widget_findNextFocusedWidget'"},
    {"LayoutParameterSubclass",
     "local w = ccui.Widget:create() w:setLayoutParameter(ccui.LinearLayoutParameter:create()) "
     "return tolua.type(w:getLayoutParameter())",
     "\"ccui.LinearLayoutParameter\""},
    {"LayoutParameterWidget", "return ccui.Widget:create():setLayoutParameter(ccui.Widget:create())",
     "error: invalid arguments in function 'lua_cocos2dx_ui_Widget_setLayoutParameter'"},
    {"PositionTypeUnchecked", "return ccui.Widget:create():setPositionType(7):getPositionType()", "7"},
    {"CloneKeepsTheClass", "return tolua.type(ccui.Text:create('a', 'Arial', 12):clone())", "\"ccui.Text\""},
    // Slider, text widgets, text field.
    {"SliderOneArgument", "return ccui.Slider:create('a')",
     "error: ccui.Slider:create has wrong number of arguments: 1, was expecting 0"},
    {"SliderFileAndTable", "return ccui.Slider:create('a', {})",
     "error: ccui.Slider:create has wrong number of arguments: 2, was expecting 0"},
    {"SliderBallTexturesFive", "return ccui.Slider:create():loadSlidBallTextures('a', 'b', 'c', 0, 1)",
     "error: ccui.Slider:loadSlidBallTextures has wrong number of arguments: 5, was expecting 1 \n"},
    {"SliderPercentTruncated", "return ccui.Slider:create():setPercent(42.9):getPercent()", "42"},
    {"SliderBarKindText", "return ccui.Slider:create():loadBarTexture('a', 'x')",
     "error: invalid arguments in function 'lua_cocos2dx_ui_Slider_loadBarTexture'"},
    {"ShadowFourArguments", "return ccui.Text:create():enableShadow({}, {}, 1, 2)",
     "error: ccui.Text:enableShadow has wrong number of arguments: 4, was expecting 0 \n"},
    {"ShadowNotATable", "return ccui.Text:create():enableShadow(1)",
     "error: invalid arguments in function 'lua_cocos2dx_ui_Text_enableShadow'"},
    {"OutlineNoArgument", "return ccui.Text:create():enableOutline()",
     "error: ccui.Text:enableOutline has wrong number of arguments: 0, was expecting 1 \n"},
    {"TextCreateTwo", "return ccui.Text:create('a', 'b')",
     "error: ccui.Text:create has wrong number of arguments: 2, was expecting 0"},
    {"AtlasPropertyFour", "return ccui.TextAtlas:create():setProperty('1', 'a', 1, 1)",
     "error: ccui.TextAtlas:setProperty has wrong number of arguments: 4, was expecting 5 \n"},
    {"TextLengthInCharacters", "return ccui.Text:create('你好a', 'Arial', 12):getStringLength()", "3"},
    {"PlaceHolderColourAsColor4B", "return ccui.TextField:create():setPlaceHolderColor({r=255,g=0,b=0}):getPlaceHolderColor()",
     "{a=0,b=0,g=0,r=255}"},
    {"PlaceHolderColourNumber", "return ccui.TextField:create():setPlaceHolderColor(5)",
     "error: ccui.TextField:setPlaceHolderColor has wrong number of arguments: 1, was expecting 1 \n"},
    {"PasswordStyleNil", "return ccui.TextField:create():setPasswordStyleText(nil):getPasswordStyleText()", "\"\""},
    {"PasswordStyleTable", "return ccui.TextField:create():setPasswordStyleText({})",
     "error: invalid arguments in function 'lua_cocos2dx_ui_TextField_setPasswordStyleText'"},
    {"TextFieldCreateBadSize", "return ccui.TextField:create('a', 'b', 'x')",
     "error: ccui.TextField:create has wrong number of arguments: 3, was expecting 0"},
    {"MaxLengthTruncated", "return ccui.TextField:create():setMaxLength(10.7):getMaxLength()", "10"},
    // Hand-written methods.
    {"ListenerWithoutFunction", "return ccui.CheckBox:create():addEventListener()",
     "error: 'addEventListener' function of CheckBox has wrong number of arguments: 0, was expecting 1\n"},
    {"ListenerTwoFunctions", "return ccui.Slider:create():addEventListener(print, print)",
     "error: 'addEventListener' function of Slider has wrong number of arguments: 2, was expecting 1\n"},
    {"ListenerNotAFunction", "return ccui.CheckBox:create():addEventListener('x')", ""},
    {"MarginFromPartialTable",
     "local p = ccui.LayoutParameter:create() p:setMargin({left = 5}) return p:getMargin()",
     "{bottom=0,left=5,right=0,top=0}"},
    {"EditBoxHandlerCount", "return ccui.EditBox:create({width=9,height=9}, ''):registerScriptEditBoxHandler()",
     "error: ccui.EditBox:registerScriptEditBoxHandler function of EditBox  has wrong number of arguments: 0, was "
     "expecting 1\n"},
    {"FocusCreateWithArgument", "return cc.EventListenerFocus:create(1)",
     "error: cc.EventListenerFocus:create has wrong number of arguments: 1, was expecting 0\n"},
    {"FocusListenerMethods", "return tolua.type(cc.EventListenerFocus:create():clone())", "\"cc.EventListenerFocus\""},
};

// ValuesIn takes the length from the array, so a new row needs no count changed anywhere. The
// lambda replaces gtest's running numbers with the row's name, as in
// Ui/UiEdgeCaseTest.AnswersAsTheGeneratedFormSays/ButtonOneFile.
INSTANTIATE_TEST_SUITE_P(Ui, UiEdgeCaseTest, ::testing::ValuesIn(kEdgeCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Base of the tests with several steps. A setup script leaves its widgets and its event log in Lua
// globals, C++ injects touches and text, and later run() calls read the log back; a Lua local
// would be gone by then.
class UiWidgetLuaTest : public UiBindingTest
{
protected:
    // Gives the C++ object behind a Lua global, for checks that have no Lua method. The cast
    // starts from a void pointer, so nothing compares T with the real class: the caller must name
    // a type that the object has. The pointer is borrowed and lasts while the scene, Lua or
    // another owner keeps the widget.
    template <class T>
    T* native(const char* global)
    {
        lua_getglobal(L, global);
        auto* object = static_cast<T*>(tolua_tousertype(L, -1, nullptr));
        // Empties the whole Lua stack and not just the value pushed above, so a caller must not
        // keep values of its own there across this call. The object stays alive through the
        // global.
        lua_settop(L, 0);
        return object;
    }
};

TEST_F(UiWidgetLuaTest, ButtonListenersHearTouchesAndTheClick)
{
    // A setup script returns nothing, so an empty text means that it ran through. A Lua error
    // would arrive here as text and end the test before any touch is sent.
    ASSERT_EQ(run(R"(
        events = {}
        b = ccui.Button:create(dir..'box.png')
        b:setPosition({x = 240, y = 160})
        b:setTouchEnabled(true)
        scene:addChild(b)
        b:addTouchEventListener(function(sender, t) events[#events + 1] = tolua.type(sender) .. ':' .. t end)
        b:addClickEventListener(function(sender, extra) events[#events + 1] = 'click:' .. tolua.type(sender) .. tostring(extra) end)
    )"), "");
    // The image is 12 by 12, so around (240, 160) the button covers 234 to 246 and 154 to 166, and
    // both ends of the drag lie inside. The listener hears 0 for the press, 1 for each of the two
    // moves and 2 for the release. The click follows the 2, and its listener gets no second
    // argument, hence the "nil" at the end.
    drag({238, 158}, {243, 162});
    EXPECT_EQ(run("return table.concat(events, ' ')"),
              "\"ccui.Button:0 ccui.Button:1 ccui.Button:1 ccui.Button:2 click:ccui.Buttonnil\"");

    run("events = {} b:setEnabled(false)");
    // The log is emptied in the same chunk that disables the button, so any entry counted below
    // comes from this tap.
    tap({240, 160});
    EXPECT_EQ(run("return #events"), "0") << "a disabled button hears nothing";

    run("events = {} b:setEnabled(true)");
    // The press hits the button but the release is far outside. Checking the last entry covers
    // both claims: it must be 3, and a click would have been logged after it.
    drag({240, 160}, {400, 300});
    EXPECT_EQ(run("return events[#events]"), "\"ccui.Button:3\"") << "released outside: cancelled, no click";
}

TEST_F(UiWidgetLuaTest, CheckBoxTogglesAndASecondListenerReplacesTheFirst)
{
    // The box starts unselected. The first listener logs a fixed word, so a single 'first' in the
    // log would show that it was still being called after the second was set.
    ASSERT_EQ(run(R"(
        seen = {}
        c = ccui.CheckBox:create(dir..'box.png', dir..'box.png')
        c:setPosition({x = 100, y = 100})
        scene:addChild(c)
        c:addEventListener(function() seen[#seen + 1] = 'first' end)
        c:addEventListener(function(s, t) seen[#seen + 1] = t .. (s:isSelected() and 'y' or 'n') end)
    )"), "");
    // The first tap selects and logs "0y", the second unselects and logs "1n". The state has
    // already changed when the listener runs, since isSelected() agrees with the event.
    tap({100, 100});
    tap({100, 100});
    EXPECT_EQ(run("return table.concat(seen, ' ')"), "\"0y 1n\"");

    // Both handler ids stay recorded under the widget, from 10000 on.
    auto* box = native<cocos2d::Ref>("c");
    cocos2d::ScriptHandlerMgr* handlers = cocos2d::ScriptHandlerMgr::getInstance();
    // The ids have to be read while the widget lives, because the lookup goes by its address. An
    // id of 0 would mean that no handler is recorded under that type.
    const int first = handlers->getObjectHandler(box, static_cast<cocos2d::handler_type>(10000));
    const int second = handlers->getObjectHandler(box, static_cast<cocos2d::handler_type>(10001));
    EXPECT_NE(first, 0);
    EXPECT_NE(second, 0);

    // They are released when the widget dies.
    run("c:removeFromParent() c = nil");
    // The scene and the Lua global have let go above; the collection drops Lua's hold now and not
    // at some later moment.
    lua_gc(L, LUA_GCCOLLECT, 0);
    // Objects made by create() can still be held by the autorelease pool until the frame ends. No
    // frame runs here, so the pool is cleared by hand. From here on `box` must not be used, as the
    // widget is expected to be gone.
    cocos2d::PoolManager::getInstance()->getCurrentPool()->clear();
    for (int id : {first, second}) {
        // Pushes the Lua function recorded under the id, or nil once it has been released. The
        // loop checks the replaced listener as well as the current one, since both ids stayed
        // recorded.
        refid_push_function(L, id);
        EXPECT_TRUE(lua_isnil(L, -1)) << "handler " << id;
        lua_settop(L, 0);
    }
}

TEST_F(UiWidgetLuaTest, SliderDraggedToThirtyPercentReportsThirty)
{
    // Must come before the script, which loads the file. A track 200 wide makes one percent equal
    // to 2 points, so the touches below fall on whole percents.
    writeImage("track.png", 200, 20, cocos2d::Color4B(0, 0, 200, 255));
    ASSERT_EQ(run(R"(
        percents = {}
        s = ccui.Slider:create(dir..'track.png', dir..'box.png')
        s:loadProgressBarTexture(dir..'track.png')
        s:setPosition({x = 240, y = 100})
        scene:addChild(s)
        s:addEventListener(function(sender, t) if t == 0 then percents[#percents + 1] = sender:getPercent() end end)
    )"), "");
    // Centred on x = 240, the track runs from 140 to 340. The press at 150 gives (150 - 140) / 200
    // = 5 percent, and the end at 200 gives 60 / 200 = 30. The press alone already moves the
    // slider, which is why the first logged value is 5.
    drag({150, 100}, {200, 100}, 4);
    EXPECT_EQ(run("return percents[1], percents[#percents], s:getPercent()"), "5, 30, 30");
}

TEST_F(UiWidgetLuaTest, TypedTextReachesTheTextFieldWithItsEvents)
{
    ASSERT_EQ(run(R"(
        events = {}
        f = ccui.TextField:create('name', 'Arial', 20)
        f:setPosition({x = 240, y = 250})
        scene:addChild(f)
        f:addEventListener(function(sender, t) events[#events + 1] = t end)
    )"), "");
    // No field is attached yet, so this text must vanish: neither the string nor the events below
    // show a trace of it.
    view->handleTextInput("lost");
    // Attaches the field to the text input, which opens the keyboard and logs event 0.
    tap({240, 250});
    EXPECT_TRUE(view->isIMEKeyboardOpen());
    // Event 2 comes once for a piece of text and not once for a character: two characters here and
    // three on the next line log "2 2". The length read afterwards is 5, in characters.
    view->handleTextInput("你好");
    view->handleTextInput("abc");
    EXPECT_EQ(run("return f:getString(), f:getStringLength(), table.concat(events, ' ')"),
              "\"你好abc\", 5, \"0 2 2\"");

    // Backspace removes one character and logs 3. Enter adds nothing to the text; it detaches the
    // field, logs 1 and closes the keyboard.
    view->handleKey(cocos2d::EventKeyboard::KeyCode::KEY_BACKSPACE, true);
    view->handleKey(cocos2d::EventKeyboard::KeyCode::KEY_ENTER, true);
    EXPECT_EQ(run("return f:getString(), table.concat(events, ' ')"), "\"你好ab\", \"0 2 2 3 1\"");
    EXPECT_FALSE(view->isIMEKeyboardOpen());

    // Attached again by a tap, a touch elsewhere lets go of the text input.
    run("events = {}");
    tap({240, 250});
    // Hits no widget, yet the field logs 1 and lets go, so the "x" typed next is dropped.
    tap({40, 40});
    view->handleTextInput("x");
    EXPECT_EQ(run("return f:getString(), table.concat(events, ' ')"), "\"你好ab\", \"0 1\"");
}

// A touch size of NaN left a field that no tap could reach.
TEST_F(UiWidgetLuaTest, ATouchSizeThatIsNoFiniteNumberLeavesTheTouchAreaAsItWas)
{
    // Puts NaN and both infinities first into the width and then into the height, so each side is
    // tested beside a finite partner. The size read back must still be the 200 by 60 set before
    // the loop.
    ASSERT_EQ(run(R"(
        f = ccui.TextField:create('name', 'Arial', 20)
        f:setPosition({x = 240, y = 250})
        f:setTouchAreaEnabled(true)
        f:setTouchSize({width = 200, height = 60})
        scene:addChild(f)
        for _, bad in ipairs({0 / 0, math.huge, -math.huge}) do
            f:setTouchSize({width = bad, height = 60})
            f:setTouchSize({width = 200, height = bad})
        end
        return f:getTouchSize()
    )"), "{height=60,width=200}");
    tap({330, 270}); // inside the touch area, outside the text
    // The tap lies 90 to the right of the field's position and 20 above it, within half of 200 and
    // half of 60. The keyboard opens only if the kept size still takes part in the hit test, which
    // the returned numbers alone would not show.
    EXPECT_TRUE(view->isIMEKeyboardOpen());
}

TEST_F(UiWidgetLuaTest, MaximumLengthAndPasswordModeShapeTheText)
{
    // Attaches the field directly in place of a tap, so the test does not depend on how wide an
    // empty field is.
    ASSERT_EQ(run(R"(
        f = ccui.TextField:create('', 'Arial', 20)
        f:setPosition({x = 240, y = 250})
        f:setMaxLengthEnabled(true)
        f:setMaxLength(4)
        scene:addChild(f)
        f:attachWithIME()
    )"), "");
    // Five characters against a limit of 4: the piece is cut to "你好ab" and not refused as a whole.
    // The "d" after it finds no room. The limit counts characters, as these four take 8 bytes.
    view->handleTextInput("你好abc");
    view->handleTextInput("d");
    EXPECT_EQ(run("return f:getString()"), "\"你好ab\"");

    // Composed text is shown after the committed text and is not held to the limit: the field is
    // full with 4 characters and still shows 6.
    view->handleTextComposition("zh");
    auto* field = native<cocos2d::ui::TextField>("f");
    EXPECT_EQ(field->getShownText(), "你好abzh") << "the composition shows, uncommitted";
    // An empty composition ends the composing, which leaves the committed text alone on show.
    view->handleTextComposition("");
    run("f:setPasswordEnabled(true) f:setPasswordStyleText('#')");
    // One mark for each of the 4 characters, not for each of the 8 bytes. getString() keeps giving
    // the real text, so the mask affects the display alone.
    EXPECT_EQ(field->getShownText(), "####");
    EXPECT_EQ(run("return f:getString()"), "\"你好ab\"");
}

TEST_F(UiWidgetLuaTest, PasswordFieldsMaskWhatTheInputMethodComposesToo)
{
    // The field's mask is set to '#' while the box keeps its own '*', so the checks below can tell
    // whose mask is shown. Input flag 0 puts the box in password mode, and flag 1 later takes it
    // out again.
    ASSERT_EQ(run(R"(
        f = ccui.TextField:create('', 'Arial', 20)
        f:setPosition({x = 240, y = 250})
        f:setPasswordEnabled(true)
        f:setPasswordStyleText('#')
        scene:addChild(f)
        e = ccui.EditBox:create({width = 120, height = 30}, dir..'box.png')
        e:setPosition({x = 240, y = 60})
        e:setInputFlag(0)
        scene:addChild(e)
        f:attachWithIME()
    )"), "");
    auto* field = native<cocos2d::ui::TextField>("f");
    auto* box = native<cocos2d::ui::EditBox>("e");
    view->handleTextInput("ab");
    // Two committed and three composed characters must give five marks. A mask over the committed
    // part alone would leave the composed text readable.
    view->handleTextComposition("秘密x");
    EXPECT_EQ(field->getShownText(), "#####");
    view->handleTextComposition("");
    EXPECT_EQ(field->getShownText(), "##");

    // Moves the text input from the field to the box, so what follows goes to the box and the
    // field still holds "ab" at the end.
    tap({240, 60});
    view->handleTextInput("pw");
    view->handleTextComposition("secret");
    EXPECT_EQ(box->getShownText(), "********");
    // Commits the composed word and then ends the composition. The count stays at 8: it was 2
    // committed and 6 composed, and is now 8 committed.
    view->handleTextInput("secret");
    view->handleTextComposition("");
    EXPECT_EQ(box->getShownText(), "********");
    EXPECT_EQ(run("return f:getString(), e:getText()"), "\"ab\", \"pwsecret\"");

    // Without the password mode the composition shows as it is.
    run("e:setInputFlag(1)");
    view->handleTextComposition("汉");
    EXPECT_EQ(box->getShownText(), "pwsecret汉");
}

TEST_F(UiWidgetLuaTest, EditBoxHandlerHearsBeganChangedEndedAndReturn)
{
    ASSERT_EQ(run(R"(
        seen = {}
        e = ccui.EditBox:create({width = 120, height = 30}, dir..'box.png')
        e:setPosition({x = 240, y = 60})
        e:setMaxLength(3)
        scene:addChild(e)
        e:registerScriptEditBoxHandler(function(name, sender) seen[#seen + 1] = name .. ':' .. tolua.type(sender) end)
    )"), "");
    tap({240, 60});
    // With a maximum length of 3 the piece is cut to "abc", and being one piece it brings one
    // "changed". Enter then brings "ended" before "return".
    view->handleTextInput("abcd");
    view->handleKey(cocos2d::EventKeyboard::KeyCode::KEY_ENTER, true);
    EXPECT_EQ(run("return e:getText(), table.concat(seen, ' ')"),
              "\"abc\", \"began:ccui.EditBox changed:ccui.EditBox ended:ccui.EditBox return:ccui.EditBox\"");
    EXPECT_NE(run("return e:getScriptEditBoxHandler()"), "0");
    // After unregistering, 0 stands for no handler, so the check above it for a value other than 0
    // proves that one was recorded.
    EXPECT_EQ(run("e:unregisterScriptEditBoxHandler() return e:getScriptEditBoxHandler()"), "0");
}

// A text widget says its text changed only when it did: a character held
// at the maximum length (the keyboard repeats it) and Backspace held on an
// empty text change nothing, and neither widget says otherwise.
TEST_F(UiWidgetLuaTest, TextWidgetsSayChangedOnlyWhenTheirTextChanged)
{
    // Both widgets write to one log, with a prefix telling them apart. The field is never tapped:
    // it is attached by a call later, once the box has been ended by Enter.
    ASSERT_EQ(run(R"(
        seen = {}
        e = ccui.EditBox:create({width = 120, height = 30}, dir..'box.png')
        e:setPosition({x = 240, y = 60})
        e:setMaxLength(2)
        scene:addChild(e)
        e:registerScriptEditBoxHandler(function(name) seen[#seen + 1] = 'box ' .. name end)
        f = ccui.TextField:create('', 'Arial', 20)
        f:setMaxLengthEnabled(true)
        f:setMaxLength(2)
        f:addEventListener(function(sender, kind) seen[#seen + 1] = 'field ' .. kind end)
        scene:addChild(f)
    )"), "");
    // Types into whatever is attached, then ends it with Enter; each key is
    // let go, as a keyboard does, before the next text.
    const auto type = [&] {
        using Key = cocos2d::EventKeyboard::KeyCode;
        // With a limit of 2, "a" changes the text, "bc" is cut and changes it to "ab", and the
        // three "d" change nothing. That makes two change events out of five inputs.
        for (const char* text : {"a", "bc", "d", "d", "d"})
            view->handleTextInput(text);
        // The first press is fresh and the next two are marked as repeats of a held key. The text
        // goes from "ab" to "a" to empty, and the third Backspace finds nothing to remove, so two
        // more events follow.
        for (int i = 0; i < 3; ++i)
            view->handleKey(Key::KEY_BACKSPACE, true, i > 0);
        view->handleKey(Key::KEY_BACKSPACE, false);
        view->handleKey(Key::KEY_ENTER, true);
        view->handleKey(Key::KEY_ENTER, false);
    };
    tap({240, 60});
    type();
    EXPECT_EQ(run("return e:getText(), table.concat(seen, ' ')"),
              "\"\", \"box began box changed box changed box changed box changed box ended box return\"");
    // The log is emptied before the field attaches, within one chunk, so that the field's event 0
    // is kept and the box's entries are gone.
    ASSERT_EQ(run("seen = {} f:attachWithIME()"), "");
    type();
    EXPECT_EQ(run("return f:getString(), table.concat(seen, ' ')"),
              "\"\", \"field 0 field 2 field 2 field 3 field 3 field 1\"");
}

TEST_F(UiWidgetLuaTest, FocusListenerHearsLoserAndGainerAndItsCloneToo)
{
    // Only the clone is given to the dispatcher, so whatever the log holds has come through the
    // handler that the clone took over. The fixed priority is 1 because the dispatcher reserves 0
    // for listeners tied to the scene graph. The handler tests `lose` first, as nothing loses the
    // focus at the first request.
    ASSERT_EQ(run(R"(
        seen = {}
        local listener = cc.EventListenerFocus:create()
        listener:registerScriptHandler(function(lose, get)
            seen[#seen + 1] = (lose and tolua.type(lose) or 'nil') .. '>' .. tolua.type(get)
        end)
        copy = listener:clone()
        local dispatcher = cc.Director:getInstance():getEventDispatcher()
        dispatcher:addEventListenerWithFixedPriority(copy, 1)
        a = ccui.Button:create()
        b = ccui.Text:create()
        scene:addChild(a)
        scene:addChild(b)
    )"), "");
    run("a:requestFocus()");
    // The button that gained the focus in the first request is now the loser, which gives the log
    // its second pair.
    run("b:requestFocus()");
    EXPECT_EQ(run("return table.concat(seen, ' '), b:isFocused(), a:isFocused()"),
              "\"nil>ccui.Button ccui.Button>ccui.Text\", true, false");
}

TEST_F(UiWidgetLuaTest, PageViewListenerHearsTheTurn)
{
    ASSERT_EQ(run(R"(
        seen = {}
        pv = ccui.PageView:create()
        pv:addPage(ccui.Layout:create())
        pv:addPage(ccui.Layout:create())
        scene:addChild(pv)
        pv:addEventListener(function(sender, t) seen[#seen + 1] = tolua.type(sender) .. ':' .. t end)
        pv:scrollToPage(1)
    )"), "");
    // The turn to page 1 is animated, so it needs frames: 30 of them make half a second of virtual
    // time. Page indices start at 0, and the listener hears event 0 once for the whole turn.
    for (int i = 0; i < 30; ++i)
        director->mainLoop(1.0f / 60);
    EXPECT_EQ(run("return table.concat(seen, ' '), pv:getCurPageIndex()"), "\"ccui.PageView:0\", 1");
}

} // namespace
} // namespace bindingtest
