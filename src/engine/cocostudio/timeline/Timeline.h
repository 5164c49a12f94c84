#pragma once

#include "engine/base/Ref.h"
#include "engine/base/Vector.h"
#include "engine/cocostudio/timeline/Frame.h"

namespace cocos2d {
class Node;
}

namespace cocostudio {
namespace timeline {

class ActionTimeline;

// The key frames of one property of one node (the node whose
// ActionTimelineData carries this timeline's action tag), kept in frame index
// order. Stepping to a frame index enters the key that holds it and applies
// the tween towards the next key.
class Timeline : public cocos2d::Ref
{
public:
    static Timeline* create();
    Timeline();
    ~Timeline() override;

    // Jumps to `frameIndex`: keys passed on the way do not act.
    virtual void gotoFrame(int frameIndex);
    // Moves to `frameIndex`; going forwards, every passed key that acts when
    // passed (an event) is entered on the way. Going backwards starts over.
    virtual void stepToFrame(int frameIndex);

    virtual const cocos2d::Vector<Frame*>& getFrames() const { return _frames; }
    // Keeps the frames in index order: a frame goes after those of its index.
    virtual void addFrame(Frame* frame);
    // At list position `index` (clamped), as the caller orders them.
    virtual void insertFrame(Frame* frame, int index);
    virtual void removeFrame(Frame* frame);

    virtual void setActionTag(int tag) { _actionTag = tag; }
    virtual int getActionTag() const { return _actionTag; }
    // Retained; also set on every frame.
    virtual void setNode(cocos2d::Node* node);
    virtual cocos2d::Node* getNode() const { return _node; }
    // Not retained: the action owns its timelines.
    virtual void setActionTimeline(ActionTimeline* action) { _actionTimeline = action; }
    virtual ActionTimeline* getActionTimeline() const { return _actionTimeline; }

    virtual Timeline* clone() const;

private:
    // The list position of the last key at or before `frameIndex`, or -1.
    int keyAt(int frameIndex) const;
    long long indexOf(int key) const; // the frame index of list position `key`, unnarrowed
    void enter(int key, int frameIndex);
    void applyTween(int frameIndex);
    void forget(Frame* frame);

    cocos2d::Vector<Frame*> _frames;
    int _actionTag = 0;
    cocos2d::Node* _node = nullptr;
    ActionTimeline* _actionTimeline = nullptr;
    int _currentKey = -1;   // list position of the entered key, -1 none
};

} // namespace timeline
} // namespace cocostudio
