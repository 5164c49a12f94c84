#pragma once

// The Lua table form {name, startIndex, endIndex} of a timeline action's
// named frame range.

#include "engine/cocostudio/timeline/ActionTimeline.h"

struct lua_State;

// Pushes a new table with the record's fields.
void lua_push_animation_info(lua_State* L, const cocostudio::timeline::AnimationInfo& info);
// Fills `out` from the table at `index`: a name that is neither a string nor
// a number reads "", an index that is not a number 0 (numbers truncated).
// False when the value is not a table.
bool lua_to_animation_info(lua_State* L, int index, cocostudio::timeline::AnimationInfo* out,
                           const char* funcName = "");
