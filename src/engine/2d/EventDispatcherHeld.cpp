// What the dispatcher's listeners hold down, so that a press always gets its
// release, to those that heard the press, also across a time off, and only
// while they are on the scene the player sees.

#include <algorithm>

#include "engine/2d/EventDispatcher.h"
#include "engine/2d/Node.h"
#include "engine/2d/NodeEventGuard.h"
#include "engine/base/Event.h"
#include "engine/base/EventKeyboard.h"
#include "engine/base/EventMouse.h"
#include "engine/base/EventTouch.h"
#include "engine/base/Touch.h"

namespace cocos2d {

namespace {

// Past this many touches held at once (scripts may begin touches they never
// end) the oldest is no longer followed.
constexpr size_t kMaxHeldTouches = 64;

// A listener that heard a press hears what follows while it is added and
// switched on.
bool stillHears(const EventListener* listener)
{
    // Pausing is left out of this test on purpose of the callers: hasStoppedHearing and
    // shownScreens ask about it separately, so a paused listener still passes here.
    return listener->isRegistered() && listener->isEnabled();
}

// Where what follows a press may go: a listener whose node runs, that is on
// the scene the player sees (a scene replaced, or covered by a pushed one,
// has exited), or one of fixed priority without an owner.
bool isOnShownScene(const EventListener* listener)
{
    const Node* node = listener->getAssociatedNode();
    // A listener without a node counts as shown, since there is no scene whose exit could take it
    // off the screen.
    return !node || node->isRunning();
}

// A screen's key listener (the accessibility layer's).
bool isScreenKeyListener(const EventListener* listener)
{
    return listener->getType() == EventListener::Type::KEYBOARD &&
           static_cast<const EventListenerKeyboard*>(listener)->isScreenListener();
}

bool contains(const std::vector<EventListener*>& listeners, const EventListener* listener)
{
    return std::find(listeners.begin(), listeners.end(), listener) != listeners.end();
}

// The references taken here are given back by dropHearers, so a list copied out of a record needs
// this before the record can change.
void retainAll(const std::vector<EventListener*>& listeners)
{
    for (EventListener* listener : listeners)
        listener->retain();
}

} // namespace

// Sorts an event into press, repeat, release or neither, and writes the key code or button number
// to id. For an event that is neither keyboard nor mouse id is left untouched, so callers set it
// to 0 beforehand.
EventDispatcher::PressKind EventDispatcher::pressKindOf(Event* event, int* id)
{
    if (event->getType() == Event::Type::KEYBOARD) {
        auto* key = static_cast<EventKeyboard*>(event);
        *id = static_cast<int>(key->getKeyCode());
        // The release test comes first, so a key event that is not pressed is a release even when
        // its repeat flag is set.
        return !key->isPressed() ? PressKind::Release : key->isRepeat() ? PressKind::Repeat : PressKind::Press;
    }
    if (event->getType() == Event::Type::MOUSE) {
        auto* mouse = static_cast<EventMouse*>(event);
        *id = static_cast<int>(mouse->getMouseButton());
        if (mouse->getMouseEventType() == EventMouse::MouseEventType::MOUSE_DOWN)
            return PressKind::Press;
        if (mouse->getMouseEventType() == EventMouse::MouseEventType::MOUSE_UP)
            return PressKind::Release;
    }
    // Mouse events other than down and up end here, as does every event of another type. They
    // neither open nor close a held press.
    return PressKind::None;
}

// Keys and buttons have separate maps because their numbers overlap: key code 1 and button 1 must
// not share a count. Anything that is not a keyboard event gets the button map, so touches must be
// handled before calling this.
std::map<int, EventDispatcher::HeldPress>& EventDispatcher::heldPressesFor(Event* event)
{
    return event->getType() == Event::Type::KEYBOARD ? _heldKeys : _heldButtons;
}

void EventDispatcher::dropHearers(std::vector<EventListener*>& hearers)
{
    std::vector<EventListener*> dropped;
    // The list is emptied before the first release. A release may destroy a listener, and code run
    // by that finds an empty list rather than one holding pointers already let go.
    dropped.swap(hearers);
    for (EventListener* listener : dropped)
        listener->release();
}

// Ends a record once its counts allow it. Hearers stay while a heard press is down or a release is
// owed for time off; the entry itself also stays while an unheard press is down, so that its
// release can be kept from everyone. The entry may be erased here, so a reference to it must not
// be used after the call.
void EventDispatcher::tidy(std::map<int, HeldPress>& held, int id)
{
    auto it = held.find(id);
    if (it == held.end())
        return;
    HeldPress& press = it->second;
    if (press.heard > 0 || press.releasedWhileOff > 0)
        return;
    dropHearers(press.hearers);
    if (press.unheard == 0)
        held.erase(it);
}

// Decides who gets a repeat or a release by the counts kept for its key or button, and takes one
// press off the count for a release. Any kind other than Repeat is counted as a release, so
// presses must not be passed. On the Hearers route the caller receives retained listeners, which
// deliverToHearers later releases.
EventDispatcher::PressRoute EventDispatcher::routePress(PressKind kind, std::map<int, HeldPress>& held, int id,
                                                       std::vector<EventListener*>* hearers)
{
    auto it = held.find(id);
    if (it == held.end())
        return PressRoute::Everyone;
    HeldPress& press = it->second;
    const auto takeHearers = [&] {
        // The copy is retained because the tidy that follows a last release drops the record's own
        // references.
        retainAll(press.hearers);
        *hearers = press.hearers;
        return PressRoute::Hearers;
    };
    // A repeat changes no count. It goes to the hearers while a heard press is down, to nobody if
    // the key went down unheard, and to everyone when the record holds neither.
    if (kind == PressKind::Repeat)
        return press.heard > 0 ? takeHearers() : press.unheard > 0 ? PressRoute::Nobody : PressRoute::Everyone;
    // Heard presses are used up before unheard ones. With heard 1 and unheard 1, the first release
    // goes to the hearers and the second to nobody, after which the entry is erased and a third
    // would go to everyone.
    if (press.heard > 0) {
        --press.heard;
        // The hearers must be taken before tidy, which empties the list when this was the last
        // heard press.
        const PressRoute route = takeHearers();
        tidy(held, id);
        return route;
    }
    if (press.unheard > 0) {
        --press.unheard;
        tidy(held, id);
        return PressRoute::Nobody;
    }
    return PressRoute::Everyone;
}

// Calls the listeners picked by routePress, in the order they heard the press, and consumes the
// references held by the list: it is empty on return.
void EventDispatcher::deliverToHearers(Event* event, std::vector<EventListener*>& hearers)
{
    int id = 0;
    const bool release = pressKindOf(event, &id) == PressKind::Release;
    // Their nodes are held from the start: an earlier hearer's handler may
    // remove a later one's node, and a release is still that one's due.
    std::vector<Node*> nodes;
    for (EventListener* listener : hearers) {
        Node* node = listener->getAssociatedNode();
        // A count of zero means the node is being destroyed, and retaining it could not keep it
        // alive. Its listener is called with no current target instead. The null is still stored,
        // so that nodes and hearers keep matching indexes.
        if (node && node->getReferenceCount() == 0)
            node = nullptr;
        if (node)
            node->retain();
        nodes.push_back(node);
    }
    for (size_t i = 0; i < hearers.size(); ++i) {
        EventListener* listener = hearers[i];
        // A release goes to every one that heard the press, its due even if
        // an earlier one's handler let it go meanwhile (then owed only the
        // rest); a repeat only to those still hearing.
        bool due = listener->isEnabled();
        if (!release) {
            // The record is looked up again for each hearer of a repeat, because the handler
            // before it may have released the key and erased the entry.
            auto& held = heldPressesFor(event);
            auto press = held.find(id);
            due = stillHears(listener) && press != held.end() && contains(press->second.hearers, listener);
        }
        if (!due)
            continue;
        event->setCurrentTarget(nodes[i]);
        listener->getCallback()(event);
        if (event->isStopped())
            break;
    }
    for (Node* node : nodes)
        if (node)
            node->release();
    dropHearers(hearers);
}

// Counts a press that is being dispatched, creating the record if there is none. It has to run
// before noteHearer, which records nobody while the heard count is 0.
void EventDispatcher::notePress(Event* event, int id)
{
    HeldPress& press = heldPressesFor(event)[id];
    ++press.heard;
    if (event->getType() == Event::Type::MOUSE) {
        auto* mouse = static_cast<EventMouse*>(event);
        // The cursor is kept so that a release made up later has a position to carry. A second
        // press of the same button overwrites the first one's.
        press.cursor = Vec2(mouse->getCursorX(), mouse->getCursorY());
        press.cursorInView = mouse->getLocationInView();
    }
}

void EventDispatcher::noteHearer(Event* event, int id, EventListener* listener)
{
    // A handler before this one may have let the press go (a script's own release).
    auto held = heldPressesFor(event).find(id);
    // A listener is entered once however many presses it heard; the number of presses is in the
    // heard count. Two presses heard by one listener give heard 2 and a single entry.
    if (held == heldPressesFor(event).end() || held->second.heard == 0 || contains(held->second.hearers, listener))
        return;
    listener->retain();
    held->second.hearers.push_back(listener);
}

// The pointer leads into the vector, so it holds only until a touch is added to or removed from
// _heldTouches. Callers look the touch up again after running handlers.
EventDispatcher::HeldTouch* EventDispatcher::findHeldTouch(Touch* touch)
{
    for (HeldTouch& held : _heldTouches)
        if (held.touch == touch)
            return &held;
    return nullptr;
}

// Removes a touch's record with all the references it owns, or does nothing if there is none. The
// record may hold the last reference, so a caller that goes on using the touch needs one of its
// own.
void EventDispatcher::forgetTouch(Touch* touch)
{
    auto it = std::find_if(_heldTouches.begin(), _heldTouches.end(),
                           [touch](const HeldTouch& held) { return held.touch == touch; });
    if (it == _heldTouches.end())
        return;
    // The record is moved out and erased before anything is released, so code run by a release
    // sees a list that no longer has this touch.
    HeldTouch gone = std::move(*it);
    _heldTouches.erase(it);
    dropHearers(gone.hearers);
    dropHearers(gone.screens);
    gone.touch->release();
}

void EventDispatcher::noteTouchBegan(Touch* touch, HeldTouch::State state)
{
    // A touch that begins again replaces its old record. It is then added at the back, which keeps
    // the front as the oldest one.
    forgetTouch(touch);
    // With 64 touches held, the 65th pushes out the first. Nobody is sent a cancel for it; the
    // record is simply dropped.
    if (_heldTouches.size() >= kMaxHeldTouches)
        forgetTouch(_heldTouches.front().touch);
    touch->retain();
    HeldTouch held{touch, state, {}, {}};
    // The screens on show at the start are what isCoveredScreen later compares with, to tell a
    // newly opened screen from one that was already there. A touch nobody heard needs no such
    // list.
    if (state == HeldTouch::State::Heard)
        held.screens = shownScreens();
    _heldTouches.push_back(std::move(held));
}

// Sends moves, ends and cancels to the listeners that took the touches' beginnings: first those
// that claim single touches, then those that take them together. Each touch passed must have a
// record in _heldTouches, as the lookup's result is used directly.
void EventDispatcher::dispatchTouchesToHearers(EventTouch* event, const std::vector<Touch*>& touches)
{
    using Code = EventTouch::EventCode;
    const Code code = event->getEventCode();
    const bool ending = code != Code::MOVED;
    // Taken out first, retained with their nodes: the handlers may end the
    // touch, remove listeners or nodes, or begin touches meanwhile. An end
    // is taken out of the record too, so a listener let go meanwhile is not
    // also owed a cancel for it.
    struct Hearer
    {
        EventListener* listener;
        Node* node;
        std::vector<Touch*> touches;
    };
    std::vector<Hearer> allAtOnce;
    for (Touch* touch : touches) {
        HeldTouch* held = findHeldTouch(touch);
        for (EventListener* listener : held->hearers) {
            // Touches are gathered by listener so that each is called once with all of its own. If
            // A heard touches 1 and 2 and B only 2, A gets both in one call and B gets touch 2.
            auto it = std::find_if(allAtOnce.begin(), allAtOnce.end(),
                                   [listener](const Hearer& entry) { return entry.listener == listener; });
            if (it == allAtOnce.end()) {
                Node* node = listener->getAssociatedNode();
                listener->retain();
                if (node)
                    node->retain();
                allAtOnce.push_back({listener, node, {}});
                it = allAtOnce.end() - 1;
            }
            it->touches.push_back(touch);
        }
        if (ending)
            dropHearers(held->hearers);
    }

    bool stopped = false;
    if (ListenerList* oneByOne = findList(EventListenerTouchOneByOne::LISTENER_ID)) {
        for (Touch* touch : touches) {
            // The claim list decides who is called, and it is read as the dispatch goes on, so a
            // listener that lost its claim in an earlier handler is passed over.
            const auto owns = [touch](EventListener* listener) {
                const auto& owned = static_cast<EventListenerTouchOneByOne*>(listener)->_claimedTouches;
                return stillHears(listener) && std::find(owned.begin(), owned.end(), touch) != owned.end();
            };
            dispatchToListeners(oneByOne, [&](EventListener* l) {
                auto* listener = static_cast<EventListenerTouchOneByOne*>(l);
                event->setCurrentTarget(listener->getAssociatedNode());
                auto& owned = listener->_claimedTouches;
                if (code == Code::MOVED) {
                    if (listener->onTouchMoved)
                        listener->onTouchMoved(touch, event);
                } else {
                    // The claim is removed before the handler runs. If the handler removes its own
                    // listener, oweEnds then finds no claim and owes no second ending for this
                    // touch.
                    owned.erase(std::remove(owned.begin(), owned.end(), touch), owned.end());
                    if (code == Code::ENDED && listener->onTouchEnded)
                        listener->onTouchEnded(touch, event);
                    else if (code == Code::CANCELLED && listener->onTouchCancelled)
                        listener->onTouchCancelled(touch, event);
                }
                stopped = event->isStopped();
                // A listener that swallows touches ends the walk for this touch alone; a stopped
                // event ends it for all remaining touches and for the all-at-once listeners too.
                return stopped || listener->isSwallowTouches();
            }, owns);
            if (stopped)
                break;
        }
    }

    for (Hearer& hearer : allAtOnce) {
        auto* listener = static_cast<EventListenerTouchAllAtOnce*>(hearer.listener);
        std::vector<Touch*> heard;
        if (ending) {
            // Its end, whatever happened to it meanwhile.
            if (listener->isEnabled())
                heard = hearer.touches;
        } else {
            // A move only while it still hears the touch.
            for (Touch* touch : hearer.touches)
                if (const HeldTouch* held = findHeldTouch(touch); held && contains(held->hearers, listener))
                    heard.push_back(touch);
            if (!stillHears(listener))
                heard.clear();
        }
        if (stopped || heard.empty())
            continue;
        // The event is narrowed to the touches this listener heard, so the event and the list
        // argument agree.
        event->setTouches(heard);
        event->setCurrentTarget(hearer.node);
        if (code == Code::MOVED && listener->onTouchesMoved)
            listener->onTouchesMoved(heard, event);
        else if (code == Code::ENDED && listener->onTouchesEnded)
            listener->onTouchesEnded(heard, event);
        else if (code == Code::CANCELLED && listener->onTouchesCancelled)
            listener->onTouchesCancelled(heard, event);
        stopped = event->isStopped();
    }
    // The references are released in a loop of their own, so that they are given back also for
    // listeners skipped by a stopped event.
    for (Hearer& hearer : allAtOnce) {
        if (hearer.node)
            hearer.node->release();
        hearer.listener->release();
    }
}

// Takes out of an event the touches whose beginning was unheard or which were already cancelled,
// and returns false when nothing is left to dispatch. In an end with touch 1 heard, 2 cancelled
// and 3 unrecorded, 1 and 3 are kept and 2's record is dropped.
bool EventDispatcher::followTouches(EventTouch* event)
{
    const EventTouch::EventCode code = event->getEventCode();
    if (_heldTouches.empty() || code == EventTouch::EventCode::BEGAN)
        return true;
    const bool ending = code != EventTouch::EventCode::MOVED;
    std::vector<Touch*> kept;
    for (Touch* touch : event->getTouches()) {
        const HeldTouch* held = findHeldTouch(touch);
        if (!held || held->state == HeldTouch::State::Heard)
            kept.push_back(touch);
        else if (ending)
            forgetTouch(touch);
    }
    if (kept.size() != event->getTouches().size())
        event->setTouches(kept);
    return !kept.empty();
}

// Keeps the records in step with the input without calling any handler. Releases of heard presses
// are only counted here; settleHeldInput turns them into owed ends.
void EventDispatcher::noteWhileOff(Event* event)
{
    if (event->getType() == Event::Type::TOUCH) {
        auto* touches = static_cast<EventTouch*>(event);
        for (Touch* touch : touches->getTouches()) {
            HeldTouch* held = findHeldTouch(touch);
            if (touches->getEventCode() == EventTouch::EventCode::BEGAN)
                noteTouchBegan(touch, HeldTouch::State::Unheard);
            else if (touches->getEventCode() == EventTouch::EventCode::MOVED || !held)
                continue;
            else if (held->state == HeldTouch::State::Heard)
                held->state = HeldTouch::State::EndedWhileOff;
            else if (held->state != HeldTouch::State::EndedWhileOff)
                forgetTouch(touch);
        }
        return;
    }
    int id = 0;
    const PressKind kind = pressKindOf(event, &id);
    std::map<int, HeldPress>& held = heldPressesFor(event);
    if (kind == PressKind::Press) {
        ++held[id].unheard;
        return;
    }
    auto it = held.find(id);
    if (kind != PressKind::Release || it == held.end())
        return;
    HeldPress& press = it->second;
    // Heard presses are used up first, as in routePress. From heard 1 and unheard 1, a first
    // release gives heard 0 and releasedWhileOff 1, and a second takes unheard to 0; the entry
    // then stays until the owed release is settled.
    if (press.heard > 0) {
        --press.heard;
        ++press.releasedWhileOff;
        if (event->getType() == Event::Type::MOUSE) {
            auto* mouse = static_cast<EventMouse*>(event);
            // The owed release reports where the button went up, so the position noted at the
            // press is replaced.
            press.cursor = Vec2(mouse->getCursorX(), mouse->getCursorY());
            press.cursorInView = mouse->getLocationInView();
        }
    } else if (press.unheard > 0) {
        --press.unheard;
        tidy(held, id);
    }
}

// Turns what was recorded over a time off into owed ends. It calls no handler itself; payOwedEnds
// delivers them.
void EventDispatcher::settleHeldInput()
{
    // What went up meanwhile is owed to those that heard it go down, once
    // for each press let go; what is still down is theirs no more.
    for (auto* held : {&_heldKeys, &_heldButtons}) {
        const Event::Type type = held == &_heldKeys ? Event::Type::KEYBOARD : Event::Type::MOUSE;
        // The keys are collected first because tidy may erase the entry, which would break a walk
        // over the map.
        std::vector<int> due;
        for (auto& entry : *held)
            if (entry.second.releasedWhileOff > 0)
                due.push_back(entry.first);
        for (int id : due) {
            HeldPress& press = (*held)[id];
            for (int i = 0; i < press.releasedWhileOff; ++i)
                for (EventListener* listener : press.hearers)
                    oweEnd(listener, listener->getAssociatedNode(), type, id, &press, nullptr);
            press.releasedWhileOff = 0;
            tidy(*held, id);
        }
    }
    // Every touch that began before is cancelled: its moves and its end are
    // nobody's now.
    std::vector<Touch*> ended;
    for (HeldTouch& held : _heldTouches) {
        if (held.state != HeldTouch::State::Heard && held.state != HeldTouch::State::EndedWhileOff)
            continue;
        if (ListenerList* list = findList(EventListenerTouchOneByOne::LISTENER_ID))
            for (auto* listeners : {&list->fixed, &list->sceneGraph})
                for (EventListener* listener : *listeners) {
                    auto& owned = static_cast<EventListenerTouchOneByOne*>(listener)->_claimedTouches;
                    auto it = std::find(owned.begin(), owned.end(), held.touch);
                    if (it == owned.end())
                        continue;
                    // The claim goes before the end is owed, so that removing the listener later
                    // cannot owe another cancel for the same touch.
                    owned.erase(it);
                    oweEnd(listener, listener->getAssociatedNode(), Event::Type::TOUCH, 0, nullptr, held.touch);
                }
        for (EventListener* listener : held.hearers)
            oweEnd(listener, listener->getAssociatedNode(), Event::Type::TOUCH, 0, nullptr, held.touch);
        dropHearers(held.hearers);
        // Touches already up are forgotten after the loop, since forgetTouch erases from the
        // vector being walked. Those still down stay as Cancelled, which makes followTouches
        // withhold their later moves and their end.
        if (held.state == HeldTouch::State::EndedWhileOff)
            ended.push_back(held.touch);
        else
            held.state = HeldTouch::State::Cancelled;
    }
    for (Touch* touch : ended)
        forgetTouch(touch);
}

// Walks the key listeners in dispatch order and returns true if a shown screen missing from
// present comes before this one. A dialog ahead of the screen covers it, unless it was there
// already; one behind it is never reached. The answer depends on the lists being sorted.
bool EventDispatcher::isCoveredScreen(EventListener* screen, const std::vector<EventListener*>& present)
{
    if (!isScreenKeyListener(screen))
        return false;
    ListenerList* list = findList(EventListenerKeyboard::LISTENER_ID);
    if (!list)
        return false;
    // Another screen standing before it, in the order a press goes now,
    // that was not there: a newer screen or dialog shows over it.
    const auto covers = [&](EventListener* listener) {
        return listener != screen && isScreenKeyListener(listener) && stillHears(listener) &&
               !listener->isPaused() && isOnShownScene(listener) && !contains(present, listener);
    };
    size_t i = 0;
    // Negative fixed priorities come before the scene graph, the others after it. The index is
    // shared with the last loop, which goes on where this one stops.
    for (; i < list->fixed.size() && list->fixed[i]->getFixedPriority() < 0; ++i) {
        if (list->fixed[i] == screen)
            return false;
        if (covers(list->fixed[i]))
            return true;
    }
    for (EventListener* listener : list->sceneGraph) {
        if (listener == screen)
            return false;
        if (covers(listener))
            return true;
    }
    for (; i < list->fixed.size(); ++i) {
        if (list->fixed[i] == screen)
            return false;
        if (covers(list->fixed[i]))
            return true;
    }
    return false;
}

// Finds the screen a touch listener belongs to, by way of the node they share. Without such a key
// listener the result is null, and the touch listener is then never taken as covered.
EventListener* EventDispatcher::screenKeyListenerOf(EventListener* listener)
{
    auto it = _nodeListenersMap.find(listener->getAssociatedNode());
    if (it == _nodeListenersMap.end())
        return nullptr;
    for (EventListener* other : it->second)
        if (isScreenKeyListener(other) && other->isRegistered())
            return other;
    return nullptr;
}

std::vector<EventListener*> EventDispatcher::shownScreens()
{
    std::vector<EventListener*> screens;
    if (ListenerList* list = findList(EventListenerKeyboard::LISTENER_ID))
        for (auto* listeners : {&list->fixed, &list->sceneGraph})
            for (EventListener* listener : *listeners)
                if (isScreenKeyListener(listener) && stillHears(listener) && !listener->isPaused() &&
                    isOnShownScene(listener)) {
                    // Screens are later compared by address. The reference keeps a removed one's
                    // address from being reused by a new screen, which would then pass for one
                    // already there. The caller has to release them.
                    listener->retain();
                    screens.push_back(listener);
                }
    return screens;
}

bool EventDispatcher::hasStoppedHearing(EventListener* listener)
{
    // Unlike stillHears this counts a pause, and it does not ask whether the listener is switched
    // on.
    return !listener->isRegistered() || listener->isPaused() || !isOnShownScene(listener);
}

// Queues one ending for one listener, with references of its own to the listener, node and touch.
// They are released by payOwedEnds or dropHeldInput, so callers may drop theirs right after this
// call.
void EventDispatcher::oweEnd(EventListener* listener, Node* node, Event::Type type, int id, const HeldPress* press,
                             Touch* touch)
{
    // A node in its destructor can be told nothing: the handlers would reach
    // what is half gone. (It was paused, and so told, when it left the scene.)
    if (node && node->getReferenceCount() == 0)
        return;
    listener->retain();
    if (node)
        node->retain();
    if (touch)
        touch->retain();
    OwedEnd end{listener, node, type, id, {}, {}, touch};
    if (press) {
        // The position is copied because the record may be erased before the end is paid.
        end.cursor = press->cursor;
        end.cursorInView = press->cursorInView;
    }
    _owedEnds.push_back(end);
}

// Takes a listener out of every held record and owes it the matching ends. A press left without
// hearers keeps its entry and counts, so its real release goes to nobody rather than to everyone.
void EventDispatcher::oweEnds(EventListener* listener)
{
    Node* node = listener->getAssociatedNode();
    for (auto* held : {&_heldKeys, &_heldButtons}) {
        const Event::Type type = held == &_heldKeys ? Event::Type::KEYBOARD : Event::Type::MOUSE;
        for (auto& [id, press] : *held) {
            auto it = std::find(press.hearers.begin(), press.hearers.end(), listener);
            if (it == press.hearers.end())
                continue;
            press.hearers.erase(it);
            // One release for each press of the key still down (Enter and
            // keypad Enter share a code).
            for (int i = 0; i < std::max(1, press.heard + press.releasedWhileOff); ++i)
                oweEnd(listener, node, type, id, &press, nullptr);
            // This is the record's reference. It is given back last, after oweEnd has taken its
            // own.
            listener->release();
        }
    }
    for (HeldTouch& held : _heldTouches) {
        auto it = std::find(held.hearers.begin(), held.hearers.end(), listener);
        if (it == held.hearers.end())
            continue;
        held.hearers.erase(it);
        oweEnd(listener, node, Event::Type::TOUCH, 0, nullptr, held.touch);
        listener->release();
    }
    if (listener->getType() == EventListener::Type::TOUCH_ONE_BY_ONE) {
        std::vector<Touch*> owned;
        // All claims are taken at once, including touches no longer in _heldTouches, and the
        // listener is left with none.
        owned.swap(static_cast<EventListenerTouchOneByOne*>(listener)->_claimedTouches);
        for (Touch* touch : owned)
            oweEnd(listener, node, Event::Type::TOUCH, 0, nullptr, touch);
    }
}

// Delivers the queued ends as events made up for the purpose: a cancel for a touch, a release for
// a key or button. A listener that was removed is still told; one switched off is not, but its
// references are released all the same.
void EventDispatcher::payOwedEnds()
{
    if (_owedEnds.empty())
        return;
    // Taken out first: the handlers may owe more meanwhile (paid next time).
    std::vector<OwedEnd> due;
    due.swap(_owedEnds);
    // A handler may drop the last outside reference to the dispatcher, whose members are still
    // used below.
    retain();
    ++_inDispatch;
    for (OwedEnd& end : due) {
        EventListener* listener = end.listener;
        if (listener->isEnabled()) {
            if (end.type == Event::Type::TOUCH) {
                EventTouch event;
                event.setEventCode(EventTouch::EventCode::CANCELLED);
                const std::vector<Touch*> touches{end.touch};
                event.setTouches(touches);
                event.setCurrentTarget(end.node);
                if (listener->getType() == EventListener::Type::TOUCH_ONE_BY_ONE) {
                    auto* owner = static_cast<EventListenerTouchOneByOne*>(listener);
                    if (owner->onTouchCancelled)
                        owner->onTouchCancelled(end.touch, &event);
                } else {
                    auto* hearer = static_cast<EventListenerTouchAllAtOnce*>(listener);
                    if (hearer->onTouchesCancelled)
                        hearer->onTouchesCancelled(touches, &event);
                }
            } else if (end.type == Event::Type::KEYBOARD) {
                EventKeyboard key(static_cast<EventKeyboard::KeyCode>(end.id), false);
                key.setCurrentTarget(end.node);
                if (listener->getCallback())
                    listener->getCallback()(&key);
            } else {
                EventMouse button(EventMouse::MouseEventType::MOUSE_UP);
                button.setMouseButton(end.id);
                button.setCursorPosition(end.cursor, end.cursorInView);
                button.setCurrentTarget(end.node);
                if (listener->getCallback())
                    listener->getCallback()(&button);
            }
        }
        if (end.touch)
            end.touch->release();
        if (end.node)
            end.node->release();
        listener->release();
    }
    --_inDispatch;
    // Only the outermost dispatch updates the listener lists; an inner one would change them under
    // the walk of the outer.
    if (_inDispatch == 0)
        updateListeners();
    release();
}

// Ends held input for listeners whose node left the shown scene or whose screen got covered, then
// pays everything owed. While the dispatcher is off nothing is paid, and the queue waits.
void EventDispatcher::letGoOffScreen()
{
    if (!_isEnabled)
        return;
    if (!_heldKeys.empty() || !_heldButtons.empty() || !_heldTouches.empty()) {
        if (_inDispatch == 0) // never reorder a list a dispatch is walking
            sortEventListeners(EventListenerKeyboard::LISTENER_ID);
        // Those that stopped hearing unpaused: their node no longer runs, or
        // a newer accessible screen covers theirs.
        for (auto* held : {&_heldKeys, &_heldButtons}) {
            const Event::Type type = held == &_heldKeys ? Event::Type::KEYBOARD : Event::Type::MOUSE;
            for (auto& [id, press] : *held) {
                // Those leaving are collected before any is removed, because press.hearers also
                // serves as the list of screens present at the press. Erasing one early would make
                // it look new, and so covering, to the next.
                std::vector<EventListener*> gone;
                for (EventListener* hearer : press.hearers)
                    if (stillHears(hearer) && (!isOnShownScene(hearer) || isCoveredScreen(hearer, press.hearers)))
                        gone.push_back(hearer);
                for (EventListener* hearer : gone) {
                    press.hearers.erase(std::find(press.hearers.begin(), press.hearers.end(), hearer));
                    oweEnd(hearer, hearer->getAssociatedNode(), type, id, &press, nullptr);
                    hearer->release();
                }
            }
        }
        ListenerList* oneByOne = findList(EventListenerTouchOneByOne::LISTENER_ID);
        for (HeldTouch& held : _heldTouches) {
            if (held.state != HeldTouch::State::Heard)
                continue;
            // A touch listener leaves with its node's scene, or when the screen on its node is
            // covered by one that was not shown as the touch began. Listeners removed or switched
            // off are left alone here.
            const auto leaves = [&](EventListener* listener) {
                if (!stillHears(listener))
                    return false;
                if (!isOnShownScene(listener))
                    return true;
                EventListener* screen = screenKeyListenerOf(listener);
                return screen && isCoveredScreen(screen, held.screens);
            };
            if (oneByOne)
                for (auto* listeners : {&oneByOne->fixed, &oneByOne->sceneGraph})
                    for (EventListener* listener : *listeners) {
                        auto& owned = static_cast<EventListenerTouchOneByOne*>(listener)->_claimedTouches;
                        auto it = std::find(owned.begin(), owned.end(), held.touch);
                        if (it == owned.end() || !leaves(listener))
                            continue;
                        owned.erase(it);
                        oweEnd(listener, listener->getAssociatedNode(), Event::Type::TOUCH, 0, nullptr, held.touch);
                    }
            std::vector<EventListener*> gone;
            for (EventListener* hearer : held.hearers)
                if (leaves(hearer))
                    gone.push_back(hearer);
            for (EventListener* hearer : gone) {
                held.hearers.erase(std::find(held.hearers.begin(), held.hearers.end(), hearer));
                oweEnd(hearer, hearer->getAssociatedNode(), Event::Type::TOUCH, 0, nullptr, held.touch);
                hearer->release();
            }
        }
    }
    payOwedEnds();
}

// Drops all records and owed ends without telling anyone, giving back every reference they hold.
void EventDispatcher::dropHeldInput()
{
    for (auto* held : {&_heldKeys, &_heldButtons}) {
        for (auto& entry : *held)
            dropHearers(entry.second.hearers);
        held->clear();
    }
    // The front is taken anew each time because forgetTouch erases it.
    while (!_heldTouches.empty())
        forgetTouch(_heldTouches.front().touch);
    std::vector<OwedEnd> owed;
    owed.swap(_owedEnds);
    for (OwedEnd& end : owed) {
        if (end.touch)
            end.touch->release();
        if (end.node)
            end.node->release();
        end.listener->release();
    }
}

} // namespace cocos2d
