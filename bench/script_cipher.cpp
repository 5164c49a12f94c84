// Hot paths of the Lua host: deciphering script chunks (against a memcpy of
// the same bytes) and a handler call through the stack (against a bare
// lua_pcall of the same function). Ratios are printed after the runs.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "script/LuaEngine.h"
#include "script/registry/ObjectRegistry.h"
#include "script/xxtea.h"

extern "C" {
#include "lauxlib.h"
}

namespace {

const unsigned char kKey[] = "bench6";

std::vector<unsigned char> sealedInput(size_t size)
{
    std::vector<unsigned char> plain(size);
    for (size_t i = 0; i < size; ++i)
        plain[i] = static_cast<unsigned char>(i * 31 + 7);
    unsigned length = 0;
    unsigned char* sealed = xxtea_encrypt(plain.data(), unsigned(size), kKey, 6, &length);
    std::vector<unsigned char> out(sealed, sealed + length);
    std::free(sealed);
    return out;
}

void BM_XxteaDecrypt(benchmark::State& state)
{
    const std::vector<unsigned char> sealed = sealedInput(size_t(state.range(0)));
    for (auto _ : state) {
        unsigned length = 0;
        unsigned char* plain = xxtea_decrypt(sealed.data(), unsigned(sealed.size()), kKey, 6, &length);
        benchmark::DoNotOptimize(plain);
        std::free(plain);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_XxteaDecrypt)->Arg(64 << 10)->Arg(1 << 20);

// What a decipher costs at least: a new buffer holding a copy of the input.
void BM_MemcpyBaseline(benchmark::State& state)
{
    const std::vector<unsigned char> sealed = sealedInput(size_t(state.range(0)));
    for (auto _ : state) {
        auto* copy = static_cast<unsigned char*>(std::malloc(sealed.size() + 1));
        std::memcpy(copy, sealed.data(), sealed.size());
        benchmark::DoNotOptimize(copy);
        benchmark::ClobberMemory();
        std::free(copy);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_MemcpyBaseline)->Arg(64 << 10)->Arg(1 << 20);

int addFunctionHandler(lua_State* L)
{
    luaL_dostring(L, "return function(a, b) return a + b end");
    const int handler = refid_ref_function(L, -1, 0);
    lua_settop(L, 0);
    return handler;
}

void BM_ExecuteFunctionByHandler(benchmark::State& state)
{
    cocos2d::LuaStack* stack = cocos2d::LuaEngine::getInstance()->getLuaStack();
    const int handler = addFunctionHandler(stack->getLuaState());
    for (auto _ : state) {
        stack->pushInt(2);
        stack->pushInt(3);
        benchmark::DoNotOptimize(stack->executeFunctionByHandler(handler, 2));
    }
    stack->removeScriptHandler(handler);
}
BENCHMARK(BM_ExecuteFunctionByHandler);

void BM_BarePcall(benchmark::State& state)
{
    lua_State* L = cocos2d::LuaEngine::getInstance()->getLuaStack()->getLuaState();
    luaL_dostring(L, "return function(a, b) return a + b end");
    for (auto _ : state) {
        lua_pushvalue(L, 1);
        lua_pushinteger(L, 2);
        lua_pushinteger(L, 3);
        lua_pcall(L, 2, 1, 0);
        benchmark::DoNotOptimize(lua_tointeger(L, -1));
        lua_pop(L, 1);
    }
    lua_settop(L, 0);
}
BENCHMARK(BM_BarePcall);

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0)
                continue;
            _timeNs[run.benchmark_name()] = run.GetAdjustedRealTime();
            auto bytes = run.counters.find("bytes_per_second");
            if (bytes != run.counters.end())
                _bytesPerSecond[run.benchmark_name()] = bytes->second;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios() const
    {
        for (const char* size : {"65536", "1048576"}) {
            const std::string cipher = std::string("BM_XxteaDecrypt/") + size;
            const std::string copy = std::string("BM_MemcpyBaseline/") + size;
            if (!_bytesPerSecond.count(cipher) || !_bytesPerSecond.count(copy))
                continue;
            const double cipherRate = _bytesPerSecond.at(cipher) / 1e6;
            const double copyRate = _bytesPerSecond.at(copy) / 1e6;
            std::printf("XXTEA decrypt %s bytes: %.0f MB/s; memcpy baseline %.0f MB/s; decrypt takes %.1fx "
                        "the copy's time\n",
                        size, cipherRate, copyRate, copyRate / cipherRate);
        }
        if (_timeNs.count("BM_ExecuteFunctionByHandler") && _timeNs.count("BM_BarePcall"))
            std::printf("executeFunctionByHandler (2 args) / bare lua_pcall: %.2fx\n",
                        _timeNs.at("BM_ExecuteFunctionByHandler") / _timeNs.at("BM_BarePcall"));
    }

private:
    std::map<std::string, double> _timeNs;
    std::map<std::string, double> _bytesPerSecond;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
