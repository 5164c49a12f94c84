// The assets manager's script delegate and the 3D particle system's pool
// access, added to the generated extension classes.

#include "bindings/extension/lua_extension_assets_manual.h"

#include <memory>
#include <new>

#include "bindings/extension/assets_bindings.h"
#include "bindings/extension/particle3d_bindings.h"
#include "engine/extension/assets/AssetsManager.h"
#include "engine/extension/assets/AssetsManagerEx.h"
#include "engine/2d/EventDispatcher.h"
#include "engine/particle/ParticleSystem3D.h"
#include "script/BindingSupport.h"
#include "script/LuaEngine.h"
#include "script/LuaCallback.h"
#include "script/conversions/LuaBasicConversions.h"
#include "script/ScriptHandlerMgr.h"
#include "script/registry/ObjectRegistry.h"
#include "toluapp/tolua++.h"

using cocos2d::ScriptHandlerMgr;
using cocos2d::handler_type;
using cocos2d::extension::AssetsManager;

// Turns an assets manager's reports into calls of the Lua functions filed
// under it (handler types 31 to 33). The manager owns it as an attachment,
// out of scripts' reach (its user object is theirs to replace), and its
// functions go with it: else a later object allocated at its address would
// be answered by them.
class LuaAssetsManagerDelegateProtocol : public cocos2d::NodeAttachment,
                                         public cocos2d::extension::AssetsManagerDelegateProtocol
{
public:
    ~LuaAssetsManagerDelegateProtocol() override { ScriptHandlerMgr::getInstance()->removeObjectAllHandlers(this); }

    void onError(AssetsManager::ErrorCode errorCode) override
    {
        int code = static_cast<int>(errorCode);
        report(handler_type::ASSETSMANAGER_ERROR, &code);
    }

    void onProgress(int percent) override { report(handler_type::ASSETSMANAGER_PROGRESS, &percent); }

    void onSuccess() override
    {
        int placeholder = 0;
        report(handler_type::ASSETSMANAGER_SUCCESS, &placeholder);
    }

private:
    void report(handler_type type, int* value)
    {
        if (ScriptHandlerMgr::getInstance()->getObjectHandler(static_cast<void*>(this), type) == 0)
            return;
        cocos2d::script_object_data data(static_cast<void*>(this), value);
        cocos2d::LuaEngine::getInstance()->handleEvent(type, &data);
    }
};

namespace {

const char kScriptDelegateKey = 0;

int lua_cocos2dx_extension_AssetsManager_setDelegate(lua_State* L)
{
    const int argc = binding_support::argumentCount(L);
    if (argc != 2)
        return luaL_error(L, "%s has wrong number of arguments: %d, was expecting %d\n", "cc.AssetsManager:setDelegate",
                          argc, 2);
    auto* manager = binding_support::receiverOrRaise<AssetsManager>(L, "cc.AssetsManager",
                                                                    "lua_cocos2dx_extension_AssetsManager_setDelegate");
    auto* delegate = static_cast<LuaAssetsManagerDelegateProtocol*>(manager->getAttachment(&kScriptDelegateKey));
    if (delegate == nullptr) {
        delegate = new (std::nothrow) LuaAssetsManagerDelegateProtocol();
        if (delegate == nullptr)
            return 0;
        manager->setAttachment(&kScriptDelegateKey, std::unique_ptr<cocos2d::NodeAttachment>(delegate));
    }
    manager->setDelegate(delegate);
    const int n = static_cast<int>(tolua_tonumber(L, 3, 0));
    binding_support::fileHandler(L, 2, delegate, static_cast<handler_type>(31 + n));
    return 0;
}

// The pool is a value inside the system; no Lua type is declared for it, so
// scripts get nil (never the system itself in its place).
int lua_cocos2dx_extension_ParticleSystem3D_getParticlePool(lua_State* L)
{
    const int argc = binding_support::argumentCount(L);
    if (argc != 0)
        return luaL_error(L, "%s has wrong number of arguments: %d, was expecting %d \n",
                          "cc.ParticleSystem3D:getParticlePool", argc, 0);
    auto* system = binding_support::receiverOrRaise<cocos2d::ParticleSystem3D>(
        L, "cc.ParticleSystem3D", "lua_cocos2dx_extension_ParticleSystem3D_getParticlePool");
    lua_pushstring(L, "cc.ParticlePool");
    lua_rawget(L, LUA_REGISTRYINDEX);
    const bool declared = lua_istable(L, -1);
    lua_pop(L, 1);
    if (!declared) {
        lua_pushnil(L);
        return 1;
    }
    tolua_pushusertype(L, &system->getParticlePool(), "cc.ParticlePool");
    return 1;
}

// One entry per live particle, numbered from 1: the particle's position as
// {x, y, z} (a particle has no Lua class of its own).
int lua_cocos2dx_extension_ParticlePool_getActiveDataList(lua_State* L)
{
    const int argc = binding_support::argumentCount(L);
    if (argc != 0)
        return luaL_error(L, "%s has wrong number of arguments: %d, was expecting %d \n",
                          "cc.ParticlePool:getActiveParticleList", argc, 0);
    auto* pool = binding_support::receiverOrRaise<cocos2d::ParticlePool>(
        L, "cc.ParticlePool", "lua_cocos2dx_extension_ParticlePool_getActiveDataList");
    lua_newtable(L);
    int index = 1;
    for (const cocos2d::Particle3D* particle : pool->getActiveDataList()) {
        if (particle == nullptr)
            continue;
        vec3_to_luaval(L, particle->position);
        lua_rawseti(L, -2, index++);
    }
    return 1;
}

// The listener calls the function with each event of the manager.
int lua_cocos2dx_extension_EventListenerAssetsManagerEx_create(lua_State* L)
{
    const int argc = binding_support::argumentCount(L);
    if (argc != 2)
        return luaL_error(L, "%s has wrong number of arguments: %d, was expecting %d \n", "create", argc, 2);
    auto* manager = binding_support::objectOrNil<cocos2d::extension::AssetsManagerEx>(
        L, 2, "cc.AssetsManagerEx", "lua_cocos2dx_extension_EventListenerAssetsManagerEx_create");
    int handler = 0;
    binding_support::readHandler(L, 3, &handler);
    // Released with the listener, which holds the callback's last copy.
    auto callback = binding_support::heldCallback<void(cocos2d::extension::EventAssetsManagerEx*)>(
        handler, [](lua_State* main, cocos2d::extension::EventAssetsManagerEx* event) {
            object_to_luaval(main, "cc.EventAssetsManagerEx", event);
            return 1;
        });
    auto* listener = cocos2d::extension::EventListenerAssetsManagerEx::create(manager, callback);
    if (listener == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    object_push_by_refid(L, static_cast<int>(listener->_ID), &listener->_luaID, listener,
                         "cc.EventListenerAssetsManagerEx");
    return 1;
}

} // namespace

void lua_extension_extend_AssetsManager(lua_State* L)
{
    binding_support::extendType(L, "cc.AssetsManager",
                                {{"setDelegate", lua_cocos2dx_extension_AssetsManager_setDelegate}});
}

void lua_extension_extend_EventListenerAssetsManagerEx(lua_State* L)
{
    binding_support::extendType(L, "cc.EventListenerAssetsManagerEx",
                                {{"create", lua_cocos2dx_extension_EventListenerAssetsManagerEx_create}});
}

void lua_extension_extend_ParticleSystem3D(lua_State* L)
{
    binding_support::extendType(L, "cc.ParticleSystem3D",
                                {{"getParticlePool", lua_cocos2dx_extension_ParticleSystem3D_getParticlePool}});
}

void lua_extension_extend_ParticlePool(lua_State* L)
{
    binding_support::extendType(L, "cc.ParticlePool",
                                {{"getActiveDataList", lua_cocos2dx_extension_ParticlePool_getActiveDataList}});
}
