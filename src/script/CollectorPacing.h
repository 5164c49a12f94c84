#pragma once

#include <cstddef>

struct lua_State;

namespace cocos2d {

// LuaJIT's collector pays off what was allocated about a kilobyte at each
// allocation check. A value of megabytes made at one check (a message's
// byte table, a file's text, a response) leaves it far behind: such values
// become garbage faster than a cycle ends, and the heap grows without bound
// while frames hand them over. A binding that has just handed Lua a value
// of `bytes` calls this: the collector then takes an incremental step of
// that size, as if the value had been allocated in kilobyte pieces. Below a
// kilobyte the allocation's own check keeps pace and nothing is done; a
// collector the game stopped stays stopped. An error of a finalizer run by
// the step is logged as any script error, never raised.
void stepCollectorForAllocation(lua_State* L, size_t bytes);

} // namespace cocos2d
