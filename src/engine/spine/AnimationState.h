#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/spine/SkeletonData.h"

namespace spine {

class Skeleton;
struct TrackEntry;

// Each listener is handed the entry that raised the call (its track index,
// its animation), which need not be the track's current entry: a replaced
// or cleared entry ends, and a completed one may have been followed by the
// next in its queue, before the listener runs.
using StartListener = std::function<void(const TrackEntry& entry)>;
using EndListener = std::function<void(const TrackEntry& entry)>;
using CompleteListener = std::function<void(const TrackEntry& entry, int loopCount)>;
using EventListener = std::function<void(const TrackEntry& entry, const Event* event)>;

// The mix durations between pairs of animations.
class AnimationStateData
{
public:
    explicit AnimationStateData(std::shared_ptr<const SkeletonData> data) : _data(std::move(data)) {}

    // False, with a log line, when either name is not an animation of the
    // skeleton or the duration is not a finite number.
    bool setMix(const std::string& from, const std::string& to, float duration);
    float getMix(const Animation* from, const Animation* to) const;
    float defaultMix = 0;
    const SkeletonData& getSkeletonData() const { return *_data; }

private:
    std::shared_ptr<const SkeletonData> _data;
    std::map<std::pair<const Animation*, const Animation*>, float> _mixes;
};

// An animation played on a track: its own clock, its loop flag and, while
// it mixes in, the entry it replaces.
struct TrackEntry
{
    const Animation* animation = nullptr;
    int trackIndex = 0;
    bool loop = false;
    float delay = 0;    // for a queued entry: its predecessor's time at which it starts
    float time = 0;     // seconds played
    float lastTime = -1; // time before the last update; negative before the first
    float timeScale = 1;
    float mixTime = 0, mixDuration = 0;
    std::shared_ptr<TrackEntry> previous; // mixing out
    std::shared_ptr<TrackEntry> next;     // queued
    StartListener onStart;
    EndListener onEnd;
    CompleteListener onComplete;
    EventListener onEvent;
};

// Tracks of animations applied to a skeleton in track order, with mixing
// when one animation replaces another and queues of animations per track.
//
// Listeners never run inside setAnimation, addAnimation or clearTrack: what
// those calls cause (start, end) is delivered by the next update, together
// with what the update's time brought (events, completions, queued starts),
// in the order it happened. A listener may change the tracks; what that
// causes waits for the update after.
class AnimationState
{
public:
    explicit AnimationState(std::shared_ptr<AnimationStateData> data) : _data(std::move(data)) {}
    ~AnimationState();

    // A step below 0 plays backwards: the clocks run back to their start
    // and stop there, and nothing but what setAnimation, addAnimation or
    // clearTrack caused is delivered (events and completions mark forward
    // play). A step that is not finite moves no clock. With `goOn`, delivery
    // stops (what remains of the step is dropped) once it answers false.
    void update(float delta, const std::function<bool()>& goOn = nullptr);
    void apply(Skeleton& skeleton) const;

    // Null, with a log line, for an unknown animation or a bad track index.
    TrackEntry* setAnimation(int trackIndex, const std::string& name, bool loop);
    // Queued after the track's last entry: a delay above 0 counts from that
    // entry's start, one of 0 or below from its end (the end of its first
    // pass when it loops). On an empty track the entry starts at once. Null,
    // with a log line, also for a delay that is not a finite number.
    TrackEntry* addAnimation(int trackIndex, const std::string& name, bool loop, float delay);
    void clearTrack(int trackIndex);
    void clearTracks();

    TrackEntry* getCurrent(int trackIndex) const;
    size_t getTrackCount() const { return _tracks.size(); }
    AnimationStateData& getData() { return *_data; }

    float timeScale = 1;
    StartListener onStart;
    EndListener onEnd;
    CompleteListener onComplete;
    EventListener onEvent;

    // Track indices from 0 up to this are accepted.
    static constexpr int kMaxTracks = 64;

private:
    enum class Kind { Start, End, Complete, Event };
    struct Pending
    {
        Kind kind;
        std::shared_ptr<TrackEntry> entry;
        int loopCount = 0;
        const Event* event = nullptr;
    };

    const Animation* findAnimation(int trackIndex, const std::string& name) const;
    void setCurrent(int trackIndex, std::shared_ptr<TrackEntry> entry);
    void advance(const std::shared_ptr<TrackEntry>& entry, float delta);
    void deliver(const Pending& pending);

    std::shared_ptr<AnimationStateData> _data;
    std::vector<std::shared_ptr<TrackEntry>> _tracks;
    // Per track, the last entry of its queue (the current one when nothing
    // is queued): queueing does not walk the queue.
    std::vector<TrackEntry*> _queueTails;
    std::vector<Pending> _pending;
    std::vector<const Event*> _eventScratch;
};

} // namespace spine
