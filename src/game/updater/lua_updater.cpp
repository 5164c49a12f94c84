/*
 * Lets Lua scripts create and drive an Updater through the table c_update. A method binding checks
 * the receiver, then the argument count, then converts the arguments, and calls the C++ method
 * only once these steps have passed; a failure raises a Lua error and leaves the updater
 * untouched. Setters and commands return the updater itself, getters and directory calls return a
 * value. lua_updater_register_all has to run first in a Lua state, since it opens the tables that
 * the two class registrations fill.
 */
#include "game/updater/lua_updater.h"

#include <string>

#include "game/updater/Updater.h"
#include "script/BindingErrors.h"
#include "script/conversions/LuaBasicConversions.h"
#include "script/registry/ObjectRegistry.h"
#include "toluapp/tolua++.h"

extern "C" {
#include "lauxlib.h"
}

namespace {

const char* const kUpdaterType = "Updater";
const char* const kDelegateType = "UpdaterDelegateProtocol";

// Two spellings of one binding's name for error texts: count errors and value conversions use
// `lua`, receiver and argument errors use `function`.
struct Names {
    const char* lua;      // "Updater:update"
    const char* function; // "lua_cocos2dx_updater_Updater_update"
};

// Builds both spellings from the bare method name, so UPDATER_NAMES(update) gives the two strings
// shown in Names. The constructor writes its pair by hand because its two spellings end
// differently.
#define UPDATER_NAMES(method) Names{"Updater:" #method, "lua_cocos2dx_updater_Updater_" #method}

// The updater of argument 1. A value that is not a live Updater raises a Lua
// error instead of being used as one.
Updater* self(lua_State* L, const Names& n)
{
    tolua_Error err;
    // The type test looks at the kind of userdata, the later null test at the pointer inside it; a
    // value can pass the first and still hold no object.
    if (!tolua_isusertype(L, 1, kUpdaterType, 0, &err))
        binding_support::raiseTypeError(L, n.function, &err);
    auto* updater = static_cast<Updater*>(tolua_tousertype(L, 1, nullptr));
    if (!updater)
        binding_support::raiseInvalidReceiver(L, n.function);
    return updater;
}

// The count of arguments after self.
int argumentCount(lua_State* L)
{
    // For updater:update(a, b, c) the stack top is 4, which gives 3. A call that passes no
    // receiver gives -1.
    return lua_gettop(L) - 1;
}

[[noreturn]] void wrongCount(lua_State* L, const Names& n, int given, int expected)
{
    binding_support::raiseWrongCount(L, binding_support::CountFormat::Member, n.lua, given, expected);
}

// For bindings with one fixed count. It does not return on a mismatch, so the code after it may
// index the stack up to `expected` + 1.
void requireCount(lua_State* L, const Names& n, int expected)
{
    const int given = argumentCount(L);
    if (given != expected)
        wrongCount(L, n, given, expected);
}

[[noreturn]] void invalidArguments(lua_State* L, const Names& n)
{
    binding_support::raiseInvalidArguments(L, n.function);
}

std::string stringArgument(lua_State* L, int index, const Names& n)
{
    std::string value;
    // The converter reports under the Lua name, and a failed conversion never reaches the return
    // below.
    if (!luaval_to_std_string(L, index, &value, n.lua))
        invalidArguments(L, n);
    return value;
}

int returnSelf(lua_State* L)
{
    // Cutting the stack to slot 1 drops the arguments and leaves the receiver as the single
    // result, so scripts can chain calls.
    lua_settop(L, 1);
    return 1;
}

// For removeDirectory and createDirectory: one path in, a boolean out.
int callWithPath(lua_State* L, const Names& n, bool (Updater::*method)(const char*))
{
    Updater* updater = self(L, n);
    requireCount(L, n, 1);
    // The local string keeps the characters behind c_str() alive for the length of the call.
    const std::string path = stringArgument(L, 2, n);
    tolua_pushboolean(L, (updater->*method)(path.c_str()));
    return 1;
}

} // namespace

int lua_cocos2dx_updater_Updater_constructor(lua_State* L)
{
    const Names n{"Updater:Updater", "lua_cocos2dx_updater_Updater_constructor"};
    // There is no receiver check here, yet slot 1 is still discounted: Updater:new() gives 0 and
    // passes, while Updater.new() gives -1 and raises an error.
    const int given = argumentCount(L);
    if (given != 0)
        wrongCount(L, n, given, 0);
    auto* updater = new Updater();
    tolua_pushusertype(L, updater, kUpdaterType);
    // Hands ownership to Lua. The userdata has just been pushed, so the stack top is its index;
    // without this call, collecting it would not delete the updater.
    tolua_register_gc(L, lua_gettop(L));
    return 1;
}

int lua_cocos2dx_updater_Updater_getUpdateInfo(lua_State* L)
{
    const Names n = UPDATER_NAMES(getUpdateInfo);
    Updater* updater = self(L, n);
    requireCount(L, n, 1);
    const std::string url = stringArgument(L, 2, n);
    // The script is held up until the transfer ends. A failed transfer returns an empty string,
    // not nil.
    tolua_pushcppstring(L, updater->getUpdateInfo(url.c_str()));
    return 1;
}

int lua_cocos2dx_updater_Updater_setDelegate(lua_State* L)
{
    const Names n = UPDATER_NAMES(setDelegate);
    Updater* updater = self(L, n);
    requireCount(L, n, 3);
    // The three arguments must be present but are not read; the updater gets empty callables in
    // their place. Scripts receive messages through registerScriptHandler.
    updater->setDelegate([](int) {}, [](int) {}, [] {});
    return returnSelf(L);
}

int lua_cocos2dx_updater_Updater_registerScriptHandler(lua_State* L)
{
    const Names n = UPDATER_NAMES(registerScriptHandler);
    Updater* updater = self(L, n);
    requireCount(L, n, 1);
    tolua_Error err;
    // The type is tested before the reference is made, so a value that is not a function never
    // takes up a reference id.
    if (!tolua_isfunction(L, 2, "LUA_FUNCTION", 0, &err))
        invalidArguments(L, n);
    updater->registerScriptHandler(refid_ref_function(L, 2, 0));
    return returnSelf(L);
}

int lua_cocos2dx_updater_Updater_removeDirectory(lua_State* L)
{
    return callWithPath(L, UPDATER_NAMES(removeDirectory), &Updater::removeDirectory);
}

// update(packageUrl, packageFile, storagePath [, reset [, expectedSha256]]):
// reset defaults to true; the digest, 64 hex digits, makes the download
// verified before anything is unpacked.
int lua_cocos2dx_updater_Updater_update(lua_State* L)
{
    const Names n = UPDATER_NAMES(update);
    Updater* updater = self(L, n);
    const int given = argumentCount(L);
    // The error text names 3, the smallest accepted count, even when too many arguments were
    // given.
    if (given < 3 || given > 5)
        wrongCount(L, n, given, 3);
    const std::string packageUrl = stringArgument(L, 2, n);
    const std::string packageFile = stringArgument(L, 3, n);
    const std::string storagePath = stringArgument(L, 4, n);
    bool reset = true;
    // `reset` sits in slot 5, after the receiver and three strings. When it is left out, the slot
    // is not read and true stands.
    if (given >= 4 && !luaval_to_boolean(L, 5, &reset, n.lua))
        invalidArguments(L, n);
    // The digest is in slot 6, so a script that wants it checked must also pass `reset`.
    const std::string expectedSha256 = given == 5 ? stringArgument(L, 6, n) : std::string();
    // The call returns without waiting for the job, and a refused request looks the same to the
    // script as a started one; the outcome arrives through the script handler.
    updater->update(packageUrl.c_str(), packageFile.c_str(), storagePath.c_str(), reset, expectedSha256);
    return returnSelf(L);
}

int lua_cocos2dx_updater_Updater_unregisterScriptHandler(lua_State* L)
{
    const Names n = UPDATER_NAMES(unregisterScriptHandler);
    Updater* updater = self(L, n);
    requireCount(L, n, 0);
    updater->unregisterScriptHandler();
    return returnSelf(L);
}

int lua_cocos2dx_updater_Updater_getConnectionTimeout(lua_State* L)
{
    const Names n = UPDATER_NAMES(getConnectionTimeout);
    Updater* updater = self(L, n);
    requireCount(L, n, 0);
    tolua_pushnumber(L, lua_Number(updater->getConnectionTimeout()));
    return 1;
}

int lua_cocos2dx_updater_Updater_createDirectory(lua_State* L)
{
    return callWithPath(L, UPDATER_NAMES(createDirectory), &Updater::createDirectory);
}

int lua_cocos2dx_updater_Updater_setConnectionTimeout(lua_State* L)
{
    const Names n = UPDATER_NAMES(setConnectionTimeout);
    Updater* updater = self(L, n);
    requireCount(L, n, 1);
    unsigned int seconds = 0;
    if (!luaval_to_uint32(L, 2, &seconds, n.lua))
        invalidArguments(L, n);
    updater->setConnectionTimeout(seconds);
    return returnSelf(L);
}

int lua_register_updater_Updater(lua_State* L)
{
    // The type name has to be known to tolua before the class is declared with it and before the
    // constructor pushes an object under it.
    tolua_usertype(L, kUpdaterType);
    // Lua owns the updaters it creates: collecting one runs the destructor,
    // which ends a running job first.
    tolua_cclass(L, "Updater", kUpdaterType, "", tolua_collect_delete<Updater>);
    // Functions added up to the matching tolua_endmodule land in the class table, which is why
    // "new" is called on the class.
    tolua_beginmodule(L, "Updater");
    tolua_function(L, "new", lua_cocos2dx_updater_Updater_constructor);
    tolua_function(L, "getUpdateInfo", lua_cocos2dx_updater_Updater_getUpdateInfo);
    tolua_function(L, "setDelegate", lua_cocos2dx_updater_Updater_setDelegate);
    tolua_function(L, "registerScriptHandler", lua_cocos2dx_updater_Updater_registerScriptHandler);
    tolua_function(L, "removeDirectory", lua_cocos2dx_updater_Updater_removeDirectory);
    tolua_function(L, "update", lua_cocos2dx_updater_Updater_update);
    tolua_function(L, "unregisterScriptHandler", lua_cocos2dx_updater_Updater_unregisterScriptHandler);
    tolua_function(L, "getConnectionTimeout", lua_cocos2dx_updater_Updater_getConnectionTimeout);
    tolua_function(L, "createDirectory", lua_cocos2dx_updater_Updater_createDirectory);
    tolua_function(L, "setConnectionTimeout", lua_cocos2dx_updater_Updater_setConnectionTimeout);
    tolua_endmodule(L);
    register_lua_type_names<Updater>("Updater", kUpdaterType);
    return 1;
}

int lua_register_updater_UpdaterDelegateProtocol(lua_State* L)
{
    tolua_usertype(L, kDelegateType);
    // No collector is given, because no binding here creates a delegate for Lua to own.
    tolua_cclass(L, "UpdaterDelegateProtocol", kDelegateType, "", nullptr);
    tolua_beginmodule(L, "UpdaterDelegateProtocol");
    tolua_endmodule(L);
    register_lua_type_names<UpdaterDelegateProtocol>("UpdaterDelegateProtocol", kDelegateType);
    return 1;
}

int lua_updater_register_all(lua_State* L)
{
    tolua_open(L);
    tolua_beginmodule(L, nullptr); // the globals, whatever the caller left on the stack
    tolua_module(L, "c_update", 0);
    // Each tolua_beginmodule leaves a table on the stack that its tolua_endmodule removes, so the
    // pairs must nest; both classes are registered while c_update is the open table.
    tolua_beginmodule(L, "c_update");
    lua_register_updater_Updater(L);
    lua_register_updater_UpdaterDelegateProtocol(L);
    tolua_endmodule(L);
    tolua_endmodule(L);
    return 1;
}
