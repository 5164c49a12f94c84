#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/base/EventKeyboard.h"
#include "engine/base/Ref.h"
#include "engine/base/Types.h"

namespace cocos2d {

class Event;
class EventCustom;
class EventMouse;
class Node;
class Touch;

// Receives events of one kind from the event dispatcher.
class EventListener : public Ref
{
public:
    enum class Type
    {
        UNKNOWN,
        TOUCH_ONE_BY_ONE,
        TOUCH_ALL_AT_ONCE,
        KEYBOARD,
        MOUSE,
        ACCELERATION,
        FOCUS,
        GAME_CONTROLLER,
        CUSTOM
    };
    typedef std::string ListenerID;

    ~EventListener() override;

    bool init(Type type, const ListenerID& listenerID, const std::function<void(Event*)>& callback);
    // False when the listener lacks the callbacks it needs.
    virtual bool checkAvailable();
    virtual EventListener* clone() = 0;

    void setEnabled(bool enabled) { _isEnabled = enabled; }
    bool isEnabled() const { return _isEnabled; }

    // --- used by the dispatcher ---
    Type getType() const { return _type; }
    const ListenerID& getListenerID() const { return _listenerID; }
    void setPaused(bool paused) { _paused = paused; }
    bool isPaused() const { return _paused; }
    void setRegistered(bool registered) { _isRegistered = registered; }
    bool isRegistered() const { return _isRegistered; }
    void setFixedPriority(int fixedPriority) { _fixedPriority = fixedPriority; }
    int getFixedPriority() const { return _fixedPriority; }
    void setAssociatedNode(Node* node) { _node = node; }
    Node* getAssociatedNode() const { return _node; }
    const std::function<void(Event*)>& getCallback() const { return _onEvent; }

protected:
    EventListener() = default;

    std::function<void(Event*)> _onEvent;
    Type _type = Type::UNKNOWN;
    ListenerID _listenerID;
    bool _isRegistered = false;
    int _fixedPriority = 0;
    Node* _node = nullptr;
    bool _paused = true;
    bool _isEnabled = true;
};

// One callback per touch; a touch claimed in began receives moved, ended and
// cancelled, and a swallowing listener keeps it from lower listeners.
class EventListenerTouchOneByOne : public EventListener
{
public:
    static const std::string LISTENER_ID;

    static EventListenerTouchOneByOne* create();
    ~EventListenerTouchOneByOne() override;

    void setSwallowTouches(bool needSwallow) { _needSwallow = needSwallow; }
    bool isSwallowTouches() const { return _needSwallow; }

    EventListenerTouchOneByOne* clone() override;
    bool checkAvailable() override;

    std::function<bool(Touch*, Event*)> onTouchBegan;
    std::function<void(Touch*, Event*)> onTouchMoved;
    std::function<void(Touch*, Event*)> onTouchEnded;
    std::function<void(Touch*, Event*)> onTouchCancelled;

    // Touches this listener claimed and that have not ended.
    std::vector<Touch*> _claimedTouches;
    bool _needSwallow = false;

protected:
    EventListenerTouchOneByOne() = default;
    bool init();
};

// The touches of an event as one list.
class EventListenerTouchAllAtOnce : public EventListener
{
public:
    static const std::string LISTENER_ID;

    static EventListenerTouchAllAtOnce* create();
    ~EventListenerTouchAllAtOnce() override;

    EventListenerTouchAllAtOnce* clone() override;
    bool checkAvailable() override;

    std::function<void(const std::vector<Touch*>&, Event*)> onTouchesBegan;
    std::function<void(const std::vector<Touch*>&, Event*)> onTouchesMoved;
    std::function<void(const std::vector<Touch*>&, Event*)> onTouchesEnded;
    std::function<void(const std::vector<Touch*>&, Event*)> onTouchesCancelled;

protected:
    EventListenerTouchAllAtOnce() = default;
    bool init();
};

class EventListenerKeyboard : public EventListener
{
public:
    static const std::string LISTENER_ID;

    static EventListenerKeyboard* create();

    EventListenerKeyboard* clone() override;
    bool checkAvailable() override;

    std::function<void(EventKeyboard::KeyCode, Event*)> onKeyPressed;
    std::function<void(EventKeyboard::KeyCode, Event*)> onKeyReleased;

    // A listener hears one press and one release a keystroke, as on the
    // desktop; one that hears repeats also hears the presses the keyboard
    // repeats while the key is held (the accessibility layer's focus moves).
    void setHearsRepeats(bool hears) { _hearsRepeats = hears; }
    bool hearsRepeats() const { return _hearsRepeats; }
    // The key listener of a screen that takes the keys it acts on (the
    // accessibility layer's): once a newer screen's stands before it, the
    // keys held on it are let go (see EventDispatcher).
    void setScreenListener(bool screen) { _isScreen = screen; }
    bool isScreenListener() const { return _isScreen; }

protected:
    EventListenerKeyboard() = default;
    bool init();

private:
    bool _hearsRepeats = false;
    bool _isScreen = false;
};

class EventListenerAcceleration : public EventListener
{
public:
    static const std::string LISTENER_ID;

    static EventListenerAcceleration* create(const std::function<void(Acceleration*, Event*)>& callback);
    EventListenerAcceleration() = default;

    bool init(const std::function<void(Acceleration*, Event*)>& callback);
    EventListenerAcceleration* clone() override;
    bool checkAvailable() override;

    std::function<void(Acceleration*, Event*)> onAccelerationEvent;
};

// Events of one custom name.
class EventListenerCustom : public EventListener
{
public:
    static EventListenerCustom* create(const std::string& eventName, const std::function<void(EventCustom*)>& callback);
    EventListenerCustom() = default;

    bool init(const ListenerID& listenerId, const std::function<void(EventCustom*)>& callback);
    bool checkAvailable() override;
    EventListenerCustom* clone() override;

protected:
    std::function<void(EventCustom*)> _onCustomEvent;
};

class EventListenerMouse : public EventListener
{
public:
    static const std::string LISTENER_ID;

    static EventListenerMouse* create();

    EventListenerMouse* clone() override;
    bool checkAvailable() override;

    std::function<void(EventMouse*)> onMouseDown;
    std::function<void(EventMouse*)> onMouseUp;
    std::function<void(EventMouse*)> onMouseMove;
    std::function<void(EventMouse*)> onMouseScroll;

protected:
    EventListenerMouse() = default;
    bool init();
};

} // namespace cocos2d
