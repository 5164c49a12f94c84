#include "engine/spine/AnimationState.h"

#include <algorithm>
#include <cmath>

#include "engine/base/FiniteValue.h"
#include "engine/base/Log.h"
#include "engine/spine/Skeleton.h"

namespace spine {

namespace {

// Unlinks a queue entry by entry: dropped whole, a long queue would nest one
// destructor call per entry.
void releaseQueue(std::shared_ptr<TrackEntry> entry)
{
    while (entry)
        entry = std::move(entry->next);
}

} // namespace

bool AnimationStateData::setMix(const std::string& from, const std::string& to, float duration)
{
    if (!cocos2d::acceptFinite("spine setMix", {duration}))
        return false;
    const Animation* a = _data->findAnimation(from);
    const Animation* b = _data->findAnimation(to);
    if (!a || !b) {
        cocos2d::log("-----spine setMix: no animation %s-----", (a ? to : from).c_str());
        return false;
    }
    _mixes[{a, b}] = duration;
    return true;
}

float AnimationStateData::getMix(const Animation* from, const Animation* to) const
{
    auto found = _mixes.find({from, to});
    return found == _mixes.end() ? defaultMix : found->second;
}

const Animation* AnimationState::findAnimation(int trackIndex, const std::string& name) const
{
    if (trackIndex < 0 || trackIndex > kMaxTracks) {
        cocos2d::log("-----spine: track index %d is out of range-----", trackIndex);
        return nullptr;
    }
    const Animation* animation = _data->getSkeletonData().findAnimation(name);
    if (!animation)
        cocos2d::log("-----spine: no animation %s-----", name.c_str());
    return animation;
}

AnimationState::~AnimationState()
{
    for (const auto& entry : _tracks)
        if (entry)
            releaseQueue(std::move(entry->next));
}

TrackEntry* AnimationState::getCurrent(int trackIndex) const
{
    if (trackIndex < 0 || static_cast<size_t>(trackIndex) >= _tracks.size())
        return nullptr;
    return _tracks[trackIndex].get();
}

void AnimationState::setCurrent(int trackIndex, std::shared_ptr<TrackEntry> entry)
{
    if (static_cast<size_t>(trackIndex) >= _tracks.size()) {
        _tracks.resize(trackIndex + 1);
        _queueTails.resize(trackIndex + 1);
    }
    entry->trackIndex = trackIndex;
    if (std::shared_ptr<TrackEntry> old = std::move(_tracks[trackIndex])) {
        _pending.push_back({Kind::End, old});
        // The replaced entry keeps no links: it may be the new entry's previous.
        releaseQueue(std::move(old->next));
        const float mix = _data->getMix(old->animation, entry->animation);
        if (mix > 0) {
            old->previous.reset();
            entry->previous = std::move(old);
            entry->mixDuration = mix;
            entry->mixTime = 0;
        }
    }
    // An entry taken from the head of the queue keeps the rest of it, and the tail.
    if (!entry->next)
        _queueTails[trackIndex] = entry.get();
    _tracks[trackIndex] = entry;
    _pending.push_back({Kind::Start, std::move(entry)});
}

TrackEntry* AnimationState::setAnimation(int trackIndex, const std::string& name, bool loop)
{
    const Animation* animation = findAnimation(trackIndex, name);
    if (!animation)
        return nullptr;
    auto entry = std::make_shared<TrackEntry>();
    entry->animation = animation;
    entry->loop = loop;
    setCurrent(trackIndex, entry);
    return entry.get();
}

TrackEntry* AnimationState::addAnimation(int trackIndex, const std::string& name, bool loop, float delay)
{
    const Animation* animation = findAnimation(trackIndex, name);
    if (!animation)
        return nullptr;
    if (!cocos2d::acceptFinite("spine addAnimation", {delay}))
        return nullptr;
    auto entry = std::make_shared<TrackEntry>();
    entry->animation = animation;
    entry->loop = loop;
    entry->trackIndex = trackIndex;
    if (!getCurrent(trackIndex)) {
        setCurrent(trackIndex, entry);
        return entry.get();
    }
    TrackEntry* last = _queueTails[trackIndex];
    // Only an entry linked by hand lies past the tail.
    while (last->next)
        last = last->next.get();
    if (delay <= 0)
        delay += last->animation->getDuration();
    entry->delay = std::max(0.0f, delay);
    last->next = entry;
    _queueTails[trackIndex] = entry.get();
    return entry.get();
}

void AnimationState::clearTrack(int trackIndex)
{
    if (trackIndex < 0 || static_cast<size_t>(trackIndex) >= _tracks.size() || !_tracks[trackIndex])
        return;
    std::shared_ptr<TrackEntry> old = std::move(_tracks[trackIndex]);
    _queueTails[trackIndex] = nullptr;
    old->previous.reset();
    releaseQueue(std::move(old->next));
    _pending.push_back({Kind::End, std::move(old)});
}

void AnimationState::clearTracks()
{
    for (size_t i = 0; i < _tracks.size(); ++i)
        clearTrack(static_cast<int>(i));
    _tracks.clear();
    _queueTails.clear();
}

namespace {

// A pass count as an int: huge counts (a tiny duration, a huge time scale) saturate.
int passCount(float passes)
{
    constexpr float kMost = 2147483520.0f; // the largest float below 2^31
    return passes > 0 ? static_cast<int>(std::min(passes, kMost)) : 0;
}

} // namespace

// Moves the entry's clock on and notes the events it passed and the loops it completed.
void AnimationState::advance(const std::shared_ptr<TrackEntry>& entry, float delta)
{
    if (delta < 0) {
        entry->time = std::max(0.0f, entry->time + delta);
        // Back at the start, the entry plays as if it had not yet: its events at 0 come again.
        entry->lastTime = entry->time > 0 ? entry->time : -1.0f;
        return;
    }
    const float from = entry->lastTime < 0 ? -1.0f : entry->time;
    entry->time += delta;
    const float to = entry->time;
    entry->lastTime = to;
    const Animation& animation = *entry->animation;
    const float duration = animation.getDuration();

    auto noteEvents = [&](float windowFrom, float windowTo) {
        _eventScratch.clear();
        animation.collectEvents(windowFrom, windowTo, &_eventScratch);
        for (const Event* event : _eventScratch)
            _pending.push_back({Kind::Event, entry, 0, event});
    };
    auto noteComplete = [&](int loopCount) { _pending.push_back({Kind::Complete, entry, loopCount}); };

    if (!entry->loop || duration <= 0) {
        if (from >= duration)
            return;
        noteEvents(from, std::min(to, duration));
        if (to >= duration)
            noteComplete(1);
        return;
    }
    const float firstPass = from < 0 ? 0.0f : std::floor(from / duration);
    const float lastPass = std::floor(to / duration);
    const float passFrom = from < 0 ? -1.0f : from - firstPass * duration;
    if (lastPass == firstPass) {
        noteEvents(passFrom, to - firstPass * duration);
        return;
    }
    noteEvents(passFrom, duration);
    noteComplete(passCount(firstPass + 1));
    // A step over several passes reports only the last of the skipped ones.
    if (lastPass > firstPass + 1)
        noteComplete(passCount(lastPass));
    const float rest = to - lastPass * duration;
    if (rest > 0)
        noteEvents(-1.0f, rest);
}

void AnimationState::update(float delta, const std::function<bool()>& goOn)
{
    delta *= timeScale;
    for (size_t i = 0; i < _tracks.size(); ++i) {
        std::shared_ptr<TrackEntry> entry = _tracks[i];
        if (!entry)
            continue;
        const float step = delta * entry->timeScale;
        // A scale no float can hold (or a scale that is not a number) moves nothing.
        if (!std::isfinite(step))
            continue;
        if (entry->previous) {
            entry->previous->time = std::max(0.0f, entry->previous->time + step);
            entry->mixTime = std::max(0.0f, entry->mixTime + step);
            if (entry->mixTime >= entry->mixDuration)
                entry->previous.reset();
        }
        advance(entry, step);
        if (entry->next && entry->time >= entry->next->delay) {
            std::shared_ptr<TrackEntry> next = std::move(entry->next);
            // The time past the switch is played by the next entry from the next update on.
            next->time = entry->time - next->delay;
            setCurrent(static_cast<int>(i), std::move(next));
        }
    }
    std::vector<Pending> batch;
    batch.swap(_pending);
    for (const Pending& pending : batch) {
        if (goOn && !goOn())
            break;
        deliver(pending);
    }
}

void AnimationState::deliver(const Pending& pending)
{
    // Copies: a listener may replace the listener that runs. The batch keeps
    // the entry alive while its listeners run.
    const TrackEntry& entry = *pending.entry;
    switch (pending.kind) {
    case Kind::Start:
        if (StartListener own = entry.onStart)
            own(entry);
        if (StartListener all = onStart)
            all(entry);
        break;
    case Kind::End:
        if (EndListener own = entry.onEnd)
            own(entry);
        if (EndListener all = onEnd)
            all(entry);
        break;
    case Kind::Complete:
        if (CompleteListener own = entry.onComplete)
            own(entry, pending.loopCount);
        if (CompleteListener all = onComplete)
            all(entry, pending.loopCount);
        break;
    case Kind::Event:
        if (EventListener own = entry.onEvent)
            own(entry, pending.event);
        if (EventListener all = onEvent)
            all(entry, pending.event);
        break;
    }
}

void AnimationState::apply(Skeleton& skeleton) const
{
    for (const auto& entry : _tracks) {
        if (!entry)
            continue;
        float alpha = 1;
        if (entry->previous) {
            entry->previous->animation->apply(skeleton, entry->previous->time, entry->previous->loop, 1);
            alpha = std::min(1.0f, entry->mixTime / entry->mixDuration);
        }
        entry->animation->apply(skeleton, entry->time, entry->loop, alpha);
    }
}

} // namespace spine
