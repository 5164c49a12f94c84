#pragma once

#include <string>

#include "engine/base/ScriptSupport.h"
#include "script/LuaEventData.h"
#include "script/LuaStack.h"
#include "script/ScriptHandlerMgr.h"

namespace cocos2d {

class __NotificationCenter;

// The program's script engine: the engine reaches scripts through it, and it
// reaches Lua only through its one stack. Events are dispatched to the Lua
// handler that ScriptHandlerMgr keeps for (object, handler type); a missing
// record, object or handler gives 0 and calls nothing.
class LuaEngine : public ScriptEngineProtocol
{
public:
    // The first call publishes the engine and then creates its stack, so
    // code running during the stack's init gets the engine without a stack.
    static LuaEngine* getInstance();
    // Ends the engine (no longer the script engine) and closes its Lua
    // state: every object's collector runs, the C modules' buffers are
    // freed. At the program's end.
    static void destroyInstance();

    // A script's os.exit(status) stops the scripts (LuaStack::stopScripts)
    // and ends the director, so that the program closes as at its own end,
    // then exits with the status. The last os.exit's status holds (one in a
    // finalizer of the close comes after the first).
    static bool exitRequested();
    static int exitStatus();

    virtual ~LuaEngine();

    LuaStack* getLuaStack() const { return _stack; }

    int getScriptType() override { return kScriptTypeLua; }
    void removeScriptObject(Ref* object) override;
    void removeObjectHandlers(Ref* object) override;
    void removeScriptHandler(int handler) override;
    int duplicateScriptHandler(int handler) override;
    int executeString(const char* code) override;
    int executeScriptFile(const char* filename) override;
    int executeGlobalFunction(const char* functionName) override;
    int sendEvent(script_event* event) override;
    bool handleAssert(const char* message) override;
    // Calls the global __onParseConfig(type, text); false when it is absent
    // or yields 0.
    bool parseConfig(int configType, const std::string& text) override;

    virtual void addSearchPath(const char* path);
    virtual void addLuaLoader(lua_CFunction func);
    virtual int reloadModule(const char* moduleName);
    // Calls the observer handler registered under the name with the name.
    virtual int executeNotificationEvent(__NotificationCenter* center, const char* name);
    // Calls the handler with the elapsed time; the node is not passed.
    virtual int executeSchedule(int handler, float elapsed, Node* node = nullptr);
    // Calls the handler with the name and, when given, the source under its
    // class name ("cc.Ref" without one).
    virtual int executeEvent(int handler, const char* eventName, Ref* source = nullptr,
                             const char* sourceClassName = nullptr);
    // The table view data source questions; results go to the reader.
    virtual int handleEvent(handler_type type, void* data, int numResults,
                            const LuaResultReader& reader);
    // The listener and delegate handler types; data is a script_object_data.
    virtual int handleEvent(handler_type type, void* data);

    static constexpr int kScriptTypeLua = 1;

private:
    LuaEngine() = default;

    int handleNodeEvent(void* data);
    int handleMenuClickedEvent(void* data);
    int handleCallFuncEvent(void* data);
    int handleScheduleEvent(void* data);
    int handleTouchEvent(void* data);
    int handleTouchesEvent(void* data);
    int handleKeypadEvent(void* data);
    int handleAccelerometerEvent(void* data);
    int handleControlEvent(void* data);
    int handleCommonEvent(void* data);

    int handleScrollViewEvent(handler_type type, void* data);
    int handleTableViewCellEvent(handler_type type, void* data);
    int handleAssetsManagerEvent(handler_type type, void* data);
    int handleArmatureEvent(handler_type type, void* data);
    int handleAccelerationListenerEvent(handler_type type, void* data);
    int handleCustomListenerEvent(handler_type type, void* data);
    int handleKeyboardListenerEvent(handler_type type, void* data);
    int handleTouchListenerEvent(handler_type type, void* data);
    int handleTouchesListenerEvent(handler_type type, void* data);
    int handleMouseListenerEvent(handler_type type, void* data);

    // Calls the handler with the numArgs values on top and drops them; the
    // stack below them stays as it was.
    int callAndClean(int handler, int numArgs);

    LuaStack* _stack = nullptr;
};

} // namespace cocos2d
