// Vec2 crossing the Lua boundary through the conversions, and a table of
// settings read as a ValueMap, each against a hand-written raw-access reader
// (and writer) measured in the same run.
#include <benchmark/benchmark.h>

#include <string>

#include "BenchRatios.h"
#include "lua.hpp"
#include "engine/2d/Director.h"
#include "script/conversions/LuaBasicConversions.h"

namespace {

// Ties a Lua state to a scope: the constructor opens it with the standard libraries and the
// destructor closes it. Each benchmark makes its own, so its stack starts empty and the first
// value pushed sits at index 1.
struct LuaState {
    LuaState() : L(luaL_newstate()) { luaL_openlibs(L); }
    ~LuaState() { lua_close(L); }
    lua_State* L;
};

// The baseline: no metamethods, no checks beyond the table test.
void rawWriteVec2(lua_State* L, const cocos2d::Vec2& v)
{
    // The size hints ask for no array slots and two hash slots, so storing x and y does not make
    // the table grow.
    lua_createtable(L, 0, 2);
    lua_pushliteral(L, "x");
    lua_pushnumber(L, v.x);
    // With key and value pushed, the table lies at -3. The raw set pops both, which puts the table
    // back on top for the next field.
    lua_rawset(L, -3);
    lua_pushliteral(L, "y");
    lua_pushnumber(L, v.y);
    lua_rawset(L, -3);
}

// The index has to be absolute: the key is pushed before the table is read, and a negative index
// would then point at another slot. A value that is not a table returns false and leaves the
// output as it was; a missing field reads as 0.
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

// The baseline of the Value readers: the same kinds and table shapes, raw
// access, no bounds, no log.
cocos2d::Value rawReadValue(lua_State* L, int index);

cocos2d::ValueVector rawReadVector(lua_State* L, int index)
{
    cocos2d::ValueVector vector;
    const size_t length = lua_objlen(L, index);
    for (size_t i = 1; i <= length; ++i) {
        // The element lands on top of the stack, and its absolute position from lua_gettop is what
        // the recursive read needs. Nil elements are left out, so the vector can be shorter than
        // the length Lua reports.
        lua_rawgeti(L, index, static_cast<int>(i));
        if (!lua_isnil(L, -1))
            vector.push_back(rawReadValue(L, lua_gettop(L)));
        lua_pop(L, 1);
    }
    return vector;
}

cocos2d::ValueMap rawReadMap(lua_State* L, int index)
{
    cocos2d::ValueMap map;
    // A nil key starts the traversal. Each lua_next pops the previous key and pushes the next key
    // and its value; at the end it pushes nothing, so the stack is level again.
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        // The type is tested before lua_tolstring because that call turns a number key into a
        // string in place, which would confuse lua_next. Entries with other key types are skipped.
        if (lua_type(L, -2) == LUA_TSTRING) {
            size_t length = 0;
            const char* key = lua_tolstring(L, -2, &length);
            map[std::string(key, length)] = rawReadValue(L, lua_gettop(L));
        }
        // Only the value is popped; the key must stay for the next lua_next.
        lua_pop(L, 1);
    }
    return map;
}

// Tables recurse through the vector and map readers, and the recursion ends at plain values, so
// the input has to be a finite tree.
cocos2d::Value rawReadValue(lua_State* L, int index)
{
    switch (lua_type(L, index)) {
    case LUA_TTABLE: {
        // The element at 1 decides the shape: {10, 20} becomes a vector, while {name = 'jade'} and
        // an empty table become maps.
        lua_rawgeti(L, index, 1);
        const bool isArray = !lua_isnil(L, -1);
        lua_pop(L, 1);
        return isArray ? cocos2d::Value(rawReadVector(L, index)) : cocos2d::Value(rawReadMap(L, index));
    }
    case LUA_TSTRING: {
        size_t length = 0;
        const char* text = lua_tolstring(L, index, &length);
        // Passing the length keeps zero bytes inside the string.
        return cocos2d::Value(std::string(text, length));
    }
    case LUA_TBOOLEAN:
        return cocos2d::Value(lua_toboolean(L, index) != 0);
    case LUA_TNUMBER:
        return cocos2d::Value(static_cast<double>(lua_tonumber(L, index)));
    default:
        return cocos2d::Value();
    }
}

// A game's saved settings: names, numbers, switches and a few lists.
void pushSettings(lua_State* L)
{
    // The chunk's one result stays on the stack, at index 1 of a fresh state. It has 23 top-level
    // entries: six written out, sixteen from the loop and the list "recent". The loop's strings
    // are 25 or 26 characters long, such as 24 letters and "1" for key1.
    luaL_dostring(L, "local t = {player = 'Velmora', level = 12, music = true, volume = 0.5, "
                     "slots = {'a', 'b', 'c', 'd'}, scores = {10, 20, 30, 40, 50, 60, 70, 80}} "
                     "for i = 1, 16 do t['key' .. i] = string.rep('v', 24) .. i end "
                     "t.recent = {{name = 'jade', seat = 2}, {name = 'amber', seat = 4}} "
                     "return t");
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
        // Popping the table each time keeps the stack level, however many iterations run.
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
    // The table is written once, before the loop, so only the reading is timed. It is the state's
    // first value, hence the index 1 below.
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

void BM_ValueMapRead_Conversions(benchmark::State& state)
{
    LuaState lua;
    pushSettings(lua.L);
    for (auto _ : state) {
        // A new map for each iteration keeps its filling and destruction inside the timing, as in
        // the raw variant, and no entries carry over from the previous pass.
        cocos2d::ValueMap map;
        benchmark::DoNotOptimize(luaval_to_ccvaluemap(lua.L, 1, &map));
        benchmark::DoNotOptimize(map);
    }
}
CONVERSIONS_BENCHMARK(BM_ValueMapRead_Conversions);

void BM_ValueMapRead_HandWrittenRaw(benchmark::State& state)
{
    LuaState lua;
    pushSettings(lua.L);
    for (auto _ : state) {
        cocos2d::ValueMap map = rawReadMap(lua.L, 1);
        benchmark::DoNotOptimize(map);
    }
}
CONVERSIONS_BENCHMARK(BM_ValueMapRead_HandWrittenRaw);

}  // namespace

int main(int argc, char** argv)
{
    cocos2d::Director::handServicesDown();
    return bench::runInterleaved(argc, argv,
                                 {{"BM_Vec2RoundTrip_Conversions", "BM_Vec2RoundTrip_HandWrittenRaw"},
                                  {"BM_Vec2Read_Conversions", "BM_Vec2Read_HandWrittenRaw"},
                                  {"BM_ValueMapRead_Conversions", "BM_ValueMapRead_HandWrittenRaw"}});
}
