#pragma once

#include <memory>
#include <string>

#include "engine/spine/AnimationState.h"
#include "engine/spine/SkeletonRenderer.h"

namespace spine {

// A skeleton node that plays animations: each frame its state moves on by
// the frame's time times the node's time scale, delivers its listener
// calls, and poses the skeleton.
class SkeletonAnimation : public SkeletonRenderer
{
public:
    // Null, with a log line, when a file is missing or malformed.
    static SkeletonAnimation* createWithFile(const std::string& skeletonDataFile, const std::string& atlasFile,
                                             float scale = 1);

    SkeletonAnimation(const std::string& skeletonDataFile, const std::string& atlasFile, float scale = 1);

    void update(float deltaTime) override;

    // False when either animation is unknown.
    bool setMix(const std::string& fromAnimation, const std::string& toAnimation, float duration);
    TrackEntry* setAnimation(int trackIndex, const std::string& name, bool loop);
    TrackEntry* addAnimation(int trackIndex, const std::string& name, bool loop, float delay = 0);
    TrackEntry* getCurrent(int trackIndex = 0) const;
    void clearTracks();
    void clearTrack(int trackIndex = 0);

    void setStartListener(const StartListener& listener);
    void setEndListener(const EndListener& listener);
    void setCompleteListener(const CompleteListener& listener);
    void setEventListener(const EventListener& listener);
    void setTrackStartListener(TrackEntry* entry, const StartListener& listener);
    void setTrackEndListener(TrackEntry* entry, const EndListener& listener);
    void setTrackCompleteListener(TrackEntry* entry, const CompleteListener& listener);
    void setTrackEventListener(TrackEntry* entry, const EventListener& listener);

    AnimationState* getState() const { return _state.get(); }

private:
    std::unique_ptr<AnimationState> _state;
};

} // namespace spine
