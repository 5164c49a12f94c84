#pragma once

#include <chrono>
#include <functional>
#include <stack>

#include "engine/2d/Scene.h"
#include "engine/base/Ref.h"
#include "engine/base/Types.h"
#include "engine/base/Vector.h"
#include "engine/math/Math.h"
#include "engine/renderer/RendererServices.h"

namespace cocos2d {

class ActionManager;
class Console;
class EventCustom;
class EventDispatcher;
class GLView;
class Node;
class Renderer;
class Scheduler;
class TextureCache;

// Runs the scenes: a stack of scenes, the frame loop, and the scheduler,
// action manager, event dispatcher and renderer every node shares.
class Director : public Ref
{
public:
    enum class Projection
    {
        _2D,
        _3D,
        CUSTOM,
        DEFAULT = _3D,
    };

    static const char* EVENT_PROJECTION_CHANGED;
    static const char* EVENT_AFTER_UPDATE;
    static const char* EVENT_AFTER_VISIT;
    static const char* EVENT_AFTER_DRAW;

    static Director* getInstance();
    // Ends and deletes the director; the next getInstance makes a new one.
    static void destroyInstance();
    // False before the first getInstance (and after destroyInstance).
    static bool hasInstance();
    // Hands the modules below the scene graph (base, platform, renderer) what
    // they need of the director, and the renderer's GL-state hooks to the
    // platform's contexts. Called once at start, before anything is made: by
    // the shell's main, and by the test and benchmark programs.
    static void handServicesDown();
    // Any thread: `function` is taken over and runs on the main thread in a
    // later frame of the current director's scheduler. False, with `function`
    // left as it was, while there is no director. Never makes a director and
    // never reaches a scheduler that destroyInstance has let go: workers hand
    // their results over through this, not through getInstance.
    static bool runOnMainThread(std::function<void()>&& function);
    ~Director() override;
    virtual bool init();

    // --- scenes ------------------------------------------------------------------
    Scene* getRunningScene() const { return _runningScene; }
    void runWithScene(Scene* scene);
    void pushScene(Scene* scene);
    void popScene();
    void popToRootScene();
    void popToSceneStackLevel(int level);
    void replaceScene(Scene* scene);
    bool isSendCleanupToScene() const { return _sendCleanupToScene; }
    ssize_t getSceneStackSize() const { return _scenesStack.size(); }
    // Whether the scene stack holds the scene (a scene pushed under another
    // or the running one).
    bool isSceneInStack(const Scene* scene) const;
    // Whether a scene change asked for waits for the next frame.
    bool hasPendingScene() const { return _nextScene != nullptr; }
    Node* getNotificationNode() const { return _notificationNode; }
    void setNotificationNode(Node* node);

    // --- the loop ------------------------------------------------------------------
    // One frame: scheduler tick, scene change, visit, render, autorelease drain.
    void mainLoop();
    // One frame with a given frame time (tests and virtual time).
    void mainLoop(float dt);
    void drawScene();
    // Ends the director at the start of the next frame.
    void end();
    bool isEnding() const { return _purgeDirectorInNextLoop; }
    // True from the frame in which an end took effect until the next run.
    bool hasEnded() const { return _ended; }
    void restart();
    void pause();
    void resume();
    bool isPaused() const { return _paused; }
    void stopAnimation();
    void startAnimation();
    bool isAnimating() const { return !_invalid; }
    double getAnimationInterval() const { return _animationInterval; }
    // Seconds a frame: not above kMaxAnimationInterval (the frame clock's
    // sums overflow long before infinity), refused with a log line; one not
    // above 0 is ignored.
    void setAnimationInterval(double interval);
    static constexpr double kMaxAnimationInterval = 3600.0;
    // With virtual time every frame lasts exactly one animation interval,
    // and its share of handed functions is the scheduler's cost budget
    // alone: the same in every run, whatever the machine's speed.
    void setVirtualTime(bool enabled);
    bool isVirtualTime() const { return _virtualTime; }
    float getDeltaTime() const { return _deltaTime; }
    void setNextDeltaTimeZero(bool nextDeltaTimeZero) { _nextDeltaTimeZero = nextDeltaTimeZero; }
    bool isNextDeltaTimeZero() const { return _nextDeltaTimeZero; }
    unsigned int getTotalFrames() const { return _totalFrames; }
    float getFrameRate() const { return _frameRate; }
    float getSecondsPerFrame() const { return _secondsPerFrame; }
    bool isDisplayStats() const { return _displayStats; }
    void setDisplayStats(bool displayStats) { _displayStats = displayStats; }

    // --- view and coordinates ----------------------------------------------------------
    GLView* getOpenGLView() const { return _openGLView; }
    // Retained; the window size follows the view's design size.
    void setOpenGLView(GLView* openGLView);
    const Size& getWinSize() const { return _winSizeInPoints; }
    Size getWinSizeInPixels() const;
    // Used when no view is set.
    void setWinSize(const Size& size);
    Size getVisibleSize() const;
    Vec2 getVisibleOrigin() const;
    // View coordinates (origin top left) to GL coordinates (origin bottom left) and back.
    Vec2 convertToGL(const Vec2& point) const;
    Vec2 convertToUI(const Vec2& point) const;
    float getContentScaleFactor() const { return _contentScaleFactor; }
    void setContentScaleFactor(float scaleFactor);
    float getZEye() const;
    void setProjection(Projection projection);
    Projection getProjection() const { return _projection; }
    void setViewport();
    void setClearColor(const Color4F& clearColor);
    const Color4F& getClearColor() const { return _clearColor; }
    void setAlphaBlending(bool on);
    void setDepthTest(bool on);
    void setGLDefaultValues();
    void setDefaultValues();
    void purgeCachedData();

    // --- matrix stacks ------------------------------------------------------------------
    void pushMatrix(MATRIX_STACK_TYPE type);
    void popMatrix(MATRIX_STACK_TYPE type);
    void loadIdentityMatrix(MATRIX_STACK_TYPE type);
    void loadMatrix(MATRIX_STACK_TYPE type, const Mat4& mat);
    void multiplyMatrix(MATRIX_STACK_TYPE type, const Mat4& mat);
    const Mat4& getMatrix(MATRIX_STACK_TYPE type) const;
    void resetMatrixStack();

    // --- shared services ------------------------------------------------------------------
    Scheduler* getScheduler() const { return _scheduler; }
    void setScheduler(Scheduler* scheduler);
    ActionManager* getActionManager() const { return _actionManager; }
    void setActionManager(ActionManager* actionManager);
    EventDispatcher* getEventDispatcher() const { return _eventDispatcher; }
    // Listeners of the old dispatcher move to the new one.
    void setEventDispatcher(EventDispatcher* dispatcher);
    Renderer* getRenderer() const { return _renderer; }
    TextureCache* getTextureCache() const { return _textureCache; }
    // Retained.
    void setTextureCache(TextureCache* cache);
    Console* getConsole() const { return _console; }

protected:
    Director();
    // Runs the scene asked for, at the start of a frame's drawing.
    void setNextScene();
    // Runs `next` (null: none) in place of the running scene, each scene
    // hearing of its coming and going once.
    void switchTo(Scene* next);
    // Sends `scene` the node events that bring it from its stage to `to`;
    // none where it is there already or cannot go there.
    void moveScene(Scene* scene, Scene::Stage to);
    // Cleans the scenes in `left` and those dropped before they ran, unless
    // still kept.
    void cleanLeftScenes(Vector<Scene*>& left);
    // Whether the stack, the running scene or the scene asked for carries it.
    bool isSceneKept(const Scene* scene) const;
    // A scene asked for and let go before it ran: cleaned at the next switch
    // unless asked for again by then.
    void dropScene(Scene* scene);
    // Puts `instead` in the stack in the place of `scene`; returns `instead`.
    Scene* putInStack(Scene* scene, Scene* instead);
    void purgeDirector();
    void calculateDeltaTime();
    void updateWinSizeFromView();
    std::stack<Mat4>& stackFor(MATRIX_STACK_TYPE type);

    Scheduler* _scheduler = nullptr;
    ActionManager* _actionManager = nullptr;
    EventDispatcher* _eventDispatcher = nullptr;
    EventCustom* _eventAfterUpdate = nullptr;
    EventCustom* _eventAfterVisit = nullptr;
    EventCustom* _eventAfterDraw = nullptr;
    EventCustom* _eventProjectionChanged = nullptr;
    Renderer* _renderer = nullptr;
    TextureCache* _textureCache = nullptr;
    Console* _console = nullptr;
    GLView* _openGLView = nullptr;

    Scene* _runningScene = nullptr; // retained
    Scene* _nextScene = nullptr;    // held by the stack
    Vector<Scene*> _scenesStack;
    Vector<Scene*> _droppedScenes; // see dropScene
    Node* _notificationNode = nullptr;
    bool _sendCleanupToScene = false;

    double _animationInterval = 1.0 / 60;
    double _oldAnimationInterval = 1.0 / 60;
    bool _virtualTime = false;
    bool _invalid = true;
    bool _paused = false;
    bool _purgeDirectorInNextLoop = false;
    bool _restartDirectorInNextLoop = false;
    bool _ended = false;
    float _deltaTime = 0.0f;
    bool _nextDeltaTimeZero = false;
    std::chrono::steady_clock::time_point _lastUpdate;
    unsigned int _totalFrames = 0;
    float _frameRate = 0.0f;
    float _secondsPerFrame = 0.0f;
    bool _displayStats = false;

    Size _winSizeInPoints{960.0f, 640.0f};
    float _contentScaleFactor = 1.0f;
    Projection _projection = Projection::DEFAULT;
    Color4F _clearColor{0, 0, 0, 0};
    bool _alphaBlending = true;
    bool _depthTest = false;

    std::stack<Mat4> _modelViewStack;
    std::stack<Mat4> _projectionStack;
    std::stack<Mat4> _textureStack;
};

} // namespace cocos2d
