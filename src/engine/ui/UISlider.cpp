/*
 * Builds a slider out of protected child sprites: a bar, a progress bar over it and one ball for
 * each press state. A touch passes through Widget first, then percentAt turns its point into a
 * percent, setPercent stores it and onSizeChanged places the sprites again from _percent and
 * _contentSize. The listener is told last, so it reads the new percent. Which ball is visible is a
 * separate matter, settled by showBall when the press state changes. File names are remembered at
 * each load so that a clone can load the same images.
 */
#include "engine/ui/UISlider.h"

#include <algorithm>
#include <cmath>

#include "engine/2d/NodeEventGuard.h"
#include "engine/base/FiniteValue.h"
#include "engine/base/Touch.h"
#include "engine/ui/UIScale9Sprite.h"

namespace cocos2d {
namespace ui {

namespace {

// These index the ball arrays, so the three press states must have the values 0 to 2.
constexpr int kNormal = static_cast<int>(Widget::PressState::NORMAL);
constexpr int kPressed = static_cast<int>(Widget::PressState::PRESSED);
constexpr int kDisabled = static_cast<int>(Widget::PressState::DISABLED);

} // namespace

Slider* Slider::create()
{
    auto* slider = new Slider();
    return autoreleaseIfInitialised(slider, slider->init());
}

Slider* Slider::create(const std::string& barTextureName, const std::string& normalBallTextureName,
                       TextureResType resType)
{
    Slider* slider = create();
    // A null from create() is passed on to the caller with nothing loaded.
    if (slider) {
        slider->loadBarTexture(barTextureName, resType);
        slider->loadSlidBallTextureNormal(normalBallTextureName, resType);
    }
    return slider;
}

Ref* Slider::createInstance()
{
    return create();
}

// The sprites are made here and not in init(), because init() already ends in showBall, which uses
// them. The z orders -3, -2 and -1 put the bar lowest, the progress bar over it and the balls on
// top.
Slider::Slider()
{
    _barRenderer = Scale9Sprite::create();
    _progressBarRenderer = Scale9Sprite::create();
    _barRenderer->setScale9Enabled(false);
    _progressBarRenderer->setScale9Enabled(false);
    addProtectedChild(_barRenderer, -3);
    addProtectedChild(_progressBarRenderer, -2);
    // The loop variable is a reference to the pointer, so the assignment fills _ballRenderers
    // itself.
    for (Scale9Sprite*& ball : _ballRenderers) {
        ball = Scale9Sprite::create();
        ball->setScale9Enabled(false);
        addProtectedChild(ball, -1);
    }
}

Slider::~Slider()
{
    // Pairs with retainBarImage in loadProgressBarTexture.
    releaseBarImage(_progressBar);
}

bool Slider::init()
{
    if (!Widget::init())
        return false;
    setTouchEnabled(true);
    ignoreContentAdaptWithSize(true);
    // Hides the pressed and disabled balls before the first touch.
    onPressStateChangedToNormal();
    return true;
}

std::string Slider::getDescription() const
{
    return "Slider";
}

void Slider::loadBarTexture(const std::string& fileName, TextureResType resType)
{
    // Stored whether or not the load works, since copySpecialProperties repeats the load from it.
    _barFile = resourceOf(fileName, resType);
    // Copied by value before the load and set again after it, so insets chosen before the texture
    // are kept.
    const Rect insets = _barRenderer->getCapInsets();
    loadRendererTexture(_barRenderer, fileName, resType);
    _barRenderer->setCapInsets(insets);
    updateContentSizeWithRenderer();
}

void Slider::loadProgressBarTexture(const std::string& fileName, TextureResType resType)
{
    _progressFile = resourceOf(fileName, resType);
    const Rect insets = _progressBarRenderer->getCapInsets();
    loadRendererTexture(_progressBarRenderer, fileName, resType);
    _progressBarRenderer->setCapInsets(insets);
    // Has to follow the load, so that _progressBar goes with the new texture when onSizeChanged
    // hands it to showBarPart.
    retainBarImage(_progressBar, _progressBarRenderer);
    onSizeChanged();
}

void Slider::loadSlidBallTextures(const std::string& normal, const std::string& pressed,
                                  const std::string& disabled, TextureResType texType)
{
    loadSlidBallTextureNormal(normal, texType);
    loadSlidBallTexturePressed(pressed, texType);
    loadSlidBallTextureDisabled(disabled, texType);
}

void Slider::loadSlidBallTextureNormal(const std::string& normal, TextureResType resType)
{
    _ballFiles[kNormal] = resourceOf(normal, resType);
    // The result of the load is kept because showBall uses a state's own ball only if its image
    // loaded.
    _ballLoaded[kNormal] = loadRendererTexture(_ballRenderers[kNormal], normal, resType);
    onSizeChanged();
}

void Slider::loadSlidBallTexturePressed(const std::string& pressed, TextureResType resType)
{
    _ballFiles[kPressed] = resourceOf(pressed, resType);
    _ballLoaded[kPressed] = loadRendererTexture(_ballRenderers[kPressed], pressed, resType);
    onSizeChanged();
}

void Slider::loadSlidBallTextureDisabled(const std::string& disabled, TextureResType resType)
{
    _ballFiles[kDisabled] = resourceOf(disabled, resType);
    _ballLoaded[kDisabled] = loadRendererTexture(_ballRenderers[kDisabled], disabled, resType);
    onSizeChanged();
}

void Slider::setScale9Enabled(bool enabled)
{
    _scale9Enabled = enabled;
    _barRenderer->setScale9Enabled(enabled);
    _progressBarRenderer->setScale9Enabled(enabled);
    // A stretched bar needs a size of its own and not the texture's. Turning scale9 off later does
    // not undo this.
    if (enabled && _ignoreSize)
        ignoreContentAdaptWithSize(false);
    onSizeChanged();
}

void Slider::setCapInsets(const Rect& capInsets)
{
    // Checked once before either bar is touched, so a refused rectangle leaves both with their old
    // insets.
    if (!acceptFinite("Slider setCapInsets", {capInsets.origin.x, capInsets.origin.y, capInsets.size.width, capInsets.size.height}))
        return;
    setCapInsetsBarRenderer(capInsets);
    setCapInsetProgressBarRebderer(capInsets);
}

void Slider::setCapInsetsBarRenderer(const Rect& capInsets)
{
    _barRenderer->setCapInsets(capInsets);
}

const Rect& Slider::getCapInsetsBarRenderer() const
{
    return _barRenderer->getCapInsets();
}

void Slider::setCapInsetProgressBarRebderer(const Rect& capInsets)
{
    _progressBarRenderer->setCapInsets(capInsets);
}

const Rect& Slider::getCapInsetsProgressBarRebderer() const
{
    return _progressBarRenderer->getCapInsets();
}

// Out of range values are pulled in: 130 becomes 100 and -5 becomes 0. No event is sent from here;
// the touch handlers send theirs after the call, so a percent set by code does not reach the
// listener.
void Slider::setPercent(int percent)
{
    _percent = std::min(100, std::max(0, percent));
    onSizeChanged();
}

Size Slider::getVirtualRendererSize() const
{
    return _barRenderer && _barRenderer->hasImage() ? _barRenderer->getOriginalSize() : Size();
}

Node* Slider::getVirtualRenderer()
{
    return _barRenderer;
}

// Runs after a change of size, percent or texture and works everything out afresh, so it can be
// called repeatedly without drift.
void Slider::onSizeChanged()
{
    if (!_barRenderer)
        return;
    if (_barRenderer->hasImage())
        _barRenderer->setPreferredSize(_contentSize);
    centreRenderer(_barRenderer);
    // Dividing by 100.0f keeps the fraction: 40 gives 0.4, while whole number division would give
    // 0 for each percent below 100.
    showBarPart(_progressBarRenderer, _progressBar, _percent / 100.0f, false, _scale9Enabled, _contentSize);
    // With a content size of 200 by 20 and 25 percent the balls go to (50, 10). Hidden balls move
    // too, so a change of press state needs no new layout.
    const Vec2 ballAt(_contentSize.width * _percent / 100.0f, _contentSize.height / 2);
    for (Scale9Sprite* ball : _ballRenderers)
        ball->setPosition(ballAt);
}

// Rounds to the nearest percent and does not clamp, which is left to the callers. With a width of
// 200, x = 51.2 gives 25.6, plus 0.5 is 26.1, so 26. Left of the bar, x = -30 gives -14.5 before
// floor and -15 after it; a plain cast would cut towards zero and give -14.
int Slider::percentAt(const Vec2& worldPoint) const
{
    // Keeps the division below from dividing by zero while the slider has no width.
    if (_contentSize.width <= 0.0f)
        return 0;
    const float x = convertToNodeSpace(worldPoint).x;
    return static_cast<int>(std::floor(x / _contentSize.width * 100.0f + 0.5f));
}

void Slider::sendEvent(EventType type)
{
    // The callback may drop the last reference to the slider; this one keeps it alive until the
    // call has returned.
    retain();
    if (_eventCallback)
        _eventCallback(this, type);
    release();
}

// The listeners may remove the slider; what follows is skipped then.
bool Slider::onTouchBegan(Touch* touch, Event* event)
{
    // Made before the base call, so that a removal during that call is noticed as well.
    NodeEventGuard guard(this);
    if (!Widget::onTouchBegan(touch, event))
        return false;
    if (guard.leftTree())
        return true;
    // The ball has not moved yet, so a listener still reads the old percent here. The change event
    // below follows each accepted touch, even if the percent stays the same, unlike in
    // onTouchMoved.
    sendEvent(EventType::ON_SLIDEBALL_DOWN);
    if (guard.leftTree())
        return true;
    setPercent(percentAt(_touchBeganPosition));
    sendEvent(EventType::ON_PERCENTAGE_CHANGED);
    return true;
}

void Slider::onTouchMoved(Touch* touch, Event* event)
{
    NodeEventGuard guard(this);
    Widget::onTouchMoved(touch, event);
    if (guard.leftTree())
        return;
    // Clamped before the comparison: a finger dragged past the right end may give 130, which
    // becomes 100 and equals the stored percent, so no repeated events are sent.
    const int percent = std::min(100, std::max(0, percentAt(_touchMovePosition)));
    if (percent == _percent)
        return;
    setPercent(percent);
    sendEvent(EventType::ON_PERCENTAGE_CHANGED);
}

void Slider::onTouchEnded(Touch* touch, Event* event)
{
    NodeEventGuard guard(this);
    Widget::onTouchEnded(touch, event);
    // The percent is not worked out again; it stays as the touch down or the last move left it.
    if (!guard.leftTree())
        sendEvent(EventType::ON_SLIDEBALL_UP);
}

void Slider::onTouchCancelled(Touch* touch, Event* event)
{
    NodeEventGuard guard(this);
    Widget::onTouchCancelled(touch, event);
    if (!guard.leftTree())
        sendEvent(EventType::ON_SLIDEBALL_CANCEL);
}

// Shows one ball for the state. Without an image of its own, pressed is shown as the normal ball
// enlarged and disabled as the normal ball in grey.
void Slider::showBall(PressState state)
{
    int shown = static_cast<int>(state);
    if (!_ballLoaded[shown])
        shown = kNormal;
    for (int i = 0; i < 3; ++i) {
        // Scale and state are reset on all three, since the state before may have left the normal
        // ball enlarged or grey.
        _ballRenderers[i]->setVisible(i == shown);
        _ballRenderers[i]->setScale(1.0f);
        _ballRenderers[i]->setState(Scale9Sprite::State::NORMAL);
    }
    // With the starting zoom of 0.1 the ball is drawn at 1.1. A pressed ball that has its own
    // image is not enlarged.
    if (state == PressState::PRESSED && shown == kNormal)
        _ballRenderers[kNormal]->setScale(1.0f + _zoomScale);
    if (state == PressState::DISABLED && shown == kNormal)
        _ballRenderers[kNormal]->setState(Scale9Sprite::State::GRAY);
}

void Slider::onPressStateChangedToNormal()
{
    // The constructor makes the three balls together, so testing this one stands for all of them.
    if (_ballRenderers[kNormal])
        showBall(PressState::NORMAL);
}

void Slider::onPressStateChangedToPressed()
{
    if (_ballRenderers[kNormal])
        showBall(PressState::PRESSED);
}

void Slider::onPressStateChangedToDisabled()
{
    if (_ballRenderers[kNormal])
        showBall(PressState::DISABLED);
}

Widget* Slider::createCloneInstance()
{
    return Slider::create();
}

void Slider::copySpecialProperties(Widget* model)
{
    auto* slider = dynamic_cast<Slider*>(model);
    if (!slider)
        return;
    // Goes first because it can stop the size following the bar, which should be settled before
    // loadBarTexture updates the size.
    setScale9Enabled(slider->_scale9Enabled);
    loadBarTexture(slider->_barFile.file, static_cast<TextureResType>(slider->_barFile.type));
    loadProgressBarTexture(slider->_progressFile.file, static_cast<TextureResType>(slider->_progressFile.type));
    loadSlidBallTextureNormal(slider->_ballFiles[kNormal].file,
                              static_cast<TextureResType>(slider->_ballFiles[kNormal].type));
    loadSlidBallTexturePressed(slider->_ballFiles[kPressed].file,
                               static_cast<TextureResType>(slider->_ballFiles[kPressed].type));
    loadSlidBallTextureDisabled(slider->_ballFiles[kDisabled].file,
                                static_cast<TextureResType>(slider->_ballFiles[kDisabled].type));
    // Copied bar by bar, as the two may have different insets. The loads above only keep the
    // insets this slider already had.
    setCapInsetsBarRenderer(slider->getCapInsetsBarRenderer());
    setCapInsetProgressBarRebderer(slider->getCapInsetsProgressBarRebderer());
    setPercent(slider->_percent);
    setZoomScale(slider->_zoomScale);
    // The clone calls its own copy of the function and passes itself as the sender.
    _eventCallback = slider->_eventCallback;
}

} // namespace ui
} // namespace cocos2d
