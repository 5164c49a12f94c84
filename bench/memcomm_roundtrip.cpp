// Two hot paths of the game client's script bridge.
//
// 1. Socket to DispatchTask: a loopback peer writes one package; the game
//    runs frames at 60 per second and its network poll (every 0.05 s, so
//    every third frame) hands the package to the Lua global DispatchTask.
//    Reported: p50 and p99 of the time from the peer's write to the end of
//    the frame that called DispatchTask. The baseline runs the same path with
//    the poll called back to back instead of on the frame clock; the gap
//    between the two is the poll interval, which dominates the latency.
// 2. pb varint encode and decode called from a LuaJIT loop, against a raw
//    lua_CFunction that only reads its number argument and returns it
//    (nanoseconds per call).
#include <benchmark/benchmark.h>

#include "BenchRatios.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"
}

#include "engine/2d/Director.h"
#include "engine/base/Scheduler.h"
#include "game/memcomm/NetworkCommunicate.h"
#include "game/memcomm/ScriptCallbacks.h"
#include "game/pb/ProtobufWire.h"
#include "support/FramedTestPeer.h"

namespace {

using Clock = std::chrono::steady_clock;

// ---- socket to DispatchTask ------------------------------------------------------

class GameClient {
public:
    GameClient()
    {
        L = GameScriptState();
        luaL_dostring(L, "delivered = 0 connected = false "
                         "function DispatchTask(command, payload) delivered = delivered + 1 end "
                         "function DispatchEvent(id, state) connected = state == 3 end");
        NetworkCommunicate::getInstance()->ConnectServer("127.0.0.1", peer.port());
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (!Global("connected") && Clock::now() < deadline)
            Frame();
        peer.waitForClients(1, std::chrono::seconds(5));
    }
    ~GameClient() { NetworkCommunicate::destroyInstance(); }

    bool Connected() { return Global("connected") != 0; }
    double Delivered() { return Global("delivered"); }

    void Frame() { cocos2d::Director::getInstance()->getScheduler()->update(1.0f / 60.0f); }

    double Global(const char* name)
    {
        lua_getglobal(L, name);
        const double value = lua_isboolean(L, -1) ? lua_toboolean(L, -1) : lua_tonumber(L, -1);
        lua_pop(L, 1);
        return value;
    }

    FramedTestPeer peer;
    lua_State* L;
};

void ReportPercentiles(benchmark::State& state, std::vector<double>& samples)
{
    if (samples.empty())
        return;
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double q) { return samples[std::min(samples.size() - 1, size_t(q * samples.size()))]; };
    state.counters["p50_ms"] = at(0.50) * 1e3;
    state.counters["p99_ms"] = at(0.99) * 1e3;
}

// Frames paced at 60 per second, as the game runs them.
void BM_SocketToDispatchTaskAt60Fps(benchmark::State& state)
{
    GameClient game;
    if (!game.Connected()) {
        state.SkipWithError("no connection");
        return;
    }
    const auto frame = std::chrono::microseconds(16667);
    std::vector<double> samples;
    auto nextFrame = Clock::now();
    for (auto _ : state) {
        const double before = game.Delivered();
        // Writes fall at different points of the poll cycle.
        std::this_thread::sleep_for(std::chrono::microseconds(samples.size() * 7919 % 50000));
        const auto written = Clock::now();
        game.peer.sendPackage(1, 0, "ping");
        while (game.Delivered() == before) {
            nextFrame = std::max(nextFrame + frame, Clock::now());
            std::this_thread::sleep_until(nextFrame);
            game.Frame();
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - written).count();
        samples.push_back(seconds);
        state.SetIterationTime(seconds);
    }
    ReportPercentiles(state, samples);
}

// Baseline: the poll called back to back, no frame clock.
void BM_SocketToDispatchTaskPolledContinuously(benchmark::State& state)
{
    GameClient game;
    if (!game.Connected()) {
        state.SkipWithError("no connection");
        return;
    }
    NetworkCommunicate* network = NetworkCommunicate::getInstance();
    std::vector<double> samples;
    for (auto _ : state) {
        const double before = game.Delivered();
        const auto written = Clock::now();
        game.peer.sendPackage(1, 0, "ping");
        while (game.Delivered() == before)
            network->MainLoop(0.0f);
        const double seconds = std::chrono::duration<double>(Clock::now() - written).count();
        samples.push_back(seconds);
        state.SetIterationTime(seconds);
    }
    ReportPercentiles(state, samples);
}

#define MEMCOMM_BENCHMARK(name, repetitions)                                                                    \
    BENCHMARK(name)                                                                                             \
        ->Repetitions(repetitions)                                                                              \
        ->ComputeStatistics("min", bench::fastest)                                                              \
        ->ComputeStatistics("max", bench::slowest)                                                              \
        ->ReportAggregatesOnly(true)
MEMCOMM_BENCHMARK(BM_SocketToDispatchTaskPolledContinuously, 3)
    ->MeasureProcessCPUTime()
    ->UseManualTime()
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);
MEMCOMM_BENCHMARK(BM_SocketToDispatchTaskAt60Fps, 3)->MeasureProcessCPUTime()->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);

// ---- pb varints through Lua -------------------------------------------------------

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
        double total = 0;
        for (auto _ : state) {
            const auto started = Clock::now();
            lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
            lua_pushinteger(L, kCallsPerChunk);
            if (lua_pcall(L, 1, 0, 0) != 0) {
                state.SkipWithError(lua_tostring(L, -1));
                return;
            }
            total += std::chrono::duration<double>(Clock::now() - started).count();
        }
        state.counters["ns_per_call"] = total * 1e9 / (double(state.iterations()) * kCallsPerChunk);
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

MEMCOMM_BENCHMARK(BM_RawCFunctionBaseline, 9);
MEMCOMM_BENCHMARK(BM_PbVarintEncode, 9);
MEMCOMM_BENCHMARK(BM_PbVarintDecode, 9);

} // namespace

int main(int argc, char** argv)
{
    cocos2d::Director::handServicesDown();
    return bench::runInterleaved(argc, argv,
                                 {{"BM_SocketToDispatchTaskAt60Fps", "BM_SocketToDispatchTaskPolledContinuously"},
                                  {"BM_PbVarintEncode", "BM_RawCFunctionBaseline"},
                                  {"BM_PbVarintDecode", "BM_RawCFunctionBaseline"}});
}
