/*
 * Carries a list of touches together with the one phase they all share. A new event reads as BEGAN
 * with no touches, so both setters must be called to describe anything else.
 */
#pragma once

#include <vector>

#include "engine/base/Event.h"
#include "engine/base/Touch.h"

namespace cocos2d {

class EventTouch : public Event
{
public:
    static const int MAX_TOUCHES = 15;

    enum class EventCode
    {
        BEGAN,
        MOVED,
        ENDED,
        CANCELLED
    };

    EventTouch() : Event(Type::TOUCH) {}

    EventCode getEventCode() const { return _eventCode; }
    void setEventCode(EventCode eventCode) { _eventCode = eventCode; }
    const std::vector<Touch*>& getTouches() const { return _touches; }
    // Copies the pointers, not the touches they point to.
    void setTouches(const std::vector<Touch*>& touches) { _touches = touches; }

private:
    EventCode _eventCode = EventCode::BEGAN;
    std::vector<Touch*> _touches;
};

} // namespace cocos2d
