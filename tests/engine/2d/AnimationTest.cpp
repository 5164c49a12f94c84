// Animations: Animate shows the frames at their times (virtual time, one
// director frame per step), loops, restores the original frame; the
// animation cache reads both list formats.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineFixture.h"
#include "SpriteFixture.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

using namespace cocos2d;

namespace {

// Makes a 4 by 1 texture whose pixels are all opaque white, so frames cut from it look the same
// and differ just in their rect. The texture is autoreleased: something has to hold it before the
// pool drains.
Texture2D* stripTexture()
{
    // 4 pixels wide, 1 high, 4 bytes each for RGBA8888: 16 bytes, all 255.
    std::vector<unsigned char> pixels(4 * 1 * 4, 255);
    auto* texture = new Texture2D();
    texture->autorelease();
    texture->initWithData(pixels.data(), static_cast<ssize_t>(pixels.size()), Texture2D::PixelFormat::RGBA8888, 4, 1,
                          Size(4, 1));
    return texture;
}

} // namespace

class AnimateTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        Texture2D* texture = stripTexture();
        for (int i = 0; i < 4; ++i)
            frames.pushBack(SpriteFrame::createWithTexture(texture, Rect(static_cast<float>(i), 0, 1, 1)));
        // The fourth frame is the one the sprite starts with, and threeFrames() leaves it out.
        // shown() therefore gives 3 just when no animation frame is on the sprite. The pointer is
        // not retained here; the vector keeps the frame alive.
        original = frames.at(3);
        sprite = Sprite::createWithSpriteFrame(original);
        scene->addChild(sprite);
    }

    // The frame of `frames` the sprite shows; -1 for none of them.
    int shown() const
    {
        for (ssize_t i = 0; i < frames.size(); ++i)
            if (sprite->isFrameDisplayed(frames.at(i)))
                return static_cast<int>(i);
        return -1;
    }

    // Builds an animation of frames 0 to 2, one delay unit each, so an Animate of it lasts 3 *
    // delay * loops seconds: 0.3 for (0.1, 1) and 0.6 for (0.1, 2).
    Animation* threeFrames(float delay, unsigned int loops)
    {
        Vector<SpriteFrame*> three;
        for (int i = 0; i < 3; ++i)
            three.pushBack(frames.at(i));
        return Animation::createWithSpriteFrames(three, delay, loops);
    }

    Vector<SpriteFrame*> frames;
    SpriteFrame* original = nullptr;
    Sprite* sprite = nullptr;
};

TEST_F(AnimateTest, ThreeFramesShowAtTheirTimesAndTheOriginalComesBack)
{
    Animation* animation = threeFrames(0.1f, 1);
    animation->setRestoreOriginalFrame(true);
    Animate* animate = Animate::create(animation);
    EXPECT_FLOAT_EQ(animate->getDuration(), 0.3f);
    sprite->runAction(animate);
    // (seconds to the next step, frame shown after it); the first step starts the clock.
    const std::vector<std::pair<float, int>> steps = {{0.0f, 0}, {0.05f, 0}, {0.055f, 1}, {0.09f, 1}, {0.01f, 2},
                                                      {0.09f, 2}};
    // The running sums are 0, 0.05, 0.105, 0.195, 0.205 and 0.295 s. They stay 5 ms clear of the
    // changes at 0.1 and 0.2 s and of the end at 0.3 s, so float rounding cannot tip a check into
    // the neighbouring frame. The sum is used just for the failure message.
    float elapsed = 0.0f;
    for (const auto& step : steps) {
        elapsed += step.first;
        frame(step.first);
        EXPECT_EQ(shown(), step.second) << "at " << elapsed << " s";
    }
    frame(0.02f); // past 0.3 s: done
    EXPECT_EQ(sprite->getNumberOfRunningActions(), 0);
    EXPECT_EQ(shown(), 3) << "the original frame is back";
}

TEST_F(AnimateTest, WithoutRestoreTheLastFrameStays)
{
    sprite->runAction(Animate::create(threeFrames(0.1f, 1)));
    frame(0);
    // Four steps of 0.1 s reach 0.4 s, a whole step past the 0.3 s duration, so the action has
    // ended even if the float sum falls slightly short.
    for (int i = 0; i < 4; ++i)
        frame(0.1f);
    EXPECT_EQ(sprite->getNumberOfRunningActions(), 0);
    EXPECT_EQ(shown(), 2);
}

TEST_F(AnimateTest, LoopsStartOverFromTheFirstFrame)
{
    Animate* animate = Animate::create(threeFrames(0.1f, 2));
    EXPECT_FLOAT_EQ(animate->getDuration(), 0.6f);
    sprite->runAction(animate);
    frame(0);
    const int expected[] = {0, 1, 2, 0, 1, 2};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(shown(), expected[i]) << "step " << i;
        // The check comes before the step, so pass 0 sees the state at time 0. The first step is 5
        // ms longer, which puts the later checks at 0.105, 0.205, 0.305, 0.405 and 0.505 s, just
        // after each frame change. The last step reaches 0.605 s and ends the action.
        frame(i == 0 ? 0.105f : 0.1f);
    }
    EXPECT_EQ(shown(), 2);
    EXPECT_EQ(sprite->getNumberOfRunningActions(), 0);
}

TEST_F(AnimateTest, DelayUnitsLengthenTheirFramesAndReverseRunsBackwards)
{
    Vector<AnimationFrame*> list;
    // 1 + 3 + 1 = 5 units of 0.1 s make 0.5 s. The frames start at 0, 0.1 and 0.4 s, so the steps
    // below land at 0.35 s in frame 1 and at 0.45 s in frame 2.
    const float units[] = {1, 3, 1};
    for (int i = 0; i < 3; ++i)
        list.pushBack(AnimationFrame::create(frames.at(i), units[i], ValueMap()));
    Animation* animation = Animation::create(list, 0.1f);
    EXPECT_FLOAT_EQ(animation->getTotalDelayUnits(), 5.0f);
    EXPECT_FLOAT_EQ(animation->getDuration(), 0.5f);

    sprite->runAction(Animate::create(animation));
    frame(0);
    frame(0.35f);
    EXPECT_EQ(shown(), 1) << "the long frame lasts from 0.1 to 0.4 s";
    frame(0.1f);
    EXPECT_EQ(shown(), 2);

    Animate* backwards = Animate::create(animation)->reverse();
    ASSERT_NE(backwards, nullptr);
    EXPECT_FLOAT_EQ(backwards->getDuration(), 0.5f);
    // The forward action is at 0.45 of its 0.5 s and still running; left alone, it would go on
    // setting frames on the same sprite as the reversed one.
    sprite->stopAllActions();
    sprite->runAction(backwards);
    frame(0);
    EXPECT_EQ(shown(), 2);
    // Reversed, the order is 2, 1, 0 with units 1, 3, 1, so 0.15 s falls in the long middle frame.
    frame(0.15f);
    EXPECT_EQ(shown(), 1);
    Animate* copy = backwards->clone();
    EXPECT_FLOAT_EQ(copy->getDuration(), 0.5f);
    // A clone gets an Animation of its own, so the two actions do not share one object.
    EXPECT_NE(copy->getAnimation(), backwards->getAnimation());
}

TEST_F(AnimateTest, FramesWithUserInfoSendTheDisplayedEvent)
{
    ValueMap info;
    info["step"] = Value("left");
    Vector<AnimationFrame*> list;
    list.pushBack(AnimationFrame::create(frames.at(0), 1, ValueMap()));
    list.pushBack(AnimationFrame::create(frames.at(1), 1, info));
    std::vector<std::string> seen;
    // The lambda holds references to locals of this test, so the listener has to be removed before
    // the test returns. The event carries its data as an untyped pointer, and the cast relies on
    // the sender passing a DisplayedEventInfo.
    auto* listener = EventListenerCustom::create(Animate::AnimationFrameDisplayedNotification, [&](EventCustom* e) {
        auto* displayed = static_cast<AnimationFrame::DisplayedEventInfo*>(e->getUserData());
        EXPECT_EQ(displayed->target, sprite);
        seen.push_back(displayed->userInfo->at("step").asString());
    });
    director->getEventDispatcher()->addEventListenerWithFixedPriority(listener, 1);
    sprite->runAction(Animate::create(Animation::create(list, 0.1f)));
    frame(0);
    // Frame 0 is on show by now, but its user info is empty, so no event was sent. Frame 1 comes
    // at 0.1 s and sends exactly one.
    EXPECT_TRUE(seen.empty());
    frame(0.15f);
    EXPECT_EQ(seen, std::vector<std::string>{"left"});
    director->getEventDispatcher()->removeEventListener(listener);
}

class AnimationCacheTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        sprite_fixtures::writePng(dir.file("atlas.png"), sprite_fixtures::atlasPixels(), 16, 16);
        // The sheet and its image lie in the same directory, as the sheet names the image without
        // a path. Nothing is loaded into the frame cache here; each test brings the sheet in its
        // own way.
        dir.write("atlas.plist", sprite_fixtures::atlasPlist("atlas.png"));
    }

    TempDir dir;
};

TEST_F(AnimationCacheTest, ReadsFormatOneWithOneUnitPerFrame)
{
    // A format one list names no sheets, so its frames must be in the sprite frame cache before
    // the list is read.
    SpriteFrameCache::getInstance()->addSpriteFramesWithFile(dir.file("atlas.plist"));
    const std::string list = dir.write("walk.plist", R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>animations</key><dict>
  <key>walk</key><dict><key>frames</key><array><string>plain.png</string><string>missing.png</string>
    <string>turned.png</string></array><key>delay</key><real>0.2</real></dict>
</dict></dict></plist>)");
    // Capture starts after the sheet is loaded, so the one line counted below comes from reading
    // the list with its missing frame.
    LogCapture log;
    AnimationCache::getInstance()->addAnimationsWithFile(list);
    Animation* walk = AnimationCache::getInstance()->getAnimation("walk");
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(walk->getFrames().size(), 2) << "the missing frame is skipped";
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_FLOAT_EQ(walk->getDelayPerUnit(), 0.2f);
    // Two frames of one unit at 0.2 s; counting the missing one would give 0.6 s. The list sets
    // neither loops nor restoring, so the next two checks show the defaults.
    EXPECT_FLOAT_EQ(walk->getDuration(), 0.4f);
    EXPECT_EQ(walk->getLoops(), 1u);
    EXPECT_FALSE(walk->getRestoreOriginalFrame());
}

TEST_F(AnimationCacheTest, ReadsFormatTwoWithItsSheetsUnitsLoopsAndNotifications)
{
    const std::string list = dir.write("run.plist", R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>properties</key><dict><key>format</key><integer>2</integer>
    <key>spritesheets</key><array><string>atlas.plist</string></array></dict>
  <key>animations</key><dict>
    <key>run</key><dict>
      <key>frames</key><array>
        <dict><key>spriteframe</key><string>plain.png</string><key>delayUnits</key><real>1</real>
          <key>notification</key><dict><key>step</key><string>left</string></dict></dict>
        <dict><key>spriteframe</key><string>turned.png</string><key>delayUnits</key><real>2</real></dict>
      </array>
      <key>delayPerUnit</key><real>0.1</real><key>loops</key><integer>3</integer>
      <key>restoreOriginalFrame</key><true/>
    </dict>
  </dict>
</dict></plist>)");
    AnimationCache::getInstance()->addAnimationsWithFile(list);
    Animation* run = AnimationCache::getInstance()->getAnimation("run");
    ASSERT_NE(run, nullptr);
    // Stops the test on a wrong count, because the checks below index frames 0 and 1.
    ASSERT_EQ(run->getFrames().size(), 2);
    // (1 + 2) units * 0.1 s is the time of one pass. The 3 loops are not in it, unlike in the
    // duration of an Animate.
    EXPECT_FLOAT_EQ(run->getDuration(), 0.3f);
    EXPECT_EQ(run->getLoops(), 3u);
    EXPECT_TRUE(run->getRestoreOriginalFrame());
    EXPECT_EQ(run->getFrames().at(0)->getUserInfo().at("step").asString(), "left");
    EXPECT_FLOAT_EQ(run->getFrames().at(1)->getDelayUnits(), 2.0f);

    Sprite* sprite = Sprite::createWithSpriteFrameName("plain.png");
    // Index 1 is the turned.png frame. The sprite starts on plain.png, so the check passes only if
    // the call really changes the frame.
    sprite->setDisplayFrameWithAnimationName("run", 1);
    EXPECT_TRUE(sprite->isFrameDisplayed(SpriteFrameCache::getInstance()->getSpriteFrameByName("turned.png")));

    AnimationCache::getInstance()->removeAnimation("run");
    EXPECT_EQ(AnimationCache::getInstance()->getAnimation("run"), nullptr);
    // A cache made directly is separate from the shared instance, and its creator owns the one
    // reference released below.
    auto* own = new AnimationCache();
    EXPECT_NE(own, AnimationCache::getInstance());
    own->release();
}

TEST_F(AnimationCacheTest, MissingOrMalformedListsAddNothingWithOneLogLine)
{
    for (const std::string& content : {std::string(), std::string("<plist><dict><key>animations</key><string>x</string></dict></plist>")}) {
        LogCapture log;
        // The first pass names a file that was never written; the second writes a list whose
        // animations entry is a string where a dictionary belongs. Each pass has a fresh capture,
        // so the lines are counted per load.
        const std::string list = content.empty() ? dir.file("missing.plist") : dir.write("bad.plist", content);
        AnimationCache::getInstance()->addAnimationsWithFile(list);
        EXPECT_EQ(log.lines().size(), 1u) << ::testing::PrintToString(log.lines());
    }
}
