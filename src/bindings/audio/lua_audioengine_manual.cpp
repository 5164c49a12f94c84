// The hand-written parts of module ccexp: AudioProfile's fields as Lua
// properties, AudioEngine.setFinishCallback, and the module step that
// installs them after the generated classes.

#include "bindings/audio/audioengine_bindings.h"

#include "engine/base/ScriptSupport.h"
#include "engine/audio/AudioEngine.h"
#include "script/BindingSupport.h"
#include "script/BindingErrors.h"
#include "bindings/ModuleEntries.h"
#include "script/LuaEngine.h"
#include "script/LuaStack.h"
#include "script/conversions/LuaBasicConversions.h"
#include "script/registry/ObjectRegistry.h"
#include "toluapp/tolua++.h"

#include <cstdint>
#include <memory>
#include <string>

using cocos2d::experimental::AudioEngine;
using cocos2d::experimental::AudioProfile;

namespace {

AudioProfile* profileAt(lua_State* L)
{
    return static_cast<AudioProfile*>(tolua_tousertype(L, 1, nullptr));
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
    if (isSetterCall(L))
        profileAt(L)->minDelay = tolua_tonumber(L, 2, 0);
    return 0;
}

// Owns a Lua function id until the finish callback has run once, or until
// the engine drops the callback uncalled.
class FinishHandler
{
public:
    explicit FinishHandler(int handler) : _handler(handler) {}
    FinishHandler(const FinishHandler&) = delete;
    FinishHandler& operator=(const FinishHandler&) = delete;
    ~FinishHandler() { release(); }

    void run(int audioId, const std::string& filePath)
    {
        const std::string path = filePath;
        const int handler = _handler;
        if (handler == 0)
            return;
        cocos2d::LuaStack* stack = cocos2d::LuaEngine::getInstance()->getLuaStack();
        stack->pushInt(audioId);
        stack->pushString(path.c_str());
        stack->executeFunctionByHandler(handler, 2);
        release();
    }

private:
    void release()
    {
        if (_handler == 0)
            return;
        const int handler = _handler;
        _handler = 0;
        // Without a script engine the Lua state (and its function) is gone.
        if (auto* engine = cocos2d::ScriptEngineManager::getInstance()->getScriptEngine())
            engine->removeScriptHandler(handler);
    }

    int _handler;
};

int lua_cocos2dx_audioengine_AudioEngine_setFinishCallback(lua_State* L)
{
    const int argc = binding_support::argumentCount(L);
    if (argc != 2)
        binding_support::raiseWrongCount(L, binding_support::CountFormat::Static,
                                         "ccexp.AudioEngine:setFinishCallback", argc, 2);
    int audioId = 0;
    if (!luaval_to_int32(L, 2, &audioId, "ccexp.AudioEngine:setFinishCallback"))
        binding_support::raiseInvalidArguments(L, "lua_cocos2dx_audioengine_AudioEngine_setFinishCallback");
    auto handler = std::make_shared<FinishHandler>(refid_ref_function(L, 3, 0));
    AudioEngine::setFinishCallback(
        audioId, [handler](int id, const std::string& filePath) { handler->run(id, filePath); });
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

void addFinishCallback(lua_State* L)
{
    binding_support::extendType(L, "ccexp.AudioEngine",
                                {{"setFinishCallback", lua_cocos2dx_audioengine_AudioEngine_setFinishCallback}});
}

} // namespace

int lua_module_register_audioengine(lua_State* L)
{
    lua_getglobal(L, "_G");
    if (lua_istable(L, -1)) {
        lua_audioengine_register_all(L);
        addProfileProperties(L);
        addFinishCallback(L);
    }
    lua_pop(L, 1);
    return 1;
}
