#pragma once

struct lua_State;

// Lua module "InteractiveClass": the classes FingerGestures (base cc.Layer),
// GesturesBaseLayer and SpecialGesturesLayer.
int lua_register_InteractiveClass_FingerGestures(lua_State* L);
int lua_register_InteractiveClass_GesturesBaseLayer(lua_State* L);
int lua_register_InteractiveClass_SpecialGesturesLayer(lua_State* L);
int lua_InteractiveClass_register_all(lua_State* L);
