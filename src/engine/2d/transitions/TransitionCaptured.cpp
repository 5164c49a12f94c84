/*
 * Runs transitions on pictures of the scenes, taken once as the transition enters, instead of
 * moving the scenes themselves. The cross fade shows two pictures and fades the upper one out; the
 * progress kinds picture one scene, sweep it on or off with a timer and draw the other scene live
 * beneath. Where a picture or timer can't be made, the transition waits out its duration, so the
 * scenes still change on time. Each path ends in finish(), which has the director switch on a
 * later frame.
 */
#include "engine/2d/transitions/TransitionCaptured.h"

#include "engine/2d/actions/ActionInstant.h"
#include "engine/2d/actions/ActionInterval.h"
#include "engine/2d/actions/ActionProgressTimer.h"
#include "engine/2d/ProgressTimer.h"
#include "engine/2d/RenderTexture.h"
#include "engine/2d/Sprite.h"
#include "engine/2d/Director.h"
#include "engine/renderer/DeviceTypes.h"

namespace cocos2d {

namespace {
// A window-sized picture of `scene` as it is now, centred in the window;
// null where no render texture can be made. It has a stencil buffer, so the
// scene's clipping nodes mask in it as on the screen.
RenderTexture* capture(Scene* scene)
{
    const Size win = Director::getInstance()->getWinSize();
    RenderTexture* picture = RenderTexture::create(static_cast<int>(win.width), static_cast<int>(win.height),
                                                   Texture2D::PixelFormat::RGBA8888,
                                                   RenderbufferFormat::DEPTH24_STENCIL8);
    if (!picture)
        return nullptr;
    picture->setPosition(win.width / 2.0f, win.height / 2.0f);
    // Clearing to opaque black makes the parts the scene leaves bare black, not see-through. What
    // is visited between this call and end() lands in the texture instead of the window.
    picture->beginWithClear(0, 0, 0, 1, 1, 0);
    scene->visit();
    picture->end();
    return picture;
}

// A timer over the picture's texture, mirrored as the picture's own sprite.
ProgressTimer* timerOver(RenderTexture* picture, ProgressTimer::Type type, const Vec2& midpoint, const Vec2& rate,
                         bool reverse)
{
    // The timer gets a sprite of its own on the same texture, so the picture's sprite can be
    // hidden without hiding the timer.
    Sprite* sprite = Sprite::createWithTexture(picture->getSprite()->getTexture());
    if (!sprite)
        return nullptr;
    sprite->setFlippedY(true);
    ProgressTimer* timer = ProgressTimer::create(sprite);
    if (!timer)
        return nullptr;
    timer->setType(type);
    timer->setReverseDirection(reverse);
    timer->setMidpoint(midpoint);
    timer->setBarChangeRate(rate);
    timer->setPosition(picture->getPosition());
    return timer;
}
} // namespace

// --- CrossFade -------------------------------------------------------------------------------------------

TransitionCrossFade* TransitionCrossFade::create(float t, Scene* scene)
{
    return newWithDuration<TransitionCrossFade>(t, scene);
}

void TransitionCrossFade::draw(Renderer*, const Mat4&, uint32_t)
{
    // Only the pictures (children) show.
}

// The out picture lies above the in picture and goes from opacity 255 to 0 while the lower one
// stays opaque. Halfway the value is 127.5, cut to 127, so about half of each shows.
void TransitionCrossFade::onEnter()
{
    TransitionScene::onEnter();
    RenderTexture* inPicture = capture(_inScene);
    RenderTexture* outPicture = capture(_outScene);
    // Both pictures are needed: with one missing, neither is added and only the wait runs.
    if (!inPicture || !outPicture) {
        runAction(Sequence::create(DelayTime::create(_duration), CallFunc::create([this] { finish(); })));
        return;
    }
    addChild(inPicture, 0);
    addChild(outPicture, 1);
    outPicture->getSprite()->setOpacity(255);
    // The picture's sprite is no child: the fade runs on the transition and
    // sets the sprite's opacity.
    runAction(Sequence::create(
        ActionFloat::create(_duration, 255.0f, 0.0f,
                            [outPicture](float value) {
                                // The raw pointer holds because the picture is a child of the node
                                // that runs this action.
                                outPicture->getSprite()->setOpacity(static_cast<uint8_t>(value));
                            }),
        CallFunc::create([this] { finish(); })));
}

// --- Progress ----------------------------------------------------------------------------------------------

TransitionProgress* TransitionProgress::create(float t, Scene* scene)
{
    return newWithDuration<TransitionProgress>(t, scene);
}

// With _pictured null, which covers the fallback and the time after the sweep, the base draws both
// scenes. While it is set, the pictured scene shows only through the timer, so drawing it live as
// well would spoil the sweep.
void TransitionProgress::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    if (!_pictured) {
        TransitionScene::draw(renderer, transform, flags);
        return;
    }
    Scene* other = _pictured == _inScene ? _outScene : _inScene;
    other->visit(renderer, transform, flags);
}

void TransitionProgress::onEnter()
{
    TransitionScene::onEnter();
    Scene* pictured = showsInScene() ? _inScene : _outScene;
    RenderTexture* picture = capture(pictured);
    ProgressTimer* timer = picture ? progressTimerNodeWithRenderTexture(picture) : nullptr;
    if (!timer) {
        runAction(Sequence::create(DelayTime::create(_duration), CallFunc::create([this] { finish(); })));
        return;
    }
    // Set only once the timer exists, so a failed capture leaves draw() on the base path.
    _pictured = pictured;
    picture->setVisible(false); // kept for its texture
    addChild(picture, 0);
    addChild(timer, 2);
    // An in scene picture is swept on from 0 to 100, an out scene picture swept off from 100 to 0;
    // 100 - from gives the end value for both.
    const float from = showsInScene() ? 0.0f : 100.0f;
    timer->setPercentage(from);
    timer->runAction(Sequence::create(ProgressFromTo::create(_duration, from, 100.0f - from),
                                      CallFunc::create([this] {
                                          // Cleared before finish() hides the out scene: with the
                                          // in scene pictured, draw() would otherwise go on
                                          // visiting only that hidden scene.
                                          _pictured = nullptr;
                                          finish();
                                      })));
}

// The base has no sweep shape of its own; null sends onEnter down the plain wait, and the kinds
// below override it.
ProgressTimer* TransitionProgress::progressTimerNodeWithRenderTexture(RenderTexture*)
{
    return nullptr;
}

#define CC_PROGRESS_TRANSITION(Name, type, midpoint, rate, reverse)                                              \
    Name* Name::create(float t, Scene* scene) { return newWithDuration<Name>(t, scene); }                        \
    ProgressTimer* Name::progressTimerNodeWithRenderTexture(RenderTexture* texture)                               \
    {                                                                                                             \
        return timerOver(texture, ProgressTimer::Type::type, midpoint, rate, reverse);                           \
    }

// For bars, the rate picks the axes that change and the midpoint the place the bar grows from: (1,
// 0) with rate (1, 0) changes the width from the right edge, (0, 0) with rate (0, 1) the height
// from the bottom. The two radial kinds differ only in the reverse flag. TransitionProgressInOut
// and TransitionProgressOutIn have equal arguments, so nothing in this table tells them apart.
CC_PROGRESS_TRANSITION(TransitionProgressRadialCCW, RADIAL, Vec2(0.5f, 0.5f), Vec2(1, 1), false)
CC_PROGRESS_TRANSITION(TransitionProgressRadialCW, RADIAL, Vec2(0.5f, 0.5f), Vec2(1, 1), true)
CC_PROGRESS_TRANSITION(TransitionProgressHorizontal, BAR, Vec2(1, 0), Vec2(1, 0), false)
CC_PROGRESS_TRANSITION(TransitionProgressVertical, BAR, Vec2(0, 0), Vec2(0, 1), false)
CC_PROGRESS_TRANSITION(TransitionProgressInOut, BAR, Vec2(0.5f, 0.5f), Vec2(1, 1), false)
CC_PROGRESS_TRANSITION(TransitionProgressOutIn, BAR, Vec2(0.5f, 0.5f), Vec2(1, 1), false)
#undef CC_PROGRESS_TRANSITION

} // namespace cocos2d
