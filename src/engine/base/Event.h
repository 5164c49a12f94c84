#pragma once

#include <string>

#include "engine/base/Ref.h"

namespace cocos2d {

class Node;

// Base of the dispatched events.
class Event : public Ref
{
public:
    enum class Type
    {
        TOUCH,
        KEYBOARD,
        ACCELERATION,
        MOUSE,
        FOCUS,
        GAME_CONTROLLER,
        CUSTOM
    };

    explicit Event(Type type) : _type(type) {}
    ~Event() override = default;

    Type getType() const { return _type; }
    // Later listeners do not receive this event.
    void stopPropagation() { _isStopped = true; }
    bool isStopped() const { return _isStopped; }
    // The node of the listener now handling the event (null for fixed priority).
    Node* getCurrentTarget() const { return _currentTarget; }
    void setCurrentTarget(Node* target) { _currentTarget = target; }
    // Lets the same event object be dispatched again.
    void resetStopped() { _isStopped = false; }
    // Heard also while the dispatcher is switched off for input (during a
    // transition): physics contacts, whose answers the world's step awaits.
    bool isHeardWhileInputOff() const { return _heardWhileInputOff; }

protected:
    Type _type;
    bool _isStopped = false;
    bool _heardWhileInputOff = false;
    Node* _currentTarget = nullptr;
};

// An event named by its sender, with an optional data pointer.
class EventCustom : public Event
{
public:
    explicit EventCustom(const std::string& eventName) : Event(Type::CUSTOM), _eventName(eventName) {}

    const std::string& getEventName() const { return _eventName; }
    void setUserData(void* data) { _userData = data; }
    void* getUserData() const { return _userData; }

private:
    std::string _eventName;
    void* _userData = nullptr;
};

} // namespace cocos2d
