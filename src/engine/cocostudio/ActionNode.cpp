#include "engine/cocostudio/ActionNode.h"

#include <algorithm>

#include "engine/2d/actions/ActionInterval.h"
#include "engine/2d/Node.h"

using namespace cocos2d;

namespace cocostudio {

namespace {

// A kind's first frame: its action applied whole as soon as the sequence
// reaches it (a zero-length action would show its start at that moment).
class FrameAtOnce : public ActionWrapping<ActionInterval>
{
public:
    static FrameAtOnce* create(ActionInterval* inner)
    {
        auto* action = new FrameAtOnce();
        return autoreleaseIfInitialised(action, action->wrap(inner, 0.0f));
    }
    void update(float) override { _inner->update(1.0f); }
    FrameAtOnce* clone() const override { return create(_inner->clone()); }
    FrameAtOnce* reverse() const override { return nullptr; }
};

} // namespace

ActionNode::ActionNode() = default;

ActionNode::~ActionNode()
{
    CC_SAFE_RELEASE(_action);
    CC_SAFE_RELEASE(_node);
}

void ActionNode::setObject(Ref* node)
{
    auto* widget = dynamic_cast<Node*>(node);
    if (widget == _node)
        return;
    stopAction();
    CC_SAFE_RETAIN(widget);
    CC_SAFE_RELEASE(_node);
    _node = widget;
}

unsigned ActionNode::s_durationsGeneration = 0;

void ActionNode::framesChanged()
{
    _lastFrameIndex = findLastFrameIndex();
    _builtFromCurrentFrames = false;
    ++s_durationsGeneration;
}

Ref* ActionNode::getObject() const
{
    return _node;
}

void ActionNode::setUnitTime(float unitTime)
{
    _unitTime = unitTime;
    for (const auto& frames : _frames)
        for (ActionFrame* frame : frames)
            frame->setFrameTime(static_cast<float>(frame->getFrameIndex()) * _unitTime);
    framesChanged();
}

bool ActionNode::addFrame(ActionFrame* frame)
{
    if (!frame || frame->getFrameType() < 0 || frame->getFrameType() >= kKeyframeMax)
        return false;
    Vector<ActionFrame*>& frames = _frames[frame->getFrameType()];
    const int index = frame->getFrameIndex();
    auto at = std::lower_bound(frames.begin(), frames.end(), index,
                               [](ActionFrame* held, int wanted) { return held->getFrameIndex() < wanted; });
    ssize_t position = at - frames.begin();
    if (at != frames.end() && (*at)->getFrameIndex() == index)
        frames.erase(position);
    frames.insert(position, frame);
    frame->setFrameTime(static_cast<float>(index) * _unitTime);
    framesChanged();
    return true;
}

void ActionNode::deleteFrame(ActionFrame* frame)
{
    for (auto& frames : _frames)
        frames.eraseObject(frame);
    framesChanged();
}

void ActionNode::clearAllFrame()
{
    for (auto& frames : _frames)
        frames.clear();
    framesChanged();
}

int ActionNode::getFirstFrameIndex() const
{
    int first = -1;
    for (const auto& frames : _frames)
        if (!frames.empty() && (first < 0 || frames.front()->getFrameIndex() < first))
            first = frames.front()->getFrameIndex();
    return first;
}

int ActionNode::getLastFrameIndex() const
{
    return _lastFrameIndex;
}

int ActionNode::findLastFrameIndex() const
{
    int last = -1;
    for (const auto& frames : _frames)
        if (!frames.empty())
            last = std::max(last, frames.back()->getFrameIndex());
    return last;
}

float ActionNode::getDuration() const
{
    return std::max(0, getLastFrameIndex()) * _unitTime;
}

// Per kind: wait until the first frame, take its value at once, then ease
// into each following frame over the time between the two.
ActionInterval* ActionNode::buildAction() const
{
    Vector<FiniteTimeAction*> kinds;
    for (const auto& frames : _frames) {
        Vector<FiniteTimeAction*> steps;
        ActionFrame* previous = nullptr;
        for (ActionFrame* frame : frames) {
            const int from = previous ? previous->getFrameIndex() : 0;
            const float duration = static_cast<float>(frame->getFrameIndex() - from) * _unitTime;
            if (!previous && duration > 0.0f)
                steps.pushBack(DelayTime::create(duration));
            ActionInterval* step = previous ? frame->getAction(duration, previous) : frame->getAction(0.0f);
            if (step && !previous)
                step = FrameAtOnce::create(step);
            // A frame that yields nothing still takes its time.
            steps.pushBack(step ? step : DelayTime::create(previous ? duration : 0.0f));
            previous = frame;
        }
        if (!steps.empty())
            kinds.pushBack(Sequence::create(steps));
    }
    return kinds.empty() ? nullptr : Spawn::create(kinds);
}

void ActionNode::startAction()
{
    CC_SAFE_RELEASE_NULL(_action);
    if (!_node)
        return;
    // A frame's index may have been set after it was added.
    const int last = findLastFrameIndex();
    if (last != _lastFrameIndex) {
        _lastFrameIndex = last;
        ++s_durationsGeneration;
    }
    _action = buildAction();
    _builtFromCurrentFrames = true;
    if (!_action)
        return;
    _action->retain();
    _action->startWithTarget(_node);
    _shownTime = 0.0f;
}

// Building allocates a whole tree of actions per widget; a loop's next pass
// needs only the same tree started again.
void ActionNode::restartAction()
{
    if (!_action || !_node || !_builtFromCurrentFrames) {
        startAction();
        return;
    }
    _action->startWithTarget(_node);
    _shownTime = 0.0f;
}

void ActionNode::playAction()
{
    startAction();
    updateActionToTimeLine(0.0f);
}

void ActionNode::replayAction(float time)
{
    restartAction();
    updateActionToTimeLine(time);
}

bool ActionNode::updateActionToTimeLine(float time)
{
    if (!(time >= 0.0f)) // negative or not a number
        time = 0.0f;
    // The action only runs forwards: an earlier time starts it again.
    if (!_action || time < _shownTime)
        startAction();
    if (!_action)
        return false;
    // By the frames' own length: the built action is a hair longer (its
    // instant first frames last an epsilon), and its end must show exactly.
    const float duration = getDuration();
    const float progress = duration > 0.0f ? std::min(time / duration, 1.0f) : 1.0f;
    _action->update(progress);
    _shownTime = time;
    return true;
}

void ActionNode::stopAction()
{
    CC_SAFE_RELEASE_NULL(_action);
    _shownTime = 0.0f;
}

bool ActionNode::isActionDoneOnce() const
{
    return !_action || _shownTime >= getDuration();
}

} // namespace cocostudio
