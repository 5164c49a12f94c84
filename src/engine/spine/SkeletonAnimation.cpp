/*
 * Connects an AnimationState to a skeleton node. The state exists only when the skeleton loaded;
 * without it the calls forwarded to it do nothing or answer null or false. Each update advances
 * the tracks and delivers listener calls, then writes the pose into the skeleton, then recomputes
 * the world transforms.
 */
#include "engine/spine/SkeletonAnimation.h"

#include "engine/2d/NodeEventGuard.h"

namespace spine {

SkeletonAnimation* SkeletonAnimation::createWithFile(const std::string& skeletonDataFile,
                                                     const std::string& atlasFile, float scale)
{
    // A constructor cannot return failure, so the outcome of loading is asked for afterwards and
    // passed on with the node.
    auto* node = new SkeletonAnimation(skeletonDataFile, atlasFile, scale);
    return autoreleaseIfInitialised(node, node->isLoaded());
}

SkeletonAnimation::SkeletonAnimation(const std::string& skeletonDataFile, const std::string& atlasFile, float scale)
    : SkeletonRenderer(skeletonDataFile, atlasFile, scale)
{
    if (!isLoaded())
        return;
    _state = std::make_unique<AnimationState>(std::make_shared<AnimationStateData>(getSkeletonData()));
    scheduleUpdate();
}

void SkeletonAnimation::update(float deltaTime)
{
    if (!_state)
        return;
    // A listener may remove this node, or release its last reference: it
    // stays until the update ends, and once out of its tree hears no more.
    cocos2d::NodeEventGuard guard(this);
    // The predicate is asked during delivery and ends it once a listener has taken the node out of
    // its tree. It may capture the guard by reference because both last only for this call.
    _state->update(deltaTime * getTimeScale(), [&guard] { return !guard.leftTree(); });
    // The tracks write local bone values, which updateWorldTransform then turns into world ones;
    // in the other order the world values would lag a frame behind.
    _state->apply(*getSkeleton());
    getSkeleton()->updateWorldTransform();
}

bool SkeletonAnimation::setMix(const std::string& fromAnimation, const std::string& toAnimation, float duration)
{
    return _state && _state->getData().setMix(fromAnimation, toAnimation, duration);
}

// The entry stays owned by the state, so the caller must not delete it.
TrackEntry* SkeletonAnimation::setAnimation(int trackIndex, const std::string& name, bool loop)
{
    return _state ? _state->setAnimation(trackIndex, name, loop) : nullptr;
}

TrackEntry* SkeletonAnimation::addAnimation(int trackIndex, const std::string& name, bool loop, float delay)
{
    return _state ? _state->addAnimation(trackIndex, name, loop, delay) : nullptr;
}

TrackEntry* SkeletonAnimation::getCurrent(int trackIndex) const
{
    return _state ? _state->getCurrent(trackIndex) : nullptr;
}

void SkeletonAnimation::clearTracks()
{
    if (_state)
        _state->clearTracks();
}

void SkeletonAnimation::clearTrack(int trackIndex)
{
    if (_state)
        _state->clearTrack(trackIndex);
}

// The four listeners set on the state hear the entries of all tracks. Setting one replaces the
// former of its kind.
void SkeletonAnimation::setStartListener(const StartListener& listener)
{
    if (_state)
        _state->onStart = listener;
}

void SkeletonAnimation::setEndListener(const EndListener& listener)
{
    if (_state)
        _state->onEnd = listener;
}

void SkeletonAnimation::setCompleteListener(const CompleteListener& listener)
{
    if (_state)
        _state->onComplete = listener;
}

void SkeletonAnimation::setEventListener(const EventListener& listener)
{
    if (_state)
        _state->onEvent = listener;
}

// The four track setters store the listener on one entry only. They accept null, so the result of
// setAnimation or addAnimation can be passed in unchecked. Because start is delivered by the next
// update, a listener set right after setAnimation is still in time for it.
void SkeletonAnimation::setTrackStartListener(TrackEntry* entry, const StartListener& listener)
{
    if (entry)
        entry->onStart = listener;
}

void SkeletonAnimation::setTrackEndListener(TrackEntry* entry, const EndListener& listener)
{
    if (entry)
        entry->onEnd = listener;
}

void SkeletonAnimation::setTrackCompleteListener(TrackEntry* entry, const CompleteListener& listener)
{
    if (entry)
        entry->onComplete = listener;
}

void SkeletonAnimation::setTrackEventListener(TrackEntry* entry, const EventListener& listener)
{
    if (entry)
        entry->onEvent = listener;
}

} // namespace spine
