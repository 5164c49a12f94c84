// ButtonItem: touches only inside its visible rectangle, and the two ways it
// takes on another button's look.

#include "TablesFixture.h"

#include "gestures/tableview/ButtonItem.h"

namespace {

using cocos2d::Rect;
using cocos2d::Size;
using cocos2d::Vec2;

struct VisibleRectCase
{
    const char* name;
    Vec2 buttonAt;   // centre, GL
    // When false, visible is ignored and the button keeps the rectangle it was created with.
    bool setRect;
    Rect visible;    // GL
    Vec2 touchAt;    // GL
    bool accepted;
};

// Runs the one test body below once for each row of the table that follows it.
class VisibleRectTest : public TablesTest, public ::testing::WithParamInterface<VisibleRectCase>
{
};

// A 100x50 button; touches are given in GL coordinates of the 960x640 window.
TEST_P(VisibleRectTest, AcceptsTouchesOnlyInsideTheVisibleRectangle)
{
    const VisibleRectCase& c = GetParam();
    ButtonItem* button = ButtonItem::create("n.png", "", "", cocos2d::ui::Widget::TextureResType::LOCAL);
    // Without this the widget would take its size from the texture and not keep the 100x50 set
    // next.
    button->ignoreContentAdaptWithSize(false);
    button->setContentSize(Size(100.0f, 50.0f));
    button->setPosition(c.buttonAt);
    if (c.setRect)
        button->SetVisibleRect(c.visible);

    auto* touch = new cocos2d::Touch();
    // Touch positions count y from the top, so the GL value is flipped within the 640 high window:
    // 200 becomes 440.
    touch->setTouchInfo(0, c.touchAt.x, 640.0f - c.touchAt.y);
    EXPECT_EQ(button->onTouchBegan(touch, nullptr), c.accepted);
    // A refused touch must not leave the button looking pressed.
    EXPECT_EQ(button->isHighlighted(), c.accepted);
    touch->release();
}

// The button is centred on its position, so at (200, 200) it covers x 150 to 250 and y 175 to 225.
// A touch at (160, 200) hits it but misses a rectangle starting at x 200; (300, 200) is inside the
// full-window rectangle but beside the button. A new button's rectangle is empty and at the
// origin, and as edges count as inside, it holds just the point (0, 0). The row names become test
// names, so they use letters alone.
INSTANTIATE_TEST_SUITE_P(
    Touches, VisibleRectTest,
    ::testing::Values(
        VisibleRectCase{"NewButtonRefusesItsCentre", Vec2(200, 200), false, Rect(), Vec2(200, 200), false},
        VisibleRectCase{"NewButtonAtOriginTakesTheOrigin", Vec2(0, 0), false, Rect(), Vec2(0, 0), true},
        VisibleRectCase{"NewButtonAtOriginRefusesBesideIt", Vec2(0, 0), false, Rect(), Vec2(10, 10), false},
        VisibleRectCase{"InsideBoth", Vec2(200, 200), true, Rect(150, 175, 100, 50), Vec2(200, 200), true},
        VisibleRectCase{"OnButtonOutsideRect", Vec2(200, 200), true, Rect(200, 175, 50, 50), Vec2(160, 200), false},
        VisibleRectCase{"OnButtonInsideRect", Vec2(200, 200), true, Rect(200, 175, 50, 50), Vec2(220, 200), true},
        VisibleRectCase{"InRectBesideButton", Vec2(200, 200), true, Rect(0, 0, 960, 640), Vec2(300, 200), false}),
    [](const ::testing::TestParamInfo<VisibleRectCase>& info) { return std::string(info.param.name); });

// The look is moved, not shared: the button takes over the three textures and the title, while the
// model is left with the placeholder for normal and pressed and with no disabled texture.
TEST_F(TablesTest, CopySpecialPropertiesTakesTheLookAndLeavesThePlaceholder)
{
    auto* model = cocos2d::ui::Button::create("normal.png", "pressed.png", "disabled.png");
    model->setTitleText("OK");
    model->setTitleFontSize(24.0f);
    model->setTitleColor(cocos2d::Color3B::RED);
    ButtonItem* button = ButtonItem::create("mine.png", "", "", cocos2d::ui::Widget::TextureResType::LOCAL);

    button->copySpecialProperties(model);

    EXPECT_EQ(button->getNormalFile().file, "normal.png");
    EXPECT_EQ(button->getPressedFile().file, "pressed.png");
    EXPECT_EQ(button->getDisabledFile().file, "disabled.png");
    EXPECT_EQ(button->getTitleText(), "OK");
    EXPECT_EQ(button->getTitleFontSize(), 24.0f);
    EXPECT_EQ(model->getShownTextureFile(), "Res/image/placeholder.png");
    EXPECT_EQ(model->getPressedFile().file, "Res/image/placeholder.png");
    EXPECT_EQ(model->getDisabledFile().file, "");
    EXPECT_EQ(model->getNormalFile().type, 0);

    // Null is accepted and changes nothing.
    button->copySpecialProperties(nullptr);
    EXPECT_EQ(button->getNormalFile().file, "normal.png");
}

// In cocos2d, clone() fills the copy through the virtual copySpecialProperties. If that led to the
// behaviour tested above, the original would lose mine.png to the placeholder, so the original is
// checked as well as the copy.
TEST_F(TablesTest, CloningDoesNotRunTheScriptCopy)
{
    ButtonItem* button = ButtonItem::create("mine.png", "down.png", "", cocos2d::ui::Widget::TextureResType::LOCAL);
    auto* copy = dynamic_cast<cocos2d::ui::Button*>(button->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getNormalFile().file, "mine.png");
    EXPECT_EQ(button->getNormalFile().file, "mine.png");
}

TEST_F(TablesTest, SetAllProprotyCentresOnTheOtherAndCopiesItsTitle)
{
    auto* other = cocos2d::ui::Button::create("x.png");
    other->ignoreContentAdaptWithSize(false);
    other->setContentSize(Size(120.0f, 60.0f));
    other->setTitleText("Play");
    other->setTitleFontSize(30.0f);
    other->setTitleColor(cocos2d::Color3B::YELLOW);
    ButtonItem* button = ButtonItem::create("mine.png", "", "", cocos2d::ui::Widget::TextureResType::LOCAL);
    button->setPosition(Vec2(500.0f, 500.0f));

    button->SetAllProproty(other);

    // Half of the other button's 120x60, which is its centre in its own coordinates; the earlier
    // (500, 500) is overwritten.
    EXPECT_EQ(button->getPosition(), Vec2(60.0f, 30.0f));
    EXPECT_EQ(button->getTitleText(), "Play");
    EXPECT_EQ(button->getTitleFontSize(), 30.0f);
    EXPECT_EQ(button->getTitleColor(), cocos2d::Color3B::YELLOW);
    EXPECT_EQ(button->getNormalFile().file, "mine.png") << "textures are not part of it";

    // Null leaves the title as it was.
    button->SetAllProproty(nullptr);
    EXPECT_EQ(button->getTitleText(), "Play");
}

} // namespace

// The FingerGestures classes derive from the engine's real ccui and extension
// classes: a button made from Lua answers the ccui.Button methods it inherits,
// and the table views reach the page view's and table view's.
TEST_F(TablesTest, TheClassesReachTheRealEngineClassesTheyDeriveFrom)
{
    ASSERT_EQ(run("button = FingerGestures.ButtonItem:create('n.png')\nbutton:setTitleText('Go')"), "");
    EXPECT_EQ(eval("button:getTitleText()"), "Go");
    // Looking the method up on the class is enough to show that the inheritance is registered; no
    // view has to be built.
    EXPECT_EQ(eval("type(FingerGestures.GesturesPageTableView.addPage)"), "function");
    EXPECT_EQ(eval("type(FingerGestures.GesturesTableView.setVerticalFillOrder)"), "function");
    // Drops the script's global, so the button is not kept past this test.
    run("button = nil");
}
