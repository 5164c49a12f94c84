/*
 * Implements the touch, keyboard, acceleration, custom and mouse listeners on a common base. Each
 * create allocates a listener, runs its init and passes both on to autoreleaseIfInitialised.
 * Except for the two touch kinds, init gives the base a forwarder that casts the event and calls
 * the matching typed callback. checkAvailable tells whether a listener has the callbacks it needs.
 * clone goes through create again, so the copy's forwarder is bound to the copy.
 */
#include "engine/base/EventListener.h"

#include <algorithm>
#include <new>

#include "engine/base/Event.h"
#include "engine/base/EventAcceleration.h"
#include "engine/base/EventMouse.h"
#include "engine/base/Log.h"

namespace cocos2d {

// Each built-in kind has one fixed ID. Custom listeners use their event name instead, so a custom
// event named like one of these strings would share its ID.
const std::string EventListenerTouchOneByOne::LISTENER_ID = "__cc_touch_one_by_one";
const std::string EventListenerTouchAllAtOnce::LISTENER_ID = "__cc_touch_all_at_once";
const std::string EventListenerKeyboard::LISTENER_ID = "__cc_keyboard";
const std::string EventListenerAcceleration::LISTENER_ID = "__cc_acceleration";
const std::string EventListenerMouse::LISTENER_ID = "__cc_mouse";

EventListener::~EventListener() = default;

// Puts the listener in its starting state: unregistered, paused and enabled. A second call would
// reset that state, so it belongs to creation, before the listener is registered.
bool EventListener::init(Type type, const ListenerID& listenerID, const std::function<void(Event*)>& callback)
{
    _onEvent = callback;
    _type = type;
    _listenerID = listenerID;
    _isRegistered = false;
    _paused = true;
    _isEnabled = true;
    return true;
}

// Asks for the base callback. The touch kinds leave that null and so must override this, or they
// would count as unavailable whatever callbacks they had.
bool EventListener::checkAvailable()
{
    return _onEvent != nullptr;
}

// --- touch, one by one -------------------------------------------------------

EventListenerTouchOneByOne* EventListenerTouchOneByOne::create()
{
    auto* listener = new EventListenerTouchOneByOne();
    return autoreleaseIfInitialised(listener, listener->init());
}

EventListenerTouchOneByOne::~EventListenerTouchOneByOne() = default;

bool EventListenerTouchOneByOne::init()
{
    // The dispatcher calls the touch callbacks itself.
    return EventListener::init(Type::TOUCH_ONE_BY_ONE, LISTENER_ID, nullptr);
}

// Only onTouchBegan is required; the moved, ended and cancelled callbacks may stay empty.
bool EventListenerTouchOneByOne::checkAvailable()
{
    if (!onTouchBegan) {
        log("-----EventListenerTouchOneByOne: onTouchBegan is required----");
        return false;
    }
    return true;
}

EventListenerTouchOneByOne* EventListenerTouchOneByOne::clone()
{
    // Starting from create gives the clone fresh base state: it is unregistered, paused and
    // enabled even when the original is registered or disabled.
    auto* copy = EventListenerTouchOneByOne::create();
    if (!copy)
        return nullptr;
    copy->onTouchBegan = onTouchBegan;
    copy->onTouchMoved = onTouchMoved;
    copy->onTouchEnded = onTouchEnded;
    copy->onTouchCancelled = onTouchCancelled;
    // A clone made in the middle of a touch begins with the touches the original has claimed.
    copy->_claimedTouches = _claimedTouches;
    copy->_needSwallow = _needSwallow;
    return copy;
}

// --- touch, all at once -----------------------------------------------------------

EventListenerTouchAllAtOnce* EventListenerTouchAllAtOnce::create()
{
    auto* listener = new EventListenerTouchAllAtOnce();
    return autoreleaseIfInitialised(listener, listener->init());
}

EventListenerTouchAllAtOnce::~EventListenerTouchAllAtOnce() = default;

bool EventListenerTouchAllAtOnce::init()
{
    return EventListener::init(Type::TOUCH_ALL_AT_ONCE, LISTENER_ID, nullptr);
}

bool EventListenerTouchAllAtOnce::checkAvailable()
{
    // One callback of the four is enough, unlike the one-by-one kind, which insists on the began
    // callback.
    if (!onTouchesBegan && !onTouchesMoved && !onTouchesEnded && !onTouchesCancelled) {
        log("-----EventListenerTouchAllAtOnce: no touch callback set----");
        return false;
    }
    return true;
}

EventListenerTouchAllAtOnce* EventListenerTouchAllAtOnce::clone()
{
    auto* copy = EventListenerTouchAllAtOnce::create();
    if (!copy)
        return nullptr;
    copy->onTouchesBegan = onTouchesBegan;
    copy->onTouchesMoved = onTouchesMoved;
    copy->onTouchesEnded = onTouchesEnded;
    copy->onTouchesCancelled = onTouchesCancelled;
    return copy;
}

// --- keyboard -----------------------------------------------------------------------

EventListenerKeyboard* EventListenerKeyboard::create()
{
    auto* listener = new EventListenerKeyboard();
    return autoreleaseIfInitialised(listener, listener->init());
}

bool EventListenerKeyboard::init()
{
    // The lambda captures this rather than the callbacks, so they can be assigned after create and
    // are looked up at each event. Copied into another listener, it would go on calling this one.
    auto forward = [this](Event* event) {
        auto* key = static_cast<EventKeyboard*>(event);
        // A held key that arrives as press, repeat, repeat, release gives one onKeyPressed and one
        // onKeyReleased; with _hearsRepeats set it gives three and one.
        if (key->isRepeat() && !_hearsRepeats)
            return;
        if (key->isPressed()) {
            if (onKeyPressed)
                onKeyPressed(key->getKeyCode(), event);
        } else if (onKeyReleased) {
            onKeyReleased(key->getKeyCode(), event);
        }
    };
    return EventListener::init(Type::KEYBOARD, LISTENER_ID, forward);
}

bool EventListenerKeyboard::checkAvailable()
{
    // Either callback alone will do, since the forwarder skips the empty one.
    if (!onKeyPressed && !onKeyReleased) {
        log("-----EventListenerKeyboard: no key callback set----");
        return false;
    }
    return true;
}

EventListenerKeyboard* EventListenerKeyboard::clone()
{
    auto* copy = EventListenerKeyboard::create();
    if (!copy)
        return nullptr;
    copy->onKeyPressed = onKeyPressed;
    copy->onKeyReleased = onKeyReleased;
    // create takes no settings, so these flags need copying by hand; otherwise the clone would
    // keep the class defaults instead of the original's choices.
    copy->_hearsRepeats = _hearsRepeats;
    copy->_isScreen = _isScreen;
    return copy;
}

// --- acceleration --------------------------------------------------------------------

EventListenerAcceleration* EventListenerAcceleration::create(const std::function<void(Acceleration*, Event*)>& callback)
{
    // The nothrow form returns null when memory runs out, so the result is tested before init is
    // called on it. Plain new, as in the keyboard create, throws instead.
    auto* listener = new (std::nothrow) EventListenerAcceleration();
    return listener ? autoreleaseIfInitialised(listener, listener->init(callback)) : nullptr;
}

bool EventListenerAcceleration::init(const std::function<void(Acceleration*, Event*)>& callback)
{
    onAccelerationEvent = callback;
    auto forward = [this](Event* event) {
        auto* acc = static_cast<EventAcceleration*>(event);
        // The callback gets a pointer to the reading inside the event, valid only as long as the
        // event is.
        if (onAccelerationEvent)
            onAccelerationEvent(acc->getAccelerationPtr(), event);
    };
    return EventListener::init(Type::ACCELERATION, LISTENER_ID, forward);
}

bool EventListenerAcceleration::checkAvailable()
{
    // The base check would pass even with an empty callback, because init always installs a
    // forwarder; the wrapped callback is the one to test.
    return onAccelerationEvent != nullptr;
}

EventListenerAcceleration* EventListenerAcceleration::clone()
{
    return EventListenerAcceleration::create(onAccelerationEvent);
}

// --- custom ------------------------------------------------------------------------------

EventListenerCustom* EventListenerCustom::create(const std::string& eventName,
                                                 const std::function<void(EventCustom*)>& callback)
{
    auto* listener = new (std::nothrow) EventListenerCustom();
    return listener ? autoreleaseIfInitialised(listener, listener->init(eventName, callback)) : nullptr;
}

// The event name becomes the listener ID. The forwarder's cast to EventCustom is unchecked, so an
// event delivered under that name must really be one.
bool EventListenerCustom::init(const ListenerID& listenerId, const std::function<void(EventCustom*)>& callback)
{
    _onCustomEvent = callback;
    auto forward = [this](Event* event) {
        if (_onCustomEvent)
            _onCustomEvent(static_cast<EventCustom*>(event));
    };
    return EventListener::init(Type::CUSTOM, listenerId, forward);
}

bool EventListenerCustom::checkAvailable()
{
    return _onCustomEvent != nullptr;
}

EventListenerCustom* EventListenerCustom::clone()
{
    // _listenerID still holds the event name given to create, so the clone listens for the same
    // event.
    return EventListenerCustom::create(_listenerID, _onCustomEvent);
}

// --- mouse ----------------------------------------------------------------------------------

EventListenerMouse* EventListenerMouse::create()
{
    auto* listener = new EventListenerMouse();
    return autoreleaseIfInitialised(listener, listener->init());
}

bool EventListenerMouse::init()
{
    auto forward = [this](Event* event) {
        auto* mouse = static_cast<EventMouse*>(event);
        // The event's kind selects one callback, and a callback left empty is skipped.
        switch (mouse->getMouseEventType()) {
        case EventMouse::MouseEventType::MOUSE_DOWN:
            if (onMouseDown)
                onMouseDown(mouse);
            break;
        case EventMouse::MouseEventType::MOUSE_UP:
            if (onMouseUp)
                onMouseUp(mouse);
            break;
        case EventMouse::MouseEventType::MOUSE_MOVE:
            if (onMouseMove)
                onMouseMove(mouse);
            break;
        case EventMouse::MouseEventType::MOUSE_SCROLL:
            if (onMouseScroll)
                onMouseScroll(mouse);
            break;
        // Other mouse event kinds are ignored rather than treated as an error.
        default:
            break;
        }
    };
    return EventListener::init(Type::MOUSE, LISTENER_ID, forward);
}

// Accepts a listener without any callback, which then simply does nothing; the keyboard and touch
// kinds refuse that case.
bool EventListenerMouse::checkAvailable()
{
    return true;
}

EventListenerMouse* EventListenerMouse::clone()
{
    auto* copy = EventListenerMouse::create();
    if (!copy)
        return nullptr;
    // Only the callbacks are copied; the forwarder that create installed in the clone already
    // reads them from the clone.
    copy->onMouseDown = onMouseDown;
    copy->onMouseUp = onMouseUp;
    copy->onMouseMove = onMouseMove;
    copy->onMouseScroll = onMouseScroll;
    return copy;
}

} // namespace cocos2d
