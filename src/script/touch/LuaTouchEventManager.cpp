/*
 * Routes engine touches to script touch records. A first touch sorts the enabled records topmost
 * first and picks targets among them; later steps go to those targets only, until the last finger
 * lifts or the touch is cancelled. Each step visits the record's ancestors from the outermost
 * inwards and the record itself for capturing, then the record for targeting. Scripts run inside
 * these calls and may disable nodes or tear the manager down, so passes walk copies that hold
 * references, and removal or destruction can be put off until a pass has finished.
 */
#include "script/touch/LuaTouchEventManager.h"

#include <algorithm>

#include "engine/2d/Scene.h"
#include "engine/2d/Director.h"
#include "engine/2d/EventDispatcher.h"
#include "engine/base/EventListener.h"
#include "engine/base/Touch.h"

namespace cocos2d {

namespace {

LuaTouchEventManager* s_instance = nullptr;

// A record of mode 0 sees every touch; any other mode follows one touch.
bool allAtOnce(int mode)
{
    return mode == 0;
}

// The record and its ancestor records, outermost first, held for a pass.
Vector<LuaEventNode*> pathTo(LuaEventNode* eventNode)
{
    // Each ancestor goes in at the front, so a walk from C up to A gives A, C. The record itself
    // is the last entry and hears the capturing phase too.
    Vector<LuaEventNode*> path;
    for (LuaEventNode* node = eventNode; node != nullptr; node = node->findParentEventNode())
        path.insert(0, node);
    return path;
}

// Whether new touches may reach the record: it and every ancestor record
// run, are visible and let touches through.
bool isCandidate(LuaEventNode* eventNode)
{
    for (LuaEventNode* node = eventNode; node != nullptr; node = node->findParentEventNode())
        if (!node->isNodeRunning() || !node->isNodeVisible() || !node->isTouchCaptureEnabled())
            return false;
    return true;
}

} // namespace

// ---- LuaTouchTargetNode ----

LuaTouchTargetNode::LuaTouchTargetNode(LuaEventNode* eventNode)
    : _eventNode(eventNode), _node(eventNode->getAttachedNode()), _touchMode(eventNode->getTouchMode())
{
    // Record and node are both held, so a script that removes either during the touch leaves no
    // dangling pointer here. The mode was copied above, so changing it on the record does not
    // affect a touch under way.
    _eventNode->retain();
    if (_node)
        _node->retain();
}

LuaTouchTargetNode::~LuaTouchTargetNode()
{
    if (_node)
        _node->release();
    _eventNode->release();
}

LuaTouchTargetNode* LuaTouchTargetNode::create(LuaEventNode* eventNode)
{
    if (eventNode == nullptr)
        return nullptr;
    auto* target = new LuaTouchTargetNode(eventNode);
    // Lives on only if handleTouchesBegan puts it among the touching targets.
    target->autorelease();
    return target;
}

Touch* LuaTouchTargetNode::findTouch(const std::vector<Touch*>& touches) const
{
    // Matches by id, and returns null when the event does not concern the finger this target
    // follows.
    for (Touch* touch : touches)
        if (touch != nullptr && touch->getID() == _touchId)
            return touch;
    return nullptr;
}

LuaTouchTargetNode* LuaTouchTargetNode::findTargetFor(const Vector<LuaTouchTargetNode*>& targets,
                                                      LuaEventNode* eventNode)
{
    for (LuaTouchTargetNode* target : targets)
        if (target->getEventNode() == eventNode)
            return target;
    return nullptr;
}

// ---- LuaTouchEventManager ----

class LuaTouchEventManager::CallbackScope
{
public:
    // Counts the touch handlers now on the call stack; while the count is above 0, destroyInstance
    // only notes the request.
    explicit CallbackScope(LuaTouchEventManager* manager) : _manager(manager) { ++_manager->_callbackDepth; }
    ~CallbackScope()
    {
        // The outermost scope carries out a destruction asked for meanwhile, unless addTouchNode
        // withdrew it. The handlers hold their own reference around the scope, so the manager
        // outlives this destructor.
        if (--_manager->_callbackDepth == 0 && _manager->_teardownPending && s_instance == _manager)
            destroyInstance();
    }

private:
    LuaTouchEventManager* _manager;
};

LuaTouchEventManager::LuaTouchEventManager()
{
    ignoreAnchorPointForPosition(true);
    setAnchorPoint(Vec2(0.5f, 0.5f));
    _touchNodes.reserve(100);
    _touchingTargets.reserve(10);
}

LuaTouchEventManager::~LuaTouchEventManager()
{
    // _running stays true from init until cleanupFrom, so a manager that was cleaned up before is
    // not cleaned again.
    if (_running)
        cleanup();
    if (s_instance == this)
        s_instance = nullptr;
}

LuaTouchEventManager* LuaTouchEventManager::getInstance()
{
    if (s_instance == nullptr) {
        s_instance = new LuaTouchEventManager();
        // A failed init leaves the pointer null, so callers test the result and the next call
        // tries again.
        if (!s_instance->init()) {
            delete s_instance;
            s_instance = nullptr;
        }
    }
    return s_instance;
}

LuaTouchEventManager* LuaTouchEventManager::current()
{
    return s_instance;
}

void LuaTouchEventManager::destroyInstance()
{
    LuaTouchEventManager* instance = s_instance;
    if (instance == nullptr)
        return;
    // Destroying the manager under a running handler would pull its members away, so the request
    // waits for the last CallbackScope.
    if (instance->_callbackDepth > 0) {
        instance->_teardownPending = true;
        return;
    }
    // Cleared first, so that code run by the release cannot find the dying manager.
    s_instance = nullptr;
    instance->release();
}

bool LuaTouchEventManager::init()
{
    _running = true;
    setContentSize(Director::getInstance()->getWinSize());
    return true;
}

std::string LuaTouchEventManager::getDescription() const
{
    return "<LuaTouchEventManager | tag = " + std::to_string(getTag()) + ">";
}

void LuaTouchEventManager::cleanupFrom(uint64_t)
{
    _priorityMap.clear();
    _touchNodes.clear();
    clearTargets();
    if (_listener != nullptr) {
        // Both are held, so that the removal reaches the dispatcher the
        // listener went to, even after the director was replaced.
        _listenerDispatcher->removeEventListener(_listener);
        // These releases match the two retains in startDispatching and come after the removal,
        // which needs both objects.
        _listener->release();
        _listener = nullptr;
        _listenerDispatcher->release();
        _listenerDispatcher = nullptr;
    }
    _running = false;
}

void LuaTouchEventManager::clearTargets()
{
    _touchingTargets.clear();
}

void LuaTouchEventManager::addTouchNode(LuaEventNode* eventNode)
{
    // A record already listed is refused, so enabling twice cannot deliver a touch twice. One
    // without a node has no key for the map.
    if (eventNode == nullptr || eventNode->getAttachedNode() == nullptr || _touchNodes.contains(eventNode))
        return;
    _touchNodes.pushBack(eventNode);
    // Lets assignPriorities tell which nodes of the scene have a touch record.
    _nodeMap[eventNode->getAttachedNode()] = eventNode;
    // A record joining during a handler withdraws a destruction that was waiting for the handler
    // to finish.
    _teardownPending = false;
    if (!_dispatching)
        startDispatching();
}

void LuaTouchEventManager::removeTouchNode(LuaEventNode* eventNode)
{
    // While a step goes out to the targets the list stays as it is; records disabled meanwhile are
    // taken out by pruneDisabledNodes right after.
    if (_inDispatch || eventNode == nullptr)
        return;
    if (_touchNodes.contains(eventNode)) {
        // The erase may drop the last reference, and the record is still needed for its key.
        // getKeyNode answers even after the node was detached.
        eventNode->retain();
        _touchNodes.eraseObject(eventNode);
        _nodeMap.erase(eventNode->getKeyNode());
        eventNode->release();
    }
    // The last record gone ends the manager. Inside a handler that is only noted, and since the
    // flag is already off, a record added before the handler ends passes through startDispatching
    // again.
    if (_touchNodes.empty() && _dispatching) {
        _dispatching = false;
        destroyInstance();
    }
}

void LuaTouchEventManager::startDispatching()
{
    // A listener that is still registered is reused, and only the flag is set again.
    if (_listener == nullptr) {
        auto* listener = EventListenerTouchAllAtOnce::create();
        if (listener == nullptr)
            return;
        // The dispatcher tells a removed listener the end of the touches it
        // heard after the removal, when this manager may be gone: that end
        // reaches nothing.
        std::weak_ptr<char> alive = _alive;
        using Touches = const std::vector<Touch*>&;
        listener->onTouchesBegan = [this, alive](Touches t, Event* e) {
            if (!alive.expired())
                handleTouchesBegan(t, e);
        };
        listener->onTouchesMoved = [this, alive](Touches t, Event* e) {
            if (!alive.expired())
                handleTouchesMoved(t, e);
        };
        listener->onTouchesEnded = [this, alive](Touches t, Event* e) {
            if (!alive.expired())
                handleTouchesEnded(t, e);
        };
        listener->onTouchesCancelled = [this, alive](Touches t, Event* e) {
            if (!alive.expired())
                handleTouchesCancelled(t, e);
        };
        // Without a dispatcher nothing has been stored yet, so _dispatching stays false and the
        // next addTouchNode tries again.
        EventDispatcher* dispatcher = getEventDispatcher();
        if (dispatcher == nullptr)
            return;
        listener->retain();
        _listener = listener;
        dispatcher->retain();
        _listenerDispatcher = dispatcher;
        // A fixed priority below 0 is served before the listeners tied to scene nodes.
        dispatcher->addEventListenerWithFixedPriority(listener, -1);
    }
    _dispatching = true;
}

void LuaTouchEventManager::pruneDisabledNodes()
{
    // Gathered first because removeTouchNode erases from the list being walked. A detached record
    // also counts as disabled.
    Vector<LuaEventNode*> disabled;
    for (LuaEventNode* eventNode : _touchNodes)
        if (!eventNode->isTouchEnabled())
            disabled.pushBack(eventNode);
    for (LuaEventNode* eventNode : disabled)
        removeTouchNode(eventNode);
}

void LuaTouchEventManager::dispatchAndPrune(const std::vector<Touch*>& touches, Event* event, int kind)
{
    // The flag covers only the calls to the targets; it has to be off again before pruning, or
    // removeTouchNode would refuse each record.
    _inDispatch = true;
    dispatchToTargets(touches, event, kind);
    _inDispatch = false;
    pruneDisabledNodes();
}

void LuaTouchEventManager::sortTouchNodes(Vector<LuaEventNode*>& nodes)
{
    if (nodes.empty())
        return;
    _priorityCounter = 0;
    _priorityMap.clear();
    // Without a running scene there is nothing to rank, and the list keeps its order.
    Scene* scene = Director::getInstance()->getRunningScene();
    if (scene == nullptr)
        return;
    assignPriorities(scene, true);
    // Each priority looked up once; nodes outside the walk count as 0.
    _sortScratch.clear();
    for (LuaEventNode* eventNode : nodes) {
        auto found = _priorityMap.find(eventNode->getKeyNode());
        _sortScratch.emplace_back(found == _priorityMap.end() ? 0 : found->second, eventNode);
    }
    // Highest priority first, so the node drawn last is asked first. Records of equal priority
    // keep their order in the list.
    std::stable_sort(_sortScratch.begin(), _sortScratch.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    // Usually the order stands from the last tap; only a change rebuilds.
    bool same = true;
    for (size_t i = 0; i < _sortScratch.size() && same; ++i)
        same = nodes.at(static_cast<ssize_t>(i)) == _sortScratch[i].second;
    if (!same) {
        Vector<LuaEventNode*> sorted;
        sorted.reserve(static_cast<ssize_t>(_sortScratch.size()));
        for (const auto& entry : _sortScratch)
            sorted.pushBack(entry.second);
        nodes = sorted;
    }
    _sortScratch.clear();
}

void LuaTouchEventManager::assignPriorities(Node* node, bool isRoot)
{
    // The split below needs the children in z order: those with negative local z come first, then
    // the node itself, then the rest. For a node P with children A at -1 and B at 0, all with
    // records and equal global z, the order A, P, B gives priorities 1, 2, 3, so B is offered a
    // touch first.
    node->sortAllChildren();
    const Vector<Node*>& children = node->getChildren();
    size_t i = 0;
    for (; i < static_cast<size_t>(children.size()); ++i) {
        Node* child = children.at(static_cast<ssize_t>(i));
        // A null child ends this loop as well; the second loop goes on from the same index and
        // skips nulls.
        if (child == nullptr || child->getLocalZOrder() >= 0)
            break;
        assignPriorities(child, false);
    }
    if (_nodeMap.count(node) != 0)
        _globalZBuckets.emplace_back(node->getGlobalZOrder(), node);
    for (; i < static_cast<size_t>(children.size()); ++i)
        if (Node* child = children.at(static_cast<ssize_t>(i)))
            assignPriorities(child, false);
    // Inner calls only collect nodes; the root call ranks them once the whole scene has been
    // walked.
    if (!isRoot)
        return;
    // Global z decides first and the walk order settles ties, which is why the sort must be
    // stable. A node at global z 1 outranks one at 0 even when it was visited earlier.
    std::stable_sort(_globalZBuckets.begin(), _globalZBuckets.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& inBucket : _globalZBuckets)
        _priorityMap[inBucket.second] = ++_priorityCounter;
    _globalZBuckets.clear();
}

void LuaTouchEventManager::handleTouchesBegan(const std::vector<Touch*>& touches, Event* event)
{
    if (!_dispatching || _touchNodes.empty())
        return;
    // Keeps this object alive past the scope's end, where a waiting destruction may give up the
    // singleton's reference.
    retain();
    {
        CallbackScope scope(this);
        // Noted for every finger, whether or not it hits a node, so that handleTouchesEnded can
        // tell when the last one lifts.
        for (Touch* touch : touches)
            if (touch != nullptr)
                _touchIdsDown.insert(touch->getID());
        // While targets exist, new fingers are only reported to them as added; no further target
        // is chosen until these are gone.
        if (!_touchingTargets.empty()) {
            dispatchAndPrune(touches, event, 4);
        } else {
            sortTouchNodes(_touchNodes);
            // Handlers may enable or disable touch on any node meanwhile.
            const Vector<LuaEventNode*> candidates = _touchNodes;
            for (LuaEventNode* eventNode : candidates) {
                // Tested again for each record just before its turn, since a handler called
                // earlier in this loop may have disabled, hidden or removed the node.
                if (!eventNode->isTouchEnabled() || !isCandidate(eventNode))
                    continue;
                Node* node = eventNode->getAttachedNode();
                const Rect box = utils::getCascadeBoundingBox(node);
                LuaTouchTargetNode* target = nullptr;
                // One finger inside the box is enough to make a target. In one-by-one mode the
                // first such finger is followed: with ids 3 and 5 down and only 5 inside, the
                // target takes 5.
                for (Touch* touch : touches) {
                    if (touch == nullptr || !box.containsPoint(touch->getLocation()))
                        continue;
                    if (target == nullptr)
                        target = LuaTouchTargetNode::create(eventNode);
                    if (!allAtOnce(target->getTouchMode())) {
                        target->setTouchId(touch->getID());
                        break;
                    }
                }
                if (target == nullptr)
                    continue;
                const Vector<LuaEventNode*> path = pathTo(eventNode);
                bool captured = true;
                // In this mode the capturing answers are ignored and all touches are passed on,
                // including those outside the box.
                if (allAtOnce(target->getTouchMode())) {
                    for (LuaEventNode* pathNode : path)
                        pathNode->captureTouchesBegan(touches, eventNode);
                    eventNode->targetTouchesBegan(touches, event);
                    _touchingTargets.pushBack(target);
                } else {
                    // Cannot be null: the id was taken from this same list just above.
                    Touch* touch = target->findTouch(touches);
                    // The first record on the path that does not answer 1 stops the touch for this
                    // target. The target is then not kept, its swallowing does not apply, and the
                    // next candidate is tried.
                    for (LuaEventNode* pathNode : path) {
                        if (!pathNode->captureTouchBegan(touch, eventNode)) {
                            captured = false;
                            break;
                        }
                    }
                    if (captured && eventNode->targetTouchBegan(touch, event))
                        _touchingTargets.pushBack(target);
                }
                // A swallowing record hides the touch from those ranked below it; otherwise the
                // search goes on and several targets may follow the same touch.
                if (captured && eventNode->isTouchSwallowEnabled())
                    break;
            }
        }
    }
    release();
}

void LuaTouchEventManager::handleTouchesMoved(const std::vector<Touch*>& touches, Event* event)
{
    retain();
    {
        CallbackScope scope(this);
        dispatchAndPrune(touches, event, 1);
    }
    release();
}

void LuaTouchEventManager::handleTouchesEnded(const std::vector<Touch*>& touches, Event* event)
{
    retain();
    {
        CallbackScope scope(this);
        // Lifted ids go first, so an empty set means no finger is left. With 0 and 1 down, lifting
        // 0 leaves 1 and sends removed (5); lifting 1 then sends ended (2) and drops the targets.
        for (Touch* touch : touches)
            if (touch != nullptr)
                _touchIdsDown.erase(touch->getID());
        if (!_touchIdsDown.empty()) {
            dispatchAndPrune(touches, event, 5);
        } else {
            dispatchAndPrune(touches, event, 2);
            clearTargets();
        }
    }
    release();
}

void LuaTouchEventManager::handleTouchesCancelled(const std::vector<Touch*>& touches, Event* event)
{
    retain();
    {
        CallbackScope scope(this);
        dispatchAndPrune(touches, event, 3);
        // Any cancel ends the whole gesture, whichever fingers it names, so the next began step
        // chooses targets afresh.
        clearTargets();
        _touchIdsDown.clear();
    }
    release();
}

void LuaTouchEventManager::dispatchToTargets(const std::vector<Touch*>& touches, Event* event, int kind)
{
    // The copy holds the targets, because the loop erases from the member list and handlers may
    // clear it.
    const Vector<LuaTouchTargetNode*> targets = _touchingTargets;
    for (LuaTouchTargetNode* target : targets) {
        LuaEventNode* eventNode = target->getEventNode();
        const bool all = allAtOnce(target->getTouchMode());
        Touch* touch = all ? nullptr : target->findTouch(touches);
        // The finger of a one-by-one target is not in this event, so the step does not concern it.
        if (!all && touch == nullptr)
            continue;
        // A target whose node left the scene the player sees (its scene
        // replaced or covered, the node removed) hears its touch cancelled,
        // once, at the touch's next step, and nothing more of it.
        const bool left = !eventNode->isNodeRunning();
        if (left)
            _touchingTargets.eraseObject(target);
        else if (!all && kind == 4)
            continue; // a one-by-one target hears nothing of new fingers
        const int step = left ? 3 : kind;
        const Vector<LuaEventNode*> path = pathTo(eventNode);
        // Answers are not looked at here: after the began step, capturing can no longer stop a
        // touch.
        for (LuaEventNode* pathNode : path) {
            if (all) {
                switch (step) {
                case 1: pathNode->captureTouchesMoved(touches, eventNode); break;
                case 2: pathNode->captureTouchesEnded(touches, eventNode); break;
                case 3: pathNode->captureTouchesCancelled(touches, eventNode); break;
                case 4: pathNode->captureTouchesAdded(touches, eventNode); break;
                case 5: pathNode->captureTouchesRemoved(touches, eventNode); break;
                default: break;
                }
            } else {
                switch (step) {
                case 1: pathNode->captureTouchMoved(touch, eventNode); break;
                // A one-by-one target gets here with kind 5 only when its own finger is among
                // those lifted, so for it removed means ended.
                case 2:
                case 5: pathNode->captureTouchEnded(touch, eventNode); break;
                case 3: pathNode->captureTouchCancelled(touch, eventNode); break;
                default: break;
                }
            }
        }
        if (all) {
            switch (step) {
            case 1: eventNode->targetTouchesMoved(touches, event); break;
            case 2: eventNode->targetTouchesEnded(touches, event); break;
            case 3: eventNode->targetTouchesCancelled(touches, event); break;
            case 4: eventNode->targetTouchesAdded(touches, event); break;
            case 5: eventNode->targetTouchesRemoved(touches, event); break;
            default: break;
            }
        } else {
            switch (step) {
            case 1: eventNode->targetTouchMoved(touch, event); break;
            case 2: eventNode->targetTouchEnded(touch, event); break;
            case 3: eventNode->targetTouchCancelled(touch, event); break;
            case 5:
                eventNode->targetTouchEnded(touch, event);
                // Its finger is up while others stay down, so the target goes now. After kind 2,
                // handleTouchesEnded clears the whole list instead.
                _touchingTargets.eraseObject(target);
                break;
            default: break;
            }
        }
    }
}

} // namespace cocos2d
