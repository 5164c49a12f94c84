// A bound member setter called from a LuaJIT loop, against hand-written
// lua_CFunctions doing the same work on the same object, in the same run.
// The bound call goes through the class look-up (the object's metatable
// chain), the receiver check and the reads of a generated binding. Two
// baselines: a hand-written function with the usual Lua checks
// (luaL_checkudata, luaL_checknumber) - the same work - and one with no
// checks at all, the floor of any C call from Lua. The same calls on an
// object two classes below the class that has the method show what an
// inherited method costs over an own one.
#include <benchmark/benchmark.h>

#include "BenchRatios.h"

#include "toluapp/tolua++.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

namespace {

struct Counter
{
    virtual ~Counter() = default;
    void setValue(double v) { value = v; }
    double value = 0;
};
struct Sprite : Counter
{
};

// The shape of a generated member binding: receiver read and checked, count
// checked, the number read as luaval_to_number does, the receiver returned.
// Checked either with the combined read (tolua_tousertype_checked) or with
// tolua_isusertype then tolua_tousertype.
template <bool Combined>
int lua_bench_Counter_setValue(lua_State* L)
{
    tolua_Error err;
    Counter* cobj = nullptr;
    if constexpr (Combined) {
        void* object = nullptr;
        if (!tolua_tousertype_checked(L, 1, "bench.Counter", &object, &err))
            tolua_error(L, "#ferror in function 'lua_bench_Counter_setValue'.", &err);
        cobj = static_cast<Counter*>(object);
    } else {
        if (!tolua_isusertype(L, 1, "bench.Counter", 0, &err))
            tolua_error(L, "#ferror in function 'lua_bench_Counter_setValue'.", &err);
        cobj = static_cast<Counter*>(tolua_tousertype(L, 1, nullptr));
    }
    if (!cobj)
        tolua_error(L, "invalid 'cobj' in function 'lua_bench_Counter_setValue'", nullptr);
    const int argc = lua_gettop(L) - 1;
    if (argc == 1) {
        if (!lua_isnumber(L, 2))
            tolua_error(L, "invalid arguments in function 'lua_bench_Counter_setValue'", nullptr);
        cobj->setValue(lua_tonumber(L, 2));
        lua_settop(L, 1);
        return 1;
    }
    luaL_error(L, "%s has wrong number of arguments: %d, was expecting %d \n", "bench.Counter:setValue", argc, 1);
    return 0;
}

// Hand-written, checked the usual way.
int checkedSetValue(lua_State* L)
{
    auto** box = static_cast<Counter**>(luaL_checkudata(L, 1, "bench.Counter"));
    (*box)->setValue(luaL_checknumber(L, 2));
    return 0;
}

// Hand-written, no checks.
int rawSetValue(lua_State* L)
{
    static_cast<Counter*>(*static_cast<void**>(lua_touserdata(L, 1)))->setValue(lua_tonumber(L, 2));
    return 0;
}

const char kLoops[] = R"lua(
local checked, raw = ...
bound_loop = function(obj, n) for i = 1, n do obj:setValue(i) end end
classic_loop = function(obj, n) for i = 1, n do obj:setValueClassic(i) end end
method_loop = function(obj, n) for i = 1, n do obj:rawSetValue(i) end end
checked_loop = function(obj, n) local set = checked for i = 1, n do set(obj, i) end end
raw_loop = function(obj, n) local set = raw for i = 1, n do set(obj, i) end end
)lua";

constexpr int kCallsPerIteration = 1000;

struct Fixture
{
    Fixture()
    {
        L = luaL_newstate();
        luaL_openlibs(L);
        tolua_open(L);
        tolua_usertype(L, "bench.Counter");
        tolua_usertype(L, "bench.Node");
        tolua_usertype(L, "bench.Sprite");
        tolua_beginmodule(L, nullptr);
        tolua_module(L, "bench", 0);
        tolua_beginmodule(L, "bench");
        tolua_cclass(L, "Counter", "bench.Counter", "", nullptr);
        tolua_beginmodule(L, "Counter");
        tolua_function(L, "setValue", lua_bench_Counter_setValue<true>);
        tolua_function(L, "setValueClassic", lua_bench_Counter_setValue<false>);
        tolua_function(L, "rawSetValue", rawSetValue);
        tolua_endmodule(L);
        tolua_cclass(L, "Node", "bench.Node", "bench.Counter", nullptr);
        tolua_cclass(L, "Sprite", "bench.Sprite", "bench.Node", nullptr);
        tolua_endmodule(L);
        tolua_endmodule(L);
        luaL_loadbuffer(L, kLoops, sizeof(kLoops) - 1, "=loops");
        lua_pushcfunction(L, checkedSetValue);
        lua_pushcfunction(L, rawSetValue);
        lua_call(L, 2, 0);
    }
    ~Fixture() { lua_close(L); }

    void run(const char* loop, void* object, const char* type)
    {
        lua_getglobal(L, loop);
        tolua_pushusertype(L, object, type);
        lua_pushnumber(L, kCallsPerIteration);
        if (lua_pcall(L, 2, 0, 0) != 0) {
            std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
            lua_pop(L, 1);
        }
    }

    lua_State* L;
};

void measure(benchmark::State& state, const char* loop, bool derived)
{
    Fixture fixture;
    Sprite sprite;
    Counter counter;
    Counter* object = derived ? &sprite : &counter;
    const char* type = derived ? "bench.Sprite" : "bench.Counter";
    for (auto _ : state)
        fixture.run(loop, object, type);
    benchmark::DoNotOptimize(object->value);
    if (object->value != kCallsPerIteration)
        state.SkipWithError("the loop did not reach the object");
    state.SetItemsProcessed(state.iterations() * kCallsPerIteration);
}

void BM_HandWrittenChecked(benchmark::State& state) { measure(state, "checked_loop", false); }
void BM_HandWrittenUnchecked(benchmark::State& state) { measure(state, "raw_loop", false); }
// The unchecked function reached as a method of the class: against
// BM_HandWrittenUnchecked, the cost of the class look-up alone.
void BM_LookupThenUnchecked(benchmark::State& state) { measure(state, "method_loop", false); }
void BM_LookupTwoBasesDownThenUnchecked(benchmark::State& state) { measure(state, "method_loop", true); }
void BM_BoundSetter(benchmark::State& state) { measure(state, "bound_loop", false); }
void BM_BoundSetterClassicChecks(benchmark::State& state) { measure(state, "classic_loop", false); }
void BM_BoundSetterTwoBasesDown(benchmark::State& state) { measure(state, "bound_loop", true); }
#define ORVANE_BINDING_BENCHMARK(name) \
    BENCHMARK(name)->MinTime(0.02)->Repetitions(40)->ComputeStatistics("min", bench::fastest)->ReportAggregatesOnly(true)
ORVANE_BINDING_BENCHMARK(BM_HandWrittenChecked);
ORVANE_BINDING_BENCHMARK(BM_HandWrittenUnchecked);
ORVANE_BINDING_BENCHMARK(BM_LookupThenUnchecked);
ORVANE_BINDING_BENCHMARK(BM_LookupTwoBasesDownThenUnchecked);
ORVANE_BINDING_BENCHMARK(BM_BoundSetter);
ORVANE_BINDING_BENCHMARK(BM_BoundSetterClassicChecks);
ORVANE_BINDING_BENCHMARK(BM_BoundSetterTwoBasesDown);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Every bound call against both baselines, and each call two classes below
    // the method's class against the same call on an object of that class.
    std::vector<bench::RatioPair> pairs;
    for (const char* baseline : {"BM_HandWrittenChecked", "BM_HandWrittenUnchecked"})
        for (const char* measured : {"BM_BoundSetter", "BM_BoundSetterClassicChecks", "BM_BoundSetterTwoBasesDown",
                                     "BM_LookupThenUnchecked", "BM_LookupTwoBasesDownThenUnchecked"})
            pairs.emplace_back(measured, baseline);
    pairs.emplace_back("BM_BoundSetterTwoBasesDown", "BM_BoundSetter");
    pairs.emplace_back("BM_LookupTwoBasesDownThenUnchecked", "BM_LookupThenUnchecked");
    bench::RatioReporter reporter(pairs, {"min"});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
