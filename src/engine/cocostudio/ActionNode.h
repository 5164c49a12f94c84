#pragma once

#include <array>
#include <vector>

#include "engine/base/Ref.h"
#include "engine/base/Vector.h"
#include "engine/cocostudio/ActionFrame.h"

namespace cocos2d {
class ActionInterval;
class Node;
} // namespace cocos2d

namespace cocostudio {

// The key frames of one widget (found by its action tag), a list per kind
// in frame-index order. It builds each kind into engine actions played one
// after another, all kinds together, and shows the widget at any time of them.
//
// Before a kind's first frame the widget keeps its own value of that kind;
// from the first frame on it shows the frames, eased into each; after the
// last it holds the last.
class ActionNode : public cocos2d::Ref
{
public:
    ActionNode();
    ~ActionNode() override;

    void setActionTag(int tag) { _actionTag = tag; }
    int getActionTag() const { return _actionTag; }
    // The animated widget (a node), retained; anything else animates nothing.
    void setObject(cocos2d::Ref* node);
    cocos2d::Ref* getObject() const;
    cocos2d::Node* getActionNode() const { return _node; }

    // Seconds per frame index; every frame's time follows it. One that is
    // no finite number is refused with a log line.
    void setUnitTime(float unitTime);
    float getUnitTime() const { return _unitTime; }

    // Adds the frame to the list of its kind at its index; a frame the kind
    // already has at that index is replaced. Frames of no known kind are
    // refused (false).
    bool addFrame(ActionFrame* frame);
    void deleteFrame(ActionFrame* frame);
    void clearAllFrame();
    const cocos2d::Vector<ActionFrame*>& getFrames(FrameType kind) const { return _frames[kind]; }

    // Smallest and largest frame index over all kinds; -1 without frames.
    int getFirstFrameIndex() const;
    int getLastFrameIndex() const;
    // Seconds from time 0 to the last frame.
    float getDuration() const;
    // Changes whenever the frames or the unit time of any action node change,
    // so that a total over many nodes can be kept until then.
    static unsigned durationsGeneration() { return s_durationsGeneration; }

    // Builds the action afresh from the frames and shows the widget at time 0.
    void playAction();
    // Starts the next pass of a loop and shows the widget at `time` of it:
    // the action built before is started over unless the frame lists changed.
    void replayAction(float time);
    // Shows the widget at `time` seconds; false when there is nothing to show
    // (no widget or no frame).
    bool updateActionToTimeLine(float time);
    // Forgets the built action; the widget stays as it is.
    void stopAction();
    // Whether the last time shown reached the end.
    bool isActionDoneOnce() const;

private:
    // One kind's frames as steps played one after another: what a sequence
    // of the steps does, without the tree of sequences walked every frame.
    struct Step
    {
        cocos2d::ActionInterval* action; // retained
        float end;                       // seconds from time 0, by the steps' own lengths
        float length;                    // the action's duration
        // Whether the action counts as done: steps are only started, updated
        // and stopped, never stepped, so this stays as it was when built.
        bool done;
    };
    struct KindSteps
    {
        std::vector<Step> steps;
        int current = -1; // the step started last; -1 before the first
    };

    void buildAction();
    void releaseSteps();
    void showKind(KindSteps& kind, float time);
    void startAction();
    void restartAction();
    void framesChanged();
    int findLastFrameIndex() const;

    int _actionTag = 0;
    float _unitTime = 0.1f;
    cocos2d::Node* _node = nullptr; // retained
    std::array<cocos2d::Vector<ActionFrame*>, kKeyframeMax> _frames;
    std::vector<KindSteps> _kinds; // built from the frames; played on _node
    bool _built = false;           // whether there is anything to play
    float _builtDuration = 0.0f;   // the longest kind by its steps' own lengths
    float _shownTime = 0.0f;
    // Kept up to date with the frame lists: looked up at every frame shown.
    int _lastFrameIndex = -1;
    bool _builtFromCurrentFrames = false; // whether _kinds match the frame lists

    static unsigned s_durationsGeneration;
};

} // namespace cocostudio
