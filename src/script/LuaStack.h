#pragma once

#include <vector>

#include <cstddef>
#include <functional>
#include <string>

#include "engine/base/Ref.h"
#include "script/ScriptErrorLog.h"
#include "script/ScriptValue.h"

extern "C" {
#include "lua.h"
}

namespace cocos2d {

class __Array;

// Reads a handler's results from the top of the stack and removes them.
using LuaResultReader = std::function<void(lua_State*, int)>;

// Owns the program's one Lua state and is the only path by which native code
// runs Lua: push operations, protected calls with int results, script
// loading (see LuaScriptLoader.cpp) and the script cipher's key and sign.
//
// Call results: a number or numeric string gives its integer value, a
// boolean 1 or 0, anything else 0; a failed call gives 0 and its error, with
// its traceback, goes to the log as one line beginning kScriptErrorPrefix
// (a repeat of an error only as a count, see ScriptErrorLog). The
// global __G__TRACKBACK__, looked up at each call, runs as the message handler
// when it is a function.
constexpr const char* kScriptErrorPrefix = "[LUA ERROR] ";

class LuaStack : public Ref
{
public:
    // A stack with a fully initialised state, autoreleased.
    static LuaStack* create();
    // A stack around an existing state, without init, autoreleased.
    static LuaStack* createWithState(lua_State* L);

    virtual ~LuaStack();

    // Closes the state now, its finalizers run, whoever still holds the
    // stack (the autorelease pool until the next frame); the state stays
    // readable while they run, and is null afterwards. Once.
    void close();

    // package.path becomes "<old>;<path>/?.lua".
    virtual void addSearchPath(const char* path);
    // Inserts the loader as entry 2 of package.loaders (after preload).
    virtual void addLuaLoader(lua_CFunction func);
    // Forgets package.loaded[name] and requires it again; always 0
    // (1 and nothing done for an empty name).
    virtual int reloadModule(const char* moduleName);
    virtual void removeScriptObject(Ref* object);
    virtual void removeScriptHandler(int handler);
    // A new id for the same function (left pushed on the stack); -1 when
    // the id holds no function.
    virtual int duplicateScriptHandler(int handler);
    virtual int executeString(const char* code);
    virtual int executeScriptFile(const char* filename);
    virtual int executeGlobalFunction(const char* functionName);
    // Empties the stack of the current call level when that level is the
    // host's own (no Lua function running on the state); inside a call from
    // Lua it leaves the level to the function running there.
    virtual void clean();

    virtual void pushInt(int value);
    virtual void pushFloat(float value);
    virtual void pushLong(long value);
    virtual void pushBoolean(bool value);
    // Exactly `length` bytes, zero bytes included.
    virtual void pushString(const char* text, size_t length);
    virtual void pushString(const char* text);
    virtual void pushNil();
    virtual void pushObject(Ref* object, const char* typeName);
    virtual void pushValue(const script_value& value);
    virtual void pushValueDict(const script_value_dict& dict);
    virtual void pushValueArray(const script_value_array& array);

    // Pushes the function stored under the id; false (nothing left pushed)
    // when the id holds no function.
    virtual bool pushFunctionByHandler(int handler);
    // Calls the handler with the numArgs values on top and hands numResults
    // results to the reader. 1 after a successful call, 0 when nothing was
    // called (the arguments are dropped) or the call failed.
    virtual int executeFunction(int handler, int numArgs, int numResults,
                                const LuaResultReader& reader);
    // Calls the function below the numArgs values on top; one result.
    virtual int executeFunction(int numArgs);
    // Calls the value below the numArgs values on top, whatever it is (what
    // is no function fails as Lua's own call does), and drops its results:
    // false when it failed. The failure is reported as every call's; its
    // message, without the traceback, goes to *errorMessage when given.
    bool callFunction(int numArgs, std::string* errorMessage = nullptr);
    // Calls the handler with the numArgs values on top; whatever happened,
    // the stack is left as it was below the arguments.
    virtual int executeFunctionByHandler(int handler, int numArgs);
    // Appends the numResults results, last first, to `resultArray` as
    // __Bool, __Double, __String or engine objects ("cc.Ref" userdata);
    // other values are skipped. 1 when results were taken, else 0. The
    // stack is left as it was below the arguments.
    virtual int executeFunctionReturnArray(int handler, int numArgs, int numResults,
                                           __Array& resultArray);
    // During a Lua call raises "ASSERT FAILED ON LUA EXECUTE: <message>" as
    // a Lua error; outside any call returns false.
    virtual bool handleAssert(const char* message);
    // Copies both; any null or empty argument turns the cipher off.
    virtual void setCipherKeyAndSign(const char* key, int keyLength, const char* sign,
                                     int signLength);
    virtual void clearCipherKeyAndSign();

    bool init();
    lua_State* getLuaState() const { return _state; }

    // Compiles a chunk, deciphering it first when the cipher is on and the
    // chunk begins with the sign. Returns the luaL_loadbuffer status with the
    // function or the error message on top.
    int loadBuffer(lua_State* L, const char* chunk, size_t size, const char* chunkName);
    // The archive loader behind cc.LuaLoadChunksFromZIP: compiles every
    // entry of the archive named by the top value into package.preload.
    // Pushes true or false; no result without an argument.
    int luaLoadChunksFromZIP(lua_State* L);
    bool loadChunksFromZIP(const char* zipFilePath);

    // Number of protected calls through this stack still running.
    int callDepth() const { return _callDepth; }
    bool isCipherOn() const { return _cipherOn; }
    // Logs how often each error came again that was not said yet.
    void flushErrorLog() { _errorLog.flush(); }
    // Says a script error caught outside the stack's own calls, as theirs
    // are said; `function` tells callers apart (see ScriptErrorLog).
    void reportScriptError(const void* function, const std::string& text);

    // Once the program is to end (a script's os.exit), no script runs on:
    // the code running unwinds with an error no pcall keeps (raised again at
    // every instruction, in coroutines too) and calls from native code run
    // nothing and fail silently. Finalizers still run, the state's close too.
    void stopScripts();
    bool scriptsStopped() const { return _scriptsStopped; }
    // Raises on L the error that unwinds stopped scripts.
    static int raiseScriptsStopped(lua_State* L);
    // Whether the value at `index` is that error.
    static bool isScriptsStoppedError(lua_State* L, int index);

protected:
    LuaStack();

private:
    // Runs the function below the numArgs values on top with numResults
    // results. On failure pops the error (and message handler) and returns
    // false; on success *handlerIndex is the message handler's absolute
    // index below the results. A non-zero *handlerIndex on entry names a
    // message handler the caller has put in place already. `handler`, when
    // not 0, is the id the called function was fetched by. The message of a
    // failure, without its traceback, goes to *errorMessage when given.
    bool callProtected(int numArgs, int numResults, int* handlerIndex, int handler = 0,
                       std::string* errorMessage = nullptr);
    // Puts the handler's function below the numArgs arguments on top and
    // calls it as callProtected does. When no function is stored under the id
    // or the call fails, the stack is cut back to the top below the arguments
    // and the result is false.
    bool callHandler(int handler, int numArgs, int numResults, int* handlerIndex);
    void removeMessageHandler(int handlerIndex);
    // Replaces coroutine.resume and coroutine.wrap of L with forms that keep
    // _runningThreads, so that handleAssert raises on the running coroutine,
    // and that hold the coroutine in a frame of their own while it runs.
    void trackCoroutines(lua_State* L);
    static int resumeTracked(lua_State* L);
    // Replaces newproxy with one that notes each proxy's metatable; the
    // close guards the finalizers found there, whose errors it would drop.
    void noteFinalizers(lua_State* L);
    void guardFinalizers();
    bool chunkIsSigned(const char* chunk, size_t size) const;
    // Deciphers what follows the sign; null when implausible.
    unsigned char* decipherSigned(const char* chunk, size_t size, unsigned int* plainLength) const;

    lua_State* _state;
    bool _closing; // close() has begun: a finalizer's way back does not close again
    bool _scriptsStopped = false;
    int _callDepth;
    // The threads running Lua code through this stack, innermost last: the
    // state for each protected call, the coroutine for each resume.
    std::vector<lua_State*> _runningThreads;
    bool _cipherOn;
    char* _key;
    int _keyLength;
    char* _sign;
    int _signLength;
    // Registry references to the handler-id function table and the message
    // handler closure.
    int _functionMappingRef = 0;
    int _messageHandlerRef = 0;
    // The weak-keyed table of the proxies' metatables (noteFinalizers).
    int _proxyMetatablesRef = 0;
    ScriptErrorLog _errorLog;
};

} // namespace cocos2d
