#include "engine/2d/Director.h"

#include <cmath>
#include <mutex>

#include "engine/2d/actions/ActionManager.h"
#include "engine/2d/AnimationCache.h"
#include "engine/2d/Camera.h"
#include "engine/2d/Node.h"
#include "engine/2d/Scene.h"
#include "engine/2d/SpriteFrameCache.h"
#include "engine/2d/transitions/Transition.h"
#include "engine/base/FiniteScale.h"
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

void Director::pushScene(Scene* scene)
{
    if (!scene)
        return;
    // A scene pushed over a transition cuts it short: what lies below is the
    // scene the transition was bringing in, where popping comes back to.
    auto* transition = dynamic_cast<TransitionScene*>(_runningScene);
    if (transition && !_scenesStack.empty() && _scenesStack.back() == transition)
        _scenesStack.replace(_scenesStack.size() - 1, transition->getInScene());
    _sendCleanupToScene = false;
    _scenesStack.pushBack(scene);
    _nextScene = scene;
}

void Director::replaceScene(Scene* scene)
{
    if (!scene)
        return;
    if (!_runningScene) {
        runWithScene(scene);
        return;
    }
    if (scene == _nextScene)
        return;
    auto* transition = dynamic_cast<TransitionScene*>(_runningScene);
    if (_nextScene && _nextScene != _runningScene && !(transition && transition->getInScene() == _nextScene)) {
        // A scene that never ran is dropped (the running transition's in
        // scene is the transition's to let go).
        if (_nextScene->isRunning())
            _nextScene->onExit();
        _nextScene->cleanup();
    }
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
    _scenesStack.popBack();
    if (_scenesStack.empty()) {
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
    ssize_t count = _scenesStack.size();
    if (level < 0 || level >= count)
        return;
    Scene* top = _scenesStack.back();
    if (top == _runningScene) {
        _scenesStack.popBack();
        --count;
    }
    while (count > level) {
        Scene* current = _scenesStack.back();
        if (current->isRunning()) {
            current->onExitTransitionDidStart();
            current->onExit();
        }
        current->cleanup();
        _scenesStack.popBack();
        --count;
    }
    _nextScene = _scenesStack.back();
    _sendCleanupToScene = true;
}

void Director::setNextScene()
{
    // Scene handlers run below may ask for other scenes and change the stack.
    Scene* next = _nextScene;
    _nextScene = nullptr;
    CC_SAFE_RETAIN(next);
    // A transition scene sends the scenes it hands over their exit and enter
    // events: the old scene does not exit when a transition of it comes in,
    // the new one does not enter again when the transition hands it over, and
    // the old one does not enter again when it is taken back (popped to).
    auto* runningTransition = dynamic_cast<TransitionScene*>(_runningScene);
    const bool handedOver = runningTransition && runningTransition->getInScene() == next;
    const bool handedBack = runningTransition && !handedOver && runningTransition->getOutScene() == next;
    if (runningTransition) {
        runningTransition->_handedOver = handedOver;
        runningTransition->_handedBack = handedBack;
    }
    auto* nextTransition = dynamic_cast<TransitionScene*>(next);
    if (_runningScene) {
        if (!nextTransition || nextTransition->getOutScene() != _runningScene) {
            _runningScene->onExitTransitionDidStart();
            _runningScene->onExit();
            // A transition cut short lets go of its scenes the stack does not keep.
            if (_sendCleanupToScene || (runningTransition && !handedOver && !handedBack))
                _runningScene->cleanup();
        }
        _runningScene->release();
    }
    _runningScene = next; // the reference taken above
    Node::markSceneGraphDirty();
    if (_runningScene && !handedOver && !handedBack) {
        _runningScene->onEnter();
        _runningScene->onEnterTransitionDidFinish();
    }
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
    if (_runningScene) {
        _runningScene->onExitTransitionDidStart();
        _runningScene->onExit();
        _runningScene->cleanup();
        _runningScene->release();
        _runningScene = nullptr;
    }
    _nextScene = nullptr;
    _scenesStack.clear();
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
}

void Director::setAnimationInterval(double interval)
{
    if (!(interval > 0.0) || !acceptFiniteScale("Director setAnimationInterval", interval, _animationInterval))
        return;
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
    if (scaleFactor > 0.0f)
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

void Director::loadIdentityMatrix(MATRIX_STACK_TYPE type)
{
    stackFor(type).top() = Mat4::IDENTITY;
}

void Director::loadMatrix(MATRIX_STACK_TYPE type, const Mat4& mat)
{
    stackFor(type).top() = mat;
}

void Director::multiplyMatrix(MATRIX_STACK_TYPE type, const Mat4& mat)
{
    auto& top = stackFor(type).top();
    top = top * mat;
}

const Mat4& Director::getMatrix(MATRIX_STACK_TYPE type) const
{
    return const_cast<Director*>(this)->stackFor(type).top();
}

// --- shared services -----------------------------------------------------------------------

void Director::setScheduler(Scheduler* scheduler)
{
    if (scheduler == _scheduler || !scheduler)
        return;
    scheduler->retain();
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
