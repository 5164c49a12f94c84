/*
 * Keeps listeners in one list per listener ID, each split into fixed-priority and scene-graph
 * listeners, and delivers events along those lists in order. _inDispatch counts nested dispatches;
 * while it is above zero the lists neither grow nor shrink, since additions wait in
 * _toAddedListeners and removals only unregister, until updateListeners() settles both after the
 * outermost dispatch. Sorting is lazy and happens just before delivery. Key repeats, releases and
 * later touch phases are matched with the press or touch that began them, and a listener removed
 * or paused in between goes through oweEnds().
 */
#include "engine/2d/EventDispatcher.h"

#include <algorithm>

#include "engine/2d/Node.h"
#include "engine/2d/NodeEventGuard.h"
#include "engine/2d/Scene.h"
#include "engine/2d/Director.h"
#include "engine/base/Event.h"
#include "engine/base/EventTouch.h"
#include "engine/base/Log.h"

namespace cocos2d {

namespace {

// The registered test matters during a dispatch: a removed listener is still in its list then, and
// this is what skips it.
bool isVisible(const EventListener* listener)
{
    return listener->isEnabled() && !listener->isPaused() && listener->isRegistered();
}

// Used by both listenerIDForType() and listenerIDFor(), so that listeners and events of these two
// types meet under the same ID.
const EventListener::ListenerID kFocusListenerID = "__cc_focus_event";
const EventListener::ListenerID kControllerListenerID = "__cc_controller";

EventListener::ListenerID listenerIDForType(EventListener::Type type)
{
    switch (type) {
    case EventListener::Type::TOUCH_ONE_BY_ONE: return EventListenerTouchOneByOne::LISTENER_ID;
    case EventListener::Type::TOUCH_ALL_AT_ONCE: return EventListenerTouchAllAtOnce::LISTENER_ID;
    case EventListener::Type::KEYBOARD: return EventListenerKeyboard::LISTENER_ID;
    case EventListener::Type::MOUSE: return EventListenerMouse::LISTENER_ID;
    case EventListener::Type::ACCELERATION: return EventListenerAcceleration::LISTENER_ID;
    case EventListener::Type::FOCUS: return kFocusListenerID;
    case EventListener::Type::GAME_CONTROLLER: return kControllerListenerID;
    // Types without a fixed ID, such as custom listeners, end here; removeEventListenersForType()
    // does nothing for an empty ID.
    default: return EventListener::ListenerID();
    }
}

} // namespace

EventDispatcher::EventDispatcher() = default;

EventDispatcher::~EventDispatcher()
{
    // Gives back the reference addEventListener() took for each entry. A listener that is both
    // listed and pending holds two, one for each place.
    for (auto& kv : _listenerMap) {
        for (EventListener* l : kv.second->fixed)
            l->release();
        for (EventListener* l : kv.second->sceneGraph)
            l->release();
        delete kv.second;
    }
    for (EventListener* l : _toAddedListeners)
        l->release();
    dropHeldInput();
}

void EventDispatcher::setEnabled(bool isEnabled)
{
    // Held input is settled only on the change from off to on. The flag is set first, so an event
    // dispatched from within these two calls already finds the dispatcher enabled.
    const bool switchedOn = isEnabled && !_isEnabled;
    _isEnabled = isEnabled;
    if (switchedOn) {
        settleHeldInput();
        letGoOffScreen();
    }
}

EventListener::ListenerID EventDispatcher::listenerIDFor(Event* event)
{
    switch (event->getType()) {
    case Event::Type::KEYBOARD: return EventListenerKeyboard::LISTENER_ID;
    case Event::Type::ACCELERATION: return EventListenerAcceleration::LISTENER_ID;
    case Event::Type::MOUSE: return EventListenerMouse::LISTENER_ID;
    // A custom event's name is itself the listener ID, so listeners are matched by the plain
    // string.
    case Event::Type::CUSTOM: return static_cast<EventCustom*>(event)->getEventName();
    case Event::Type::FOCUS: return kFocusListenerID;
    case Event::Type::GAME_CONTROLLER: return kControllerListenerID;
    // Touch events end here too; they are delivered by dispatchTouchEvent(), which works on two
    // lists instead of one.
    default: return EventListener::ListenerID();
    }
}

EventDispatcher::ListenerList* EventDispatcher::findList(const EventListener::ListenerID& id)
{
    // The pointer stays valid while a dispatch runs, because dropListIfEmpty() deletes nothing
    // until _inDispatch is back to zero.
    auto it = _listenerMap.find(id);
    return it == _listenerMap.end() ? nullptr : it->second;
}

// --- adding ----------------------------------------------------------------------

void EventDispatcher::addEventListener(EventListener* listener)
{
    // This reference belongs to whichever container takes the listener. From the pending queue it
    // passes on to the list in forceAddEventListener() without another retain.
    listener->retain();
    if (_inDispatch == 0)
        forceAddEventListener(listener);
    else
        _toAddedListeners.push_back(listener);
}

void EventDispatcher::forceAddEventListener(EventListener* listener)
{
    // A reference to the map's slot, so the new list assigned below lands in the map.
    ListenerList*& list = _listenerMap[listener->getListenerID()];
    if (!list)
        list = new ListenerList();
    // Removed and added again during one dispatch: it is still listed.
    for (auto* v : {&list->fixed, &list->sceneGraph})
        if (std::find(v->begin(), v->end(), listener) != v->end()) {
            // The list still holds the reference from the first add, so the one from the second
            // add is given back. Being registered again, the listener was kept when
            // updateListeners() cleaned the list.
            listener->release();
            return;
        }
    // Priority 0 marks a scene-graph listener, which is why the fixed-priority add refuses that
    // value. New entries go to the end, and the dirty flag leaves the ordering to the next sort.
    if (listener->getFixedPriority() == 0) {
        list->sceneGraph.push_back(listener);
        list->sceneGraphDirty = true;
    } else {
        list->fixed.push_back(listener);
        list->fixedDirty = true;
    }
}

// The common gate for both kinds of listener. On refusal the listener's node, priority and flags
// are left as they were, and the callers stop before listing it anywhere.
bool EventDispatcher::registerListener(EventListener* listener, Node* node, int fixedPriority)
{
    if (listener->isRegistered()) {
        log("-----EventDispatcher: the listener is already added----");
        return false;
    }
    if (!listener->checkAvailable())
        return false;
    listener->setAssociatedNode(node);
    listener->setFixedPriority(fixedPriority);
    listener->setRegistered(true);
    // A listener on a node that is not yet running starts paused; one without a node starts
    // active.
    listener->setPaused(node && !node->isRunning());
    return true;
}

void EventDispatcher::addEventListenerWithSceneGraphPriority(EventListener* listener, Node* node)
{
    if (!listener || !node) {
        log("-----EventDispatcher: invalid listener or node----");
        return;
    }
    if (!registerListener(listener, node, 0))
        return;
    // The node map holds bare pointers without a reference, so dissociateNode() has to take the
    // entry out before the listener's last reference goes.
    _nodeListenersMap[node].push_back(listener);
    _nodePriorityRevision = ~0u; // the new node needs a place in the order
    addEventListener(listener);
}

void EventDispatcher::addEventListenerWithFixedPriority(EventListener* listener, int fixedPriority, Node* owner)
{
    if (!listener) {
        log("-----EventDispatcher: invalid listener----");
        return;
    }
    if (fixedPriority == 0) {
        log("-----EventDispatcher: fixed priority 0 is reserved for scene-graph listeners----");
        return;
    }
    if (!registerListener(listener, owner, fixedPriority))
        return;
    // The owner does not affect the order, which stays with the fixed priority. It lets the
    // listener be paused, resumed and removed along with the node.
    if (owner)
        _nodeListenersMap[owner].push_back(listener);
    addEventListener(listener);
}

EventListenerCustom* EventDispatcher::addCustomEventListener(const std::string& eventName,
                                                             const std::function<void(EventCustom*)>& callback)
{
    EventListenerCustom* listener = EventListenerCustom::create(eventName, callback);
    // Priority 1 places it after the scene-graph listeners. There is no owner node, so no node's
    // removal takes it away; it stays until it is removed itself, or by name or type.
    if (listener)
        addEventListenerWithFixedPriority(listener, 1);
    return listener;
}

// --- removing ----------------------------------------------------------------------

void EventDispatcher::dissociateNode(EventListener* listener)
{
    Node* node = listener->getAssociatedNode();
    if (!node)
        return;
    auto it = _nodeListenersMap.find(node);
    if (it != _nodeListenersMap.end()) {
        auto& v = it->second;
        v.erase(std::remove(v.begin(), v.end(), listener), v.end());
        // An empty entry is dropped because computeNodePriorities() takes presence in this map to
        // mean that the node has listeners.
        if (v.empty())
            _nodeListenersMap.erase(it);
    }
    listener->setAssociatedNode(nullptr);
}

void EventDispatcher::removeFromList(std::vector<EventListener*>& list, EventListener* listener, bool* found)
{
    auto it = std::find(list.begin(), list.end(), listener);
    if (it == list.end())
        return;
    *found = true;
    // Unregistering works at once even when the list cannot change yet: isVisible() tests the
    // flag, so a listener removed by an earlier handler is not called later in the same walk.
    listener->setRegistered(false);
    dissociateNode(listener);
    if (_inDispatch == 0) {
        // Outside a dispatch the entry and its reference go immediately. The listener may be
        // destroyed by this release, so nothing may touch it afterwards.
        list.erase(it);
        listener->release();
    } else {
        // Still being iterated: dropped once the dispatch ends.
        _listsToClean.push_back(listener->getListenerID());
    }
}

void EventDispatcher::removeEventListener(EventListener* listener)
{
    if (!listener)
        return;
    // While it is still listed (so this is not its last reference) and tied
    // to its node: what it heard is let go, its ends owed.
    if (listener->isRegistered())
        oweEnds(listener);
    bool found = false;
    // A copy: the removal may release the listener's last reference.
    const EventListener::ListenerID id = listener->getListenerID();
    ListenerList* list = findList(id);
    if (list) {
        removeFromList(list->sceneGraph, listener, &found);
        if (!found)
            removeFromList(list->fixed, listener, &found);
    }
    if (found) {
        // May delete the list, so the pointer found above must not be used after this.
        dropListIfEmpty(id);
        return;
    }
    // It was added during the running dispatch and is not listed yet. No dispatch walks the queue,
    // so it can be erased and released on the spot.
    auto pending = std::find(_toAddedListeners.begin(), _toAddedListeners.end(), listener);
    if (pending != _toAddedListeners.end()) {
        _toAddedListeners.erase(pending);
        listener->setRegistered(false);
        dissociateNode(listener);
        listener->release();
    }
}

void EventDispatcher::removeEventListenersForType(EventListener::Type listenerType)
{
    EventListener::ListenerID id = listenerIDForType(listenerType);
    if (!id.empty())
        removeCustomEventListeners(id);
}

void EventDispatcher::removeCustomEventListeners(const std::string& customEventName)
{
    // Collected first, because each removal edits the lists and may delete the one being read.
    std::vector<EventListener*> doomed;
    if (ListenerList* list = findList(customEventName)) {
        doomed.insert(doomed.end(), list->fixed.begin(), list->fixed.end());
        doomed.insert(doomed.end(), list->sceneGraph.begin(), list->sceneGraph.end());
    }
    for (EventListener* l : _toAddedListeners)
        if (l->getListenerID() == customEventName)
            doomed.push_back(l);
    // The test skips listeners already removed earlier in this dispatch, and takes one that was
    // both listed and pending only once.
    for (EventListener* l : doomed)
        if (l->isRegistered())
            removeEventListener(l);
}

void EventDispatcher::removeEventListenersForTarget(Node* target, bool recursive)
{
    if (!target)
        return;
    if (!recursive) {
        removeEventListenersOf(target);
        return;
    }
    for (Node* node : target->nodesOfTree())
        removeEventListenersOf(node);
}

void EventDispatcher::removeEventListenersOf(Node* target)
{
    auto it = _nodeListenersMap.find(target);
    if (it == _nodeListenersMap.end())
        return;
    // A copy, since each removal erases from this very vector through dissociateNode() and the
    // last one drops the map entry.
    std::vector<EventListener*> doomed = it->second;
    for (EventListener* l : doomed)
        removeEventListener(l);
}

void EventDispatcher::removeAllEventListeners()
{
    // The IDs are copied because removing the last listener of a list erases its map entry. An ID
    // that occurs twice does no harm: the second round finds nothing registered.
    std::vector<EventListener::ListenerID> ids;
    for (auto& kv : _listenerMap)
        ids.push_back(kv.first);
    for (EventListener* l : _toAddedListeners)
        ids.push_back(l->getListenerID());
    for (const auto& id : ids)
        removeCustomEventListeners(id);
}

// --- pausing and priorities -----------------------------------------------------------

void EventDispatcher::setPausedForTarget(Node* target, bool recursive, bool paused)
{
    if (!target)
        return;
    auto setPaused = [this, paused](Node* node) {
        auto it = _nodeListenersMap.find(node);
        if (it == _nodeListenersMap.end())
            return;
        // Only the change from active to paused owes ends; pausing twice adds nothing. The check
        // has to come before setPaused(), which would hide that change.
        for (EventListener* l : it->second) {
            // Paused, it hears nothing more of what it heard begin: its ends are owed.
            if (paused && !l->isPaused() && l->isRegistered())
                oweEnds(l);
            l->setPaused(paused);
        }
    };
    if (!recursive) {
        setPaused(target);
        return;
    }
    for (Node* node : target->nodesOfTree())
        setPaused(node);
}

void EventDispatcher::pauseEventListenersForTarget(Node* target, bool recursive)
{
    setPausedForTarget(target, recursive, true);
}

void EventDispatcher::resumeEventListenersForTarget(Node* target, bool recursive)
{
    setPausedForTarget(target, recursive, false);
}

void EventDispatcher::setPriority(EventListener* listener, int fixedPriority)
{
    if (!listener || fixedPriority == 0)
        return;
    // Only a listed fixed-priority listener can be changed. Scene-graph listeners and those still
    // waiting to be added are left alone, and the new order takes effect at the next sort.
    ListenerList* list = findList(listener->getListenerID());
    if (!list)
        return;
    if (std::find(list->fixed.begin(), list->fixed.end(), listener) == list->fixed.end())
        return;
    if (listener->getFixedPriority() != fixedPriority) {
        listener->setFixedPriority(fixedPriority);
        list->fixedDirty = true;
    }
}

void EventDispatcher::computeNodePriorities()
{
    // One numbering serves all lists until the scene graph's revision moves on, or until a new
    // scene-graph listener resets the stored revision.
    if (_nodePriorityRevision == Node::sceneGraphRevision())
        return;
    _nodePriorityRevision = Node::sceneGraphRevision();
    // Cleared before the early return, so without a running scene no node keeps an old rank.
    _nodePriorityMap.clear();
    Scene* scene = Director::hasInstance() ? Director::getInstance()->getRunningScene() : nullptr;
    if (!scene || _nodeListenersMap.empty())
        return;
    // Draw order: children below zero, the node, the other children.
    int index = 0;
    // An explicit stack, so a deep tree does not use up the call stack. Each node is met twice:
    // first to push its children around it, then, marked true, to take its number. For A with
    // children B at z -1 and C at z 1, all with listeners, the ranks are B 1, A 2, C 3.
    std::vector<std::pair<Node*, bool>> stack; // (node, children pushed)
    stack.emplace_back(scene, false);
    while (!stack.empty()) {
        auto [node, expanded] = stack.back();
        stack.pop_back();
        if (expanded) {
            // Ranks start at 1 and go only to nodes with listeners, which leaves 0 for nodes
            // outside the running scene.
            if (_nodeListenersMap.count(node))
                _nodePriorityMap[node] = ++index;
            continue;
        }
        const auto& children = node->getChildren().data();
        // Finds where the negative children end. This relies on the children being ordered by
        // local Z, as the loop stops at the first one that is not negative.
        size_t split = 0;
        while (split < children.size() && children[split]->getLocalZOrder() < 0)
            ++split;
        // Pushed in reverse so they pop in draw order.
        for (size_t i = children.size(); i > split; --i)
            stack.emplace_back(children[i - 1], false);
        stack.emplace_back(node, true);
        for (size_t i = split; i > 0; --i)
            stack.emplace_back(children[i - 1], false);
    }
}

void EventDispatcher::sortEventListeners(const EventListener::ListenerID& id)
{
    ListenerList* list = findList(id);
    // dispatchEvent() raises the counter before it sorts, so 1 means the outermost dispatch, which
    // has not begun its walk. A nested dispatch uses the order as it stands and leaves the dirty
    // flags for later.
    if (!list || _inDispatch > 1) // never reorder a list an outer dispatch is walking
        return;
    if (list->fixedDirty) {
        // Lowest number first: -5, then -1, then 1. The stable sort keeps equal priorities in the
        // order they were added.
        std::stable_sort(list->fixed.begin(), list->fixed.end(), [](EventListener* a, EventListener* b) {
            return a->getFixedPriority() < b->getFixedPriority();
        });
        list->fixedDirty = false;
    }
    if (list->sceneGraph.empty())
        return;
    // Skipped only when no listener was added and the scene graph has not changed since this list
    // was last sorted.
    if (!list->sceneGraphDirty && list->sceneGraphRevision == Node::sceneGraphRevision())
        return;
    computeNodePriorities();
    auto priorityOf = [this](EventListener* l) {
        auto it = _nodePriorityMap.find(l->getAssociatedNode());
        // A node without a rank counts as 0 and so comes after ranked nodes of the same global Z.
        return it == _nodePriorityMap.end() ? 0 : it->second;
    };
    auto globalZOf = [](EventListener* l) {
        return l->getAssociatedNode() ? l->getAssociatedNode()->getGlobalZOrder() : 0.0f;
    };
    // Topmost first: higher global Z, then later in draw order.
    std::stable_sort(list->sceneGraph.begin(), list->sceneGraph.end(), [&](EventListener* a, EventListener* b) {
        float za = globalZOf(a), zb = globalZOf(b);
        if (za != zb)
            return za > zb;
        return priorityOf(a) > priorityOf(b);
    });
    list->sceneGraphDirty = false;
    list->sceneGraphRevision = Node::sceneGraphRevision();
}

// --- dispatching ------------------------------------------------------------------------

void EventDispatcher::dispatchToListeners(ListenerList* list, const std::function<bool(EventListener*)>& onEvent,
                                          const std::function<bool(EventListener*)>& accepts)
{
    // A caller can replace the usual visibility test by passing `accepts`; otherwise isVisible()
    // decides.
    const auto hears = [&accepts](EventListener* listener) {
        return accepts ? accepts(listener) : isVisible(listener);
    };
    // A handler may remove the listener's node while the node's own code
    // still runs around it: the node lives until its listener returns.
    auto call = [&onEvent](EventListener* listener) {
        NodeEventGuard keep(listener->getAssociatedNode());
        return onEvent(listener);
    };
    // Sizes are stable here: additions wait and removals only unregister.
    const auto& fixed = list->fixed;
    const auto& sceneGraph = list->sceneGraph;
    // The index is shared by the first and third loops, so the fixed list is walked once with the
    // scene-graph listeners in between. With fixed priorities -2 and 1 the order is -2, the nodes
    // from topmost down, then 1. The first callback to return true ends the whole walk.
    size_t i = 0;
    for (; i < fixed.size() && fixed[i]->getFixedPriority() < 0; ++i)
        if (hears(fixed[i]) && call(fixed[i]))
            return;
    for (size_t j = 0; j < sceneGraph.size(); ++j)
        if (hears(sceneGraph[j]) && call(sceneGraph[j]))
            return;
    for (; i < fixed.size(); ++i)
        if (hears(fixed[i]) && call(fixed[i]))
            return;
}

void EventDispatcher::dispatchEvent(Event* event)
{
    if (!event)
        return;
    if (!_isEnabled && !event->isHeardWhileInputOff()) {
        // With input off the event reaches no listener; it is only noted for the time input comes
        // back on.
        noteWhileOff(event);
        return;
    }
    retain(); // a listener may replace and release this dispatcher
    int pressed = 0;
    const PressKind kind = pressKindOf(event, &pressed);
    // What follows a press reaches no listener that left the screen since.
    if (kind == PressKind::Repeat || kind == PressKind::Release ||
        (event->getType() == Event::Type::TOUCH &&
         static_cast<EventTouch*>(event)->getEventCode() != EventTouch::EventCode::BEGAN))
        letGoOffScreen();
    ++_inDispatch;
    // A repeat or a release goes where its press went.
    std::vector<EventListener*> hearersOfPress; // retained
    const bool followsPress = kind == PressKind::Repeat || kind == PressKind::Release;
    // Everything but a repeat or release takes the Everyone route. Delivery below happens for
    // Hearers and Everyone only, so an event with any other route reaches nobody, though the
    // cleanup at the end still runs.
    const PressRoute route =
        followsPress ? routePress(kind, heldPressesFor(event), pressed, &hearersOfPress) : PressRoute::Everyone;
    if (event->getType() == Event::Type::TOUCH) {
        dispatchTouchEvent(static_cast<EventTouch*>(event));
    } else if (route == PressRoute::Hearers) {
        deliverToHearers(event, hearersOfPress);
    } else if (route == PressRoute::Everyone) {
        EventListener::ListenerID id = listenerIDFor(event);
        sortEventListeners(id);
        // The press is noted before any listener is called, so that the noteHearer() calls in the
        // walk can add to it.
        if (kind == PressKind::Press)
            notePress(event, pressed);
        if (ListenerList* list = findList(id))
            dispatchToListeners(list, [this, event, kind, pressed](EventListener* listener) {
                // Touch listeners have no plain callback; a custom event may
                // still carry their list's name.
                if (!listener->getCallback())
                    return false;
                event->setCurrentTarget(listener->getAssociatedNode());
                // Noted before the callback, which may itself remove the listener.
                if (kind == PressKind::Press)
                    noteHearer(event, pressed, listener);
                listener->getCallback()(event);
                return event->isStopped();
            });
    }
    --_inDispatch;
    // Only the outermost dispatch settles the lists; a nested one would change them under the walk
    // that is still going on.
    if (_inDispatch == 0)
        updateListeners();
    // May destroy the dispatcher, so no member may be used after this line.
    release();
}

void EventDispatcher::dispatchCustomEvent(const std::string& eventName, void* optionalUserData)
{
    // The event lives on the stack and ends with this call, so listeners must not keep a pointer
    // to it.
    EventCustom event(eventName);
    event.setUserData(optionalUserData);
    dispatchEvent(&event);
}

void EventDispatcher::dispatchTouchEvent(EventTouch* event)
{
    // Both lists are sorted up front, because one touch event may walk the two of them.
    sortEventListeners(EventListenerTouchOneByOne::LISTENER_ID);
    sortEventListeners(EventListenerTouchAllAtOnce::LISTENER_ID);
    if (!followTouches(event))
        return;
    // A copy, because the event's own touch list is swapped during delivery and put back
    // afterwards.
    const std::vector<Touch*> originalTouches = event->getTouches();
    const EventTouch::EventCode code = event->getEventCode();
    if (code == EventTouch::EventCode::BEGAN) {
        dispatchTouchesToAll(event, originalTouches);
    } else {
        // Touches on record since they began go to their hearers, while unknown ones are offered
        // to all listeners. If A is held and B is not, a move carrying both is delivered in two
        // parts, A first; a stop in the first part keeps B from being delivered.
        std::vector<Touch*> followed;
        std::vector<Touch*> strangers;
        for (Touch* touch : originalTouches)
            (findHeldTouch(touch) ? followed : strangers).push_back(touch);
        if (!followed.empty())
            dispatchTouchesToHearers(event, followed);
        if (!strangers.empty() && !event->isStopped())
            dispatchTouchesToAll(event, strangers);
        event->setTouches(originalTouches);
        // A touch stays on record through its moves and is forgotten once it ends or is cancelled,
        // even if a listener stopped the event.
        if (code != EventTouch::EventCode::MOVED)
            for (Touch* touch : originalTouches)
                forgetTouch(touch);
    }
}

void EventDispatcher::dispatchTouchesToAll(EventTouch* event, const std::vector<Touch*>& touches)
{
    ListenerList* oneByOne = findList(EventListenerTouchOneByOne::LISTENER_ID);
    ListenerList* allAtOnce = findList(EventListenerTouchAllAtOnce::LISTENER_ID);
    // What one-by-one listeners have not swallowed. Given touches A and B, with A claimed by a
    // swallowing listener, the all-at-once listeners receive only B.
    std::vector<Touch*> remaining = touches;
    const EventTouch::EventCode code = event->getEventCode();
    // Returning true from the callback ends the walk for one touch only; this flag carries a
    // stopped event out to the loop over touches and past the all-at-once part.
    bool stopped = false;
    // Followed from before their handlers run, so that one leaving in its
    // own handler is owed its cancel.
    if (code == EventTouch::EventCode::BEGAN)
        for (Touch* touch : touches)
            noteTouchBegan(touch, HeldTouch::State::Heard);

    if (oneByOne) {
        // Each touch walks the list by itself, so swallowing one touch does not hide the others
        // from the listeners further down.
        for (Touch* touch : touches) {
            dispatchToListeners(oneByOne, [&](EventListener* l) {
                auto* listener = static_cast<EventListenerTouchOneByOne*>(l);
                event->setCurrentTarget(listener->getAssociatedNode());
                bool claimed = false;
                // The listener's own record of what it claimed when touches began. Later phases
                // reach its handlers only for touches found here.
                auto& owned = listener->_claimedTouches;
                if (code == EventTouch::EventCode::BEGAN) {
                    if (listener->onTouchBegan) {
                        Node* node = listener->getAssociatedNode(); // kept alive by the dispatch
                        claimed = listener->onTouchBegan(touch, event);
                        // One that left in its own handler is owed the cancel.
                        if (claimed && hasStoppedHearing(listener))
                            oweEnd(listener, node, Event::Type::TOUCH, 0, nullptr, touch);
                        else if (claimed)
                            owned.push_back(touch);
                    }
                } else if (std::find(owned.begin(), owned.end(), touch) != owned.end()) {
                    // Counts as claimed in every later phase too, so a swallowing listener keeps
                    // the move and the end of its touch from the rest as well as the beginning.
                    claimed = true;
                    if (code == EventTouch::EventCode::MOVED) {
                        if (listener->onTouchMoved)
                            listener->onTouchMoved(touch, event);
                    } else {
                        if (code == EventTouch::EventCode::ENDED && listener->onTouchEnded)
                            listener->onTouchEnded(touch, event);
                        else if (code == EventTouch::EventCode::CANCELLED && listener->onTouchCancelled)
                            listener->onTouchCancelled(touch, event);
                        // Searched again by value, as the handler may have changed the list and
                        // made the earlier iterator invalid.
                        owned.erase(std::remove(owned.begin(), owned.end(), touch), owned.end());
                    }
                }
                if (event->isStopped()) {
                    stopped = true;
                    return true;
                }
                // Claiming alone does not end the walk: without the swallow flag the listeners
                // below may claim the same touch as well.
                if (claimed && listener->isSwallowTouches()) {
                    remaining.erase(std::remove(remaining.begin(), remaining.end(), touch), remaining.end());
                    return true;
                }
                return false;
            });
            if (stopped)
                break;
        }
    }

    if (allAtOnce && !stopped && !remaining.empty()) {
        // These handlers are called once for the whole group, and the event shows the same reduced
        // set they receive as an argument.
        event->setTouches(remaining);
        dispatchToListeners(allAtOnce, [&](EventListener* l) {
            auto* listener = static_cast<EventListenerTouchAllAtOnce*>(l);
            event->setCurrentTarget(listener->getAssociatedNode());
            if (code == EventTouch::EventCode::BEGAN)
                for (Touch* touch : remaining)
                    if (HeldTouch* held = findHeldTouch(touch); held && std::find(held->hearers.begin(), held->hearers.end(), l) == held->hearers.end()) {
                        // A listener is entered once per touch and retained for each entry, so the
                        // record stays valid even if the listener is removed. This comes before
                        // the handler runs, which may do just that.
                        l->retain();
                        held->hearers.push_back(l);
                    }
            switch (code) {
            case EventTouch::EventCode::BEGAN:
                if (listener->onTouchesBegan)
                    listener->onTouchesBegan(remaining, event);
                break;
            case EventTouch::EventCode::MOVED:
                if (listener->onTouchesMoved)
                    listener->onTouchesMoved(remaining, event);
                break;
            case EventTouch::EventCode::ENDED:
                if (listener->onTouchesEnded)
                    listener->onTouchesEnded(remaining, event);
                break;
            case EventTouch::EventCode::CANCELLED:
                if (listener->onTouchesCancelled)
                    listener->onTouchesCancelled(remaining, event);
                break;
            }
            return event->isStopped();
        });
        // Puts back the touches this call was given, since the event goes on being used by the
        // caller.
        event->setTouches(touches);
    }
}

void EventDispatcher::dropListIfEmpty(const EventListener::ListenerID& id)
{
    // A running dispatch may hold a pointer to this list, so it is not deleted until none is left.
    if (_inDispatch != 0)
        return;
    auto it = _listenerMap.find(id);
    if (it == _listenerMap.end() || !it->second->fixed.empty() || !it->second->sceneGraph.empty())
        return;
    delete it->second;
    _listenerMap.erase(it);
}

void EventDispatcher::updateListeners()
{
    // Only the lists that lost listeners are walked, each once.
    std::vector<EventListener::ListenerID> touched;
    // The swap leaves the member empty for whatever is removed next. An ID may have been noted
    // several times, so sorting and unique reduce the work to one pass per list.
    touched.swap(_listsToClean);
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    // Released last: a listener that goes may take other listeners with it.
    std::vector<EventListener*> released;
    for (const EventListener::ListenerID& id : touched) {
        ListenerList* list = findList(id);
        if (!list)
            continue;
        for (auto* v : {&list->fixed, &list->sceneGraph}) {
            // Keeps the remaining listeners in order, so no new sort is needed: A, x, B with x
            // unregistered becomes A, B, and x moves to `released`.
            auto keep = std::stable_partition(v->begin(), v->end(), [](EventListener* l) { return l->isRegistered(); });
            released.insert(released.end(), keep, v->end());
            v->erase(keep, v->end());
        }
        dropListIfEmpty(id);
    }
    if (!_toAddedListeners.empty()) {
        std::vector<EventListener*> pending;
        // The references move with the pointers: each one the queue held now belongs to the list
        // that forceAddEventListener() puts the listener in.
        pending.swap(_toAddedListeners);
        for (EventListener* l : pending)
            forceAddEventListener(l);
    }
    for (EventListener* l : released)
        l->release();
}

// --- moving listeners --------------------------------------------------------------------

void EventDispatcher::takeListenersFrom(EventDispatcher* other)
{
    if (!other || other == this)
        return;
    // Gathered before anything moves, because each removal changes the other dispatcher's lists.
    // Listeners that are listed but already unregistered stay behind.
    std::vector<EventListener*> moving;
    for (auto& kv : other->_listenerMap) {
        for (EventListener* l : kv.second->fixed)
            if (l->isRegistered())
                moving.push_back(l);
        for (EventListener* l : kv.second->sceneGraph)
            if (l->isRegistered())
                moving.push_back(l);
    }
    for (EventListener* l : other->_toAddedListeners)
        moving.push_back(l);
    for (EventListener* l : moving) {
        // Read before the removal, which clears the listener's node.
        Node* node = l->getAssociatedNode();
        int priority = l->getFixedPriority();
        // Keeps the listener alive between the two dispatchers, as the removal may give back its
        // last other reference. The removal has to come first, since registerListener() refuses a
        // listener that is still registered.
        l->retain();
        other->removeEventListener(l);
        if (priority == 0 && node)
            addEventListenerWithSceneGraphPriority(l, node);
        else
            addEventListenerWithFixedPriority(l, priority, node);
        l->release();
    }
}

// Listeners removed during a running dispatch are still listed but not counted, while those
// waiting to be added are.
size_t EventDispatcher::getListenerCount() const
{
    size_t count = 0;
    for (const auto& kv : _listenerMap) {
        for (EventListener* l : kv.second->fixed)
            count += l->isRegistered() ? 1 : 0;
        for (EventListener* l : kv.second->sceneGraph)
            count += l->isRegistered() ? 1 : 0;
    }
    return count + _toAddedListeners.size();
}

// Asks only whether one is registered or pending under the ID; a paused or disabled listener
// counts as well.
bool EventDispatcher::hasEventListener(const EventListener::ListenerID& listenerID) const
{
    auto it = _listenerMap.find(listenerID);
    if (it != _listenerMap.end())
        for (auto* v : {&it->second->fixed, &it->second->sceneGraph})
            for (EventListener* l : *v)
                if (l->isRegistered())
                    return true;
    for (EventListener* l : _toAddedListeners)
        if (l->getListenerID() == listenerID)
            return true;
    return false;
}

} // namespace cocos2d
