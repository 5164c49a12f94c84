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
// switched on (one removed and put back hears again).
bool stillHears(const EventListener* listener)
{
    return listener->isRegistered() && listener->isEnabled();
}

// Where what follows a press may go: a listener whose node runs, that is on
// the scene the player sees (a scene replaced, or covered by a pushed one,
// has exited), or one of fixed priority, which has no node.
bool isOnShownScene(const EventListener* listener)
{
    const Node* node = listener->getAssociatedNode();
    return !node || node->isRunning();
}

// A screen's key listener (the accessibility layer's).
bool isScreenKeyListener(const EventListener* listener)
{
    return listener->getType() == EventListener::Type::KEYBOARD &&
           static_cast<const EventListenerKeyboard*>(listener)->isScreenListener();
}

void retainAll(const std::vector<EventListener*>& listeners)
{
    for (EventListener* listener : listeners)
        listener->retain();
}

} // namespace

EventDispatcher::PressKind EventDispatcher::pressKindOf(Event* event, int* id)
{
    if (event->getType() == Event::Type::KEYBOARD) {
        auto* key = static_cast<EventKeyboard*>(event);
        *id = static_cast<int>(key->getKeyCode());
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
    return PressKind::None;
}

std::map<int, EventDispatcher::HeldPress>& EventDispatcher::heldPressesFor(Event* event)
{
    return event->getType() == Event::Type::KEYBOARD ? _heldKeys : _heldButtons;
}

void EventDispatcher::dropHearers(std::vector<EventListener*>& hearers)
{
    std::vector<EventListener*> dropped;
    dropped.swap(hearers);
    for (EventListener* listener : dropped)
        listener->release();
}

void EventDispatcher::tidy(std::map<int, HeldPress>& held, int id)
{
    auto it = held.find(id);
    if (it == held.end())
        return;
    HeldPress& press = it->second;
    if (press.heard > 0 || press.releasedWhileOff > 0)
        return;
    dropHearers(press.hearers);
    press.serial = 0; // a press heard later is another one
    if (press.unheard == 0)
        held.erase(it);
}

EventDispatcher::PressRoute EventDispatcher::routePress(PressKind kind, std::map<int, HeldPress>& held, int id,
                                                       std::vector<EventListener*>* hearers)
{
    auto it = held.find(id);
    if (it == held.end())
        return PressRoute::Everyone;
    HeldPress& press = it->second;
    const auto takeHearers = [&] {
        retainAll(press.hearers);
        *hearers = press.hearers;
        return PressRoute::Hearers;
    };
    if (kind == PressKind::Repeat)
        return press.heard > 0 ? takeHearers() : press.unheard > 0 ? PressRoute::Nobody : PressRoute::Everyone;
    if (press.heard > 0) {
        --press.heard;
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

void EventDispatcher::deliverToHearers(Event* event, std::vector<EventListener*>& hearers)
{
    for (EventListener* listener : hearers) {
        if (!stillHears(listener))
            continue;
        event->setCurrentTarget(listener->getAssociatedNode());
        NodeEventGuard keep(listener->getAssociatedNode());
        listener->getCallback()(event);
        if (event->isStopped())
            break;
    }
    dropHearers(hearers);
}

void EventDispatcher::notePressHeard(Event* event, int id, const std::vector<EventListener*>& hearers)
{
    HeldPress& press = heldPressesFor(event)[id];
    ++press.heard;
    if (press.serial == 0)
        press.serial = ++_lastSerial;
    if (event->getType() == Event::Type::MOUSE) {
        auto* mouse = static_cast<EventMouse*>(event);
        press.cursor = Vec2(mouse->getCursorX(), mouse->getCursorY());
        press.cursorInView = mouse->getLocationInView();
    }
    for (EventListener* listener : hearers)
        if (listener->isRegistered() && std::find(press.hearers.begin(), press.hearers.end(), listener) == press.hearers.end()) {
            listener->retain();
            press.hearers.push_back(listener);
        }
}

EventDispatcher::HeldTouch* EventDispatcher::findHeldTouch(Touch* touch)
{
    for (HeldTouch& held : _heldTouches)
        if (held.touch == touch)
            return &held;
    return nullptr;
}

void EventDispatcher::forgetTouch(Touch* touch)
{
    auto it = std::find_if(_heldTouches.begin(), _heldTouches.end(),
                           [touch](const HeldTouch& held) { return held.touch == touch; });
    if (it == _heldTouches.end())
        return;
    HeldTouch gone = std::move(*it);
    _heldTouches.erase(it);
    dropHearers(gone.hearers);
    gone.touch->release();
}

void EventDispatcher::noteTouchBegan(Touch* touch, HeldTouch::State state, const std::vector<EventListener*>& hearers)
{
    forgetTouch(touch);
    if (_heldTouches.size() >= kMaxHeldTouches)
        forgetTouch(_heldTouches.front().touch);
    touch->retain();
    HeldTouch held{touch, state, {}, ++_lastSerial};
    for (EventListener* listener : hearers)
        if (listener->isRegistered()) {
            listener->retain();
            held.hearers.push_back(listener);
        }
    _heldTouches.push_back(std::move(held));
}

void EventDispatcher::noteTouchesBegan(const std::vector<Touch*>& touches, const std::vector<Touch*>& toAllAtOnce,
                                       const std::vector<EventListener*>& allAtOnceHearers)
{
    for (Touch* touch : touches) {
        const bool heard = std::find(toAllAtOnce.begin(), toAllAtOnce.end(), touch) != toAllAtOnce.end();
        noteTouchBegan(touch, HeldTouch::State::Heard, heard ? allAtOnceHearers : std::vector<EventListener*>());
    }
}

void EventDispatcher::dispatchTouchesToHearers(EventTouch* event, const std::vector<Touch*>& touches)
{
    using Code = EventTouch::EventCode;
    const Code code = event->getEventCode();
    // Taken out first, retained: the handlers may end the touch, remove
    // listeners or begin touches meanwhile.
    std::vector<std::pair<EventListener*, std::vector<Touch*>>> allAtOnce;
    for (Touch* touch : touches)
        for (EventListener* listener : findHeldTouch(touch)->hearers) {
            auto it = std::find_if(allAtOnce.begin(), allAtOnce.end(),
                                   [listener](const auto& entry) { return entry.first == listener; });
            if (it == allAtOnce.end()) {
                listener->retain();
                allAtOnce.push_back({listener, {}});
                it = allAtOnce.end() - 1;
            }
            it->second.push_back(touch);
        }

    bool stopped = false;
    if (ListenerList* oneByOne = findList(EventListenerTouchOneByOne::LISTENER_ID)) {
        for (Touch* touch : touches) {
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
                    owned.erase(std::remove(owned.begin(), owned.end(), touch), owned.end());
                    if (code == Code::ENDED && listener->onTouchEnded)
                        listener->onTouchEnded(touch, event);
                    else if (code == Code::CANCELLED && listener->onTouchCancelled)
                        listener->onTouchCancelled(touch, event);
                }
                stopped = event->isStopped();
                return stopped || listener->isSwallowTouches();
            }, owns);
            if (stopped)
                break;
        }
    }

    for (auto& [l, heard] : allAtOnce) {
        auto* listener = static_cast<EventListenerTouchAllAtOnce*>(l);
        if (stopped || !stillHears(listener))
            continue;
        event->setTouches(heard);
        event->setCurrentTarget(listener->getAssociatedNode());
        NodeEventGuard keep(listener->getAssociatedNode());
        if (code == Code::MOVED && listener->onTouchesMoved)
            listener->onTouchesMoved(heard, event);
        else if (code == Code::ENDED && listener->onTouchesEnded)
            listener->onTouchesEnded(heard, event);
        else if (code == Code::CANCELLED && listener->onTouchesCancelled)
            listener->onTouchesCancelled(heard, event);
        stopped = event->isStopped();
    }
    for (auto& entry : allAtOnce)
        entry.first->release();
}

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

void EventDispatcher::noteWhileOff(Event* event)
{
    if (event->getType() == Event::Type::TOUCH) {
        auto* touches = static_cast<EventTouch*>(event);
        for (Touch* touch : touches->getTouches()) {
            HeldTouch* held = findHeldTouch(touch);
            if (touches->getEventCode() == EventTouch::EventCode::BEGAN)
                noteTouchBegan(touch, HeldTouch::State::Unheard, {});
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
    if (press.heard > 0) {
        --press.heard;
        ++press.releasedWhileOff;
        if (event->getType() == Event::Type::MOUSE) {
            auto* mouse = static_cast<EventMouse*>(event);
            press.cursor = Vec2(mouse->getCursorX(), mouse->getCursorY());
            press.cursorInView = mouse->getLocationInView();
        }
    } else if (press.unheard > 0) {
        --press.unheard;
        tidy(held, id);
    }
}

void EventDispatcher::settleHeldInput()
{
    // What is due is taken out first: the handlers may press and let go meanwhile.
    struct Release
    {
        bool key;
        int id;
        int count;
        Vec2 cursor, cursorInView;
        std::vector<EventListener*> hearers; // retained
    };
    std::vector<Release> releases;
    for (auto* held : {&_heldKeys, &_heldButtons}) {
        std::vector<int> due;
        for (auto& entry : *held)
            if (entry.second.releasedWhileOff > 0)
                due.push_back(entry.first);
        for (int id : due) {
            HeldPress& press = (*held)[id];
            retainAll(press.hearers);
            releases.push_back(Release{held == &_heldKeys, id, press.releasedWhileOff, press.cursor,
                                       press.cursorInView, press.hearers});
            press.releasedWhileOff = 0;
            tidy(*held, id);
        }
    }
    std::vector<HeldTouch> cancels; // touch and hearers retained
    for (HeldTouch& held : _heldTouches)
        if (held.state == HeldTouch::State::Heard || held.state == HeldTouch::State::EndedWhileOff) {
            held.touch->retain();
            retainAll(held.hearers);
            cancels.push_back(held);
        }
    for (const HeldTouch& cancel : cancels) {
        HeldTouch* held = findHeldTouch(cancel.touch);
        if (held->state == HeldTouch::State::EndedWhileOff) {
            forgetTouch(cancel.touch);
        } else {
            // Still down: its moves and its end are nobody's now.
            held->state = HeldTouch::State::Cancelled;
            dropHearers(held->hearers);
        }
    }
    if (releases.empty() && cancels.empty())
        return;

    retain();
    ++_inDispatch;
    const auto tell = [](EventListener* listener, Event* event, const std::function<void()>& call) {
        if (!stillHears(listener))
            return;
        event->setCurrentTarget(listener->getAssociatedNode());
        NodeEventGuard keep(listener->getAssociatedNode());
        call();
    };
    for (Release& release : releases) {
        for (int i = 0; i < release.count; ++i) {
            EventKeyboard key(static_cast<EventKeyboard::KeyCode>(release.id), false);
            EventMouse button(EventMouse::MouseEventType::MOUSE_UP);
            button.setMouseButton(release.id);
            button.setCursorPosition(release.cursor, release.cursorInView);
            Event* event = release.key ? static_cast<Event*>(&key) : &button;
            retainAll(release.hearers);
            std::vector<EventListener*> hearers = release.hearers;
            deliverToHearers(event, hearers);
        }
        dropHearers(release.hearers);
    }
    for (HeldTouch& cancel : cancels) {
        EventTouch event;
        event.setEventCode(EventTouch::EventCode::CANCELLED);
        const std::vector<Touch*> touches{cancel.touch};
        event.setTouches(touches);
        std::vector<EventListener*> owners;
        if (ListenerList* list = findList(EventListenerTouchOneByOne::LISTENER_ID))
            for (auto* listeners : {&list->fixed, &list->sceneGraph})
                for (EventListener* listener : *listeners) {
                    auto& owned = static_cast<EventListenerTouchOneByOne*>(listener)->_claimedTouches;
                    if (std::find(owned.begin(), owned.end(), cancel.touch) != owned.end())
                        owners.push_back(listener);
                }
        for (EventListener* listener : owners) {
            auto* oneByOne = static_cast<EventListenerTouchOneByOne*>(listener);
            auto& owned = oneByOne->_claimedTouches;
            owned.erase(std::remove(owned.begin(), owned.end(), cancel.touch), owned.end());
            tell(listener, &event, [&] {
                if (oneByOne->onTouchCancelled)
                    oneByOne->onTouchCancelled(cancel.touch, &event);
            });
        }
        for (EventListener* listener : cancel.hearers) {
            auto* allAtOnce = static_cast<EventListenerTouchAllAtOnce*>(listener);
            tell(listener, &event, [&] {
                if (allAtOnce->onTouchesCancelled)
                    allAtOnce->onTouchesCancelled(touches, &event);
            });
        }
        dropHearers(cancel.hearers);
        cancel.touch->release();
    }
    --_inDispatch;
    if (_inDispatch == 0)
        updateListeners();
    release();
}

bool EventDispatcher::isCoveredScreen(EventListener* hearer, const HeldPress& press)
{
    if (!isScreenKeyListener(hearer))
        return false;
    ListenerList* list = findList(EventListenerKeyboard::LISTENER_ID);
    if (!list)
        return false;
    // Another screen standing before it, in the order a press goes now,
    // that did not hear this one: a newer screen or dialog shows over it.
    const auto covers = [&](EventListener* listener) {
        return listener != hearer && isScreenKeyListener(listener) && stillHears(listener) &&
               !listener->isPaused() && isOnShownScene(listener) &&
               std::find(press.hearers.begin(), press.hearers.end(), listener) == press.hearers.end();
    };
    size_t i = 0;
    for (; i < list->fixed.size() && list->fixed[i]->getFixedPriority() < 0; ++i) {
        if (list->fixed[i] == hearer)
            return false;
        if (covers(list->fixed[i]))
            return true;
    }
    for (EventListener* listener : list->sceneGraph) {
        if (listener == hearer)
            return false;
        if (covers(listener))
            return true;
    }
    for (; i < list->fixed.size(); ++i) {
        if (list->fixed[i] == hearer)
            return false;
        if (covers(list->fixed[i]))
            return true;
    }
    return false;
}

void EventDispatcher::setHeardAside(EventListener* listener)
{
    auto& aside = listener->_heardAside;
    const auto letGo = [&](std::vector<EventListener*>& hearers, unsigned serial) {
        auto it = std::find(hearers.begin(), hearers.end(), listener);
        if (it == hearers.end())
            return;
        hearers.erase(it);
        aside.push_back(serial);
        listener->release();
    };
    for (auto* held : {&_heldKeys, &_heldButtons})
        for (auto& entry : *held)
            letGo(entry.second.hearers, entry.second.serial);
    for (HeldTouch& held : _heldTouches)
        letGo(held.hearers, held.serial);
    if (listener->getType() == EventListener::Type::TOUCH_ONE_BY_ONE) {
        auto& owned = static_cast<EventListenerTouchOneByOne*>(listener)->_claimedTouches;
        for (Touch* touch : owned)
            if (const HeldTouch* held = findHeldTouch(touch); held && held->state == HeldTouch::State::Heard)
                aside.push_back(held->serial);
        owned.clear();
    }
}

void EventDispatcher::takeHeardBack(EventListener* listener)
{
    std::vector<unsigned> aside;
    aside.swap(listener->_heardAside);
    const bool oneByOne = listener->getType() == EventListener::Type::TOUCH_ONE_BY_ONE;
    if (oneByOne) // a clone's copies are not its own
        static_cast<EventListenerTouchOneByOne*>(listener)->_claimedTouches.clear();
    const auto hearAgain = [listener](std::vector<EventListener*>& hearers) {
        if (std::find(hearers.begin(), hearers.end(), listener) == hearers.end()) {
            listener->retain();
            hearers.push_back(listener);
        }
    };
    for (unsigned serial : aside) {
        for (auto* held : {&_heldKeys, &_heldButtons})
            for (auto& entry : *held)
                if (entry.second.serial == serial && entry.second.heard > 0)
                    hearAgain(entry.second.hearers);
        for (HeldTouch& held : _heldTouches) {
            if (held.serial != serial || held.state != HeldTouch::State::Heard)
                continue;
            if (oneByOne)
                static_cast<EventListenerTouchOneByOne*>(listener)->_claimedTouches.push_back(held.touch);
            else
                hearAgain(held.hearers);
        }
    }
}

void EventDispatcher::letGoOffScreen()
{
    if (!_isEnabled || (_heldKeys.empty() && _heldButtons.empty() && _heldTouches.empty()))
        return;
    // What is due is taken out first, retained: the handlers may press, let
    // go, remove listeners and change scenes meanwhile.
    struct LetGo
    {
        EventListener* listener; // retained
        Event::Type type;
        int id;            // a key's code or a button's number
        Vec2 cursor, cursorInView;
        Touch* touch;      // a touch's: retained
    };
    std::vector<LetGo> due;
    if (_inDispatch == 0) // never reorder a list a dispatch is walking
        sortEventListeners(EventListenerKeyboard::LISTENER_ID);
    for (auto* held : {&_heldKeys, &_heldButtons}) {
        const Event::Type type = held == &_heldKeys ? Event::Type::KEYBOARD : Event::Type::MOUSE;
        for (auto& [id, press] : *held) {
            std::vector<EventListener*> gone;
            for (EventListener* hearer : press.hearers)
                if (stillHears(hearer) && (!isOnShownScene(hearer) || isCoveredScreen(hearer, press)))
                    gone.push_back(hearer);
            for (EventListener* hearer : gone) {
                press.hearers.erase(std::find(press.hearers.begin(), press.hearers.end(), hearer));
                due.push_back(LetGo{hearer, type, id, press.cursor, press.cursorInView, nullptr});
            }
        }
    }
    ListenerList* oneByOne = findList(EventListenerTouchOneByOne::LISTENER_ID);
    for (HeldTouch& held : _heldTouches) {
        if (held.state != HeldTouch::State::Heard)
            continue;
        if (oneByOne)
            for (auto* listeners : {&oneByOne->fixed, &oneByOne->sceneGraph})
                for (EventListener* listener : *listeners) {
                    auto& owned = static_cast<EventListenerTouchOneByOne*>(listener)->_claimedTouches;
                    auto it = std::find(owned.begin(), owned.end(), held.touch);
                    if (it == owned.end() || !stillHears(listener) || isOnShownScene(listener))
                        continue;
                    owned.erase(it);
                    listener->retain();
                    held.touch->retain();
                    due.push_back(LetGo{listener, Event::Type::TOUCH, 0, {}, {}, held.touch});
                }
        std::vector<EventListener*> gone;
        for (EventListener* hearer : held.hearers)
            if (stillHears(hearer) && !isOnShownScene(hearer))
                gone.push_back(hearer);
        for (EventListener* hearer : gone) {
            held.hearers.erase(std::find(held.hearers.begin(), held.hearers.end(), hearer));
            held.touch->retain();
            due.push_back(LetGo{hearer, Event::Type::TOUCH, 0, {}, {}, held.touch});
        }
    }
    if (due.empty())
        return;

    retain();
    ++_inDispatch;
    for (LetGo& letGo : due) {
        EventListener* listener = letGo.listener;
        if (stillHears(listener)) {
            NodeEventGuard keep(listener->getAssociatedNode());
            if (letGo.type == Event::Type::TOUCH) {
                EventTouch event;
                event.setEventCode(EventTouch::EventCode::CANCELLED);
                const std::vector<Touch*> touches{letGo.touch};
                event.setTouches(touches);
                event.setCurrentTarget(listener->getAssociatedNode());
                if (listener->getType() == EventListener::Type::TOUCH_ONE_BY_ONE) {
                    auto* owner = static_cast<EventListenerTouchOneByOne*>(listener);
                    if (owner->onTouchCancelled)
                        owner->onTouchCancelled(letGo.touch, &event);
                } else {
                    auto* hearer = static_cast<EventListenerTouchAllAtOnce*>(listener);
                    if (hearer->onTouchesCancelled)
                        hearer->onTouchesCancelled(touches, &event);
                }
            } else if (letGo.type == Event::Type::KEYBOARD) {
                EventKeyboard key(static_cast<EventKeyboard::KeyCode>(letGo.id), false);
                key.setCurrentTarget(listener->getAssociatedNode());
                if (listener->getCallback())
                    listener->getCallback()(&key);
            } else {
                EventMouse button(EventMouse::MouseEventType::MOUSE_UP);
                button.setMouseButton(letGo.id);
                button.setCursorPosition(letGo.cursor, letGo.cursorInView);
                button.setCurrentTarget(listener->getAssociatedNode());
                if (listener->getCallback())
                    listener->getCallback()(&button);
            }
        }
        if (letGo.touch)
            letGo.touch->release();
        listener->release();
    }
    --_inDispatch;
    if (_inDispatch == 0)
        updateListeners();
    release();
}

void EventDispatcher::dropHeldInput()
{
    for (auto* held : {&_heldKeys, &_heldButtons}) {
        for (auto& entry : *held)
            dropHearers(entry.second.hearers);
        held->clear();
    }
    while (!_heldTouches.empty())
        forgetTouch(_heldTouches.front().touch);
}

} // namespace cocos2d
