// Every transition hands the running scene over to the new one with the
// node events in the engine's order, and the director runs the new scene
// once it ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "EngineFixture.h"

using namespace cocos2d;

namespace {

// A scene that records its life-cycle events by name.
class RecordingScene : public Scene
{
public:
    static RecordingScene* create(const std::string& name, std::vector<std::string>* log)
    {
        auto* scene = new RecordingScene();
        scene->init();
        scene->setName(name);
        scene->_log = log;
        scene->autorelease();
        return scene;
    }
    void onEnter() override
    {
        Scene::onEnter();
        record("enter");
        if (onEnterHook)
            onEnterHook();
    }
    void onEnterTransitionDidFinish() override { Scene::onEnterTransitionDidFinish(); record("enterTransitionFinish"); }
    void onExitTransitionDidStart() override { Scene::onExitTransitionDidStart(); record("exitTransitionStart"); }
    void onExit() override { Scene::onExit(); record("exit"); }
    void cleanup() override { Scene::cleanup(); record("cleanup"); }

    std::function<void()> onEnterHook; // as a script's enter handler

private:
    void record(const char* event) { _log->push_back(getName() + ":" + event); }
    std::vector<std::string>* _log = nullptr;
};

struct Kind
{
    const char* name;
    std::function<TransitionScene*(float, Scene*)> make;
};

template <class T>
Kind kind(const char* name)
{
    return {name, [](float t, Scene* s) -> TransitionScene* { return T::create(t, s); }};
}

const std::vector<Kind>& kinds()
{
    static const std::vector<Kind> all = {
        kind<TransitionScene>("TransitionScene"),
        kind<TransitionFade>("TransitionFade"),
        kind<TransitionRotoZoom>("TransitionRotoZoom"),
        kind<TransitionJumpZoom>("TransitionJumpZoom"),
        kind<TransitionMoveInL>("TransitionMoveInL"),
        kind<TransitionMoveInR>("TransitionMoveInR"),
        kind<TransitionMoveInT>("TransitionMoveInT"),
        kind<TransitionMoveInB>("TransitionMoveInB"),
        kind<TransitionSlideInL>("TransitionSlideInL"),
        kind<TransitionSlideInR>("TransitionSlideInR"),
        kind<TransitionSlideInT>("TransitionSlideInT"),
        kind<TransitionSlideInB>("TransitionSlideInB"),
        kind<TransitionShrinkGrow>("TransitionShrinkGrow"),
        kind<TransitionFlipX>("TransitionFlipX"),
        kind<TransitionFlipY>("TransitionFlipY"),
        kind<TransitionFlipAngular>("TransitionFlipAngular"),
        kind<TransitionZoomFlipX>("TransitionZoomFlipX"),
        kind<TransitionZoomFlipY>("TransitionZoomFlipY"),
        kind<TransitionZoomFlipAngular>("TransitionZoomFlipAngular"),
        kind<TransitionCrossFade>("TransitionCrossFade"),
        kind<TransitionTurnOffTiles>("TransitionTurnOffTiles"),
        kind<TransitionSplitCols>("TransitionSplitCols"),
        kind<TransitionSplitRows>("TransitionSplitRows"),
        kind<TransitionFadeTR>("TransitionFadeTR"),
        kind<TransitionFadeBL>("TransitionFadeBL"),
        kind<TransitionFadeUp>("TransitionFadeUp"),
        kind<TransitionFadeDown>("TransitionFadeDown"),
        kind<TransitionProgress>("TransitionProgress"),
        kind<TransitionProgressRadialCCW>("TransitionProgressRadialCCW"),
        kind<TransitionProgressRadialCW>("TransitionProgressRadialCW"),
        kind<TransitionProgressHorizontal>("TransitionProgressHorizontal"),
        kind<TransitionProgressVertical>("TransitionProgressVertical"),
        kind<TransitionProgressInOut>("TransitionProgressInOut"),
        kind<TransitionProgressOutIn>("TransitionProgressOutIn"),
        {"TransitionPageTurn", [](float t, Scene* s) -> TransitionScene* { return TransitionPageTurn::create(t, s, false); }},
        {"TransitionPageTurn backwards",
         [](float t, Scene* s) -> TransitionScene* { return TransitionPageTurn::create(t, s, true); }},
        {"TransitionSceneOriented DOWN_OVER",
         [](float t, Scene* s) -> TransitionScene* {
             return TransitionFlipY::create(t, s, TransitionScene::Orientation::DOWN_OVER);
         }},
    };
    return all;
}

} // namespace

class TransitionTest : public EngineTest
{
protected:
    // "enter exit enterTransitionFinish cleanup": how often the scene got each.
    std::string counts(const std::string& name) const
    {
        std::string out;
        for (const char* event : {"enter", "exit", "enterTransitionFinish", "cleanup"}) {
            const std::string entry = name + ":" + event;
            out += (out.empty() ? "" : " ") + std::to_string(std::count(log.begin(), log.end(), entry));
        }
        return out;
    }
    // Steps frames until no transition runs, or the bound.
    void settle(int bound = 600)
    {
        for (int i = 0; i < bound; ++i) {
            frame();
            if (!dynamic_cast<TransitionScene*>(director->getRunningScene()))
                break;
        }
        frames(150); // whatever a cut-short transition still had to do
    }

    std::vector<std::string> log; // outlives the scenes, which log until the director goes
};

TEST_F(TransitionTest, EveryTransitionHandsOverWithTheEnginesEventOrder)
{
    director->setVirtualTime(true);
    for (const Kind& k : kinds()) {
        SCOPED_TRACE(k.name);
        log.clear();
        auto* before = RecordingScene::create("old", &log);
        director->replaceScene(before);
        frame();
        log.clear();

        auto* after = RecordingScene::create("new", &log);
        after->retain();
        TransitionScene* transition = k.make(0.5f, after);
        ASSERT_NE(nullptr, transition);
        director->replaceScene(transition);
        director->mainLoop();
        EXPECT_EQ(transition, director->getRunningScene());
        EXPECT_EQ((std::vector<std::string>{"old:exitTransitionStart", "new:enter"}), log);
        EXPECT_FALSE(director->getEventDispatcher()->isEnabled()) << "input stays off while it runs";

        // 0.5 s at 60 frames a second, one frame to start the clock, one to switch.
        for (int i = 0; i < 34 && director->getRunningScene() != after; ++i)
            director->mainLoop();
        EXPECT_EQ(after, director->getRunningScene());
        EXPECT_EQ((std::vector<std::string>{"old:exitTransitionStart", "new:enter", "old:exit",
                                            "new:enterTransitionFinish", "old:cleanup"}),
                  log);
        EXPECT_TRUE(director->getEventDispatcher()->isEnabled());
        EXPECT_TRUE(after->isRunning());
        EXPECT_TRUE(after->isVisible());
        EXPECT_EQ(Vec2::ZERO, after->getPosition());
        EXPECT_FLOAT_EQ(1.0f, after->getScale());
        after->release();
    }
}

TEST_F(TransitionTest, ATransitionReplacedBeforeItEndsLetsBothScenesGo)
{
    auto* before = RecordingScene::create("old", &log);
    director->replaceScene(before);
    frame();
    auto* dropped = RecordingScene::create("dropped", &log);
    dropped->retain();
    director->replaceScene(TransitionFade::create(1.0f, dropped));
    frame();
    log.clear();
    auto* last = RecordingScene::create("last", &log);
    director->replaceScene(last);
    frame();
    EXPECT_EQ(last, director->getRunningScene());
    EXPECT_EQ((std::vector<std::string>{"old:exit", "dropped:exitTransitionStart", "dropped:exit", "old:cleanup",
                                        "dropped:cleanup", "last:enter", "last:enterTransitionFinish"}),
              log);
    EXPECT_FALSE(dropped->isRunning());
    dropped->release();
}

// A one-second fade from "old" to "first", then, ten frames in, another
// request: the scene asked for last is the one that runs, and each scene
// gets its events once (a pop comes back to a scene, which enters again).
TEST_F(TransitionTest, TheSceneAskedForLastRunsWhenATransitionIsUnderWay)
{
    struct Case
    {
        const char* name;
        bool pushFirst; // the fade to "first" pushed over "old" rather than replacing it
        std::function<void(Director*, Scene* second)> then;
        const char* runs;
        const char* oldCounts;
        const char* firstCounts;
        const char* secondCounts;
    };
    auto fade = [](float seconds) {
        return [seconds](Director* d, Scene* second) { d->replaceScene(TransitionFade::create(seconds, second)); };
    };
    const Case cases[] = {
        {"a fade of the same length", false, fade(1.0f), "second", "1 1 1 1", "1 1 0 1", "1 0 1 0"},
        {"a shorter fade", false, fade(0.5f), "second", "1 1 1 1", "1 1 0 1", "1 0 1 0"},
        {"a longer fade", false, fade(2.0f), "second", "1 1 1 1", "1 1 0 1", "1 0 1 0"},
        {"a move-in", false,
         [](Director* d, Scene* second) { d->replaceScene(TransitionMoveInL::create(1.0f, second)); }, "second",
         "1 1 1 1", "1 1 0 1", "1 0 1 0"},
        {"a plain replace", false, [](Director* d, Scene* second) { d->replaceScene(second); }, "second",
         "1 1 1 1", "1 1 0 1", "1 0 1 0"},
        // The pushed scene goes over the scene the fade was bringing in.
        {"a push", false, [](Director* d, Scene* second) { d->pushScene(second); }, "second", "1 1 1 1",
         "1 1 0 0", "1 0 1 0"},
        {"a push, popped again", false,
         [this](Director* d, Scene* second) {
             d->pushScene(second);
             frames(10);
             d->popScene();
         },
         "first", "1 1 1 1", "2 1 1 0", "1 1 1 1"},
        // A pop during a pushed fade hands the scene below back.
        {"a pop", true, [](Director* d, Scene*) { d->popScene(); }, "old", "1 0 2 0", "1 1 0 1", "0 0 0 0"},
        {"a replace of the pushed fade", true, [](Director* d, Scene* second) { d->replaceScene(second); },
         "second", "1 1 1 0", "1 1 0 1", "1 0 1 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        auto* old = RecordingScene::create("old", &log);
        director->replaceScene(old);
        frame();
        auto* first = RecordingScene::create("first", &log);
        auto* second = RecordingScene::create("second", &log);
        second->retain(); // past the frames' autorelease pools until asked for
        TransitionScene* toFirst = TransitionFade::create(1.0f, first);
        c.pushFirst ? director->pushScene(toFirst) : director->replaceScene(toFirst);
        frames(10);
        c.then(director, second);
        settle();
        ASSERT_NE(director->getRunningScene(), nullptr);
        EXPECT_EQ(director->getRunningScene()->getName(), c.runs);
        EXPECT_TRUE(director->getRunningScene()->isVisible());
        EXPECT_TRUE(director->getEventDispatcher()->isEnabled());
        EXPECT_EQ(counts("old"), c.oldCounts);
        EXPECT_EQ(counts("first"), c.firstCounts);
        EXPECT_EQ(counts("second"), c.secondCounts);
        second->release();
        // Back to one plain scene for the next case.
        director->popToRootScene();
        frame();
        director->replaceScene(Scene::create());
        frame();
    }
}

// A scene's enter handler that asks for another fade while the fade that
// brings it in has only started.
TEST_F(TransitionTest, AnEnterHandlerThatAsksForAnotherFadeHasItsWay)
{
    auto* old = RecordingScene::create("old", &log);
    director->replaceScene(old);
    frame();
    auto* first = RecordingScene::create("first", &log);
    auto* second = RecordingScene::create("second", &log);
    second->retain();
    first->onEnterHook = [this, second] { director->replaceScene(TransitionFade::create(1.0f, second)); };
    director->replaceScene(TransitionFade::create(1.0f, first));
    settle();
    EXPECT_EQ(director->getRunningScene(), second);
    EXPECT_EQ(counts("old"), "1 1 1 1");
    EXPECT_EQ(counts("first"), "1 1 0 1");
    EXPECT_EQ(counts("second"), "1 0 1 0");
    second->release();
}

// A player who keeps asking: a one-second fade every ten frames, a hundred
// times. The last scene asked for runs, and every scene entered once.
TEST_F(TransitionTest, AFadeEveryTenFramesEndsOnTheLastSceneAskedFor)
{
    auto* start = RecordingScene::create("scene0", &log);
    director->replaceScene(start);
    frame();
    constexpr int kScenes = 100;
    for (int i = 1; i <= kScenes; ++i) {
        director->replaceScene(TransitionFade::create(1.0f, RecordingScene::create("scene" + std::to_string(i), &log)));
        frames(10);
    }
    settle();
    ASSERT_NE(director->getRunningScene(), nullptr);
    EXPECT_EQ(director->getRunningScene()->getName(), "scene" + std::to_string(kScenes));
    const long enters = std::count_if(log.begin(), log.end(),
                                      [](const std::string& e) { return e.size() > 6 && e.substr(e.size() - 6) == ":enter"; });
    EXPECT_EQ(enters, kScenes + 1);
    for (int i = 0; i < kScenes; ++i)
        EXPECT_EQ(counts("scene" + std::to_string(i)), i == 0 ? "1 1 1 1" : "1 1 0 1") << i;
    EXPECT_EQ(counts("scene" + std::to_string(kScenes)), "1 0 1 0");
}

TEST_F(TransitionTest, FadeCoversWithItsColourAndHidesTheOutSceneHalfWay)
{
    director->setVirtualTime(true);
    auto* before = Scene::create();
    director->replaceScene(before);
    frame();
    auto* after = Scene::create();
    auto* fade = TransitionFade::create(1.0f, after, Color3B(255, 0, 0));
    director->replaceScene(fade);
    director->mainLoop();
    ASSERT_EQ(1, fade->getChildrenCount());
    auto* cover = dynamic_cast<LayerColor*>(fade->getChildren().at(0));
    ASSERT_NE(nullptr, cover);
    EXPECT_EQ(Color3B(255, 0, 0), cover->getColor());
    EXPECT_FALSE(after->isVisible());
    for (int i = 0; i < 31; ++i)
        director->mainLoop();
    EXPECT_NEAR(255, cover->getOpacity(), 10);
    EXPECT_TRUE(after->isVisible());
    EXPECT_FALSE(before->isVisible());
}

TEST_F(TransitionTest, MoveInStartsOutsideAndEasesIn)
{
    director->setVirtualTime(true);
    auto* after = Scene::create();
    auto* move = TransitionMoveInR::create(1.0f, after);
    director->replaceScene(move);
    director->mainLoop();
    EXPECT_FLOAT_EQ(480, after->getPositionX());
    for (int i = 0; i < 31; ++i) // the first one starts the action's clock
        director->mainLoop();
    // Half way through an ease out of rate 2: 0.5^(1/2) of the way.
    EXPECT_NEAR(480 * (1 - std::sqrt(0.5f)), after->getPositionX(), 3);
    auto* eased = move->easeActionWithAction(MoveBy::create(1, Vec2(10, 0)));
    EXPECT_NE(nullptr, dynamic_cast<EaseOut*>(eased));
}

namespace {

template <class T>
T* childOf(Node* parent)
{
    for (Node* child : parent->getChildren())
        if (auto* found = dynamic_cast<T*>(child))
            return found;
    return nullptr;
}

} // namespace

TEST_F(TransitionTest, TileTransitionsRunTheirGridEffectOnOneScene)
{
    director->setVirtualTime(true);
    struct Case
    {
        const char* name;
        std::function<TransitionScene*(float, Scene*)> make;
        bool gridsInScene;   // else the out scene
        bool tiled;          // TiledGrid3D, else Grid3D
        bool inSceneAtHalf;  // the grid shows the in scene after half the time
    };
    const Case cases[] = {
        {"TurnOffTiles", kind<TransitionTurnOffTiles>("").make, false, true, false},
        {"FadeTR", kind<TransitionFadeTR>("").make, false, true, false},
        {"FadeBL", kind<TransitionFadeBL>("").make, false, true, false},
        {"FadeUp", kind<TransitionFadeUp>("").make, false, true, false},
        {"FadeDown", kind<TransitionFadeDown>("").make, false, true, false},
        {"SplitCols", kind<TransitionSplitCols>("").make, false, true, true},
        {"SplitRows", kind<TransitionSplitRows>("").make, false, true, true},
        {"PageTurn", [](float t, Scene* s) -> TransitionScene* { return TransitionPageTurn::create(t, s, false); },
         false, false, false},
        {"PageTurn backwards",
         [](float t, Scene* s) -> TransitionScene* { return TransitionPageTurn::create(t, s, true); }, true, false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* before = Scene::create();
        director->replaceScene(before);
        frame();
        auto* after = Scene::create();
        TransitionScene* transition = c.make(1.0f, after);
        ASSERT_NE(nullptr, transition);
        director->replaceScene(transition);
        frames(3);
        auto* gridNode = childOf<NodeGrid>(transition);
        ASSERT_NE(nullptr, gridNode);
        gridNode->retain(); // outlives the transition, to be looked at after
        EXPECT_EQ(c.gridsInScene ? static_cast<Node*>(after) : before, gridNode->getTarget());
        ASSERT_NE(nullptr, gridNode->getGrid());
        EXPECT_TRUE(gridNode->getGrid()->isActive());
        EXPECT_EQ(c.tiled, dynamic_cast<TiledGrid3D*>(gridNode->getGrid()) != nullptr);
        frames(32);
        EXPECT_EQ(c.inSceneAtHalf ? static_cast<Node*>(after) : (c.gridsInScene ? after : before),
                  gridNode->getTarget());
        for (int i = 0; i < 40 && director->getRunningScene() != after; ++i)
            frame();
        EXPECT_EQ(after, director->getRunningScene());
        EXPECT_EQ(nullptr, gridNode->getTarget()) << "the grid lets the scene go";
        gridNode->release();
    }
}

TEST_F(TransitionTest, ProgressTransitionsSweepATimerOverOneScenesPicture)
{
    director->setVirtualTime(true);
    struct Case
    {
        const char* name;
        std::function<TransitionScene*(float, Scene*)> make;
        ProgressTimer::Type type;
        bool reverse;
        float start; // the percentage it runs from, to 100 - start
    };
    const Case cases[] = {
        {"RadialCCW", kind<TransitionProgressRadialCCW>("").make, ProgressTimer::Type::RADIAL, false, 100},
        {"RadialCW", kind<TransitionProgressRadialCW>("").make, ProgressTimer::Type::RADIAL, true, 100},
        {"Horizontal", kind<TransitionProgressHorizontal>("").make, ProgressTimer::Type::BAR, false, 100},
        {"Vertical", kind<TransitionProgressVertical>("").make, ProgressTimer::Type::BAR, false, 100},
        {"InOut", kind<TransitionProgressInOut>("").make, ProgressTimer::Type::BAR, false, 0},
        {"OutIn", kind<TransitionProgressOutIn>("").make, ProgressTimer::Type::BAR, false, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        director->replaceScene(Scene::create());
        frame();
        auto* after = Scene::create();
        director->replaceScene(c.make(1.0f, after));
        frame();
        auto* timer = childOf<ProgressTimer>(director->getRunningScene());
        ASSERT_NE(nullptr, timer);
        EXPECT_EQ(c.type, timer->getType());
        EXPECT_EQ(c.reverse, timer->isReverseDirection());
        EXPECT_FLOAT_EQ(c.start, timer->getPercentage());
        frames(31); // the first one starts the clock
        EXPECT_NEAR(50, timer->getPercentage(), 2);
        frames(40);
        EXPECT_EQ(after, director->getRunningScene());
    }
    // The base only waits its time.
    auto* after = Scene::create();
    auto* plain = TransitionProgress::create(0.5f, after);
    director->replaceScene(plain);
    frame();
    EXPECT_EQ(nullptr, childOf<ProgressTimer>(plain));
    frames(40);
    EXPECT_EQ(after, director->getRunningScene());
}

TEST_F(TransitionTest, CrossFadeFadesThePictureOfTheOutSceneAway)
{
    director->setVirtualTime(true);
    auto* after = Scene::create();
    auto* fade = TransitionCrossFade::create(1.0f, after);
    director->replaceScene(fade);
    frame();
    ASSERT_EQ(2, fade->getChildrenCount());
    auto* outPicture = dynamic_cast<RenderTexture*>(fade->getChildren().at(1));
    ASSERT_NE(nullptr, outPicture);
    EXPECT_EQ(255, outPicture->getSprite()->getOpacity());
    frames(31);
    EXPECT_NEAR(128, outPicture->getSprite()->getOpacity(), 6);
    frames(40);
    EXPECT_EQ(after, director->getRunningScene());
}
