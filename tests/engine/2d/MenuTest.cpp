// Menus take touches through the real event dispatcher: selection follows
// the touch, activation happens once on release, disabled items are skipped.
#include <gtest/gtest.h>

#include <functional>

#include "EngineFixture.h"
#include "support/LogCapture.h"

using namespace cocos2d;

namespace {

// Calls the view's own touch handlers, so a touch takes the whole way through the dispatcher to
// the menu, and the tests never call the menu's touch methods themselves.
class MenuTest : public EngineTest
{
protected:
    void touch(void (GLView::*handler)(int, intptr_t[], float[], float[]), float x, float y)
    {
        // The id stays the same for begin, move and end, which lets the view treat the three calls
        // as one finger. A touch begun must therefore be ended before the next begins.
        intptr_t ids[] = {7};
        float xs[] = {x};
        // The screen is 320 high: a touch at y 95 from the bottom is handed over as 225.
        float ys[] = {320 - y}; // the view takes y from the top
        (view->*handler)(1, ids, xs, ys);
    }
    void began(float x, float y) { touch(&GLView::handleTouchesBegin, x, y); }
    void moved(float x, float y) { touch(&GLView::handleTouchesMove, x, y); }
    void ended(float x, float y) { touch(&GLView::handleTouchesEnd, x, y); }

    // An item of 40 x 20 whose centre is at (x, y) on the screen.
    MenuItem* item(float x, float y, int* activations)
    {
        // The counter is captured by pointer and must outlive the item.
        MenuItem* it = MenuItem::create([activations](Ref*) { ++*activations; });
        // The item reaches 20 to each side and 10 up and down from its centre. One at (100, 100)
        // takes touches from 80 to 120 across and from 90 to 110 upwards.
        it->setContentSize(Size(40, 20));
        it->setPosition(Vec2(x - 240, y - 160)); // the menu's origin is the screen's centre
        return it;
    }
};

} // namespace

TEST_F(MenuTest, ATouchInsideSelectsAndReleasingActivatesOnce)
{
    int first = 0, second = 0;
    MenuItem* a = item(100, 100, &first);
    MenuItem* b = item(300, 100, &second);
    // The list of items is variadic and ends at the nullptr.
    Menu* menu = Menu::create(a, b, nullptr);
    scene->addChild(menu);
    frame();

    began(105, 95);
    EXPECT_TRUE(a->isSelected());
    EXPECT_FALSE(b->isSelected());
    EXPECT_EQ(menu->getState(), Menu::State::TRACKING_TOUCH);
    ended(105, 95);
    EXPECT_FALSE(a->isSelected());
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(menu->getState(), Menu::State::WAITING);

    began(200, 200); // on no item
    ended(200, 200);
    // The sum catches a stray activation of either item, and the one counted is still the first.
    EXPECT_EQ(first + second, 1);
}

TEST_F(MenuTest, MovingOutUnselectsAndReleasingOutsideActivatesNothing)
{
    int first = 0, second = 0;
    MenuItem* a = item(100, 100, &first);
    MenuItem* b = item(300, 100, &second);
    scene->addChild(Menu::create(a, b, nullptr));
    frame();

    began(100, 100);
    // The height 200 lies outside the item's 90 to 110, so the selection goes although the finger
    // is still down.
    moved(100, 200);
    EXPECT_FALSE(a->isSelected());
    // Selection is not tied to the item where the touch began: another item under the finger takes
    // it over.
    moved(300, 100); // onto the other item
    EXPECT_TRUE(b->isSelected());
    moved(200, 200);
    EXPECT_FALSE(b->isSelected());
    ended(200, 200);
    EXPECT_EQ(first + second, 0);
}

TEST_F(MenuTest, DisabledItemsAndDisabledMenusIgnoreTouches)
{
    int count = 0;
    MenuItem* a = item(100, 100, &count);
    a->setEnabled(false);
    Menu* menu = Menu::create(a, nullptr);
    scene->addChild(menu);
    frame();
    began(100, 100);
    EXPECT_FALSE(a->isSelected());
    ended(100, 100);
    EXPECT_EQ(count, 0);

    a->setEnabled(true);
    // The item is enabled again here, so the menu's own flag is what holds the touch back.
    menu->setEnabled(false);
    began(100, 100);
    ended(100, 100);
    EXPECT_EQ(count, 0);
    menu->setEnabled(true);
    began(100, 100);
    ended(100, 100);
    // The same touch now counts, which shows that the silence before came from the flags and not
    // from a missed position.
    EXPECT_EQ(count, 1);
}

TEST_F(MenuTest, ToggleCyclesItsSubItemsOnActivation)
{
    int calls = 0;
    MenuItemToggle* toggle = MenuItemToggle::createWithCallback([&](Ref*) { ++calls; }, MenuItem::create(),
                                                                MenuItem::create(), MenuItem::create(), nullptr);
    ASSERT_EQ(toggle->getSubItems().size(), 3);
    EXPECT_EQ(toggle->getSelectedIndex(), 0u);
    // Each activation steps to the next item and then calls back. Two steps go from 0 to 2, and
    // the third wraps round to 0.
    toggle->activate();
    toggle->activate();
    EXPECT_EQ(toggle->getSelectedIndex(), 2u);
    EXPECT_EQ(toggle->getSelectedItem(), toggle->getSubItems().at(2));
    toggle->activate();
    EXPECT_EQ(toggle->getSelectedIndex(), 0u);
    EXPECT_EQ(calls, 3);
    toggle->setSelectedIndex(7); // past the items: ignored
    EXPECT_EQ(toggle->getSelectedIndex(), 0u);
    toggle->setEnabled(false);
    toggle->activate();
    EXPECT_EQ(calls, 3);
    // Disabling the toggle is passed on to its sub items, including those not shown.
    EXPECT_FALSE(toggle->getSubItems().at(1)->isEnabled());
}

// Made in every way, and given new items, a toggle shows its first item and
// says nothing: nothing is wrong.
TEST_F(MenuTest, ToggleMadeOrGivenNewItemsLogsNothing)
{
    // The toggles are made by functions so that each is created while its log capture is in place.
    const std::pair<const char*, std::function<MenuItemToggle*()>> makers[] = {
        {"items listed", [] { return MenuItemToggle::createWithCallback(nullptr, MenuItem::create(), MenuItem::create(), nullptr); }},
        {"items in a vector",
         [] { return MenuItemToggle::createWithCallback(nullptr, Vector<MenuItem*>{MenuItem::create(), MenuItem::create()}); }},
        {"one item", [] { return MenuItemToggle::create(MenuItem::create()); }},
        {"no item", [] { return MenuItemToggle::create(); }},
    };
    for (const auto& [name, make] : makers) {
        SCOPED_TRACE(name);
        LogCapture log;
        MenuItemToggle* toggle = make();
        ASSERT_NE(toggle, nullptr);
        // The item shown is the toggle's one child. The others are held in the list of sub items,
        // outside the tree.
        EXPECT_EQ(toggle->getChildrenCount(), toggle->getSubItems().empty() ? 0 : 1);
        MenuItem* first = MenuItem::create();
        // New items replace the old ones, and the first of them becomes the child shown. An item
        // added later joins the list without changing that.
        toggle->setSubItems(Vector<MenuItem*>{first, MenuItem::create()});
        EXPECT_EQ(toggle->getChildrenCount(), 1);
        EXPECT_EQ(first->getParent(), toggle);
        toggle->addSubItem(MenuItem::create());
        EXPECT_EQ(log.lines(), std::vector<std::string>{});
    }
}

TEST_F(MenuTest, SpriteItemsShowTheImageOfTheirState)
{
    Node* normal = Node::create();
    normal->setContentSize(Size(30, 10));
    Node* selected = Node::create();
    Node* disabled = Node::create();
    MenuItemSprite* it = MenuItemSprite::create(normal, selected, disabled);
    // The item takes its size from the normal image, and in each state one image is visible.
    EXPECT_EQ(it->getContentSize(), Size(30, 10));
    EXPECT_TRUE(normal->isVisible() && !selected->isVisible() && !disabled->isVisible());
    it->selected();
    EXPECT_TRUE(!normal->isVisible() && selected->isVisible());
    it->unselected();
    it->setEnabled(false);
    EXPECT_TRUE(!normal->isVisible() && disabled->isVisible());

    Node* label = Node::create();
    label->setContentSize(Size(50, 12));
    label->setColor(Color3B(10, 20, 30));
    MenuItemLabel* labelItem = MenuItemLabel::create(label);
    EXPECT_EQ(labelItem->getContentSize(), Size(50, 12));
    labelItem->setEnabled(false);
    // A disabled label turns grey. Its former colour is remembered, so enabling it brings back
    // (10, 20, 30).
    EXPECT_EQ(label->getColor(), Color3B(126, 126, 126));
    labelItem->setEnabled(true);
    EXPECT_EQ(label->getColor(), Color3B(10, 20, 30));
    EXPECT_EQ(MenuItemImage::create("missing-normal.png", "missing-selected.png"), nullptr);
}

TEST_F(MenuTest, AlignmentPlacesItemsAroundTheMenuCentre)
{
    int unused = 0;
    MenuItem* a = item(0, 0, &unused);
    MenuItem* b = item(0, 0, &unused);
    MenuItem* c = item(0, 0, &unused);
    Menu* menu = Menu::create(a, b, c, nullptr);
    // Half of 70 is 35, less half an item's height gives 25 for the first centre. Each next one is
    // 20 + 5 lower.
    menu->alignItemsVertically(); // 3 x 20 high with 5 between: 70
    EXPECT_EQ(a->getPosition(), Vec2(0, 25));
    EXPECT_EQ(b->getPosition(), Vec2(0, 0));
    EXPECT_EQ(c->getPosition(), Vec2(0, -25));
    // Half of 140 is 70, less half an item's width gives 50 on either side.
    menu->alignItemsHorizontallyWithPadding(10); // 3 x 40 wide with 10 between: 140
    EXPECT_EQ(a->getPosition(), Vec2(-50, 0));
    EXPECT_EQ(c->getPosition(), Vec2(50, 0));
    // A row of n items is spread at steps of 480 / (n + 1): 160 and 320 for two, 240 for one, less
    // 240 for the menu's centre. Two rows of 20 with 5 between are 45 high, so the centres lie at
    // 22.5 - 10 = 12.5 and -12.5. The final 0 ends the list.
    menu->alignItemsInColumns(2, 1, 0); // rows of 2 and 1 across the 480 wide screen
    EXPECT_EQ(a->getPosition(), Vec2(160 - 240, 12.5f));
    EXPECT_EQ(b->getPosition(), Vec2(320 - 240, 12.5f));
    EXPECT_EQ(c->getPosition(), Vec2(0, -12.5f));
    // Columns work the same way by height: one item sits at 320 / 2, two at steps of 320 / 3 from
    // the top. Widths of 40 with 10 between make 90, so the column centres are at -45 + 20 = -25
    // and 25.
    menu->alignItemsInRows(1, 2, 0); // columns of 1 and 2
    EXPECT_EQ(a->getPosition(), Vec2(-25, 0));
    EXPECT_EQ(b->getPosition(), Vec2(25, 160 - 320.0f / 3));
}
