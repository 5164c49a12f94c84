/*
 * Runs Lua chunks against the InteractiveClass bindings and compares the results with the native
 * layer behind them. The fixture leaves a global `layer` and a `calls` list in the Lua state;
 * handlers add to the list through note(), and calls_text() joins it with commas so that one
 * comparison covers both order and values. run() gives the error text, which is empty on success,
 * and eval() gives a result as text, so numbers and booleans are compared as strings. Globals
 * outlive a chunk, which lets later steps use ids stored by earlier ones.
 */
#include "LuaGestureFixture.h"

#include "platform/Iconv.h"
#include "script/registry/ObjectRegistry.h"

namespace {

class InteractiveClassLuaTest : public LuaGestureTest
{
protected:
    void SetUp() override
    {
        LuaGestureTest::SetUp();
        ASSERT_EQ(run("layer = InteractiveClass.GesturesBaseLayer:create()\n"
                      "calls = {}\n"
                      "function note(text) calls[#calls + 1] = text end\n"
                      "function calls_text() return table.concat(calls, ',') end"),
                  "");
    }
    void TearDown() override
    {
        // The Lua state outlives the test, so the references to the layer and the list are dropped
        // by hand.
        run("layer = nil calls = nil");
        LuaGestureTest::TearDown();
    }
};

TEST_F(InteractiveClassLuaTest, ScreenHandlersReceiveTheLayerAndTheirValues)
{
    // rec() builds a handler that notes its name, whether its first argument is the same layer
    // object, and both values. The last argument of RegisterScreenHandler picks the region, here 1
    // and then 2.
    ASSERT_EQ(run("local function rec(name) return function(l, a, b) "
                  "note(name .. ':' .. tostring(l == layer) .. ':' .. a .. ':' .. b) end end\n"
                  "layer:RegisterScreenHandler(rec('right'), rec('left'), rec('up'), rec('down'), 1)\n"
                  "layer:RegisterScreenHandler(rec('right2'), rec('left2'), rec('up2'), rec('down2'), 2)\n"
                  "result = layer:FingerDown(3, 0)"),
              "");
    // The layer has no elements yet, and the handler gets -100 in place of the 3 that was passed.
    EXPECT_EQ(eval("calls_text()"), "down:true:-100:0");
    EXPECT_EQ(eval("result == layer"), "true"); // self comes back although the handler emptied the frame

    // With a top-level plain element focused the value passes through.
    ASSERT_EQ(run("calls = {} layer:PushElement(0, 'a', 1, 0, 0, 0, 1) layer:SoundNextText()\n"
                  "layer:FingerDown(3, 0) layer:FingerLeft(1, 2) layer:FingerUpII(4, 5)"),
              "");
    // FingerDown and FingerLeft reach region 1's handlers, while FingerUpII reaches those of
    // region 2.
    EXPECT_EQ(eval("calls_text()"), "down:true:3:0,left:true:1:2,up2:true:4:5");

    // A swipe in the upper half reaches region 2's handlers.
    TestClock clock;
    ASSERT_EQ(run("calls = {}"), "");
    // nativeOf gives the C++ object behind the Lua global. The stroke is a single move of 80 along
    // x, which counts as one swipe to the right.
    runStroke(nativeOf<GesturesBaseLayer>("layer"), clock, 0, {{400, 100}, {480, 100}});
    EXPECT_EQ(eval("calls_text()"), "right2:true:1:0");
}

TEST_F(InteractiveClassLuaTest, TriggeredElementsCallTheirHandlerWithTwo)
{
    // h() builds handlers that note the value they are given, so the test shows that both ways of
    // triggering pass 2.
    ASSERT_EQ(run("local function h(name) return function(l, v) note(name .. ':' .. tostring(l == layer) .. ':' .. v) end end\n"
                  "one = layer:PushElement(0, 'one', 1, h('speak'), 0, 0, 1)\n"
                  "two = layer:PushElement(0, 'two', 2, h('trigger'), 0, 0, 1)\n"
                  "layer:SoundNextText() layer:TriggerEvent()\n"
                  "layer:SoundNextText() r = layer:TriggerBtnEvent()"),
              "");
    // Walking onto a type-2 element triggers it as well.
    EXPECT_EQ(eval("calls_text()"), "speak:true:2,trigger:true:2,trigger:true:2");
    EXPECT_EQ(eval("r == layer"), "true");
    // The walk onto "one" speaks it, but the walk onto "two" calls its handler instead, so "two"
    // is missing here.
    EXPECT_EQ(spokenTexts(), (std::vector<std::string>{"one"}));
}

TEST_F(InteractiveClassLuaTest, TextHandlersAreAskedForTheSpokenText)
{
    // The handler notes all its arguments before it answers. An extra value of 7 makes it return a
    // number, which stands for an answer that is not text.
    ASSERT_EQ(run("function text(l, reason, extra, position)\n"
                  "  note(tostring(l == layer) .. ':' .. reason .. ':' .. extra .. ':' .. position)\n"
                  "  if extra == 7 then return 42 end\n"
                  "  return '\xE7\xA1\xAE\xE5\xAE\x9A' .. position\n"
                  "end\n"
                  "layer:PushElement(0, '', 3, text, 0, 9, 1)\n"
                  "layer:PushElement(0, '', 3, text, 0, 7, 1)\n"
                  "layer:SoundNextText() layer:SoundNextText() layer:TriggerEvent()"),
              "");
    // Walking asks with reason 1 and triggering with reason 2. The extra value is the sixth
    // argument of PushElement, and positions count from 1.
    EXPECT_EQ(eval("calls_text()"), "true:1:9:1,true:1:7:2,true:2:7:2");
    // The number answer speaks nothing.
    EXPECT_EQ(spokenTexts(), (std::vector<std::string>{"\xC8\xB7\xB6\xA8" "1"}));

    // The current list's text comes back as UTF-8.
    ASSERT_EQ(run("menu = layer:PushElement(0, '\xE8\x8F\x9C\xE5\x8D\x95', 1, 0, 2, 0, 1)\n"
                  "layer:PushElement(menu, 'x', 1, 0, 0, 0, 1)\n"
                  "jumped = layer:JumpToLayer(menu)"),
              "");
    EXPECT_EQ(eval("jumped == menu"), "true");
    // The text is held in GBK, so this result has been converted there and back.
    EXPECT_EQ(eval("layer:GetCurrentSoundString()"), "\xE8\x8F\x9C\xE5\x8D\x95");
    EXPECT_EQ(eval("layer:GetCurrentSoundString(0)"), "");
}

TEST_F(InteractiveClassLuaTest, FocusedTextsLeaveOutOnlyTheCharactersGbkLacks)
{
    // "ë" and the emoji have no GBK form, "é" (A8 A6) has.
    ASSERT_EQ(run("function text() return 'caf\xC3\xA9 \xF0\x9F\x98\x80 ok' end\n"
                  "layer:PushElement(0, 'Zo\xC3\xAB \xF0\x9F\x98\x80 joined', 1, 0, 0, 0, 1)\n"
                  "layer:PushElement(0, '', 3, text, 0, 0, 1)\n"
                  "layer:SoundNextText() layer:SoundNextText()"),
              "");
    // A missing character is dropped without a substitute, so the spaces on both sides of the
    // emoji end up next to each other. Text given to PushElement and text answered by a handler
    // are treated alike.
    EXPECT_EQ(spokenTexts(), (std::vector<std::string>{"Zo  joined", "caf\xA8\xA6  ok"}));

    // Read back, the list's text keeps every character but those left out.
    ASSERT_EQ(run("menu = layer:PushElement(0, 'm\xC3\xA9nu \xF0\x9F\x98\x80', 1, 0, 2, 0, 1)\n"
                  "layer:PushElement(menu, 'x', 1, 0, 0, 0, 1)\n"
                  "layer:JumpToLayer(menu)"),
              "");
    // The "é" survives the trip through GBK and back; the emoji was lost on the way in, and the
    // space before it remains.
    EXPECT_EQ(eval("layer:GetCurrentSoundString()"), "m\xC3\xA9nu ");
}

TEST_F(InteractiveClassLuaTest, DefaultsAndArgumentForms)
{
    // Positions in InsertElement count from 1, so inserting "z" at 2 gives the order a, z, b.
    ASSERT_EQ(run("a = layer:PushElement(0, 'a', 1, 0, 0, 0, 1)\n"
                  "b = layer:PushElement(0, 'b', 1, 77, 0, 0, 1)\n"
                  "z = layer:InsertElement(0, 'z', 1, 0, 0, 0, 1, 2)"),
              "");
    // Without an argument the count is -1; the root has to be named as 0.
    EXPECT_EQ(eval("layer:GetElementCount()"), "-1");
    EXPECT_EQ(eval("layer:GetElementCount(0)"), "3");
    auto* layer = nativeOf<GesturesBaseLayer>("layer");
    ScreenGestures* R = layer->GetRegion(1);
    // ChildAt counts from 0, unlike script positions, so "z" is at 1 and "b" at 2.
    EXPECT_EQ(R->root.ChildAt(1)->text, "z");
    // A plain number is accepted as a handler and stored as it is.
    EXPECT_EQ(R->root.ChildAt(2)->handler, 77);
    EXPECT_EQ(eval("layer:SetCurrentSound(0)"), "true");
    // Left out, the index leaves the root with no current element, which is -1.
    EXPECT_EQ(R->root.currentIndex, -1);
    EXPECT_EQ(eval("layer:SetCurrentSound(0, 0, 2)"), "true");
    // Region 2 has no elements, yet index 0 is accepted and stored; index 1 is refused by the next
    // check.
    EXPECT_EQ(layer->GetRegion(2)->root.currentIndex, 0);
    EXPECT_EQ(eval("layer:SetCurrentSound(0, 1, 2)"), "false");
    EXPECT_EQ(eval("layer:JumpToLayer(0)"), "-1");
    ASSERT_EQ(run("l = layer:PushElement(0, 'l', 1, 0, 2, 0, 1) layer:PushElement(l, 'x', 1, 0, 0, 0, 1)"), "");
    // A jump without an index leaves the list at -1, while the next line's jump with index 1 makes
    // the same query give 1.
    EXPECT_EQ(eval("layer:JumpToLayer(l) == l and layer:GetCurrentSound(l, 1)"), "-1");
    EXPECT_EQ(eval("layer:JumpToLayer(l, 1, 1) == l and layer:GetCurrentSound(l, 1)"), "1");
    EXPECT_EQ(eval("layer:JumpToLayer(l, 0, 2)"), "-1"); // region 2 has no such list
    EXPECT_EQ(eval("layer:TriggerReturnEvent() == layer"), "true");
    // The list can be deleted once the return event has been sent, and the next walk continues in
    // the root list.
    EXPECT_EQ(eval("layer:DelElement(l)"), "0");
    EXPECT_EQ(eval("layer:SoundNextText() == layer"), "true");
    // The single entry covers the whole test so far: neither the jumps nor the return event added
    // an interrupting speech call.
    EXPECT_EQ(spokenTexts(), (std::vector<std::string>{"a"}));
    // `a` is a plain element and not a list, so it has no current position to report.
    EXPECT_EQ(eval("layer:GetCurrentSound(a, 1)"), "-1");
    EXPECT_EQ(eval("layer:DelElement(a)"), "0");
    EXPECT_EQ(eval("layer:DelPosElement(0, 1)"), "0");
    // The root held a, z, b. Deleting `a` by id and then position 1, which is now "z", leaves only
    // "b".
    EXPECT_EQ(eval("layer:GetElementCount(0)"), "1");
    EXPECT_EQ(eval("layer:GetGesturesEnable()"), "true");
    EXPECT_EQ(eval("layer:IsListenerEnabled()"), "false");
    EXPECT_EQ(eval("layer:SetTouchesListener(true) == layer"), "true");
    EXPECT_EQ(eval("type(layer:GetMacAddress())"), "string");
    EXPECT_EQ(eval("layer:SpiltScreenRegion({x = 0, y = 0, width = 10, height = 10}) == layer"), "true");
    // The split adds three regions to the three that a new layer starts with.
    EXPECT_EQ(layer->GetRegionCount(), 6);
    // A nil touch is accepted, while an object of another type is an error, as ErrorTexts checks.
    EXPECT_EQ(eval("layer:ClickEvent(nil) == layer"), "true");
    EXPECT_EQ(eval("tolua.type(InteractiveClass.FingerGestures:new())"), "FingerGestures");
    EXPECT_EQ(eval("tolua.type(InteractiveClass.SpecialGesturesLayer:create())"), "SpecialGesturesLayer");
}

TEST_F(InteractiveClassLuaTest, ExtremePositionsAndIndicesStayDefined)
{
    // Positions and indices come from scripts unchecked; the arithmetic on
    // them must not overflow.
    ASSERT_EQ(run("a = layer:PushElement(0, 'a', 1, 0, 0, 0, 1)\n"
                  "z = layer:InsertElement(0, 'z', 1, 0, 0, 0, 1, -2147483648)"),
              "");
    auto* layer = nativeOf<GesturesBaseLayer>("layer");
    // A position far below 1 means the front, so "z" goes before "a", and the delete below removes
    // "z" again.
    EXPECT_EQ(layer->GetRegion(1)->root.ChildAt(0)->text, "z");
    EXPECT_EQ(eval("layer:DelPosElement(0, -2147483648)"), "0");
    EXPECT_EQ(layer->GetRegion(1)->root.ChildAt(0)->text, "a");

    ASSERT_EQ(run("positions = nil\n" // the state outlives a run of the test
                  "function text(l, reason, extra, position)\n"
                  "  positions = (positions or '') .. position .. ';' return 'menu'\n"
                  "end\n"
                  "l = layer:PushElement(0, '', 3, text, 2, 0, 1)\n"
                  "layer:PushElement(l, 'x', 1, 0, 0, 0, 1)\n"
                  "layer:JumpToLayer(l, 2147483647)"),
              "");
    EXPECT_EQ(eval("layer:GetCurrentSoundString()"), "menu");
    // The position passed is one more than the index, and 2147483647 + 1 has to wrap to
    // -2147483648 without signed overflow. The single entry shows that the handler was asked once.
    EXPECT_EQ(eval("positions"), "-2147483648;");
}

TEST_F(InteractiveClassLuaTest, SwipeOperationsReachTheLayersOverride)
{
    // A subclass that overrides the swipe methods: its record shows whether a script call goes
    // through virtual dispatch or straight to the base class.
    auto* recording = RecordingLayer::create();
    setGlobal("recording", recording);
    ASSERT_EQ(run("recording:FingerRight(1, 2) recording:ClickTabEvent(0, 0)"), "");
    // ClickTabEvent leaves no entry because the recording layer does not override it.
    EXPECT_EQ(recording->ops, (std::vector<std::string>{"FingerRight 1 2"}));
}

TEST_F(InteractiveClassLuaTest, MultiFingerHandlerAndTableNotifiers)
{
    ASSERT_EQ(run("layer:RegisterMutilFingers(function(l, a, b) note('multi:' .. a .. ':' .. b) end)\n"
                  "layer:AddTableViewElement(function(l, a, b) note('next:' .. a .. ':' .. b) end,\n"
                  "  function(l, a, b) note('prev:' .. a .. ':' .. b) end, function(l, a, b) note('touch') end)\n"
                  "layer:AddShortcutKey(function() note('shortcut') end)\n"
                  "t = layer:PushElement(0, 'T', 1, 0, 4, 0, 1)\n"
                  "layer:PushElement(t, 'r1', 1, 0, 3, 0, 1)\n"
                  "layer:JumpToLayer(-1)\n"
                  "layer:SoundNextText() layer:SoundNextText()"),
              "");
    // A script-bound notifier answers false: the end keeps the last row.
    EXPECT_EQ(eval("calls_text()"), "next:0:1,next:-1:-1,next:0:1");
    // The multi-finger and shortcut handlers are not fired in this test; only their registration
    // is checked, on the native side.
    auto* layer = nativeOf<GesturesBaseLayer>("layer");
    EXPECT_EQ(layer->GetMultiFingerHandler() != 0, true);
    ASSERT_TRUE(layer->GetRegion(1)->shortcutCallback);
}

// `chunk` is the Lua code to run and `error` the complete text that run() must return for it.
struct ErrorCase
{
    const char* chunk;
    const char* error;
};

TEST_F(InteractiveClassLuaTest, ErrorTexts)
{
    // The texts are compared to the last character: most count errors end in a space and a
    // newline, but the one from create() has them the other way round. The expected count is also
    // part of the text, so JumpToLayer says 1 although other tests call it with two or three
    // arguments. The "invalid arguments" cases have an accepted number of arguments but one of the
    // wrong type.
    const ErrorCase cases[] = {
        {"InteractiveClass.FingerGestures:new(1)",
         "FingerGestures:FingerGestures has wrong number of arguments: 1, was expecting 0 \n"},
        {"layer:JumpToLayer(1, 2, 3, 4)", "FingerGestures:JumpToLayer has wrong number of arguments: 4, was expecting 1 \n"},
        {"layer:FingerDown(1)", "FingerGestures:FingerDown has wrong number of arguments: 1, was expecting 2 \n"},
        {"layer:GetCurrentSound(1)", "FingerGestures:GetCurrentSound has wrong number of arguments: 1, was expecting 2 \n"},
        {"InteractiveClass.GesturesBaseLayer:create(1)",
         "GesturesBaseLayer:create has wrong number of arguments: 1, was expecting 0\n "},
        {"layer:PushElement(1)", "GesturesBaseLayer:PushElement has wrong number of arguments: 1, was expecting 7 \n"},
        {"layer:InsertElement(0, 'a', 1, 0, 0, 0, 1)",
         "GesturesBaseLayer:InsertElement has wrong number of arguments: 7, was expecting 8 \n"},
        {"layer:JumpToLayer('x')", "invalid arguments in function 'lua_InteractiveClass_FingerGestures_JumpToLayer'"},
        {"layer:SetGesturesEnable('yes')",
         "invalid arguments in function 'lua_InteractiveClass_GesturesBaseLayer_SetGesturesEnable'"},
        {"layer:PushElement(0, 'a', 1, {}, 0, 0, 1)",
         "invalid arguments in function 'lua_InteractiveClass_GesturesBaseLayer_PushElement'"},
        {"layer:AddShortcutKey(3)", "invalid arguments in function 'lua_InteractiveClass_GesturesBaseLayer_AddShortcutKey'"},
        {"layer:ClickEvent(layer)", "invalid arguments in function 'lua_InteractiveClass_FingerGestures_ClickEvent'"},
    };
    for (const ErrorCase& c : cases)
        EXPECT_EQ(run(c.chunk), c.error) << c.chunk;

    // A foreign or missing receiver never reaches the method.
    EXPECT_NE(run("InteractiveClass.FingerGestures.FingerRight(nil, 1, 2)"), "");
    EXPECT_NE(run("InteractiveClass.GesturesBaseLayer.PushElement({}, 0, 'a', 1, 0, 0, 0, 1)"), "");
    // The receiver is a FingerGestures, and SetGesturesEnable belongs to GesturesBaseLayer, so an
    // object of the more general class must be refused.
    EXPECT_NE(run("InteractiveClass.GesturesBaseLayer.SetGesturesEnable(InteractiveClass.FingerGestures:new(), true)"),
              "");
}

TEST_F(InteractiveClassLuaTest, RejectedHandlerKeepsTheOnesBeforeIt)
{
    // Counts the functions that tolua has registered by walking its mapping table in the Lua
    // registry.
    auto functionCount = [this]() {
        lua_getfield(L, LUA_REGISTRYINDEX, TOLUA_REFID_FUNCTION_MAPPING);
        int count = 0;
        // A nil key starts the walk. Inside the loop only the value is popped, because lua_next
        // needs the key to find the next entry; the last pop removes the table, so the stack ends
        // as it began.
        lua_pushnil(L);
        while (lua_next(L, -2)) {
            ++count;
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        return count;
    };
    const int before = functionCount();
    EXPECT_EQ(run("local f = function() end layer:RegisterScreenHandler(f, 'x', f, f, 1)"),
              "invalid arguments in function 'lua_InteractiveClass_FingerGestures_RegisterScreenHandler'");
    // `f` is registered before the string 'x' stops the call, and that entry stays in the mapping
    // after the error.
    EXPECT_EQ(functionCount(), before + 1);
    // The error comes before the native method is called, so the layer has taken over none of the
    // handlers, not even the valid first one.
    EXPECT_EQ(nativeOf<GesturesBaseLayer>("layer")->GetRegion(1)->rightHandler, 0);
}

} // namespace

namespace {

// A gesture layer's touch switch is the engine layer's own: its native
// handlers hear the touches.
TEST_F(InteractiveClassLuaTest, TheTouchSwitchOfAGestureLayerIsTheNativeOne)
{
    auto* layer = nativeOf<GesturesBaseLayer>("layer");
    // Stops the test if the global is not a layer, because the checks below dereference the
    // pointer.
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(eval("layer:isTouchEnabled()"), "false");
    ASSERT_EQ(run("layer:setTouchMode(1) layer:setTouchEnabled(true)"), "");
    EXPECT_TRUE(layer->isTouchEnabled());
    // Script mode 1 is the native ONE_BY_ONE, and the getter hands the same number back to the
    // script.
    EXPECT_EQ(layer->getTouchMode(), cocos2d::Touch::DispatchMode::ONE_BY_ONE);
    EXPECT_EQ(eval("layer:getTouchMode()"), "1");
    EXPECT_EQ(layer->getUserObject(), nullptr); // no script property dictionary
    ASSERT_EQ(run("layer:setTouchEnabled(false)"), "");
    // Read from the native object, so switching off from the script is seen to reach the engine
    // layer too.
    EXPECT_FALSE(layer->isTouchEnabled());
}

} // namespace
