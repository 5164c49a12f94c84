#pragma once

// Fixture of the binding tests: the engine's one Lua state with the core
// registration, a few named engine objects as Lua globals, and a runner that
// turns whatever a snippet returns (or the error it raises) into text.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "bindings/core/cocos2dx_bindings.h"
#include "engine/2d/Node.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/ScriptSupport.h"
#include "script/LuaEngine.h"
#include "script/conversions/LuaBasicConversions.h"
#include "toluapp/tolua++.h"

namespace bindingtest {

// Text of Lua values: numbers with up to 6 significant digits, strings
// quoted, tables as {k=v,...} with sorted keys (arrays as {a,b,...}),
// userdata by the global name they were given in `names` or as <Lua type>,
// several results joined by ", ".
inline const char kDumpChunk[] = R"lua(
names = setmetatable({}, {__mode = "k"})
local function number(v)
    if v == math.floor(v) and math.abs(v) < 1e15 then return string.format("%d", v) end
    return (string.format("%.6g", v))
end
function dump(v)
    local t = type(v)
    if t == "number" then return number(v) end
    if t == "string" then return string.format("%q", v) end
    if t == "userdata" then return names[v] or ("<" .. tolua.type(v) .. ">") end
    if t ~= "table" then return tostring(v) end
    if names[v] then return names[v] end
    local n = #v
    local parts = {}
    if n > 0 then
        for i = 1, n do parts[i] = dump(v[i]) end
    else
        local keys = {}
        for k in pairs(v) do keys[#keys + 1] = tostring(k) end
        table.sort(keys)
        for i, k in ipairs(keys) do
            local value = v[k]
            if value == nil then value = v[tonumber(k)] end
            parts[i] = k .. "=" .. dump(value)
        end
    end
    return "{" .. table.concat(parts, ",") .. "}"
end
function dumpAll(...)
    local parts = {}
    for i = 1, select("#", ...) do parts[i] = dump((select(i, ...))) end
    return table.concat(parts, ", ")
end
)lua";

// Runs the snippet (its chunk named "test") and answers the text of what
// it returns, or "error: <message>" without the position prefix. Needs
// kDumpChunk loaded in the state.
inline std::string runSnippet(lua_State* L, const std::string& code)
{
    lua_settop(L, 0);
    lua_getglobal(L, "dumpAll");
    if (luaL_loadbuffer(L, code.data(), code.size(), "=test") != 0) {
        std::string message = lua_tostring(L, -1);
        lua_settop(L, 0);
        return "compile error: " + message;
    }
    if (lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
        std::string message = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(not a string)";
        lua_settop(L, 0);
        const std::string prefix = "test:";
        if (message.rfind(prefix, 0) == 0) {
            const size_t colon = message.find(": ", prefix.size());
            if (colon != std::string::npos)
                message = message.substr(colon + 2);
        }
        return "error: " + message;
    }
    lua_call(L, lua_gettop(L) - 1, 1);
    std::string text = lua_tostring(L, -1);
    lua_settop(L, 0);
    return text;
}

// The fixture over any base fixture (GLTest for the tests that draw), whose
// SetUp runs first.
template <class Base>
class LuaBindingTest : public Base
{
protected:
    void SetUp() override
    {
        Base::SetUp();
        if (::testing::Test::HasFatalFailure())
            return;
        engine = cocos2d::LuaEngine::getInstance();
        cocos2d::ScriptEngineManager::getInstance()->setScriptEngine(engine);
        L = engine->getLuaStack()->getLuaState();
        lua_settop(L, 0);
        ASSERT_EQ(luaL_dostring(L, kDumpChunk), 0) << lua_tostring(L, -1);
        lua_settop(L, 0);
    }

    void TearDown() override
    {
        releaseShared();
        Base::TearDown();
    }

    // Forgets the shared globals and drops the test's references.
    void releaseShared()
    {
        lua_settop(L, 0);
        for (const auto& name : globals) {
            lua_pushnil(L);
            lua_setglobal(L, name.c_str());
        }
        lua_gc(L, LUA_GCCOLLECT, 0);
        cocos2d::PoolManager::getInstance()->getCurrentPool()->clear();
        for (cocos2d::Ref* object : kept)
            object->release();
        kept.clear();
        globals.clear();
    }

    // Makes the object the global `name` (pushed as the engine does it) and
    // keeps a reference to it until the test ends.
    template <class T>
    T* share(const char* name, T* object, const char* luaType)
    {
        object->retain();
        kept.push_back(object);
        object_to_luaval(L, luaType, object);
        lua_setglobal(L, name);
        globals.emplace_back(name);
        const std::string naming = std::string("names[") + name + "] = '" + name + "'";
        luaL_dostring(L, naming.c_str());
        lua_settop(L, 0);
        return object;
    }

    cocos2d::Node* newNode(const char* name)
    {
        return share(name, cocos2d::Node::create(), "cc.Node");
    }

    std::string run(const std::string& code) { return runSnippet(L, code); }

    cocos2d::LuaEngine* engine = nullptr;
    lua_State* L = nullptr;
    std::vector<cocos2d::Ref*> kept;
    std::vector<std::string> globals;
};

// A Lua state of its own with nothing but the core module entry run in it:
// what the registration alone gives, before any hand-written addition.
struct CoreOnlyState
{
    CoreOnlyState()
    {
        L = luaL_newstate();
        luaL_openlibs(L);
        lua_pushvalue(L, LUA_GLOBALSINDEX); // the entry opens cc in the table on top
        entryResult = lua_core_register_all(L);
        lua_settop(L, 0);
    }
    ~CoreOnlyState() { lua_close(L); }
    CoreOnlyState(const CoreOnlyState&) = delete;
    CoreOnlyState& operator=(const CoreOnlyState&) = delete;

    // The string the chunk returns, or "error: <message>".
    std::string text(const std::string& chunk)
    {
        lua_settop(L, 0);
        if (luaL_dostring(L, chunk.c_str()) != 0) {
            std::string message = std::string("error: ") + lua_tostring(L, -1);
            lua_settop(L, 0);
            return message;
        }
        std::string result = lua_isstring(L, -1) ? lua_tostring(L, -1) : "(not text)";
        lua_settop(L, 0);
        return result;
    }

    lua_State* L;
    int entryResult;
};

class BindingTest : public LuaBindingTest<::testing::Test>
{
};

} // namespace bindingtest
