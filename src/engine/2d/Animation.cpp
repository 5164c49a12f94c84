/*
 * Builds animations from sprite frames, textures or image files and keeps the total of delay units
 * in step with the frame list. That total changes only where the list does, in setFrames,
 * addSpriteFrame and initWithSpriteFrames, and getDuration multiplies it by the delay per unit.
 * Adding a file or a texture ends in addSpriteFrame, while clone goes through
 * initWithAnimationFrames to setFrames.
 */
#include "engine/2d/Animation.h"
#include "engine/base/FiniteValue.h"

#include "engine/2d/SpriteFrame.h"
#include "engine/2d/TextureFile.h"
#include "engine/2d/Director.h"
#include "engine/base/Log.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureCache.h"

namespace cocos2d {

// --- AnimationFrame ------------------------------------------------------------------------

AnimationFrame* AnimationFrame::create(SpriteFrame* spriteFrame, float delayUnits, const ValueMap& userInfo)
{
    auto* frame = new AnimationFrame();
    return autoreleaseIfInitialised(frame, frame->initWithSpriteFrame(spriteFrame, delayUnits, userInfo));
}

AnimationFrame::~AnimationFrame()
{
    CC_SAFE_RELEASE(_spriteFrame);
}

bool AnimationFrame::initWithSpriteFrame(SpriteFrame* spriteFrame, float delayUnits, const ValueMap& userInfo)
{
    // Checked before any field is written, so a refused delay leaves the frame as it was.
    if (!acceptFinite("AnimationFrame create", {delayUnits}))
        return false;
    setSpriteFrame(spriteFrame);
    _delayUnits = delayUnits;
    _userInfo = userInfo;
    return true;
}

void AnimationFrame::setSpriteFrame(SpriteFrame* frame)
{
    if (frame == _spriteFrame)
        return;
    // Retain comes before release: if the old frame held the last reference to the new one,
    // releasing first would destroy the frame about to be stored. Either pointer may be null.
    CC_SAFE_RETAIN(frame);
    CC_SAFE_RELEASE(_spriteFrame);
    _spriteFrame = frame;
}

AnimationFrame* AnimationFrame::clone() const
{
    auto* copy = new AnimationFrame();
    // The sprite frame is cloned too, so changes to the copy's frame do not show in the original.
    copy->initWithSpriteFrame(_spriteFrame ? _spriteFrame->clone() : nullptr, _delayUnits, _userInfo);
    copy->autorelease();
    return copy;
}

// --- Animation ------------------------------------------------------------------------------

Animation* Animation::create()
{
    auto* animation = new Animation();
    return autoreleaseIfInitialised(animation, animation->init());
}

Animation* Animation::create(const Vector<AnimationFrame*>& arrayOfAnimationFrameNames, float delayPerUnit,
                             unsigned int loops)
{
    auto* animation = new Animation();
    return autoreleaseIfInitialised(animation,
                                    animation->initWithAnimationFrames(arrayOfAnimationFrameNames, delayPerUnit, loops));
}

Animation* Animation::createWithSpriteFrames(const Vector<SpriteFrame*>& arrayOfSpriteFrameNames, float delay,
                                             unsigned int loops)
{
    auto* animation = new Animation();
    return autoreleaseIfInitialised(animation, animation->initWithSpriteFrames(arrayOfSpriteFrameNames, delay, loops));
}

Animation::~Animation() = default;

bool Animation::init()
{
    // With a delay of 0 the duration stays 0, however many frames are added, until setDelayPerUnit
    // is called.
    return initWithSpriteFrames(Vector<SpriteFrame*>(), 0.0f, 1);
}

bool Animation::initWithSpriteFrames(const Vector<SpriteFrame*>& arrayOfSpriteFrameNames, float delay,
                                     unsigned int loops)
{
    if (!acceptFinite("Animation create", {delay}))
        return false;
    _delayPerUnit = delay;
    _loops = loops;
    // List and total are both reset before the loop, because addSpriteFrame adds to both; a second
    // init therefore replaces the frames instead of extending them.
    _frames.clear();
    _totalDelayUnits = 0.0f;
    for (SpriteFrame* frame : arrayOfSpriteFrameNames)
        addSpriteFrame(frame);
    return true;
}

bool Animation::initWithAnimationFrames(const Vector<AnimationFrame*>& arrayOfAnimationFrameNames, float delayPerUnit,
                                        unsigned int loops)
{
    if (!acceptFinite("Animation create", {delayPerUnit}))
        return false;
    _delayPerUnit = delayPerUnit;
    _loops = loops;
    setFrames(arrayOfAnimationFrameNames);
    return true;
}

void Animation::setFrames(const Vector<AnimationFrame*>& frames)
{
    _frames = frames;
    // Summed afresh from the new list: frames of 1, 2 and 0.5 units give 3.5, which at 0.1 seconds
    // per unit lasts 0.35 seconds. Set a frame's delay units before passing it in, as later
    // changes to the frame are not added up here.
    _totalDelayUnits = 0.0f;
    for (const AnimationFrame* frame : _frames)
        _totalDelayUnits += frame->getDelayUnits();
}

void Animation::addSpriteFrame(SpriteFrame* frame)
{
    // Null frames are skipped without counting: a list of three with one null gives two frames and
    // a total of 2 units.
    if (!frame)
        return;
    _frames.pushBack(AnimationFrame::create(frame, 1.0f, ValueMap()));
    _totalDelayUnits += 1.0f;
}

void Animation::addSpriteFrameWithFile(const std::string& filename)
{
    Texture2D* texture = loadTextureFile(filename, "Animation");
    if (!texture)
        return;
    const Size size = texture->getContentSize();
    addSpriteFrame(SpriteFrame::createWithTexture(texture, Rect(0, 0, size.width, size.height)));
}

void Animation::addSpriteFrameWithTexture(Texture2D* texture, const Rect& rect)
{
    addSpriteFrame(SpriteFrame::createWithTexture(texture, rect));
}

Animation* Animation::clone() const
{
    auto* copy = new Animation();
    Vector<AnimationFrame*> frames;
    // Each frame is cloned, so the copy's delays and user information can be changed without
    // touching this animation.
    for (const AnimationFrame* frame : _frames)
        frames.pushBack(frame->clone());
    copy->initWithAnimationFrames(frames, _delayPerUnit, _loops);
    // Set separately because the init function has no parameter for it; without this line the copy
    // would fall back to false.
    copy->setRestoreOriginalFrame(_restoreOriginalFrame);
    copy->autorelease();
    return copy;
}

} // namespace cocos2d
