#pragma once

#include "engine/2d/Scene.h"
#include "engine/base/Types.h"

namespace cocos2d {

class Action;
class ActionInterval;

// What the transitions that ease their action share.
class TransitionEaseScene
{
public:
    virtual ~TransitionEaseScene() = default;
    virtual ActionInterval* easeActionWithAction(ActionInterval* action) = 0;
};

// A scene that shows the scene shown before it (the out scene) handing over
// to a new (in) scene over a duration, then makes the director run the new
// scene. The director sends both scenes their node events (see
// Director::switchTo) and gives the transition its out scene when it starts
// it: the scene shown then, a finished transition counting as its in scene;
// a transition under way that brings in or leaves the same in scene gives
// way rather than show it twice. Touches and keys are off while it runs. A
// scene asked for while it runs wins: the transition is cut short, and its
// scenes show later as they were before it.
class TransitionScene : public Scene
{
public:
    enum class Orientation
    {
        LEFT_OVER = 0,
        RIGHT_OVER = 1,
        UP_OVER = 0,
        DOWN_OVER = 1,
    };

    static TransitionScene* create(float t, Scene* scene);
    ~TransitionScene() override;

    // False for a scene that runs or is itself a transition.
    bool initWithDuration(float t, Scene* scene);
    // Ends the transition: the director runs the in scene from the next frame.
    void finish();
    // Whether the director has started it: its out scene is then the one it
    // hands over.
    bool isStarted() const { return _started; }
    // Whether it has ended its moves and shows the in scene whole.
    bool isFinished() const { return _finished; }
    // Shows the in scene and hides the out scene.
    void hideOutShowIn();
    Scene* getInScene() const { return _inScene; }
    Scene* getOutScene() const { return _outScene; }
    float getDuration() const { return _duration; }

    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    void onEnter() override;
    void onExit() override;

    TransitionScene() = default;

protected:
    // Which scene draws above the other.
    virtual void sceneOrder() { _isInSceneOnTop = true; }
    void setNewScene(float dt);
    // Runs one of this transition's moves on its in or out scene.
    void runOnScene(Scene* scene, Action* action);

    Scene* _inScene = nullptr;  // retained
    Scene* _outScene = nullptr; // retained
    float _duration = 0.0f;
    bool _isInSceneOnTop = true;

private:
    friend class Director; // starts it from the scene shown then
    void startFrom(Scene* outScene);

    bool _started = false;
    bool _finished = false;
};

// A transition with a direction.
class TransitionSceneOriented : public TransitionScene
{
public:
    static TransitionSceneOriented* create(float t, Scene* scene, Orientation orientation);
    bool initWithDuration(float t, Scene* scene, Orientation orientation);
    Orientation getOrientation() const { return _orientation; }

    TransitionSceneOriented() = default;

protected:
    // The flip transitions' turn (see TransitionFlipOf).
    void runFlip(float angleX, bool zoom);

    Orientation _orientation = Orientation::LEFT_OVER;
};

// Both scenes spin and zoom: the out scene away, then the in scene back.
class TransitionRotoZoom : public TransitionScene
{
public:
    static TransitionRotoZoom* create(float t, Scene* scene);
    void onEnter() override;

    TransitionRotoZoom() = default;
};

// The out scene shrinks and jumps away; the in scene jumps in and grows.
class TransitionJumpZoom : public TransitionScene
{
public:
    static TransitionJumpZoom* create(float t, Scene* scene);
    void onEnter() override;

    TransitionJumpZoom() = default;
};

// The point `x` window widths and `y` window heights from the origin.
Vec2 windowSide(int x, int y);

// A transition of a base kind that comes in from another side of the
// window, `FromX` widths and `FromY` heights away; the in scene draws on
// top when `InOnTop`.
template <class Self, class Base, int FromX, int FromY, bool InOnTop = true>
class TransitionFrom : public Base
{
public:
    static Self* create(float t, Scene* scene)
    {
        auto* transition = new Self();
        return autoreleaseIfInitialised(transition, transition->initWithDuration(t, scene));
    }

protected:
    void sceneOrder() override { this->_isInSceneOnTop = InOnTop; }
    Vec2 startPosition() const override { return windowSide(FromX, FromY); }
};

// The transitions that ease their action out (rate 2).
class TransitionEased : public TransitionScene, public TransitionEaseScene
{
public:
    ActionInterval* easeActionWithAction(ActionInterval* action) override;
};

// The transitions that bring the in scene from a side, the left by default.
class TransitionFromSide : public TransitionEased
{
public:
    virtual ActionInterval* action() = 0;

protected:
    // Where the in scene starts.
    virtual Vec2 startPosition() const { return windowSide(-1, 0); }
};

// The in scene moves in over the out scene from the left (L), right (R),
// top (T) or bottom (B).
class TransitionMoveInL : public TransitionFromSide
{
public:
    static TransitionMoveInL* create(float t, Scene* scene);
    ActionInterval* action() override;
    void onEnter() override;
};

class TransitionMoveInR : public TransitionFrom<TransitionMoveInR, TransitionMoveInL, 1, 0> {};
class TransitionMoveInT : public TransitionFrom<TransitionMoveInT, TransitionMoveInL, 0, 1> {};
class TransitionMoveInB : public TransitionFrom<TransitionMoveInB, TransitionMoveInL, 0, -1> {};

// The in scene slides in and pushes the out scene away, from the left (L),
// right (R), top (T) or bottom (B).
class TransitionSlideInL : public TransitionFromSide
{
public:
    static TransitionSlideInL* create(float t, Scene* scene);
    ActionInterval* action() override;
    void onEnter() override;

protected:
    void sceneOrder() override { _isInSceneOnTop = false; }
};

class TransitionSlideInR : public TransitionFrom<TransitionSlideInR, TransitionSlideInL, 1, 0, true> {};
class TransitionSlideInB : public TransitionFrom<TransitionSlideInB, TransitionSlideInL, 0, -1, true> {};
class TransitionSlideInT : public TransitionFrom<TransitionSlideInT, TransitionSlideInL, 0, 1, false> {};

// The out scene shrinks away while the in scene grows.
class TransitionShrinkGrow : public TransitionEased
{
public:
    static TransitionShrinkGrow* create(float t, Scene* scene);
    void onEnter() override;
};

// The out scene turns half over; then the in scene turns in, about the axis
// `angleX` degrees from the vertical (FlipX: 0, FlipY: 90, FlipAngular: -45),
// the other way round for RIGHT_OVER and DOWN_OVER; the Zoom forms shrink
// the scenes to half while they turn.
template <class Self, int AngleX, bool Zoom, TransitionScene::Orientation Default>
class TransitionFlipOf : public TransitionSceneOriented
{
public:
    static Self* create(float t, Scene* s, Orientation o)
    {
        auto* flip = new Self();
        return autoreleaseIfInitialised(flip, flip->initWithDuration(t, s, o));
    }
    static Self* create(float t, Scene* s) { return create(t, s, Default); }
    void onEnter() override
    {
        TransitionSceneOriented::onEnter();
        runFlip(static_cast<float>(AngleX), Zoom);
    }
};

class TransitionFlipX
    : public TransitionFlipOf<TransitionFlipX, 0, false, TransitionScene::Orientation::RIGHT_OVER> {};
class TransitionFlipY
    : public TransitionFlipOf<TransitionFlipY, 90, false, TransitionScene::Orientation::UP_OVER> {};
class TransitionFlipAngular
    : public TransitionFlipOf<TransitionFlipAngular, -45, false, TransitionScene::Orientation::RIGHT_OVER> {};
class TransitionZoomFlipX
    : public TransitionFlipOf<TransitionZoomFlipX, 0, true, TransitionScene::Orientation::RIGHT_OVER> {};
class TransitionZoomFlipY
    : public TransitionFlipOf<TransitionZoomFlipY, 90, true, TransitionScene::Orientation::UP_OVER> {};
class TransitionZoomFlipAngular
    : public TransitionFlipOf<TransitionZoomFlipAngular, -45, true, TransitionScene::Orientation::RIGHT_OVER> {};

// A colour (black by default) covers the out scene, then uncovers the in scene.
class TransitionFade : public TransitionScene
{
public:
    static TransitionFade* create(float duration, Scene* scene, const Color3B& color);
    static TransitionFade* create(float duration, Scene* scene);
    bool initWithDuration(float t, Scene* scene, const Color3B& color);
    void onEnter() override;
    void onExit() override;

    TransitionFade() = default;

protected:

    Color4B _color;
};

} // namespace cocos2d
