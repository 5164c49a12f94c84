// The hand-written parts of module ccexp: AudioProfile's fields as Lua
// properties, and the module step that installs them after the generated
// classes.

#include "bindings/audio/audioengine_bindings.h"

#include "engine/audio/AudioEngine.h"
#include "engine/base/FiniteValue.h"
#include "bindings/ModuleEntries.h"
#include "script/BindingSupport.h"
#include "toluapp/tolua++.h"

#include <cstdint>

using cocos2d::experimental::AudioProfile;

namespace {

AudioProfile* profileAt(lua_State* L)
{
    return binding_support::fieldRecord<AudioProfile>(L, "ccexp.AudioProfile", "ccexp.AudioProfile.field");
}

// The setters act only on exactly (profile, value).
bool isSetterCall(lua_State* L)
{
    return lua_gettop(L) == 2 && profileAt(L) != nullptr;
}

int getName(lua_State* L)
{
    if (AudioProfile* profile = profileAt(L)) {
        lua_pushstring(L, profile->name.c_str());
        return 1;
    }
    return 0;
}

int setName(lua_State* L)
{
    // nil (no text) leaves the name as it is.
    if (isSetterCall(L) && lua_isstring(L, 2))
        profileAt(L)->name = tolua_tostring(L, 2, "");
    return 0;
}

int getMaxInstances(lua_State* L)
{
    if (AudioProfile* profile = profileAt(L)) {
        lua_pushnumber(L, profile->maxInstances);
        return 1;
    }
    return 0;
}

int setMaxInstances(lua_State* L)
{
    if (isSetterCall(L)) {
        const auto wide = static_cast<int64_t>(tolua_tonumber(L, 2, 0));
        profileAt(L)->maxInstances = static_cast<unsigned int>(static_cast<uint64_t>(wide));
    }
    return 0;
}

int getMinDelay(lua_State* L)
{
    if (AudioProfile* profile = profileAt(L)) {
        lua_pushnumber(L, profile->minDelay);
        return 1;
    }
    return 0;
}

int setMinDelay(lua_State* L)
{
    // NaN would let every start through; a delay that is not finite is refused.
    if (isSetterCall(L)) {
        const double delay = tolua_tonumber(L, 2, 0);
        if (cocos2d::acceptFinite("AudioProfile minDelay", {delay}))
            profileAt(L)->minDelay = delay;
    }
    return 0;
}

void addProfileProperties(lua_State* L)
{
    lua_pushstring(L, "ccexp.AudioProfile");
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) {
        tolua_variable(L, "name", getName, setName);
        tolua_variable(L, "maxInstances", getMaxInstances, setMaxInstances);
        tolua_variable(L, "minDelay", getMinDelay, setMinDelay);
    }
    lua_pop(L, 1);
}

} // namespace

int lua_module_register_audioengine(lua_State* L)
{
    lua_getglobal(L, "_G");
    if (lua_istable(L, -1)) {
        lua_audioengine_register_all(L);
        addProfileProperties(L);
    }
    lua_pop(L, 1);
    return 1;
}
