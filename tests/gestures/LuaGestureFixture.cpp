/*
 * Gives the gesture tests a working Lua state, taken from the LuaEngine singleton in SetUp and
 * used by every helper here. Chunks pass through run, which turns Lua failures into text. eval
 * builds on it by parking its result in a global, while setGlobal and handlerOf carry native
 * layers into Lua and Lua functions out as handler ids. SetUp must come first, since L is null
 * until then.
 */
#include "LuaGestureFixture.h"

#include "bindings/ProgramBindings.h"
#include "engine/base/ScriptSupport.h"
#include "script/LuaEngine.h"
#include "script/LuaModuleRegister.h"
#include "script/LuaStack.h"
#include "script/registry/ObjectRegistry.h"
#include "toluapp/tolua++.h"

namespace {

// The engine's state gets the module steps once, as at launch: the ccui and
// extension classes the FingerGestures classes derive from are the real ones.
void registerModulesOnce(lua_State* L)
{
    static lua_State* registered = nullptr;
    // Compares state pointers, so a second test on the same state skips the module steps and a
    // different state still gets them.
    if (registered != L) {
        lua_module_register(L);
        registered = L;
    }
}

} // namespace

void LuaGestureTest::SetUp()
{
    GestureTest::SetUp();
    cocos2d::LuaEngine* engine = cocos2d::LuaEngine::getInstance();
    cocos2d::ScriptEngineManager::getInstance()->setScriptEngine(engine);
    L = engine->getLuaStack()->getLuaState();
    registerModulesOnce(L);
    lua_game_modules_register(L); // as the application delegate does
    lua_settop(L, 0);
}

void LuaGestureTest::TearDown()
{
    lua_settop(L, 0);
    GestureTest::TearDown();
}

std::string LuaGestureTest::run(const std::string& chunk)
{
    std::string error;
    // A compile error and a runtime error both leave one message on the stack, so a single branch
    // reads and pops it.
    if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
        // An error value such as a table has no string form and gives null here.
        error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(no message)";
        lua_pop(L, 1);
        // Drop Lua's "[string "..."]:<line>: " position.
        if (error.rfind("[string ", 0) == 0) {
            size_t close = error.find("]:");
            // For `[string "x"]:1: oops` the search resumes after "]:", finds the ": " behind the
            // line number, and the erase leaves "oops".
            size_t colon = close == std::string::npos ? close : error.find(": ", close + 2);
            if (colon != std::string::npos)
                error.erase(0, colon + 2);
        }
    }
    // Empties the whole stack, so a caller must not keep values on it across a run.
    lua_settop(L, 0);
    return error;
}

std::string LuaGestureTest::eval(const std::string& expression)
{
    // tostring turns nil into the text "nil", so the read below finds a string even for a missing
    // global.
    std::string error = run("__value = tostring(" + expression + ")");
    if (!error.empty())
        return "error: " + error;
    lua_getglobal(L, "__value");
    std::string value = lua_tostring(L, -1);
    lua_pop(L, 1);
    return value;
}

void LuaGestureTest::setGlobal(const char* name, FingerGestures* layer, const char* type)
{
    object_push_by_refid(L, static_cast<int>(layer->_ID), &layer->_luaID, layer, type);
    lua_setglobal(L, name);
}

int LuaGestureTest::handlerOf(const char* name)
{
    lua_getglobal(L, name);
    const int handler = refid_ref_function(L, -1, 0);
    lua_pop(L, 1);
    return handler;
}
