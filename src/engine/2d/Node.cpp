#include "engine/2d/Node.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <regex>
#include <unordered_map>

#include "engine/2d/actions/Action.h"
#include "engine/2d/actions/ActionManager.h"
#include "engine/2d/Camera.h"
#include "engine/2d/NodeEventGuard.h"
#include "engine/2d/Component.h"
#include "engine/2d/Scene.h"
#include "engine/2d/Director.h"
#include "engine/2d/EventDispatcher.h"
#include "engine/base/FiniteValue.h"
#include "engine/base/Log.h"
#include "engine/base/Scheduler.h"
#include "engine/base/ScriptSupport.h"
#include "engine/base/Touch.h"
#include "engine/renderer/GLProgramState.h"
#include "engine/renderer/Renderer.h"

namespace cocos2d {

int Node::s_globalOrderOfArrival = 0;
unsigned int Node::s_sceneGraphRevision = 1;

namespace {

void releaseScriptHandler(int handler)
{
    if (handler == 0)
        return;
    if (ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine())
        engine->removeScriptHandler(handler);
}

bool drawsBefore(const Node* a, const Node* b)
{
    return a->getLocalZOrder() < b->getLocalZOrder() ||
           (a->getLocalZOrder() == b->getLocalZOrder() && a->getOrderOfArrival() < b->getOrderOfArrival());
}

AffineTransform toAffine(const Mat4& m)
{
    return AffineTransformMake(m.m[0], m.m[1], m.m[4], m.m[5], m.m[12], m.m[13]);
}

// Entering, leaving and cleaning a tree go from node to node through the
// overridable methods, each call inside its parent's. Past this many levels
// below the node a walk began at, a child's turn waits until that outermost
// call is done, so a tree of any depth costs a bounded stack; shallower
// trees see their calls in the same order as ever.
constexpr int kMaxNestedWalk = 256;

enum TreeWalkKind { kWalkEnter, kWalkEnterDone, kWalkExitStart, kWalkExit, kWalkCleanup, kWalkKinds };

struct QueuedStep
{
    Node* parent; // retained
    Node* child;  // retained
    uint64_t begun;
};

// Plain data, so that the walks reach it without a thread-local's
// initialisation check; the queues, used past kMaxNestedWalk only, apart.
struct TreeWalk
{
    int depth;
    bool draining;
};

thread_local TreeWalk t_walks[kWalkKinds];
thread_local std::deque<QueuedStep> t_queued[kWalkKinds];

// Counts placements: each add of a node, and each enter, takes the next
// number. A walk goes only to children placed before it began.
thread_local uint64_t t_placements = 0;

// Counts every change of a node's parent, so that a walk that ran handlers
// can tell cheaply whether the tree it is walking may have changed.
thread_local uint64_t t_parentChanges = 0;

// A walk's state is put back however a call leaves it: a Lua error raised
// through a handler (a finalizer failing as the engine pushes an event's
// name) or a C++ exception unwinds the walk, and the next walk must find
// everything as if that one had ended.

// One level deeper for the length of a step.
class DeeperStep
{
public:
    explicit DeeperStep(TreeWalk& state) : _state(state) { ++_state.depth; }
    ~DeeperStep() { --_state.depth; }
    DeeperStep(const DeeperStep&) = delete;
    DeeperStep& operator=(const DeeperStep&) = delete;

private:
    TreeWalk& _state;
};

// A queued step taken off the queue: its references go whatever the step does.
class TakenStep
{
public:
    explicit TakenStep(const QueuedStep& step) : step(step) {}
    ~TakenStep()
    {
        step.child->release();
        step.parent->release();
    }
    TakenStep(const TakenStep&) = delete;
    TakenStep& operator=(const TakenStep&) = delete;
    const QueuedStep step;
};

// Held by each walk method: the call that begins a walk (the outermost)
// lets go, when it is left unfinished, of the steps the walk still queued,
// so that no later walk takes them.
class WalkRound
{
public:
    explicit WalkRound(int walk) : _walk(walk), _outermost(t_walks[walk].depth == 0 && !t_walks[walk].draining) {}
    ~WalkRound()
    {
        if (!_outermost)
            return;
        t_walks[_walk].draining = false;
        std::deque<QueuedStep>& queued = t_queued[_walk];
        while (!queued.empty()) {
            const TakenStep dropped(queued.front());
            queued.pop_front();
        }
    }
    WalkRound(const WalkRound&) = delete;
    WalkRound& operator=(const WalkRound&) = delete;

private:
    const int _walk;
    const bool _outermost;
};

// A flag raised for the length of a scope.
class Raised
{
public:
    explicit Raised(bool& flag) : _flag(flag) { _flag = true; }
    ~Raised() { _flag = false; }
    Raised(const Raised&) = delete;
    Raised& operator=(const Raised&) = delete;

private:
    bool& _flag;
};

// A reference held for the length of a scope: what a call goes on using
// after it ran handlers stays alive, whatever they freed. An object already
// in its destructor is not held (its count is 0).
class Held
{
public:
    explicit Held(Ref* object) : _object(object && object->getReferenceCount() > 0 ? object : nullptr)
    {
        if (_object)
            _object->retain();
    }
    ~Held()
    {
        if (_object)
            _object->release();
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

private:
    Ref* _object;
};

// Drawing goes node by node on the stack; documents stay far below this, and
// a deeper tree built by a script draws down to here instead of overflowing.
constexpr int kMaxVisitDepth = 4096;
thread_local int t_visitDepth = 0;
thread_local bool t_visitDepthLogged = false;

// Children released by destructors, freed one at a time by the outermost.
thread_local std::vector<Node*> t_orphans;
thread_local bool t_freeingOrphans = false;

struct TreeChangeState
{
    int depth = 0;
    unsigned int id = 0; // of the outermost change under way
    bool entering = false;
};
thread_local TreeChangeState t_change;
thread_local std::vector<Node*> t_enterLater; // retained: nodes that enter when the outermost change ends

// The child lists a removal of all children is emptying. A child whose own
// removal is done has left (its parent is cleared), but its entry stays in
// the list until the end; an add anywhere drops such entries first, or a
// handler could put the emptying node below a child that left it and make
// the lists a cycle (cascading colour through them would never end).
struct EmptyingList
{
    const Node* owner;
    Vector<Node*>* list;
    bool hasLeft;
};
thread_local std::vector<EmptyingList> t_emptying;
thread_local int t_emptyingCount = 0; // its size, read at every add

// Nodes held outside the tree, each with its holders (one entry per hold).
// Never freed: a holder freed as the program exits still finds it.
using Holders = std::unordered_multimap<const Node*, const Node*>;
Holders& holders()
{
    static Holders* const map = new Holders();
    return *map;
}
size_t s_holds = 0; // its size

// How many holds each holder has (noteHold): a node that holds nothing, in
// the tree or outside it, is above no node.
std::unordered_map<const Node*, size_t>& holdings()
{
    static auto* const map = new std::unordered_map<const Node*, size_t>();
    return *map;
}

} // namespace

// A removal, or a node's exit, is one change of the tree; changes its
// handlers ask for meanwhile belong to the outermost. A node a handler adds
// to a running parent while its own exit still runs enters there when the
// outermost change ends, so it hears its exit whole before its enter.
class Node::TreeChange
{
public:
    TreeChange()
    {
        if (t_change.depth++ == 0)
            ++t_change.id;
    }
    // The change's end: the outermost enters the nodes waiting for it.
    void end()
    {
        _ended = true;
        if (--t_change.depth != 0 || t_change.entering)
            return;
        t_change.entering = true;
        const EnteringDone done;
        while (!t_enterLater.empty()) {
            Node* node = t_enterLater.front();
            t_enterLater.erase(t_enterLater.begin());
            const Released released{node};
            Node* parent = node->_parent;
            if (parent && parent->runsOrEnters() && !node->_running && !node->_exiting && !node->_entering) {
                const Held heldParent(parent); // the node's handlers may free it
                node->enterTree();
                if (parent->_isTransitionFinished && node->_parent == parent && node->_running)
                    node->onEnterTransitionDidFinish();
            }
        }
    }
    // Left without its end (unwound by an error): the rest of the change is
    // not made, and the outermost lets go of the nodes that waited for it.
    ~TreeChange()
    {
        if (_ended)
            return;
        if (--t_change.depth == 0 && !t_change.entering)
            letWaitingGo();
    }
    TreeChange(const TreeChange&) = delete;
    TreeChange& operator=(const TreeChange&) = delete;

    static void enterWhenDone(Node* node)
    {
        node->retain();
        t_enterLater.push_back(node);
    }

private:
    static void letWaitingGo()
    {
        std::vector<Node*> waiting;
        waiting.swap(t_enterLater);
        for (Node* node : waiting)
            node->release();
    }
    struct Released
    {
        Node* node;
        ~Released() { node->release(); }
    };
    // However the entering ends, it is over, and what still waits goes.
    struct EnteringDone
    {
        ~EnteringDone()
        {
            t_change.entering = false;
            letWaitingGo();
        }
    };

    bool _ended = false;
};

Node::Node()
{
    Director* director = Director::getInstance();
    _scheduler = director->getScheduler();
    CC_SAFE_RETAIN(_scheduler);
    _actionManager = director->getActionManager();
    CC_SAFE_RETAIN(_actionManager);
}

Node::~Node()
{
    CC_SAFE_RELEASE(_glProgramState);
    releaseScriptHandler(_updateScriptHandler);
    _updateScriptHandler = 0;
    removeAllAttachments();

    // Children are released after the rest of this destructor and one at a
    // time by the outermost destructor, so freeing a deep tree stays flat.
    releaseWhenFreed(_children);
    removeAllComponents();

    if (_actionManager) {
        _actionManager->removeAllActionsFromTarget(this);
        _actionManager->release();
    }
    if (_scheduler) {
        _scheduler->unscheduleAllForTarget(this);
        _scheduler->release();
    }
    EventDispatcher* dispatcher =
        _eventDispatcher ? _eventDispatcher
                         : (Director::hasInstance() ? Director::getInstance()->getEventDispatcher() : nullptr);
    if (dispatcher)
        dispatcher->removeEventListenersForTarget(this);
    CC_SAFE_RELEASE(_eventDispatcher);
    CC_SAFE_RELEASE(_userObject);
    _children.clear();
    if (!t_freeingOrphans) {
        t_freeingOrphans = true;
        while (!t_orphans.empty()) {
            Node* orphan = t_orphans.back();
            t_orphans.pop_back();
            orphan->release();
        }
        t_freeingOrphans = false;
    }
}

void Node::releaseWhenFreed(Vector<Node*>& children)
{
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        (*it)->_parent = nullptr;
        (*it)->retain();
        t_orphans.push_back(*it);
    }
    children.clear();
}

Node* Node::create()
{
    Node* node = new Node();
    return autoreleaseIfInitialised(node, node->init());
}

bool Node::init()
{
    return true;
}

std::string Node::getDescription() const
{
    char text[64];
    std::snprintf(text, sizeof text, "<Node | Tag = %d", _tag);
    return text;
}

// --- z order ----------------------------------------------------------------

void Node::setLocalZOrder(int localZOrder)
{
    if (_localZOrder == localZOrder)
        return;
    if (_parent)
        _parent->reorderChild(this, localZOrder);
    else
        _localZOrder = localZOrder;
}

void Node::setGlobalZOrder(float globalZOrder)
{
    if (!acceptFinite("Node setGlobalZOrder", {globalZOrder}))
        return;
    if (_globalZOrder != globalZOrder) {
        _globalZOrder = globalZOrder;
        markSceneGraphDirty();
    }
}

// --- geometry ------------------------------------------------------------------

void Node::markTransformDirty()
{
    _transformDirty = true;
    _inverseDirty = true;
    _transformUpdated = true;
}

void Node::setScaleX(float scaleX)
{
    if (!acceptFinite("Node setScaleX", {scaleX}))
        return;
    if (_scaleX == scaleX)
        return;
    _scaleX = scaleX;
    markTransformDirty();
}

void Node::setScaleY(float scaleY)
{
    if (!acceptFinite("Node setScaleY", {scaleY}))
        return;
    if (_scaleY == scaleY)
        return;
    _scaleY = scaleY;
    markTransformDirty();
}

void Node::setScaleZ(float scaleZ)
{
    if (!acceptFinite("Node setScaleZ", {scaleZ}))
        return;
    if (_scaleZ == scaleZ)
        return;
    _scaleZ = scaleZ;
    markTransformDirty();
}

void Node::setScale(float scale)
{
    if (!acceptFinite("Node setScale", {scale}))
        return;
    _scaleX = _scaleY = _scaleZ = scale;
    markTransformDirty();
}

void Node::setScale(float scaleX, float scaleY)
{
    if (!acceptFinite("Node setScale", {scaleX, scaleY}))
        return;
    _scaleX = scaleX;
    _scaleY = scaleY;
    markTransformDirty();
}

void Node::setPosition(const Vec2& position)
{
    setPosition(position.x, position.y);
}

void Node::setPosition(float x, float y)
{
    if (!acceptFinite("Node setPosition", {x, y}))
        return;
    if (_position.x == x && _position.y == y && !_usingNormalizedPosition)
        return;
    _position.set(x, y);
    _usingNormalizedPosition = false;
    markTransformDirty();
}

void Node::getPosition(float* x, float* y) const
{
    if (x)
        *x = _position.x;
    if (y)
        *y = _position.y;
}

void Node::setPositionX(float x)
{
    setPosition(x, _position.y);
}

void Node::setPositionY(float y)
{
    setPosition(_position.x, y);
}

void Node::setPositionZ(float z)
{
    if (!acceptFinite("Node setPositionZ", {z}))
        return;
    if (_positionZ == z)
        return;
    _positionZ = z;
    markTransformDirty();
}

void Node::setPosition3D(const Vec3& position)
{
    if (!acceptFinite("Node setPosition3D", {position.x, position.y, position.z}))
        return;
    setPositionZ(position.z);
    setPosition(position.x, position.y);
}

void Node::setNormalizedPosition(const Vec2& position)
{
    if (!acceptFinite("Node setNormalizedPosition", {position.x, position.y}))
        return;
    _normalizedPosition = position;
    _usingNormalizedPosition = true;
    _normalizedPositionDirty = true;
    markTransformDirty();
}

void Node::setSkewX(float skewX)
{
    if (!acceptFinite("Node setSkewX", {skewX}))
        return;
    if (_skewX == skewX)
        return;
    _skewX = skewX;
    markTransformDirty();
}

void Node::setSkewY(float skewY)
{
    if (!acceptFinite("Node setSkewY", {skewY}))
        return;
    if (_skewY == skewY)
        return;
    _skewY = skewY;
    markTransformDirty();
}

void Node::setAnchorPoint(const Vec2& anchorPoint)
{
    if (!acceptFinite("Node setAnchorPoint", {anchorPoint.x, anchorPoint.y}))
        return;
    if (anchorPoint == _anchorPoint)
        return;
    _anchorPoint = anchorPoint;
    _anchorPointInPoints.set(_contentSize.width * _anchorPoint.x, _contentSize.height * _anchorPoint.y);
    markTransformDirty();
}

void Node::setContentSize(const Size& contentSize)
{
    if (!acceptFinite("Node setContentSize", {contentSize.width, contentSize.height}))
        return;
    if (contentSize == _contentSize)
        return;
    _contentSize = contentSize;
    _anchorPointInPoints.set(_contentSize.width * _anchorPoint.x, _contentSize.height * _anchorPoint.y);
    _contentSizeDirty = true;
    markTransformDirty();
    // Children placed by normalized position follow the new size.
    for (Node* child : _children)
        if (child->_usingNormalizedPosition) {
            child->_normalizedPositionDirty = true;
            child->markTransformDirty();
        }
}

void Node::ignoreAnchorPointForPosition(bool ignore)
{
    if (ignore == _ignoreAnchorPointForPosition)
        return;
    _ignoreAnchorPointForPosition = ignore;
    markTransformDirty();
}

void Node::setRotation(float rotation)
{
    if (!acceptFinite("Node setRotation", {rotation}))
        return;
    if (_rotationZ_X == rotation && _rotationZ_Y == rotation)
        return;
    _rotationZ_X = _rotationZ_Y = rotation;
    markTransformDirty();
}

void Node::setRotationSkewX(float rotationX)
{
    if (!acceptFinite("Node setRotationSkewX", {rotationX}))
        return;
    if (_rotationZ_X == rotationX)
        return;
    _rotationZ_X = rotationX;
    markTransformDirty();
}

void Node::setRotationSkewY(float rotationY)
{
    if (!acceptFinite("Node setRotationSkewY", {rotationY}))
        return;
    if (_rotationZ_Y == rotationY)
        return;
    _rotationZ_Y = rotationY;
    markTransformDirty();
}

void Node::setRotation3D(const Vec3& rotation)
{
    if (!acceptFinite("Node setRotation3D", {rotation.x, rotation.y, rotation.z}))
        return;
    _rotationX = rotation.x;
    _rotationY = rotation.y;
    _rotationZ_X = _rotationZ_Y = rotation.z;
    markTransformDirty();
}

void Node::setRotationQuat(const Quaternion& quat)
{
    if (!acceptFinite("Node setRotationQuat", {quat.x, quat.y, quat.z, quat.w}))
        return;
    // Euler angles (degrees) of the quaternion; Z counts clockwise.
    float x = quat.x, y = quat.y, z = quat.z, w = quat.w;
    float rx = std::atan2(2.f * (w * x + y * z), 1.f - 2.f * (x * x + y * y));
    float sy = 2.f * (w * y - z * x);
    float ry = std::asin(sy < -1.f ? -1.f : (sy > 1.f ? 1.f : sy));
    float rz = std::atan2(2.f * (w * z + x * y), 1.f - 2.f * (y * y + z * z));
    setRotation3D(Vec3(radiansToDegrees(rx), radiansToDegrees(ry), -radiansToDegrees(rz)));
}

Quaternion Node::getRotationQuat() const
{
    float halfX = degreesToRadians(_rotationX) * 0.5f;
    float halfY = degreesToRadians(_rotationY) * 0.5f;
    float halfZ = -degreesToRadians(_rotationZ_X) * 0.5f;
    float cx = std::cos(halfX), sx = std::sin(halfX);
    float cy = std::cos(halfY), sy = std::sin(halfY);
    float cz = std::cos(halfZ), sz = std::sin(halfZ);
    return Quaternion(sx * cy * cz - cx * sy * sz, cx * sy * cz + sx * cy * sz, cx * cy * sz - sx * sy * cz,
                      cx * cy * cz + sx * sy * sz);
}

void Node::setVisible(bool visible)
{
    if (visible == _visible)
        return;
    _visible = visible;
    if (_visible)
        markTransformDirty();
}

// --- the tree ----------------------------------------------------------------------

void Node::insertChildSorted(Node* child)
{
    auto pos = std::upper_bound(_children.begin(), _children.end(), child, drawsBefore);
    _children.insert(pos - _children.begin(), child);
}

void Node::addChildHelper(Node* child, int localZOrder, int tag, const std::string& name, bool setTag)
{
    if (!canAdopt(child, "Node::addChild"))
        return;
    const Held held(this), heldChild(child);
    child->_localZOrder = localZOrder;
    child->_orderOfArrival = ++s_globalOrderOfArrival;
    if (setTag)
        child->setTag(tag);
    else
        child->setName(name);
    insertChildSorted(child);
    markSceneGraphDirty();
    adoptChild(child);
    // A handler of its enter may have taken it out again.
    if (child->_parent != this)
        return;
    if (_cascadeColorEnabled)
        child->updateCascadeColor();
    if (_cascadeOpacityEnabled)
        child->updateCascadeOpacity();
}

void Node::dropLeftEntries()
{
    for (EmptyingList& emptying : t_emptying) {
        if (!emptying.hasLeft)
            continue;
        emptying.hasLeft = false;
        Vector<Node*> kept;
        kept.reserve(emptying.list->size());
        for (Node* child : *emptying.list)
            if (child->_parent == emptying.owner)
                kept.pushBack(child);
        *emptying.list = std::move(kept);
    }
}

bool Node::canAdopt(const Node* child, const char* caller) const
{
    if (t_emptyingCount != 0)
        dropLeftEntries();
    if (!child) {
        log("-----%s: null child----", caller);
        return false;
    }
    if (child->_parent) {
        log("-----%s: child already added to a parent----", caller);
        return false;
    }
    if (child == this) {
        log("-----%s: a node cannot be its own child----", caller);
        return false;
    }
    // Only a node that holds others can be above this one: a new leaf costs
    // nothing, whatever other nodes hold.
    const bool holdsOthers = !child->_children.empty() || !child->walkedChildren().empty() ||
                             (s_holds != 0 && holdings().count(child) != 0);
    if (holdsOthers && isWithin(this, child)) {
        log("-----%s: a node cannot be added below itself----", caller);
        return false;
    }
    return true;
}

void Node::noteHold(const Node* holder, Node* held)
{
    holders().emplace(held, holder);
    ++held->_holds;
    ++s_holds;
    ++holdings()[holder];
}

void Node::dropHold(const Node* holder, Node* held)
{
    auto [first, last] = holders().equal_range(held);
    for (auto it = first; it != last; ++it)
        if (it->second == holder) {
            holders().erase(it);
            --held->_holds;
            --s_holds;
            auto holding = holdings().find(holder);
            if (holding != holdings().end() && --holding->second == 0)
                holdings().erase(holding);
            return;
        }
}

bool Node::isWithin(const Node* node, const Node* top)
{
    // Up the parents; a node held outside the tree goes on to its holders
    // too, each looked at once.
    std::vector<const Node*> pending, seen;
    for (;;) {
        for (; node; node = node->_parent) {
            if (node == top)
                return true;
            if (node->_holds == 0)
                continue;
            auto [first, last] = holders().equal_range(node);
            for (auto it = first; it != last; ++it)
                if (std::find(seen.begin(), seen.end(), it->second) == seen.end()) {
                    seen.push_back(it->second);
                    pending.push_back(it->second);
                }
        }
        if (pending.empty())
            return false;
        node = pending.back();
        pending.pop_back();
    }
}

void Node::adoptChild(Node* child)
{
    child->linkParent(this);
    child->_placedAt = ++t_placements;
    // Added anywhere while its removal runs, it lives on here: the removal
    // stops, and a later removal from here is a removal of its own.
    if (child->_detaching) {
        child->_movedDuringRemoval = true;
        child->_detaching = false;
    }
    for (size_t i = 0; i < child->_attachments.size(); ++i)
        child->_attachments[i].second->onAdded(*child);
    // Added while this node's enter walk is under way, past the children it
    // walks, it enters now. One whose own enter walk is under way (a handler
    // there moved it) runs here once that walk is done.
    if (!runsOrEnters() || child->_running || child->_entering)
        return;
    if (child->_exiting) {
        TreeChange::enterWhenDone(child);
        return;
    }
    // Its handlers may free this node, or the child with it.
    const Held held(this), heldChild(child);
    child->enterTree();
    if (_isTransitionFinished && child->_parent == this && child->_running)
        child->onEnterTransitionDidFinish();
}

void Node::addChild(Node* child)
{
    if (child)
        addChild(child, child->_localZOrder);
}

void Node::addChild(Node* child, int localZOrder)
{
    // Through the virtual name form, so subclasses see every add.
    if (child)
        addChild(child, localZOrder, child->_name);
}

void Node::addChild(Node* child, int localZOrder, int tag)
{
    addChildHelper(child, localZOrder, tag, std::string(), true);
}

void Node::addChild(Node* child, int localZOrder, const std::string& name)
{
    addChildHelper(child, localZOrder, 0, name, false);
}

Node* Node::getChildByTag(int tag) const
{
    for (Node* child : _children)
        if (child->_tag == tag)
            return child;
    return nullptr;
}

Node* Node::getChildByName(const std::string& name) const
{
    for (Node* child : _children)
        if (child->_name == name)
            return child;
    return nullptr;
}

void Node::enumerateChildren(const std::string& name, std::function<bool(Node*)> callback) const
{
    if (name.empty() || !callback)
        return;
    bool recursive = name.compare(0, 2, "//") == 0;
    const std::string pattern = recursive ? name.substr(2) : name;
    // The expression engine compiles and matches by recursion, one level per
    // character: past this length, a name and the names it meets are
    // compared as text, and the stack stays bounded.
    constexpr size_t kMaxExpressionLength = 1024;
    std::regex re;
    bool useRegex = pattern.size() <= kMaxExpressionLength;
    if (useRegex) {
        try {
            re = std::regex(pattern);
        } catch (const std::regex_error&) {
            useRegex = false; // not an expression: compare names literally
        }
    }
    auto matches = [&](const Node* node) {
        if (useRegex && node->_name.size() <= kMaxExpressionLength)
            return std::regex_match(node->_name, re);
        return node->_name == pattern;
    };
    // Depth first, each node before its children, without recursion: a
    // chain of any depth is walked. Each level walks a copy of its children
    // taken as it is reached (callbacks may change the tree), which also
    // keeps them alive; a child a callback took out of the level's node, or
    // a level whose node left the one above it, is passed over.
    struct Level
    {
        const Node* parent;
        Vector<Node*> children;
        size_t next;
    };
    std::vector<Level> levels;
    levels.push_back({this, _children, 0});
    uint64_t changesSeen = t_parentChanges;
    while (!levels.empty()) {
        if (changesSeen != t_parentChanges) {
            changesSeen = t_parentChanges;
            size_t kept = 1;
            while (kept < levels.size() && levels[kept].parent->_parent == levels[kept - 1].parent)
                ++kept;
            levels.resize(kept);
        }
        Level& level = levels.back();
        if (level.next == level.children.data().size()) {
            levels.pop_back();
            continue;
        }
        Node* child = level.children.data()[level.next++];
        if (child->_parent != level.parent)
            continue;
        if (matches(child) && callback(child))
            return;
        if (recursive && child->_parent == level.parent && !child->_children.empty())
            levels.push_back({child, child->_children, 0});
    }
}

Vector<Node*> Node::nodesOfTree(TreeChildren children)
{
    Vector<Node*> nodes;
    nodes.pushBack(this);
    // The list itself is the walk: each node's children are appended after
    // it as it is reached, so parents come before their children.
    for (ssize_t i = 0; i < nodes.size(); ++i) {
        Node* node = nodes.at(i);
        if (children == TreeChildren::Walked) {
            for (Node* child : node->walkedChildren())
                nodes.pushBack(child);
        } else {
            for (Node* child : node->_children)
                nodes.pushBack(child);
        }
    }
    return nodes;
}

void Node::setParent(Node* parent)
{
    if (parent && isWithin(parent, this)) {
        log("-----Node::setParent: a node cannot be set below itself----");
        return;
    }
    linkParent(parent);
}

void Node::linkParent(Node* parent)
{
    if (_parent == parent)
        return;
    _parent = parent;
    ++t_parentChanges;
    markTransformDirty();
    if (_usingNormalizedPosition)
        _normalizedPositionDirty = true;
}

Scene* Node::getScene() const
{
    const Node* top = this;
    while (top->_parent)
        top = top->_parent;
    return dynamic_cast<Scene*>(const_cast<Node*>(top));
}

void Node::removeFromParent()
{
    removeFromParentAndCleanup(true);
}

void Node::removeFromParentAndCleanup(bool cleanup)
{
    if (_parent)
        _parent->removeChild(this, cleanup);
}

bool Node::runRemoval(Node* child, bool doCleanup, uint64_t begun)
{
    // A node moved elsewhere during its removal may be removed again from
    // there before the first removal ends: that removal runs whole, and the
    // first still learns that the node moved. Both are put back however the
    // removal is left.
    struct Detaching
    {
        Node* child;
        bool movedBefore;
        ~Detaching()
        {
            child->_detaching = false;
            child->_movedDuringRemoval = movedBefore;
        }
    } const detaching{child, child->_movedDuringRemoval};
    child->_detaching = true;
    child->_movedDuringRemoval = false;
    child->_cleanupAsked = doCleanup;
    // One that heard it already (its own handler, or one below, asks for
    // this removal) is not told again; what below it has not heard it is.
    if (child->_running)
        child->onExitTransitionDidStart();
    // Moved by a handler before its exit began, it runs on only where its
    // new parent runs (or enters, running once that is done).
    const bool runsOn = child->_movedDuringRemoval && child->_parent && child->_parent->runsOrEnters();
    if (child->_running && !runsOn)
        child->onExit();
    // Its cleanup walk is this removal's, begun when the removal was asked.
    if (child->_cleanupAsked && !child->_movedDuringRemoval)
        cleanStep(child, begun);
    return !child->_movedDuringRemoval;
}

void Node::detachChild(Vector<Node*>& list, Node* child, bool doCleanup)
{
    if (child->_detaching) {
        // Asked again by a handler its removal runs: it leaves at once, and
        // the removal under way gives it no second exit or cleanup.
        child->_cleanupAsked = child->_cleanupAsked || doCleanup;
        child->_movedDuringRemoval = false;
        child->linkParent(nullptr);
        list.eraseObject(child);
        markSceneGraphDirty();
        return;
    }
    TreeChange change;
    const uint64_t begun = t_placements;
    {
        const Held held(this), heldChild(child);
        if (runRemoval(child, doCleanup, begun) && child->_parent == this) {
            child->linkParent(nullptr);
            // Handlers may have changed the list: look the child up again.
            list.eraseObject(child);
            markSceneGraphDirty();
        }
    }
    change.end();
}

void Node::detachAllChildren(Vector<Node*>& list, bool doCleanup)
{
    // The children's handlers may free this node (and `list` with it); the
    // copy below holds the children.
    const Held held(this);
    TreeChange change;
    const uint64_t begun = t_placements;
    const Vector<Node*> removed = list;
    const size_t emptying = t_emptying.size();
    t_emptying.push_back({this, &list, false});
    ++t_emptyingCount;
    struct Emptied
    {
        size_t index;
        ~Emptied()
        {
            t_emptying.resize(index);
            t_emptyingCount = static_cast<int>(index);
        }
    } const emptied{emptying};
    for (Node* child : removed) {
        // One a handler put back here meanwhile stays: it came back after
        // this removal began.
        if (child->_parent != this || child->_placedAt > begun)
            continue;
        if (child->_detaching) {
            child->_cleanupAsked = child->_cleanupAsked || doCleanup;
            child->_movedDuringRemoval = false;
            child->linkParent(nullptr);
            t_emptying[emptying].hasLeft = true;
        } else if (runRemoval(child, doCleanup, begun) && child->_parent == this) {
            child->linkParent(nullptr);
            t_emptying[emptying].hasLeft = true;
        }
    }
    // One pass keeps the children still here, each once: a handler may have
    // added one back, beside its old entry.
    Vector<Node*> kept;
    kept.reserve(list.size());
    for (Node* child : list)
        if (child->_parent == this && !child->_keptInCompaction) {
            child->_keptInCompaction = true;
            kept.pushBack(child);
        }
    for (Node* child : kept)
        child->_keptInCompaction = false;
    list = std::move(kept);
    markSceneGraphDirty();
    change.end();
}

void Node::removeChild(Node* child, bool cleanup)
{
    if (!child || child->_parent != this || _children.empty())
        return;
    if (_children.getIndex(child) != -1)
        detachChild(_children, child, cleanup);
}

void Node::removeChildByTag(int tag, bool cleanup)
{
    Node* child = getChildByTag(tag);
    if (child)
        removeChild(child, cleanup);
    else
        log("cocos2d: removeChildByTag(tag = %d): child not found!", tag);
}

void Node::removeChildByName(const std::string& name, bool cleanup)
{
    Node* child = getChildByName(name);
    if (child)
        removeChild(child, cleanup);
    else
        log("cocos2d: removeChildByName(name = %s): child not found!", name.c_str());
}

void Node::removeAllChildren()
{
    removeAllChildrenWithCleanup(true);
}

void Node::removeAllChildrenWithCleanup(bool cleanup)
{
    detachAllChildren(_children, cleanup);
}

void Node::reorderChild(Node* child, int localZOrder)
{
    if (!child)
        return;
    ssize_t index = _children.getIndex(child);
    if (index < 0)
        return;
    child->_localZOrder = localZOrder;
    child->_orderOfArrival = ++s_globalOrderOfArrival;
    // Move it (keeping its reference) to its place among the others.
    auto& items = const_cast<std::vector<Node*>&>(_children.data());
    items.erase(items.begin() + index);
    items.insert(std::upper_bound(items.begin(), items.end(), child, drawsBefore), child);
    markSceneGraphDirty();
}

void Node::sortAllChildren()
{
    auto& items = const_cast<std::vector<Node*>&>(_children.data());
    if (!std::is_sorted(items.begin(), items.end(), drawsBefore)) {
        std::stable_sort(items.begin(), items.end(), drawsBefore);
        markSceneGraphDirty();
    }
}

// --- identity and colour -----------------------------------------------------------

void Node::setUserObject(Ref* userObject)
{
    CC_SAFE_RETAIN(userObject);
    CC_SAFE_RELEASE(_userObject);
    _userObject = userObject;
}

void Node::setOpacity(uint8_t opacity)
{
    _displayedOpacity = _realOpacity = opacity;
    updateCascadeOpacity();
}

void Node::updateDisplayedOpacity(uint8_t parentOpacity)
{
    _displayedOpacity = static_cast<uint8_t>(_realOpacity * parentOpacity / 255.0f);
    updateColor();
    if (_cascadeOpacityEnabled)
        for (Node* child : _children)
            child->updateDisplayedOpacity(_displayedOpacity);
}

void Node::setCascadeOpacityEnabled(bool enabled)
{
    if (_cascadeOpacityEnabled == enabled)
        return;
    _cascadeOpacityEnabled = enabled;
    if (enabled)
        updateCascadeOpacity();
    else
        disableCascadeOpacity();
}

void Node::updateCascadeOpacity()
{
    uint8_t parentOpacity = 255;
    if (_parent && _parent->isCascadeOpacityEnabled())
        parentOpacity = _parent->getDisplayedOpacity();
    updateDisplayedOpacity(parentOpacity);
}

void Node::disableCascadeOpacity()
{
    _displayedOpacity = _realOpacity;
    for (Node* child : _children)
        child->updateDisplayedOpacity(255);
}

void Node::setColor(const Color3B& color)
{
    _displayedColor = _realColor = color;
    updateCascadeColor();
}

void Node::updateDisplayedColor(const Color3B& parentColor)
{
    _displayedColor.r = static_cast<uint8_t>(_realColor.r * parentColor.r / 255.0f);
    _displayedColor.g = static_cast<uint8_t>(_realColor.g * parentColor.g / 255.0f);
    _displayedColor.b = static_cast<uint8_t>(_realColor.b * parentColor.b / 255.0f);
    updateColor();
    if (_cascadeColorEnabled)
        for (Node* child : _children)
            child->updateDisplayedColor(_displayedColor);
}

void Node::setCascadeColorEnabled(bool enabled)
{
    if (_cascadeColorEnabled == enabled)
        return;
    _cascadeColorEnabled = enabled;
    if (enabled)
        updateCascadeColor();
    else
        disableCascadeColor();
}

void Node::updateCascadeColor()
{
    Color3B parentColor(255, 255, 255);
    if (_parent && _parent->isCascadeColorEnabled())
        parentColor = _parent->getDisplayedColor();
    updateDisplayedColor(parentColor);
}

void Node::disableCascadeColor()
{
    _displayedColor = _realColor;
    for (Node* child : _children)
        child->updateDisplayedColor(Color3B(255, 255, 255));
}

void Node::setCameraMask(unsigned short mask, bool applyChildren)
{
    if (!applyChildren) {
        _cameraMask = mask;
        return;
    }
    // Each node of the tree on its own, so that a chain of any depth costs
    // no stack and every override sets what it keeps for itself.
    for (Node* node : nodesOfTree(TreeChildren::Walked))
        node->setCameraMask(mask, false);
}

// --- life cycle ------------------------------------------------------------------------

void Node::sendScriptNodeEvent(int action)
{
    if (ScriptEngineManager::getInstance()->getScriptEngine())
        ScriptEngineManager::sendNodeEventToScript(this, action);
}

bool Node::placedSince(const Node* node, uint64_t begun)
{
    // Nothing placed since: the common case costs one comparison. Else look
    // up to the node whose removal this is (or the top).
    if (t_placements <= begun)
        return false;
    for (; node; node = node->_parent) {
        if (node->_placedAt > begun)
            return true;
        if (node->_detaching)
            return false;
    }
    return false;
}

void Node::takeStep(int walk, Node* child, void (Node::*step)(), uint64_t begun)
{
    if (walk == kWalkCleanup)
        cleanStep(child, begun);
    else
        (child->*step)();
}

void Node::walkChildren(int walk, WalkFilter wanted, void (Node::*step)(), uint64_t begun)
{
    TreeWalk& state = t_walks[walk];
    for (Node* child : walk == kWalkCleanup ? cleanedChildren() : walkedChildren()) {
        if (child->_placedAt > begun || !wanted(this, child, false, begun))
            continue;
        if (state.depth >= kMaxNestedWalk) {
            retain();
            child->retain();
            t_queued[walk].push_back({this, child, begun});
            continue;
        }
        const DeeperStep deeper(state);
        takeStep(walk, child, step, begun);
    }
}

void Node::finishWalk(int walk, WalkFilter wanted, void (Node::*step)())
{
    TreeWalk& state = t_walks[walk];
    if (state.depth != 0 || state.draining)
        return;
    std::deque<QueuedStep>& queued = t_queued[walk];
    if (queued.empty())
        return;
    // Left unfinished, the walk's round (WalkRound) ends the draining.
    state.draining = true;
    while (!queued.empty()) {
        const TakenStep taken(queued.front());
        queued.pop_front();
        const auto [parent, child, begun] = taken.step;
        if (child->_placedAt <= begun && wanted(parent, child, true, begun))
            takeStep(walk, child, step, begun);
    }
    state.draining = false;
}

void Node::enterTree()
{
    const Held held(this);
    onEnter();
    // A parent that enters settles its own place once its walk is done.
    if (_running && !(_parent && _parent->runsOrEnters()))
        onExit();
}


// Whoever calls a walk method holds the node for it, as its handlers may
// free it: the walk over children holds each child, a removal its child,
// enterTree and cleanup their node, the director its scenes.
// Each walk's filter says which children it goes on to; a queued child is
// taken only while its parent is still where the walk left it. A child put
// back (added or entered again) after the walk at its parent began is not
// that walk's: its return was dealt with whole.
void Node::onEnter()
{
    // A child whose own removal is under way stays out: it is leaving. One
    // still inside its own exit (a handler there moved it here) enters once
    // the change that exits it ends, so its exit is heard before its enter;
    // one inside its own enter (moved here) is finished by that enter.
    static constexpr WalkFilter enterWanted = [](const Node* parent, const Node* child, bool queued, uint64_t) {
        if (child->_parent != parent || child->_running || child->_detaching || child->_entering ||
            (queued && !parent->_running))
            return false;
        if (child->_exiting) {
            TreeChange::enterWhenDone(const_cast<Node*>(child));
            return false;
        }
        return true;
    };
    const WalkRound round(kWalkEnter);
    _placedAt = ++t_placements;
    const uint64_t begun = t_placements;
    _exitStarted = false;
    if (_onEnterCallback)
        _onEnterCallback();
    _isTransitionFinished = false;
    {
        const Raised entering(_entering);
        walkChildren(kWalkEnter, enterWanted, &Node::enterTree, begun);
        for (Component* component : _componentOrder)
            component->onEnter();
        resume();
        _running = true;
    }
    // By index: an attachment may give the node another one (never deletes one).
    for (size_t i = 0; i < _attachments.size(); ++i)
        _attachments[i].second->onEnter(*this);
    sendScriptNodeEvent(kNodeOnEnter);
    finishWalk(kWalkEnter, enterWanted, &Node::enterTree);
}

void Node::onEnterTransitionDidFinish()
{
    // A child that has not entered (its enter waits, or its removal runs) hears it when it enters.
    static constexpr WalkFilter childWanted = [](const Node* parent, const Node* child, bool, uint64_t) {
        return child->_parent == parent && child->_running;
    };
    // Told already since it entered (or since its exit started): a handler
    // put it back meanwhile, and its new place told it.
    if (_isTransitionFinished && !_exitStarted)
        return;
    const WalkRound round(kWalkEnterDone);
    const uint64_t begun = t_placements;
    if (_onEnterTransitionDidFinishCallback)
        _onEnterTransitionDidFinishCallback();
    _isTransitionFinished = true;
    walkChildren(kWalkEnterDone, childWanted, &Node::onEnterTransitionDidFinish, begun);
    // A handler below may have taken it out of the running tree meanwhile,
    // or put it back elsewhere: then its new place told it.
    if (_running && _placedAt <= begun) {
        _exitStarted = false;
        sendScriptNodeEvent(kNodeOnEnterTransitionDidFinish);
    }
    finishWalk(kWalkEnterDone, childWanted, &Node::onEnterTransitionDidFinish);
}

void Node::onExitTransitionDidStart()
{
    // A child whose own removal has left it already is past this, one whose
    // removal is under way hears it from that removal, and one told already
    // (by a removal its handler, or one below, asked for) is past it.
    static constexpr WalkFilter childWanted = [](const Node* parent, const Node* child, bool, uint64_t) {
        return child->_parent == parent && child->_running && !child->_detaching && !child->_exitStarted;
    };
    const WalkRound round(kWalkExitStart);
    const uint64_t begun = t_placements;
    if (_onExitTransitionDidStartCallback && !_exitStarted)
        _onExitTransitionDidStartCallback();
    walkChildren(kWalkExitStart, childWanted, &Node::onExitTransitionDidStart, begun);
    // A handler below may have removed it meanwhile (its removal told it),
    // or put it back elsewhere: then its exit is over, or not begun.
    if (_running && !_exitStarted && _placedAt <= begun) {
        _exitStarted = true;
        sendScriptNodeEvent(kNodeOnExitTransitionDidStart);
    }
    finishWalk(kWalkExitStart, childWanted, &Node::onExitTransitionDidStart);
}

void Node::onExit()
{
    static constexpr WalkFilter exitWanted = [](const Node* parent, const Node* child, bool queued, uint64_t) {
        return child->_parent == parent && child->_running && (!queued || !parent->_running);
    };
    TreeChange change;
    {
        const WalkRound round(kWalkExit);
        const uint64_t begun = t_placements;
        const Raised exiting(_exiting);
        if (_onExitCallback)
            _onExitCallback();
        pause();
        _running = false;
        for (size_t i = 0; i < _attachments.size(); ++i)
            _attachments[i].second->onExit(*this);
        walkChildren(kWalkExit, exitWanted, &Node::onExit, begun);
        for (Component* component : _componentOrder)
            component->onExit();
        sendScriptNodeEvent(kNodeOnExit);
        finishWalk(kWalkExit, exitWanted, &Node::onExit);
    }
    change.end();
}

void Node::cleanup()
{
    // A cleanup walk begun on its own (a scene let go, a script's call) is a
    // change of the tree: removals its handlers ask for belong to it, so it
    // does not clean again what one of them cleaned.
    // Its handlers may free it (its own action, stopped, may be its last
    // holder): it lives until the walk is done.
    const Held held(this);
    TreeChange change;
    cleanupFrom(t_placements);
    change.end();
}

void Node::cleanupFrom(uint64_t begun)
{
    // A child that a handler moved elsewhere meanwhile lives there now: it is
    // no longer this node's to clean; nor are the children of a node put back
    // (added or entered again) since the walk began: they came back with it.
    static constexpr WalkFilter childWanted = [](const Node* parent, const Node* child, bool, uint64_t begun) {
        return (child->_parent == parent || (!child->_parent && parent->holdsOutsideTree(child))) &&
               !placedSince(parent, begun);
    };
    // What was put back anywhere below since the walk began at its outermost
    // node is not this walk's.
    const WalkRound round(kWalkCleanup);
    // Every cleanup walk that comes by stops what the node runs. Its script
    // hears "cleanup" once within one change of the tree (a removal its
    // handlers asked for may have cleaned it before this walk came by),
    // unless it came back since (put back, or with an ancestor put back).
    stopAllActions();
    unscheduleAllCallbacks();
    const bool heardAlready = t_change.depth > 0 && _cleanedInChange == t_change.id &&
                              !placedSince(this, _cleanedAt);
    if (!heardAlready) {
        if (t_change.depth > 0) {
            _cleanedInChange = t_change.id;
            _cleanedAt = t_placements;
        }
        sendScriptNodeEvent(kNodeOnCleanup);
    }
    walkChildren(kWalkCleanup, childWanted, nullptr, begun);
    finishWalk(kWalkCleanup, childWanted, nullptr);
}

// --- drawing ------------------------------------------------------------------------------

uint32_t Node::processParentFlags(const Mat4& parentTransform, uint32_t parentFlags)
{
    uint32_t flags = parentFlags & FLAGS_DIRTY_MASK;
    if (_transformUpdated || _transformDirty)
        flags |= FLAGS_TRANSFORM_DIRTY;
    if (_contentSizeDirty)
        flags |= FLAGS_CONTENT_SIZE_DIRTY;
    if (flags & FLAGS_DIRTY_MASK)
        Mat4::multiply(parentTransform, getNodeToParentTransform(), &_modelViewTransform);
    _transformUpdated = false;
    _contentSizeDirty = false;
    return flags;
}

void Node::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
}

void Node::draw()
{
    draw(Director::getInstance()->getRenderer(), _modelViewTransform, 0);
}

void Node::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (!_visible)
        return;
    uint32_t flags = processParentFlags(parentTransform, parentFlags);
    const VisitLevel level(!_children.empty());
    const bool childrenDrawn = level.childrenDrawn();
    size_t i = 0;
    for (; childrenDrawn && i < _children.data().size() && _children.data()[i]->_localZOrder < 0; ++i)
        _children.data()[i]->visit(renderer, _modelViewTransform, flags);
    if (isVisitableByVisitingCamera())
        draw(renderer, _modelViewTransform, flags);
    for (; childrenDrawn && i < _children.data().size(); ++i)
        _children.data()[i]->visit(renderer, _modelViewTransform, flags);
}

Node::VisitLevel::VisitLevel(bool hasChildren) : _childrenDrawn(t_visitDepth < kMaxVisitDepth)
{
    if (!_childrenDrawn && hasChildren && !t_visitDepthLogged)
    {
        t_visitDepthLogged = true;
        log("-----Node::visit: nodes deeper than %d levels are not drawn----", kMaxVisitDepth);
    }
    ++t_visitDepth;
}

Node::VisitLevel::~VisitLevel()
{
    --t_visitDepth;
}

bool Node::isVisitableByVisitingCamera() const
{
    const Camera* camera = Camera::getVisitingCamera();
    return !camera || (static_cast<unsigned short>(camera->getCameraFlag()) & _cameraMask) != 0;
}

void Node::visit()
{
    Mat4 parentTransform = _parent ? _parent->getNodeToWorldTransform() : Mat4::IDENTITY;
    visit(Director::getInstance()->getRenderer(), parentTransform, FLAGS_TRANSFORM_DIRTY);
}

void Node::setGLProgram(GLProgram* program)
{
    if (program == _glProgram && _glProgramState)
        return;
    setGLProgramState(program ? GLProgramState::getOrCreateWithGLProgram(program) : nullptr);
    _glProgram = program;
}

void Node::setGLProgramState(GLProgramState* state)
{
    if (state == _glProgramState)
        return;
    CC_SAFE_RETAIN(state);
    CC_SAFE_RELEASE(_glProgramState);
    _glProgramState = state;
    _glProgram = state ? state->getGLProgram() : nullptr;
}

Rect Node::getBoundingBox() const
{
    Rect rect(0, 0, _contentSize.width, _contentSize.height);
    return RectApplyAffineTransform(rect, getNodeToParentAffineTransform());
}

// --- events, actions, scheduling ----------------------------------------------------------------

EventDispatcher* Node::getEventDispatcher() const
{
    return _eventDispatcher ? _eventDispatcher : Director::getInstance()->getEventDispatcher();
}

void Node::setEventDispatcher(EventDispatcher* dispatcher)
{
    if (dispatcher == _eventDispatcher)
        return;
    getEventDispatcher()->removeEventListenersForTarget(this);
    CC_SAFE_RETAIN(dispatcher);
    CC_SAFE_RELEASE(_eventDispatcher);
    _eventDispatcher = dispatcher;
}

void Node::setActionManager(ActionManager* actionManager)
{
    if (actionManager == _actionManager)
        return;
    stopAllActions();
    CC_SAFE_RETAIN(actionManager);
    CC_SAFE_RELEASE(_actionManager);
    _actionManager = actionManager;
}

void Node::setScheduler(Scheduler* scheduler)
{
    if (scheduler == _scheduler)
        return;
    unscheduleAllCallbacks();
    CC_SAFE_RETAIN(scheduler);
    CC_SAFE_RELEASE(_scheduler);
    _scheduler = scheduler;
}

Action* Node::runAction(Action* action)
{
    if (!action || !_actionManager)
        return action;
    _actionManager->addAction(action, this, !_running);
    return action;
}

void Node::stopAllActions()
{
    if (_actionManager)
        _actionManager->removeAllActionsFromTarget(this);
}

void Node::stopAction(Action* action)
{
    if (_actionManager)
        _actionManager->removeAction(action);
}

void Node::stopActionByTag(int tag)
{
    if (_actionManager && tag != Action::INVALID_TAG)
        _actionManager->removeActionByTag(tag, this);
}

void Node::stopAllActionsByTag(int tag)
{
    if (_actionManager && tag != Action::INVALID_TAG)
        _actionManager->removeAllActionsByTag(tag, this);
}

void Node::stopActionsByFlags(unsigned int flags)
{
    if (_actionManager && flags > 0)
        _actionManager->removeActionsByFlags(flags, this);
}

Action* Node::getActionByTag(int tag)
{
    return _actionManager ? _actionManager->getActionByTag(tag, this) : nullptr;
}

ssize_t Node::getNumberOfRunningActions() const
{
    return _actionManager ? _actionManager->getNumberOfRunningActionsInTarget(this) : 0;
}

bool Node::isScheduled(SEL_SCHEDULE selector) const
{
    return _scheduler && _scheduler->isScheduled(selector, const_cast<Node*>(this));
}

bool Node::isScheduled(const std::string& key) const
{
    return _scheduler && _scheduler->isScheduled(key, const_cast<Node*>(this));
}

void Node::scheduleUpdate()
{
    scheduleUpdateWithPriority(0);
}

void Node::scheduleUpdateWithPriority(int priority)
{
    if (_scheduler)
        _scheduler->scheduleUpdate(this, priority, !_running);
}

void Node::scheduleUpdateWithPriorityLua(int handler, int priority)
{
    unscheduleUpdate();
    _updateScriptHandler = handler;
    if (_scheduler)
        _scheduler->scheduleUpdate(this, priority, !_running);
}

void Node::unscheduleUpdate()
{
    if (_scheduler)
        _scheduler->unscheduleUpdate(this);
    releaseScriptHandler(_updateScriptHandler);
    _updateScriptHandler = 0;
}

void Node::schedule(SEL_SCHEDULE selector)
{
    schedule(selector, 0.0f, Scheduler::kRepeatForever, 0.0f);
}

void Node::schedule(SEL_SCHEDULE selector, float interval)
{
    schedule(selector, interval, Scheduler::kRepeatForever, 0.0f);
}

void Node::schedule(SEL_SCHEDULE selector, float interval, unsigned int repeat, float delay)
{
    if (_scheduler)
        _scheduler->schedule(selector, this, interval, repeat, delay, !_running);
}

void Node::scheduleOnce(SEL_SCHEDULE selector, float delay)
{
    schedule(selector, 0.0f, 0, delay);
}

void Node::schedule(const std::function<void(float)>& callback, const std::string& key)
{
    schedule(callback, 0.0f, Scheduler::kRepeatForever, 0.0f, key);
}

void Node::schedule(const std::function<void(float)>& callback, float interval, const std::string& key)
{
    schedule(callback, interval, Scheduler::kRepeatForever, 0.0f, key);
}

void Node::schedule(const std::function<void(float)>& callback, float interval, unsigned int repeat, float delay,
                    const std::string& key)
{
    if (_scheduler)
        _scheduler->schedule(callback, this, interval, repeat, delay, !_running, key);
}

void Node::scheduleOnce(const std::function<void(float)>& callback, float delay, const std::string& key)
{
    schedule(callback, 0.0f, 0, delay, key);
}

void Node::unschedule(SEL_SCHEDULE selector)
{
    if (_scheduler && selector)
        _scheduler->unschedule(selector, this);
}

void Node::unschedule(const std::string& key)
{
    if (_scheduler)
        _scheduler->unschedule(key, this);
}

void Node::unscheduleAllCallbacks()
{
    if (_scheduler)
        _scheduler->unscheduleAllForTarget(this);
}

void Node::resume()
{
    if (_scheduler)
        _scheduler->resumeTarget(this);
    if (_actionManager)
        _actionManager->resumeTarget(this);
    getEventDispatcher()->resumeEventListenersForTarget(this);
}

void Node::pause()
{
    if (_scheduler)
        _scheduler->pauseTarget(this);
    if (_actionManager)
        _actionManager->pauseTarget(this);
    getEventDispatcher()->pauseEventListenersForTarget(this);
}

void Node::update(float delta)
{
    auto updateParts = [this, delta] {
        for (size_t i = 0; i < _componentOrder.size(); ++i)
            if (_componentOrder[i]->isEnabled())
                _componentOrder[i]->update(delta);
        for (size_t i = 0; i < _attachments.size(); ++i)
            _attachments[i].second->update(*this, delta);
    };
    if (!_updateScriptHandler) {
        updateParts();
        return;
    }
    // The handler may remove this node: it lives until its update ends, and
    // one taken out of its tree updates nothing more.
    NodeEventGuard keep(this);
    script_schedule_data data(_updateScriptHandler, delta, this);
    ScriptEngineManager::sendEventToScript(SCHEDULE_EVENT, &data);
    if (!keep.leftTree())
        updateParts();
}

// --- transforms ---------------------------------------------------------------------------

const Mat4& Node::getNodeToParentTransform() const
{
    if (!_transformDirty)
        return _transform;

    Node* self = const_cast<Node*>(this);
    if (_usingNormalizedPosition && _normalizedPositionDirty && _parent) {
        const Size& s = _parent->getContentSize();
        self->_position.set(_normalizedPosition.x * s.width, _normalizedPosition.y * s.height);
        self->_normalizedPositionDirty = false;
    }

    float x = _position.x, y = _position.y;
    if (_ignoreAnchorPointForPosition) {
        x += _anchorPointInPoints.x;
        y += _anchorPointInPoints.y;
    }
    // Rotation is clockwise in degrees; the X axis follows the Y skew-rotation
    // and the Y axis the X skew-rotation.
    const float radX = -degreesToRadians(_rotationZ_X);
    const float radY = -degreesToRadians(_rotationZ_Y);
    const float cx = std::cos(radX), sx = std::sin(radX);
    const float cy = std::cos(radY), sy = std::sin(radY);
    float a00 = cy * _scaleX, a10 = sy * _scaleX;
    float a01 = -sx * _scaleY, a11 = cx * _scaleY;
    if (_skewX != 0.0f || _skewY != 0.0f) {
        const float kx = std::tan(degreesToRadians(_skewX));
        const float ky = std::tan(degreesToRadians(_skewY));
        const float b00 = a00 + a01 * ky, b01 = a00 * kx + a01;
        const float b10 = a10 + a11 * ky, b11 = a10 * kx + a11;
        a00 = b00; a01 = b01; a10 = b10; a11 = b11;
    }

    Mat4& t = _transform;
    t.setIdentity();
    t.m[0] = a00;
    t.m[1] = a10;
    t.m[4] = a01;
    t.m[5] = a11;
    t.m[10] = _scaleZ;
    if (_rotationX != 0.0f || _rotationY != 0.0f) {
        Mat4 rx, ry;
        Mat4::createRotationX(degreesToRadians(_rotationX), &rx);
        Mat4::createRotationY(degreesToRadians(_rotationY), &ry);
        Mat4 linear = t;
        Mat4::multiply(ry, rx, &t);
        Mat4::multiply(linear, t, &t);
    }
    // Keep the anchor point at the position.
    const float ax = _anchorPointInPoints.x, ay = _anchorPointInPoints.y;
    t.m[12] = x - (t.m[0] * ax + t.m[4] * ay);
    t.m[13] = y - (t.m[1] * ax + t.m[5] * ay);
    t.m[14] = _positionZ - (t.m[2] * ax + t.m[6] * ay);

    if (_useAdditionalTransform)
        Mat4::multiply(t, _additionalTransform, &t);
    _transformDirty = false;
    return _transform;
}

AffineTransform Node::getNodeToParentAffineTransform() const
{
    return toAffine(getNodeToParentTransform());
}

void Node::setNodeToParentTransform(const Mat4& transform)
{
    if (!acceptFinite("Node setNodeToParentTransform", transform.m, 16))
        return;
    _transform = transform;
    _transformDirty = false;
    _inverseDirty = true;
    _transformUpdated = true;
}

const Mat4& Node::getParentToNodeTransform() const
{
    if (_inverseDirty || _transformDirty) {
        _inverse = getNodeToParentTransform().getInversed();
        _inverseDirty = false;
    }
    return _inverse;
}

AffineTransform Node::getParentToNodeAffineTransform() const
{
    return toAffine(getParentToNodeTransform());
}

Mat4 Node::getNodeToWorldTransform() const
{
    Mat4 t = getNodeToParentTransform();
    for (const Node* p = _parent; p; p = p->_parent)
        Mat4::multiply(p->getNodeToParentTransform(), t, &t);
    return t;
}

AffineTransform Node::getNodeToWorldAffineTransform() const
{
    return toAffine(getNodeToWorldTransform());
}

Mat4 Node::getWorldToNodeTransform() const
{
    return getNodeToWorldTransform().getInversed();
}

AffineTransform Node::getWorldToNodeAffineTransform() const
{
    return toAffine(getWorldToNodeTransform());
}

void Node::setAdditionalTransform(const Mat4* additionalTransform)
{
    if (additionalTransform && !acceptFinite("Node setAdditionalTransform", additionalTransform->m, 16))
        return;
    if (additionalTransform) {
        _additionalTransform = *additionalTransform;
        _useAdditionalTransform = true;
    } else {
        _useAdditionalTransform = false;
    }
    markTransformDirty();
}

void Node::setAdditionalTransform(const AffineTransform& t)
{
    Mat4 m;
    m.m[0] = t.a;
    m.m[1] = t.b;
    m.m[4] = t.c;
    m.m[5] = t.d;
    m.m[12] = t.tx;
    m.m[13] = t.ty;
    setAdditionalTransform(&m);
}

void Node::updateTransform()
{
    for (Node* child : _children)
        child->updateTransform();
}

Vec2 Node::convertToNodeSpace(const Vec2& worldPoint) const
{
    Vec3 v(worldPoint.x, worldPoint.y, 0.0f);
    getWorldToNodeTransform().transformPoint(&v);
    return Vec2(v.x, v.y);
}

Vec2 Node::convertToWorldSpace(const Vec2& nodePoint) const
{
    Vec3 v(nodePoint.x, nodePoint.y, 0.0f);
    getNodeToWorldTransform().transformPoint(&v);
    return Vec2(v.x, v.y);
}

Vec2 Node::convertToNodeSpaceAR(const Vec2& worldPoint) const
{
    return convertToNodeSpace(worldPoint) - _anchorPointInPoints;
}

Vec2 Node::convertToWorldSpaceAR(const Vec2& nodePoint) const
{
    return convertToWorldSpace(nodePoint + _anchorPointInPoints);
}

Vec2 Node::convertTouchToNodeSpace(Touch* touch) const
{
    return touch ? convertToNodeSpace(touch->getLocation()) : Vec2::ZERO;
}

Vec2 Node::convertTouchToNodeSpaceAR(Touch* touch) const
{
    return touch ? convertToNodeSpaceAR(touch->getLocation()) : Vec2::ZERO;
}

// --- components -------------------------------------------------------------------------

Component* Node::getComponent(const std::string& name)
{
    return _components.at(name);
}

bool Node::addComponent(Component* component)
{
    if (!component || component->getOwner() || _components.at(component->getName()))
        return false;
    bool first = _componentOrder.empty();
    component->setOwner(this);
    _components.insert(component->getName(), component);
    _componentOrder.push_back(component);
    component->onAdd();
    if (_running)
        component->onEnter();
    if (first)
        scheduleUpdate();
    return true;
}

bool Node::removeComponent(const std::string& name)
{
    Component* component = _components.at(name);
    return component && removeComponent(component);
}

bool Node::removeComponent(Component* component)
{
    if (!component || component->getOwner() != this)
        return false;
    component->retain();
    _componentOrder.erase(std::remove(_componentOrder.begin(), _componentOrder.end(), component),
                          _componentOrder.end());
    _components.erase(component->getName());
    if (_running)
        component->onExit();
    component->onRemove();
    component->setOwner(nullptr);
    component->release();
    return true;
}

void Node::removeAllComponents()
{
    while (!_componentOrder.empty())
        removeComponent(_componentOrder.back());
}

// --- attachments ------------------------------------------------------------------------

NodeAttachment* Node::getAttachment(NodeAttachment::Key key) const
{
    for (const auto& [attachmentKey, attachment] : _attachments)
        if (attachmentKey == key)
            return attachment.get();
    return nullptr;
}

void Node::setAttachment(NodeAttachment::Key key, std::unique_ptr<NodeAttachment> attachment)
{
    auto it = std::find_if(_attachments.begin(), _attachments.end(),
                           [key](const auto& entry) { return entry.first == key; });
    if (it == _attachments.end()) {
        if (attachment)
            _attachments.emplace_back(key, std::move(attachment));
        return;
    }
    // Out of the list before it goes: its destructor may look for it.
    std::unique_ptr<NodeAttachment> old = std::move(it->second);
    if (attachment)
        it->second = std::move(attachment);
    else
        _attachments.erase(it);
    old.reset();
}

void Node::removeAllAttachments()
{
    // Their destructors may reach script code, which may ask for them or give new ones.
    while (!_attachments.empty()) {
        auto leaving = std::move(_attachments);
        _attachments.clear();
        leaving.clear();
    }
}

namespace utils {

std::vector<Node*> findChildren(const Node& node, const std::string& name)
{
    std::vector<Node*> found;
    node.enumerateChildren(name, [&found](Node* child) {
        found.push_back(child);
        return false;
    });
    return found;
}

Rect getCascadeBoundingBox(Node* node)
{
    // Each node's box merges its visible children's (those not empty) with
    // its own, children first. Walked with a stack of its own, each level
    // with its world transform, so a chain of any depth costs one step a
    // node.
    struct Level
    {
        Node* node;
        Mat4 world;
        Rect box;
        bool merged;
        ssize_t next;
    };
    auto merge = [](Level& level, const Rect& box) {
        if (level.merged) {
            level.box.merge(box);
        } else {
            level.box = box;
            level.merged = true;
        }
    };
    std::vector<Level> levels;
    levels.push_back({node, node->getNodeToWorldTransform(), Rect(), false, 0});
    for (;;) {
        Level& level = levels.back();
        const Vector<Node*>& children = level.node->getChildren();
        if (level.next < children.size()) {
            Node* child = children.at(level.next++);
            if (!child->isVisible())
                continue;
            Mat4 world;
            // A container may list children held below it (a scroll view's
            // inner container): their own parent places them.
            if (child->getParent() == level.node)
                Mat4::multiply(level.world, child->getNodeToParentTransform(), &world);
            else
                world = child->getNodeToWorldTransform();
            levels.push_back({child, world, Rect(), false, 0});
            continue;
        }
        const Size& size = level.node->getContentSize();
        Rect box = level.box;
        bool merged = level.merged;
        if (size.width > 0 && size.height > 0) {
            Rect own = RectApplyAffineTransform(Rect(0, 0, size.width, size.height), toAffine(level.world));
            if (merged)
                box.merge(own);
            else
                box = own;
            merged = true;
        }
        levels.pop_back();
        if (levels.empty())
            return box;
        if (merged && box.size.width > 0 && box.size.height > 0)
            merge(levels.back(), box);
    }
}

} // namespace utils

} // namespace cocos2d
