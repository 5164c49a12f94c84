/*
 * Advances animation time, counted in frames, and turns it into bone poses and events. A
 * movement's clock starts at minus the blend-in length, crosses 0 where the movement proper begins
 * and ends or wraps at its duration. Each update moves the clock, queues the events it crossed and
 * poses the bones through their tweens, which mix the keys around the frame. Callbacks run last,
 * since they may restart, stop or remove what is playing, and only then does a list of movements
 * go on to its next entry.
 */
#include "engine/cocostudio/ArmatureAnimation.h"

#include <algorithm>
#include <cmath>

#include "engine/2d/NodeEventGuard.h"
#include "engine/base/FiniteValue.h"
#include "engine/base/Log.h"
#include "engine/cocostudio/Armature.h"

using namespace cocos2d;

namespace cocostudio {

namespace {
// Frame positions reached by sums of 1/60 s steps land a hair short.
constexpr float kFrameEpsilon = 1e-3f;
} // namespace

// Resets the clock only. No pose is applied, so the bones stay as the last update left them.
void ProcessBase::stop()
{
    _isComplete = true;
    _isPlaying = false;
    _currentFrame = 0;
}

void ProcessBase::setProcessScale(float scale)
{
    setSpeedValue("ProcessBase setProcessScale", _processScale, scale);
}

void ProcessBase::update(float dt)
{
    if (!_isPlaying || _isPause || _isComplete)
        return;
    const float previous = _currentFrame;
    // Seconds become frames here: a dt of two kFrameSeconds at scale 1.5 adds 3 frames.
    _currentFrame += dt / kFrameSeconds * _processScale;
    // A negative duration turns the end test off, so the clock runs on.
    if (_rawDuration >= 0 && _currentFrame >= _rawDuration - kFrameEpsilon) {
        if (_loop && _rawDuration > 0) {
            // The overshoot is kept: with duration 30, frame 31.5 wraps to 1.5. A remainder within
            // the tolerance of either end becomes 0, or 29.9995 would count as a second loop end
            // on the next update.
            _currentFrame = std::fmod(std::max(_currentFrame, 0.0f), static_cast<float>(_rawDuration));
            if (_currentFrame >= _rawDuration - kFrameEpsilon || _currentFrame < kFrameEpsilon)
                _currentFrame = 0;
        } else {
            // A looping process of length 0 also lands here and completes, as fmod by zero would
            // give no number.
            _currentFrame = static_cast<float>(_rawDuration);
            _isComplete = true;
            _isPlaying = false;
        }
    }
    updateHandler(previous);
}

// ---------------------------------------------------------------------------------------------
Tween* Tween::create(Bone* bone)
{
    auto* tween = new Tween();
    return autoreleaseIfInitialised(tween, tween->init(bone));
}

bool Tween::init(Bone* bone)
{
    _bone = bone;
    // Null if the bone has no armature yet; startMovement sets the animation again before each
    // play.
    _animation = bone && bone->getArmature() ? bone->getArmature()->getAnimation() : nullptr;
    return true;
}

void Tween::play(MovementBoneData* movementBoneData, int durationTo, int durationTween, int loop, int tweenEasing)
{
    _movementBoneData = movementBoneData;
    _durationTo = std::max(durationTo, 0);
    _rawDuration = movementBoneData ? static_cast<int>(movementBoneData->duration) : 0;
    // Stretches the movement to durationTween frames: 20 frames over 40 give a scale of 0.5.
    _processScale = durationTween > 0 && _rawDuration > 0 ? static_cast<float>(_rawDuration) / durationTween : 1.0f;
    _loop = loop > 0;
    (void)tweenEasing; // each key carries its own easing
    // Keeps the pose the bone has now as the start of the blend-in. This must happen before
    // applyFrame writes over it.
    if (_bone && _bone->getTweenData())
        _blendFrom.copy(_bone->getTweenData());
    _currentFrame = static_cast<float>(-_durationTo);
    _isPlaying = true;
    _isPause = false;
    _isComplete = false;
}

// The index is not clamped: past the last key the last pose holds, and a negative index shows part
// of the blend-in, or frame 0 if there is none.
void Tween::gotoAndPlay(int frameIndex)
{
    _currentFrame = static_cast<float>(frameIndex);
    _isPlaying = true;
    _isPause = false;
    _isComplete = false;
    applyFrame(_currentFrame);
}

void Tween::gotoAndPause(int frameIndex)
{
    // gotoAndPlay clears the pause flag, so pausing has to come second.
    gotoAndPlay(frameIndex);
    pause();
}

void Tween::updateHandler(float) { applyFrame(_currentFrame); }

// Takes the last key not past the frame, or the first key if all are later, and mixes it with its
// successor. The list must be in rising frame order. With keys at 0, 10 and 20, frame 13 mixes key
// 10 with key 20 at t = 0.3, before easing.
void Tween::poseAt(float frame, FrameData& out) const
{
    FrameData* key = nullptr;
    FrameData* next = nullptr;
    if (_movementBoneData) {
        const auto& frames = _movementBoneData->frameList;
        for (auto at = frames.begin(); at != frames.end(); ++at) {
            if (!key || (*at)->frameID <= frame + kFrameEpsilon) {
                key = *at;
                next = at + 1 != frames.end() ? *(at + 1) : nullptr;
            }
        }
    }
    if (!key) {
        out.copy(nullptr);
        return;
    }
    out.copyFrame(*key);
    // In these cases the key's pose holds unmixed. The frameID test also keeps two keys on one
    // frame from dividing by zero below.
    if (!next || !key->isTween || key->tweenEasing >= TWEEN_EASING_MAX || next->frameID <= key->frameID ||
        frame <= key->frameID)
        return;
    const float t = std::min(1.0f, (frame - key->frameID) / static_cast<float>(next->frameID - key->frameID));
    const int zOrder = key->zOrder;
    out.blend(*key, *next, tweenProgress(key->tweenEasing, t));
    // Draw order changes at keys instead of sliding between them, so the earlier key's value is
    // put back.
    out.zOrder = zOrder;
}

void Tween::applyFrame(float frame)
{
    // A bone without movement data keeps the pose it has.
    if (!_bone || !_bone->getTweenData() || _bone->getIgnoreMovementBoneData() || !_movementBoneData)
        return;
    FrameData* pose = _bone->getTweenData();
    if (frame < 0 && _durationTo > 0) {
        FrameData target;
        poseAt(0, target);
        const int displayIndex = target.displayIndex;
        // Negative frames run from the saved pose to the movement's frame 0: with a blend-in of
        // 10, frame -4 is 0.6 of the way. The target's display shows from the start of the blend,
        // as an index has no halfway value.
        pose->blend(_blendFrom, target, (static_cast<float>(_durationTo) + frame) / _durationTo);
        pose->displayIndex = displayIndex;
    } else {
        poseAt(std::max(frame, 0.0f), *pose);
    }
    _bone->applyPose();
}

// Appends the keys after from, up to and including to; a negative from lets frame 0 in.
void Tween::keysPassed(float from, float to, std::vector<FrameData*>& out) const
{
    if (!_movementBoneData)
        return;
    for (FrameData* key : _movementBoneData->frameList) {
        const float at = static_cast<float>(key->frameID);
        // Both ends use the same tolerance, so no key is reported twice: reaching 4.9995 reports
        // key 5, and the next range starting at 4.9995 leaves it out.
        const bool after = from < 0 ? at >= 0 : at > from + kFrameEpsilon;
        if (after && at <= to + kFrameEpsilon)
            out.push_back(key);
    }
}

// ---------------------------------------------------------------------------------------------
ArmatureAnimation* ArmatureAnimation::create(Armature* armature)
{
    auto* animation = new ArmatureAnimation();
    return autoreleaseIfInitialised(animation, animation->init(armature));
}

ArmatureAnimation::~ArmatureAnimation()
{
    if (_animationData)
        _animationData->release();
}

bool ArmatureAnimation::init(Armature* armature)
{
    // Not retained; updateHandler keeps the armature alive only while it delivers events.
    _armature = armature;
    return true;
}

void ArmatureAnimation::setAnimationData(AnimationData* data)
{
    if (data == _animationData)
        return;
    // Retained before the old data is released, in case the old data holds the last reference to
    // the new.
    if (data)
        data->retain();
    if (_animationData)
        _animationData->release();
    _animationData = data;
}

ssize_t ArmatureAnimation::getMovementCount() const
{
    return _animationData ? _animationData->getMovementCount() : 0;
}

void ArmatureAnimation::play(const std::string& movementName, int durationTo, int loop)
{
    // Looked up before anything changes, so an unknown name leaves the current movement and list
    // running.
    MovementData* movement = _animationData ? _animationData->getMovement(movementName) : nullptr;
    if (!movement) {
        log("Armature animation: no movement %s", movementName.c_str());
        return;
    }
    _movementList.clear();
    startMovement(movement, durationTo, loop);
}

void ArmatureAnimation::playWithIndex(int index, int durationTo, int loop)
{
    if (!_animationData || index < 0 || index >= static_cast<int>(_animationData->movementNames.size())) {
        log("Armature animation: no movement at index %d", index);
        return;
    }
    play(_animationData->movementNames[static_cast<size_t>(index)], durationTo, loop);
}

void ArmatureAnimation::playWithNames(const std::vector<std::string>& names, int durationTo, bool loop)
{
    _movementList.clear();
    // Unknown names are dropped here, which lets playNextInList use each lookup without a null
    // test. If none remain, the current movement simply continues.
    for (const std::string& name : names)
        if (_animationData && _animationData->getMovement(name))
            _movementList.push_back(name);
    _movementListLoop = loop;
    _movementListIndex = 0;
    _durationTo = durationTo;
    playNextInList();
}

void ArmatureAnimation::playWithIndexes(const std::vector<int>& indexes, int durationTo, bool loop)
{
    std::vector<std::string> names;
    for (int index : indexes)
        if (_animationData && index >= 0 && index < static_cast<int>(_animationData->movementNames.size()))
            names.push_back(_animationData->movementNames[static_cast<size_t>(index)]);
    playWithNames(names, durationTo, loop);
}

void ArmatureAnimation::playNextInList()
{
    if (_movementList.empty())
        return;
    if (_movementListIndex >= _movementList.size()) {
        if (!_movementListLoop)
            return;
        _movementListIndex = 0;
    }
    const int durationTo = _durationTo;
    // Entries play with loop 0: a looping one would never complete, and the list would not move
    // on.
    startMovement(_animationData->getMovement(_movementList[_movementListIndex++]), durationTo, 0);
}

void ArmatureAnimation::startMovement(MovementData* movement, int durationTo, int loop)
{
    _movement = movement;
    _movementID = movement->name;
    _rawDuration = movement->duration;
    // A negative argument means the movement's own setting, here and for loop; 0 means no blend-in
    // or no looping.
    _durationTo = durationTo < 0 ? movement->durationTo : durationTo;
    _loop = loop < 0 ? movement->loop : loop > 0;
    _processScale = movement->scale *
                    (movement->durationTween > 0 && movement->duration > 0
                         ? static_cast<float>(movement->duration) / movement->durationTween
                         : 1.0f);
    _currentFrame = static_cast<float>(-_durationTo);
    _isPlaying = true;
    _isPause = false;
    _isComplete = false;
    _started = false;
    _keysFromStart = true;
    if (!_armature)
        return;
    // All tweens must save their current pose in play before poseBones overwrites it.
    for (const auto& entry : _armature->getBoneDic()) {
        Bone* bone = entry.second;
        MovementBoneData* boneData = movement->getMovementBoneData(entry.first);
        bone->getTween()->setAnimation(this);
        bone->getTween()->play(boneData, _durationTo, movement->durationTween, _loop ? 1 : 0, movement->tweenEasing);
    }
    // Posing now shows the start without waiting for an update: frame 0, or the old pose if there
    // is a blend-in.
    poseBones(_currentFrame);
}

void ArmatureAnimation::poseBones(float frame)
{
    if (!_armature)
        return;
    // Passes the animation's frame straight to each tween, whose own clock is not consulted, so
    // the bones stay in step.
    for (Bone* bone : _armature->getBoneList())
        bone->getTween()->applyFrame(frame);
}

void ArmatureAnimation::gotoAndPlay(int frameIndex)
{
    if (!_movement)
        return;
    // Clamped to the movement: with duration 30, 45 becomes 30 and -3 becomes 0, so a jump also
    // ends any blend-in.
    _currentFrame = static_cast<float>(std::max(0, std::min(frameIndex, _rawDuration)));
    _keysFromStart = true;
    _isPlaying = true;
    _isPause = false;
    _isComplete = false;
    poseBones(_currentFrame);
}

void ArmatureAnimation::gotoAndPause(int frameIndex)
{
    gotoAndPlay(frameIndex);
    pause();
}

void ArmatureAnimation::stop()
{
    ProcessBase::stop();
    // ProcessBase::stop leaves _isComplete true, so only the empty list keeps a stop made in a
    // callback from starting the next entry.
    _movementList.clear();
}

void ArmatureAnimation::setSpeedScale(float speedScale)
{
    setSpeedValue("ArmatureAnimation setSpeedScale", _speedScale, speedScale);
}

void ArmatureAnimation::update(float dt)
{
    if (!_isPlaying || _isPause || _isComplete || !_movement)
        return;
    const float previous = _currentFrame;
    // A negative speed takes frame 3 minus 5 to 0, while a blend-in at -4 stays at -4.
    const float next = _currentFrame + dt / kFrameSeconds * _processScale * _speedScale;
    // Time that overflows ends the pass; time running backwards stops at the
    // movement's start, so frame numbers stay within an int.
    _currentFrame = std::isfinite(next) ? std::max(next, std::min(previous, 0.0f)) : static_cast<float>(_rawDuration);
    updateHandler(previous);
}

void ArmatureAnimation::updateHandler(float previous)
{
    // START waits for the first update, so play itself calls no listener.
    if (!_started) {
        _started = true;
        _movementEvents.push_back({MovementEventType::START, _movementID});
    }
    const float duration = static_cast<float>(_rawDuration);
    // Keys are reported after the frame an update starts from, except on the
    // first update after a start or a jump, which reports that frame's keys too.
    if (_keysFromStart) {
        _keysFromStart = false;
        // After a jump to 10 the range starts at 9.998, far enough below for the key at 10 to pass
        // the tolerance in keysPassed.
        previous -= 2 * kFrameEpsilon;
    }
    // Frame ranges crossed, for frame events: at most the end of a loop (its
    // last frame included) and the start of the next (its frame 0 included).
    std::pair<float, float> spans[2];
    int spanCount = 0;
    auto addSpan = [&spans, &spanCount](float from, float to) { spans[spanCount++] = {from, to}; };
    if (_currentFrame >= duration - kFrameEpsilon) {
        if (_loop && _rawDuration > 0) {
            // With duration 30, going from 28 to 33 gives the ranges 28 to 30 and -1 to 3. A step
            // over several loops still gives two ranges and one LOOP_COMPLETE.
            addSpan(previous, duration);
            _currentFrame = std::fmod(_currentFrame, duration);
            if (_currentFrame >= duration - kFrameEpsilon || _currentFrame < kFrameEpsilon)
                _currentFrame = 0;
            addSpan(-1.0f, _currentFrame);
            _movementEvents.push_back({MovementEventType::LOOP_COMPLETE, _movementID});
        } else {
            addSpan(previous, duration);
            _currentFrame = duration;
            _isComplete = true;
            _isPlaying = false;
            _movementEvents.push_back({MovementEventType::COMPLETE, _movementID});
        }
    } else {
        addSpan(previous, _currentFrame);
    }
    if (_armature && _frameCallback) {
        std::vector<FrameData*> keys;
        for (const auto& entry : _armature->getBoneDic()) {
            for (int s = 0; s < spanCount; ++s) {
                const auto& span = spans[s];
                keys.clear();
                // Skips ranges that end in the blend-in. One ending at -0.0005 would otherwise
                // report frame 0 within tolerance, and the next update would report it again.
                if (span.second >= 0)
                    entry.second->getTween()->keysPassed(span.first, span.second, keys);
                for (FrameData* key : keys)
                    if (!key->strEvent.empty())
                        _frameEvents.push_back({entry.second, key->strEvent, key->frameID, getCurrentFrameIndex()});
            }
        }
    }
    // Bones are posed before any callback runs, so listeners see the new frame.
    poseBones(_currentFrame);
    if (_frameEvents.empty() && _movementEvents.empty())
        return;

    // Callbacks may play, stop or drop the armature or remove a bone: deliver
    // from copies, with the armature and the events' bones kept alive; a bone
    // that left the armature is reported no more, and an armature that left
    // its tree reports nothing more.
    std::vector<FrameEvent> frameEvents;
    std::vector<MovementEvent> movementEvents;
    // Swapping empties the queues, so an update made inside a callback does not deliver these
    // events again.
    frameEvents.swap(_frameEvents);
    movementEvents.swap(_movementEvents);
    Armature* armature = _armature;
    NodeEventGuard keepArmature(armature);
    auto armatureLeft = [&keepArmature, armature] { return armature && keepArmature.leftTree(); };
    // A callback may make the armature drop this animation, so it holds itself until the end. The
    // loops below leave by break, not return, so that every retain meets its release.
    retain();
    for (const FrameEvent& event : frameEvents)
        event.bone->retain();
    bool completed = false;
    for (const FrameEvent& event : frameEvents) {
        if (armatureLeft())
            break;
        if (_frameCallback && event.bone->getArmature() == armature)
            _frameCallback(event.bone, event.name, event.origin, event.current);
    }
    for (const MovementEvent& event : movementEvents) {
        if (armatureLeft())
            break;
        completed = completed || event.type == MovementEventType::COMPLETE;
        if (_movementCallback)
            _movementCallback(_armature, event.type, event.id);
    }
    // A callback that started another movement has cleared _isComplete, and the list must not play
    // over it.
    if (completed && _isComplete && !_movementList.empty() && !armatureLeft())
        playNextInList();
    for (const FrameEvent& event : frameEvents)
        event.bone->release();
    // This may destroy the object, so no member may be used after it.
    release();
}

} // namespace cocostudio
