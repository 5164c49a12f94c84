// ccui containers whose content changes while they move or show it, from
// Lua with frames stepped through the director: a list that shrinks during
// its bounce or grows during a fling, pages removed before the one shown,
// and a rich text of a fixed size.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "UiFixture.h"

#include "engine/ui/UIRichText.h"
#include "engine/ui/UIScrollView.h"

namespace bindingtest {
namespace {

// Shared helpers for the tests below, which run Lua text through `run`, step frames by hand and
// read the results back as text or numbers. The two parameterized fixtures build on this one.
class UiContentChangeTest : public UiBindingTest
{
protected:
    // The globals the scripts below set, cleared when the test ends.
    void SetUp() override
    {
        UiBindingTest::SetUp();
        for (const char* name : {"lv", "pv", "rt", "addItems", "innerY", "lowestY", "loads", "watched", "onScreen",
                                 "textWidth", "textHeight"})
            globals.emplace_back(name);
    }

    // Every frame gets the same time step of 1/60 s, so durations translate into frame counts:
    // `frames(30)` is half a second of scrolling however long it really takes.
    void frames(int count)
    {
        for (int i = 0; i < count; ++i)
            director->mainLoop(1.0f / 60);
    }

    // Whether the list `lv` still scrolls by itself.
    bool autoScrolling()
    {
        lua_getglobal(L, "lv");
        // `tolua_tousertype` does not check the type, so the cast holds only while the global `lv`
        // is a ScrollView or derives from it, as the ListView of `kList` does.
        auto* list = static_cast<cocos2d::ui::ScrollView*>(tolua_tousertype(L, -1, nullptr));
        lua_settop(L, 0);
        EXPECT_NE(list, nullptr);
        return list && list->isAutoScrolling();
    }

    // Runs code that must return exactly one plain number. A quoted string, a second value or
    // empty text leaves something unparsed and fails the test, though the caller still gets what
    // `strtof` could read.
    float number(const std::string& code)
    {
        const std::string text = run(code);
        char* end = nullptr;
        const float value = std::strtof(text.c_str(), &end);
        EXPECT_TRUE(end && *end == '\0' && !text.empty()) << code << " gave " << text;
        return value;
    }
};

// A list 200 high at (100, 50) with `count` items 50 high named by number,
// bounce on; `lv` in Lua.
const char kList[] = R"(
    lv = ccui.ListView:create()
    lv:setContentSize({width = 100, height = 200})
    lv:setPosition({x = 100, y = 50})
    lv:setBounceEnabled(true)
    function addItems(count)
        for i = 1, count do
            local item = ccui.Widget:create()
            item:setContentSize({width = 100, height = 50})
            item:setName(tostring(#lv:getItems() + 1))
            lv:pushBackCustomItem(item)
        end
    end
    function innerY() return lv:getInnerContainer():getPositionY() end
    function lowestY() return math.min(0, 200 - lv:getInnerContainerSize().height) end
    scene:addChild(lv)
)";

TEST_F(UiContentChangeTest, BounceOfAListThatShrinksMeanwhileEndsInsideItsContent)
{
    // 36 items of 50 make 1800 of content in a list 200 high, so the inner container moves between
    // y = 200 - 1800 = -1600 at the top and 0 at the end. With inertia off, releasing the drag
    // starts a bounce and no fling.
    ASSERT_EQ(run(std::string(kList) + "addItems(36) lv:setInertiaScrollEnabled(false)"), "");
    frames(1);
    ASSERT_EQ(run("return innerY()"), "-1600") << "the top shows first";
    drag({150, 150}, {150, 90}, 3); // pulls the top down past its edge
    ASSERT_EQ(run("return innerY()"), "-1660");
    ASSERT_TRUE(autoScrolling()) << "bouncing back";
    frames(3);
    // Removes items while the bounce is still heading for -1600. The three left are 150 high, less
    // than the list, so that target no longer exists and the only valid position is 0.
    ASSERT_EQ(run("for i = 1, 33 do lv:removeLastItem() end return #lv:getItems()"), "3");
    // The limit of 60 frames turns a bounce that never ends into a failed expectation instead of a
    // hang.
    for (int frame = 0; frame < 60 && autoScrolling(); ++frame)
        frames(1);
    EXPECT_FALSE(autoScrolling());
    EXPECT_EQ(run("return innerY(), lowestY()"), "0, 0")
        << "the three items left fill the list from its top";
    frames(10);
    EXPECT_EQ(run("return innerY()"), "0") << "and it stays there";
}

// Items appended near the end of a fling ("load more") let it glide on
// into them: no jump, and it stops where its speed takes it, not at the end.
TEST_F(UiContentChangeTest, FlingIntoItemsAppendedMeanwhileGoesOnWithoutAJump)
{
    // With 20 items y runs from -800 to 0, so the listener appends when less than 300 is left to
    // scroll. It does so in the middle of a scroll step, and `loads` keeps it to a single time.
    ASSERT_EQ(run(std::string(kList) + R"(
        addItems(20)
        loads = 0
        lv:addScrollViewEventListener(function(sender, event)
            if event == 4 and loads == 0 and innerY() > -300 then
                loads = 1
                addItems(20)
            end
        end)
    )"),
              "");
    frames(1);
    ASSERT_EQ(run("return innerY()"), "-800");
    // `getItem` counts from 0 while the names count from 1, so this is the last of the first 20
    // items.
    ASSERT_EQ(run("watched = lv:getItem(19) return watched:getName()"), "\"20\"");
    // The jump is measured on an item in world space because `innerY` has to change when content
    // grows: 1000 more below turns a y of -200 into -1200 for the same view. If the container
    // stayed where it was, the item would leap by 1000.
    const std::string watchedY = "return watched:convertToWorldSpace({x = 0, y = 0}).y";
    drag({150, 60}, {150, 160}, 2); // a quick flick upwards
    ASSERT_TRUE(autoScrolling());
    float last = number(watchedY);
    float largestStep = 0.0f;
    int frame = 0;
    for (; frame < 120 && autoScrolling(); ++frame) {
        frames(1);
        const float now = number(watchedY);
        largestStep = std::max(largestStep, std::fabs(now - last));
        last = now;
    }
    frames(1);
    EXPECT_LT(frame, 120) << "the fling ends";
    EXPECT_EQ(run("return loads, #lv:getItems(), lv:getInnerContainerSize().height"), "1, 40, 2000");
    EXPECT_LE(largestStep, 100.0f) << "the items on screen moved at most a fling's step in one frame";
    const float y = number("return innerY()");
    // The first items ended at y = 0, which is -1000 now that 1000 more lies below.
    EXPECT_GT(y, -1000.0f) << "the fling went on past where the first items ended";
    EXPECT_LT(y, -500.0f) << "and stopped long before the new end";
    EXPECT_GE(y, number("return lowestY()"));
}

// A scroll-to in progress when items are appended ends where it was going
// in the content, inside the new edges.
TEST_F(UiContentChangeTest, ScrollToTheEndFollowsTheContentThatGrowsMeanwhile)
{
    ASSERT_EQ(run(std::string(kList) + "addItems(10)"), "");
    frames(1);
    // The scroll takes 0.5 s, or 30 frames, and has not moved yet when `innerY` is read, hence
    // still 200 - 500 = -300.
    ASSERT_EQ(run("lv:scrollToBottom(0.5, true) return innerY()"), "-300");
    frames(10);
    ASSERT_EQ(run("addItems(10)"), "");
    // Growing the content must not cancel the scroll, which is about a third done here.
    ASSERT_TRUE(autoScrolling());
    frames(40);
    EXPECT_FALSE(autoScrolling());
    // The target was y = 0 in content 500 high. The ten new items put 500 below it, so the same
    // place is now at -500.
    EXPECT_EQ(run("return innerY()"), "-500")
        << "where the old end now lies, the new items below it";
}

struct PageCase
{
    const char* name;
    const char* change; // on `pv`, which shows P3 of P1..P6
    const char* shown;  // the name of the page then on screen
    // Counted from 0 and kept as text, since it is compared with what `run` returns.
    const char* index;
};

// P3 starts at index 2, so each page removed before it lowers the index by one and a page inserted
// before it raises it. In the last case the removal follows `scrollToPage` in the same script,
// before any frame has moved the pages.
const PageCase kPageCases[] = {
    {"RemovingOnePageBefore", "pv:removePageAtIndex(0)", "P3", "1"},
    {"RemovingTwoPagesBefore", "pv:removePageAtIndex(0) pv:removePageAtIndex(0)", "P3", "0"},
    {"RemovingAPageObjectBefore", "pv:removePage(pv:getPage(1))", "P3", "1"},
    {"RemovingAPageAfter", "pv:removePageAtIndex(4)", "P3", "2"},
    {"InsertingAPageBefore", "pv:insertPage(ccui.Layout:create(), 0)", "P3", "3"},
    {"RemovingTheShownPageShowsTheNext", "pv:removePageAtIndex(2)", "P4", "2"},
    {"RemovingTheLastShownPageShowsTheOneBefore", "pv:scrollToPage(5) pv:removePageAtIndex(5)", "P5", "4"},
};

class UiPageRemovalTest : public UiContentChangeTest, public ::testing::WithParamInterface<PageCase>
{
};

TEST_P(UiPageRemovalTest, KeepsThePageOnScreenWhenItCan)
{
    // `onScreen` takes the page whose x is within 1 of 0 and returns nothing while the pages are
    // between two stops, so it is asked only after enough frames for the scroll to end.
    ASSERT_EQ(run(R"(
        pv = ccui.PageView:create()
        pv:setContentSize({width = 200, height = 100})
        pv:setPosition({x = 100, y = 100})
        for i = 1, 6 do
            local page = ccui.Layout:create()
            page:setName('P' .. i)
            pv:addPage(page)
        end
        scene:addChild(pv)
        pv:scrollToPage(2)
        function onScreen()
            for _, page in ipairs(pv:getPages()) do
                if math.abs(page:getPositionX()) < 1 then return page:getName() end
            end
        end
    )"),
              "");
    frames(30);
    ASSERT_EQ(run("return onScreen()"), "\"P3\"");
    ASSERT_EQ(run(GetParam().change), "");
    frames(30);
    // `run` puts strings in quotes and leaves numbers bare, so P3 at index 1 reads "P3", 1.
    EXPECT_EQ(run("return onScreen(), pv:getCurPageIndex()"),
              std::string("\"") + GetParam().shown + "\", " + GetParam().index);
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(UiPages, UiPageRemovalTest, ::testing::ValuesIn(kPageCases),
                         [](const ::testing::TestParamInfo<PageCase>& info) { return std::string(info.param.name); });

struct RichSizeCase
{
    const char* name;
    const char* sizing; // on `rt` before formatText
    // May contain the words textWidth and textHeight, which the test replaces with measured
    // numbers.
    const char* size;   // its content size after
};

// A height of 0 leaves the height to the text, while adapting to the content overrides both given
// numbers.
const RichSizeCase kRichSizes[] = {
    {"FixedSizeKeepsItsSize", "rt:ignoreContentAdaptWithSize(false) rt:setContentSize({width = 400, height = 300})",
     "{height=300,width=400}"},
    {"FixedWidthGrowsToTheText", "rt:ignoreContentAdaptWithSize(false) rt:setContentSize({width = 400, height = 0})",
     "{height=textHeight,width=400}"},
    {"AdaptedSizeIsTheText", "rt:ignoreContentAdaptWithSize(true) rt:setContentSize({width = 400, height = 300})",
     "{height=textHeight,width=textWidth}"},
};

class UiRichTextSizeTest : public UiContentChangeTest, public ::testing::WithParamInterface<RichSizeCase>
{
};

TEST_P(UiRichTextSizeTest, LaysItsLinesFromTheTopOfItsSize)
{
    // The probe label has the same text, font and size as the rich element, so the expected size
    // follows whatever system font the platform supplies.
    ASSERT_EQ(run(std::string(R"(
        local probe = cc.Label:createWithSystemFont('Hello there', '', 20)
        textWidth, textHeight = probe:getContentSize().width, probe:getContentSize().height
        rt = ccui.RichText:create()
    )") + GetParam().sizing + R"(
        rt:pushBackElement(ccui.RichElementText:create(1, {r = 255, g = 255, b = 255}, 255, 'Hello there', '', 20))
        rt:formatText()
    )"),
              "");
    std::string expected = GetParam().size;
    for (const char* name : {"textHeight", "textWidth"}) {
        // If the label is 24 high, {height=textHeight,width=400} becomes {height=24,width=400}. A
        // size without these words stays as it is.
        const size_t at = expected.find(name);
        if (at != std::string::npos)
            expected.replace(at, std::string(name).size(), run(std::string("return ") + name));
    }
    EXPECT_EQ(run("return rt:getContentSize()"), expected);

    lua_getglobal(L, "rt");
    // `rt` is never added to the scene, so no parent keeps it alive. Stepping a frame before the
    // last use of this pointer could release it.
    auto* text = static_cast<cocos2d::ui::RichText*>(tolua_tousertype(L, -1, nullptr));
    lua_settop(L, 0);
    ASSERT_NE(text, nullptr);
    ASSERT_EQ(text->getLineCount(), 1);
    cocos2d::Node* container = text->getProtectedChildren().at(0);
    ASSERT_EQ(container->getChildrenCount(), 1);
    const cocos2d::Rect line = container->getChildren().at(0)->getBoundingBox();
    // The line's box is in the container's coordinates, and the container may be offset inside the
    // text. Going through world space gives the corner relative to the text itself.
    const cocos2d::Vec2 top = container->convertToWorldSpace(cocos2d::Vec2(line.getMinX(), line.getMaxY()));
    const cocos2d::Vec2 local = text->convertToNodeSpace(top);
    EXPECT_FLOAT_EQ(local.x, 0.0f);
    // y points up, so the top edge is at the content height: 300 for the fixed size, even though
    // the single line is much lower than that.
    EXPECT_FLOAT_EQ(local.y, text->getContentSize().height) << "the first line starts at the top";
}

INSTANTIATE_TEST_SUITE_P(UiRichText, UiRichTextSizeTest, ::testing::ValuesIn(kRichSizes),
                         [](const ::testing::TestParamInfo<RichSizeCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace bindingtest
