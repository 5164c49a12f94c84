/*
 * Keeps, for each object address, a list of pairs of handler type and Lua function id, and lets
 * scripts change that table. The Lua-facing functions check their arguments, turn a passed
 * function into an id and hand it to the manager, which gives stored ids back to the engine when
 * they are replaced or removed. Looking an id up by object and type is left to native code. The
 * registration function at the end has to run on a state before its scripts can reach the manager.
 */
#include "script/ScriptHandlerMgr.h"

#include <algorithm>

#include "script/BindingSupport.h"
#include "script/LuaEngine.h"
#include "script/registry/ObjectRegistry.h"
#include "toluapp/tolua++.h"

namespace cocos2d {

namespace {

ScriptHandlerMgr* g_scriptHandlerMgr = nullptr;

// Both callers take the id out of the table first, so a lookup made during the release cannot
// return it.
void releaseHandler(int handler)
{
    LuaEngine::getInstance()->removeScriptHandler(handler);
}

} // namespace

ScriptHandlerMgr* ScriptHandlerMgr::getInstance()
{
    if (g_scriptHandlerMgr == nullptr)
        g_scriptHandlerMgr = new ScriptHandlerMgr();
    return g_scriptHandlerMgr;
}

ScriptHandlerMgr::~ScriptHandlerMgr() = default;

void ScriptHandlerMgr::addObjectHandler(void* object, int handler, handler_type type)
{
    if (object == nullptr)
        return;
    removeObjectHandler(object, type);
    // The removal above leaves no earlier pair of this type in front, which matters because
    // lookups stop at the first match. The index operator creates the list for an object not seen
    // before.
    _objectHandlers[keyOf(object)].emplace_back(type, handler);
}

void ScriptHandlerMgr::removeObjectHandler(void* object, handler_type type)
{
    if (object == nullptr)
        return;
    auto entry = _objectHandlers.find(keyOf(object));
    if (entry == _objectHandlers.end())
        return;
    HandlerList& handlers = entry->second;
    auto found = std::find_if(handlers.begin(), handlers.end(),
                              [type](const auto& pair) { return pair.first == type; });
    if (found == handlers.end())
        return;
    // Copied out because the erase invalidates the iterator.
    const int handler = found->second;
    handlers.erase(found);
    releaseHandler(handler);
}

int ScriptHandlerMgr::getObjectHandler(void* object, handler_type type)
{
    if (object == nullptr)
        return 0;
    auto entry = _objectHandlers.find(keyOf(object));
    if (entry == _objectHandlers.end())
        return 0;
    // The id returned stays in the table, so the caller must not release it.
    for (const auto& pair : entry->second) {
        if (pair.first == type)
            return pair.second;
    }
    return 0;
}

void ScriptHandlerMgr::removeObjectAllHandlers(void* object)
{
    if (object == nullptr)
        return;
    auto entry = _objectHandlers.find(keyOf(object));
    if (entry == _objectHandlers.end())
        return;
    // Take the list out first: releasing may reach back into the manager.
    HandlerList handlers = std::move(entry->second);
    // With the entry gone before the releases, a handler registered for the same object meanwhile
    // lands in a fresh list and is not swept away with the old ones.
    _objectHandlers.erase(entry);
    for (const auto& pair : handlers)
        releaseHandler(pair.second);
}

int ScriptHandlerMgr::addCustomHandler(void* object, int handler)
{
    HandlerList& handlers = _objectHandlers[keyOf(object)];
    // An object with an empty list gets 10000 and its next custom handler 10001. The number comes
    // from the last pair, not from a running counter, so it can be handed out again once that pair
    // is removed.
    const int number = handlers.empty() ? static_cast<int>(handler_type::CUSTOM_FIRST)
                                        : static_cast<int>(handlers.back().first) + 1;
    handlers.emplace_back(static_cast<handler_type>(number), handler);
    return number;
}

ScheduleHandlerDelegate* ScheduleHandlerDelegate::create()
{
    ScheduleHandlerDelegate* delegate = new ScheduleHandlerDelegate();
    // The pool holds the only reference, so a caller that wants to keep the delegate must retain
    // it.
    delegate->autorelease();
    return delegate;
}

void ScheduleHandlerDelegate::scheduleFunc(float)
{
}

} // namespace cocos2d

namespace {

using cocos2d::Ref;
using cocos2d::ScriptHandlerMgr;
using cocos2d::handler_type;

// The handler type in argument `lo`, converted as every integer argument is.
handler_type handlerTypeAt(lua_State* L, int lo)
{
    // The enum has int as its fixed underlying type, so numbers without an enumerator, such as
    // 10001 from addCustomHandler, survive the cast.
    return static_cast<handler_type>(binding_support::int32At(L, lo));
}

// `invalidManagerError` is the whole error text naming the binding.
ScriptHandlerMgr* managerArgument(lua_State* L, const char* invalidManagerError)
{
    auto* manager = static_cast<ScriptHandlerMgr*>(tolua_tousertype(L, 1, nullptr));
    // tolua_error raises a Lua error and does not return, so callers need no null check of their
    // own.
    if (manager == nullptr)
        tolua_error(L, invalidManagerError, nullptr);
    return manager;
}

int tolua_Cocos2d_ScriptHandlerMgr_getInstance00(lua_State* L)
{
    binding_support::checkArguments(L, "c", "getInstance", {"ScriptHandlerMgr"});
    // Pushed without handing over ownership: collecting the userdata does not delete the manager.
    tolua_pushusertype(L, ScriptHandlerMgr::getInstance(), "ScriptHandlerMgr");
    return 1;
}

// The three functions below push nothing and report one result: the caller
// receives the last argument it passed.
int tolua_Cocos2d_ScriptHandlerMgr_registerScriptHandler00(lua_State* L)
{
    binding_support::checkArguments(L, "uufn", "registerScriptHandler", {"ScriptHandlerMgr", "cc.Ref"});
    ScriptHandlerMgr* manager =
        managerArgument(
        L, "invalid 'scriptHanlderMgr' in function 'tolua_Cocos2d_ScriptHandlerMgr_registerScriptHandler00'\n");
    auto* object = binding_support::checkedObject<Ref>(L, 2, "tolua_Cocos2d_ScriptHandlerMgr_registerScriptHandler00");
    // The id is taken only after the manager check, since an error raised there would leave it
    // with no one to release it.
    const int handler = refid_ref_function(L, 3, 0);
    const auto type = handlerTypeAt(L, 4);
    // A typed pointer selects the template overload, which marks the object so that its
    // destruction releases the handler.
    manager->addObjectHandler(object, handler, type);
    return 1;
}

int tolua_Cocos2d_ScriptHandlerMgr_unregisterScriptHandler00(lua_State* L)
{
    binding_support::checkArguments(L, "uun", "unregisterScriptHandler", {"ScriptHandlerMgr", "cc.Ref"});
    ScriptHandlerMgr* manager =
        managerArgument(
        L, "invalid 'scriptHanlderMgr' in function 'tolua_Cocos2d_ScriptHandlerMgr_unregisterScriptHandler00'\n");
    auto* object = binding_support::checkedObject<Ref>(L, 2,
        "tolua_Cocos2d_ScriptHandlerMgr_unregisterScriptHandler00");
    const auto type = handlerTypeAt(L, 3);
    manager->removeObjectHandler(object, type);
    return 1;
}

int tolua_Cocos2d_ScriptHandlerMgr_removeObjectAllHandlers00(lua_State* L)
{
    binding_support::checkArguments(L, "uu", "removeObjectAllHandlers", {"ScriptHandlerMgr", "cc.Ref"});
    ScriptHandlerMgr* manager =
        managerArgument(
        L, "invalid 'scriptHanlderMgr' in function 'tolua_Cocos2d_ScriptHandlerMgr_removeObjectAllHandlers00'\n");
    // Unlike unregisterScriptHandler, which can leave an empty list behind, this drops the
    // object's whole entry.
    manager->removeObjectAllHandlers(
        binding_support::checkedObject<Ref>(L, 2, "tolua_Cocos2d_ScriptHandlerMgr_removeObjectAllHandlers00"));
    return 1;
}

} // namespace

int lua_script_handler_mgr_register(lua_State* L)
{
    // tolua's own tables must exist before types are declared. The class is registered between
    // beginmodule and endmodule, with the null name selecting the globals table.
    tolua_open(L);
    tolua_usertype(L, "ScheduleHandlerDelegate");
    tolua_module(L, nullptr, 0);
    tolua_beginmodule(L, nullptr);
    binding_support::registerClass(
        L, "ScriptHandlerMgr", "ScriptHandlerMgr", "",
        {
            {"getInstance", tolua_Cocos2d_ScriptHandlerMgr_getInstance00},
            {"registerScriptHandler", tolua_Cocos2d_ScriptHandlerMgr_registerScriptHandler00},
            {"unregisterScriptHandler", tolua_Cocos2d_ScriptHandlerMgr_unregisterScriptHandler00},
            {"removeObjectAllHandlers", tolua_Cocos2d_ScriptHandlerMgr_removeObjectAllHandlers00},
        });
    tolua_endmodule(L);
    return 1;
}
