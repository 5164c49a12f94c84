/*
 * Runs the action nodes of one animation on a shared clock. Starting a play sets the clock to 0,
 * has the nodes build their actions and hooks a per-frame callback into the director's scheduler;
 * the callback moves the clock on and shows the nodes at the new time. Once the clock reaches the
 * total time, the end is shown, the end function runs, and a looping play carries the leftover
 * time into its next pass. Pausing takes the callback off the scheduler but leaves the clock and
 * the built actions for resuming.
 */
#include "engine/cocostudio/ActionObject.h"

#include <algorithm>
#include <cmath>

#include "engine/2d/actions/ActionInstant.h"
#include "engine/2d/Director.h"
#include "engine/base/FiniteValue.h"
#include "engine/base/Scheduler.h"

using namespace cocos2d;

namespace cocostudio {

namespace {
// Float sums of frame times fall a hair short of the total they add up to.
constexpr float kEndSlack = 1e-4f;
} // namespace

ActionObject::ActionObject() = default;

ActionObject::~ActionObject()
{
    // The scheduled callback captures this object, so it has to be gone before the object is.
    setScheduled(false);
    CC_SAFE_RELEASE(_callback);
}

void ActionObject::setUnitTime(float time)
{
    if (!acceptFinite("ActionObject setUnitTime", {time}))
        return;
    _unitTime = time;
    for (ActionNode* node : _nodes)
        node->setUnitTime(time);
}

float ActionObject::getTotalTime() const
{
    // The generation is shared by all action nodes, so a change in another animation also causes a
    // recount here, which gives the same total.
    if (_totalTimeKnown && _totalTimeGeneration == ActionNode::durationsGeneration())
        return _totalTime;
    float total = 0.0f;
    for (ActionNode* node : _nodes)
        total = std::max(total, node->getDuration());
    _totalTime = total;
    _totalTimeGeneration = ActionNode::durationsGeneration();
    _totalTimeKnown = true;
    return total;
}

void ActionObject::addActionNode(ActionNode* node)
{
    if (!node || _nodes.contains(node))
        return;
    node->setUnitTime(_unitTime);
    _nodes.pushBack(node);
    _totalTimeKnown = false;
}

void ActionObject::removeActionNode(ActionNode* node)
{
    _nodes.eraseObject(node);
    _totalTimeKnown = false;
}

void ActionObject::play()
{
    if (_playing && _paused) {
        _paused = false;
        setScheduled(true);
        return;
    }
    CC_SAFE_RELEASE_NULL(_callback);
    startNodes();
}

void ActionObject::play(CallFunc* func)
{
    // Retained before the old one is released, so that passing the function already held does not
    // free it.
    CC_SAFE_RETAIN(func);
    CC_SAFE_RELEASE(_callback);
    _callback = func;
    if (_playing && _paused) {
        _paused = false;
        setScheduled(true);
        return;
    }
    startNodes();
}

void ActionObject::startNodes()
{
    ++_plays;
    _currentTime = 0.0f;
    _playing = true;
    _paused = false;
    for (ActionNode* node : _nodes)
        node->playAction();
    setScheduled(true);
}

void ActionObject::pause()
{
    if (!_playing)
        return;
    _paused = true;
    setScheduled(false);
}

void ActionObject::stop()
{
    _playing = false;
    _paused = false;
    setScheduled(false);
    for (ActionNode* node : _nodes)
        node->stopAction();
}

void ActionObject::updateToFrameByTime(float time)
{
    if (!setFinite("ActionObject updateToFrameByTime", _currentTime, time))
        return;
    for (ActionNode* node : _nodes)
        node->updateActionToTimeLine(time);
}

void ActionObject::simulationActionUpdate(float dt)
{
    if (!_playing || _paused)
        return;
    // A time set out of range (or not a number) plays from the start.
    if (!std::isfinite(_currentTime) || _currentTime < 0.0f)
        _currentTime = 0.0f;
    if (dt > 0.0f && std::isfinite(dt))
        _currentTime += dt;
    const float total = getTotalTime();
    // With a total of 1.0, a clock at 0.99995 counts as the end. A total of 0 finishes on the
    // first update.
    if (_currentTime + kEndSlack < total) {
        for (ActionNode* node : _nodes)
            node->updateActionToTimeLine(_currentTime);
        return;
    }
    finishPass();
}

// Shows the end, then runs the end function, which may stop, restart or
// release this action (or replace the function) while it runs.
void ActionObject::finishPass()
{
    const float total = getTotalTime();
    // With a total of 2, a clock at 2.3 leaves 0.3, and one at 5 leaves 1: passes skipped by a
    // long frame are dropped, and the end function runs once.
    const float overshoot = total > 0.0f ? std::fmod(std::max(_currentTime - total, 0.0f), total) : 0.0f;
    for (ActionNode* node : _nodes)
        node->updateActionToTimeLine(total);
    const bool again = _loop;
    // Stopped before the end function runs, so that a play started inside it is not cut off
    // afterwards.
    if (!again)
        stop();
    const unsigned plays = _plays;
    retain();
    if (CallFunc* callback = _callback) {
        callback->retain();
        callback->execute();
        callback->release();
    }
    // False if the end function stopped or restarted the play. The loop flag was read before the
    // call, so clearing it there takes effect one pass later.
    if (again && _playing && plays == _plays) {
        ++_plays;
        _currentTime = overshoot;
        for (ActionNode* node : _nodes)
            node->replayAction(overshoot);
    }
    release();
}

void ActionObject::setScheduled(bool scheduled)
{
    // A held scheduler marks the callback as registered, so repeated calls with the same value do
    // nothing.
    if (scheduled && !_scheduler) {
        _scheduler = Director::getInstance()->getScheduler();
        _scheduler->retain();
        // Every frame from the next one on, each with its time (a timer
        // would let the first frame pass without time).
        _scheduler->schedulePerFrame([this](float dt) { simulationActionUpdate(dt); }, this, 0, false);
    } else if (!scheduled && _scheduler) {
        _scheduler->unscheduleUpdate(this);
        CC_SAFE_RELEASE_NULL(_scheduler);
    }
}

} // namespace cocostudio
