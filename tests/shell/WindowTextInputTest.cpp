// Text typed into the window (the scripted input of a headless window)
// reaches a text field that a tap attached, composition included.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/cocos2d.h"
#include "engine/ui/UITextField.h"
#include "platform/window/HeadlessWindow.h"
#include "platform/window/InputScript.h"
#include "support/WaitUntil.h"

namespace {

using cocos2d::ui::TextField;
using platform::window::HeadlessWindow;
using platform::window::InputScript;

// The view and the headless window share one size, 480 by 320 at scale 1, so a client point maps
// to GL by flipping y alone: the tap at client y 80 lands at 320 - 80 = 240.
class WindowTextInputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        view = cocos2d::GLViewImpl::createWithRect("text", cocos2d::Rect(0, 0, 480, 320), 1.0f);
        director->setOpenGLView(view);
        scene = cocos2d::Scene::create();
        director->runWithScene(scene);
        director->mainLoop(1.0f / 60);
        window.create("text", 480, 320);
        window.attachView(view);
    }
    void TearDown() override
    {
        // The window goes first, as it is attached to the view. Clearing the pool on both sides of
        // the director's end keeps autoreleased objects from reaching the next test.
        window.destroy();
        cocos2d::PoolManager::getInstance()->getCurrentPool()->clear();
        cocos2d::Director::destroyInstance();
        cocos2d::PoolManager::getInstance()->getCurrentPool()->clear();
    }

    // A field centred where "tap upper" taps: client (240, 80), GL (240, 240).
    TextField* fieldUnderTheUpperTap()
    {
        TextField* field = TextField::create("name", "", 20);
        field->setPosition(cocos2d::Vec2(240, 240));
        scene->addChild(field);
        return field;
    }

    void runScript(const std::string& text)
    {
        std::string error;
        ASSERT_TRUE(script.parse(text, &error)) << error;
        script.attach(window);
        framesUntil([&] { return script.finished(); }, [&] { window.pumpEvents(); }, 20);
    }

    // Fetched anew for each test, since TearDown destroys the instance.
    cocos2d::Director* director = cocos2d::Director::getInstance();
    cocos2d::GLView* view = nullptr;
    cocos2d::Scene* scene = nullptr;
    HeadlessWindow window;
    InputScript script;
};

TEST_F(WindowTextInputTest, TypedTextReachesTheTappedFieldWithItsEvents)
{
    TextField* field = fieldUnderTheUpperTap();
    std::vector<TextField::EventType> events;
    field->addEventListener([&events](cocos2d::Ref*, TextField::EventType type) { events.push_back(type); });

    // The first line runs while no field is attached. Composed text shows in the field but is not
    // part of its string until committed.
    runScript("type ignored\ntap upper\ntype 你好abc\ncompose pin yin\n");
    EXPECT_EQ(field->getString(), "你好abc") << "text typed before the tap went nowhere";
    EXPECT_EQ(field->getShownText(), "你好abcpin yin");
    // One "type" line gives one INSERT_TEXT for its whole text, and composing gives none.
    EXPECT_EQ(events, (std::vector<TextField::EventType>{TextField::EventType::ATTACH_WITH_IME,
                                                         TextField::EventType::INSERT_TEXT}));
}

// The limit counts characters, not bytes: 你好ab is 4 characters but 8 bytes in UTF-8. The "c" is
// cut off, and the later "d" finds the field full.
TEST_F(WindowTextInputTest, MaximumLengthKeepsFourCharacters)
{
    TextField* field = fieldUnderTheUpperTap();
    field->setMaxLengthEnabled(true);
    field->setMaxLength(4);
    runScript("tap upper\ntype 你好abc\ntype d\n");
    EXPECT_EQ(field->getString(), "你好ab");
}

} // namespace
