// pb varint encode and decode called from a LuaJIT loop, against a raw
// lua_CFunction that only reads its number argument and returns it, measured
// in the same run (ns per call = total time / calls in the loop).
#include <benchmark/benchmark.h>

#include <string>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"
}

#include "game/pb/ProtobufWire.h"

namespace {

int rawIdentity(lua_State* L)
{
    lua_pushnumber(L, luaL_checknumber(L, 1));
    return 1;
}

constexpr int kCallsPerChunk = 10000;

class LuaLoop {
public:
    explicit LuaLoop(const char* body)
    {
        L = luaL_newstate();
        luaL_openlibs(L);
        lua_register_pb(L);
        lua_register(L, "raw_identity", rawIdentity);
        luaL_dostring(L, "sink = function(s) last = s end encoded = '\\172\\2'");
        const std::string chunk = std::string("local n = ...; for i = 1, n do ") + body + " end";
        luaL_loadstring(L, chunk.c_str());
        reference = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    ~LuaLoop() { lua_close(L); }

    void Run(benchmark::State& state)
    {
        for (auto _ : state) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
            lua_pushinteger(L, kCallsPerChunk);
            if (lua_pcall(L, 1, 0, 0) != 0) {
                state.SkipWithError(lua_tostring(L, -1));
                return;
            }
        }
        state.SetItemsProcessed(state.iterations() * kCallsPerChunk);
        // Inverted rate of (calls / 1e9) per iteration: nanoseconds per call.
        state.counters["ns_per_call"] = benchmark::Counter(
            kCallsPerChunk / 1e9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    }

    lua_State* L;
    int reference;
};

void BM_RawCFunctionBaseline(benchmark::State& state)
{
    LuaLoop loop("raw_identity(i)");
    loop.Run(state);
}

void BM_PbVarintEncode(benchmark::State& state)
{
    LuaLoop loop("pb.varint_encoder(sink, i)");
    loop.Run(state);
}

void BM_PbVarintDecode(benchmark::State& state)
{
    LuaLoop loop("pb.varint_decoder(encoded, 0)");
    loop.Run(state);
}

BENCHMARK(BM_RawCFunctionBaseline);
BENCHMARK(BM_PbVarintEncode);
BENCHMARK(BM_PbVarintDecode);

} // namespace

BENCHMARK_MAIN();
