#pragma once

// What `reverse` answers from Lua when the engine makes no reverse: an error
// that names the action without one, rather than a nil that a composite or
// runAction later refuses without saying why.

struct lua_State;

namespace cocos2d {
class Action;
}

namespace action_bindings {

// Raises "<receiver's class>:reverse: <class> has no reverse", <class> the
// part of `action` that has none (the action itself when it has none of its
// own). `displayName` is the binding's "<class>:<method>".
[[noreturn]] int raiseWithoutReverse(lua_State* L, const cocos2d::Action* action, const char* displayName);

} // namespace action_bindings
