// Vec2 crossing the Lua boundary through the conversions, against a
// hand-written raw-access reader and writer measured in the same run.
#include <benchmark/benchmark.h>

#include "BenchRatios.h"
#include "lua.hpp"
#include "engine/2d/Director.h"
#include "script/conversions/LuaBasicConversions.h"

namespace {

struct LuaState {
    LuaState() : L(luaL_newstate()) { luaL_openlibs(L); }
    ~LuaState() { lua_close(L); }
    lua_State* L;
};

// The baseline: no metamethods, no checks beyond the table test.
void rawWriteVec2(lua_State* L, const cocos2d::Vec2& v)
{
    lua_createtable(L, 0, 2);
    lua_pushliteral(L, "x");
    lua_pushnumber(L, v.x);
    lua_rawset(L, -3);
    lua_pushliteral(L, "y");
    lua_pushnumber(L, v.y);
    lua_rawset(L, -3);
}

bool rawReadVec2(lua_State* L, int index, cocos2d::Vec2* out)
{
    if (!lua_istable(L, index))
        return false;
    lua_pushliteral(L, "x");
    lua_rawget(L, index);
    out->x = static_cast<float>(lua_tonumber(L, -1));
    lua_pop(L, 1);
    lua_pushliteral(L, "y");
    lua_rawget(L, index);
    out->y = static_cast<float>(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return true;
}

#define CONVERSIONS_BENCHMARK(name)                                                                             \
    BENCHMARK(name)                                                                                             \
        ->Repetitions(9)                                                                                        \
        ->ComputeStatistics("min", bench::fastest)                                                              \
        ->ComputeStatistics("max", bench::slowest)                                                              \
        ->ReportAggregatesOnly(true)

void BM_Vec2RoundTrip_Conversions(benchmark::State& state)
{
    LuaState lua;
    cocos2d::Vec2 v(1.5f, -2.0f), back;
    for (auto _ : state) {
        vec2_to_luaval(lua.L, v);
        benchmark::DoNotOptimize(luaval_to_vec2(lua.L, lua_gettop(lua.L), &back));
        lua_pop(lua.L, 1);
    }
    benchmark::DoNotOptimize(back);
}
CONVERSIONS_BENCHMARK(BM_Vec2RoundTrip_Conversions);

void BM_Vec2RoundTrip_HandWrittenRaw(benchmark::State& state)
{
    LuaState lua;
    cocos2d::Vec2 v(1.5f, -2.0f), back;
    for (auto _ : state) {
        rawWriteVec2(lua.L, v);
        benchmark::DoNotOptimize(rawReadVec2(lua.L, lua_gettop(lua.L), &back));
        lua_pop(lua.L, 1);
    }
    benchmark::DoNotOptimize(back);
}
CONVERSIONS_BENCHMARK(BM_Vec2RoundTrip_HandWrittenRaw);

void BM_Vec2Read_Conversions(benchmark::State& state)
{
    LuaState lua;
    rawWriteVec2(lua.L, cocos2d::Vec2(1.5f, -2.0f));
    cocos2d::Vec2 back;
    for (auto _ : state)
        benchmark::DoNotOptimize(luaval_to_vec2(lua.L, 1, &back));
    benchmark::DoNotOptimize(back);
}
CONVERSIONS_BENCHMARK(BM_Vec2Read_Conversions);

void BM_Vec2Read_HandWrittenRaw(benchmark::State& state)
{
    LuaState lua;
    rawWriteVec2(lua.L, cocos2d::Vec2(1.5f, -2.0f));
    cocos2d::Vec2 back;
    for (auto _ : state)
        benchmark::DoNotOptimize(rawReadVec2(lua.L, 1, &back));
    benchmark::DoNotOptimize(back);
}
CONVERSIONS_BENCHMARK(BM_Vec2Read_HandWrittenRaw);

}  // namespace

int main(int argc, char** argv)
{
    cocos2d::Director::handServicesDown();
    return bench::runInterleaved(argc, argv,
                                 {{"BM_Vec2RoundTrip_Conversions", "BM_Vec2RoundTrip_HandWrittenRaw"},
                                  {"BM_Vec2Read_Conversions", "BM_Vec2Read_HandWrittenRaw"}});
}
