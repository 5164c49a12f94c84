// Timeline actions of the scene editor's node trees: documents read into
// timelines, played on the director's scheduler in virtual time, key frames
// of every property kind with their tweens, event frames and the cache.

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "engine/cocostudio/ArmatureDatas.h"
#include "engine/cocostudio/timeline/ActionTimelineCache.h"
#include "engine/cocostudio/timeline/ActionTimelineNode.h"
#include "engine/platform/Image.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

using namespace cocos2d;
using namespace cocostudio::timeline;

namespace {

// The node of action tag 7 moves (0,0) -> (100,50) linearly over frames
// 0-10, then to (100,0) with a quadratic ease-in over 10-20; events at 0, 5
// and 20.
const char kWalk[] = R"({"version": "1", "node": {}, "timeline": {
  "duration": 20, "speed": 1,
  "animations": [{"name": "out", "start": 0, "end": 10}, {"name": "back", "start": 10, "end": 20}],
  "nodes": [{"actionTag": 7, "timelines": [
    {"property": "Position", "frames": [
      {"index": 0, "x": 0, "y": 0},
      {"index": 10, "x": 100, "y": 50, "easing": 4},
      {"index": 20, "x": 100, "y": 0}]},
    {"property": "Event", "frames": [
      {"index": 0, "event": "start"}, {"index": 5, "event": "half"}, {"index": 20, "event": "end"}]}]}]
}})";

// Runs timelines on a small tree, root and mover, inside the running scene. Each call of frames()
// moves the clock on, and the callbacks installed by run() write what happens into `heard`, which
// taken() reads and empties.
class TimelineTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        root = Node::create();
        mover = Node::create();
        // The number 7 is how a timeline finds its node: an action run on the root binds the
        // timelines with actionTag 7 to this child. Without the user object the keys would move
        // nothing.
        mover->setUserObject(ActionTimelineData::create(7));
        root->addChild(mover);
        scene->addChild(root);
    }

    void TearDown() override
    {
        // The cache is shared by the whole process, so it is emptied here. A document left under
        // "walk.json" would otherwise be served to the next test in place of its own.
        ActionTimelineCache::destroyInstance();
        EngineTest::TearDown();
    }

    // Loads `document` under `name`, runs a fresh clone on the root and
    // records its events as "name@frame" and its last-frame calls as "last".
    ActionTimeline* run(const std::string& document, const std::string& name = "walk.json")
    {
        auto* cache = ActionTimelineCache::getInstance();
        // A name that is loaded already is not read again. Tests that run different documents must
        // therefore give different names, while repeated runs of the same text may share one.
        if (!cache->loadAnimationActionWithContent(name, document))
            return nullptr;
        // The clone belongs to this run. Changes a test makes to its keys do not reach the cached
        // action, so a later run starts from the document's values.
        ActionTimeline* action = cache->createActionFromJson(name);
        action->setFrameEventCallFunc([this, action](Frame* frame) {
            auto* event = dynamic_cast<EventFrame*>(frame);
            // The frame noted is the one the action is on, not the index of the key. The two
            // differ when a step jumps over the key.
            heard.push_back((event ? event->getEvent() : "?") + "@" + std::to_string(action->getCurrentFrame()));
        });
        action->setLastFrameCallFunc([this] { heard.push_back("last"); });
        root->runAction(action);
        return action;
    }

    // Hands out the events since the last call and forgets them, so each check covers just the
    // steps before it. Calling it without using the result discards events.
    std::vector<std::string> taken()
    {
        auto events = heard;
        heard.clear();
        return events;
    }

    Node* root = nullptr;
    Node* mover = nullptr;
    std::vector<std::string> heard;
    TempDir dir;
};

using Events = std::vector<std::string>;

TEST_F(TimelineTest, PlayingPutsTheNodeOnTheKeyFramesAndTweensBetween)
{
    ActionTimeline* action = run(kWalk);
    ASSERT_NE(action, nullptr);
    // Going to a frame shows it at once, with its events. The start event is therefore heard
    // before any time has passed.
    action->gotoFrameAndPlay(0, false);
    EXPECT_EQ(mover->getPosition(), Vec2(0, 0));
    EXPECT_EQ(taken(), Events{"start@0"});
    const struct
    {
        int frames;
        Vec2 position;
    } path[] = {{5, {50, 25}}, {5, {100, 50}}, {5, {100, 37.5f}}, {5, {100, 0}}};
    // The counts add up to the frames 5, 10, 15 and 20. Halfway through the second stretch the
    // quadratic ease-in gives 0.5 * 0.5 = 0.25, so y is 50 - 50 * 0.25 = 37.5. The easing stands
    // on the key at frame 10 and shapes the way from that key to the next.
    for (const auto& [frames, position] : path) {
        // The loop variable hides the fixture's method of the same name, hence `this->`.
        this->frames(frames);
        EXPECT_NEAR(mover->getPositionX(), position.x, 1e-3) << action->getCurrentFrame();
        EXPECT_NEAR(mover->getPositionY(), position.y, 1e-3) << action->getCurrentFrame();
    }
    EXPECT_EQ(taken(), (Events{"half@5", "end@20", "last"}));
    EXPECT_FALSE(action->isPlaying());
    // Three more frames after the end change nothing: the action holds frame 20 and reports
    // neither the event nor the last frame again.
    frames(3);
    EXPECT_EQ(action->getCurrentFrame(), 20);
    EXPECT_TRUE(taken().empty());
}

TEST_F(TimelineTest, NamedAnimationsLoopAndFireTheirEventsOnEveryPass)
{
    ActionTimeline* action = run(kWalk);
    // Playing by name limits the action to the frames 0 to 10 of "out". The event at frame 20 is
    // outside and is not heard.
    action->play("out", true);
    frames(10);
    EXPECT_EQ(mover->getPosition(), Vec2(100, 50));
    // The wrap shows the first frame again, with its event.
    frames(1);
    EXPECT_EQ(mover->getPosition(), Vec2(0, 0));
    frames(5);
    // The first three entries belong to the first pass, the other two to the second. Reaching the
    // end is reported with frame 10, before the wrap. The wrap takes a frame of its own, so the
    // second pass begins on the eleventh frame.
    EXPECT_EQ(taken(), (Events{"start@0", "half@5", "last", "start@0", "half@5"}));
    EXPECT_TRUE(action->isPlaying());

    LogCapture log;
    action->play("missing", true);
    EXPECT_TRUE(log.contains("no animation named missing"));
    // An unknown name must not leave a half-changed range: the action keeps the one of "out".
    EXPECT_EQ(action->getStartFrame(), 0);
    EXPECT_EQ(action->getEndFrame(), 10);
}

TEST_F(TimelineTest, SpeedAndLongFramesPassEventsWithoutLandingOnThem)
{
    ActionTimeline* action = run(kWalk);
    action->setTimeSpeed(2);
    action->gotoFrameAndPlay(0, 20, false);
    // Drops the start event of the jump to frame 0, which is not the subject here.
    taken();
    frames(3);
    EXPECT_EQ(action->getCurrentFrame(), 6);
    EXPECT_NEAR(mover->getPositionX(), 60, 1e-3);
    // At speed 2 the action visits 2, 4 and 6. The key at 5 is passed and not landed on, yet its
    // event is still heard, once, on the step to 6.
    EXPECT_EQ(taken(), Events{"half@6"});
    // One frame of a whole second: 120 frames at speed 2, clamped at the end.
    frame(1.0f);
    EXPECT_EQ(action->getCurrentFrame(), 20);
    // The end is clamped to 20 and the event of the last key is heard before the call for the last
    // frame.
    EXPECT_EQ(taken(), (Events{"end@20", "last"}));
    EXPECT_EQ(mover->getPosition(), Vec2(100, 0));
}

// A time speed that is no finite number froze the timeline where it was:
// it is refused with one log line, and the timeline plays on at its speed.
TEST_F(TimelineTest, TimeSpeedsThatAreNoFiniteNumbersAreRefused)
{
    for (const float value : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(value);
        ActionTimeline* action = run(kWalk);
        action->setTimeSpeed(2);
        action->gotoFrameAndPlay(0, 20, false);
        LogCapture log;
        // The speed 2 was set before, so the refusal can be told from a fall back to 1: three
        // frames then lead to frame 6 and not to 3.
        action->setTimeSpeed(value);
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_TRUE(log.contains("setTimeSpeed")) << log.lines()[0];
        EXPECT_EQ(action->getTimeSpeed(), 2.0f);
        frames(3);
        EXPECT_EQ(action->getCurrentFrame(), 6);
        EXPECT_NEAR(mover->getPositionX(), 60, 1e-3);
        // Each round starts an action on the same root. The old one must go, or both would move
        // the node.
        root->stopAllActions();
    }
}

// A key given NaN or an infinity by a script put the node there when played
// (or was left out by the node with a line on every frame): the key refuses
// it with one line and the node follows the key's own value.
TEST_F(TimelineTest, KeyValuesThatAreNoFiniteNumbersAreRefusedWithOneLine)
{
    ActionTimeline* action = run(kWalk);
    ASSERT_NE(action, nullptr);
    // Timeline 0 is "Position", and its key 1 is the one at frame 10 with the value (100, 50).
    auto* second = dynamic_cast<PositionFrame*>(action->getTimelines().at(0)->getFrames().at(1));
    ASSERT_NE(second, nullptr);
    for (const float value : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(value);
        LogCapture log;
        // The y of 1 is a valid number, but the pair is refused as a whole: the check below still
        // finds 50.
        second->setPosition(Vec2(value, 1));
        second->setX(value);
        second->setY(value);
        // Three setters, three lines. The same count after playing shows that the refused values
        // were not stored and tried again on later frames.
        EXPECT_EQ(log.lines().size(), 3u);
        EXPECT_EQ(second->getPosition(), Vec2(100, 50));
        action->gotoFrameAndPlay(0, false);
        frames(10);
        EXPECT_EQ(mover->getPosition(), Vec2(100, 50));
        EXPECT_EQ(log.lines().size(), 3u) << "no line while playing";
    }
}

TEST_F(TimelineTest, JumpsActOnlyOnKeysLandedOn)
{
    ActionTimeline* action = run(kWalk);
    action->gotoFrameAndPause(7);
    // Frame 7 lies 7/10 of the way to (100, 50). The event at 5 was jumped over and stays silent,
    // unlike when playing passes it.
    EXPECT_EQ(mover->getPosition(), Vec2(70, 35));
    EXPECT_TRUE(taken().empty());
    // A jump backwards acts on the key it lands on just as a jump forwards does.
    action->gotoFrameAndPause(5);
    EXPECT_EQ(taken(), Events{"half@5"});
    frames(4);
    EXPECT_EQ(action->getCurrentFrame(), 5);
    EXPECT_FALSE(action->isPlaying());

    // Start, end, current frame, loop: the action begins at 4, inside its range of 2 to 12, and
    // shows (40, 20).
    action->gotoFrameAndPlay(2, 12, 4, true);
    EXPECT_EQ(mover->getPosition(), Vec2(40, 20));
    action->setCurrentFrame(11);
    // Frame 11 is a tenth of the way from 10 to 20. The test takes the curve from the same tween
    // function the armature code uses, so both must agree.
    EXPECT_NEAR(mover->getPositionY(), 50 - 50 * cocostudio::tweenProgress(cocostudio::Quad_EaseIn, 0.1f), 1e-3);
    LogCapture log;
    action->setCurrentFrame(15);
    EXPECT_TRUE(log.contains("frame 15 lies outside 2 to 12"));
    // A frame outside the range is refused and not clamped to the nearest end.
    EXPECT_EQ(action->getCurrentFrame(), 11);
    action->gotoFrameAndPlay(5, 3, false);
    EXPECT_TRUE(log.contains("no frames from 5 to 3"));
}

// Two keys of each property at frames 0 and 10: what the node shows at frame 5.
TEST_F(TimelineTest, EveryPropertyKindSetsItsNodeAndTweensWhereItCan)
{
    // Numeric kinds show the middle at frame 5: blue goes from 255 to 55 and gives 155. "Visible"
    // and "ZOrder" cannot be tweened, so they hold the first key until the second is reached,
    // hence 0 and 4.
    const struct
    {
        const char* property;
        const char* from;
        const char* to;
        std::function<std::string()> shown;
        std::string expected;
    } rows[] = {
        {"Visible", R"("visible": false)", R"("visible": true)",
         [&] { return std::to_string(mover->isVisible()); }, "0"},
        {"Rotation", R"("rotation": 10)", R"("rotation": 30)",
         [&] { return std::to_string(mover->getRotation()); }, "20.000000"},
        {"Skew", R"("x": 10, "y": 0)", R"("x": 30, "y": -20)",
         [&] { return std::to_string(mover->getSkewX()) + " " + std::to_string(mover->getSkewY()); },
         "20.000000 -10.000000"},
        {"RotationSkew", R"("x": 0, "y": 90)", R"("x": 40, "y": 90)",
         [&] { return std::to_string(mover->getRotationSkewX()) + " " + std::to_string(mover->getRotationSkewY()); },
         "20.000000 90.000000"},
        {"Scale", R"("x": 1, "y": 2)", R"("x": 3, "y": 2)",
         [&] { return std::to_string(mover->getScaleX()) + " " + std::to_string(mover->getScaleY()); },
         "2.000000 2.000000"},
        {"AnchorPoint", R"("x": 0, "y": 1)", R"("x": 1, "y": 0)",
         [&] { return std::to_string(mover->getAnchorPoint().x) + " " + std::to_string(mover->getAnchorPoint().y); },
         "0.500000 0.500000"},
        {"Color", R"("r": 0, "g": 100, "b": 255)", R"("r": 200, "g": 100, "b": 55)",
         [&] {
             const Color3B c = mover->getColor();
             return std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b);
         },
         "100 100 155"},
        {"Alpha", R"("alpha": 255)", R"("alpha": 55)", [&] { return std::to_string(mover->getOpacity()); }, "155"},
        {"ZOrder", R"("zOrder": 4)", R"("zOrder": 9)", [&] { return std::to_string(mover->getLocalZOrder()); }, "4"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.property);
        const std::string document = std::string(R"({"timeline": {"duration": 10, "nodes": [{"actionTag": 7,)") +
                                     R"("timelines": [{"property": ")" + row.property + R"(", "frames": [)" +
                                     R"({"index": 0, )" + row.from + "}, " + R"({"index": 10, )" + row.to + "}]}]}]}}";
        // The property name doubles as the cache name, which gives each row a document of its own.
        ActionTimeline* action = run(document, row.property);
        ASSERT_NE(action, nullptr);
        action->gotoFrameAndPlay(0, false);
        frames(5);
        EXPECT_EQ(row.shown(), row.expected);
        // Ends this row's action, so that it does not go on setting the mover during the next
        // rows.
        root->stopAction(action);
    }
}

// A holder node's own action, driven by the keys of its parent's timeline.
TEST_F(TimelineTest, InnerActionKeysPlayOrHoldTheNestedAction)
{
    auto* holder = ActionTimelineNode::create(Node::create(), ActionTimeline::create());
    holder->setUserObject(ActionTimelineData::create(9));
    root->addChild(holder);
    ActionTimeline* inner = holder->getActionTimeline();
    // The range 3 to 5 is known to the inner action alone. The outer document refers to it by the
    // name "wave".
    inner->addAnimationInfo(AnimationInfo("wave", 3, 5));
    EXPECT_EQ(inner->getTarget(), holder);
    ActionTimeline* outer = run(R"({"timeline": {"nodes": [{"actionTag": 9, "timelines": [{"property": "InnerAction",
        "frames": [{"index": 0, "type": "loop", "start": 2, "end": 6}, {"index": 4, "type": "single", "single": 1},
                   {"index": 6, "type": "once", "animation": "wave"}]}]}]}})");
    // The rows build on each other. "loop" sets the range 2 to 6 and plays from 2. "single" moves
    // the start to 1 and holds there, while the end 6 is left over from the row before. "once"
    // takes 3 to 5 from "wave" and plays again.
    const struct
    {
        int frame;
        int start, end, current;
        bool playing;
    } rows[] = {{0, 2, 6, 2, true}, {4, 1, 6, 1, false}, {6, 3, 5, 3, true}};
    for (const auto& row : rows) {
        // The outer action is paused on each key, and still the inner one may play: the key gives
        // it a state of its own. No frame is run in between, so the current frame is where the key
        // put it.
        outer->gotoFrameAndPause(row.frame);
        EXPECT_EQ(inner->getStartFrame(), row.start) << row.frame;
        EXPECT_EQ(inner->getEndFrame(), row.end) << row.frame;
        EXPECT_EQ(inner->getCurrentFrame(), row.current) << row.frame;
        EXPECT_EQ(inner->isPlaying(), row.playing) << row.frame;
    }
    holder->removeFromParent();
    EXPECT_EQ(holder->getNumberOfRunningActions(), 0);
}

// Tags are a document's own: an action does not reach into a nested
// holder's tree, and the holder's action leaves the holder to the outside.
TEST_F(TimelineTest, NestedHolderNodesKeepTheTagsOfTheirDocumentsApart)
{
    // Timelines without frames are enough here, as the test looks at which node each one is bound
    // to.
    auto tagged = [](ActionTimeline* action, int tag) {
        Timeline* timeline = Timeline::create();
        timeline->setActionTag(tag);
        action->addTimeline(timeline);
        return timeline;
    };
    Node* inside = Node::create();
    inside->setUserObject(ActionTimelineData::create(5));
    ActionTimeline* innerAction = ActionTimeline::create();
    // The inner action has timelines for both tags, and so has the outer one further down. Each
    // may bind just one of them: the inner action finds 5 inside the holder, the outer one finds 9
    // on the holder itself. The remaining timeline of each stays without a node.
    Timeline* innerOnHolder = tagged(innerAction, 9);
    Timeline* innerOnInside = tagged(innerAction, 5);
    auto* holder = ActionTimelineNode::create(inside, innerAction);
    holder->setUserObject(ActionTimelineData::create(9));
    root->addChild(holder); // entering runs the holder's action
    EXPECT_EQ(innerOnInside->getNode(), inside);
    EXPECT_EQ(innerOnHolder->getNode(), nullptr);

    ActionTimeline* outer = ActionTimeline::create();
    Timeline* outerOnHolder = tagged(outer, 9);
    Timeline* outerOnInside = tagged(outer, 5);
    root->runAction(outer);
    EXPECT_EQ(outerOnHolder->getNode(), holder);
    EXPECT_EQ(outerOnInside->getNode(), nullptr);
}

TEST_F(TimelineTest, TextureKeysShowTheirImageOnASprite)
{
    // Four pixels of four bytes, all zero. The test looks at the size of the image and not at its
    // colours.
    unsigned char rgba[2 * 2 * 4] = {};
    auto* image = new Image();
    image->initWithRawData(rgba, sizeof rgba, 2, 2, 8);
    const std::string path = dir.file("dot.png");
    ASSERT_TRUE(image->saveToFile(path, false));
    // The image was made with new, so this code holds the reference and gives it back once the
    // file is written.
    image->release();
    auto* sprite = Sprite::create();
    sprite->setUserObject(ActionTimelineData::create(8));
    root->addChild(sprite);
    ActionTimeline* action = run(std::string(R"({"timeline": {"nodes": [{"actionTag": 8, "timelines": [
        {"property": "Texture", "frames": [{"index": 0, "texture": ")") + path + R"("},
                                           {"index": 1, "texture": "dot-corner"}]}]}]}})");
    action->gotoFrameAndPause(0);
    ASSERT_NE(sprite->getTexture(), nullptr);
    EXPECT_EQ(sprite->getTexture()->getPixelsWide(), 2);
    // A key that names a file shows the whole image, 2 by 2.
    EXPECT_EQ(sprite->getTextureRect(), Rect(0, 0, 2, 2));
    // A name that is no file is a sprite frame's.
    SpriteFrameCache::getInstance()->addSpriteFrame(SpriteFrame::createWithTexture(sprite->getTexture(), Rect(1, 1, 1, 1)),
                                                    "dot-corner");
    // The sprite frame was registered after the document had been read, so the name has to be
    // known just when the key is shown.
    action->gotoFrameAndPause(1);
    EXPECT_EQ(sprite->getTextureRect(), Rect(1, 1, 1, 1));
    // The sprite frame cache is shared too; the entry is removed so that it does not outlast this
    // test.
    SpriteFrameCache::getInstance()->removeSpriteFrameByName("dot-corner");
}

// Untrusted documents: what each leaves of the action, and the log line.
TEST_F(TimelineTest, MalformedDocumentPartsAreSkippedWithALogLine)
{
    // The counts tell what was skipped. An unknown property costs the timeline, giving 0 and 0. A
    // bad frame costs that frame, while its timeline stays even when empty, giving 1 and 0. In the
    // "Alpha" row a negative index, a missing index and the value 256 fall out, so one frame of
    // four is left.
    const struct
    {
        const char* timeline;
        int timelines;
        int frames;
        const char* logged;
    } rows[] = {
        {R"({"nodes": [{"actionTag": 1, "timelines": [{"property": "Glow", "frames": [{"index": 0}]}]}]})", 0, 0,
         "unknown property Glow"},
        {R"({"nodes": [{"actionTag": 1, "timelines": [{"property": "Rotation", "frames": [
            {"index": 0, "rotation": "90"}, {"index": 4, "rotation": 1}]}]}]})", 1, 1,
         "skipped a Rotation frame: bad \"rotation\""},
        {R"({"nodes": [{"actionTag": 1, "timelines": [{"property": "Alpha", "frames": [
            {"index": -3}, {"alpha": 3}, {"index": 2, "alpha": 256}, {"index": 2, "alpha": 3}]}]}]})", 1, 1,
         "skipped a Alpha frame: bad \"index\""},
        {R"({"nodes": [{"actionTag": 1, "timelines": [{"property": "Color", "frames": [
            {"index": 0, "r": 1e300}, 7, {"index": 2, "tween": "yes"}]}]}]})", 1, 0,
         "skipped a Color frame: bad \"r\""},
        {R"({"nodes": [{"actionTag": "x", "timelines": []}, {"actionTag": 2}]})", 0, 0,
         "skipped a node: bad \"actionTag\""},
        {R"({"duration": -1, "animations": [{"name": "a", "start": 5, "end": 1}], "nodes": 3})", 0, 0,
         "bad \"duration\""},
        {R"({"nodes": [{"actionTag": 1, "timelines": [{"property": "InnerAction", "frames": [
            {"index": 0, "type": "twice"}]}]}]})", 1, 0, "unknown inner action type twice"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.timeline);
        LogCapture log;
        rapidjson::Document document;
        document.Parse(row.timeline);
        ASSERT_FALSE(document.HasParseError());
        // This entry takes the timeline object itself, so the rows have no outer "timeline"
        // member.
        ActionTimeline* action = ActionTimelineCache::createActionFromTimelineObject(document);
        ASSERT_NE(action, nullptr);
        // Sums over all timelines, so a row with several would still be compared by one number.
        int frames = 0;
        for (Timeline* timeline : action->getTimelines())
            frames += static_cast<int>(timeline->getFrames().size());
        EXPECT_EQ(static_cast<int>(action->getTimelines().size()), row.timelines);
        EXPECT_EQ(frames, row.frames);
        EXPECT_TRUE(log.contains(row.logged)) << (log.lines().empty() ? "" : log.lines().front());
    }

    LogCapture log;
    auto* cache = ActionTimelineCache::getInstance();
    // A text that cannot be used gives no action at all, unlike the rows above, where an action
    // remains with its sound parts.
    EXPECT_EQ(cache->loadAnimationActionWithContent("broken", "{\"timeline\": [1,"), nullptr);
    EXPECT_TRUE(log.contains("broken is not a JSON document"));
    EXPECT_EQ(cache->loadAnimationActionWithContent("list", R"({"timeline": []})"), nullptr);
    EXPECT_TRUE(log.contains("the timeline of list is not an object"));
    EXPECT_EQ(ActionTimelineCache::createAction(dir.file("none.json")), nullptr);
    EXPECT_TRUE(log.contains("no file"));
    // A document without a timeline gives an action without timelines.
    ActionTimeline* bare = cache->loadAnimationActionWithContent("bare", R"({"node": {}})");
    ASSERT_NE(bare, nullptr);
    EXPECT_TRUE(bare->getTimelines().empty());
}

TEST_F(TimelineTest, CountsOfADocumentAreBounded)
{
    std::string frames;
    // Builds 70 timelines for one node, six more than are kept. The first 64 are enough for an
    // action, and one log line names the node by its tag.
    for (int i = 0; i < 70; ++i)
        frames += std::string(i ? "," : "") + R"({"property": "Visible", "frames": [{"index": 0}]})";
    rapidjson::Document document;
    document.Parse((R"({"nodes": [{"actionTag": 1, "timelines": [)" + frames + "]}]}").c_str());
    LogCapture log;
    ActionTimeline* action = ActionTimelineCache::createActionFromTimelineObject(document);
    EXPECT_EQ(action->getTimelines().size(), 64u);
    EXPECT_TRUE(log.contains("node 1 has more than 64 timelines"));
}

TEST_F(TimelineTest, TheCacheKeepsOneActionPerFileAndHandsOutClones)
{
    const std::string file = dir.write("walk.json", kWalk);
    auto* cache = ActionTimelineCache::getInstance();
    ActionTimeline* loaded = cache->loadAnimationActionWithFile(file);
    ASSERT_NE(loaded, nullptr);
    // The same pointer comes back, so the file was not read into a second action. The next two
    // calls show that the other ways of loading share this one table, keyed by the name.
    EXPECT_EQ(cache->loadAnimationActionWithFile(file), loaded);
    EXPECT_EQ(cache->loadAnimationActionWithFlatBuffersFile(file), loaded);
    EXPECT_EQ(cache->loadAnimationActionWithContent(file, "not read again"), loaded);

    ActionTimeline* first = ActionTimelineCache::createAction(file);
    ActionTimeline* second = cache->createActionWithFlatBuffersFile(file);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, loaded);
    // Each creation gives a new action, so two nodes can play the same file at different
    // positions.
    EXPECT_NE(first, second);
    EXPECT_EQ(first->getDuration(), 20);
    EXPECT_EQ(first->getAnimationInfo("back").startIndex, 10);
    ASSERT_EQ(first->getTimelines().size(), 2u);
    const auto& frames = first->getTimelines().at(0)->getFrames();
    ASSERT_EQ(frames.size(), 3u);
    // The clone is deep: the key itself is another object with the same values, so changing one
    // does not touch the other.
    EXPECT_NE(frames.at(1), loaded->getTimelines().at(0)->getFrames().at(1));
    EXPECT_EQ(dynamic_cast<PositionFrame*>(frames.at(1))->getPosition(), Vec2(100, 50));
    // The copied key must point to the copied timeline. A pointer back to the original would tie
    // the clone to the cached action.
    EXPECT_EQ(frames.at(1)->getTimeline(), first->getTimelines().at(0));
    EXPECT_EQ(frames.at(1)->getTweenType(), 4);

    cache->removeAction(file);
    ActionTimeline* reloaded = cache->loadAnimationActionWithFile(file);
    EXPECT_NE(reloaded, nullptr);
    cache->purge();
    // The name was loaded before, so without the purge this call would return the old action with
    // its two timelines. None shows that the new text was read.
    EXPECT_EQ(cache->loadAnimationActionWithContent(file, "{}")->getTimelines().size(), 0u);
}

// A listener that takes the animated node away and drops the action: the
// rest of the step must not touch either.
TEST_F(TimelineTest, ListenersMayRemoveTheNodeAndTheActionWhilePlaying)
{
    ActionTimeline* action = run(kWalk);
    action->setFrameEventCallFunc([this, action](Frame* frame) {
        if (dynamic_cast<EventFrame*>(frame)->getEvent() == "half") {
            // Taking the node out may destroy it, so the member is cleared at once and nothing
            // here can use it afterwards.
            mover->removeFromParent();
            mover = nullptr;
            root->stopAction(action);
        }
    });
    action->gotoFrameAndPlay(0, false);
    // Eight frames lead past the event at 5, which leaves three more steps in which a forgotten
    // action or node would be touched.
    frames(8);
    EXPECT_EQ(mover, nullptr);
    EXPECT_EQ(root->getNumberOfRunningActions(), 0);
}

// A listener that adds a key to its own timeline each time it hears one:
// the step that changed the timeline ends there, and the next starts over.
TEST_F(TimelineTest, ListenersThatChangeTheirTimelineDoNotLoopForever)
{
    ActionTimeline* action = run(kWalk);
    // Timeline 1 is "Event", which begins with three keys.
    Timeline* events = action->getTimelines().at(1);
    int heardCount = 0;
    action->setFrameEventCallFunc([&](Frame*) {
        ++heardCount;
        auto* more = EventFrame::create();
        // The index 1 puts each new key just ahead of the starting frame, where the running step
        // would meet it next if it simply went on.
        more->setFrameIndex(1);
        events->addFrame(more);
    });
    action->gotoFrameAndPlay(0, false);
    EXPECT_EQ(heardCount, 1);
    frames(2);
    // The jump to frame 0 hears one key, and each of the two frames hears one more. Each adds a
    // key, so the timeline grows from 3 to 6.
    EXPECT_EQ(heardCount, 3);
    EXPECT_EQ(events->getFrames().size(), 6u);
}

TEST_F(TimelineTest, ATimelineKeepsItsFramesInOrderAndStepsThroughThem)
{
    Timeline* timeline = Timeline::create();
    auto key = [](unsigned int index, float x) {
        auto* frame = PositionFrame::create();
        frame->setFrameIndex(index);
        frame->setPosition(Vec2(x, 0));
        return frame;
    };
    // Added out of order on purpose: the timeline sorts by index, as the list below shows.
    timeline->addFrame(key(10, 100));
    timeline->addFrame(key(0, 0));
    timeline->addFrame(key(20, 300));
    timeline->addFrame(key(0xFFFFFFFFu, 999)); // beyond every int frame: never reached
    timeline->setNode(mover);
    std::vector<unsigned int> order;
    for (Frame* frame : timeline->getFrames())
        order.push_back(frame->getFrameIndex());
    EXPECT_EQ(order, (std::vector<unsigned int>{0, 10, 20, 0xFFFFFFFFu}));
    // Setting the node on the timeline passes it on to the keys it holds.
    EXPECT_EQ(timeline->getFrames().at(1)->getNode(), mover);
    // Between the keys 0, 100 and 300 at frames 0, 10 and 20, frame 15 gives 100 + 200 / 2 = 200,
    // and 25 stays at 300. Going back to 3 gives 30, so steps need not run forwards. A negative
    // frame is ignored, which leaves the 30 of the step before.
    const struct
    {
        int frame;
        float x;
    } steps[] = {{5, 50}, {15, 200}, {25, 300}, {3, 30}, {-4, 30}};
    for (const auto& [frame, x] : steps) {
        timeline->stepToFrame(frame);
        EXPECT_NEAR(mover->getPositionX(), x, 1e-3) << frame;
    }
    Frame* middle = timeline->getFrames().at(1);
    timeline->removeFrame(middle);
    // A removed key must forget its timeline, as it may live on elsewhere.
    EXPECT_EQ(middle->getTimeline(), nullptr);
    timeline->gotoFrame(10);
    // With the middle key gone, frame 10 is halfway between 0 and 300.
    EXPECT_NEAR(mover->getPositionX(), 150, 1e-3);
    Timeline* copy = timeline->clone();
    EXPECT_EQ(copy->getFrames().size(), 3u);
    // A copy has the keys but no node, neither on itself nor on them, so it must be bound before
    // it can move anything.
    EXPECT_EQ(copy->getNode(), nullptr);
    EXPECT_EQ(copy->getFrames().at(0)->getNode(), nullptr);
}

} // namespace
