// Scripts run from element callbacks and notifiers may delete the element,
// its list or the whole tree. These run clean under AddressSanitizer.

#include "LuaGestureFixture.h"

#include <algorithm>

namespace {

// Gives Lua a retained layer under the global name layer, plus two functions that empty it. The
// tests plug these into callbacks and then go on using the same layer.
class ReentrancyTest : public LuaGestureTest
{
protected:
    void SetUp() override
    {
        LuaGestureTest::SetUp();
        layer = GesturesBaseLayer::create();
        layer->retain();
        setGlobal("layer", layer);
        ASSERT_EQ(run("function wipe() layer:DelAllElement() end\n"
                      "function wipe2(l, v) layer:DelAllElement() end"),
                  "");
    }
    void TearDown() override
    {
        // The script lets go of the layer before the native reference is given up and the Lua
        // fixture is torn down.
        run("layer = nil");
        layer->release();
        LuaGestureTest::TearDown();
    }
    // Elements in the root list (0) of region 1, the region all tests here build in.
    int count() { return layer->GetElementCount(0, 1); }

    GesturesBaseLayer* layer = nullptr;
};

TEST_F(ReentrancyTest, TriggerHandlersThatDeleteEverything)
{
    struct Case
    {
        const char* name;
        // Lua chunk that fills the emptied region.
        const char* build;
    };
    // Type 3 takes a function that supplies the text, so there the wipe happens before a value is
    // returned to the element just deleted. In the last row the handler sits on a list and the
    // wipe takes its child along.
    const Case cases[] = {
        {"type 1", "layer:PushElement(0, 'a', 1, wipe2, 0, 0, 1)"},
        {"type 2", "layer:PushElement(0, 'a', 2, wipe2, 0, 0, 1)"},
        {"type 3", "layer:PushElement(0, 'a', 3, function() wipe() return 'x' end, 0, 0, 1)"},
        {"a sub-list", "local l = layer:PushElement(0, 'a', 2, wipe2, 2, 0, 1) layer:PushElement(l, 'b', 1, 0, 0, 0, 1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        layer->DelAllElement(1);
        ASSERT_EQ(run(c.build), "");
        // Makes the pushed element current, so that TriggerEvent has a handler to call.
        layer->SetCurrentSound(0, 0, 1);
        layer->TriggerEvent(1);
        EXPECT_EQ(count(), 0);
        layer->SoundNextText(1); // the emptied tree is still walkable
        // The index must go back to -1, or it would point at an element that no longer exists.
        EXPECT_EQ(layer->GetRegion(1)->root.currentIndex, -1);
    }
}

TEST_F(ReentrancyTest, NavigationCallbacksThatDeleteEverything)
{
    struct Case
    {
        const char* name;
        const char* build;
        bool forward;
    };
    // The fourth row deletes its own element and then pushes forty others, so the list changes and
    // grows while the walk is still waiting for the text. The table rows put wipe in all the
    // notifier slots.
    const Case cases[] = {
        {"trigger while walking forward", "layer:PushElement(0, 'a', 2, wipe2, 0, 0, 1)", true},
        {"trigger while walking back", "layer:PushElement(0, 'a', 2, wipe2, 0, 0, 1)", false},
        {"text while walking forward",
         "layer:PushElement(0, 'a', 3, function() wipe() return 'late' end, 0, 0, 1)", true},
        {"text removing its own element and growing the list",
         "e = layer:PushElement(0, 'a', 3, function() layer:DelElement(e)\n"
         "  for i = 1, 40 do layer:PushElement(0, 'n' .. i, 1, 0, 0, 0, 1) end return 'late' end, 0, 0, 1)",
         true},
        {"table notifier forward",
         "layer:AddTableViewElement(wipe, wipe, wipe) local t = layer:PushElement(0, 'T', 1, 0, 4, 0, 1)\n"
         "layer:PushElement(t, 'r', 1, 0, 3, 0, 1) layer:JumpToLayer(-1)",
         true},
        {"table notifier backward",
         "layer:AddTableViewElement(wipe, wipe, wipe) local t = layer:PushElement(0, 'T', 1, 0, 4, 0, 1)\n"
         "layer:PushElement(t, 'r', 1, 0, 3, 0, 1) layer:JumpToLayer(-1)",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        layer->DelAllElement(1);
        // The notifiers belong to the region and not to its elements, so a row must not rely on
        // DelAllElement to remove those of the row before.
        layer->GetRegion(1)->tableNextNotifier = nullptr;
        layer->GetRegion(1)->tablePrevNotifier = nullptr;
        ASSERT_EQ(run(c.build), "");
        c.forward ? layer->SoundNextText(1) : layer->SoundPreText(1);
        // The second step walks over what the first left behind. For a table walked forward it is
        // also the step that asks for the next page, as the first merely sets the end mark.
        c.forward ? layer->SoundNextText(1) : layer->SoundPreText(1);
        // Focus may be gone or rest on a newly pushed element, but never on the "a" that was
        // deleted.
        EXPECT_TRUE(layer->GetRegion(1)->FocusedElement() == nullptr ||
                    layer->GetRegion(1)->FocusedElement()->text != "a");
    }
    // Speech is not cleared between the rows, so one look at the end covers them all: text
    // returned by an element that is gone must not be spoken.
    const std::vector<std::string> spoken = spokenTexts();
    EXPECT_TRUE(std::find(spoken.begin(), spoken.end(), "late") == spoken.end());
}

TEST_F(ReentrancyTest, TableEndNotifierThatDeletesEverything)
{
    ASSERT_EQ(run("local t = layer:PushElement(0, 'T', 1, 0, 4, 0, 1)\n"
                  "layer:PushElement(t, 'r', 1, 0, 3, 0, 1) layer:JumpToLayer(-1)"),
              "");
    layer->SoundNextText(1); // at the end: the end mark is set
    // Registered after the first step, so that the end mark is set on a full tree and the wipe
    // comes with the request for the next page.
    ASSERT_EQ(run("layer:AddTableViewElement(wipe, wipe, wipe)"), "");
    layer->SoundNextText(1); // asks for the next page, which wipes the tree
    EXPECT_EQ(count(), 0);
}

TEST_F(ReentrancyTest, PageCallbackAndSoundStringThatDeleteEverything)
{
    ASSERT_EQ(run("local t = layer:PushElement(0, 'T', 1, 0, 4, 0, 1)\n"
                  "layer:PushElement(t, 'r', 1, 0, 3, 0, 1) layer:JumpToLayer(-1)\n"
                  "layer:AddTableViewElement(wipe, wipe, wipe)"),
              "");
    // A native callback that wipes the tree and still reports success, so TurnPageNext carries on
    // with an empty region.
    layer->GetRegion(1)->pageNextCallback = [this](int) {
        layer->DelAllElement(1);
        return true;
    };
    layer->TurnPageNext();
    EXPECT_EQ(count(), 0);

    // The list's own text function deletes the list. The returned string must outlive it, hence
    // the check for "gone" on a tree whose count is 0.
    ASSERT_EQ(run("local l = layer:PushElement(0, 'L', 3, function() wipe() return 'gone' end, 2, 0, 1)\n"
                  "layer:PushElement(l, 'x', 1, 0, 0, 0, 1) layer:JumpToLayer(l)"),
              "");
    EXPECT_EQ(eval("layer:GetCurrentSoundString()"), "gone");
    EXPECT_EQ(count(), 0);
}

} // namespace
