#include "engine/cocostudio/ActionNode.h"

#include <algorithm>

#include "engine/2d/actions/ActionInterval.h"
#include "engine/2d/Node.h"
#include "engine/base/FiniteValue.h"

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
    FrameAtOnce* reverse() const override { return noReverse(); }
};

} // namespace

ActionNode::ActionNode() = default;

ActionNode::~ActionNode()
{
    releaseSteps();
    CC_SAFE_RELEASE(_node);
}

void ActionNode::releaseSteps()
{
    for (KindSteps& kind : _kinds)
        for (Step& step : kind.steps)
            step.action->release();
    _kinds.clear();
    _built = false;
    _builtDuration = 0.0f;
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
    if (!acceptFinite("ActionNode setUnitTime", {unitTime}))
        return;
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
void ActionNode::buildAction()
{
    for (const auto& frames : _frames) {
        Vector<ActionInterval*> steps;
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
        if (steps.empty())
            continue;
        // A lone step is followed by an empty one, as in a sequence of one.
        if (steps.size() == 1)
            steps.pushBack(DelayTime::create(0.0f));
        KindSteps kind;
        float end = 0.0f;
        for (ActionInterval* step : steps) {
            step->retain();
            end += step->getDuration();
            kind.steps.push_back({step, end, step->getDuration(), step->isDone()});
        }
        _builtDuration = std::max(_builtDuration, end);
        _kinds.push_back(std::move(kind));
    }
    _built = !_kinds.empty();
}

void ActionNode::startAction()
{
    releaseSteps();
    if (!_node)
        return;
    // A frame's index may have been set after it was added.
    const int last = findLastFrameIndex();
    if (last != _lastFrameIndex) {
        _lastFrameIndex = last;
        ++s_durationsGeneration;
    }
    buildAction();
    _builtFromCurrentFrames = true;
    _shownTime = 0.0f;
}

// Building allocates every step of every kind anew; a loop's next pass needs
// only the same steps from the first again.
void ActionNode::restartAction()
{
    if (!_built || !_node || !_builtFromCurrentFrames) {
        startAction();
        return;
    }
    for (KindSteps& kind : _kinds)
        kind.current = -1;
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

// `time` in the steps' own seconds. Steps passed over are finished (started
// first if they never ran), the step at `time` is started when reached and
// shown at its point; a step that takes no time is shown once. A kind shorter
// than the longest is finished once at its end and then left alone.
void ActionNode::showKind(KindSteps& kind, float time)
{
    const int count = static_cast<int>(kind.steps.size());
    if (kind.current == count)
        return;
    int found = 0;
    while (found + 1 < count && !(time < kind.steps[static_cast<size_t>(found)].end))
        ++found;
    const float end = kind.steps.back().end;
    const bool finished = found + 1 == count && !(time < end) && end < _builtDuration;
    const int last = finished ? count : found;
    for (int passed = std::max(kind.current, 0); passed < last; ++passed) {
        ActionInterval* action = kind.steps[static_cast<size_t>(passed)].action;
        if (passed != kind.current)
            action->startWithTarget(_node);
        action->update(1.0f);
        action->stop();
    }
    if (finished) {
        kind.current = count;
        return;
    }
    const Step& step = kind.steps[static_cast<size_t>(found)];
    if (found == kind.current && step.done)
        return;
    if (found != kind.current)
        step.action->startWithTarget(_node);
    const float start = step.end - step.length;
    step.action->update(std::min(std::max((time - start) / step.length, 0.0f), 1.0f));
    kind.current = found;
}

bool ActionNode::updateActionToTimeLine(float time)
{
    if (!(time >= 0.0f)) // negative or not a number
        time = 0.0f;
    // The steps only run forwards: an earlier time starts them again.
    if (!_built || time < _shownTime)
        startAction();
    if (!_built)
        return false;
    // By the frames' own length: the steps are a hair longer (instant first
    // frames last an epsilon), and the end must show exactly.
    const float duration = getDuration();
    const float progress = duration > 0.0f ? std::min(time / duration, 1.0f) : 1.0f;
    for (KindSteps& kind : _kinds)
        showKind(kind, progress * _builtDuration);
    _shownTime = time;
    return true;
}

void ActionNode::stopAction()
{
    releaseSteps();
    _shownTime = 0.0f;
}

bool ActionNode::isActionDoneOnce() const
{
    return !_built || _shownTime >= getDuration();
}

} // namespace cocostudio
