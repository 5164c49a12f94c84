// ui::ScrollView, ListView and PageView dragged, then the drag let go or
// cancelled through the view's touch input: a release glides on (or turns
// the page), a cancel stops where the drag left the content.

#include "EngineFixture.h"

#include "engine/ui/UIButton.h"
#include "engine/ui/UIListView.h"
#include "engine/ui/UIPageView.h"
#include "engine/ui/UIScrollView.h"

#include <string>
#include <vector>

namespace {

using cocos2d::Size;
using cocos2d::Vec2;
using cocos2d::ui::Button;
using cocos2d::ui::Layout;
using cocos2d::ui::ListView;
using cocos2d::ui::PageView;
using cocos2d::ui::ScrollView;

class UiScrollViewTest : public EngineTest
{
protected:
    // One finger from `from` (frame pixels from the top left) moved by `by`
    // in `steps`, a frame after each step, then let go or cancelled there.
    void drag(Vec2 from, Vec2 by, int steps, bool cancelled)
    {
        intptr_t id = 1;
        float x = from.x, y = from.y;
        view->handleTouchesBegin(1, &id, &x, &y);
        for (int i = 1; i <= steps; ++i) {
            frame();
            x = from.x + by.x * i / steps;
            y = from.y + by.y * i / steps;
            view->handleTouchesMove(1, &id, &x, &y);
        }
        eventsBeforeTheEnd = scrollEvents;
        if (cancelled)
            view->handleTouchesCancel(1, &id, &x, &y);
        else
            view->handleTouchesEnd(1, &id, &x, &y);
    }

    // A vertical view of 200x200 over GL (140..340, 60..260) with content
    // 800 high, its top shown (the container at y -600); every event it
    // sends is counted in `scrollEvents`.
    ScrollView* tallView()
    {
        ScrollView* scroll = ScrollView::create();
        scroll->setDirection(ScrollView::Direction::VERTICAL);
        scroll->setContentSize(Size(200.0f, 200.0f));
        scroll->setInnerContainerSize(Size(200.0f, 800.0f));
        scroll->setPosition(Vec2(140.0f, 60.0f));
        scroll->setTouchEnabled(true);
        scroll->addEventListener([this](cocos2d::Ref*, ScrollView::EventType) { ++scrollEvents; });
        scene->addChild(scroll);
        return scroll;
    }

    int scrollEvents = 0;
    int eventsBeforeTheEnd = 0;
};

// The finger moves 60 up (the content follows it up from -600) or 60 down
// (past the content's top edge, where a view with bounce lets it go).
TEST_F(UiScrollViewTest, CancelledDragStopsWhereItIsAndAReleasedOneGlidesOn)
{
    constexpr float kGlidesOn = 1.0f; // anywhere above where the drag left it
    const struct
    {
        const char* name;
        float fingerDy; // frame pixels, down is positive
        bool bounce;
        bool cancelled;
        int eventsAtTheEnd; // heard within the release or the cancel
        float settlesAt;    // the container's y once all has settled
        bool eventsAfter;   // whether any are heard after it
    } cases[] = {
        {"released", -60.0f, false, false, 0, kGlidesOn, true},
        {"cancelled", -60.0f, false, true, 0, -540.0f, false},
        {"released past the edge", 60.0f, true, false, 1, -600.0f, true},
        // Set back at the edge at once, heard as one scroll.
        {"cancelled past the edge", 60.0f, true, true, 1, -600.0f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScrollView* scroll = tallView();
        scroll->setBounceEnabled(c.bounce);
        drag(Vec2(240.0f, 200.0f), Vec2(0.0f, c.fingerDy), 6, c.cancelled);
        EXPECT_EQ(scrollEvents - eventsBeforeTheEnd, c.eventsAtTheEnd);
        const float atTheEnd = scroll->getInnerContainer()->getPositionY();
        const int heardBefore = scrollEvents;
        frames(60);
        EXPECT_EQ(scrollEvents > heardBefore, c.eventsAfter) << scrollEvents - heardBefore;
        const float settled = scroll->getInnerContainer()->getPositionY();
        if (c.settlesAt == kGlidesOn) {
            EXPECT_GT(settled, -540.0f);
        } else {
            EXPECT_FLOAT_EQ(settled, c.settlesAt);
        }
        if (c.cancelled) {
            EXPECT_FLOAT_EQ(atTheEnd, settled) << "at once";
            EXPECT_FALSE(scroll->isAutoScrolling());
        }
        scroll->removeFromParent();
    }
}

// Dragged on one of its items (the item takes the touch, the list scrolls
// along), then cancelled: the list stops where it is.
TEST_F(UiScrollViewTest, ListViewDraggedOnAnItemStopsWhereItIsWhenCancelled)
{
    ListView* list = ListView::create();
    list->setContentSize(Size(200.0f, 200.0f));
    list->setPosition(Vec2(140.0f, 60.0f));
    list->setTouchEnabled(true);
    for (int i = 0; i < 20; ++i) {
        Button* item = Button::create();
        item->ignoreContentAdaptWithSize(false);
        item->setContentSize(Size(200.0f, 40.0f));
        item->setTouchEnabled(true);
        list->pushBackCustomItem(item);
    }
    scene->addChild(list);
    frame();
    const float top = list->getInnerContainer()->getPositionY();
    drag(Vec2(240.0f, 200.0f), Vec2(0.0f, -60.0f), 6, true);
    const float cancelledAt = list->getInnerContainer()->getPositionY();
    EXPECT_FLOAT_EQ(cancelledAt, top + 60.0f) << "it followed the drag";
    frames(60);
    EXPECT_FLOAT_EQ(list->getInnerContainer()->getPositionY(), cancelledAt);
}

// Three pages of 300 over GL (0..300, 0..200), the second shown, dragged
// 200 to the left: let go it turns to the third; cancelled it stays on
// the second, set back at once, and reports no turn.
TEST_F(UiScrollViewTest, PageViewDraggedPastHalfTurnsOnlyWhenLetGo)
{
    for (const bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "let go");
        PageView* pages = PageView::create();
        pages->setContentSize(Size(300.0f, 200.0f));
        for (int i = 0; i < 3; ++i)
            pages->addPage(Layout::create());
        scene->addChild(pages);
        pages->scrollToPage(1);
        frames(20);
        std::vector<ssize_t> turns;
        pages->addEventListener([&turns, pages](cocos2d::Ref*, PageView::EventType type) {
            if (type == PageView::EventType::TURNING)
                turns.push_back(pages->getCurPageIndex());
        });
        drag(Vec2(250.0f, 200.0f), Vec2(-200.0f, 0.0f), 6, cancelled);
        if (cancelled) {
            EXPECT_FLOAT_EQ(pages->getPage(1)->getPosition().x, 0.0f) << "at once";
        }
        frames(30);
        const ssize_t shown = cancelled ? 1 : 2;
        EXPECT_EQ(pages->getCurPageIndex(), shown);
        EXPECT_FLOAT_EQ(pages->getPage(shown)->getPosition().x, 0.0f);
        EXPECT_EQ(turns, cancelled ? std::vector<ssize_t>{} : std::vector<ssize_t>{2});
        pages->removeFromParent();
    }
}

// A touch that stops a turn on its way and is then cancelled leaves the
// pages on the page turned to, and the turn reports its end once.
TEST_F(UiScrollViewTest, PageTurnStoppedByACancelledTouchStillReportsItsEnd)
{
    PageView* pages = PageView::create();
    pages->setContentSize(Size(300.0f, 200.0f));
    for (int i = 0; i < 3; ++i)
        pages->addPage(Layout::create());
    scene->addChild(pages);
    frame();
    std::vector<ssize_t> turns;
    pages->addEventListener([&turns, pages](cocos2d::Ref*, PageView::EventType type) {
        if (type == PageView::EventType::TURNING)
            turns.push_back(pages->getCurPageIndex());
    });
    pages->scrollToPage(1);
    frame();
    ASSERT_TRUE(pages->isAutoScrolling());
    drag(Vec2(150.0f, 200.0f), Vec2(-20.0f, 0.0f), 2, true);
    EXPECT_EQ(turns, std::vector<ssize_t>{1});
    EXPECT_FLOAT_EQ(pages->getPage(1)->getPosition().x, 0.0f);
    frames(30);
    EXPECT_EQ(turns, std::vector<ssize_t>{1});
}

} // namespace
