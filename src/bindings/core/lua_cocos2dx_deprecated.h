#pragma once
// What the deprecated names bindings share: the binding runtime, whose
// argument checks they make in the object-binding library's style, and the
// optional release flag.

#include "script/BindingSupport.h"
#include "toluapp/tolua++.h"

namespace deprecated_bindings {

using namespace binding_support;

// An optional boolean argument: absent reads as true.
inline bool releaseFlag(lua_State* L, int index)
{
    return tolua_toboolean(L, index, 1) != 0;
}

} // namespace deprecated_bindings

// The registrations the module entry runs, in the global module open on top
// of the stack (the labels' entry, lua_deprecated_labels_register_all, opens
// module cc itself).
void lua_deprecated_register_CCArray(lua_State* L);
