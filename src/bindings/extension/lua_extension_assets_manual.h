#pragma once

// The hand-written extension steps of the assets manager and the 3D
// particle systems. The extension module's manual registration calls each
// once, after the generated registrars; a step whose class has no registry
// table stores nothing.

struct lua_State;

// "setDelegate" of cc.AssetsManager.
void lua_extension_extend_AssetsManager(lua_State* L);
// "create" of cc.EventListenerAssetsManagerEx.
void lua_extension_extend_EventListenerAssetsManagerEx(lua_State* L);
// "getParticlePool" of cc.ParticleSystem3D.
void lua_extension_extend_ParticleSystem3D(lua_State* L);
// "getActiveDataList" of cc.ParticlePool (no registrar declares that type).
void lua_extension_extend_ParticlePool(lua_State* L);
