#pragma once

#include <string>

#include "engine/base/FiniteValue.h"
#include "engine/base/Ref.h"
#include "engine/base/Vector.h"
#include "engine/cocostudio/ActionNode.h"

namespace cocos2d {
class CallFunc;
class Scheduler;
} // namespace cocos2d

namespace cocostudio {

// A named UI animation: the action nodes of the widgets it moves, played
// together on the director's scheduler. Time runs from 0 to the total time
// (the last frame of any node); a looping action starts again from 0, else
// it stops there. The CallFunc given to play runs at the end of every pass.
class ActionObject : public cocos2d::Ref
{
public:
    ActionObject();
    ~ActionObject() override;

    void setName(const char* name) { _name = name ? name : ""; }
    const char* getName() const { return _name.c_str(); }
    void setLoop(bool loop) { _loop = loop; }
    bool getLoop() const { return _loop; }
    // Seconds per frame index, for every node; one that is no finite number
    // is refused with a log line.
    void setUnitTime(float time);
    float getUnitTime() const { return _unitTime; }
    void setCurrentTime(float time) { cocos2d::setFinite("ActionObject setCurrentTime", _currentTime, time); }
    float getCurrentTime() const { return _currentTime; }
    float getTotalTime() const;
    bool isPlaying() const { return _playing; }

    // Starts from time 0 (the widgets show it at once), or, while paused,
    // goes on from where it paused. The function form also sets the
    // CallFunc run at the end of each pass; the plain form clears it.
    void play();
    void play(cocos2d::CallFunc* func);
    void pause();
    // Ends the play where it is; the end function is not run.
    void stop();

    // The node takes this action's unit time; null is ignored.
    void addActionNode(ActionNode* node);
    void removeActionNode(ActionNode* node);
    const cocos2d::Vector<ActionNode*>& getActionNodes() const { return _nodes; }

    // Shows every widget at `time` seconds, which becomes the current time;
    // one that is no finite number is refused with a log line.
    void updateToFrameByTime(float time);
    // One frame of play (the scheduler's callback): moves the current time
    // on by `dt` and ends or loops a finished pass. Nothing while stopped or
    // paused.
    void simulationActionUpdate(float dt);

private:
    void startNodes();
    void setScheduled(bool scheduled);
    void finishPass();

    std::string _name;
    bool _loop = false;
    bool _playing = false;
    bool _paused = false;
    float _unitTime = 0.1f;
    float _currentTime = 0.0f;
    unsigned _plays = 0; // counts starts, so a callback that restarts is seen
    cocos2d::Vector<ActionNode*> _nodes;
    // The total time, looked up every frame: kept while no node changes.
    mutable float _totalTime = 0.0f;
    mutable unsigned _totalTimeGeneration = 0;
    mutable bool _totalTimeKnown = false;
    cocos2d::CallFunc* _callback = nullptr;   // retained
    cocos2d::Scheduler* _scheduler = nullptr; // retained while scheduled on it
};

} // namespace cocostudio
