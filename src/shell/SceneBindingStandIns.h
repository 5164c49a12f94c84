#pragma once

struct lua_State;

// The few scene classes a game's first screen needs (cc.Node addChild,
// cc.Scene create, cc.Layer touch switches, cc.Director with its scene calls
// and window size), for as long as the generated core bindings do not
// provide them. A class is declared only when no binding set has registered
// it, and a method added only where its class lacks one, so the real
// bindings always win.
void lua_scene_stand_ins_register(lua_State* L);
