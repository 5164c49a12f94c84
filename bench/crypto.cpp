// cc.Crypto on 1 MiB strings from Lua (MD5, Base64 both ways) against a
// plain C loop over OpenSSL on the same bytes in the same run. The ratios
// (min, median, max of nine repetitions) show what the binding adds.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <openssl/evp.h>

#include "BenchRatios.h"
#include "engine/2d/Director.h"
#include "bindings/ProgramBindings.h"
#include "extensions/ExtensionModules.h"
#include "script/LuaEngine.h"

extern "C" {
#include "lauxlib.h"
}

namespace {

constexpr size_t kSize = 1 << 20;

// 1 MiB without zero bytes (MD5 of a Lua string stops at the first one).
const std::string& input()
{
    static const std::string bytes = [] {
        std::string s(kSize, ' ');
        // The remainder lies in 0 to 254, so adding 1 gives 1 to 255 and never zero. The first
        // bytes are 1, 132 and 8. As 131 and 255 share no factor, all 255 values occur before the
        // pattern repeats.
        for (size_t i = 0; i < kSize; ++i)
            s[i] = static_cast<char>(1 + (i * 131) % 255);
        return s;
    }();
    return bytes;
}

const std::string& encodedInput()
{
    static const std::string text = [] {
        // Base64 writes four characters for every three bytes, rounded up, and EVP_EncodeBlock
        // adds a terminating zero. For 1048576 bytes that is 4 * 349526 + 1 = 1398105.
        std::string out(4 * ((kSize + 2) / 3) + 1, '\0');
        const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                      reinterpret_cast<const unsigned char*>(input().data()), int(kSize));
        // The returned count leaves out the terminating zero, so the string shrinks to 1398104
        // characters.
        out.resize(size_t(n));
        return out;
    }();
    return text;
}

// Sets up the engine's Lua state on the first call and shares it among the Lua benchmarks. The two
// inputs become the globals "plain" and "encoded", which the chunks of measureLua pick up by name.
lua_State* luaWithCrypto()
{
    static lua_State* L = [] {
        installProgramLuaBindingSteps(); // the program's binding steps, before the engine starts
        lua_extension_modules_register();
        lua_State* state = cocos2d::LuaEngine::getInstance()->getLuaStack()->getLuaState();
        lua_pushlstring(state, input().data(), input().size());
        lua_setglobal(state, "plain");
        lua_pushlstring(state, encodedInput().data(), encodedInput().size());
        lua_setglobal(state, "encoded");
        return state;
    }();
    return L;
}

// Calls the Lua function `expression` makes, once per iteration.
void measureLua(benchmark::State& state, const char* expression)
{
    lua_State* L = luaWithCrypto();
    // The outer chunk copies the globals into locals and returns a closure over them, so the timed
    // calls look up no globals. For "C:MD5(plain)" the closure is function() return C:MD5(plain)
    // end.
    const std::string chunk = std::string("local C, plain, encoded = cc.Crypto, plain, encoded "
                                          "return function() return ") + expression + " end";
    luaL_dostring(L, chunk.c_str());
    // luaL_ref pops the closure and keeps it in the registry, where the loop fetches it by number
    // and the collector cannot take it.
    const int function = luaL_ref(L, LUA_REGISTRYINDEX);
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, function);
        lua_call(L, 0, 1);
        benchmark::DoNotOptimize(lua_tostring(L, -1));
        // Dropping the result keeps the stack level and lets Lua collect the string.
        lua_pop(L, 1);
    }
    luaL_unref(L, LUA_REGISTRYINDEX, function);
    // The count is the size of the plain data, for decoding too, so the throughput of all these
    // benchmarks refers to the same 1 MiB.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

void BM_LuaMD5(benchmark::State& state) { measureLua(state, "C:MD5(plain)"); }
void BM_LuaEncodeBase64(benchmark::State& state) { measureLua(state, "C:encodeBase64(plain, #plain)"); }
void BM_LuaDecodeBase64(benchmark::State& state) { measureLua(state, "C:decodeBase64(encoded)"); }

void BM_OpenSSLMD5(benchmark::State& state)
{
    const std::string& bytes = input();
    // An MD5 digest is 16 bytes long.
    unsigned char digest[16];
    for (auto _ : state) {
        unsigned int length = 0;
        EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

void BM_OpenSSLEncodeBase64(benchmark::State& state)
{
    const std::string& bytes = input();
    // The output buffer is allocated once, outside the loop, so the baseline times the encoding
    // without an allocation. It has the same size as in encodedInput, with room for the
    // terminating zero.
    std::vector<unsigned char> out(4 * ((kSize + 2) / 3) + 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                                                 int(bytes.size())));
        // The call's return value is only a length. This makes the compiler treat the bytes
        // written to the buffer as used, so that the writes have to happen.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

void BM_OpenSSLDecodeBase64(benchmark::State& state)
{
    const std::string& text = encodedInput();
    // Four characters give three bytes, so 1398104 characters need 1048578 bytes, plus one spare.
    // That is two more than the input, because EVP_DecodeBlock also writes zero bytes for the two
    // padding characters.
    std::vector<unsigned char> out(text.size() / 4 * 3 + 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                                 int(text.size())));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

// The library supplies the median by itself; the smallest and largest of the nine repetitions have
// to be added as statistics of our own. Single repetitions are not reported.
#define CRYPTO_BENCHMARK(name)                                                                            \
    BENCHMARK(name)                                                                                       \
        ->Repetitions(9)                                                                                  \
        ->ComputeStatistics("min", bench::fastest)                                                        \
        ->ComputeStatistics("max", bench::slowest)                                                        \
        ->ReportAggregatesOnly(true)                                                                      \
        ->Unit(benchmark::kMicrosecond)
CRYPTO_BENCHMARK(BM_OpenSSLMD5);
CRYPTO_BENCHMARK(BM_LuaMD5);
CRYPTO_BENCHMARK(BM_OpenSSLEncodeBase64);
CRYPTO_BENCHMARK(BM_LuaEncodeBase64);
CRYPTO_BENCHMARK(BM_OpenSSLDecodeBase64);
CRYPTO_BENCHMARK(BM_LuaDecodeBase64);

} // namespace

int main(int argc, char** argv)
{
    cocos2d::Director::handServicesDown();
    // In each pair the Lua benchmark comes first and the plain OpenSSL one on the same data
    // second.
    return bench::runInterleaved(argc, argv,
                                 {{"BM_LuaMD5", "BM_OpenSSLMD5"},
                                  {"BM_LuaEncodeBase64", "BM_OpenSSLEncodeBase64"},
                                  {"BM_LuaDecodeBase64", "BM_OpenSSLDecodeBase64"}});
}
