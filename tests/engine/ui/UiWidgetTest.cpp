// ui::Widget, Button, Layout and PageView: touches on a widget's rectangle,
// the look each state shows, textures and their sizes, cloning, and pages
// with their scrolling and turning event.

#include "EngineFixture.h"

#include "engine/ui/UIButton.h"
#include "engine/ui/UIPageView.h"
#include "support/TempDir.h"

#include <fstream>

namespace {

using cocos2d::Size;
using cocos2d::Vec2;
using cocos2d::ui::Button;
using cocos2d::ui::Layout;
using cocos2d::ui::PageView;
using cocos2d::ui::Widget;

// Drives buttons and page views through setters and through the view's touch input, then reads
// back their state. The touch helper sends a whole gesture without running a frame, so whatever
// depends on layout or scrolling needs frames run by the test itself. Two free functions build the
// button and the three pages that several tests share, and the drag cases at the end reuse both
// the helper and the pages.
class UiWidgetTest : public EngineTest
{
protected:
    // Takes frame pixels, with y growing downwards. The moves are evenly spaced and the last lands
    // on from + by: from x 250 by 200 in 2 steps they are at 350 and 450. A zero `by` still sends
    // its moves.
    void touch(Vec2 from, Vec2 by, int steps = 2)
    {
        intptr_t id = 1;
        float x = from.x, y = from.y;
        view->handleTouchesBegin(1, &id, &x, &y);
        for (int i = 1; i <= steps; ++i) {
            x = from.x + by.x * i / steps;
            y = from.y + by.y * i / steps;
            view->handleTouchesMove(1, &id, &x, &y);
        }
        view->handleTouchesEnd(1, &id, &x, &y);
    }
};

// A 120x40 button centred at GL (240, 160), which is also frame (240, 160).
Button* centredButton(cocos2d::Scene* scene)
{
    Button* button = Button::create("up.png", "down.png", "off.png");
    // Must be off for the size set next to count; otherwise the button takes its size from its
    // texture.
    button->ignoreContentAdaptWithSize(false);
    button->setContentSize(Size(120.0f, 40.0f));
    button->setPosition(Vec2(240.0f, 160.0f));
    button->setTouchEnabled(true);
    scene->addChild(button);
    return button;
}

TEST_F(UiWidgetTest, ButtonReportsTouchesOnItsRectangle)
{
    Button* button = centredButton(scene);
    std::vector<Widget::TouchEventType> events;
    int clicks = 0;
    button->addTouchEventListener([&events](cocos2d::Ref*, Widget::TouchEventType type) { events.push_back(type); });
    button->addClickEventListener([&clicks](cocos2d::Ref*) { ++clicks; });

    // Frame y 150 is GL y 170 in the 320-high frame, inside the button's 180..300 by 140..180.
    // Moves may be reported in between, so only the first and last events are checked.
    touch(Vec2(250.0f, 150.0f), Vec2(0, 0));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(events.front(), Widget::TouchEventType::BEGAN);
    EXPECT_EQ(events.back(), Widget::TouchEventType::ENDED);

    events.clear();
    touch(Vec2(250.0f, 150.0f), Vec2(200, 0)); // leaves the button before it ends
    EXPECT_EQ(clicks, 1);
    // The finger lifts at x 450, past the right edge at 300, so the touch ends as cancelled and
    // adds no click.
    EXPECT_EQ(events.back(), Widget::TouchEventType::CANCELED);

    events.clear();
    touch(Vec2(100.0f, 150.0f), Vec2(0, 0));
    EXPECT_TRUE(events.empty());

    // The list is still empty after the miss above, so it needs no clearing before this touch.
    button->setEnabled(false);
    touch(Vec2(250.0f, 150.0f), Vec2(0, 0));
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(button->getShownTextureFile(), "off.png");
}

TEST_F(UiWidgetTest, ButtonShowsTheTextureOfItsState)
{
    Button* button = Button::create("up.png", "down.png", "");
    EXPECT_EQ(button->getShownTextureFile(), "up.png");
    button->setHighlighted(true);
    EXPECT_EQ(button->getShownTextureFile(), "down.png");
    // The highlight is cleared first, so that the bright flag alone decides what is shown.
    button->setHighlighted(false);
    button->setBright(false);
    EXPECT_EQ(button->getShownTextureFile(), "up.png") << "no disabled texture: the normal one";
}

TEST_F(UiWidgetTest, ButtonTakesThePixelSizeOfALocalPng)
{
    TempDir folder;
    const std::string path = folder.file("icon.png");
    {
        const unsigned char header[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                        0,    0,   0,   37,  0,    0,    0,    21};
        // The stream closes at the end of this block, so the bytes are on disk before the button
        // reads the file. Nothing follows them, so the size is found without any pixel data.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(header), sizeof header);
    }
    Button* button = Button::create(path);
    EXPECT_EQ(button->getContentSize(), Size(37.0f, 21.0f));
    // As PLIST the same string names a sprite frame, not a file, so no size is read from it. A
    // missing file also gives a button of zero size, not null.
    EXPECT_EQ(Button::create(path, "", "", Widget::TextureResType::PLIST)->getContentSize(), Size());
    EXPECT_EQ(Button::create(folder.file("missing.png"))->getContentSize(), Size());
    button->ignoreContentAdaptWithSize(false);
    button->setContentSize(Size(80.0f, 30.0f));
    EXPECT_EQ(button->getContentSize(), Size(80.0f, 30.0f));
}

TEST_F(UiWidgetTest, CloneCopiesTheButton)
{
    Button* button = Button::create("up.png", "down.png", "off.png", Widget::TextureResType::PLIST);
    button->setTitleText("Go");
    button->setTitleFontSize(18.0f);
    button->setTag(7);
    button->addChild(Layout::create());
    // The cast proves that the copy is a Button and not just a Widget.
    auto* copy = dynamic_cast<Button*>(button->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getTitleText(), "Go");
    EXPECT_EQ(copy->getTitleFontSize(), 18.0f);
    EXPECT_EQ(copy->getDisabledFile().file, "off.png");
    EXPECT_EQ(copy->getNormalFile().type, 1);
    EXPECT_EQ(copy->getTag(), 7);
    // Only the added Layout is counted; the title is not among the children.
    EXPECT_EQ(copy->getChildrenCount(), 1);
}

// A 300x200 page view at (0, 0) with three pages.
PageView* threePages(cocos2d::Scene* scene)
{
    PageView* pages = PageView::create();
    pages->setContentSize(Size(300.0f, 200.0f));
    // Pages are added without a size and get the view's own when it is laid out, so callers run a
    // frame before relying on it.
    for (int i = 0; i < 3; ++i)
        pages->addPage(Layout::create());
    scene->addChild(pages);
    return pages;
}

TEST_F(UiWidgetTest, PageViewScrollsToAPageThenReportsTheTurn)
{
    PageView* pages = threePages(scene);
    std::vector<ssize_t> turns;
    pages->addEventListener([&turns, pages](cocos2d::Ref*, PageView::EventType type) {
        if (type == PageView::EventType::TURNING)
            turns.push_back(pages->getCurPageIndex());
    });
    // The first layout sets the pages side by side: page i stands at 300 * (i - current), so page
    // 1 is at 300.
    frame();
    EXPECT_EQ(pages->getPage(1)->getPosition().x, 300.0f);

    pages->scrollToPage(2);
    // The index changes at once, while the turn is reported only when the scroll has ended.
    EXPECT_EQ(pages->getCurPageIndex(), 2);
    EXPECT_TRUE(turns.empty());
    EXPECT_TRUE(pages->isAutoScrolling());
    frames(20);
    EXPECT_EQ(turns, std::vector<ssize_t>{2});
    EXPECT_FLOAT_EQ(pages->getPage(2)->getPosition().x, 0.0f);
    // Two pages before the current one: (0 - 2) * 300.
    EXPECT_FLOAT_EQ(pages->getPage(0)->getPosition().x, -600.0f);

    // Beyond the last page, so the request is ignored and the current page stays.
    pages->scrollToPage(5);
    EXPECT_EQ(pages->getCurPageIndex(), 2);
    EXPECT_EQ(pages->getPage(5), nullptr);
}

TEST_F(UiWidgetTest, PageViewKeepsItsCurrentPageWithinThePages)
{
    PageView* pages = threePages(scene);
    pages->scrollToPage(2);
    pages->removePageAtIndex(2);
    // The current page was the last, so the one before it takes over.
    EXPECT_EQ(pages->getCurPageIndex(), 1);
    pages->removePageAtIndex(0);
    EXPECT_EQ(pages->getPages().size(), 1);
    // Removing a page before the current one shifts the index down, from 1 to 0, and the same page
    // stays current.
    EXPECT_EQ(pages->getCurPageIndex(), 0);
    pages->insertPage(Layout::create(), 0);
    EXPECT_EQ(pages->getCurPageIndex(), 1) << "the shown page stays shown";
    pages->removeAllPages();
    EXPECT_EQ(pages->getPages().size(), 0);
    EXPECT_EQ(pages->getChildrenCount(), 0);
    // The last argument asks for the page to be created when there is none at that index.
    pages->addWidgetToPage(Widget::create(), 0, true);
    EXPECT_EQ(pages->getPages().size(), 1);
}

TEST_F(UiWidgetTest, DoLayoutSizesThePagesToTheView)
{
    PageView* pages = threePages(scene);
    EXPECT_TRUE(pages->isLayoutDirty());
    frame(); // drawing lays the view out
    EXPECT_FALSE(pages->isLayoutDirty());
    // The last page is sized too, though it lies outside the view.
    EXPECT_EQ(pages->getPage(2)->getContentSize(), Size(300.0f, 200.0f));
}

struct DragCase
{
    const char* name;
    // Finger travel in frame pixels; negative is to the left, towards the next page.
    float dx;
    ssize_t page;
};

class PageDragTest : public UiWidgetTest, public ::testing::WithParamInterface<DragCase>
{
};

// Half of the 300 width is 150, so a drag of 100 falls back to page 1 and one of 160 turns a page
// either way.
TEST_P(PageDragTest, ReleaseTurnsPastHalfTheWidth)
{
    const DragCase& c = GetParam();
    PageView* pages = threePages(scene);
    // Starting in the middle leaves a page to turn to on both sides, and the frames let this
    // scroll finish before the drag.
    pages->scrollToPage(1);
    frames(20);
    // The long drags end at x -10 or 310, outside the view, and the release still turns the page.
    touch(Vec2(150.0f, 200.0f), Vec2(c.dx, 0), 6); // GL y 120, inside
    frames(20);
    EXPECT_EQ(pages->getCurPageIndex(), c.page);
    EXPECT_FLOAT_EQ(pages->getPage(c.page)->getPosition().x, 0.0f);
}

// The case names become part of the test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Drags, PageDragTest,
                         ::testing::Values(DragCase{"ShortLeftStays", -100.0f, 1}, DragCase{"LongLeftNext", -160.0f, 2},
                                           DragCase{"LongRightPrevious", 160.0f, 0}),
                         [](const ::testing::TestParamInfo<DragCase>& info) { return std::string(info.param.name); });

} // namespace
