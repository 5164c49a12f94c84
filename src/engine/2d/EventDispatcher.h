#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/base/EventListener.h"
#include "engine/base/Ref.h"

namespace cocos2d {

class Event;
class EventCustom;
class EventTouch;
class Node;

// Delivers events to listeners. Fixed priorities below zero come first,
// then scene-graph listeners (topmost drawn node first), then fixed
// priorities above zero. Listeners may be added or removed during a dispatch:
// additions take effect after it, removals at once.
class EventDispatcher : public Ref
{
public:
    EventDispatcher();
    ~EventDispatcher() override;

    // The listener is retained; it is paused while its node is not running.
    void addEventListenerWithSceneGraphPriority(EventListener* listener, Node* node);
    // `fixedPriority` must not be 0 (that is the scene graph's place).
    void addEventListenerWithFixedPriority(EventListener* listener, int fixedPriority);
    EventListenerCustom* addCustomEventListener(const std::string& eventName,
                                                const std::function<void(EventCustom*)>& callback);

    void removeEventListener(EventListener* listener);
    void removeEventListenersForType(EventListener::Type listenerType);
    void removeEventListenersForTarget(Node* target, bool recursive = false);
    void removeCustomEventListeners(const std::string& customEventName);
    void removeAllEventListeners();

    void pauseEventListenersForTarget(Node* target, bool recursive = false);
    void resumeEventListenersForTarget(Node* target, bool recursive = false);
    void setPriority(EventListener* listener, int fixedPriority);

    void setEnabled(bool isEnabled) { _isEnabled = isEnabled; }
    bool isEnabled() const { return _isEnabled; }

    virtual void dispatchEvent(Event* event);
    void dispatchCustomEvent(const std::string& eventName, void* optionalUserData = nullptr);

    // Moves every listener of `other` into this dispatcher (used when the
    // director's dispatcher is replaced).
    void takeListenersFrom(EventDispatcher* other);
    // Number of registered listeners (for tests and diagnostics).
    size_t getListenerCount() const;
    // The listener IDs that have a list: those with a listener added (lists
    // that empty go).
    size_t getListenerListCount() const { return _listenerMap.size(); }
    bool hasEventListener(const EventListener::ListenerID& listenerID) const;

protected:
    struct ListenerList
    {
        std::vector<EventListener*> fixed;      // retained, by priority
        std::vector<EventListener*> sceneGraph; // retained, topmost first
        bool fixedDirty = false;
        unsigned int sceneGraphRevision = 0;    // revision it was sorted at
        bool sceneGraphDirty = false;
    };

    void addEventListener(EventListener* listener);
    // The checks and marks both add forms share; false when it cannot be added.
    bool registerListener(EventListener* listener, Node* node, int fixedPriority);
    void forceAddEventListener(EventListener* listener);
    ListenerList* findList(const EventListener::ListenerID& id);
    void sortEventListeners(const EventListener::ListenerID& id);
    void computeNodePriorities();
    // Calls `onEvent` for each visible listener in order until it returns true.
    void dispatchToListeners(ListenerList* list, const std::function<bool(EventListener*)>& onEvent);
    void dispatchTouchEvent(EventTouch* event);
    void updateListeners();
    void removeFromList(std::vector<EventListener*>& list, EventListener* listener, bool* found);
    // Drops the list of `id` when no listener is left in it (not during a dispatch).
    void dropListIfEmpty(const EventListener::ListenerID& id);
    void dissociateNode(EventListener* listener);
    void setPausedForTarget(Node* target, bool recursive, bool paused);
    static EventListener::ListenerID listenerIDFor(Event* event);

    std::unordered_map<EventListener::ListenerID, ListenerList*> _listenerMap;
    std::unordered_map<Node*, std::vector<EventListener*>> _nodeListenersMap;
    std::vector<EventListener*> _toAddedListeners; // retained
    std::unordered_map<Node*, int> _nodePriorityMap;
    unsigned int _nodePriorityRevision = ~0u;
    int _inDispatch = 0;
    bool _isEnabled = false;
    std::vector<EventListener::ListenerID> _listsToClean; // lists that lost listeners during a dispatch
};

} // namespace cocos2d
