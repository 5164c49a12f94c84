/*
 * Sets node properties from key frames and moves them between keys. Entering a key writes its own
 * value to the node and stores the difference to the next key; applying then adds the eased share
 * of that stored difference. A key must therefore be entered before it is applied, and entered
 * again when its value or the next key changes. Kinds that cannot be blended switch tweening off
 * in their constructor and act on entry alone.
 */
#include "engine/cocostudio/timeline/Frame.h"

#include "engine/2d/actions/Action.h"
#include "engine/2d/Node.h"
#include "engine/2d/Sprite.h"
#include "engine/2d/SpriteFrameCache.h"
#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"
#include "engine/cocostudio/ArmatureDatas.h"
#include "engine/cocostudio/timeline/ActionTimeline.h"
#include "engine/cocostudio/timeline/ActionTimelineNode.h"
#include "engine/cocostudio/timeline/Timeline.h"

using namespace cocos2d;

namespace cocostudio {
namespace timeline {

namespace {

// The caller does not own the result: it must be retained, for instance by a timeline, to outlive
// the autorelease pool.
template <class T>
T* made()
{
    auto* frame = new T();
    frame->autorelease();
    return frame;
}

// A new frame of `frame`'s kind with its values (the copy constructor leaves
// out the node and the timeline), autoreleased.
template <class T>
T* copied(const T& frame)
{
    auto* copy = new T(frame);
    copy->autorelease();
    return copy;
}

// `between` is the difference, not the target: from 10 with a difference of 20, 0.25 gives 15.
// Nothing is clamped, so an eased 1.1 gives 32, past the next key.
float lerp(float from, float between, float percent) { return from + between * percent; }

} // namespace

Frame::~Frame() { CC_SAFE_RELEASE(_node); }

// The node pointer must stay null here: the destructor releases it, and a plain copy of the
// pointer would be released without having been retained.
Frame::Frame(const Frame& other)
    : Ref(other), _frameIndex(other._frameIndex), _tween(other._tween), _tweenType(other._tweenType),
      _enterWhenPassed(other._enterWhenPassed)
{
}

void Frame::setNode(Node* node) { setRetained(_node, node); }

void Frame::onEnter(Frame*, int) {}

void Frame::apply(float percent)
{
    // Needed although onEnter zeroes the differences of a key that does not tween: tweening may be
    // switched off after the key was entered.
    if (!_tween)
        return;
    // Easing happens here once for all kinds, so an onApply override receives the finished share
    // and must not ease again.
    onApply(tweenProgress(_tweenType, percent));
}

void Frame::onApply(float) {}

// --- VisibleFrame ---

VisibleFrame::VisibleFrame() { _tween = false; }

void VisibleFrame::onEnter(Frame*, int)
{
    if (_node)
        _node->setVisible(_visible);
}

// --- TextureFrame ---

TextureFrame::TextureFrame() { _tween = false; }

void TextureFrame::onEnter(Frame*, int)
{
    // The cast gives null both for a missing node and for one that is not a sprite, so a single
    // test covers both.
    auto* sprite = dynamic_cast<Sprite*>(_node);
    if (!sprite || _textureName.empty())
        return;
    // When the name is neither a file nor a known sprite frame, the sprite keeps what it shows.
    if (FileUtils::getInstance()->isFileExist(_textureName))
        sprite->setTexture(_textureName);
    else if (SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName(_textureName))
        sprite->setSpriteFrame(frame);
}

// --- RotationFrame ---

RotationFrame::RotationFrame() = default;

void RotationFrame::onEnter(Frame* nextFrame, int)
{
    if (!_node)
        return;
    _node->setRotation(_rotation);
    // The cast gives null at the last key and for a key of another kind; the node then holds this
    // key's value.
    if (auto* next = dynamic_cast<RotationFrame*>(nextFrame); next && _tween)
        _betweenRotation = next->_rotation - _rotation;
    else
        _betweenRotation = 0;
}

void RotationFrame::onApply(float percent)
{
    // With no difference the node is left alone, so a value set elsewhere since the key was
    // entered is not overwritten.
    if (_node && _betweenRotation != 0)
        _node->setRotation(lerp(_rotation, _betweenRotation, percent));
}

// --- SkewFrame and RotationSkewFrame ---

SkewFrame::SkewFrame() = default;

// Does not test the node; both callers do so first. Being virtual, it lets RotationSkewFrame reuse
// the entry and blending code below unchanged.
void SkewFrame::setAngles(float x, float y)
{
    _node->setSkewX(x);
    _node->setSkewY(y);
}

void SkewFrame::onEnter(Frame* nextFrame, int)
{
    if (!_node)
        return;
    setAngles(_skewX, _skewY);
    if (auto* next = dynamic_cast<SkewFrame*>(nextFrame); next && _tween) {
        _betweenSkewX = next->_skewX - _skewX;
        _betweenSkewY = next->_skewY - _skewY;
    } else {
        // The reset matters because a key can be entered more than once, and old differences would
        // otherwise keep moving the node.
        _betweenSkewX = _betweenSkewY = 0;
    }
}

void SkewFrame::onApply(float percent)
{
    // One changing axis is enough to write both; the other has a difference of 0 and gets its own
    // value again.
    if (_node && (_betweenSkewX != 0 || _betweenSkewY != 0))
        setAngles(lerp(_skewX, _betweenSkewX, percent), lerp(_skewY, _betweenSkewY, percent));
}

RotationSkewFrame::RotationSkewFrame() = default;

void RotationSkewFrame::setAngles(float x, float y)
{
    _node->setRotationSkewX(x);
    _node->setRotationSkewY(y);
}

// --- PositionFrame ---

PositionFrame::PositionFrame() = default;

void PositionFrame::onEnter(Frame* nextFrame, int)
{
    if (!_node)
        return;
    _node->setPosition(_position);
    if (auto* next = dynamic_cast<PositionFrame*>(nextFrame); next && _tween) {
        _betweenX = next->_position.x - _position.x;
        _betweenY = next->_position.y - _position.y;
    } else {
        _betweenX = _betweenY = 0;
    }
}

// Moves in a straight line, as both axes use the same share: from (10, 0) to (30, 40), 0.5 gives
// (20, 20).
void PositionFrame::onApply(float percent)
{
    if (_node && (_betweenX != 0 || _betweenY != 0))
        _node->setPosition(Vec2(lerp(_position.x, _betweenX, percent), lerp(_position.y, _betweenY, percent)));
}

// --- ScaleFrame ---

ScaleFrame::ScaleFrame() = default;

void ScaleFrame::onEnter(Frame* nextFrame, int)
{
    if (!_node)
        return;
    _node->setScaleX(_scaleX);
    _node->setScaleY(_scaleY);
    if (auto* next = dynamic_cast<ScaleFrame*>(nextFrame); next && _tween) {
        _betweenScaleX = next->_scaleX - _scaleX;
        _betweenScaleY = next->_scaleY - _scaleY;
    } else {
        _betweenScaleX = _betweenScaleY = 0;
    }
}

void ScaleFrame::onApply(float percent)
{
    if (!_node || (_betweenScaleX == 0 && _betweenScaleY == 0))
        return;
    _node->setScaleX(lerp(_scaleX, _betweenScaleX, percent));
    _node->setScaleY(lerp(_scaleY, _betweenScaleY, percent));
}

// --- AnchorPointFrame ---

AnchorPointFrame::AnchorPointFrame() = default;

void AnchorPointFrame::onEnter(Frame* nextFrame, int)
{
    if (!_node)
        return;
    _node->setAnchorPoint(_anchorPoint);
    if (auto* next = dynamic_cast<AnchorPointFrame*>(nextFrame); next && _tween)
        _between = next->_anchorPoint - _anchorPoint;
    else
        _between = Vec2::ZERO;
}

void AnchorPointFrame::onApply(float percent)
{
    if (_node && (_between.x != 0 || _between.y != 0))
        _node->setAnchorPoint(_anchorPoint + _between * percent);
}

// --- InnerActionFrame ---

InnerActionFrame::InnerActionFrame() { _tween = false; }

// A node that holds an action is asked directly, and its answer stands even when it is null. For
// other nodes the action must be running under the node's own tag; an action of another type gives
// null.
ActionTimeline* InnerActionFrame::innerAction() const
{
    if (auto* holder = dynamic_cast<ActionTimelineNode*>(_node))
        return holder->getActionTimeline();
    return _node ? dynamic_cast<ActionTimeline*>(_node->getActionByTag(_node->getTag())) : nullptr;
}

void InnerActionFrame::onEnter(Frame*, int)
{
    ActionTimeline* inner = innerAction();
    if (!inner)
        return;
    // Tested first, so a name or range set on the same frame has no effect for this type.
    if (_innerActionType == SingleFrame) {
        inner->gotoFrameAndPause(_singleFrameIndex);
        return;
    }
    int start = _startFrameIndex, end = _endFrameIndex;
    if (_enterWithName) {
        // The lookup below is made only for a name that exists. For an unknown one the nested
        // action is left as it was.
        if (!inner->IsAnimationInfoExists(_animationName)) {
            cocos2d::log("-----InnerActionFrame: no animation named %s----", _animationName.c_str());
            return;
        }
        const AnimationInfo& info = inner->getAnimationInfo(_animationName);
        start = info.startIndex;
        end = info.endIndex;
    }
    inner->gotoFrameAndPlay(start, end, _innerActionType == LoopAction);
}

// --- ColorFrame ---

ColorFrame::ColorFrame() = default;

// The differences are ints because they can be negative: going from 255 to 0 gives -255, which a
// colour channel cannot hold.
void ColorFrame::onEnter(Frame* nextFrame, int)
{
    if (!_node)
        return;
    _node->setColor(_color);
    if (auto* next = dynamic_cast<ColorFrame*>(nextFrame); next && _tween) {
        _betweenRed = next->_color.r - _color.r;
        _betweenGreen = next->_color.g - _color.g;
        _betweenBlue = next->_color.b - _color.b;
    } else {
        _betweenRed = _betweenGreen = _betweenBlue = 0;
    }
}

namespace {
uint8_t channel(uint8_t from, int between, float percent)
{
    // Easing can overshoot, so the result is clamped before the cast, which is undefined outside
    // the range. From 200 with a difference of 55, 1.1 gives about 260.5 and is cut to 255, while
    // 0.5 gives 227.5 and is truncated to 227.
    const float value = from + between * percent;
    return static_cast<uint8_t>(value <= 0 ? 0 : value >= 255 ? 255 : value);
}
} // namespace

void ColorFrame::onApply(float percent)
{
    if (!_node || (_betweenRed == 0 && _betweenGreen == 0 && _betweenBlue == 0))
        return;
    _node->setColor(Color3B(channel(_color.r, _betweenRed, percent), channel(_color.g, _betweenGreen, percent),
                            channel(_color.b, _betweenBlue, percent)));
}

// --- AlphaFrame ---

AlphaFrame::AlphaFrame() = default;

void AlphaFrame::onEnter(Frame* nextFrame, int)
{
    if (!_node)
        return;
    _node->setOpacity(_alpha);
    if (auto* next = dynamic_cast<AlphaFrame*>(nextFrame); next && _tween)
        _betweenAlpha = next->_alpha - _alpha;
    else
        _betweenAlpha = 0;
}

void AlphaFrame::onApply(float percent)
{
    // Shares the clamping with the colours, so an overshooting curve cannot wrap from opaque to
    // transparent.
    if (_node && _betweenAlpha != 0)
        _node->setOpacity(channel(_alpha, _betweenAlpha, percent));
}

// --- EventFrame ---

EventFrame::EventFrame()
{
    _tween = false;
    _enterWhenPassed = true;
}

// Uses the timeline and not the node, so it also works without a node. A frame outside a timeline,
// or in a timeline without an action, emits nothing.
void EventFrame::onEnter(Frame*, int)
{
    if (_timeline)
        if (ActionTimeline* action = _timeline->getActionTimeline())
            action->emitFrameEvent(this);
}

// --- ZOrderFrame ---

ZOrderFrame::ZOrderFrame() { _tween = false; }

void ZOrderFrame::onEnter(Frame*, int)
{
    if (_node)
        _node->setLocalZOrder(_zorder);
}


// --- factories and copies ---

VisibleFrame* VisibleFrame::create() { return made<VisibleFrame>(); }
Frame* VisibleFrame::clone() const { return copied(*this); }
TextureFrame* TextureFrame::create() { return made<TextureFrame>(); }
Frame* TextureFrame::clone() const { return copied(*this); }
RotationFrame* RotationFrame::create() { return made<RotationFrame>(); }
Frame* RotationFrame::clone() const { return copied(*this); }
SkewFrame* SkewFrame::create() { return made<SkewFrame>(); }
Frame* SkewFrame::clone() const { return copied(*this); }
RotationSkewFrame* RotationSkewFrame::create() { return made<RotationSkewFrame>(); }
// Needed although SkewFrame has a clone: the inherited one would build a plain SkewFrame, whose
// copy would set the skews instead of the rotation skews.
Frame* RotationSkewFrame::clone() const { return copied(*this); }
PositionFrame* PositionFrame::create() { return made<PositionFrame>(); }
Frame* PositionFrame::clone() const { return copied(*this); }
ScaleFrame* ScaleFrame::create() { return made<ScaleFrame>(); }
Frame* ScaleFrame::clone() const { return copied(*this); }
AnchorPointFrame* AnchorPointFrame::create() { return made<AnchorPointFrame>(); }
Frame* AnchorPointFrame::clone() const { return copied(*this); }
InnerActionFrame* InnerActionFrame::create() { return made<InnerActionFrame>(); }
Frame* InnerActionFrame::clone() const { return copied(*this); }
ColorFrame* ColorFrame::create() { return made<ColorFrame>(); }
Frame* ColorFrame::clone() const { return copied(*this); }
AlphaFrame* AlphaFrame::create() { return made<AlphaFrame>(); }
Frame* AlphaFrame::clone() const { return copied(*this); }
EventFrame* EventFrame::create() { return made<EventFrame>(); }
// Copying does not run the default constructor, so the copy acts when passed over only because the
// base copy constructor carries that flag across.
Frame* EventFrame::clone() const { return copied(*this); }
ZOrderFrame* ZOrderFrame::create() { return made<ZOrderFrame>(); }
Frame* ZOrderFrame::clone() const { return copied(*this); }

} // namespace timeline
} // namespace cocostudio
