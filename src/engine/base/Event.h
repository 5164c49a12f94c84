#pragma once

#include <string>

#include "engine/base/Ref.h"

namespace cocos2d {

// Base of the dispatched events. Minimal for now; the engine core adds the
// dispatcher and the event kinds' own data.
class Event : public Ref
{
public:
    enum class Type { TOUCH, KEYBOARD, ACCELERATION, MOUSE, FOCUS, GAME_CONTROLLER, CUSTOM };

    explicit Event(Type type) : _type(type) {}
    virtual ~Event() = default;

    Type getType() const { return _type; }
    void stopPropagation() { _isStopped = true; }
    bool isStopped() const { return _isStopped; }

private:
    Type _type;
    bool _isStopped = false;
};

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
