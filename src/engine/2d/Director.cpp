#include "engine/2d/Director.h"

#include <cmath>
#include <mutex>
#include <vector>

#include "engine/2d/actions/ActionManager.h"
#include "engine/2d/AnimationCache.h"
#include "engine/2d/Camera.h"
#include "engine/2d/Node.h"
#include "engine/2d/Scene.h"
#include "engine/2d/SpriteFrameCache.h"
#include "engine/2d/transitions/Transition.h"
#include "engine/base/FiniteValue.h"
#include "engine/base/AsyncTaskPool.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Console.h"
#include "engine/base/Event.h"
#include "engine/2d/EventDispatcher.h"
#include "engine/base/EngineServices.h"
#include "engine/base/Log.h"
#include "engine/base/Scheduler.h"
#include "engine/platform/GLView.h"
#include "engine/platform/PlatformServices.h"
#include "engine/renderer/GLStateCache.h"
#include "engine/renderer/FrameCapture.h"
#include "engine/renderer/GLDevice.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/TextureCache.h"

namespace cocos2d {

const char* Director::EVENT_PROJECTION_CHANGED = "director_projection_changed";
const char* Director::EVENT_AFTER_UPDATE = "director_after_update";
const char* Director::EVENT_AFTER_VISIT = "director_after_visit";
const char* Director::EVENT_AFTER_DRAW = "director_after_draw";

namespace {
Director* g_director = nullptr;

// The scheduler that worker threads deliver to: the current director's,
// changed only on the main thread and read by workers under the mutex.
std::mutex g_deliveryMutex;
Scheduler* g_deliveryScheduler = nullptr;

void setDeliveryScheduler(Scheduler* scheduler)
{
    std::lock_guard<std::mutex> lock(g_deliveryMutex);
    g_deliveryScheduler = scheduler;
}

void forgetDeliveryScheduler(Scheduler* scheduler)
{
    std::lock_guard<std::mutex> lock(g_deliveryMutex);
    if (g_deliveryScheduler == scheduler)
        g_deliveryScheduler = nullptr;
}

} // namespace

void Director::handServicesDown()
{
    EngineServices& engine = engineServices();
    engine.scheduler = [] { return Director::getInstance()->getScheduler(); };
    engine.runOnMainThread = [](std::function<void()>&& function) {
        return Director::runOnMainThread(std::move(function));
    };
    engine.convertToGL = [](const Vec2& point) { return Director::getInstance()->convertToGL(point); };
    engine.dispatchEvent = [](Event* event) { Director::getInstance()->getEventDispatcher()->dispatchEvent(event); };

    PlatformServices& platform = platformServices();
    platform.currentView = []() -> GLView* {
        return Director::hasInstance() ? Director::getInstance()->getOpenGLView() : nullptr;
    };
    platform.viewResized = [](GLView* view, const Size& designSize) {
        Director* director = Director::getInstance();
        if (director->getOpenGLView() == view) {
            director->setWinSize(designSize);
            director->setProjection(director->getProjection());
        }
    };

    RendererServices& renderer = rendererServices();
    renderer.textureCache = [] { return Director::getInstance()->getTextureCache(); };
    renderer.renderer = [] { return Director::getInstance()->getRenderer(); };
    renderer.contentScaleFactor = [] { return Director::getInstance()->getContentScaleFactor(); };
    renderer.matrix = [](MATRIX_STACK_TYPE type) -> const Mat4& { return Director::getInstance()->getMatrix(type); };
    renderer.visibleOrigin = [] { return Director::getInstance()->getVisibleOrigin(); };
    renderer.visibleSize = [] { return Director::getInstance()->getVisibleSize(); };
}

bool Director::runOnMainThread(std::function<void()>&& function)
{
    std::lock_guard<std::mutex> lock(g_deliveryMutex);
    if (!g_deliveryScheduler)
        return false;
    g_deliveryScheduler->performFunctionInCocosThread(std::move(function));
    return true;
}

Director* Director::getInstance()
{
    if (!g_director) {
        g_director = new Director();
        g_director->init();
    }
    return g_director;
}

bool Director::hasInstance()
{
    return g_director != nullptr;
}

void Director::destroyInstance()
{
    if (!g_director)
        return;
    Director* director = g_director;
    // Workers stop delivering first: nothing reaches the scheduler about to
    // go, and the pool's results of work started for this director are dropped.
    forgetDeliveryScheduler(director->_scheduler);
    AsyncTaskPool::cancelDeliveries();
    director->purgeDirector();
    g_director = nullptr;
    director->release();
}

Director::Director() = default;

bool Director::init()
{
    _scheduler = new Scheduler();
    _actionManager = new ActionManager();
    _scheduler->scheduleUpdate(_actionManager, Scheduler::PRIORITY_SYSTEM, false);
    if (this == g_director)
        setDeliveryScheduler(_scheduler);
    _eventDispatcher = new EventDispatcher();
    _eventDispatcher->setEnabled(true);
    _eventAfterUpdate = new EventCustom(EVENT_AFTER_UPDATE);
    _eventAfterVisit = new EventCustom(EVENT_AFTER_VISIT);
    _eventAfterDraw = new EventCustom(EVENT_AFTER_DRAW);
    _eventProjectionChanged = new EventCustom(EVENT_PROJECTION_CHANGED);
    _renderer = new Renderer();
    _textureCache = new TextureCache();
    _console = new Console();
    _lastUpdate = std::chrono::steady_clock::now();
    resetMatrixStack();
    return true;
}

Director::~Director()
{
    CC_SAFE_RELEASE(_runningScene);
    CC_SAFE_RELEASE(_notificationNode);
    _scenesStack.clear();
    GL::dropFirstNeed(_openGLView); // its wait calls back into this director
    CC_SAFE_RELEASE(_openGLView);
    // Before the scheduler: its worker hands textures over through it.
    CC_SAFE_RELEASE(_textureCache);
    forgetDeliveryScheduler(_scheduler);
    CC_SAFE_RELEASE(_scheduler);
    CC_SAFE_RELEASE(_actionManager);
    CC_SAFE_RELEASE(_eventDispatcher);
    CC_SAFE_RELEASE(_eventAfterUpdate);
    CC_SAFE_RELEASE(_eventAfterVisit);
    CC_SAFE_RELEASE(_eventAfterDraw);
    CC_SAFE_RELEASE(_eventProjectionChanged);
    delete _renderer;
    CC_SAFE_RELEASE(_console);
}

// --- scenes ---------------------------------------------------------------------
//
// The requests below change only the stack and the scene asked for; the
// running scene changes at the next frame (setNextScene). A request made from
// a scene's own handlers is queued like any other, and the last one wins.

namespace {

TransitionScene* asTransition(Scene* scene)
{
    return dynamic_cast<TransitionScene*>(scene);
}

// Whether `carrier` shows `scene`: it is the scene, or a transition that
// brings it in or, once started, shows it through its out scene.
bool carries(Scene* carrier, const Scene* scene)
{
    if (carrier == scene)
        return scene != nullptr;
    TransitionScene* transition = asTransition(carrier);
    return transition && (transition->getInScene() == scene ||
                          (transition->isStarted() && carries(transition->getOutScene(), scene)));
}

// `scene` and what it carries, out scenes before in scenes, with the stage
// each reaches while `scene` runs at `stage`: a started transition's out
// scene leaves with all it carries, and its in scene comes in.
void carry(Scene* scene, Scene::Stage stage, Vector<Scene*>& scenes, std::vector<Scene::Stage>& stages)
{
    scenes.pushBack(scene);
    stages.push_back(stage);
    TransitionScene* transition = asTransition(scene);
    if (!transition)
        return;
    if (transition->isStarted())
        carry(transition->getOutScene(), Scene::Stage::Leaving, scenes, stages);
    carry(transition->getInScene(), stage == Scene::Stage::Leaving ? stage : Scene::Stage::Entering, scenes, stages);
}

// The scene a transition bringing in `inScene` starts from while `shown`
// runs: `shown` itself, but a finished transition has become its in scene,
// and a transition that brings in the same scene or leaves it gives way,
// so that no scene shows twice.
Scene* outSceneFor(Scene* shown, Scene* inScene)
{
    TransitionScene* transition = asTransition(shown);
    if (!transition)
        return shown;
    if (transition->isFinished())
        return transition->getInScene();
    if (transition->getInScene() == inScene)
        return outSceneFor(transition->getOutScene(), inScene);
    if (carries(transition->getOutScene(), inScene))
        return transition->getInScene();
    return shown;
}

// Whether a scene at `stage` has entered and not exited.
bool isIn(Scene::Stage stage)
{
    return stage == Scene::Stage::Entering || stage == Scene::Stage::Shown || stage == Scene::Stage::Leaving;
}

} // namespace

void Director::runWithScene(Scene* scene)
{
    if (!scene) {
        log("-----Director::runWithScene: null scene----");
        return;
    }
    if (_runningScene) {
        log("-----Director::runWithScene: a scene is already running----");
        return;
    }
    _ended = false;
    pushScene(scene);
    startAnimation();
}

bool Director::isSceneInStack(const Scene* scene) const
{
    for (const Scene* each : _scenesStack)
        if (each == scene)
            return true;
    return false;
}

bool Director::isSceneKept(const Scene* scene) const
{
    return isSceneInStack(scene) || carries(_runningScene, scene) || carries(_nextScene, scene);
}

void Director::dropScene(Scene* scene)
{
    if (scene != _runningScene)
        _droppedScenes.pushBack(scene);
}

Scene* Director::putInStack(Scene* scene, Scene* instead)
{
    const ssize_t index = _scenesStack.getIndex(scene);
    if (index >= 0)
        _scenesStack.replace(index, instead);
    return instead;
}

void Director::pushScene(Scene* scene)
{
    if (!scene)
        return;
    // A scene pushed over a transition, under way or asked for, cuts it
    // short: what lies below is the scene the transition was bringing in,
    // where popping comes back to.
    if (!_scenesStack.empty()) {
        if (auto* transition = asTransition(_scenesStack.back())) {
            dropScene(transition);
            putInStack(transition, transition->getInScene());
        }
    }
    _sendCleanupToScene = false;
    _scenesStack.pushBack(scene);
    _nextScene = scene;
}

void Director::replaceScene(Scene* scene)
{
    if (!scene)
        return;
    if (!_runningScene && _scenesStack.empty()) {
        runWithScene(scene);
        return;
    }
    if (scene == _nextScene)
        return;
    if (_nextScene)
        dropScene(_nextScene);
    _sendCleanupToScene = true;
    if (_scenesStack.empty())
        _scenesStack.pushBack(scene);
    else
        _scenesStack.replace(_scenesStack.size() - 1, scene);
    _nextScene = scene;
}

void Director::popScene()
{
    if (_scenesStack.empty())
        return;
    dropScene(_scenesStack.back());
    _scenesStack.popBack();
    if (_scenesStack.empty()) {
        _nextScene = nullptr;
        end();
        return;
    }
    _sendCleanupToScene = true;
    _nextScene = _scenesStack.back();
}

void Director::popToRootScene()
{
    popToSceneStackLevel(1);
}

void Director::popToSceneStackLevel(int level)
{
    if (level == 0) {
        end();
        return;
    }
    if (level < 0 || level >= _scenesStack.size())
        return;
    while (_scenesStack.size() > level) {
        dropScene(_scenesStack.back());
        _scenesStack.popBack();
    }
    _nextScene = _scenesStack.back();
    _sendCleanupToScene = true;
}

void Director::setNextScene()
{
    // A transition asked for again once it has started stands for the scene
    // it brings in, unless it runs and has not finished: then it runs on.
    if (auto* transition = asTransition(_nextScene);
        transition && transition->isStarted() && (transition != _runningScene || transition->isFinished())) {
        dropScene(transition);
        _nextScene = putInStack(transition, transition->getInScene());
    }
    Scene* next = _nextScene;
    next->retain(); // handlers below may take it from the stack
    // A finished transition hands its in scene over before another scene
    // runs; meanwhile `next` stays asked for, and a request from a handler
    // of that hand-over takes its place.
    auto* finished = asTransition(_runningScene);
    if (finished && finished->isFinished() && next != finished->getInScene()) {
        switchTo(finished->getInScene());
        if (_nextScene != next) {
            next->release();
            return;
        }
    }
    _nextScene = nullptr;
    switchTo(next);
    next->release();
}

void Director::switchTo(Scene* next)
{
    if (auto* transition = asTransition(next); transition && next != _runningScene) {
        Scene* out = _runningScene ? outSceneFor(_runningScene, transition->getInScene()) : Scene::create();
        if (out == transition->getInScene()) {
            // Nothing to hand over: the scene it brings in shows already.
            dropScene(transition);
            next = putInStack(transition, out);
        } else {
            transition->startFrom(out);
        }
    }
    Vector<Scene*> left; // what exits here, cleaned below unless still kept
    if (next == _runningScene) {
        cleanLeftScenes(left);
        return;
    }
    // Every scene hears of its coming and going once: what goes starts to
    // leave and exits, what came in already finishes coming in, what nothing
    // keeps any more is cleaned, and what comes in enters, the running scene
    // last. A scene that is carried on is never exited or cleaned: a
    // transition's out scene leaves only when it ends, and its in scene does
    // not enter again when it is handed over.
    Scene* previous = _runningScene; // its reference is let go at the end
    Vector<Scene*> before, after;
    std::vector<Scene::Stage> stages, targets;
    if (previous)
        carry(previous, Scene::Stage::Shown, before, stages);
    if (next) {
        next->retain();
        carry(next, Scene::Stage::Shown, after, targets);
    }
    for (ssize_t i = 0; i < after.size(); ++i)
        if (targets[i] == Scene::Stage::Leaving)
            moveScene(after.at(i), Scene::Stage::Leaving);
    for (Scene* scene : before) {
        if (!isIn(scene->_stage))
            continue;
        const ssize_t kept = after.getIndex(scene);
        if (kept >= 0) {
            // Taken back while it was going out: it exits with what goes,
            // and enters again below with what comes.
            if (scene->_stage == Scene::Stage::Leaving && targets[kept] != Scene::Stage::Leaving)
                moveScene(scene, Scene::Stage::Left);
            continue;
        }
        moveScene(scene, Scene::Stage::Left);
        left.pushBack(scene);
    }
    _runningScene = next;
    Node::markSceneGraphDirty();
    if (next && (next->_stage == Scene::Stage::Entering || next->_stage == Scene::Stage::Shown))
        moveScene(next, Scene::Stage::Shown);
    cleanLeftScenes(left);
    for (ssize_t i = 1; i < after.size(); ++i)
        if (targets[i] == Scene::Stage::Entering)
            moveScene(after.at(i), Scene::Stage::Entering);
    if (next)
        moveScene(next, Scene::Stage::Shown);
    // The frame that brought the first scene in also made what the start
    // left for it (the GL context, the scene's enter handlers): the next one
    // starts the clock afresh.
    if (!previous && next)
        setNextDeltaTimeZero(true);
    CC_SAFE_RELEASE(previous);
}

void Director::moveScene(Scene* scene, Scene::Stage to)
{
    using Stage = Scene::Stage;
    // A scene hears its events in one round, whatever a change cuts short:
    // enter, enterTransitionFinish, exitTransitionStart, exit. One taken back
    // while going out exits before it enters again; one sent away while
    // coming in finishes coming in before it starts to go. Each stage is set
    // before its event, so that a request made by the scene's handlers finds
    // the scene where it is.
    auto hear = [scene](Stage stage, void (Scene::*event)()) {
        scene->_stage = stage;
        (scene->*event)();
    };
    switch (to) {
    case Stage::Entering:
    case Stage::Shown:
        if (scene->_stage == Stage::Leaving)
            hear(Stage::Left, &Scene::onExit);
        if (!isIn(scene->_stage))
            hear(Stage::Entering, &Scene::onEnter);
        if (to == Stage::Shown && scene->_stage == Stage::Entering)
            hear(Stage::Shown, &Scene::onEnterTransitionDidFinish);
        break;
    case Stage::Leaving:
    case Stage::Left:
        if (scene->_stage == Stage::Entering)
            hear(Stage::Shown, &Scene::onEnterTransitionDidFinish);
        if (scene->_stage == Stage::Shown)
            hear(Stage::Leaving, &Scene::onExitTransitionDidStart);
        if (to == Stage::Left && scene->_stage == Stage::Leaving)
            hear(Stage::Left, &Scene::onExit);
        break;
    case Stage::Cleaned:
        // Once: a handler of this round may drop the scene again.
        if (!isIn(scene->_stage) && scene->_stage != Stage::Cleaned)
            hear(Stage::Cleaned, &Scene::cleanup);
        break;
    case Stage::Idle:
        break;
    }
}

void Director::cleanLeftScenes(Vector<Scene*>& left)
{
    // Scenes dropped before they ran go too (a transition with the scene it
    // would have brought in), unless asked for again.
    Vector<Scene*> dropped = std::move(_droppedScenes);
    std::vector<Scene::Stage> unused;
    for (Scene* scene : dropped) {
        Vector<Scene*> carried;
        carry(scene, Scene::Stage::Cleaned, carried, unused);
        for (Scene* each : carried)
            if (!left.contains(each))
                left.pushBack(each);
    }
    for (Scene* scene : left)
        if (!isSceneKept(scene))
            moveScene(scene, Scene::Stage::Cleaned);
}

void Director::setNotificationNode(Node* node)
{
    if (node == _notificationNode)
        return;
    if (_notificationNode) {
        _notificationNode->onExitTransitionDidStart();
        _notificationNode->onExit();
        _notificationNode->cleanup();
    }
    CC_SAFE_RETAIN(node);
    CC_SAFE_RELEASE(_notificationNode);
    _notificationNode = node;
    if (node) {
        node->onEnter();
        node->onEnterTransitionDidFinish();
    }
}

// --- the loop --------------------------------------------------------------------

void Director::calculateDeltaTime()
{
    auto now = std::chrono::steady_clock::now();
    if (_nextDeltaTimeZero) {
        _deltaTime = 0.0f;
        _nextDeltaTimeZero = false;
    } else if (_virtualTime) {
        _deltaTime = static_cast<float>(_animationInterval);
    } else {
        _deltaTime = std::chrono::duration<float>(now - _lastUpdate).count();
        if (_deltaTime < 0.0f)
            _deltaTime = 0.0f;
    }
    _lastUpdate = now;
}

void Director::mainLoop()
{
    if (_purgeDirectorInNextLoop) {
        _purgeDirectorInNextLoop = false;
        purgeDirector();
        return;
    }
    if (_restartDirectorInNextLoop) {
        _restartDirectorInNextLoop = false;
        purgeDirector();
        _ended = false;
        return;
    }
    if (_invalid)
        return;
    calculateDeltaTime();
    drawScene();
    PoolManager::getInstance()->getCurrentPool()->clear();
}

void Director::mainLoop(float dt)
{
    if (_purgeDirectorInNextLoop || _restartDirectorInNextLoop || _invalid) {
        mainLoop();
        return;
    }
    _deltaTime = dt;
    _nextDeltaTimeZero = false;
    _lastUpdate = std::chrono::steady_clock::now();
    drawScene();
    PoolManager::getInstance()->getCurrentPool()->clear();
}

void Director::drawScene()
{
    retain(); // a frame callback may end the director
    // With GL the frame is drawn into the view's target, cleared first.
    if (_openGLView && _openGLView->beginFrame())
        _renderer->beginFrame(_clearColor);
    if (!_paused) {
        _scheduler->update(_deltaTime);
        _eventDispatcher->dispatchEvent(_eventAfterUpdate);
    }
    if (_nextScene)
        setNextScene();
    // What listeners that left the screen this frame held is let go now.
    _eventDispatcher->letGoOffScreen();
    pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    // The scene draws once per camera; the notification node on top of it.
    if (_runningScene) {
        _runningScene->render(_renderer);
        _eventDispatcher->dispatchEvent(_eventAfterVisit);
    }
    if (_notificationNode || !_runningScene) {
        if (_notificationNode)
            _notificationNode->visit(_renderer, Mat4::IDENTITY, 0);
        _renderer->render();
    }
    _eventDispatcher->dispatchEvent(_eventAfterDraw);
    popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    ++_totalFrames;
    if (_deltaTime > 0.0f) {
        _secondsPerFrame = _deltaTime;
        _frameRate = 1.0f / _deltaTime;
    }
    utils::frameDrawn();
    if (_openGLView)
        _openGLView->swapBuffers();
    release();
}

void Director::end()
{
    _purgeDirectorInNextLoop = true;
}

void Director::restart()
{
    _restartDirectorInNextLoop = true;
}

void Director::purgeDirector()
{
    // Every scene leaves, and nothing keeps it.
    _nextScene = nullptr;
    _scenesStack.clear();
    switchTo(nullptr);
    setNotificationNode(nullptr);
    stopAnimation();
    _scheduler->unscheduleAll();
    // A node outside the scene with a running action and the action manager
    // hold each other: dropping the actions frees both.
    _actionManager->removeAllActions();
    _eventDispatcher->removeAllEventListeners();
    _renderer->clear();
    // The shared caches hold frames of this director's textures.
    AnimationCache::destroyInstance();
    SpriteFrameCache::destroyInstance();
    if (_openGLView) {
        _openGLView->end();
        _openGLView->release();
        _openGLView = nullptr;
    }
    _ended = true;
    Node::markSceneGraphDirty();
    PoolManager::getInstance()->getCurrentPool()->clear();
}

void Director::pause()
{
    if (_paused)
        return;
    _oldAnimationInterval = _animationInterval;
    setAnimationInterval(1.0 / 4.0);
    _paused = true;
}

void Director::resume()
{
    if (!_paused)
        return;
    setAnimationInterval(_oldAnimationInterval);
    _paused = false;
    _deltaTime = 0.0f;
    setNextDeltaTimeZero(true);
}

void Director::stopAnimation()
{
    _invalid = true;
}

void Director::startAnimation()
{
    _lastUpdate = std::chrono::steady_clock::now();
    _invalid = false;
    // Whatever happened since the last frame (the start, the background) is
    // no frame time.
    setNextDeltaTimeZero(true);
}

void Director::setAnimationInterval(double interval)
{
    if (!acceptFinite("Director setAnimationInterval", {interval}))
        return;
    if (!(interval > 0.0)) {
        log("-----Director setAnimationInterval: %g s is no interval; it stays %g-----", interval, _animationInterval);
        return;
    }
    if (interval > kMaxAnimationInterval) {
        log("-----Director setAnimationInterval: %g s is more than %g s; it stays %g-----", interval,
            kMaxAnimationInterval, _animationInterval);
        return;
    }
    _animationInterval = interval;
}

// --- view and coordinates ------------------------------------------------------------

void Director::setOpenGLView(GLView* openGLView)
{
    if (openGLView == _openGLView)
        return;
    CC_SAFE_RETAIN(openGLView);
    GL::dropFirstNeed(_openGLView);
    CC_SAFE_RELEASE(_openGLView);
    _openGLView = openGLView;
    updateWinSizeFromView();
    if (_openGLView)
        _openGLView->ensureGLContextOnFirstNeed([this] { setGLDefaultValues(); });
}

void Director::updateWinSizeFromView()
{
    if (!_openGLView)
        return;
    Size design = _openGLView->getDesignResolutionSize();
    if (design.width <= 0 || design.height <= 0)
        design = _openGLView->getFrameSize();
    _winSizeInPoints = design;
    setProjection(_projection);
}

void Director::setWinSize(const Size& size)
{
    _winSizeInPoints = size;
}

Size Director::getWinSizeInPixels() const
{
    return Size(_winSizeInPoints.width * _contentScaleFactor, _winSizeInPoints.height * _contentScaleFactor);
}

Size Director::getVisibleSize() const
{
    return _openGLView ? _openGLView->getVisibleSize() : _winSizeInPoints;
}

Vec2 Director::getVisibleOrigin() const
{
    return _openGLView ? _openGLView->getVisibleOrigin() : Vec2::ZERO;
}

Vec2 Director::convertToGL(const Vec2& point) const
{
    return Vec2(point.x, _winSizeInPoints.height - point.y);
}

Vec2 Director::convertToUI(const Vec2& point) const
{
    return Vec2(point.x, _winSizeInPoints.height - point.y);
}

void Director::setContentScaleFactor(float scaleFactor)
{
    if (acceptAboveZero("Director setContentScaleFactor", scaleFactor, _contentScaleFactor))
        _contentScaleFactor = scaleFactor;
}

float Director::getZEye() const
{
    // The distance at which a 60 degree field of view spans the window's
    // height exactly, so the plane z = 0 shows one point per point.
    return static_cast<float>(_winSizeInPoints.height / (2.0 * std::tan(M_PI / 6.0)));
}

namespace {

// A perspective projection (field of view in degrees) looking from `eye` at `center`.
Mat4 perspectiveLookAt(float fovY, float aspect, float zNear, float zFar, const Vec3& eye, const Vec3& center)
{
    const float f = 1.0f / std::tan(fovY * 3.14159265358979f / 360.0f);
    Mat4 projection = Mat4::ZERO;
    projection.m[0] = f / aspect;
    projection.m[5] = f;
    projection.m[10] = (zFar + zNear) / (zNear - zFar);
    projection.m[11] = -1.0f;
    projection.m[14] = 2.0f * zFar * zNear / (zNear - zFar);

    // Up is +y; the eye looks down -z at the centre.
    Vec3 z(eye.x - center.x, eye.y - center.y, eye.z - center.z);
    const float length = std::sqrt(z.x * z.x + z.y * z.y + z.z * z.z);
    z = Vec3(z.x / length, z.y / length, z.z / length);
    const Vec3 up(0.0f, 1.0f, 0.0f);
    Vec3 x(up.y * z.z - up.z * z.y, up.z * z.x - up.x * z.z, up.x * z.y - up.y * z.x);
    const float xLength = std::sqrt(x.x * x.x + x.y * x.y + x.z * x.z);
    x = Vec3(x.x / xLength, x.y / xLength, x.z / xLength);
    const Vec3 y(z.y * x.z - z.z * x.y, z.z * x.x - z.x * x.z, z.x * x.y - z.y * x.x);
    Mat4 view = Mat4::IDENTITY;
    view.m[0] = x.x; view.m[4] = x.y; view.m[8] = x.z;
    view.m[1] = y.x; view.m[5] = y.y; view.m[9] = y.z;
    view.m[2] = z.x; view.m[6] = z.y; view.m[10] = z.z;
    view.m[12] = -(x.x * eye.x + x.y * eye.y + x.z * eye.z);
    view.m[13] = -(y.x * eye.x + y.y * eye.y + y.z * eye.z);
    view.m[14] = -(z.x * eye.x + z.y * eye.y + z.z * eye.z);
    return projection * view;
}

} // namespace

void Director::setProjection(Projection projection)
{
    _projection = projection;
    const Size size = _winSizeInPoints;
    setViewport();
    switch (projection) {
    case Projection::_3D: {
        // The plane z = 0 maps to the window exactly as with _2D.
        const float zEye = getZEye();
        loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION,
                   perspectiveLookAt(60.0f, size.width / size.height, 10.0f, zEye + size.height / 2.0f,
                                     Vec3(size.width / 2.0f, size.height / 2.0f, zEye),
                                     Vec3(size.width / 2.0f, size.height / 2.0f, 0.0f)));
        break;
    }
    case Projection::CUSTOM:
        // The projection matrix stays what the game loaded.
        break;
    default: {
        Mat4 ortho;
        Mat4::createOrthographicOffCenter(0, size.width, 0, size.height, -1024, 1024, &ortho);
        loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, ortho);
        break;
    }
    }
    loadIdentityMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    // Default cameras follow the projection.
    for (Scene* scene : {_runningScene, _nextScene})
        if (scene && scene->getDefaultCamera())
            scene->getDefaultCamera()->initDefault();
    if (_eventDispatcher)
        _eventDispatcher->dispatchEvent(_eventProjectionChanged);
}

void Director::setViewport()
{
    if (_openGLView)
        _openGLView->setViewPortInPoints(0, 0, _winSizeInPoints.width, _winSizeInPoints.height);
}

void Director::setAlphaBlending(bool on)
{
    _alphaBlending = on;
    if (on)
        GL::blendFunc(BlendFunc::ALPHA_PREMULTIPLIED.src, BlendFunc::ALPHA_PREMULTIPLIED.dst);
    else
        GL::blendFunc(BlendFunc::DISABLE.src, BlendFunc::DISABLE.dst);
}

void Director::setDepthTest(bool on)
{
    _depthTest = on;
    GLDevice& device = GL::device();
    if (on) {
        device.clearDepth(1.0f);
        device.enable(Capability::DepthTest);
        device.depthFunc(CompareFunc::LessOrEqual);
    } else {
        device.disable(Capability::DepthTest);
    }
}

void Director::setGLDefaultValues()
{
    setAlphaBlending(true);
    setDepthTest(false);
    setProjection(_projection);
}

void Director::setDefaultValues()
{
    setAnimationInterval(1.0 / 60);
    setDisplayStats(false);
    setProjection(Projection::DEFAULT);
}

void Director::purgeCachedData()
{
    if (_textureCache)
        _textureCache->removeUnusedTextures();
}

// --- matrix stacks ----------------------------------------------------------------------

std::stack<Mat4>& Director::stackFor(MATRIX_STACK_TYPE type)
{
    switch (type) {
    case MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION: return _projectionStack;
    case MATRIX_STACK_TYPE::MATRIX_STACK_TEXTURE: return _textureStack;
    default: return _modelViewStack;
    }
}

void Director::resetMatrixStack()
{
    for (auto* s : {&_modelViewStack, &_projectionStack, &_textureStack}) {
        while (!s->empty())
            s->pop();
        s->push(Mat4::IDENTITY);
    }
}

void Director::pushMatrix(MATRIX_STACK_TYPE type)
{
    auto& s = stackFor(type);
    s.push(s.top());
}

void Director::popMatrix(MATRIX_STACK_TYPE type)
{
    auto& s = stackFor(type);
    // The bottom matrix stays.
    if (s.size() > 1)
        s.pop();
}

void Director::setClearColor(const Color4F& clearColor)
{
    if (acceptFinite("Director setClearColor", {clearColor.r, clearColor.g, clearColor.b, clearColor.a}))
        _clearColor = clearColor;
}

void Director::loadIdentityMatrix(MATRIX_STACK_TYPE type)
{
    stackFor(type).top() = Mat4::IDENTITY;
}

void Director::loadMatrix(MATRIX_STACK_TYPE type, const Mat4& mat)
{
    if (!acceptFinite("Director loadMatrix", mat.m, 16))
        return;
    stackFor(type).top() = mat;
}

void Director::multiplyMatrix(MATRIX_STACK_TYPE type, const Mat4& mat)
{
    if (!acceptFinite("Director multiplyMatrix", mat.m, 16))
        return;
    auto& top = stackFor(type).top();
    top = top * mat;
}

const Mat4& Director::getMatrix(MATRIX_STACK_TYPE type) const
{
    return const_cast<Director*>(this)->stackFor(type).top();
}

// --- shared services -----------------------------------------------------------------------

void Director::setVirtualTime(bool enabled)
{
    _virtualTime = enabled;
    _scheduler->setQueuedTimeMeasured(!enabled);
}

void Director::setScheduler(Scheduler* scheduler)
{
    if (scheduler == _scheduler || !scheduler)
        return;
    scheduler->retain();
    scheduler->setQueuedTimeMeasured(!_virtualTime);
    // The action manager ticks with the director's scheduler.
    _scheduler->unscheduleUpdate(_actionManager);
    scheduler->scheduleUpdate(_actionManager, Scheduler::PRIORITY_SYSTEM, false);
    if (this == g_director)
        setDeliveryScheduler(scheduler);
    _scheduler->release();
    _scheduler = scheduler;
}

void Director::setActionManager(ActionManager* actionManager)
{
    if (actionManager == _actionManager || !actionManager)
        return;
    actionManager->retain();
    _scheduler->unscheduleUpdate(_actionManager);
    _actionManager->release();
    _actionManager = actionManager;
    _scheduler->scheduleUpdate(_actionManager, Scheduler::PRIORITY_SYSTEM, false);
}

void Director::setTextureCache(TextureCache* cache)
{
    if (cache == _textureCache)
        return;
    CC_SAFE_RETAIN(cache);
    CC_SAFE_RELEASE(_textureCache);
    _textureCache = cache;
}

void Director::setEventDispatcher(EventDispatcher* dispatcher)
{
    if (dispatcher == _eventDispatcher || !dispatcher)
        return;
    dispatcher->retain();
    EventDispatcher* old = _eventDispatcher;
    _eventDispatcher = dispatcher;
    if (old) {
        dispatcher->takeListenersFrom(old);
        old->release();
    }
}

} // namespace cocos2d
