#include "script/LuaStack.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/platform/Boxed.h"
#include "engine/base/Log.h"
#include "script/BindingSupport.h"
#include "script/LuaBindingSteps.h"
#include "script/LuaScriptLoader.h"
#include "script/ScriptHandlerMgr.h"
#include "script/registry/ObjectRegistry.h"
#include "toluapp/tolua++.h"

extern "C" {
#include "lauxlib.h"
#include "luajit.h"
#include "lualib.h"
}

namespace cocos2d {

namespace {

constexpr const char* kMessageHandlerName = "__G__TRACKBACK__";
// What luaL_traceback puts between an error's message and its traceback.
constexpr const char* kTracebackHeading = "\nstack traceback:";

// Its address, as a light userdata, is the error that unwinds stopped scripts.
char g_scriptsStoppedError;

// At every instruction once scripts are stopped: what a pcall caught goes on
// unwinding at once.
void raiseWhereverScriptsRun(lua_State* L, lua_Debug*)
{
    LuaStack::raiseScriptsStopped(L);
}

// The message handler of every protected call: the scripts' own
// __G__TRACKBACK__ runs first as the engine's does; then the error and its
// traceback become the error value, which the stack logs. Without a script
// handler the error goes on as it is. One closure serves every call: the
// global is read only when an error happens.
int reportingMessageHandler(lua_State* L)
{
    if (LuaStack::isScriptsStoppedError(L, 1))
        return 1; // no error: the scripts are ending
    lua_getglobal(L, kMessageHandlerName);
    if (!lua_isfunction(L, -1)) {
        lua_settop(L, 1);
        return 1;
    }
    lua_pushvalue(L, 1);
    if (lua_pcall(L, 1, 0, 0) != 0)
        lua_pop(L, 1); // a failing __G__TRACKBACK__ does not hide the first error
    const char* message = lua_tostring(L, 1);
    luaL_traceback(L, L, message ? message : luaL_typename(L, 1), 1);
    return 1;
}

// newproxy as the base library's (upvalue 1); the metatable of the proxy is
// noted in the weak table of upvalue 2, so that the finalizer a script puts
// there can be guarded when the state closes.
int newproxyNoted(lua_State* L)
{
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    if (lua_getmetatable(L, -1)) {
        lua_pushboolean(L, 1);
        lua_rawset(L, lua_upvalueindex(2));
    }
    return 1;
}

// A finalizer (upvalue 1) run by the state's close: the close drops what
// a finalizer raises, so its error is said here, as any script error is.
int guardedFinalizer(lua_State* L)
{
    auto* stack = static_cast<LuaStack*>(lua_touserdata(L, lua_upvalueindex(2)));
    lua_pushcfunction(L, reportingMessageHandler);
    const int messageHandler = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, 1);
    if (lua_pcall(L, 1, 0, messageHandler) != 0 && !LuaStack::isScriptsStoppedError(L, -1)) {
        const char* text = lua_tostring(L, -1);
        stack->reportScriptError(lua_topointer(L, lua_upvalueindex(1)),
                                 text ? text : "(error object is not a string)");
    }
    return 0;
}

// The text of print and release_print: the arguments joined by tabs.
std::string joinPrintArguments(lua_State* L)
{
    std::string text;
    const int count = lua_gettop(L);
    for (int i = 1; i <= count; ++i) {
        if (i > 1)
            text += '\t';
        switch (lua_type(L, i)) {
        case LUA_TTABLE:
            text += "table";
            break;
        case LUA_TNIL:
            text += "nil";
            break;
        case LUA_TBOOLEAN:
            text += lua_toboolean(L, i) ? "true" : "false";
            break;
        case LUA_TFUNCTION:
            text += "function";
            break;
        case LUA_TLIGHTUSERDATA:
            text += "lightuserdata";
            break;
        case LUA_TTHREAD:
            text += "thread";
            break;
        case LUA_TSTRING:
        case LUA_TNUMBER: {
            // Copy numbers before converting: lua_tolstring converts in place.
            lua_pushvalue(L, i);
            size_t length = 0;
            const char* bytes = lua_tolstring(L, -1, &length);
            text.append(bytes, length);
            lua_pop(L, 1);
            break;
        }
        default:
            text += luaL_typename(L, i);
            break;
        }
    }
    return text;
}

// Lua's print: builds the text like release_print and outputs nothing.
int lua_print(lua_State* L)
{
    joinPrintArguments(L);
    return 0;
}

int lua_release_print(lua_State* L)
{
    const std::string text = joinPrintArguments(L);
    log("[LUA-print] %s", text.c_str());
    return 0;
}

int callResultToInt(lua_State* L, int index)
{
    // lua_tointeger answers 0 for what is not a number or a numeric string.
    const lua_Integer number = lua_tointeger(L, index);
    if (number != 0)
        return static_cast<int>(number);
    return lua_isboolean(L, index) && lua_toboolean(L, index) ? 1 : 0;
}

// The stack top below the numArgs arguments a caller pushed.
int baseBelowArguments(lua_State* L, int numArgs)
{
    const int base = lua_gettop(L) - (numArgs > 0 ? numArgs : 0);
    return base > 0 ? base : 0;
}

} // namespace

LuaStack::LuaStack()
    : _state(nullptr), _closing(false), _callDepth(0), _cipherOn(false), _key(nullptr), _keyLength(0),
      _sign(nullptr), _signLength(0)
{
}

LuaStack::~LuaStack()
{
    clearCipherKeyAndSign();
    close();
}

void LuaStack::close()
{
    if (_state == nullptr || _closing)
        return;
    _closing = true;
    guardFinalizers();
    lua_close(_state);
    _state = nullptr;
}

void LuaStack::reportScriptError(const void* function, const std::string& text)
{
    _errorLog.report(function, text);
}

void LuaStack::stopScripts()
{
    if (_state == nullptr || _scriptsStopped)
        return;
    _scriptsStopped = true;
    // Compiled code runs without the hook: it is dropped, and no more is made.
    luaJIT_setmode(_state, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_FLUSH);
    luaJIT_setmode(_state, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
    lua_sethook(_state, raiseWhereverScriptsRun, LUA_MASKCOUNT, 1);
}

int LuaStack::raiseScriptsStopped(lua_State* L)
{
    lua_pushlightuserdata(L, &g_scriptsStoppedError);
    return lua_error(L);
}

bool LuaStack::isScriptsStoppedError(lua_State* L, int index)
{
    return lua_touserdata(L, index) == &g_scriptsStoppedError && lua_islightuserdata(L, index);
}

void LuaStack::noteFinalizers(lua_State* L)
{
    lua_newtable(L);
    lua_newtable(L);
    lua_pushliteral(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    _proxyMetatablesRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_getglobal(L, "newproxy");
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 2);
        return;
    }
    lua_insert(L, -2);
    lua_pushcclosure(L, newproxyNoted, 2);
    lua_setglobal(L, "newproxy");
}

void LuaStack::guardFinalizers()
{
    if (_proxyMetatablesRef == 0)
        return;
    lua_State* L = _state;
    lua_rawgeti(L, LUA_REGISTRYINDEX, _proxyMetatablesRef);
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
        lua_pop(L, 1); // the metatable is the key
        lua_pushliteral(L, "__gc");
        lua_rawget(L, -2);
        if (lua_isfunction(L, -1)) {
            lua_pushlightuserdata(L, this);
            lua_pushcclosure(L, guardedFinalizer, 2);
            lua_pushliteral(L, "__gc");
            lua_insert(L, -2);
            lua_rawset(L, -3);
        } else {
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
}

LuaStack* LuaStack::create()
{
    LuaStack* stack = new LuaStack();
    stack->init();
    stack->autorelease();
    return stack;
}

LuaStack* LuaStack::createWithState(lua_State* L)
{
    LuaStack* stack = new LuaStack();
    stack->_state = L;
    stack->autorelease();
    return stack;
}

bool LuaStack::init()
{
    _state = luaL_newstate();
    lua_State* L = _state;
    luaL_openlibs(L);
    trackCoroutines(L);
    noteFinalizers(L);
    refid_registry_open(L);
    // Kept under integer keys: every handler call reaches both without a
    // string look-up.
    lua_getfield(L, LUA_REGISTRYINDEX, TOLUA_REFID_FUNCTION_MAPPING);
    _functionMappingRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushcfunction(L, reportingMessageHandler);
    _messageHandlerRef = luaL_ref(L, LUA_REGISTRYINDEX);

    static const luaL_Reg printFunctions[] = {
        {"print", lua_print},
        {"release_print", lua_release_print},
        {nullptr, nullptr},
    };
    // Leaves _G on top while the binding sets run: a set that stores into
    // the table on top stores into the globals.
    luaL_register(L, "_G", printFunctions);

    g_lua_type_by_rtti_name.clear();

    // The program's sets, then the host's own. Each set extends what earlier
    // ones made; whatever a set leaves behind or pops, the next one finds _G
    // on top again.
    const int belowGlobals = lua_gettop(L) - 1;
    const auto runSet = [L, belowGlobals](LuaBindingStep registerSet) {
        registerSet(L);
        lua_settop(L, belowGlobals);
        lua_pushvalue(L, LUA_GLOBALSINDEX);
    };
    for (LuaBindingStep registerSet : luaBindingSteps().stackSets)
        runSet(registerSet);
    runSet(lua_script_handler_mgr_register);

    addLuaLoader(lua_module_loader);
    lua_settop(L, 0);
    return true;
}

void LuaStack::removeScriptObject(Ref* object)
{
    if (object != nullptr)
        refid_remove_object(_state, object->_luaID);
}

void LuaStack::removeScriptHandler(int handler)
{
    refid_remove_function(_state, handler);
}

int LuaStack::duplicateScriptHandler(int handler)
{
    if (!pushFunctionByHandler(handler))
        return -1;
    return refid_ref_function(_state, -1, 0);
}

int LuaStack::executeString(const char* code)
{
    if (code == nullptr)
        return 0;
    // A compile error leaves its message, which executeFunction drops.
    luaL_loadstring(_state, code);
    return executeFunction(0);
}

int LuaStack::executeGlobalFunction(const char* functionName)
{
    if (functionName == nullptr)
        return 0;
    lua_getglobal(_state, functionName);
    if (!lua_isfunction(_state, -1)) {
        lua_pop(_state, 1);
        return 0;
    }
    return executeFunction(0);
}

void LuaStack::clean()
{
    // Inside a call from Lua the current level belongs to the C function
    // running there (a binding, or coroutine.resume holding its coroutine):
    // it is not the host's to empty.
    lua_Debug running;
    if (lua_getstack(_state, 0, &running) == 0)
        lua_settop(_state, 0);
}

void LuaStack::pushInt(int value)
{
    lua_pushinteger(_state, value);
}

void LuaStack::pushFloat(float value)
{
    lua_pushnumber(_state, static_cast<double>(value));
}

void LuaStack::pushLong(long value)
{
    lua_pushnumber(_state, static_cast<double>(value));
}

void LuaStack::pushBoolean(bool value)
{
    lua_pushboolean(_state, value);
}

void LuaStack::pushString(const char* text, size_t length)
{
    lua_pushlstring(_state, text, length);
}

void LuaStack::pushString(const char* text)
{
    lua_pushstring(_state, text);
}

void LuaStack::pushNil()
{
    lua_pushnil(_state);
}

void LuaStack::pushObject(Ref* object, const char* typeName)
{
    if (object == nullptr) {
        lua_pushnil(_state);
        return;
    }
    object_push_by_refid(_state, static_cast<int>(object->_ID), &object->_luaID, object, typeName);
}

void LuaStack::pushValue(const script_value& value)
{
    switch (value.getType()) {
    case script_value_type::INT:
        pushInt(value.intValue());
        break;
    case script_value_type::FLOAT:
        pushFloat(value.floatValue());
        break;
    case script_value_type::BOOLEAN:
        pushBoolean(value.booleanValue());
        break;
    case script_value_type::STRING:
        pushString(value.stringValue().c_str());
        break;
    case script_value_type::DICT:
        pushValueDict(value.dictValue());
        break;
    case script_value_type::ARRAY:
        pushValueArray(value.arrayValue());
        break;
    case script_value_type::OBJECT:
        pushObject(value.objectValue(),
                   value.objectTypename() ? value.objectTypename()->c_str() : "");
        break;
    }
}

void LuaStack::pushValueDict(const script_value_dict& dict)
{
    lua_newtable(_state);
    for (const auto& entry : dict) {
        lua_pushlstring(_state, entry.first.data(), entry.first.size());
        pushValue(entry.second);
        lua_rawset(_state, -3);
    }
}

void LuaStack::pushValueArray(const script_value_array& array)
{
    lua_newtable(_state);
    int index = 1;
    for (const auto& element : array) {
        pushValue(element);
        lua_rawseti(_state, -2, index++);
    }
}

bool LuaStack::pushFunctionByHandler(int handler)
{
    lua_rawgeti(_state, LUA_REGISTRYINDEX, _functionMappingRef);
    lua_rawgeti(_state, -1, handler);
    lua_replace(_state, -2);
    if (!lua_isfunction(_state, -1)) {
        lua_pop(_state, 1);
        return false;
    }
    return true;
}

bool LuaStack::callProtected(int numArgs, int numResults, int* handlerIndex, int handler,
                             std::string* errorMessage)
{
    lua_State* L = _state;
    if (_scriptsStopped) {
        lua_pop(L, numArgs + 1);
        removeMessageHandler(*handlerIndex);
        return false;
    }
    // Tells repeated errors apart; a handler's function is looked up again
    // only when the call fails.
    const void* called = handler == 0 ? lua_topointer(L, -(numArgs + 1)) : nullptr;
    if (*handlerIndex == 0) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, _messageHandlerRef);
        lua_insert(L, -(numArgs + 2));
        *handlerIndex = lua_gettop(L) - numArgs - 1;
    }

    ++_callDepth;
    _runningThreads.push_back(L);
    const int status = lua_pcall(L, numArgs, numResults, *handlerIndex);
    _runningThreads.pop_back();
    --_callDepth;

    if (status != 0 && isScriptsStoppedError(L, -1)) {
        lua_pop(L, 1);
        removeMessageHandler(*handlerIndex);
        return false;
    }
    if (status != 0) {
        if (handler != 0) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, _functionMappingRef);
            lua_rawgeti(L, -1, handler);
            called = lua_topointer(L, -1);
            lua_pop(L, 2);
        }
        // The error reaches the log (and the terminal); a caller gets at most its message.
        const char* text = lua_tostring(L, -1);
        const std::string reported = text ? text : "(error object is not a string)";
        _errorLog.report(called, reported);
        if (errorMessage)
            *errorMessage = reported.substr(0, reported.rfind(kTracebackHeading));
        lua_pop(L, 1);
        removeMessageHandler(*handlerIndex);
        return false;
    }
    return true;
}

void LuaStack::removeMessageHandler(int handlerIndex)
{
    if (handlerIndex > 0 && handlerIndex <= lua_gettop(_state))
        lua_remove(_state, handlerIndex);
}

int LuaStack::executeFunction(int numArgs)
{
    lua_State* L = _state;
    if (!lua_isfunction(L, -(numArgs + 1))) {
        const int below = lua_gettop(L) - (numArgs + 1);
        lua_settop(L, below > 0 ? below : 0);
        return 0;
    }
    int handlerIndex = 0;
    if (!callProtected(numArgs, 1, &handlerIndex))
        return 0;
    const int result = callResultToInt(L, -1);
    lua_pop(L, 1);
    removeMessageHandler(handlerIndex);
    return result;
}

bool LuaStack::callFunction(int numArgs, std::string* errorMessage)
{
    int handlerIndex = 0;
    if (!callProtected(numArgs, 0, &handlerIndex, 0, errorMessage))
        return false;
    removeMessageHandler(handlerIndex);
    return true;
}

int LuaStack::executeFunctionByHandler(int handler, int numArgs)
{
    // The message handler, the function and copies of the arguments go above
    // the arguments: nothing is moved, and the level is cut back below the
    // arguments after. What lies below is not ours: called while a coroutine
    // runs, the level is its resume's, whose slot keeps the coroutine alive.
    lua_State* L = _state;
    const int top = lua_gettop(L);
    const int count = std::min(std::max(numArgs, 0), top);
    int handlerIndex = top + 1;
    int result = 0;
    if (!lua_checkstack(L, count + 3)) {
        lua_settop(L, top - count);
        return 0;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, _messageHandlerRef);
    lua_rawgeti(L, LUA_REGISTRYINDEX, _functionMappingRef);
    lua_rawgeti(L, -1, handler);
    if (lua_isfunction(L, -1)) {
        for (int i = top - count + 1; i <= top; ++i)
            lua_pushvalue(L, i);
        if (callProtected(count, 1, &handlerIndex, handler))
            result = callResultToInt(L, -1);
    }
    lua_settop(L, top - count);
    return result;
}

bool LuaStack::callHandler(int handler, int numArgs, int numResults, int* handlerIndex)
{
    lua_State* L = _state;
    const int base = baseBelowArguments(L, numArgs);
    *handlerIndex = 0;
    if (pushFunctionByHandler(handler)) {
        if (numArgs > 0)
            lua_insert(L, -(numArgs + 1));
        if (callProtected(numArgs, numResults, handlerIndex, handler))
            return true;
    }
    lua_settop(L, base);
    return false;
}

int LuaStack::executeFunction(int handler, int numArgs, int numResults,
                              const LuaResultReader& reader)
{
    int handlerIndex = 0;
    if (!callHandler(handler, numArgs, numResults, &handlerIndex))
        return 0;
    if (numResults > 0 && reader)
        reader(_state, numResults);
    removeMessageHandler(handlerIndex);
    return 1;
}

int LuaStack::executeFunctionReturnArray(int handler, int numArgs, int numResults,
                                         __Array& resultArray)
{
    lua_State* L = _state;
    const int base = baseBelowArguments(L, numArgs);
    int handlerIndex = 0;
    if (!callHandler(handler, numArgs, numResults, &handlerIndex))
        return 0;
    if (numResults <= 0) {
        lua_settop(L, base);
        return 0;
    }

    for (int i = 0; i < numResults; ++i) {
        const int top = lua_gettop(L);
        switch (lua_type(L, top)) {
        case LUA_TBOOLEAN:
            resultArray.addObject(__Bool::create(lua_toboolean(L, top) != 0));
            break;
        case LUA_TNUMBER:
            resultArray.addObject(__Double::create(lua_tonumber(L, top)));
            break;
        case LUA_TSTRING:
            resultArray.addObject(__String::create(lua_tostring(L, top)));
            break;
        default: {
            tolua_Error error;
            if (lua_isuserdata(L, top) && tolua_isusertype(L, top, "cc.Ref", 0, &error)) {
                Ref* object = static_cast<Ref*>(tolua_tousertype(L, top, nullptr));
                if (object != nullptr)
                    resultArray.addObject(object);
                else if (luaval_is_freed_object(L, top))
                    binding_support::reportFreedAnswer(L, handler, "result " + std::to_string(numResults - i));
            }
            break;
        }
        }
        lua_pop(L, 1);
    }
    lua_settop(L, base);
    return 1;
}

bool LuaStack::handleAssert(const char* message)
{
    if (_callDepth == 0)
        return false;
    // Raised where the Lua code runs: in a coroutine, its resume returns false.
    lua_State* running = _runningThreads.empty() ? _state : _runningThreads.back();
    lua_pushfstring(running, "ASSERT FAILED ON LUA EXECUTE: %s", message != nullptr ? message : "unknown");
    lua_error(running);
    return true;
}

int LuaStack::resumeTracked(lua_State* L)
{
    auto* stack = static_cast<LuaStack*>(lua_touserdata(L, lua_upvalueindex(2)));
    lua_State* thread = lua_tothread(L, 1);
    if (!thread)
        return luaL_argerror(L, 1, "coroutine expected");
    // A copy of the coroutine stays in this frame, below the library's
    // resume: whatever empties the level of that resume while the coroutine
    // runs (native code calling a handler), the coroutine is still held.
    lua_pushvalue(L, 1);
    lua_insert(L, 1);
    lua_pushvalue(L, lua_upvalueindex(1)); // the library's resume
    lua_insert(L, 2);
    stack->_runningThreads.push_back(thread);
    const int status = lua_pcall(L, lua_gettop(L) - 2, LUA_MULTRET, 0);
    stack->_runningThreads.pop_back();
    if (status != 0)
        return lua_error(L);
    return lua_gettop(L) - 1;
}

void LuaStack::trackCoroutines(lua_State* L)
{
    lua_getglobal(L, "coroutine");
    lua_getfield(L, -1, "resume");
    lua_pushlightuserdata(L, this);
    lua_pushcclosure(L, resumeTracked, 2);
    lua_setfield(L, -2, "resume");
    lua_pop(L, 1);
    // wrap on top of the tracked resume, raising the coroutine's error as is.
    static const char kWrap[] =
        "local create, resume, error = coroutine.create, coroutine.resume, error\n"
        "local function finish(ok, ...) if ok then return ... end error((...), 0) end\n"
        "coroutine.wrap = function(f) local co = create(f)\n"
        "  return function(...) return finish(resume(co, ...)) end end";
    if (luaL_dostring(L, kWrap) != 0)
        lua_pop(L, 1);
}

void LuaStack::setCipherKeyAndSign(const char* key, int keyLength, const char* sign,
                                   int signLength)
{
    clearCipherKeyAndSign();
    if (key == nullptr || keyLength <= 0 || sign == nullptr || signLength <= 0)
        return;
    _key = static_cast<char*>(std::malloc(keyLength));
    _sign = static_cast<char*>(std::malloc(signLength));
    if (_key == nullptr || _sign == nullptr) {
        clearCipherKeyAndSign();
        return;
    }
    std::memcpy(_key, key, keyLength);
    std::memcpy(_sign, sign, signLength);
    _keyLength = keyLength;
    _signLength = signLength;
    _cipherOn = true;
}

void LuaStack::clearCipherKeyAndSign()
{
    std::free(_key);
    std::free(_sign);
    _key = nullptr;
    _sign = nullptr;
    _keyLength = 0;
    _signLength = 0;
    _cipherOn = false;
}

} // namespace cocos2d
