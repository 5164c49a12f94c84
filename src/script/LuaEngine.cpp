#include "script/LuaEngine.h"

#include <cstdlib>

#include "engine/2d/Director.h"
#include "engine/base/Ref.h"
#include "script/touch/LuaEventNode.h"

extern "C" {
#include "lauxlib.h"
}

namespace cocos2d {

namespace {

LuaEngine* g_luaEngine = nullptr;
// The engine whose state is being closed: what its finalizers ask for is
// this one, never a new engine, and destroying it again does nothing.
LuaEngine* g_closingEngine = nullptr;

// Leaves the current level of the stack as it was found: the engine may be
// called while Lua code runs (a binding, a coroutine's resume), whose slots
// below are not its own.
class StackLevel
{
public:
    explicit StackLevel(lua_State* L) : _state(L), _top(lua_gettop(L)) {}
    ~StackLevel()
    {
        if (lua_gettop(_state) > _top)
            lua_settop(_state, _top);
    }
    StackLevel(const StackLevel&) = delete;
    StackLevel& operator=(const StackLevel&) = delete;

private:
    lua_State* _state;
    int _top;
};

bool g_exitRequested = false;
int g_exitStatus = EXIT_SUCCESS;

// os.exit with the Lua library's statuses; the process does not end here,
// under the script, with a window, its GL context and workers still open:
// the scripts stop and the director ends, and the program's own end closes
// everything before it exits with the status.
int exitAtTheProgramsEnd(lua_State* L)
{
    int status = EXIT_SUCCESS;
    if (lua_isboolean(L, 1))
        status = lua_toboolean(L, 1) ? EXIT_SUCCESS : EXIT_FAILURE;
    else if (lua_isnumber(L, 1))
        status = static_cast<int>(lua_tointeger(L, 1));
    else if (!lua_isnoneornil(L, 1)) // named here: a C closure has no name of its own in the message
        return luaL_error(L, "bad argument #1 to 'exit' (number expected, got %s)", luaL_typename(L, 1));
    g_exitRequested = true;
    g_exitStatus = status;
    // While the state closes (a finalizer's os.exit) the director is gone
    // and the scripts end anyway.
    if (g_luaEngine != nullptr) {
        g_luaEngine->getLuaStack()->stopScripts();
        if (Director::hasInstance())
            Director::getInstance()->end();
    }
    return LuaStack::raiseScriptsStopped(L);
}

} // namespace

LuaEngine* LuaEngine::getInstance()
{
    if (g_luaEngine == nullptr && g_closingEngine != nullptr)
        return g_closingEngine;
    if (g_luaEngine == nullptr) {
        g_luaEngine = new LuaEngine();
        LuaStack* stack = LuaStack::create();
        stack->retain();
        g_luaEngine->_stack = stack;
        lua_State* L = stack->getLuaState();
        lua_getglobal(L, "os");
        if (lua_istable(L, -1)) {
            lua_pushcfunction(L, exitAtTheProgramsEnd);
            lua_setfield(L, -2, "exit");
        }
        lua_pop(L, 1);
    }
    return g_luaEngine;
}

bool LuaEngine::exitRequested()
{
    return g_exitRequested;
}

int LuaEngine::exitStatus()
{
    return g_exitStatus;
}

void LuaEngine::destroyInstance()
{
    LuaEngine* engine = g_luaEngine;
    if (engine == nullptr)
        return;
    // Cleared before the state closes: an os.exit from a finalizer of the
    // close finds no engine to stop.
    g_luaEngine = nullptr;
    g_closingEngine = engine;
    // Objects the closing frees reach no script engine on their way out.
    ScriptEngineManager* manager = ScriptEngineManager::getInstance();
    if (manager->getScriptEngine() == engine)
        manager->removeScriptEngine();
    delete engine;
    g_closingEngine = nullptr;
}

LuaEngine::~LuaEngine()
{
    // Closed here, not when the stack's last holder lets go: the stack may
    // still wait in the autorelease pool (an os.exit before the first frame).
    if (_stack != nullptr)
        _stack->close();
    CC_SAFE_RELEASE_NULL(_stack);
    if (g_luaEngine == this)
        g_luaEngine = nullptr;
}

void LuaEngine::removeScriptObject(Ref* object)
{
    if (_stack != nullptr)
        _stack->removeScriptObject(object);
    ScriptHandlerMgr::getInstance()->removeObjectAllHandlers(object);
    LuaNodeManager::nodeDestroyed(object);
}

void LuaEngine::removeObjectHandlers(Ref* object)
{
    ScriptHandlerMgr::getInstance()->removeObjectAllHandlers(object);
    LuaNodeManager::nodeDestroyed(object);
}

void LuaEngine::removeScriptHandler(int handler)
{
    if (_stack != nullptr)
        _stack->removeScriptHandler(handler);
}

int LuaEngine::duplicateScriptHandler(int handler)
{
    const StackLevel level(_stack->getLuaState());
    return _stack->duplicateScriptHandler(handler);
}

int LuaEngine::executeString(const char* code)
{
    const StackLevel level(_stack->getLuaState());
    return _stack->executeString(code);
}

int LuaEngine::executeScriptFile(const char* filename)
{
    const StackLevel level(_stack->getLuaState());
    return _stack->executeScriptFile(filename);
}

int LuaEngine::executeGlobalFunction(const char* functionName)
{
    const StackLevel level(_stack->getLuaState());
    return _stack->executeGlobalFunction(functionName);
}

bool LuaEngine::handleAssert(const char* message)
{
    // Raises during a call, so nothing here may wait for a return.
    const bool handled = _stack->handleAssert(message);
    _stack->clean();
    return handled;
}

bool LuaEngine::parseConfig(int configType, const std::string& text)
{
    lua_State* L = _stack->getLuaState();
    lua_getglobal(L, "__onParseConfig");
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    _stack->pushInt(configType);
    _stack->pushString(text.c_str());
    return _stack->executeFunction(2) != 0;
}

void LuaEngine::addSearchPath(const char* path)
{
    _stack->addSearchPath(path);
}

void LuaEngine::addLuaLoader(lua_CFunction func)
{
    _stack->addLuaLoader(func);
}

int LuaEngine::reloadModule(const char* moduleName)
{
    return _stack->reloadModule(moduleName);
}

int LuaEngine::callAndClean(int handler, int numArgs)
{
    return _stack->executeFunctionByHandler(handler, numArgs);
}

int LuaEngine::executeSchedule(int handler, float elapsed, Node*)
{
    if (handler == 0)
        return 0;
    _stack->pushFloat(elapsed);
    return callAndClean(handler, 1);
}

int LuaEngine::executeEvent(int handler, const char* eventName, Ref* source,
                            const char* sourceClassName)
{
    _stack->pushString(eventName);
    if (source == nullptr)
        return callAndClean(handler, 1);
    _stack->pushObject(source, sourceClassName != nullptr ? sourceClassName : "cc.Ref");
    return callAndClean(handler, 2);
}

int LuaEngine::sendEvent(script_event* event)
{
    if (event == nullptr)
        return 0;
    switch (event->type) {
    case NODE_EVENT:
        return handleNodeEvent(event->data);
    case MENU_CLICKED_EVENT:
        return handleMenuClickedEvent(event->data);
    case CALLFUNC_EVENT:
        return handleCallFuncEvent(event->data);
    case SCHEDULE_EVENT:
        return handleScheduleEvent(event->data);
    case TOUCH_EVENT:
        return handleTouchEvent(event->data);
    case TOUCHES_EVENT:
        return handleTouchesEvent(event->data);
    case KEYPAD_EVENT:
        return handleKeypadEvent(event->data);
    case ACCELEROMETER_EVENT:
        return handleAccelerometerEvent(event->data);
    case CONTROL_EVENT:
        return handleControlEvent(event->data);
    case COMMON_EVENT:
        return handleCommonEvent(event->data);
    }
    return 0;
}

int LuaEngine::handleEvent(handler_type type, void* data)
{
    switch (type) {
    case handler_type::SCROLLVIEW_SCROLL:
    case handler_type::SCROLLVIEW_ZOOM:
        return handleScrollViewEvent(type, data);
    case handler_type::TABLECELL_TOUCHED:
    case handler_type::TABLECELL_HIGHLIGHT:
    case handler_type::TABLECELL_UNHIGHLIGHT:
    case handler_type::TABLECELL_WILL_RECYCLE:
        return handleTableViewCellEvent(type, data);
    case handler_type::ASSETSMANAGER_PROGRESS:
    case handler_type::ASSETSMANAGER_SUCCESS:
    case handler_type::ASSETSMANAGER_ERROR:
        return handleAssetsManagerEvent(type, data);
    case handler_type::ARMATURE_EVENT:
        return handleArmatureEvent(type, data);
    case handler_type::EVENT_ACCELERATION:
        return handleAccelerationListenerEvent(type, data);
    case handler_type::EVENT_CUSTOM:
        return handleCustomListenerEvent(type, data);
    case handler_type::EVENT_KEYBOARD_PRESSED:
    case handler_type::EVENT_KEYBOARD_RELEASED:
        return handleKeyboardListenerEvent(type, data);
    case handler_type::EVENT_TOUCH_BEGAN:
    case handler_type::EVENT_TOUCH_MOVED:
    case handler_type::EVENT_TOUCH_ENDED:
    case handler_type::EVENT_TOUCH_CANCELLED:
        return handleTouchListenerEvent(type, data);
    case handler_type::EVENT_TOUCHES_BEGAN:
    case handler_type::EVENT_TOUCHES_MOVED:
    case handler_type::EVENT_TOUCHES_ENDED:
    case handler_type::EVENT_TOUCHES_CANCELLED:
        return handleTouchesListenerEvent(type, data);
    case handler_type::EVENT_MOUSE_DOWN:
    case handler_type::EVENT_MOUSE_UP:
    case handler_type::EVENT_MOUSE_MOVE:
    case handler_type::EVENT_MOUSE_SCROLL:
        return handleMouseListenerEvent(type, data);
    default:
        return 0;
    }
}

int LuaEngine::handleEvent(handler_type type, void* data, int numResults,
                           const LuaResultReader& reader)
{
    if (numResults <= 0 || data == nullptr)
        return 0;
    auto* record = static_cast<script_object_data*>(data);
    if (record->nativeObject == nullptr)
        return 0;

    // Each question has its fixed argument and result counts.
    int numArgs = 0;
    int resultsRequested = 0;
    switch (type) {
    case handler_type::TABLECELL_SIZE_FOR_INDEX:
        numArgs = 2;
        resultsRequested = 2;
        break;
    case handler_type::TABLECELL_AT_INDEX:
        numArgs = 2;
        resultsRequested = 1;
        break;
    case handler_type::TABLEVIEW_CELL_COUNT:
        numArgs = 1;
        resultsRequested = 1;
        break;
    default:
        return 0;
    }
    // Only the index questions read the value; the cell count needs none.
    const auto* index = static_cast<const lua_tableview_index_data*>(record->value);
    if (numArgs == 2 && (index == nullptr || index->index == nullptr))
        return 0;
    const int handler = ScriptHandlerMgr::getInstance()->getObjectHandler(record->nativeObject, type);
    if (handler == 0)
        return 0;

    _stack->pushObject(static_cast<Ref*>(record->nativeObject), "cc.TableView");
    if (numArgs == 2)
        _stack->pushLong(long(*index->index));
    return _stack->executeFunction(handler, numArgs, resultsRequested, reader);
}

} // namespace cocos2d
