#pragma once

// What the generated physics bindings call of the hand-written ones.

namespace cocos2d {
class EventListenerPhysicsContact;
enum class handler_type : int;
} // namespace cocos2d

// After a script handler is filed under `type` (EVENT_PHYSICS_CONTACT_BEGIN
// to EVENT_PHYSICS_CONTACT_SEPARATE): sets the listener's callback of that
// contact phase to call it.
void physics_set_contact_handler(cocos2d::EventListenerPhysicsContact* listener, cocos2d::handler_type type);
