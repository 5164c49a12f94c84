// Empty stand-ins for the extension classes that are not bound yet (assets
// managers, manifests, 3D particle systems): the entry calls them in their
// places. The file goes when those classes' registrars and steps land.

#include "bindings/extension/lua_extension_manual.h"

__attribute__((weak)) int lua_extension_register_AssetsManagerEx(lua_State*) { return 1; }
__attribute__((weak)) int lua_extension_register_ParticleSystem3D(lua_State*) { return 1; }
__attribute__((weak)) int lua_extension_register_AssetsManager(lua_State*) { return 1; }
__attribute__((weak)) int lua_extension_register_PUParticleSystem3D(lua_State*) { return 1; }
__attribute__((weak)) int lua_extension_register_Manifest(lua_State*) { return 1; }
__attribute__((weak)) int lua_extension_register_EventAssetsManagerEx(lua_State*) { return 1; }
__attribute__((weak)) int lua_extension_register_EventListenerAssetsManagerEx(lua_State*) { return 1; }
__attribute__((weak)) void lua_extension_extend_AssetsManager(lua_State*) {}
__attribute__((weak)) void lua_extension_extend_EventListenerAssetsManagerEx(lua_State*) {}
__attribute__((weak)) void lua_extension_extend_ParticleSystem3D(lua_State*) {}
__attribute__((weak)) void lua_extension_extend_ParticlePool(lua_State*) {}
