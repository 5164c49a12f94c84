#include "engine/2d/transitions/Transition.h"

#include <typeinfo>

#include "engine/2d/actions/ActionCamera.h"
#include "engine/2d/actions/ActionEase.h"
#include "engine/2d/actions/ActionInstant.h"
#include "engine/2d/actions/ActionInterval.h"
#include "engine/2d/Layer.h"
#include "engine/2d/Director.h"
#include "engine/2d/EventDispatcher.h"
#include "engine/base/FiniteValue.h"
#include "engine/base/Log.h"

namespace cocos2d {

namespace {
const char* const kSetNewSceneKey = "TransitionScene::setNewScene";
const int kSceneFade = 0xFADEFADE;
// The actions a transition runs on its scenes, stopped when it is cut short.
const int kTransitionSceneAction = 0x7A5E7A5E;

template <class T>
T* newTransition(float t, Scene* scene)
{
    auto* transition = new T();
    return autoreleaseIfInitialised(transition, transition->initWithDuration(t, scene));
}

Size winSize()
{
    return Director::getInstance()->getWinSize();
}

// A scene as it is when no transition moves it.
void resetScene(Scene* scene, bool visible)
{
    scene->setVisible(visible);
    scene->setPosition(0, 0);
    scene->setScale(1.0f);
    scene->setRotation(0.0f);
    scene->setAdditionalTransform(nullptr);
}
} // namespace

Vec2 windowSide(int x, int y)
{
    const Size size = winSize();
    return Vec2(x * size.width, y * size.height);
}

// --- TransitionScene ----------------------------------------------------------------

TransitionScene* TransitionScene::create(float t, Scene* scene)
{
    return newTransition<TransitionScene>(t, scene);
}

TransitionScene::~TransitionScene()
{
    CC_SAFE_RELEASE(_inScene);
    CC_SAFE_RELEASE(_outScene);
}

bool TransitionScene::initWithDuration(float t, Scene* scene)
{
    // One that never ended would hold the game between two scenes.
    if (!acceptFinite("TransitionScene duration", {t}) || !scene || !Scene::init())
        return false;
    Director* director = Director::getInstance();
    Scene* running = director->getRunningScene();
    // With a change asked for and not made yet, the running scene is one to
    // come back to: the director then has nothing to hand over.
    if ((scene == running && !director->hasPendingScene()) || scene == this) {
        log("-----TransitionScene: the in scene is already running----");
        return false;
    }
    // The director would hand the inner one over without its out scene.
    if (dynamic_cast<TransitionScene*>(scene)) {
        log("-----TransitionScene: the in scene is a transition----");
        return false;
    }
    _duration = t;
    // A transition initialised again lets go of the scenes it held.
    setRetained(_inScene, scene);
    // Until the director starts it from the scene then shown: the running
    // one, or an empty scene with nothing running.
    setRetained(_outScene, running ? running : Scene::create());
    sceneOrder();
    return true;
}

void TransitionScene::startFrom(Scene* outScene)
{
    setRetained(_outScene, outScene);
    _started = true;
    _finished = false;
}

void TransitionScene::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    Scene::draw(renderer, transform, flags);
    Scene* below = _isInSceneOnTop ? _outScene : _inScene;
    Scene* above = _isInSceneOnTop ? _inScene : _outScene;
    below->visit(renderer, transform, flags);
    above->visit(renderer, transform, flags);
}

void TransitionScene::finish()
{
    _finished = true;
    resetScene(_inScene, true);
    resetScene(_outScene, false);
    // The director switches on the next frame, outside this frame's actions.
    scheduleOnce([this](float dt) { setNewScene(dt); }, 0.0f, kSetNewSceneKey);
}

void TransitionScene::setNewScene(float)
{
    unschedule(kSetNewSceneKey);
    Director* director = Director::getInstance();
    // A scene asked for since this transition started wins: the director
    // hands the in scene over on its way there. One that shows this
    // transition as its out scene lets it go when it ends.
    if (director->getRunningScene() == this && !director->hasPendingScene())
        director->replaceScene(_inScene);
}

void TransitionScene::runOnScene(Scene* scene, Action* action)
{
    action->setTag(kTransitionSceneAction);
    scene->runAction(action);
}

void TransitionScene::hideOutShowIn()
{
    _inScene->setVisible(true);
    _outScene->setVisible(false);
}

void TransitionScene::onEnter()
{
    Scene::onEnter();
    Director::getInstance()->getEventDispatcher()->setEnabled(false);
    // The bases have no animation of their own: they just wait their time.
    if (typeid(*this) == typeid(TransitionScene) || typeid(*this) == typeid(TransitionSceneOriented))
        runAction(Sequence::create(DelayTime::create(_duration), CallFunc::create([this] { finish(); })));
}

void TransitionScene::onExit()
{
    Scene::onExit();
    Director::getInstance()->getEventDispatcher()->setEnabled(true);
    // Whatever runs or comes back later shows as it was before this
    // transition, without the rest of its moves when it was cut short.
    for (Scene* scene : {_inScene, _outScene}) {
        scene->stopAllActionsByTag(kTransitionSceneAction);
        resetScene(scene, true);
    }
    _started = false;
    _finished = false;
}

// --- TransitionSceneOriented -------------------------------------------------------------

TransitionSceneOriented* TransitionSceneOriented::create(float t, Scene* scene, Orientation orientation)
{
    auto* transition = new TransitionSceneOriented();
    return autoreleaseIfInitialised(transition, transition->initWithDuration(t, scene, orientation));
}

bool TransitionSceneOriented::initWithDuration(float t, Scene* scene, Orientation orientation)
{
    _orientation = orientation;
    return TransitionScene::initWithDuration(t, scene);
}

void TransitionSceneOriented::runFlip(float angleX, bool zoom)
{
    const float half = _duration / 2.0f;
    const bool over = _orientation == Orientation::RIGHT_OVER;
    // The out scene turns its first quarter; the in scene its last one.
    const float inAngleZ = over ? 270.0f : 90.0f, turn = over ? 90.0f : -90.0f;
    FiniteTimeAction* inTurn = OrbitCamera::create(half, 1, 0, inAngleZ, turn, angleX, 0);
    FiniteTimeAction* outTurn = OrbitCamera::create(half, 1, 0, 0.0f, turn, angleX, 0);
    if (zoom) {
        inTurn = Spawn::create(inTurn, ScaleTo::create(half, 1.0f));
        outTurn = Spawn::create(outTurn, ScaleTo::create(half, 0.5f));
        _inScene->setScale(0.5f);
    }
    _inScene->setVisible(false);
    runOnScene(_inScene, Sequence::create(DelayTime::create(half), Show::create(), inTurn,
                                         CallFunc::create([this] { finish(); })));
    runOnScene(_outScene, Sequence::create(outTurn, Hide::create(), DelayTime::create(half)));
}

// --- RotoZoom and JumpZoom ---------------------------------------------------------------------

TransitionRotoZoom* TransitionRotoZoom::create(float t, Scene* scene)
{
    return newTransition<TransitionRotoZoom>(t, scene);
}

void TransitionRotoZoom::onEnter()
{
    TransitionScene::onEnter();
    for (Scene* scene : {_inScene, _outScene})
        scene->setAnchorPoint(Vec2(0.5f, 0.5f));
    _inScene->setScale(0.001f);
    const float half = _duration / 2.0f;
    auto* rotoZoom = Sequence::create(Spawn::create(ScaleBy::create(half, 0.001f), RotateBy::create(half, 720.0f)),
                                      DelayTime::create(half));
    runOnScene(_outScene, rotoZoom);
    runOnScene(_inScene, Sequence::create(rotoZoom->reverse(), CallFunc::create([this] { finish(); })));
}

TransitionJumpZoom* TransitionJumpZoom::create(float t, Scene* scene)
{
    return newTransition<TransitionJumpZoom>(t, scene);
}

void TransitionJumpZoom::onEnter()
{
    TransitionScene::onEnter();
    const Size size = winSize();
    const float quarter = _duration / 4.0f;
    for (Scene* scene : {_inScene, _outScene})
        scene->setAnchorPoint(Vec2(0.5f, 0.5f));
    _inScene->setScale(0.5f);
    _inScene->setPosition(size.width, 0.0f);

    auto* jump = JumpBy::create(quarter, Vec2(-size.width, 0.0f), size.width / 4.0f, 2);
    runOnScene(_outScene, Sequence::create(ScaleTo::create(quarter, 0.5f), jump));
    runOnScene(_inScene, Sequence::create(DelayTime::create(2.0f * quarter), jump->clone(),
                                         ScaleTo::create(quarter, 1.0f), CallFunc::create([this] { finish(); })));
}

ActionInterval* TransitionEased::easeActionWithAction(ActionInterval* action)
{
    return EaseOut::create(action, 2.0f);
}

// --- MoveIn ----------------------------------------------------------------------------------------

TransitionMoveInL* TransitionMoveInL::create(float t, Scene* scene)
{
    return newTransition<TransitionMoveInL>(t, scene);
}

ActionInterval* TransitionMoveInL::action()
{
    return MoveTo::create(_duration, Vec2::ZERO);
}


void TransitionMoveInL::onEnter()
{
    TransitionScene::onEnter();
    _inScene->setPosition(startPosition());
    runOnScene(_inScene,
        Sequence::create(easeActionWithAction(action()), CallFunc::create([this] { finish(); })));
}




// --- SlideIn -----------------------------------------------------------------------------------------

TransitionSlideInL* TransitionSlideInL::create(float t, Scene* scene)
{
    return newTransition<TransitionSlideInL>(t, scene);
}

ActionInterval* TransitionSlideInL::action()
{
    return MoveBy::create(_duration, -startPosition());
}


void TransitionSlideInL::onEnter()
{
    TransitionScene::onEnter();
    _inScene->setPosition(startPosition());
    ActionInterval* slide = easeActionWithAction(action());
    runOnScene(_inScene, Sequence::create(slide, CallFunc::create([this] { finish(); })));
    runOnScene(_outScene, slide->clone());
}




// --- ShrinkGrow ----------------------------------------------------------------------------------------

TransitionShrinkGrow* TransitionShrinkGrow::create(float t, Scene* scene)
{
    return newTransition<TransitionShrinkGrow>(t, scene);
}


void TransitionShrinkGrow::onEnter()
{
    TransitionScene::onEnter();
    _inScene->setScale(0.001f);
    _inScene->setAnchorPoint(Vec2(2.0f / 3.0f, 0.5f));
    _outScene->setAnchorPoint(Vec2(1.0f / 3.0f, 0.5f));
    runOnScene(_inScene, Sequence::create(easeActionWithAction(ScaleTo::create(_duration, 1.0f)),
                                         CallFunc::create([this] { finish(); })));
    runOnScene(_outScene, easeActionWithAction(ScaleTo::create(_duration, 0.01f)));
}

// --- Fade ----------------------------------------------------------------------------------------------

TransitionFade* TransitionFade::create(float duration, Scene* scene, const Color3B& color)
{
    auto* fade = new TransitionFade();
    return autoreleaseIfInitialised(fade, fade->initWithDuration(duration, scene, color));
}

TransitionFade* TransitionFade::create(float duration, Scene* scene)
{
    return create(duration, scene, Color3B::BLACK);
}

bool TransitionFade::initWithDuration(float t, Scene* scene, const Color3B& color)
{
    _color = Color4B(color.r, color.g, color.b, 0);
    return TransitionScene::initWithDuration(t, scene);
}

void TransitionFade::onEnter()
{
    TransitionScene::onEnter();
    LayerColor* cover = LayerColor::create(_color);
    cover->setOpacity(0);
    _inScene->setVisible(false);
    addChild(cover, 2, kSceneFade);
    const float half = _duration / 2.0f;
    cover->runAction(Sequence::create(FadeIn::create(half), CallFunc::create([this] { hideOutShowIn(); }),
                                      FadeOut::create(half), CallFunc::create([this] { finish(); })));
}

void TransitionFade::onExit()
{
    TransitionScene::onExit();
    removeChildByTag(kSceneFade, true); // its fade stops with it
}

} // namespace cocos2d
