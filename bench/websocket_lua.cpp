// A WebSocket message of 1 MiB handed to its Lua handler, binary (a table of
// its bytes) and text, through cc.WebSocket's delivery (LuaWebSocket::
// onMessage: the value built on the main state, the collector told of it,
// the filed handler called). Baseline: the same handler called with the
// same value built the obvious direct way (lua_createtable and lua_rawseti,
// or lua_pushlstring) and lua_call, nothing more. Each repetition hands a
// fixed number of messages after a full collection, so that what one
// repetition leaves does not weigh on the next.
//
// And a frame's drain of small messages (1 and 33 bytes): as many as the
// scheduler's cost budget lets through one update, each handed as a socket
// hands it (a function of its own with its cost, the message taken from a
// queue under a lock) and delivered through onMessage, updates run until
// all are delivered; baseline, a bare loop of as many Lua calls of the
// handler with the same strings. Its time per message is the drain rate a
// game can count on, its handler's own work aside. The same from sixteen
// sockets at once (the sources taking turns), and with a handler that works
// 3 µs a message (a game's decode, a sprite moved, a label set): messages a
// second a game that keeps up can take.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "BenchRatios.h"
#include "bindings/ModuleEntries.h"
#include "bindings/ProgramBindings.h"
#include "bindings/network/LuaWebSocket.h"
#include "engine/2d/Director.h"
#include "engine/base/HandedCost.h"
#include "engine/base/Log.h"
#include "engine/base/Scheduler.h"
#include "engine/base/ScriptSupport.h"
#include "script/LuaEngine.h"
#include "toluapp/tolua++.h"

namespace {

using cocos2d::network::WebSocket;

constexpr size_t kMessageSize = 1u << 20;
constexpr int kMessagesPerRepetition = 40;

struct Fixture
{
    Fixture()
    {
        installProgramLuaBindingSteps();
        auto* engine = cocos2d::LuaEngine::getInstance();
        cocos2d::ScriptEngineManager::getInstance()->setScriptEngine(engine);
        L = engine->getLuaStack()->getLuaState();
        lua_module_register_network(L);
        // A socket that never connects: only its handler is used.
        if (luaL_dostring(L, "received = 0 "
                             "function onMessage(m) received = received + #m end "
                             "sock = cc.WebSocket:create('ws://127.0.0.1:1/') "
                             "sock:registerScriptHandler(onMessage, 1)") != 0)
            std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
        lua_getglobal(L, "sock");
        socket = static_cast<LuaWebSocket*>(tolua_tousertype(L, -1, nullptr));
        lua_settop(L, 0);
        payload.resize(kMessageSize);
        for (size_t i = 0; i < payload.size(); ++i)
            payload[i] = static_cast<char>('a' + i % 26);
    }

    // Each message differs, as a server's do: equal texts are one string.
    void mark(int64_t n) { std::snprintf(payload.data(), 16, "%015llu", static_cast<unsigned long long>(n) % 1000000000000000ULL); }

    lua_State* L = nullptr;
    LuaWebSocket* socket = nullptr;
    std::string payload;
    int64_t sent = 0;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void deliver(benchmark::State& state, bool binary)
{
    Fixture& f = fixture();
    lua_gc(f.L, LUA_GCCOLLECT, 0); // before the timed loop
    for (auto _ : state) {
        f.mark(++f.sent);
        WebSocket::Data data;
        data.bytes = f.payload.data();
        data.len = static_cast<ssize_t>(f.payload.size());
        data.isBinary = binary;
        f.socket->onMessage(f.socket, data);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kMessageSize));
}

void direct(benchmark::State& state, bool binary)
{
    Fixture& f = fixture();
    lua_State* L = f.L;
    lua_gc(L, LUA_GCCOLLECT, 0); // before the timed loop
    for (auto _ : state) {
        f.mark(++f.sent);
        lua_getglobal(L, "onMessage");
        if (binary) {
            lua_createtable(L, int(f.payload.size()), 0);
            for (size_t i = 0; i < f.payload.size(); ++i) {
                lua_pushinteger(L, static_cast<unsigned char>(f.payload[i]));
                lua_rawseti(L, -2, int(i + 1));
            }
        } else {
            lua_pushlstring(L, f.payload.data(), f.payload.size());
        }
        lua_call(L, 1, 0);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kMessageSize));
}

void BM_LuaWebSocketBinary1MiB(benchmark::State& state) { deliver(state, true); }
void BM_DirectTableCall1MiB(benchmark::State& state) { direct(state, true); }
void BM_LuaWebSocketText1MiB(benchmark::State& state) { deliver(state, false); }
void BM_DirectStringCall1MiB(benchmark::State& state) { direct(state, false); }

// What a small message's handler gets: differing texts, as a server's are.
const std::vector<std::string>& smallMessages(size_t size)
{
    static std::vector<std::string> texts[2];
    std::vector<std::string>& made = texts[size == 1 ? 0 : 1];
    if (made.empty()) {
        for (int i = 0; i < 256; ++i) {
            std::string text = char('a' + i % 26) + std::to_string(i);
            text.resize(size, ' ');
            made.push_back(text);
        }
    }
    return made;
}

// As many messages of `size` bytes as one update takes.
constexpr size_t drainedAFrame(size_t size)
{
    return cocos2d::Scheduler::kQueuedCostPerUpdate /
           (cocos2d::Scheduler::kQueuedCallCost + cocos2d::handed_cost::ofText(size));
}

// Busy for `time`, as a handler doing a game's work is.
void work(std::chrono::nanoseconds time)
{
    if (time.count() == 0)
        return;
    const auto until = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < until) {
    }
}

// `count` messages of `size` bytes, handed by `sources` sockets in turn,
// delivered by as many updates as it takes.
void drainHanded(benchmark::State& state, size_t size, size_t sources, std::chrono::nanoseconds handlerWork,
                 size_t count)
{
    Fixture& f = fixture();
    const std::vector<std::string>& texts = smallMessages(size);
    auto* scheduler = new cocos2d::Scheduler();
    std::mutex mutex;
    std::vector<std::deque<std::string>> waiting(sources);
    size_t left = 0;
    lua_gc(f.L, LUA_GCCOLLECT, 0);
    for (auto _ : state) {
        for (size_t i = 0; i < count; ++i) {
            std::deque<std::string>& queue = waiting[i % sources];
            std::lock_guard<std::mutex> lock(mutex);
            queue.push_back(texts[i % texts.size()]);
            ++left;
            scheduler->performFunctionInCocosThread(
                [&, handlerWork] {
                    std::string text;
                    {
                        std::lock_guard<std::mutex> taken(mutex);
                        text = std::move(queue.front());
                        queue.pop_front();
                        --left;
                    }
                    WebSocket::Data data;
                    data.bytes = text.data();
                    data.len = static_cast<ssize_t>(text.size());
                    f.socket->onMessage(f.socket, data);
                    work(handlerWork);
                },
                cocos2d::handed_cost::ofText(size), &queue);
        }
        while (left > 0)
            scheduler->update(0);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(count));
    scheduler->release();
}

void drainDirect(benchmark::State& state, size_t size, std::chrono::nanoseconds handlerWork, size_t count)
{
    Fixture& f = fixture();
    lua_State* L = f.L;
    const std::vector<std::string>& texts = smallMessages(size);
    lua_gc(L, LUA_GCCOLLECT, 0);
    for (auto _ : state) {
        for (size_t i = 0; i < count; ++i) {
            const std::string& text = texts[i % texts.size()];
            lua_getglobal(L, "onMessage");
            lua_pushlstring(L, text.data(), text.size());
            lua_call(L, 1, 0);
            work(handlerWork);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(count));
}

constexpr std::chrono::nanoseconds kNoWork{0};
constexpr std::chrono::nanoseconds kGameHandler = std::chrono::microseconds(3);
// What a game that keeps up at 3 µs a handler takes in a frame: 2,000
// messages, 120,000 a second at 60 frames a second.
constexpr size_t kKeptUpAFrame = 2000;

void BM_FrameDrain1Byte_Handed(benchmark::State& state) { drainHanded(state, 1, 1, kNoWork, drainedAFrame(1)); }
void BM_FrameDrain1Byte_BareLuaCalls(benchmark::State& state) { drainDirect(state, 1, kNoWork, drainedAFrame(1)); }
void BM_FrameDrain33Bytes_Handed(benchmark::State& state) { drainHanded(state, 33, 1, kNoWork, drainedAFrame(33)); }
void BM_FrameDrain33Bytes_BareLuaCalls(benchmark::State& state)
{
    drainDirect(state, 33, kNoWork, drainedAFrame(33));
}
void BM_FrameDrain33BytesFrom16Sockets_Handed(benchmark::State& state)
{
    drainHanded(state, 33, 16, kNoWork, drainedAFrame(33));
}
void BM_Drain33BytesInto3usHandlers_Handed(benchmark::State& state)
{
    drainHanded(state, 33, 1, kGameHandler, kKeptUpAFrame);
}
void BM_Drain33BytesInto3usHandlersFrom16Sockets_Handed(benchmark::State& state)
{
    drainHanded(state, 33, 16, kGameHandler, kKeptUpAFrame);
}
void BM_Drain33BytesInto3usHandlers_BareLuaCalls(benchmark::State& state)
{
    drainDirect(state, 33, kGameHandler, kKeptUpAFrame);
}

double largest(const std::vector<double>& v)
{
    return *std::max_element(v.begin(), v.end());
}

// Nine repetitions, reported as their mean, median, fastest and slowest.
void nineRepetitions(benchmark::internal::Benchmark* b)
{
    b->Repetitions(9)
        ->ComputeStatistics("min", bench::fastest)
        ->ComputeStatistics("max", largest)
        ->ReportAggregatesOnly(true);
}

#define ORVANE_LUA_MESSAGE_BENCHMARK(name)                                                                    \
    BENCHMARK(name)->Unit(benchmark::kMicrosecond)->Iterations(kMessagesPerRepetition)->Apply(nineRepetitions)
ORVANE_LUA_MESSAGE_BENCHMARK(BM_LuaWebSocketBinary1MiB);
ORVANE_LUA_MESSAGE_BENCHMARK(BM_DirectTableCall1MiB);
ORVANE_LUA_MESSAGE_BENCHMARK(BM_LuaWebSocketText1MiB);
ORVANE_LUA_MESSAGE_BENCHMARK(BM_DirectStringCall1MiB);

#define ORVANE_DRAIN_BENCHMARK(name) BENCHMARK(name)->Unit(benchmark::kMillisecond)->Apply(nineRepetitions)
ORVANE_DRAIN_BENCHMARK(BM_FrameDrain1Byte_Handed);
ORVANE_DRAIN_BENCHMARK(BM_FrameDrain1Byte_BareLuaCalls);
ORVANE_DRAIN_BENCHMARK(BM_FrameDrain33Bytes_Handed);
ORVANE_DRAIN_BENCHMARK(BM_FrameDrain33Bytes_BareLuaCalls);
ORVANE_DRAIN_BENCHMARK(BM_FrameDrain33BytesFrom16Sockets_Handed);
ORVANE_DRAIN_BENCHMARK(BM_Drain33BytesInto3usHandlers_Handed);
ORVANE_DRAIN_BENCHMARK(BM_Drain33BytesInto3usHandlersFrom16Sockets_Handed);
ORVANE_DRAIN_BENCHMARK(BM_Drain33BytesInto3usHandlers_BareLuaCalls);

} // namespace

int main(int argc, char** argv)
{
    cocos2d::Director::handServicesDown();
    cocos2d::setLogSink([](const std::string&) {});
    return bench::runInterleaved(argc, argv,
                                 {{"BM_LuaWebSocketBinary1MiB", "BM_DirectTableCall1MiB"},
                                  {"BM_LuaWebSocketText1MiB", "BM_DirectStringCall1MiB"},
                                  {"BM_FrameDrain1Byte_Handed", "BM_FrameDrain1Byte_BareLuaCalls"},
                                  {"BM_FrameDrain33Bytes_Handed", "BM_FrameDrain33Bytes_BareLuaCalls"},
                                  {"BM_FrameDrain33BytesFrom16Sockets_Handed", "BM_FrameDrain33Bytes_BareLuaCalls"},
                                  {"BM_Drain33BytesInto3usHandlers_Handed", "BM_Drain33BytesInto3usHandlers_BareLuaCalls"},
                                  {"BM_Drain33BytesInto3usHandlersFrom16Sockets_Handed",
                                   "BM_Drain33BytesInto3usHandlers_BareLuaCalls"}});
}
