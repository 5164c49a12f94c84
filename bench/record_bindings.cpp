// The 3D records' bindings (cc.AABB, cc.OBB, cc.Ray) called from LuaJIT
// loops: a query with a vector argument, a void setter with two, and the
// box tests taking a cc.OBB.
//
// Baseline: hand-written lua_CFunctions doing the same engine call with no
// checks (tolua_tousertype, the same vector reader, the same result),
// entered into each class table so that both are reached the same way
// (obj:method): each ratio is the binding's own cost.
#include <benchmark/benchmark.h>

#include "BenchRatios.h"

#include <cstdio>

#include "engine/2d/Director.h"
#include "engine/math/AABB.h"
#include "engine/math/OBB.h"
#include "engine/math/Ray.h"
#include "engine/base/ScriptSupport.h"
#include "bindings/ProgramBindings.h"
#include "script/LuaEngine.h"
#include "script/LuaModuleRegister.h"
#include "script/conversions/LuaBasicConversions.h"
#include "toluapp/tolua++.h"

using namespace cocos2d;

namespace {

// The loops call with a colon, so index 1 is the object and the vector is at 2. The object pointer
// is cast without asking its type, so this may only be called on a cc.AABB. The returned 1 tells
// Lua that one value, the boolean, is on the stack.
int uncheckedContainPoint(lua_State* L)
{
    Vec3 point;
    luaval_to_vec3(L, 2, &point);
    lua_pushboolean(L, static_cast<AABB*>(tolua_tousertype(L, 1, nullptr))->containPoint(point));
    return 1;
}

// Returns 0 because the setter leaves nothing for Lua; the two corners are arguments 2 and 3.
int uncheckedSet(lua_State* L)
{
    Vec3 low, high;
    luaval_to_vec3(L, 2, &low);
    luaval_to_vec3(L, 3, &high);
    static_cast<AABB*>(tolua_tousertype(L, 1, nullptr))->set(low, high);
    return 0;
}

// T is the class of the object at index 1, OBB or Ray; the argument at index 2 is an OBB in both
// cases, so one body serves both class tables.
template <class T>
int uncheckedIntersects(lua_State* L)
{
    const auto* box = static_cast<OBB*>(tolua_tousertype(L, 2, nullptr));
    lua_pushboolean(L, static_cast<T*>(tolua_tousertype(L, 1, nullptr))->intersects(*box));
    return 1;
}

// loop() pastes the call into the source text, so each case compiles to its own loop with the
// method call written straight in it and no inner function call to blur the figure. The chunk
// unpacks its arguments as box, obb, ray, p, q, n, which is the order of records followed by the
// count: a change to one needs the same change to the other and to Fixture::run. The records are
// shared by all cases, so the set cases change the box that the containPoint cases query.
const char kLoops[] = R"lua(
local function loop(body)
    return load("local box, obb, ray, p, q, n = ... for i = 1, n do " .. body .. " end")
end
checked = {
    containPoint = loop("box:containPoint(p)"),
    set = loop("box:set(p, q)"),
    obbIntersects = loop("obb:intersects(obb)"),
    rayIntersects = loop("ray:intersects(obb)"),
}
unchecked = {
    containPoint = loop("box:uncheckedContainPoint(p)"),
    set = loop("box:uncheckedSet(p, q)"),
    obbIntersects = loop("obb:uncheckedIntersects(obb)"),
    rayIntersects = loop("ray:uncheckedIntersects(obb)"),
}
records = {
    cc.AABB:new({x = -1, y = -1, z = -1}, {x = 1, y = 1, z = 1}),
    cc.OBB:new(cc.AABB:new({x = -1, y = -1, z = -1}, {x = 1, y = 1, z = 1})),
    cc.Ray:new({x = -5, y = 0, z = 0}, {x = 1, y = 0, z = 0}),
    {x = 0.5, y = 0, z = 0},
    {x = 2, y = 2, z = 2},
}
)lua";

// Calls made inside one lua_pcall, so that the cost of looking up the loop and pushing its
// arguments is spread over 1000 method calls.
constexpr int kCallsPerIteration = 1000;

// Finds the class table in the registry under its type name and stores the function in it. The
// class must be registered already, or there is no table to index. The final pop removes the table
// and leaves the stack as it was.
void addFunction(lua_State* L, const char* luaType, const char* name, lua_CFunction function)
{
    lua_pushstring(L, luaType);
    lua_rawget(L, LUA_REGISTRYINDEX);
    lua_pushcfunction(L, function);
    lua_setfield(L, -2, name);
    lua_pop(L, 1);
}

struct Fixture
{
    Fixture()
    {
        // The order matters from here: binding steps, engine, module registration, then the
        // unchecked functions, which need the class tables to exist.
        installProgramLuaBindingSteps(); // the program's binding steps, before the engine starts
        auto* engine = LuaEngine::getInstance();
        ScriptEngineManager::getInstance()->setScriptEngine(engine);
        L = engine->getLuaStack()->getLuaState();
        lua_module_register(L);
        addFunction(L, "cc.AABB", "uncheckedContainPoint", uncheckedContainPoint);
        addFunction(L, "cc.AABB", "uncheckedSet", uncheckedSet);
        addFunction(L, "cc.OBB", "uncheckedIntersects", uncheckedIntersects<OBB>);
        addFunction(L, "cc.Ray", "uncheckedIntersects", uncheckedIntersects<Ray>);
        // luaL_dostring gives 0 on success; otherwise the error message is on top of the stack,
        // where the next lines read it before the stack is emptied.
        ready = luaL_dostring(L, kLoops) == 0;
        if (!ready)
            std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
        lua_settop(L, 0);
    }

    // Calls the loop table[name] once with the five records and the count. The stack ends at the
    // height it started from, whether the call succeeds or fails, so it can be repeated without
    // growing.
    bool run(const char* table, const char* name)
    {
        lua_getglobal(L, table);
        lua_getfield(L, -1, name);
        lua_remove(L, -2);
        lua_getglobal(L, "records");
        // Kept as an absolute index, because every value pushed below would shift a relative one.
        const int records = lua_gettop(L);
        for (int i = 1; i <= 5; ++i)
            lua_rawgeti(L, records, i);
        // Taking the table out from under its five values lets them slide down to sit directly
        // above the function, as lua_pcall requires.
        lua_remove(L, records);
        lua_pushnumber(L, kCallsPerIteration);
        // Six arguments are the five records and n. On failure lua_pcall replaces them and the
        // function with one message, which is popped after printing.
        if (lua_pcall(L, 6, 0, 0) != 0) {
            std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
            lua_pop(L, 1);
            return false;
        }
        return true;
    }

    lua_State* L;
    bool ready = false;
};

// Built by the first case that runs, hence after main has called handServicesDown, and shared by
// all later ones.
Fixture& fixture()
{
    static Fixture f;
    return f;
}

void measure(benchmark::State& state, const char* table, const char* name)
{
    Fixture& f = fixture();
    if (!f.ready) {
        state.SkipWithError("the loops did not load");
        return;
    }
    for (auto _ : state)
        if (!f.run(table, name)) {
            // SkipWithError does not leave the loop by itself, so the break is needed.
            state.SkipWithError("the loop failed");
            break;
        }
    // Counts single method calls, not loop runs: 50 iterations give 50 000 items.
    state.SetItemsProcessed(state.iterations() * kCallsPerIteration);
}

void BM_UncheckedAABBContainPoint(benchmark::State& s) { measure(s, "unchecked", "containPoint"); }
void BM_AABBContainPoint(benchmark::State& s) { measure(s, "checked", "containPoint"); }
void BM_UncheckedAABBSet(benchmark::State& s) { measure(s, "unchecked", "set"); }
void BM_AABBSet(benchmark::State& s) { measure(s, "checked", "set"); }
void BM_UncheckedOBBIntersects(benchmark::State& s) { measure(s, "unchecked", "obbIntersects"); }
void BM_OBBIntersects(benchmark::State& s) { measure(s, "checked", "obbIntersects"); }
void BM_UncheckedRayIntersects(benchmark::State& s) { measure(s, "unchecked", "rayIntersects"); }
void BM_RayIntersects(benchmark::State& s) { measure(s, "checked", "rayIntersects"); }
#define RECORD_BENCHMARK(name)                                                                                      \
    BENCHMARK(name)->MinTime(0.02)->Repetitions(30)->ComputeStatistics("min", bench::fastest)->ComputeStatistics(   \
        "max", bench::slowest)->ReportAggregatesOnly(true)
RECORD_BENCHMARK(BM_UncheckedAABBContainPoint);
RECORD_BENCHMARK(BM_AABBContainPoint);
RECORD_BENCHMARK(BM_UncheckedAABBSet);
RECORD_BENCHMARK(BM_AABBSet);
RECORD_BENCHMARK(BM_UncheckedOBBIntersects);
RECORD_BENCHMARK(BM_OBBIntersects);
RECORD_BENCHMARK(BM_UncheckedRayIntersects);
RECORD_BENCHMARK(BM_RayIntersects);

} // namespace

int main(int argc, char** argv)
{
    cocos2d::Director::handServicesDown();
    // Each pair names the measured case first and its baseline second, as strings that must match
    // the registered function names. "min" and "max" are the statistics added in RECORD_BENCHMARK.
    return bench::runInterleaved(argc, argv,
                                 {{"BM_AABBContainPoint", "BM_UncheckedAABBContainPoint"},
                                  {"BM_AABBSet", "BM_UncheckedAABBSet"},
                                  {"BM_OBBIntersects", "BM_UncheckedOBBIntersects"},
                                  {"BM_RayIntersects", "BM_UncheckedRayIntersects"}},
                                 {"min", "median", "max"});
}
