/*
 * Checks the tree of screen elements behind the gesture layer: how ids are given out, found and
 * copied, how the window is split into regions, and what PushElement builds. Some tests build
 * trees by hand with element() and append(), others go through a layer that the fixture creates
 * afresh for each test. Children are owned by their parent and point back to it, so the copy test
 * follows both directions.
 */
#include "GestureFixture.h"

#include "gestures/ScreenElement.h"
#include "support/LogCapture.h"

#include <climits>

namespace {

ScreenElement element(int id, const std::string& text)
{
    ScreenElement e;
    e.id = id;
    e.text = text;
    return e;
}

// Adds a copy of `e`, so the returned pointer, not the argument, is the node in the tree. It stays
// valid when siblings are added, because the list holds pointers to the elements.
ScreenElement* append(MenuBaseLayer& list, const ScreenElement& e)
{
    auto copy = std::make_unique<ScreenElement>(e);
    copy->parent = list.AsElement();
    list.children.push_back(std::move(copy));
    return list.children.back().get();
}

class ElementModelTest : public GestureTest
{
protected:
    void SetUp() override
    {
        // The base comes first because it sets the window size that the layer's regions follow.
        GestureTest::SetUp();
        layer = GesturesBaseLayer::create();
        // create() returns an autoreleased object in the cocos2d manner; this reference keeps it
        // alive until TearDown.
        layer->retain();
    }
    void TearDown() override
    {
        layer->release();
        GestureTest::TearDown();
    }
    GesturesBaseLayer* layer = nullptr;
};

TEST_F(ElementModelTest, IdsCountFromFifteenMillionAndWrapAtTheTop)
{
    struct Case
    {
        int counter;
        int firstId;
        int secondId;
    };
    // Ids run from 15000000 to INT_MAX - 1. Starting at INT_MAX - 1, the first push takes that id
    // and the second starts over at 15000000. A counter of INT_MAX, or one below the range such as
    // -5, starts over at once.
    const Case cases[] = {
        {15000000, 15000000, 15000001},
        {INT_MAX - 1, INT_MAX - 1, 15000000},
        {INT_MAX, 15000000, 15000001},
        {-5, 15000000, 15000001},
    };
    for (const Case& c : cases) {
        SetElementIdCounter(c.counter);
        EXPECT_EQ(layer->PushElement(0, "a", 1, 0, 0, 0, 1), c.firstId) << c.counter;
        EXPECT_EQ(layer->PushElement(0, "b", 1, 0, 0, 0, 1), c.secondId) << c.counter;
        // The counter holds the next id to give out, so it is one past the last id even after a
        // wrap.
        EXPECT_EQ(PeekElementId(), c.secondId + 1);
    }
}

TEST_F(ElementModelTest, FindSearchesDepthFirstAndNeverFindsIdsBelowOne)
{
    MenuLayer root;
    ScreenElement* x = append(root, element(5, "x"));
    ScreenElement* deep = append(*append(*x, element(6, "x1")), element(7, "deep"));
    // A second 7, nearer the root than the first: a breadth-first search would return this one.
    append(root, element(7, "later sibling"));

    EXPECT_EQ(FindElement(7, root), deep); // a child's subtree comes before its next sibling
    EXPECT_EQ(FindElement(6, root)->text, "x1");
    EXPECT_EQ(FindElement(0, root), nullptr);
    EXPECT_EQ(FindElement(-1, root), nullptr);
    EXPECT_EQ(FindElement(99, root), nullptr);
}

TEST_F(ElementModelTest, CopyIsDeepAndRepointsParents)
{
    int calls = 0;
    ScreenElement source = element(1, "list");
    source.currentIndex = 1;
    source.pageFlags = 0x10;
    ScreenElement* child = append(source, element(2, "child"));
    child->triggerCallback = [&calls]() { ++calls; };
    append(*child, element(3, "grandchild"));

    ScreenElement copy(source);
    // Changed after the copy was made, so the copy's old text proves that the two trees share no
    // child.
    child->text = "changed";
    ASSERT_EQ(copy.ChildCount(), 1);
    ScreenElement* copiedChild = copy.ChildAt(0);
    EXPECT_NE(copiedChild, child);
    EXPECT_EQ(copiedChild->text, "child");
    EXPECT_EQ(copiedChild->id, 2);
    // A parent pointer copied as it stands would still name `source` and dangle once that is gone.
    EXPECT_EQ(copiedChild->parent, &copy);
    EXPECT_EQ(copiedChild->ChildAt(0)->parent, copiedChild);
    EXPECT_EQ(copy.currentIndex, 1);
    // The page flags 0x10 read as end flag 1 and start flag 0, so each flag has its own bits.
    EXPECT_EQ(copy.PageEndFlag(), 1);
    EXPECT_EQ(copy.PageStartFlag(), 0);
    // The callback is copied along with the element, and both copies count in the same `calls`.
    copiedChild->triggerCallback();
    EXPECT_EQ(calls, 1);

    // Assigning an element its own descendant keeps the descendant's fields.
    copy = *copy.ChildAt(0);
    // The assigned element lives among the children that the assignment replaces, so its contents
    // must be taken before those are destroyed.
    EXPECT_EQ(copy.text, "child");
    ASSERT_EQ(copy.ChildCount(), 1);
    EXPECT_EQ(copy.ChildAt(0)->text, "grandchild");
    EXPECT_EQ(copy.ChildAt(0)->parent, &copy);
}

TEST_F(ElementModelTest, RegionsSplitTheWindowAtHalfHeight)
{
    ASSERT_EQ(layer->GetRegionCount(), 3);
    // Each entry is x, y, width, height. Region 1 starts at half height, 320, but is 640 high, so
    // it reaches past the window's edge; region 2 is the whole window.
    const cocos2d::Rect expected[] = {{0, 0, 960, 320}, {0, 320, 960, 640}, {0, 0, 960, 640}};
    for (int i = 0; i < 3; ++i) {
        const cocos2d::Rect& r = layer->GetRegion(i)->rect;
        EXPECT_EQ(r.origin.x, expected[i].origin.x) << i;
        EXPECT_EQ(r.origin.y, expected[i].origin.y) << i;
        EXPECT_EQ(r.size.width, expected[i].size.width) << i;
        EXPECT_EQ(r.size.height, expected[i].size.height) << i;
    }
    EXPECT_EQ(layer->GetRegion(3), nullptr);
    EXPECT_EQ(layer->GetRegion(-1), nullptr);
}

TEST_F(ElementModelTest, PushBuildsGbkTextAndRejectsUnknownTypes)
{
    // Types 0 and 4 are refused with -1, and the count after them shows that nothing was added.
    EXPECT_EQ(layer->PushElement(0, "x", 0, 0, 0, 0, 1), -1);
    EXPECT_EQ(layer->PushElement(0, "x", 4, 0, 0, 0, 1), -1);
    EXPECT_EQ(layer->GetElementCount(0, 1), 0);

    const int id = layer->PushElement(0, "\xE7\xA1\xAE\xE5\xAE\x9A", 1, 0, 0, 0, 1); // 确定
    ScreenElement* e = layer->GetRegion(1)->FindElement(id);
    ASSERT_NE(e, nullptr);
    // The two characters come in as six UTF-8 bytes and are stored as four GBK bytes.
    EXPECT_EQ(e->text, "\xC8\xB7\xB6\xA8");
    EXPECT_EQ(e->actionType, 1);
    EXPECT_TRUE(e->touchCallback);
    EXPECT_EQ(layer->GetRegion(2)->root.ChildCount(), 0);
}

TEST_F(ElementModelTest, NegativeParentIsReportedAndGoesUnderTheRoot)
{
    LogCapture log;
    const int parent = layer->PushElement(0, "p", 1, 0, 2, 0, 1);
    const int id = layer->PushElement(-3, "x", 2, 0, 0, 0, 1);
    EXPECT_GT(id, parent);
    // Two elements under the root: "x" became a sibling of "p" and was not dropped.
    EXPECT_EQ(layer->GetElementCount(0, 1), 2);
    EXPECT_TRUE(log.contains("nElemId>=0"));
    EXPECT_TRUE(log.contains("GesturesBaseLayer"));
}

} // namespace
