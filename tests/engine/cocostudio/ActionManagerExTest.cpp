// UI animations read from a document's "animation" object: played in
// virtual time on the director's scheduler, looped, paused, stopped and
// sought; their frames' eases; untrusted documents.

#include <cmath>
#include <limits>
#include <string>
#include <typeinfo>
#include <vector>

#include "EngineFixture.h"
#include "engine/2d/actions/ActionEase.h"
#include "engine/base/JsonDocument.h"
#include "engine/cocostudio/ActionManagerEx.h"
#include "engine/ui/UIWidget.h"
#include "support/LogCapture.h"

using namespace cocos2d;
using namespace cocostudio;

namespace {

// "intro": the widget tagged 7 moves from (0, 0) to (100, 40) and on to
// (100, 80) with a quadratic ease-in, fading from 255 to 128 to 0, over
// frames 0, 4 and 8 of a quarter second. "spin" (looping) turns the widget
// tagged 9 from 0 to 270 degrees over frames 2 to 4 and scales it.
const char kDocument[] = R"({
  "widgetTree": {},
  "animation": {"actions": [
    {"name": "intro", "unitTime": 0.25, "nodes": [
      {"actionTag": 7, "frames": [
        {"kind": "move", "index": 0, "x": 0, "y": 0},
        {"kind": "move", "index": 4, "x": 100, "y": 40},
        {"kind": "move", "index": 8, "x": 100, "y": 80, "easing": 4},
        {"kind": "fade", "index": 0, "opacity": 255},
        {"kind": "fade", "index": 4, "opacity": 128},
        {"kind": "fade", "index": 8, "opacity": 0}
      ]}
    ]},
    {"name": "spin", "loop": true, "unitTime": 0.25, "nodes": [
      {"actionTag": 9, "frames": [
        {"kind": "rotation", "index": 2, "rotation": 0},
        {"kind": "rotation", "index": 4, "rotation": 270},
        {"kind": "scale", "index": 0, "scaleX": 1, "scaleY": 1},
        {"kind": "scale", "index": 4, "scaleX": 3, "scaleY": 2},
        {"kind": "tint", "index": 4, "color": [255, 0, 0]}
      ]}
    ]}
  ]}
})";

class ActionManagerExTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        root = ui::Widget::create();
        mover = ui::Widget::create();
        mover->setActionTag(7);
        spinner = ui::Widget::create();
        spinner->setActionTag(9);
        root->addChild(mover);
        mover->addChild(spinner);
        scene->addChild(root);
        load("ui/login.json", kDocument);
    }

    void TearDown() override
    {
        ActionManagerEx::destroyInstance();
        EngineTest::TearDown();
    }

    void load(const char* file, const std::string& text)
    {
        rapidjson::Document document;
        ASSERT_FALSE(parseJson(document, text).IsError()) << text;
        manager()->initWithDictionary(file, document, root);
    }

    static ActionManagerEx* manager() { return ActionManagerEx::getInstance(); }
    ActionObject* action(const char* name) { return manager()->getActionByName("login.json", name); }

    CallFunc* counter(int* calls)
    {
        return CallFunc::create([calls] { ++*calls; });
    }

    void expectMover(float x, float y, int opacity, const std::string& when)
    {
        // Times add up in floats: a few millionths off.
        EXPECT_NEAR(mover->getPositionX(), x, 1e-3) << when;
        EXPECT_NEAR(mover->getPositionY(), y, 1e-3) << when;
        EXPECT_EQ(mover->getOpacity(), opacity) << when;
    }

    ui::Widget* root = nullptr;
    ui::Widget* mover = nullptr;
    ui::Widget* spinner = nullptr;
};

TEST_F(ActionManagerExTest, PlayPutsTheWidgetAtTheFrameValuesAndCallsTheEndOnce)
{
    mover->setPosition(Vec2(-5, -5));
    int calls = 0;
    ActionObject* intro = manager()->playActionByName("login.json", "intro", counter(&calls));
    ASSERT_NE(intro, nullptr);
    EXPECT_TRUE(intro->isPlaying());
    EXPECT_FLOAT_EQ(intro->getTotalTime(), 2.0f);
    expectMover(0, 0, 255, "at once");

    struct Step
    {
        int frames; // of 1/8 s
        float x, y;
        int opacity;
    };
    const std::vector<Step> steps = {
        {4, 50, 20, 191},   // half way to the second frame
        {4, 100, 40, 128},  // the second frame
        {2, 100, 42.5f, 96}, // a quarter of the eased way: a sixteenth of the distance
        {2, 100, 50, 64},   // half the time, a quarter of the distance
        {4, 100, 80, 0},    // the last frame
    };
    int elapsed = 0;
    for (const Step& step : steps) {
        frames(step.frames, 0.125f);
        elapsed += step.frames;
        expectMover(step.x, step.y, step.opacity, "after " + std::to_string(elapsed) + " eighths");
        EXPECT_EQ(calls, elapsed < 16 ? 0 : 1) << elapsed;
    }
    EXPECT_FALSE(intro->isPlaying());
    frames(20, 0.125f);
    EXPECT_EQ(calls, 1);
    expectMover(100, 80, 0, "long after the end");
}

// A unit time that is no finite number put every frame at NaN seconds: the
// action ended each update without showing a frame. It is refused with one
// log line, and the action plays as its document says.
TEST_F(ActionManagerExTest, UnitTimesThatAreNoFiniteNumbersAreRefused)
{
    for (const float value : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(value);
        ActionObject* intro = action("intro");
        ASSERT_NE(intro, nullptr);
        LogCapture log;
        intro->setUnitTime(value);
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_TRUE(log.contains("setUnitTime")) << log.lines()[0];
        EXPECT_EQ(intro->getUnitTime(), 0.25f);
        intro->play();
        frames(4, 0.25f);
        expectMover(100, 40, 128, "at frame 4");
        intro->stop();
    }
}

TEST_F(ActionManagerExTest, LoopingStartsAgainAndRunsTheEndFunctionEachPassUntilStopped)
{
    int calls = 0;
    ActionObject* spin = action("spin");
    ASSERT_NE(spin, nullptr);
    spin->play(counter(&calls));
    EXPECT_FLOAT_EQ(spinner->getRotation(), 0.0f); // before its first frame it keeps its own value
    frames(3, 0.25f);
    EXPECT_FLOAT_EQ(spinner->getRotation(), 135.0f); // three quarters of a turn, the long way
    EXPECT_FLOAT_EQ(spinner->getScaleX(), 2.5f);
    frames(1, 0.25f);
    EXPECT_FLOAT_EQ(spinner->getRotation(), 270.0f);
    EXPECT_EQ(spinner->getColor(), Color3B(255, 0, 0));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(spin->isPlaying());
    frames(1, 0.25f);
    EXPECT_FLOAT_EQ(spin->getCurrentTime(), 0.25f);
    EXPECT_FLOAT_EQ(spinner->getScaleX(), 1.5f);
    frames(3, 0.25f);
    EXPECT_EQ(calls, 2);

    spin->stop();
    EXPECT_FALSE(spin->isPlaying());
    const float scale = spinner->getScaleX();
    frames(8, 0.25f);
    EXPECT_EQ(calls, 2);
    EXPECT_FLOAT_EQ(spinner->getScaleX(), scale);
}

TEST_F(ActionManagerExTest, EveryPassOfALoopShowsTheSameValuesAndTakesFramesChangedOnTheWay)
{
    ActionObject* spin = action("spin");
    spin->play();
    struct Shown
    {
        float rotation, scaleX, scaleY;
        Color3B color;
    };
    auto onePass = [&] {
        std::vector<Shown> shown;
        for (int step = 0; step < 8; ++step) { // eighths of a second: between and on the frames
            frames(1, 0.125f);
            shown.push_back({spinner->getRotation(), spinner->getScaleX(), spinner->getScaleY(), spinner->getColor()});
        }
        return shown;
    };
    // The first pass starts from the widget's own values; each later one
    // from where the pass before left it.
    onePass();
    const std::vector<Shown> first = onePass();
    for (int pass = 3; pass <= 5; ++pass) {
        const std::vector<Shown> again = onePass();
        for (size_t i = 0; i < first.size(); ++i) {
            const std::string where = "pass " + std::to_string(pass) + ", eighth " + std::to_string(i + 1);
            // The same angle: the turns add up over the passes.
            EXPECT_NEAR(std::remainder(again[i].rotation - first[i].rotation, 360.0f), 0.0f, 1e-3) << where;
            EXPECT_NEAR(again[i].scaleX, first[i].scaleX, 1e-4) << where;
            EXPECT_NEAR(again[i].scaleY, first[i].scaleY, 1e-4) << where;
            EXPECT_EQ(again[i].color, first[i].color) << where;
        }
    }
    EXPECT_FLOAT_EQ(first[5].scaleX, 2.5f);

    // A frame added while the loop plays shows from the next pass on, and
    // the pass grows to its index.
    ActionNode* node = spin->getActionNodes().front();
    auto* later = new ActionScaleFrame();
    later->setFrameIndex(6);
    later->setScaleX(5);
    later->setScaleY(4);
    node->addFrame(later);
    later->release();
    EXPECT_FLOAT_EQ(spin->getTotalTime(), 1.5f);
    frames(12, 0.125f); // the rest of this pass, now 1.5 s long
    EXPECT_FLOAT_EQ(spin->getCurrentTime(), 0.0f);
    frames(10, 0.125f); // half way from the frame at 4 to the new one at 6
    EXPECT_FLOAT_EQ(spinner->getScaleX(), 4.0f);
    EXPECT_FLOAT_EQ(spinner->getScaleY(), 3.0f);
    spin->stop();
}

TEST_F(ActionManagerExTest, AKindThatEndsEarlyLeavesItsValueAloneUntilThePassEnds)
{
    // The move ends at frame 2 of 8; the fade goes on to the end.
    load("ui/short.json", R"({"animation": {"actions": [{"name": "slide", "unitTime": 0.25, "nodes": [
        {"actionTag": 7, "frames": [
          {"kind": "move", "index": 0, "x": 0, "y": 0}, {"kind": "move", "index": 2, "x": 60, "y": 30},
          {"kind": "rotation", "index": 0, "rotation": 10}, {"kind": "rotation", "index": 1, "rotation": 90},
          {"kind": "fade", "index": 0, "opacity": 255}, {"kind": "fade", "index": 8, "opacity": 0}]}]}]}})");
    ActionObject* slide = manager()->getActionByName("short.json", "slide");
    ASSERT_NE(slide, nullptr);
    slide->play();
    frames(4, 0.125f); // frame 2: the move's end
    expectMover(60, 30, 191, "the move's end");
    EXPECT_FLOAT_EQ(mover->getRotation(), 90.0f);
    frames(1, 0.125f);
    // Moved and turned by hand once the move and the turn are over: the rest
    // of the pass leaves both as they are.
    mover->setPosition(Vec2(-7, 3));
    mover->setRotation(-45);
    frames(6, 0.125f);
    EXPECT_NEAR(mover->getPositionX(), -7, 1e-4);
    EXPECT_NEAR(mover->getPositionY(), 3, 1e-4);
    EXPECT_FLOAT_EQ(mover->getRotation(), -45.0f);
    EXPECT_NEAR(mover->getOpacity(), 80, 1); // the fade goes on: 11 of 16 eighths
    frames(5, 0.125f);
    EXPECT_FALSE(slide->isPlaying());
    EXPECT_EQ(mover->getOpacity(), 0);
    EXPECT_NEAR(mover->getPositionX(), -7, 1e-4);
}

TEST_F(ActionManagerExTest, PauseHoldsThePlayAndPlayGoesOnFromThere)
{
    ActionObject* intro = action("intro");
    intro->play();
    frames(2, 0.125f);
    intro->pause();
    frames(10, 0.125f);
    EXPECT_TRUE(intro->isPlaying());
    EXPECT_FLOAT_EQ(intro->getCurrentTime(), 0.25f);
    expectMover(25, 10, 223, "paused");
    intro->play();
    frames(2, 0.125f);
    expectMover(50, 20, 191, "resumed");
    // A second play while playing starts again from the beginning.
    intro->play();
    expectMover(0, 0, 255, "restarted");
}

TEST_F(ActionManagerExTest, UpdateToFrameByTimeShowsAnyTimeForwardsAndBackwards)
{
    ActionObject* intro = action("intro");
    const std::vector<std::pair<float, Vec2>> seeks = {
        {1.0f, {100, 40}}, {0.5f, {50, 20}}, {2.0f, {100, 80}}, {0.0f, {0, 0}}, {9.0f, {100, 80}}, {-1.0f, {0, 0}},
    };
    for (const auto& [time, position] : seeks) {
        intro->updateToFrameByTime(time);
        EXPECT_NEAR(mover->getPositionX(), position.x, 1e-3) << time;
        EXPECT_NEAR(mover->getPositionY(), position.y, 1e-3) << time;
        EXPECT_FLOAT_EQ(intro->getCurrentTime(), time);
    }
    EXPECT_FALSE(intro->isPlaying());
}

// A seek to NaN showed the start and kept NaN as the current time, one to
// +inf the end; a frame's action of +inf seconds never reached its frame.
TEST_F(ActionManagerExTest, TimesAndFrameValuesThatAreNoFiniteNumbersAreRefusedWithOneLine)
{
    ActionObject* intro = action("intro");
    ASSERT_NE(intro, nullptr);
    intro->updateToFrameByTime(1.0f);
    ActionMoveFrame move;
    move.setPosition(Vec2(3, 4));
    ActionRotationFrame turn;
    turn.setRotation(90);
    for (const float value : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(value);
        LogCapture log;
        intro->updateToFrameByTime(value);
        intro->setCurrentTime(value);
        move.setPosition(Vec2(value, 0));
        move.setFrameTime(value);
        turn.setRotation(value);
        EXPECT_EQ(move.getAction(value), nullptr);
        EXPECT_EQ(turn.getAction(value, &turn), nullptr);
        EXPECT_EQ(log.lines().size(), 7u);
        EXPECT_FLOAT_EQ(intro->getCurrentTime(), 1.0f);
        expectMover(100, 40, 128, "still at 1 s");
        EXPECT_EQ(move.getPosition(), Vec2(3, 4));
        EXPECT_EQ(move.getFrameTime(), 0.0f);
        EXPECT_EQ(turn.getRotation(), 90.0f);
    }
    ActionInterval* made = move.getAction(2.0f);
    ASSERT_NE(made, nullptr);
    EXPECT_FLOAT_EQ(made->getDuration(), 2.0f);
}

TEST_F(ActionManagerExTest, ActionsAreFoundByTheFileNameWithoutFolders)
{
    EXPECT_EQ(manager()->getActionByName("ui/login.json", "intro"), action("intro"));
    EXPECT_EQ(manager()->getActionByName("other/login.json", "spin"), action("spin"));
    EXPECT_EQ(manager()->getActionByName("login.json", "missing"), nullptr);
    EXPECT_EQ(manager()->getActionByName("gone.json", "intro"), nullptr);
    EXPECT_EQ(manager()->playActionByName("gone.json", "intro"), nullptr);
    EXPECT_EQ(manager()->getActionByName(nullptr, "intro"), nullptr);
    EXPECT_STREQ(action("intro")->getName(), "intro");
    EXPECT_FALSE(action("intro")->getLoop());
    EXPECT_TRUE(action("spin")->getLoop());

    // Reading the file again replaces its actions and stops the old ones.
    ActionObject* old = manager()->playActionByName("login.json", "spin");
    old->retain();
    load("login.json", R"({"animation": {"actions": [{"name": "spin"}]}})");
    EXPECT_FALSE(old->isPlaying());
    EXPECT_NE(action("spin"), old);
    EXPECT_EQ(action("intro"), nullptr);
    old->release();

    EXPECT_EQ(manager()->stopActionByName("login.json", "spin"), action("spin"));
    manager()->releaseActions();
    EXPECT_EQ(action("spin"), nullptr);
}

TEST_F(ActionManagerExTest, EachEasingTypeWrapsTheFrameActionInItsEase)
{
    struct Case
    {
        int easing;
        std::vector<float> parameters;
        const std::type_info& made;
    };
    const std::vector<Case> cases = {
        {0, {}, typeid(MoveTo)},
        {-1, {0, 0.2f, 0.8f, 1}, typeid(EaseBezierAction)},
        {-1, {0.5f}, typeid(MoveTo)}, // a Bezier needs four parameters
        {1, {}, typeid(EaseSineIn)},
        {6, {}, typeid(EaseQuadraticActionInOut)},
        {9, {}, typeid(EaseCubicActionInOut)},
        {10, {}, typeid(EaseQuarticActionIn)},
        {14, {}, typeid(EaseQuinticActionOut)},
        {18, {}, typeid(EaseExponentialInOut)},
        {19, {}, typeid(EaseCircleActionIn)},
        {23, {0.5f}, typeid(EaseElasticOut)},
        {26, {}, typeid(EaseBackOut)},
        {30, {}, typeid(EaseBounceInOut)},
        {31, {}, typeid(MoveTo)},
        {10000, {}, typeid(MoveTo)},
    };
    for (const Case& c : cases) {
        ActionMoveFrame frame;
        frame.setEasingType(c.easing);
        std::vector<float> parameters = c.parameters;
        frame.setEasingParameter(parameters);
        ActionInterval* made = frame.getAction(1.0f);
        ASSERT_NE(made, nullptr) << c.easing;
        EXPECT_EQ(typeid(*made), c.made) << c.easing;
    }
    ActionMoveFrame elastic;
    elastic.setEasingType(static_cast<int>(FrameEaseType::Elastic_EaseIn));
    std::vector<float> period = {0.6f};
    elastic.setEasingParameter(period);
    EXPECT_FLOAT_EQ(static_cast<EaseElastic*>(elastic.getAction(1.0f))->getPeriod(), 0.6f);
    EXPECT_EQ(ActionFrame().getAction(1.0f), nullptr);
}

TEST_F(ActionManagerExTest, EasesThatOvershootKeepOpacityAndColourInRange)
{
    // Back-in first dips below 0 and the Bezier leaves 0..1: the fade and
    // the tint would run past 255 and below 0.
    load("over.json", R"({"animation": {"actions": [{"name": "a", "unitTime": 0.25, "nodes": [
      {"actionTag": 7, "frames": [
        {"kind": "fade", "index": 0, "opacity": 255}, {"kind": "fade", "index": 4, "opacity": 0, "easing": 25},
        {"kind": "tint", "index": 0, "color": [0, 0, 0]},
        {"kind": "tint", "index": 4, "color": [255, 255, 255], "easing": -1,
         "easingParameters": [0, 4, -3, 1]}]}]}]}})");
    ActionObject* over = manager()->getActionByName("over.json", "a");
    ASSERT_NE(over, nullptr);
    const std::vector<std::pair<float, std::pair<int, Color3B>>> seeks = {
        {0.25f, {255, Color3B(255, 255, 255)}}, // both past the top: held at 255
        {0.75f, {208, Color3B(0, 0, 0)}},       // the Bezier below 0: held at 0
        {1.0f, {0, Color3B(255, 255, 255)}},
    };
    for (const auto& [time, shown] : seeks) {
        over->updateToFrameByTime(time);
        EXPECT_EQ(mover->getOpacity(), shown.first) << time;
        EXPECT_EQ(mover->getColor(), shown.second) << time;
    }
    // Parameters that are no finite numbers are refused with a log line: the
    // frame keeps its curve (here one that stays at the start), and the
    // progress stays a number.
    LogCapture refusal;
    ActionFadeFrame fade;
    fade.setEasingType(static_cast<int>(FrameEaseType::Custom));
    std::vector<float> flat = {0, 0, 0, 0};
    fade.setEasingParameter(flat);
    std::vector<float> wild = {INFINITY, -INFINITY, 0, 1};
    fade.setEasingParameter(wild);
    EXPECT_EQ(fade.getEasingParameter(), flat);
    ActionInterval* action = fade.getAction(1.0f);
    mover->setOpacity(100);
    action->startWithTarget(mover);
    action->update(0.5f);
    EXPECT_EQ(mover->getOpacity(), 100);
    EXPECT_TRUE(refusal.contains("is not a finite number; refused"));
}

TEST_F(ActionManagerExTest, MalformedPartsOfADocumentAreSkippedWithALogLine)
{
    struct Case
    {
        const char* animation;
        const char* logged; // empty: nothing
        int nodes;          // of the one action "a", -1 when it is not read
        int frames;         // over its nodes
    };
    const std::vector<Case> cases = {
        {R"({"actions": [{"name": "a", "nodes": [{"actionTag": 7, "frames": [
             {"kind": "spin", "index": 1}, {"kind": "move", "index": 2}]}]}]})",
         "login.json: action \"a\", node 0, frame 0: unknown kind \"spin\"", 1, 1},
        {R"({"actions": [{"name": "a", "nodes": [{"actionTag": 7, "frames": [
             {"kind": "move", "index": 1.5}, {"kind": "move", "index": -1}, {"kind": "move", "index": "2"},
             {"kind": "move", "index": 3}]}]}]})",
         "frame 2: \"index\" is not a whole number from 0 to 1000000", 1, 1},
        {R"({"actions": [{"name": "a", "nodes": [{"actionTag": 7, "frames": [
             {"kind": "move", "index": 1, "x": "far"}, {"kind": "fade", "index": 1, "opacity": 300},
             {"kind": "tint", "index": 1, "color": [1, 2]}, {"kind": "move", "index": 1, "easing": 1.5},
             {"kind": "move", "index": 1, "easingParameters": [1, "x"]}, {"kind": "scale", "index": 1}]}]}]})",
         "frame 1: \"opacity\" is not a number from 0 to 255", 1, 1},
        {R"({"actions": [{"name": "a", "nodes": [{"actionTag": 404}, {"actionTag": "7"}, {"actionTag": 9}]}]})",
         "node 0: no widget has the action tag 404", 1, 0},
        {R"({"actions": [{"name": "a", "loop": 1, "unitTime": -2, "nodes": [{"actionTag": 7}]}]})",
         "\"unitTime\" is not a number of seconds above 0", 1, 0},
        {R"({"actions": [{"nodes": []}, 5, {"name": "a"}]})", "action 0: no \"name\" text", 0, 0},
        {R"({"actions": {"name": "a"}})", "\"actions\" is not a list", -1, 0},
        {R"([1])", "\"animation\" is not an object", -1, 0},
        {R"({})", "", -1, 0},
    };
    for (const Case& c : cases) {
        manager()->releaseActions();
        LogCapture log;
        load("login.json", std::string(R"({"animation": )") + c.animation + "}");
        if (*c.logged)
            EXPECT_TRUE(log.contains(c.logged)) << c.animation;
        else
            EXPECT_TRUE(log.lines().empty()) << c.animation;
        ActionObject* read = action("a");
        EXPECT_EQ(read ? static_cast<int>(read->getActionNodes().size()) : -1, c.nodes) << c.animation;
        int frameCount = 0;
        if (read)
            for (ActionNode* node : read->getActionNodes())
                for (int kind = 0; kind < kKeyframeMax; ++kind)
                    frameCount += static_cast<int>(node->getFrames(static_cast<FrameType>(kind)).size());
        EXPECT_EQ(frameCount, c.frames) << c.animation;
    }
}

TEST_F(ActionManagerExTest, DocumentsAskingForTooMuchAreCutAtTheBounds)
{
    std::string actions;
    for (int i = 0; i < 300; ++i)
        actions += std::string(i ? "," : "") + R"({"name": "a)" + std::to_string(i) + "\"}";
    std::string frames;
    for (int i = 0; i < 70000; ++i)
        frames += std::string(i ? "," : "") + R"({"kind": "fade", "index": )" + std::to_string(i % 1000) + "}";
    LogCapture log;
    load("many.json", R"({"animation": {"actions": [)" + actions + "]}}");
    EXPECT_NE(manager()->getActionByName("many.json", "a255"), nullptr);
    EXPECT_EQ(manager()->getActionByName("many.json", "a256"), nullptr);
    EXPECT_TRUE(log.contains("many.json: more than 256 actions; the rest are skipped"));
    load("frames.json", R"({"animation": {"actions": [{"name": "a", "nodes": [{"actionTag": 7, "frames": [)" +
                            frames + "]}]}]}}");
    EXPECT_TRUE(log.contains("frames.json: action \"a\", node 0: more than 65536 frames in the document"));
    ActionObject* read = manager()->getActionByName("frames.json", "a");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getActionNodes().at(0)->getFrames(kKeyframeFade).size(), 1000); // one per index
}

TEST_F(ActionManagerExTest, AnEndFunctionMayStopOrReleaseItsOwnAction)
{
    ActionObject* intro = action("intro");
    int calls = 0;
    intro->play(CallFunc::create([&calls] {
        ++calls;
        ActionManagerEx::getInstance()->releaseActions();
    }));
    frames(20, 0.125f);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(action("intro"), nullptr);

    load("login.json", kDocument);
    ActionObject* spin = action("spin");
    calls = 0;
    spin->play(CallFunc::create([&calls, spin] {
        ++calls;
        spin->stop();
    }));
    frames(10, 0.25f);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(spin->isPlaying());
}

} // namespace
