/*
 * Carries an acceleration reading by value; the non-const pointer lets a listener's callback
 * change the event's own copy in place.
 */
#pragma once

#include "engine/base/Event.h"
#include "engine/base/Types.h"

namespace cocos2d {

class EventAcceleration : public Event
{
public:
    explicit EventAcceleration(const Acceleration& acc) : Event(Type::ACCELERATION), _acc(acc) {}

    const Acceleration& getAcceleration() const { return _acc; }
    Acceleration* getAccelerationPtr() { return &_acc; }

private:
    Acceleration _acc;
};

} // namespace cocos2d
