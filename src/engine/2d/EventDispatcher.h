#pragma once

#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/base/EventListener.h"
#include "engine/base/EventTouch.h"
#include "engine/base/Ref.h"
#include "engine/math/Vec2.h"

namespace cocos2d {

class Event;
class EventCustom;
class Node;

// Delivers events to listeners. Fixed priorities below zero come first,
// then scene-graph listeners (topmost drawn node first), then fixed
// priorities above zero. Listeners may be added or removed during a dispatch:
// additions take effect after it, removals at once.
//
// A keystroke's, a mouse button's and a touch's life belongs to the
// listeners that heard it begin: its repeats, its release, its moves and its
// end go to them, in the order they heard it, and to no listener that did not
// hear it (one added since, a dialog opened from the press, the next scene),
// while they can hear. One that stops being able to hear gets the release
// (keys, buttons) or the cancel (touches) once, and nothing more of that
// press: removed, paused (its node left the scene the player sees, was
// removed or paused), or, for an accessible screen's listeners, covered by a
// newer screen; so does one whose node is no longer running. The ends are
// owed at that moment and paid at the next frame or the press's next event,
// whichever comes first, with the listener and its node kept alive until
// then (a handler may do anything). A listener without a node is owed its
// ends too: whoever removes one whose callbacks reach an object that goes
// with it makes them reach nothing first. A repeat, release, move or end the
// dispatcher knows no beginning for (an event a script dispatches itself)
// goes to every listener.
//
// While the dispatcher is off (a scene transition turns it off) every event
// is dropped; when it is switched on again, the listeners that heard a key or
// a mouse button go down hear it go up if it did so meanwhile, and every
// touch that began before is cancelled to those that heard it begin. A press
// nobody heard, made while it was off, gives no repeat and no release, and
// a touch begun meanwhile no move and no end.
class EventDispatcher : public Ref
{
public:
    EventDispatcher();
    ~EventDispatcher() override;

    // The listener is retained; it is paused while its node is not running.
    void addEventListenerWithSceneGraphPriority(EventListener* listener, Node* node);
    // `fixedPriority` must not be 0 (that is the scene graph's place). With
    // an `owner` (a layer's or a node's own listener) it keeps its priority
    // but follows the node: paused and resumed with it, let go when the node
    // leaves the scene the player sees, removed when the node is destroyed.
    void addEventListenerWithFixedPriority(EventListener* listener, int fixedPriority, Node* owner = nullptr);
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

    void setEnabled(bool isEnabled);
    bool isEnabled() const { return _isEnabled; }

    virtual void dispatchEvent(Event* event);
    void dispatchCustomEvent(const std::string& eventName, void* optionalUserData = nullptr);

    // Lets go of what listeners that can no longer hear hold: their releases
    // and cancels (the director calls it once a frame).
    void letGoOffScreen();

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
    // Calls `onEvent` for each listener `accepts` (by default those visible:
    // enabled, not paused, added) in order until it returns true.
    void dispatchToListeners(ListenerList* list, const std::function<bool(EventListener*)>& onEvent,
                             const std::function<bool(EventListener*)>& accepts = nullptr);
    void dispatchTouchEvent(EventTouch* event);
    // Touches that began, or that the dispatcher knows no beginning for: to
    // every visible listener, one by one first.
    void dispatchTouchesToAll(EventTouch* event, const std::vector<Touch*>& touches);
    // Moves and ends of touches heard begin: to the one-by-one listeners that
    // claimed them and the all-at-once listeners that heard them begin.
    void dispatchTouchesToHearers(EventTouch* event, const std::vector<Touch*>& touches);
    void updateListeners();
    void removeFromList(std::vector<EventListener*>& list, EventListener* listener, bool* found);
    // Drops the list of `id` when no listener is left in it (not during a dispatch).
    void dropListIfEmpty(const EventListener::ListenerID& id);
    void dissociateNode(EventListener* listener);
    void setPausedForTarget(Node* target, bool recursive, bool paused);
    void removeEventListenersOf(Node* target);
    static EventListener::ListenerID listenerIDFor(Event* event);

    // --- what is held (EventDispatcherHeld.cpp) ---
    enum class PressKind { None, Press, Repeat, Release };
    // A key (by key code) or a mouse button (by number) that went down.
    struct HeldPress
    {
        int heard = 0;            // presses heard and not let go
        int unheard = 0;          // presses made while off, not let go
        int releasedWhileOff = 0; // heard presses let go while off
        Vec2 cursor, cursorInView; // a button's: where it went down, then up
        std::vector<EventListener*> hearers; // retained, in the order they heard
    };
    struct HeldTouch
    {
        enum class State { Heard, EndedWhileOff, Unheard, Cancelled };
        Touch* touch; // retained
        State state;
        std::vector<EventListener*> hearers; // all-at-once listeners; retained
        std::vector<EventListener*> screens; // screens' key listeners shown as it began; retained
    };
    // A release or a cancel due to a listener that stopped hearing.
    struct OwedEnd
    {
        EventListener* listener; // retained
        Node* node;              // retained, or null
        Event::Type type;
        int id;                  // a key's code or a button's number
        Vec2 cursor, cursorInView;
        Touch* touch;            // a touch's: retained
    };
    // What a key or mouse event does to the key or button `id`.
    static PressKind pressKindOf(Event* event, int* id);
    std::map<int, HeldPress>& heldPressesFor(Event* event);
    // Where a repeat or a release goes: to every listener (no press known),
    // to those that heard the press (copied into `hearers`, retained), or to
    // nobody (pressed while off). A release is noted.
    enum class PressRoute { Everyone, Hearers, Nobody };
    PressRoute routePress(PressKind kind, std::map<int, HeldPress>& held, int id,
                          std::vector<EventListener*>* hearers);
    // Calls the listeners still added and switched on, in order, until one
    // stops the event; releases `hearers` (retained by the caller).
    void deliverToHearers(Event* event, std::vector<EventListener*>& hearers);
    // A press about to be dispatched; its hearers are noted as they hear it,
    // before their handlers run, so that one leaving in its own handler is
    // owed its release.
    void notePress(Event* event, int id);
    void noteHearer(Event* event, int id, EventListener* listener);
    // Forgets a key or button nothing is due for any more.
    void tidy(std::map<int, HeldPress>& held, int id);
    static void dropHearers(std::vector<EventListener*>& hearers);
    // Whether `screen`, an accessible screen's key listener, is covered by a
    // newer one, not among `present` (those that heard the press, or that
    // were shown as the touch began).
    bool isCoveredScreen(EventListener* screen, const std::vector<EventListener*>& present);
    // The screen key listener of the node `listener` belongs to; null when none.
    EventListener* screenKeyListenerOf(EventListener* listener);
    std::vector<EventListener*> shownScreens();
    // Whether a listener that heard a press can no longer hear its end.
    bool hasStoppedHearing(EventListener* listener);
    // Takes `listener` out of every press and touch it heard and owes it
    // their ends; a listener whose node is being destroyed is owed nothing.
    void oweEnds(EventListener* listener);
    void oweEnd(EventListener* listener, Node* node, Event::Type type, int id, const HeldPress* press, Touch* touch);
    void payOwedEnds();
    // Takes the touches nobody heard begin, or already cancelled, out of a
    // move or an end; false when none is left.
    bool followTouches(EventTouch* event);
    // Follows a touch that begins, before it is dispatched.
    void noteTouchBegan(Touch* touch, HeldTouch::State state);
    HeldTouch* findHeldTouch(Touch* touch);
    void forgetTouch(Touch* touch);
    void noteWhileOff(Event* event);
    // Releases what went up, and cancels what began, before the time off ended.
    void settleHeldInput();
    void dropHeldInput();

    std::unordered_map<EventListener::ListenerID, ListenerList*> _listenerMap;
    std::unordered_map<Node*, std::vector<EventListener*>> _nodeListenersMap;
    std::vector<EventListener*> _toAddedListeners; // retained
    std::unordered_map<Node*, int> _nodePriorityMap;
    unsigned int _nodePriorityRevision = ~0u;
    int _inDispatch = 0;
    bool _isEnabled = false;
    std::vector<EventListener::ListenerID> _listsToClean; // lists that lost listeners during a dispatch
    std::map<int, HeldPress> _heldKeys;    // by key code
    std::map<int, HeldPress> _heldButtons; // by mouse button
    std::vector<HeldTouch> _heldTouches;
    std::vector<OwedEnd> _owedEnds;
};

} // namespace cocos2d
