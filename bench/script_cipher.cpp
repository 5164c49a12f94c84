// Hot paths of the Lua host, each against a baseline in the same run, the
// repetitions interleaved; ratios of the fastest and the median run are
// printed after the runs:
// - deciphering script chunks against the plain reference XXTEA below (the
//   textbook decoding loop on a copy of the input), with a memcpy of the same
//   bytes shown as the floor of any decipher;
// - a handler call through the stack against a bare lua_pcall of the same
//   function, and against the least any call by handler id must do with the
//   API (the message handler and the function fetched by integer keys, the
//   arguments copied above them, the level emptied after).

#include <benchmark/benchmark.h>

#include "BenchRatios.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/2d/Director.h"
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

// The plain reference: the block cipher's textbook decoding loop (key words
// little-endian, zero-padded to 16 bytes; the plain length in the last word),
// on a copy of the input, as a straightforward implementation would do it.
unsigned char* referenceDecrypt(const unsigned char* data, unsigned size, const unsigned char* key,
                                unsigned keySize, unsigned* plainSize)
{
    const uint32_t n = (size + 3) / 4;
    auto* v = static_cast<uint32_t*>(std::calloc(n + 1, 4));
    std::memcpy(v, data, size);
    uint32_t k[4] = {};
    std::memcpy(k, key, keySize < 16 ? keySize : 16);
    const uint32_t delta = 0x9e3779b9;
    uint32_t rounds = 6 + 52 / n;
    uint32_t sum = rounds * delta;
    uint32_t y = v[0];
    uint32_t z;
    do {
        const uint32_t e = (sum >> 2) & 3;
        uint32_t p;
        for (p = n - 1; p > 0; p--) {
            z = v[p - 1];
            y = v[p] -= (((z >> 5 ^ y << 2) + (y >> 3 ^ z << 4)) ^ ((sum ^ y) + (k[(p & 3) ^ e] ^ z)));
        }
        z = v[n - 1];
        y = v[0] -= (((z >> 5 ^ y << 2) + (y >> 3 ^ z << 4)) ^ ((sum ^ y) + (k[(p & 3) ^ e] ^ z)));
        sum -= delta;
    } while (--rounds);
    *plainSize = v[n - 1];
    return reinterpret_cast<unsigned char*>(v);
}

void BM_ReferenceXxteaDecrypt(benchmark::State& state)
{
    const std::vector<unsigned char> sealed = sealedInput(size_t(state.range(0)));
    unsigned checkSize = 0;
    unsigned char* check = referenceDecrypt(sealed.data(), unsigned(sealed.size()), kKey, 6, &checkSize);
    for (unsigned i = 0; i < checkSize; ++i)
        if (check[i] != static_cast<unsigned char>(i * 31 + 7) || checkSize != state.range(0)) {
            state.SkipWithError("the reference does not decipher the input");
            break;
        }
    std::free(check);
    for (auto _ : state) {
        unsigned length = 0;
        unsigned char* plain = referenceDecrypt(sealed.data(), unsigned(sealed.size()), kKey, 6, &length);
        benchmark::DoNotOptimize(plain);
        std::free(plain);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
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
int messageHandler(lua_State*)
{
    return 1;
}

// What executeFunctionByHandler does, written straight with the API.
void BM_PcallByIdFloor(benchmark::State& state)
{
    cocos2d::LuaStack* stack = cocos2d::LuaEngine::getInstance()->getLuaStack();
    lua_State* L = stack->getLuaState();
    const int handler = addFunctionHandler(L);
    lua_getfield(L, LUA_REGISTRYINDEX, TOLUA_REFID_FUNCTION_MAPPING);
    const int mappingRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushcfunction(L, messageHandler);
    const int handlerRef = luaL_ref(L, LUA_REGISTRYINDEX);
    for (auto _ : state) {
        lua_pushinteger(L, 2);
        lua_pushinteger(L, 3);
        lua_rawgeti(L, LUA_REGISTRYINDEX, handlerRef);
        lua_rawgeti(L, LUA_REGISTRYINDEX, mappingRef);
        lua_rawgeti(L, -1, handler);
        if (lua_isfunction(L, -1)) {
            lua_pushvalue(L, 1);
            lua_pushvalue(L, 2);
            if (lua_pcall(L, 2, 1, 3) == 0)
                benchmark::DoNotOptimize(lua_tointeger(L, -1));
        }
        lua_settop(L, 0);
    }
    luaL_unref(L, LUA_REGISTRYINDEX, mappingRef);
    luaL_unref(L, LUA_REGISTRYINDEX, handlerRef);
    stack->removeScriptHandler(handler);
}

#define CIPHER_BENCHMARK(name) \
    BENCHMARK(name)->Repetitions(9)->ComputeStatistics("min", bench::fastest) \
        ->ComputeStatistics("max", bench::slowest)->ReportAggregatesOnly(true)
CIPHER_BENCHMARK(BM_XxteaDecrypt)->Arg(64 << 10)->Arg(1 << 20);
CIPHER_BENCHMARK(BM_ReferenceXxteaDecrypt)->Arg(64 << 10)->Arg(1 << 20);
CIPHER_BENCHMARK(BM_MemcpyBaseline)->Arg(64 << 10)->Arg(1 << 20);
CIPHER_BENCHMARK(BM_ExecuteFunctionByHandler);
CIPHER_BENCHMARK(BM_BarePcall);
CIPHER_BENCHMARK(BM_PcallByIdFloor);

} // namespace

int main(int argc, char** argv)
{
    cocos2d::Director::handServicesDown();
    std::vector<bench::RatioPair> pairs;
    for (const char* size : {"65536", "1048576"}) {
        pairs.emplace_back(std::string("BM_XxteaDecrypt/") + size, std::string("BM_ReferenceXxteaDecrypt/") + size);
        pairs.emplace_back(std::string("BM_XxteaDecrypt/") + size, std::string("BM_MemcpyBaseline/") + size);
    }
    pairs.emplace_back("BM_ExecuteFunctionByHandler", "BM_BarePcall");
    pairs.emplace_back("BM_PcallByIdFloor", "BM_BarePcall");
    pairs.emplace_back("BM_ExecuteFunctionByHandler", "BM_PcallByIdFloor");
    return bench::runInterleaved(argc, argv, pairs);
}
