#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "EngineFixture.h"
#include "engine/base/Scheduler.h"
#include "support/LogCapture.h"
#include "support/RecordingScriptEngine.h"

using namespace cocos2d;

namespace {

// A scene that records its life-cycle calls by name.
class NamedScene : public Scene
{
public:
    static NamedScene* create(const std::string& name, std::vector<std::string>* log)
    {
        auto* scene = new NamedScene();
        scene->init();
        scene->setName(name);
        scene->_log = log;
        scene->autorelease();
        return scene;
    }
    void onEnter() override { Scene::onEnter(); _log->push_back(getName() + ":enter"); }
    void onExit() override { Scene::onExit(); _log->push_back(getName() + ":exit"); }
    void cleanupFrom(uint64_t begun) override { Scene::cleanupFrom(begun); _log->push_back(getName() + ":cleanup"); }

private:
    std::vector<std::string>* _log = nullptr;
};

} // namespace

using DirectorTest = EngineTest;

TEST_F(DirectorTest, SceneStackRunsReplacesPushesAndPops)
{
    std::vector<std::string> log;
    // Each scene is made in the frame that hands it over (autorelease).
    auto* a = NamedScene::create("a", &log);
    director->replaceScene(a);
    frame();
    EXPECT_EQ(a, director->getRunningScene());
    EXPECT_EQ((std::vector<std::string>{"a:enter"}), log);

    log.clear();
    auto* b = NamedScene::create("b", &log);
    director->pushScene(b);
    EXPECT_EQ(a, director->getRunningScene()); // changes at the next frame
    frame();
    EXPECT_EQ(b, director->getRunningScene());
    EXPECT_EQ((std::vector<std::string>{"a:exit", "b:enter"}), log); // pushed over: no cleanup

    log.clear();
    auto* c = NamedScene::create("c", &log);
    director->replaceScene(c);
    frame();
    EXPECT_EQ((std::vector<std::string>{"b:exit", "b:cleanup", "c:enter"}), log);
    EXPECT_EQ(2, director->getSceneStackSize());

    log.clear();
    director->popScene();
    frame();
    EXPECT_EQ(a, director->getRunningScene());
    EXPECT_EQ((std::vector<std::string>{"c:exit", "c:cleanup", "a:enter"}), log);

    log.clear();
    director->popScene(); // the last one: the director ends
    frame();
    EXPECT_TRUE(director->hasEnded());
    EXPECT_EQ(nullptr, director->getRunningScene());
    EXPECT_EQ((std::vector<std::string>{"a:exit", "a:cleanup"}), log);
}

TEST_F(DirectorTest, WindowAndVisibleSizeFollowTheDesignResolution)
{
    view->setFrameSize(1000, 500);
    view->setDesignResolutionSize(480, 320, ResolutionPolicy::NO_BORDER);
    EXPECT_EQ(Size(480, 320), director->getWinSize());
    // The larger scale (1000 / 480) fills the frame: 240 of the 320 rows show, centred.
    EXPECT_NEAR(480, director->getVisibleSize().width, 1e-3);
    EXPECT_NEAR(240, director->getVisibleSize().height, 1e-3);
    EXPECT_NEAR(0, director->getVisibleOrigin().x, 1e-3);
    EXPECT_NEAR(40, director->getVisibleOrigin().y, 1e-3);

    view->setDesignResolutionSize(480, 320, ResolutionPolicy::FIXED_HEIGHT);
    EXPECT_EQ(Size(640, 320), director->getWinSize()); // width follows the frame: 1000 / 1.5625
    EXPECT_EQ(Vec2(10, 310), director->convertToGL(Vec2(10, 10)));
    EXPECT_EQ(Vec2(10, 10), director->convertToUI(Vec2(10, 310)));
    EXPECT_DOUBLE_EQ(1.0 / 60, director->getAnimationInterval());
}

// A content scale factor divides sizes in pixels: 0 or less is refused with
// a line saying what stays, as a number that is not finite is.
TEST_F(DirectorTest, AContentScaleFactorOf0OrLessIsRefusedWithALine)
{
    director->setContentScaleFactor(2.0f);
    const struct
    {
        float value;
        const char* line;
    } cases[] = {
        {0.0f, "Director setContentScaleFactor: 0 is not above 0; refused, it stays 2"},
        {-5.0f, "Director setContentScaleFactor: -5 is not above 0; refused, it stays 2"},
        {std::numeric_limits<float>::quiet_NaN(), "Director setContentScaleFactor: nan is not a finite number"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        director->setContentScaleFactor(c.value);
        ASSERT_EQ(log.lines().size(), 1u) << c.value;
        EXPECT_TRUE(log.contains(c.line)) << log.lines()[0];
        EXPECT_EQ(director->getContentScaleFactor(), 2.0f);
    }
    director->setContentScaleFactor(1.0f);
}

TEST_F(DirectorTest, MainLoopTicksVisitsRendersAndDrains)
{
    std::vector<std::string> order;
    struct Drawn : Node
    {
        std::vector<std::string>* log;
        void draw(Renderer* renderer, const Mat4&, uint32_t) override
        {
            log->push_back("visit");
            command.init(0.0f);
            command.func = [this] { log->push_back("render"); };
            renderer->addCommand(&command);
        }
        CustomCommand command;
    };
    auto* node = new Drawn();
    node->log = &order;
    node->autorelease();
    scene->addChild(node);
    node->schedule([&](float) { order.push_back("tick"); }, "tick");
    frame(); // the timer's clock starts
    order.clear();
    frame();
    EXPECT_EQ((std::vector<std::string>{"tick", "visit", "render"}), order);
    EXPECT_EQ(1u, director->getRenderer()->getLastFrameCommands().size());
}

TEST_F(DirectorTest, RendererRunsCommandsByGlobalZ)
{
    Renderer renderer;
    std::vector<int> ran;
    CustomCommand commands[4];
    const float orders[] = {1.0f, -1.0f, 0.0f, 1.0f};
    for (int i = 0; i < 4; ++i) {
        commands[i].init(orders[i]);
        commands[i].func = [&ran, i] { ran.push_back(i); };
        renderer.addCommand(&commands[i]);
    }
    renderer.render();
    EXPECT_EQ((std::vector<int>{1, 2, 0, 3}), ran);
    EXPECT_EQ(0u, renderer.getPendingCommandCount());
}

TEST_F(DirectorTest, PausedDirectorSkipsTheSchedulerButStillDraws)
{
    int ticks = 0;
    scene->schedule([&](float) { ++ticks; }, "t");
    frames(2);
    int before = ticks;
    director->pause();
    frames(3);
    EXPECT_EQ(before, ticks);
    director->resume();
    frames(2);
    EXPECT_GT(ticks, before);
}

namespace {

// The game's start-up in miniature: a view, a scene with layers and nodes,
// a one-by-one listener, touches injected at frame 10.
TEST_F(DirectorTest, EndingFreesNodesThatOnlyTheirRunningActionsHold)
{
    // A node outside the scene with an action running: it and the action
    // manager hold each other until the director ends.
    Node* loose = Node::create();
    loose->retain();
    loose->runAction(MoveBy::create(10, Vec2(100, 0)));
    frames(3);
    EXPECT_EQ(loose->getReferenceCount(), 2u);
    Director::destroyInstance();
    EXPECT_EQ(loose->getReferenceCount(), 1u);
    loose->release();
}

class HeadlessApp : public Application
{
public:
    bool applicationDidFinishLaunching() override
    {
        Director* director = Director::getInstance();
        auto* view = GLViewImpl::createWithRect("headless", Rect(0, 0, 960, 640));
        view->setDesignResolutionSize(480, 320, ResolutionPolicy::SHOW_ALL);
        director->setOpenGLView(view);
        director->setAnimationInterval(1.0 / 60);

        Scene* scene = Scene::create();
        Layer* background = LayerColor::create(Color4B(0, 0, 64, 255));
        Layer* ui = Layer::create();
        scene->addChild(background, -1);
        scene->addChild(ui, 1);
        for (int i = 0; i < 10; ++i) {
            Node* node = Node::create();
            node->setPosition(i * 40.0f, 100);
            node->runAction(MoveBy::create(0.5f, Vec2(0, 10)));
            ui->addChild(node);
        }
        auto* listener = EventListenerTouchOneByOne::create();
        listener->setSwallowTouches(true);
        listener->onTouchBegan = [this](Touch* touch, Event*) {
            touchesBegan.push_back(touch->getLocation());
            return true;
        };
        listener->onTouchEnded = [this](Touch* touch, Event*) { touchesEnded.push_back(touch->getLocation()); };
        director->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, ui);

        scene->schedule([this](float dt) { elapsed += dt; }, "clock");
        scene->schedule(
            [view](float) {
                intptr_t id[] = {1};
                float x[] = {200}, y[] = {140};
                view->handleTouchesBegin(1, id, x, y);
                view->handleTouchesEnd(1, id, x, y);
            },
            0.0f, 0, 10.0f / 60, "inject");
        director->runWithScene(scene);
        return true;
    }

    std::vector<Vec2> touchesBegan;
    std::vector<Vec2> touchesEnded;
    double elapsed = 0.0;
};

} // namespace

TEST(ApplicationTest, HeadlessRunDeliversTouchesAndEndsAfterSixtyVirtualFrames)
{
    {
        HeadlessApp app;
        app.setVirtualTime(true);
        app.setFrameLimit(60);
        EXPECT_EQ(&app, Application::getInstance());
        EXPECT_EQ(0, app.run());
        EXPECT_EQ(60u, app.getFramesRun());
        // The scene enters in frame 1 and its timer's clock starts in frame 2.
        EXPECT_NEAR(58.0 / 60, app.elapsed, 1e-4);
        ASSERT_EQ(1u, app.touchesBegan.size());
        EXPECT_EQ(Vec2(100, 250), app.touchesBegan[0]);
        EXPECT_EQ(1u, app.touchesEnded.size());
        EXPECT_TRUE(Director::getInstance()->hasEnded());
        EXPECT_EQ(nullptr, Director::getInstance()->getRunningScene());
        EXPECT_EQ(nullptr, Director::getInstance()->getOpenGLView());
    }
    EXPECT_EQ(nullptr, Application::getInstance());
    Director::destroyInstance();
}

// A replace before the first frame takes the place of the scene asked to
// run, which never ran and goes.
TEST(DirectorStartTest, AReplaceBeforeTheFirstFrameTakesTheFirstScenesPlace)
{
    std::vector<std::string> log;
    Director* director = Director::getInstance();
    director->setOpenGLView(GLViewImpl::createWithRect("start", Rect(0, 0, 480, 320)));
    director->runWithScene(NamedScene::create("first", &log));
    auto* second = NamedScene::create("second", &log);
    director->replaceScene(second);
    director->mainLoop(1.0f / 60);
    EXPECT_EQ(director->getRunningScene(), second);
    EXPECT_EQ(director->getSceneStackSize(), 1);
    EXPECT_EQ(log, (std::vector<std::string>{"first:cleanup", "second:enter"}));
    Director::destroyInstance();
    PoolManager::getInstance()->getCurrentPool()->clear();
}

// What a program does after it asks for its first scene (the rest of its
// start-up) and inside the frame that brings the scene in (the GL context,
// the scene's enter handlers) is no frame time: the first frame and the one
// after the scene came in report no time, whether time is real or virtual,
// and so do the first frames after the animation starts again.
TEST(DirectorDeltaTest, TheFramesThatBringTheFirstSceneInTakeNoTime)
{
    for (const bool virtualTime : {false, true}) {
        SCOPED_TRACE(virtualTime ? "virtual time" : "real time");
        Director* director = Director::getInstance();
        director->setOpenGLView(GLViewImpl::createWithRect("delta", Rect(0, 0, 480, 320)));
        director->setVirtualTime(virtualTime);
        std::vector<float> deltas;
        int tag = 0;
        director->getScheduler()->schedulePerFrame([&deltas](float dt) { deltas.push_back(dt); }, &tag, 0, false);
        const auto slowStart = [] { std::this_thread::sleep_for(std::chrono::milliseconds(30)); };
        Scene* scene = Scene::create();
        scene->setOnEnterCallback(slowStart);
        director->runWithScene(scene);
        slowStart();
        for (int i = 0; i < 3; ++i)
            director->mainLoop();
        ASSERT_EQ(deltas.size(), 3u);
        EXPECT_EQ(deltas[0], 0.0f);
        EXPECT_EQ(deltas[1], 0.0f);
        if (virtualTime) {
            EXPECT_FLOAT_EQ(deltas[2], 1.0f / 60);
        }

        // In the background and back.
        director->stopAnimation();
        slowStart();
        director->startAnimation();
        director->mainLoop();
        ASSERT_EQ(deltas.size(), 4u);
        EXPECT_EQ(deltas[3], 0.0f);
        Director::destroyInstance();
        PoolManager::getInstance()->getCurrentPool()->clear();
    }
}

// Virtual time makes a frame's share of handed functions the scheduler's
// cost budget alone, on the scheduler the director has and on one set
// later, so a scripted run delivers the same functions in the same frames
// however long they take; real time gives them the time share. Before a
// scene nothing runs, in either.
TEST(DirectorDeltaTest, VirtualTimeGivesHandedFunctionsTheBudgetAloneAndNothingRunsBeforeAScene)
{
    constexpr int kFunctions = 20; // each 10 ms on the scheduler's clock: more than a time share
    for (const bool virtualTime : {false, true}) {
        SCOPED_TRACE(virtualTime ? "virtual time" : "real time");
        Director* director = Director::getInstance();
        director->setOpenGLView(GLViewImpl::createWithRect("share", Rect(0, 0, 480, 320)));
        director->setVirtualTime(virtualTime);
        auto* later = new Scheduler();
        director->setScheduler(later);
        later->release();
        EXPECT_EQ(director->getScheduler()->isQueuedTimeMeasured(), !virtualTime);
        std::chrono::nanoseconds now{0};
        director->getScheduler()->setQueuedClock([&now] { return now; });
        int ran = 0;
        for (int i = 0; i < kFunctions; ++i)
            director->getScheduler()->performFunctionInCocosThread([&] {
                ++ran;
                now += std::chrono::milliseconds(10);
            });
        for (int i = 0; i < 3; ++i)
            director->mainLoop();
        EXPECT_EQ(ran, 0) << "before a scene";
        director->runWithScene(Scene::create());
        director->mainLoop();
        EXPECT_EQ(ran, virtualTime ? kFunctions : 1);
        Director::destroyInstance();
        PoolManager::getInstance()->getCurrentPool()->clear();
    }
}

TEST(ApplicationTest, FailedLaunchReturnsOne)
{
    struct Failing : Application
    {
        bool applicationDidFinishLaunching() override { return false; }
    } app;
    EXPECT_EQ(1, app.run());
    Director::destroyInstance();
}
