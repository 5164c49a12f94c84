/*
 * Plays keyframed sequences on a node tree by turning each property's keys into engine actions,
 * all under one tag so that the next run can stop them. A run stops the last one, puts back base
 * values for properties the new sequence leaves alone, starts a chain for each animated property,
 * and then runs a timing chain on the root that fires callbacks and reports the end. That end may
 * start a chained sequence. The root must be set before a run. It is held without a retain, and
 * queued steps reach the manager through a shared pointer that is cleared on destruction.
 */
#include "engine/cocosbuilder/CCBAnimationManager.h"

#include <algorithm>
#include <cmath>

#include "engine/base/Log.h"

using namespace cocos2d;

namespace cocosbuilder {

namespace {

// The first `count` numbers of a vector value; false when it holds fewer or
// a value that is not a finite number.
bool numbersOf(const Value& value, size_t count, float* out)
{
    // Extra elements are ignored. On false, out may be partly filled, so callers use it only after
    // true.
    if (value.getType() != Value::Type::VECTOR || value.asValueVector().size() < count)
        return false;
    for (size_t i = 0; i < count; ++i) {
        const Value& item = value.asValueVector()[i];
        const Value::Type type = item.getType();
        if (type != Value::Type::FLOAT && type != Value::Type::DOUBLE && type != Value::Type::INTEGER)
            return false;
        out[i] = item.asFloat();
        if (!std::isfinite(out[i]))
            return false;
    }
    return true;
}

bool numberOf(const Value& value, float* out)
{
    const Value::Type type = value.getType();
    if (type != Value::Type::FLOAT && type != Value::Type::DOUBLE && type != Value::Type::INTEGER)
        return false;
    *out = value.asFloat();
    return std::isfinite(*out);
}

// Clamping comes before the cast because a float outside the range of uint8_t has no defined
// conversion. Fractions are cut: 254.9 becomes 254, and 300 becomes 255.
uint8_t channel(float value)
{
    return static_cast<uint8_t>(std::clamp(value, 0.0f, 255.0f));
}

} // namespace

CCBAnimationManager::CCBAnimationManager() = default;

// Clearing the shared pointer first turns steps still queued elsewhere into no-ops. The releases
// then mirror the retains: nodes other than the root from addNode, the running sequence, and the
// objects from setObject.
CCBAnimationManager::~CCBAnimationManager()
{
    *_alive = nullptr;
    for (auto& [node, sequences] : _nodeSequences)
        if (node != _rootNode)
            node->release();
    CC_SAFE_RELEASE(_runningSequence);
    for (auto& [node, objects] : _objects)
        for (auto& [name, object] : objects)
            object->release();
}

bool CCBAnimationManager::init()
{
    return true;
}

const Size& CCBAnimationManager::getContainerSize(Node* node) const
{
    if (node && node != _rootNode && node->getParent())
        return node->getParent()->getContentSize();
    return _rootContainerSize;
}

// Keeps the rule that an animated node is retained unless it is the root. While a document loads,
// its root is added as an ordinary node and retained; naming it root here drops that reference,
// since the root holds this manager and a retain back would be a cycle.
void CCBAnimationManager::setRootNode(Node* node)
{
    if (node == _rootNode)
        return;
    if (_rootNode && _nodeSequences.count(_rootNode))
        _rootNode->retain();
    if (node && _nodeSequences.count(node))
        node->release();
    _rootNode = node;
}

void CCBAnimationManager::addNode(Node* node, const std::map<int, Map<std::string, CCBSequenceProperty*>>& sequences)
{
    if (!node)
        return;
    // Retain once per node: adding a known node again replaces its sequences without a second
    // reference, which matches the single release later.
    if (!_nodeSequences.count(node) && node != _rootNode)
        node->retain();
    _nodeSequences[node] = sequences;
}

void CCBAnimationManager::setBaseValue(const Value& value, Node* node, const std::string& propertyName)
{
    if (node)
        _baseValues[node][propertyName] = value;
}

void CCBAnimationManager::setObject(Ref* object, Node* node, const std::string& propertyName)
{
    if (!node || !object)
        return;
    // Retain before releasing the old entry, so setting the same object again cannot free it.
    object->retain();
    Ref*& slot = _objects[node][propertyName];
    if (slot)
        slot->release();
    slot = object;
}

void CCBAnimationManager::moveAnimationsFromNode(Node* fromNode, Node* toNode)
{
    if (!fromNode || !toNode || fromNode == toNode)
        return;
    if (auto it = _nodeSequences.find(fromNode); it != _nodeSequences.end()) {
        auto sequences = std::move(it->second);
        _nodeSequences.erase(it);
        addNode(toNode, sequences);
        if (fromNode != _rootNode)
            fromNode->release();
    }
    if (auto it = _baseValues.find(fromNode); it != _baseValues.end()) {
        _baseValues[toNode] = std::move(it->second);
        // Erased by key, since inserting toNode may have rehashed the map and invalidated the
        // iterator.
        _baseValues.erase(fromNode);
    }
    if (auto it = _objects.find(fromNode); it != _objects.end()) {
        _objects[toNode] = std::move(it->second);
        _objects.erase(fromNode);
    }
}

void CCBAnimationManager::setCallFunc(CallFunc* action, const std::string& name)
{
    if (action)
        _callFuncs.insert(name, action);
}

CCBSequence* CCBAnimationManager::sequenceById(int id) const
{
    for (CCBSequence* sequence : _sequences)
        if (sequence->getSequenceId() == id)
            return sequence;
    return nullptr;
}

// A null name is looked up as an empty one. The first match wins, and -1 means none.
int CCBAnimationManager::getSequenceId(const char* name) const
{
    const std::string wanted = name ? name : "";
    for (CCBSequence* sequence : _sequences)
        if (sequence->getName() == wanted)
            return sequence->getSequenceId();
    return -1;
}

float CCBAnimationManager::getSequenceDuration(const char* name) const
{
    CCBSequence* sequence = sequenceById(getSequenceId(name));
    return sequence ? sequence->getDuration() : 0;
}

const char* CCBAnimationManager::getRunningSequenceName() const
{
    return _runningSequence ? _runningSequence->getName().c_str() : nullptr;
}

// Stopping goes by tag, so actions with other tags on these nodes go on. The root is handled apart
// because it may have no keyframes of its own and still carries the timing chain.
void CCBAnimationManager::stopRunning()
{
    for (auto& [node, sequences] : _nodeSequences)
        node->stopAllActionsByTag(kActionTag);
    if (_rootNode)
        _rootNode->stopAllActionsByTag(kActionTag);
    CC_SAFE_RELEASE_NULL(_runningSequence);
}

// A value of the wrong shape for its property, or an unknown property, falls through the branches
// and changes nothing.
void CCBAnimationManager::applyValue(Node* node, const std::string& property, const Value& value)
{
    float v[3];
    if (property == "position" && numbersOf(value, 2, v))
        node->setPosition(v[0], v[1]);
    else if (property == "scale" && numbersOf(value, 2, v))
        node->setScale(v[0], v[1]);
    else if (property == "skew" && numbersOf(value, 2, v)) {
        node->setSkewX(v[0]);
        node->setSkewY(v[1]);
    } else if (property == "rotation" && numberOf(value, v))
        node->setRotation(v[0]);
    else if (property == "opacity" && numberOf(value, v))
        node->setOpacity(channel(v[0]));
    else if (property == "color" && numbersOf(value, 3, v))
        node->setColor(Color3B(channel(v[0]), channel(v[1]), channel(v[2])));
    else if (property == "visible" && value.getType() == Value::Type::BOOLEAN)
        node->setVisible(value.asBool());
}

FiniteTimeAction* CCBAnimationManager::tweenTo(const std::string& property, const Value& value, float duration)
{
    float v[3];
    if (property == "position" && numbersOf(value, 2, v))
        return MoveTo::create(duration, Vec2(v[0], v[1]));
    if (property == "scale" && numbersOf(value, 2, v))
        return ScaleTo::create(duration, v[0], v[1]);
    if (property == "skew" && numbersOf(value, 2, v))
        return SkewTo::create(duration, v[0], v[1]);
    if (property == "rotation" && numberOf(value, v))
        return RotateTo::create(duration, v[0]);
    if (property == "opacity" && numberOf(value, v))
        return FadeTo::create(duration, channel(v[0]));
    if (property == "color" && numbersOf(value, 3, v))
        return TintTo::create(duration, channel(v[0]), channel(v[1]), channel(v[2]));
    if (property == "visible" && value.getType() == Value::Type::BOOLEAN) {
        // A visibility key holds until the next one: a wait, then the switch.
        FiniteTimeAction* toggle = value.asBool() ? static_cast<FiniteTimeAction*>(Show::create()) : Hide::create();
        return duration > 0 ? Sequence::createWithTwoActions(DelayTime::create(duration), toggle) : toggle;
    }
    return nullptr;
}

// Builds one chain from the keys, which must be in time order. Without a tween, keys at 0.5 and
// 1.25 apply the first value at once, wait 0.5, then tween for 0.75. A tween of 0.2 puts a move of
// 0.2 seconds in front, so everything after it shifts by that much.
void CCBAnimationManager::runProperty(Node* node, const CCBSequenceProperty& property, float tweenDuration)
{
    const auto& keys = property.getKeyframes();
    if (keys.empty())
        return;
    const std::string& name = property.getName();
    Vector<FiniteTimeAction*> steps;
    // Reach the first key: tweened, or at once.
    if (tweenDuration > 0) {
        if (FiniteTimeAction* tween = tweenTo(name, keys.front().value, tweenDuration))
            steps.pushBack(tween);
    } else {
        applyValue(node, name, keys.front().value);
    }
    if (keys.front().time > 0)
        steps.pushBack(DelayTime::create(keys.front().time));
    for (size_t i = 1; i < keys.size(); ++i) {
        const float span = std::max(0.0f, keys[i].time - keys[i - 1].time);
        if (FiniteTimeAction* step = tweenTo(name, keys[i].value, span))
            steps.pushBack(step);
    }
    if (steps.empty())
        return;
    // A lone step runs as it is. The tag is what lets stopRunning find the action later.
    Action* action = steps.size() == 1 ? steps.at(0) : Sequence::create(steps);
    action->setTag(kActionTag);
    node->runAction(action);
}

void CCBAnimationManager::runAnimationsForSequenceIdTweenDuration(int sequenceId, float tweenDuration)
{
    if (!acceptFinite("CCBAnimationManager runAnimationsForSequence", {tweenDuration}))
        return;
    CCBSequence* sequence = sequenceById(sequenceId);
    if (!sequence || !_rootNode) {
        log("CCBAnimationManager: no sequence %d to run", sequenceId);
        return;
    }
    if (tweenDuration < 0)
        tweenDuration = 0;
    // The checks are done by now, so an unknown id leaves the current run untouched. Stopping must
    // come before the base values, or old actions would go on overwriting them.
    stopRunning();
    for (auto& [node, sequences] : _nodeSequences) {
        auto own = sequences.find(sequenceId);
        // Properties this sequence leaves alone go back to their base values.
        if (auto base = _baseValues.find(node); base != _baseValues.end())
            for (const auto& [property, value] : base->second)
                if (own == sequences.end() || !own->second.at(property))
                    applyValue(node, property, value);
        if (own != sequences.end())
            for (const auto& [name, property] : own->second)
                runProperty(node, *property, tweenDuration);
    }

    // The callback channel and the end of the sequence, on the root.
    Vector<FiniteTimeAction*> steps;
    float at = 0;
    // Callbacks keep list order and time never runs backwards: one listed after a later one fires
    // right behind it. Times past the end are pulled back to the end.
    for (const CCBSequence::Callback& callback : sequence->getCallbacks()) {
        const float time = std::clamp(callback.time, 0.0f, sequence->getDuration());
        if (time > at)
            steps.pushBack(DelayTime::create(time - at));
        at = std::max(at, time);
        const std::string name = callback.name;
        steps.pushBack(stepCalling([name](CCBAnimationManager* m) { m->callbackFired(name); }));
    }
    // Stretches the channel to the full length, tween included: with duration 2, tween 0.5 and the
    // last callback at 1.5, the final wait is 1 and the end comes at 2.5.
    if (sequence->getDuration() + tweenDuration > at)
        steps.pushBack(DelayTime::create(sequence->getDuration() + tweenDuration - at));
    steps.pushBack(stepCalling([sequenceId](CCBAnimationManager* m) { m->sequenceCompleted(sequenceId); }));
    Action* channel = Sequence::create(steps);
    channel->setTag(kActionTag);
    _runningSequence = sequence;
    // This reference is dropped by stopRunning, sequenceCompleted or the destructor, whichever
    // comes first.
    _runningSequence->retain();
    _rootNode->runAction(channel);
}

void CCBAnimationManager::runAnimationsForSequenceNamedTweenDuration(const char* name, float tweenDuration)
{
    runAnimationsForSequenceIdTweenDuration(getSequenceId(name), tweenDuration);
}

void CCBAnimationManager::runAnimationsForSequenceNamed(const char* name)
{
    runAnimationsForSequenceNamedTweenDuration(name, 0);
}

// The lambda owns a share of the pointer cell, not of the manager. The cell therefore outlives the
// manager and reads null once it is gone.
CallFunc* CCBAnimationManager::stepCalling(std::function<void(CCBAnimationManager*)> work)
{
    return CallFunc::create([alive = _alive, work = std::move(work)] {
        if (*alive)
            work(*alive);
    });
}

void CCBAnimationManager::callbackFired(const std::string& name)
{
    CallFunc* action = _callFuncs.at(name);
    if (!action || !_rootNode)
        return;
    // A copy run at once, so one bound action serves every firing.
    CallFunc* copy = action->clone();
    // This reference keeps the copy alive until execute returns, whatever the call does.
    copy->retain();
    copy->startWithTarget(_rootNode);
    copy->execute();
    copy->release();
}

void CCBAnimationManager::sequenceCompleted(int sequenceId)
{
    // The callbacks may run another sequence or release the root: keep this.
    retain();
    CCBSequence* sequence = sequenceById(sequenceId);
    const std::string name = sequence ? sequence->getName() : std::string();
    const int chained = sequence ? sequence->getChainedSequenceId() : -1;
    // The finished sequence is cleared before the callback, so a query from inside it finds
    // nothing running. The name and chained id were copied earlier because the callback may
    // replace the sequences.
    CC_SAFE_RELEASE_NULL(_runningSequence);
    _lastCompletedSequenceName = name;
    if (_completedCallback)
        _completedCallback(name);
    if (chained >= 0 && sequenceById(chained))
        runAnimationsForSequenceIdTweenDuration(chained, 0);
    release();
}

// Key times count from the start: keys at 1 and 1.5 give a wait of 1, a call, a wait of 0.5 and a
// call. A key without a string value calls with an empty name.
Sequence* CCBAnimationManager::actionForCallbackChannel(CCBSequenceProperty* channel)
{
    if (!channel)
        return nullptr;
    Vector<FiniteTimeAction*> steps;
    float at = 0;
    for (const CCBKeyframe& key : channel->getKeyframes()) {
        if (key.time > at)
            steps.pushBack(DelayTime::create(key.time - at));
        at = std::max(at, key.time);
        const std::string name = key.value.getType() == Value::Type::STRING ? key.value.asString() : std::string();
        steps.pushBack(stepCalling([name](CCBAnimationManager* m) { m->callbackFired(name); }));
    }
    return steps.empty() ? nullptr : Sequence::create(steps);
}

Sequence* CCBAnimationManager::actionForSoundChannel(CCBSequenceProperty* channel)
{
    // Sounds are not part of the document form: the channel only keeps time.
    if (!channel || channel->getKeyframes().empty())
        return nullptr;
    const float end = channel->getKeyframes().back().time;
    return Sequence::createWithTwoActions(DelayTime::create(std::max(0.0f, end)), CallFunc::create([] {}));
}

void CCBAnimationManager::debug()
{
    log("CCBAnimationManager: %d sequences, %d animated nodes, running %s", static_cast<int>(_sequences.size()),
        static_cast<int>(_nodeSequences.size()), _runningSequence ? _runningSequence->getName().c_str() : "none");
}

} // namespace cocosbuilder
