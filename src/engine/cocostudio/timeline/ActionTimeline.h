#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/2d/actions/Action.h"
#include "engine/base/Vector.h"
#include "engine/cocostudio/timeline/Timeline.h"

namespace cocostudio {
namespace timeline {

// A named frame range of an action.
struct AnimationInfo
{
    AnimationInfo() = default;
    AnimationInfo(const std::string& otherName, int otherStartIndex, int otherEndIndex)
        : name(otherName), startIndex(otherStartIndex), endIndex(otherEndIndex)
    {
    }
    std::string name;
    int startIndex = 0;
    int endIndex = 0;
};

// The action tag of a node, kept as its user object: timelines of that tag
// animate the node.
class ActionTimelineData : public cocos2d::Ref
{
public:
    static ActionTimelineData* create(int actionTag);
    ActionTimelineData() = default;
    virtual bool init(int actionTag);
    virtual void setActionTag(int actionTag) { _actionTag = actionTag; }
    virtual int getActionTag() const { return _actionTag; }

protected:
    int _actionTag = 0;
};

// Plays timelines over a node tree: run on the tree's root, it binds each
// timeline to the node of the timeline's action tag (ActionTimelineData, the
// first in depth-first order) and steps them frame by
// frame (60 frames a second times the speed) through a range, once or
// looped. It never finishes by itself.
class ActionTimeline : public cocos2d::Action
{
public:
    // Seconds per frame at speed 1.
    static constexpr float kFrameInterval = 1.0f / 60.0f;

    static ActionTimeline* create();
    ActionTimeline();
    ~ActionTimeline() override;

    virtual bool init();

    // Plays the named animation's range; nothing (with a log line) when the
    // name is unknown.
    virtual void play(std::string animationName, bool loop);

    // Loops from `startIndex` to the duration's last frame.
    virtual void gotoFrameAndPlay(int startIndex);
    virtual void gotoFrameAndPlay(int startIndex, bool loop);
    virtual void gotoFrameAndPlay(int startIndex, int endIndex, bool loop);
    virtual void gotoFrameAndPlay(int startIndex, int endIndex, int currentFrameIndex, bool loop);
    // Shows `startIndex` and holds it.
    virtual void gotoFrameAndPause(int startIndex);

    virtual void pause();
    virtual void resume();
    virtual bool isPlaying() const { return _playing; }

    // Any finite speed; one that is no finite number is refused with a log line.
    virtual void setTimeSpeed(float speed);
    virtual float getTimeSpeed() const { return _timeSpeed; }
    // The last frame index of the plays that name no end.
    virtual void setDuration(int duration) { _duration = duration; }
    virtual int getDuration() const { return _duration; }
    virtual int getStartFrame() const { return _startFrame; }
    virtual int getEndFrame() const { return _endFrame; }
    // Moves to `frameIndex` when it lies in the playing range; else a log line.
    virtual void setCurrentFrame(int frameIndex);
    virtual int getCurrentFrame() const { return _currentFrame; }

    virtual void addTimeline(Timeline* timeline);
    virtual void removeTimeline(Timeline* timeline);
    virtual const cocos2d::Vector<Timeline*>& getTimelines() const { return _timelines; }

    // Replaces an animation of the same name.
    virtual void addAnimationInfo(const AnimationInfo& animationInfo);
    virtual void removeAnimationInfo(std::string animationName);
    virtual bool IsAnimationInfoExists(const std::string& animationName);
    // An empty record (no name, 0 to 0) when the name is unknown.
    virtual const AnimationInfo& getAnimationInfo(const std::string& animationName);

    // Called with each event frame that playing enters. An event frame that
    // a jump lands on is heard within the jump, except when the jump is made
    // inside one of this action's listeners: then it is heard at the next
    // step, and not at all when the listener is hearing that very frame (a
    // jump to it from its own handler does not reach it again).
    virtual void setFrameEventCallFunc(std::function<void(Frame*)> listener) { _frameEventListener = std::move(listener); }
    virtual void clearFrameEventCallFunc() { _frameEventListener = nullptr; }
    // Called each time playing reaches the range's last frame.
    virtual void setLastFrameCallFunc(std::function<void()> listener) { _lastFrameListener = std::move(listener); }
    virtual void clearLastFrameCallFunc() { _lastFrameListener = nullptr; }

    // Hands an event frame to the frame event callback.
    virtual void emitFrameEvent(Frame* frame);

    // --- Action ---
    ActionTimeline* clone() const override;
    ActionTimeline* reverse() const override { return noReverse(); }
    void step(float delta) override;
    void startWithTarget(cocos2d::Node* target) override;
    bool isDone() const override { return false; }

private:
    // Binds each timeline to the node below `root` (itself included) whose
    // action tag matches; nested holder nodes bound their documents.
    void bindNodes(cocos2d::Node* root);
    void gotoFrame(int frameIndex);   // jump: passed keys do not act
    void stepToFrame(int frameIndex); // step: passed events act
    void advance(int frames);
    int framesFor(float delta); // whole frames `delta` completes
    // Runs a listener with this action kept alive and counted as listening.
    template <typename Call> void listen(Call&& call);
    void deliverHeldEvents();

    cocos2d::Vector<Timeline*> _timelines;
    std::map<std::string, AnimationInfo> _animationInfos;
    std::function<void(Frame*)> _frameEventListener;
    std::function<void()> _lastFrameListener;
    int _listening = 0;                   // listener calls under way
    std::vector<Frame*> _heardFrames;     // the event frames being heard now
    cocos2d::Vector<Frame*> _heldEvents;  // landed on inside a listener: heard at the next step
    int _duration = 0;
    int _startFrame = 0, _endFrame = 0, _currentFrame = 0;
    float _timeSpeed = 1.0f;
    float _time = 0.0f;       // frames elapsed towards the next whole frame
    bool _playing = false;
    bool _loop = false;
};

} // namespace timeline
} // namespace cocostudio
