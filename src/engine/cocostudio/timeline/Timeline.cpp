/*
 * Plays a list of key frames against a frame index: it looks up the key that holds the index,
 * enters it together with its successor, and then gives it the fraction of the way to the next
 * key. Jumping and stepping share one stored list position, the entered key, from which a forward
 * step resumes its walk. Changing the frames or the node sets that position to -1, so the next
 * step walks again from the first key. Entering a key can run callbacks that change this same
 * timeline, which is why state is stored before the call and read again after it.
 */
#include "engine/cocostudio/timeline/Timeline.h"

#include <algorithm>

#include "engine/2d/actions/Action.h"
#include "engine/2d/Node.h"

using namespace cocos2d;

namespace cocostudio {
namespace timeline {

Timeline* Timeline::create()
{
    auto* timeline = new Timeline();
    timeline->autorelease();
    return timeline;
}

Timeline::Timeline() = default;

Timeline::~Timeline()
{
    // A frame retained elsewhere can outlive this timeline, so its back pointer is cleared, unless
    // it already names another timeline.
    for (Frame* frame : _frames)
        if (frame->getTimeline() == this)
            frame->setTimeline(nullptr);
    CC_SAFE_RELEASE(_node);
}

int Timeline::keyAt(int frameIndex) const
{
    // Cast to unsigned, -1 would become a huge index and select the last key.
    if (frameIndex < 0)
        return -1;
    // Finds the first key past the index and steps back one. With keys at 0, 10, 10 and 20, index
    // 10 gives position 2, the later duplicate. The search relies on ascending order.
    const auto after = std::upper_bound(_frames.begin(), _frames.end(), static_cast<unsigned int>(frameIndex),
                                        [](unsigned int index, const Frame* frame) { return index < frame->getFrameIndex(); });
    return static_cast<int>(after - _frames.begin()) - 1;
}

long long Timeline::indexOf(int key) const { return _frames.at(key)->getFrameIndex(); }

void Timeline::enter(int key, int frameIndex)
{
    // Stored before onEnter: a callback that changes the frames resets it to -1, and a later store
    // would undo that.
    _currentKey = key;
    Frame* frame = _frames.at(key);
    Frame* next = key + 1 < static_cast<int>(_frames.size()) ? _frames.at(key + 1) : nullptr;
    frame->onEnter(next, frameIndex);
}

void Timeline::applyTween(int frameIndex)
{
    const int count = static_cast<int>(_frames.size());
    if (_currentKey < 0 || _currentKey + 1 >= count)
        return;
    Frame* key = _frames.at(_currentKey);
    const long long from = key->getFrameIndex();
    const long long to = indexOf(_currentKey + 1);
    // Two keys on the same index would otherwise divide by zero.
    if (!key->isTween() || frameIndex <= from || to <= from)
        return;
    // Between keys at 10 and 20, index 15 applies 0.5.
    key->apply(static_cast<float>(frameIndex - from) / static_cast<float>(to - from));
}

void Timeline::gotoFrame(int frameIndex)
{
    const int key = keyAt(frameIndex);
    if (key < 0) {
        _currentKey = -1;
        return;
    }
    // A key that acts when passed acts on a jump only when landed on exactly.
    Frame* frame = _frames.at(key);
    // A callback may drop the last outside reference, and members are still read after it.
    retain();
    if (!frame->isEnterWhenPassed() || frame->getFrameIndex() == static_cast<unsigned int>(frameIndex))
        enter(key, frameIndex);
    else
        _currentKey = key;
    applyTween(frameIndex);
    release();
}

void Timeline::stepToFrame(int frameIndex)
{
    const int count = static_cast<int>(_frames.size());
    if (count == 0)
        return;
    // Still within the entered key: only the tween moves (tweens call no one).
    if (_currentKey >= 0 && _currentKey < count && frameIndex >= indexOf(_currentKey) &&
        (_currentKey + 1 == count || frameIndex < indexOf(_currentKey + 1))) {
        applyTween(frameIndex);
        return;
    }
    // Starting over makes passed events act again: with keys at 0, 10 and 20, going from 20 back
    // to 12 passes 0 and enters 10.
    if (_currentKey >= count ||
        (_currentKey >= 0 && frameIndex < indexOf(_currentKey)))
        _currentKey = -1;
    // An event's callback may change this timeline: each pass re-reads it,
    // and a change of its frames (which forgets the entered key) ends the walk.
    retain();
    auto reached = [this, frameIndex](int key) {
        return key < static_cast<int>(_frames.size()) && indexOf(key) <= frameIndex;
    };
    while (reached(_currentKey + 1)) {
        const int key = _currentKey + 1;
        const bool last = !reached(key + 1);
        _currentKey = key;
        if (last || _frames.at(key)->isEnterWhenPassed())
            enter(key, frameIndex);
        // A position other than the one just stored means the callback changed or moved the
        // timeline.
        if (last || _currentKey != key)
            break;
    }
    applyTween(frameIndex);
    release();
}

void Timeline::addFrame(Frame* frame)
{
    if (!frame)
        return;
    const auto after = std::upper_bound(_frames.begin(), _frames.end(), frame->getFrameIndex(),
                                        [](unsigned int index, const Frame* other) { return index < other->getFrameIndex(); });
    _frames.insert(after - _frames.begin(), frame);
    frame->setTimeline(this);
    frame->setNode(_node);
    // Insertion shifts list positions, so the stored one could now name a different key.
    _currentKey = -1;
}

void Timeline::insertFrame(Frame* frame, int index)
{
    if (!frame)
        return;
    const int clamped = std::clamp(index, 0, static_cast<int>(_frames.size()));
    _frames.insert(clamped, frame);
    frame->setTimeline(this);
    frame->setNode(_node);
    _currentKey = -1;
}

void Timeline::forget(Frame* frame)
{
    if (frame->getTimeline() == this)
        frame->setTimeline(nullptr);
}

void Timeline::removeFrame(Frame* frame)
{
    if (!frame || !_frames.contains(frame))
        return;
    // Done before the erase, which may release the frame's last reference.
    forget(frame);
    _frames.eraseObject(frame);
    _currentKey = -1;
}

void Timeline::setNode(Node* node)
{
    setRetained(_node, node);
    for (Frame* frame : _frames)
        frame->setNode(node);
    // Makes the next step enter a key on the new node instead of only moving its tween.
    _currentKey = -1;
}

Timeline* Timeline::clone() const
{
    Timeline* copy = create();
    copy->_actionTag = _actionTag;
    // Appending by position keeps the source's list order. The copy has no node or action until
    // they are set.
    for (const Frame* frame : _frames)
        copy->insertFrame(frame->clone(), static_cast<int>(copy->_frames.size()));
    return copy;
}

} // namespace timeline
} // namespace cocostudio
