#pragma once

#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/2d/Node.h"
#include "engine/base/Vector.h"
#include "script/touch/LuaEventNode.h"

namespace cocos2d {

class Event;
class EventDispatcher;
class EventListenerTouchAllAtOnce;
class Touch;

// One target of a touch sequence: a script touch record and its node, the
// mode it had when the sequence hit it, and for one-by-one targets the touch
// it follows.
class LuaTouchTargetNode : public Ref
{
public:
    static LuaTouchTargetNode* create(LuaEventNode* eventNode);
    virtual ~LuaTouchTargetNode();

    LuaEventNode* getEventNode() const { return _eventNode; }
    int getTouchMode() const { return _touchMode; }
    int getTouchId() const { return _touchId; }
    void setTouchId(int id) { _touchId = id; }
    // The first touch with this target's id; null when none.
    Touch* findTouch(const std::vector<Touch*>& touches) const;
    static LuaTouchTargetNode* findTargetFor(const Vector<LuaTouchTargetNode*>& targets, LuaEventNode* eventNode);

private:
    explicit LuaTouchTargetNode(LuaEventNode* eventNode);

    LuaEventNode* _eventNode;
    // Held while it is touched: a node whose scene goes mid-touch is told
    // the cancel at the touch's next step before it may be freed.
    Node* _node;
    int _touchMode;
    int _touchId = 0;
};

// Delivers the engine's touches to the touch-enabled script touch records:
// one all-at-once listener of fixed priority -1 hit-tests them in drawing
// order (topmost first), runs a capturing phase down each hit record's chain
// of ancestor records and a targeting phase on it, lets it swallow the
// touch, then follows the targets through the rest of the sequence.
//
// Made when the first record enables touch, destroyed when the last one
// leaves; never while one of its own callbacks runs (the teardown waits for
// the callback to return). Every pass walks a copy of its lists, so script
// handlers may enable or disable touch on any node meanwhile. A record
// whose mode is neither 0 nor 1 is treated as one by one.
class LuaTouchEventManager : public Node
{
public:
    static LuaTouchEventManager* getInstance();
    // The instance when there is one; never creates.
    static LuaTouchEventManager* current();
    static void destroyInstance();

    ~LuaTouchEventManager() override;
    std::string getDescription() const override;
    bool init() override;

    void addTouchNode(LuaEventNode* eventNode);
    void removeTouchNode(LuaEventNode* eventNode);
    void startDispatching();
    void stopDispatching() { _dispatching = false; }

    void handleTouchesBegan(const std::vector<Touch*>& touches, Event* event);
    void handleTouchesMoved(const std::vector<Touch*>& touches, Event* event);
    void handleTouchesEnded(const std::vector<Touch*>& touches, Event* event);
    void handleTouchesCancelled(const std::vector<Touch*>& touches, Event* event);

    void dispatchToTargets(const std::vector<Touch*>& touches, Event* event, int kind);
    void dispatchAndPrune(const std::vector<Touch*>& touches, Event* event, int kind);
    void pruneDisabledNodes();
    void sortTouchNodes(Vector<LuaEventNode*>& nodes);
    void assignPriorities(Node* node, bool isRoot);

    const Vector<LuaEventNode*>& getTouchNodes() const { return _touchNodes; }
    const Vector<LuaTouchTargetNode*>& getTouchingTargets() const { return _touchingTargets; }
    bool isDispatching() const { return _dispatching; }
    EventListenerTouchAllAtOnce* getListener() const { return _listener; }

private:
    LuaTouchEventManager();

    // Drops the touch nodes and the listener; the manager stops running.
    void cleanupFrom(uint64_t begun) override;
    // Counts the callbacks running; the outermost one carries out a
    // teardown asked for meanwhile.
    class CallbackScope;

    void clearTargets();

    Vector<LuaEventNode*> _touchNodes;
    Vector<LuaTouchTargetNode*> _touchingTargets;
    std::set<int> _touchIdsDown;
    std::unordered_map<Node*, LuaEventNode*> _nodeMap;
    std::unordered_map<Node*, int> _priorityMap;
    // The touch nodes met by the priority walk with their global z, in walk
    // order; a stable sort by z gives the buckets in order. Kept between
    // walks so that a tap allocates nothing here.
    std::vector<std::pair<float, Node*>> _globalZBuckets;
    std::vector<std::pair<int, LuaEventNode*>> _sortScratch;
    int _priorityCounter = 0;
    bool _dispatching = false;
    bool _inDispatch = false;
    int _callbackDepth = 0;
    bool _teardownPending = false;
    EventListenerTouchAllAtOnce* _listener = nullptr;
    EventDispatcher* _listenerDispatcher = nullptr; // where the listener went
    std::shared_ptr<char> _alive = std::make_shared<char>(); // the listener's callbacks see it go
};

} // namespace cocos2d
