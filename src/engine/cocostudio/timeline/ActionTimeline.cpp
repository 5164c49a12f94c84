#include "engine/cocostudio/timeline/ActionTimeline.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "engine/2d/Node.h"
#include "engine/base/FiniteValue.h"
#include "engine/base/Log.h"
#include "engine/cocostudio/timeline/ActionTimelineNode.h"

using namespace cocos2d;

namespace cocostudio {
namespace timeline {

namespace {
// One step plays at most this many frames (a minute at speed 1), so a
// stalled frame or a huge speed cannot stall the loop.
constexpr int kMaxFramesPerStep = 3600;
// Tolerance for a frame time that falls a rounding error short of a frame.
constexpr float kFrameEpsilon = 1e-4f;
} // namespace

// --- ActionTimelineData ---

ActionTimelineData* ActionTimelineData::create(int actionTag)
{
    auto* data = new ActionTimelineData();
    return autoreleaseIfInitialised(data, data->init(actionTag));
}

bool ActionTimelineData::init(int actionTag)
{
    _actionTag = actionTag;
    return true;
}

// --- ActionTimeline ---

ActionTimeline* ActionTimeline::create()
{
    auto* action = new ActionTimeline();
    return autoreleaseIfInitialised(action, action->init());
}

ActionTimeline::ActionTimeline() = default;

ActionTimeline::~ActionTimeline()
{
    for (Timeline* timeline : _timelines)
        if (timeline->getActionTimeline() == this)
            timeline->setActionTimeline(nullptr);
}

bool ActionTimeline::init() { return true; }

void ActionTimeline::play(std::string animationName, bool loop)
{
    const auto found = _animationInfos.find(animationName);
    if (found == _animationInfos.end()) {
        cocos2d::log("-----ActionTimeline: no animation named %s----", animationName.c_str());
        return;
    }
    const AnimationInfo info = found->second;
    gotoFrameAndPlay(info.startIndex, info.endIndex, loop);
}

void ActionTimeline::gotoFrameAndPlay(int startIndex) { gotoFrameAndPlay(startIndex, true); }

void ActionTimeline::gotoFrameAndPlay(int startIndex, bool loop) { gotoFrameAndPlay(startIndex, _duration, loop); }

void ActionTimeline::gotoFrameAndPlay(int startIndex, int endIndex, bool loop)
{
    gotoFrameAndPlay(startIndex, endIndex, startIndex, loop);
}

void ActionTimeline::gotoFrameAndPlay(int startIndex, int endIndex, int currentFrameIndex, bool loop)
{
    if (startIndex < 0 || endIndex < startIndex) {
        cocos2d::log("-----ActionTimeline: no frames from %d to %d----", startIndex, endIndex);
        return;
    }
    _startFrame = startIndex;
    _endFrame = endIndex;
    _currentFrame = std::clamp(currentFrameIndex, startIndex, endIndex);
    _loop = loop;
    _playing = true;
    _time = 0.0f;
    gotoFrame(_currentFrame);
}

void ActionTimeline::gotoFrameAndPause(int startIndex)
{
    if (startIndex < 0) {
        cocos2d::log("-----ActionTimeline: no frame %d----", startIndex);
        return;
    }
    _startFrame = _currentFrame = startIndex;
    _endFrame = std::max(_endFrame, startIndex);
    _playing = false;
    _time = 0.0f;
    gotoFrame(_currentFrame);
}

void ActionTimeline::pause() { _playing = false; }

void ActionTimeline::resume() { _playing = true; }

void ActionTimeline::setCurrentFrame(int frameIndex)
{
    if (frameIndex < _startFrame || frameIndex > _endFrame) {
        cocos2d::log("-----ActionTimeline: frame %d lies outside %d to %d----", frameIndex, _startFrame, _endFrame);
        return;
    }
    _currentFrame = frameIndex;
    _time = 0.0f;
    gotoFrame(frameIndex);
}

void ActionTimeline::addTimeline(Timeline* timeline)
{
    if (!timeline || _timelines.contains(timeline))
        return;
    _timelines.pushBack(timeline);
    timeline->setActionTimeline(this);
}

void ActionTimeline::removeTimeline(Timeline* timeline)
{
    if (!timeline || !_timelines.contains(timeline))
        return;
    if (timeline->getActionTimeline() == this)
        timeline->setActionTimeline(nullptr);
    _timelines.eraseObject(timeline);
}

void ActionTimeline::addAnimationInfo(const AnimationInfo& animationInfo)
{
    _animationInfos[animationInfo.name] = animationInfo;
}

void ActionTimeline::removeAnimationInfo(std::string animationName) { _animationInfos.erase(animationName); }

bool ActionTimeline::IsAnimationInfoExists(const std::string& animationName)
{
    return _animationInfos.count(animationName) != 0;
}

const AnimationInfo& ActionTimeline::getAnimationInfo(const std::string& animationName)
{
    static const AnimationInfo none;
    const auto found = _animationInfos.find(animationName);
    return found == _animationInfos.end() ? none : found->second;
}

template <typename Call> void ActionTimeline::listen(Call&& call)
{
    retain(); // the listener may drop the last other reference
    ++_listening;
    call();
    --_listening;
    release();
}

void ActionTimeline::emitFrameEvent(Frame* frame)
{
    if (!_frameEventListener || !frame)
        return;
    if (_listening > 0) {
        // Hearing it here would run a listener inside the call a listener
        // made, and a jump to its own frame from a handler would never end.
        if (std::find(_heardFrames.begin(), _heardFrames.end(), frame) == _heardFrames.end() &&
            !_heldEvents.contains(frame))
            _heldEvents.pushBack(frame);
        return;
    }
    // The listener may replace itself or drop the frame.
    const auto listener = _frameEventListener;
    frame->retain();
    _heardFrames.push_back(frame);
    listen([&] { listener(frame); });
    _heardFrames.pop_back();
    frame->release();
}

void ActionTimeline::deliverHeldEvents()
{
    if (_heldEvents.empty())
        return;
    const cocos2d::Vector<Frame*> held = std::move(_heldEvents);
    for (Frame* frame : held) {
        // Only a frame still on one of this action's timelines, at the frame shown.
        Timeline* timeline = frame->getTimeline();
        if (timeline && timeline->getActionTimeline() == this &&
            frame->getFrameIndex() == static_cast<unsigned int>(_currentFrame))
            emitFrameEvent(frame);
    }
}

ActionTimeline* ActionTimeline::clone() const
{
    ActionTimeline* copy = create();
    copy->_duration = _duration;
    copy->_timeSpeed = _timeSpeed;
    copy->_animationInfos = _animationInfos;
    for (const Timeline* timeline : _timelines)
        copy->addTimeline(timeline->clone());
    return copy;
}

void ActionTimeline::startWithTarget(Node* target)
{
    Action::startWithTarget(target);
    bindNodes(target);
    if (_playing)
        gotoFrame(_currentFrame);
}

void ActionTimeline::bindNodes(Node* root)
{
    // A nested holder node starts another document, whose tags are its own:
    // the walk takes the holder but not its tree, and an action run on a
    // holder takes the holder's tree but not the holder (which would also
    // make the holder keep itself alive through this action).
    std::unordered_map<int, Node*> byTag;
    std::vector<Node*> pending;
    if (root)
        pending.push_back(root);
    while (!pending.empty()) {
        Node* node = pending.back();
        pending.pop_back();
        const bool holder = dynamic_cast<ActionTimelineNode*>(node) != nullptr;
        if (auto* data = dynamic_cast<ActionTimelineData*>(node->getUserObject()); data && !(holder && node == root))
            byTag.emplace(data->getActionTag(), node);
        if (holder && node != root)
            continue;
        const auto& children = node->getChildren();
        // Reversed, so that the first child is looked at first.
        for (auto child = children.rbegin(); child != children.rend(); ++child)
            pending.push_back(*child);
    }
    for (Timeline* timeline : _timelines) {
        const auto found = byTag.find(timeline->getActionTag());
        timeline->setNode(found == byTag.end() ? nullptr : found->second);
    }
}

// Each timeline keeps itself alive while it runs callbacks; a callback that
// changes the list makes the walk re-read it (a timeline may be skipped).
void ActionTimeline::gotoFrame(int frameIndex)
{
    if (_listening == 0)
        _heldEvents.clear(); // this jump is heard at once
    for (ssize_t i = 0; i < _timelines.size(); ++i)
        _timelines.at(i)->gotoFrame(frameIndex);
}

void ActionTimeline::stepToFrame(int frameIndex)
{
    for (ssize_t i = 0; i < _timelines.size(); ++i)
        _timelines.at(i)->stepToFrame(frameIndex);
}

void ActionTimeline::setTimeSpeed(float speed)
{
    setSpeedValue("ActionTimeline setTimeSpeed", _timeSpeed, speed);
}

void ActionTimeline::step(float delta)
{
    retain(); // a callback may drop the last other reference
    deliverHeldEvents();
    if (_playing)
        advance(framesFor(delta));
    release();
}

int ActionTimeline::framesFor(float delta)
{
    _time += delta * _timeSpeed / kFrameInterval;
    if (!std::isfinite(_time))
        _time = 0.0f;
    if (_time + kFrameEpsilon < 1.0f)
        return 0;
    const int frames = _time >= kMaxFramesPerStep ? kMaxFramesPerStep : static_cast<int>(_time + kFrameEpsilon);
    _time = std::max(0.0f, _time - static_cast<float>(frames));
    if (_time >= kMaxFramesPerStep)
        _time = 0.0f;
    return frames;
}

void ActionTimeline::advance(int frames)
{
    while (frames > 0 && _playing) {
        if (_currentFrame >= _endFrame) {
            if (!_loop) {
                _playing = false;
                break;
            }
            _currentFrame = _startFrame;
            --frames;
            gotoFrame(_currentFrame);
        } else {
            const int move = std::min(frames, _endFrame - _currentFrame);
            _currentFrame += move;
            frames -= move;
            stepToFrame(_currentFrame);
        }
        if (_currentFrame >= _endFrame) {
            if (!_loop)
                _playing = false;
            if (_lastFrameListener) {
                const auto listener = _lastFrameListener;
                listen(listener);
            }
        }
    }
}

} // namespace timeline
} // namespace cocostudio
