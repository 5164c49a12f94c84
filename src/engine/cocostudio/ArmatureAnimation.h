#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/base/Ref.h"
#include "engine/cocostudio/ArmatureDatas.h"

namespace cocostudio {

class Armature;
class Bone;

// Playback in frames of 1/60 s: a position, a speed and a pause flag.
class ProcessBase : public cocos2d::Ref
{
public:
    static constexpr float kFrameSeconds = 1.0f / 60.0f;

    virtual void pause() { _isPause = true; }
    virtual void resume() { _isPause = false; }
    virtual void stop();
    // Advances by `dt` seconds while playing.
    virtual void update(float dt);

    // Any finite scale; one that is no finite number is refused with a log line.
    void setProcessScale(float scale);
    float getProcessScale() const { return _processScale; }
    bool isPause() const { return _isPause; }
    bool isComplete() const { return _isComplete; }
    bool isPlaying() const { return _isPlaying; }
    float getCurrentFrame() const { return _currentFrame; }
    int getCurrentFrameIndex() const { return static_cast<int>(_currentFrame + 1e-3f); }
    int getRawDuration() const { return _rawDuration; }

protected:
    virtual void updateHandler(float previousFrame) {}

    float _processScale = 1;
    bool _isComplete = true;
    bool _isPause = true;
    bool _isPlaying = false;
    float _currentFrame = 0;
    int _rawDuration = 0;
    bool _loop = false;
};

class ArmatureAnimation;

// One bone's part of a movement: the pose at a frame, eased between keys.
class Tween : public ProcessBase
{
public:
    static Tween* create(Bone* bone);
    Tween() = default;
    bool init(Bone* bone);

    void play(MovementBoneData* movementBoneData, int durationTo, int durationTween, int loop, int tweenEasing);
    void gotoAndPlay(int frameIndex);
    void gotoAndPause(int frameIndex);
    void setAnimation(ArmatureAnimation* animation) { _animation = animation; }
    ArmatureAnimation* getAnimation() const { return _animation; }

    // Poses the bone at `frame` of the movement, blending from the pose held
    // when it began over `durationTo` frames.
    void applyFrame(float frame);
    // The movement's key frames that lie in (from, to], or [0, to] when from < 0.
    void keysPassed(float from, float to, std::vector<FrameData*>& out) const;
    MovementBoneData* getMovementBoneData() const { return _movementBoneData; }

protected:
    void updateHandler(float previousFrame) override;
    void poseAt(float frame, FrameData& out) const;

    Bone* _bone = nullptr;
    ArmatureAnimation* _animation = nullptr;
    MovementBoneData* _movementBoneData = nullptr; // owned by the movement's data
    BaseData _blendFrom;
    int _durationTo = 0;
};

enum class MovementEventType { START = 0, COMPLETE = 1, LOOP_COMPLETE = 2 };

using MovementEventCallFunc = std::function<void(Armature*, MovementEventType, const std::string&)>;
using FrameEventCallFunc = std::function<void(Bone*, const std::string&, int, int)>;

// Plays an armature's movements by name or index: loops, speed, blending
// from the previous pose, movement and frame events.
class ArmatureAnimation : public ProcessBase
{
public:
    static ArmatureAnimation* create(Armature* armature);
    ArmatureAnimation() = default;
    ~ArmatureAnimation() override;
    bool init(Armature* armature);

    // durationTo: frames blended from the current pose (-1: the movement's);
    // loop: -1 the movement's, 0 once, above 0 loops.
    void play(const std::string& movementName, int durationTo = -1, int loop = -1);
    void playWithIndex(int index, int durationTo = -1, int loop = -1);
    void playWithNames(const std::vector<std::string>& names, int durationTo = -1, bool loop = true);
    void playWithIndexes(const std::vector<int>& indexes, int durationTo = -1, bool loop = true);
    void gotoAndPlay(int frameIndex);
    void gotoAndPause(int frameIndex);
    void stop() override;

    const std::string& getCurrentMovementID() const { return _movementID; }
    ssize_t getMovementCount() const;
    // Any finite scale (a negative one runs back to the movement's start);
    // one that is no finite number is refused with a log line.
    void setSpeedScale(float speedScale);
    float getSpeedScale() const { return _speedScale; }
    void setAnimationData(AnimationData* data);
    AnimationData* getAnimationData() const { return _animationData; }

    void setMovementEventCallFunc(MovementEventCallFunc callback) { _movementCallback = std::move(callback); }
    void setFrameEventCallFunc(FrameEventCallFunc callback) { _frameCallback = std::move(callback); }

    void update(float dt) override;

protected:
    void updateHandler(float previousFrame) override;
    void startMovement(MovementData* movement, int durationTo, int loop);
    void playNextInList();
    void poseBones(float frame);

    struct FrameEvent {
        Bone* bone;
        std::string name;
        int origin;
        int current;
    };
    struct MovementEvent {
        MovementEventType type;
        std::string id;
    };

    Armature* _armature = nullptr;
    AnimationData* _animationData = nullptr;
    MovementData* _movement = nullptr;
    std::string _movementID;
    float _speedScale = 1;
    int _durationTo = 0;
    bool _started = false;
    // The next update reports keys at the frame it starts from (after a start or a jump).
    bool _keysFromStart = false;
    std::vector<std::string> _movementList;
    bool _movementListLoop = false;
    size_t _movementListIndex = 0;
    std::vector<FrameEvent> _frameEvents;
    std::vector<MovementEvent> _movementEvents;
    MovementEventCallFunc _movementCallback;
    FrameEventCallFunc _frameCallback;
};

} // namespace cocostudio
