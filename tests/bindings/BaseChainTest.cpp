// Every class the running program registers reaches a root through its base
// chain: each step is a registered class, and a class of the core entry ends
// at cc.Ref or at one of the core classes registered without a base. A class
// whose base never came would stop short of a root.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "BindingFixture.h"
#include "bindings/ModuleEntries.h"
#include "engine/base/ScriptSupport.h"
#include "lua.hpp"
#include "script/LuaEngine.h"
#include "toluapp/ToluaState.h"

using bindingtest::CoreOnlyState;

namespace {

const char* const kRootClass = "tolua_commonclass";
// Bases registered as classes in a table that scripts cannot reach: the old
// root of the deprecated array class.
const std::set<std::string> kHiddenBases = {"CCObject"};
// Bases that classes name but no module declares: their classes' chains end
// at the class itself.
const std::set<std::string> kUndeclaredBases = {"ccs.ProcessBase"};

// The Lua type name tolua gave a metatable (the registry maps one to the other).
std::string typeNameOf(lua_State* L, int metatable)
{
    lua_pushvalue(L, metatable);
    lua_rawget(L, LUA_REGISTRYINDEX);
    std::string name = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
    lua_pop(L, 1);
    return name;
}

// Lua type name -> the name of its module table, for every class table in
// every global table.
std::map<std::string, std::string> registeredClasses(lua_State* L)
{
    std::map<std::string, std::string> classes;
    lua_pushnil(L);
    while (lua_next(L, LUA_GLOBALSINDEX) != 0) {
        if (lua_type(L, -2) == LUA_TSTRING && lua_istable(L, -1)) {
            const std::string module = lua_tostring(L, -2);
            lua_pushnil(L);
            while (lua_next(L, -2) != 0) {
                if (lua_istable(L, -1)) {
                    lua_getfield(L, -1, ".isclass");
                    const bool isClass = lua_toboolean(L, -1);
                    lua_pop(L, 1);
                    if (isClass && lua_getmetatable(L, -1)) {
                        const std::string type = typeNameOf(L, lua_gettop(L));
                        if (!type.empty())
                            classes.emplace(type, module);
                        lua_pop(L, 1);
                    }
                }
                lua_pop(L, 1);
            }
        }
        lua_pop(L, 1);
    }
    return classes;
}

struct Chain
{
    std::vector<std::string> steps; // the class, its base, ... up to the root
    bool reachesRoot = false;
    std::string awaitedBase; // the base the last step names, still undeclared
};

Chain baseChain(lua_State* L, const std::string& type)
{
    Chain chain;
    luaL_getmetatable(L, type.c_str());
    for (int depth = 0; depth < 64 && lua_istable(L, -1); ++depth) {
        const std::string name = typeNameOf(L, lua_gettop(L));
        if (name == kRootClass) {
            chain.reachesRoot = true;
            break;
        }
        chain.steps.push_back(name);
        if (!lua_getmetatable(L, -1))
            break;
        lua_remove(L, -2);
    }
    lua_pop(L, 1);
    if (!chain.reachesRoot && !chain.steps.empty())
        if (const toluapp::TypeInfo* last = toluapp::stateOf(L)->find(chain.steps.back().c_str()))
            chain.awaitedBase = last->awaitedBase;
    return chain;
}

std::string joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : " -> ") + name;
    return text;
}

TEST(BaseChainTest, EveryRegisteredClassReachesARootThroughRegisteredClasses)
{
    std::set<std::string> coreClasses;
    {
        CoreOnlyState core;
        for (const auto& entry : registeredClasses(core.L))
            coreClasses.insert(entry.first);
    }
    ASSERT_GT(coreClasses.count("cc.EaseBounceInOut"), 0u);

    auto* engine = cocos2d::LuaEngine::getInstance();
    cocos2d::ScriptEngineManager::getInstance()->setScriptEngine(engine);
    lua_State* L = engine->getLuaStack()->getLuaState();
    lua_settop(L, 0);
    // The program registers cocostudio too, whose classes stand on a base no
    // module declares; the studio tests register it in this state as well.
    ASSERT_EQ(lua_module_register_studio(L), 1);
    const std::map<std::string, std::string> classes = registeredClasses(L);
    for (const std::string& type : coreClasses)
        EXPECT_GT(classes.count(type), 0u) << type << " is missing from the running program";

    // The core classes registered without a base.
    const std::set<std::string> coreRoots = {"cc.Ref",      "cc.Application", "cc.AsyncTaskPool",
                                             "cc.Device",   "cc.Director",    "cc.FileUtils",
                                             "cc.TMXMapInfo", "cc.TransitionEaseScene", "cc.UserDefault"};
    for (const auto& entry : classes) {
        const std::string& type = entry.first;
        const Chain chain = baseChain(L, type);
        ASSERT_FALSE(chain.steps.empty()) << type;
        EXPECT_TRUE(chain.reachesRoot || kUndeclaredBases.count(chain.awaitedBase) > 0)
            << type << " stops short of a root: " << joined(chain.steps);
        for (const std::string& step : chain.steps)
            EXPECT_TRUE(classes.count(step) > 0 || kHiddenBases.count(step) > 0)
                << type << " stands on " << step << ", which no module registered";
        if (coreClasses.count(type)) {
            EXPECT_GT(coreRoots.count(chain.steps.back()), 0u) << type << ": " << joined(chain.steps);
        }
    }
    lua_settop(L, 0);
}

// Classes that stand on a base: the chain as the registration gives it.
TEST(BaseChainTest, ActionEaseTransitionAndGridChainsAreThoseOfTheirRegistrations)
{
    auto* engine = cocos2d::LuaEngine::getInstance();
    lua_State* L = engine->getLuaStack()->getLuaState();
    const struct
    {
        const char* type;
        const char* chain;
    } rows[] = {
        {"cc.MoveTo", "cc.MoveTo -> cc.MoveBy -> cc.ActionInterval -> cc.FiniteTimeAction -> cc.Action -> cc.Ref"},
        {"cc.ScaleBy", "cc.ScaleBy -> cc.ScaleTo -> cc.ActionInterval -> cc.FiniteTimeAction -> cc.Action -> cc.Ref"},
        {"cc.SkewBy", "cc.SkewBy -> cc.SkewTo -> cc.ActionInterval -> cc.FiniteTimeAction -> cc.Action -> cc.Ref"},
        {"cc.RotateBy", "cc.RotateBy -> cc.ActionInterval -> cc.FiniteTimeAction -> cc.Action -> cc.Ref"},
        {"cc.EaseBounceIn", "cc.EaseBounceIn -> cc.EaseBounce -> cc.ActionEase -> cc.ActionInterval -> "
                            "cc.FiniteTimeAction -> cc.Action -> cc.Ref"},
        {"cc.Speed", "cc.Speed -> cc.Action -> cc.Ref"},
        {"cc.TransitionMoveInB", "cc.TransitionMoveInB -> cc.TransitionMoveInL -> cc.TransitionScene -> cc.Scene -> "
                                 "cc.Node -> cc.Ref"},
        {"cc.TransitionEaseScene", "cc.TransitionEaseScene"},
        {"cc.FadeOutDownTiles", "cc.FadeOutDownTiles -> cc.FadeOutUpTiles -> cc.FadeOutTRTiles -> "
                                "cc.TiledGrid3DAction -> cc.GridAction -> cc.ActionInterval -> cc.FiniteTimeAction -> "
                                "cc.Action -> cc.Ref"},
        {"cc.StopGrid", "cc.StopGrid -> cc.ActionInstant -> cc.FiniteTimeAction -> cc.Action -> cc.Ref"},
        {"cc.TiledGrid3D", "cc.TiledGrid3D -> cc.GridBase -> cc.Ref"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.chain, joined(baseChain(L, row.type).steps)) << row.type;
}

// Right after the core entry, before the hand-written additions, Sequence
// and Spawn answer no create of their own or of any base.
TEST(BaseChainTest, TheCoreEntryAloneGivesSequenceAndSpawnNoCreate)
{
    CoreOnlyState core;
    lua_State* L = core.L;
    EXPECT_EQ(1, core.entryResult);
    ASSERT_EQ(0, luaL_dostring(L, "return type(cc.Sequence), type(cc.Spawn), cc.Sequence.create, cc.Spawn.create, "
                                  "type(cc.RepeatForever.create)"))
        << lua_tostring(L, -1);
    ASSERT_EQ(5, lua_gettop(L));
    EXPECT_STREQ("table", lua_tostring(L, 1));
    EXPECT_STREQ("table", lua_tostring(L, 2));
    EXPECT_TRUE(lua_isnil(L, 3));
    EXPECT_TRUE(lua_isnil(L, 4));
    EXPECT_STREQ("function", lua_tostring(L, 5));
}

} // namespace
