// What hands the game large values and answers from other threads, each
// against the way it was done before, in the same run:
// - a frame's drain of 100 handed answers, one function each with its cost
//   counted (Scheduler), against one drain delivering a batch from a queue;
// - the paced push helpers against a bare lua_pushlstring and a bare byte
//   table loop;
// - reading a 20 MB file into a Lua string once (getFileData, one copy into
//   Lua) against the copies through __String.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "BenchRatios.h"
#include "lua.hpp"
#include "engine/2d/Director.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Scheduler.h"
#include "engine/platform/Boxed.h"
#include "engine/platform/FileUtils.h"
#include "script/conversions/LuaBasicConversions.h"
#include "support/TempDir.h"

namespace {

struct LuaState
{
    LuaState() : L(luaL_newstate()) { luaL_openlibs(L); }
    ~LuaState() { lua_close(L); }
    lua_State* L;
};

#define HANDED_BENCHMARK(name)                                                                                     \
    BENCHMARK(name)                                                                                                \
        ->Repetitions(9)                                                                                           \
        ->ComputeStatistics("min", bench::fastest)                                                                 \
        ->ComputeStatistics("max", bench::slowest)                                                                 \
        ->ReportAggregatesOnly(true)

constexpr int kAnswers = 100;

struct Answer
{
    std::string body = std::string(256, 'a');
};

// Now: each answer a function of its own, with its cost, through the
// scheduler's update.
void BM_FrameDrain_OneFunctionAnAnswer(benchmark::State& state)
{
    cocos2d::Scheduler* scheduler = new cocos2d::Scheduler();
    std::mutex mutex;
    std::deque<Answer> ready;
    size_t delivered = 0;
    for (auto _ : state) {
        for (int i = 0; i < kAnswers; ++i) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                ready.emplace_back();
            }
            scheduler->performFunctionInCocosThread(
                [&] {
                    Answer answer;
                    {
                        std::lock_guard<std::mutex> lock(mutex);
                        answer = std::move(ready.front());
                        ready.pop_front();
                    }
                    delivered += answer.body.size();
                },
                256);
        }
        scheduler->update(0);
    }
    benchmark::DoNotOptimize(delivered);
    scheduler->release();
}
HANDED_BENCHMARK(BM_FrameDrain_OneFunctionAnAnswer);

// Before: a drain handed per answer, the first of which delivers every
// answer ready, the others nothing.
void BM_FrameDrain_OneDrainForAll(benchmark::State& state)
{
    cocos2d::Scheduler* scheduler = new cocos2d::Scheduler();
    std::mutex mutex;
    std::deque<Answer> ready;
    size_t delivered = 0;
    for (auto _ : state) {
        for (int i = 0; i < kAnswers; ++i) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                ready.emplace_back();
            }
            scheduler->performFunctionInCocosThread([&] {
                std::deque<Answer> batch;
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    batch.swap(ready);
                }
                for (const Answer& answer : batch)
                    delivered += answer.body.size();
            });
        }
        scheduler->update(0);
    }
    benchmark::DoNotOptimize(delivered);
    scheduler->release();
}
HANDED_BENCHMARK(BM_FrameDrain_OneDrainForAll);

const std::string& mebibyte()
{
    static const std::string bytes(1u << 20, 'b');
    return bytes;
}

void BM_PushString1MiB_Paced(benchmark::State& state)
{
    LuaState lua;
    for (auto _ : state) {
        paced_string_to_luaval(lua.L, mebibyte().data(), mebibyte().size());
        lua_pop(lua.L, 1);
    }
}
HANDED_BENCHMARK(BM_PushString1MiB_Paced);

void BM_PushString1MiB_Bare(benchmark::State& state)
{
    LuaState lua;
    for (auto _ : state) {
        lua_pushlstring(lua.L, mebibyte().data(), mebibyte().size());
        lua_pop(lua.L, 1);
    }
}
HANDED_BENCHMARK(BM_PushString1MiB_Bare);

void BM_PushByteTable64KiB_Paced(benchmark::State& state)
{
    LuaState lua;
    const auto* bytes = reinterpret_cast<const unsigned char*>(mebibyte().data());
    for (auto _ : state) {
        paced_byte_table_to_luaval(lua.L, bytes, 64u << 10);
        lua_pop(lua.L, 1);
    }
}
HANDED_BENCHMARK(BM_PushByteTable64KiB_Paced);

void BM_PushByteTable64KiB_Bare(benchmark::State& state)
{
    LuaState lua;
    const auto* bytes = reinterpret_cast<const unsigned char*>(mebibyte().data());
    for (auto _ : state) {
        lua_createtable(lua.L, 64 << 10, 0);
        for (int i = 0; i < (64 << 10); ++i) {
            lua_pushinteger(lua.L, bytes[i]);
            lua_rawseti(lua.L, -2, i + 1);
        }
        lua_pop(lua.L, 1);
    }
}
HANDED_BENCHMARK(BM_PushByteTable64KiB_Bare);

const std::string& twentyMegabyteFile()
{
    static TempDir folder;
    static const std::string path = folder.write("text.txt", std::string(20u * 1000 * 1000, 't'));
    return path;
}

// getStringFromFile now: read once, copied once into Lua.
void BM_StringFromFile20MB_Now(benchmark::State& state)
{
    LuaState lua;
    cocos2d::FileUtils* files = cocos2d::FileUtils::getInstance();
    const std::string& path = twentyMegabyteFile();
    for (auto _ : state) {
        ssize_t size = 0;
        unsigned char* bytes = files->getFileData(path, "rb", &size);
        paced_string_to_luaval(lua.L, reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
        std::free(bytes);
        lua_pop(lua.L, 1);
    }
}
HANDED_BENCHMARK(BM_StringFromFile20MB_Now);

// getStringFromFile before: through __String's copies.
void BM_StringFromFile20MB_Before(benchmark::State& state)
{
    LuaState lua;
    const std::string& path = twentyMegabyteFile();
    for (auto _ : state) {
        cocos2d::__String* text = cocos2d::__String::createWithContentsOfFile(path);
        paced_string_to_luaval(lua.L, text->getCString(), text->length());
        lua_pop(lua.L, 1);
        // Autoreleased: let go as a frame's end would.
        cocos2d::PoolManager::getInstance()->getCurrentPool()->clear();
    }
}
HANDED_BENCHMARK(BM_StringFromFile20MB_Before);

// The file read alone, the floor of both.
void BM_StringFromFile20MB_ReadAlone(benchmark::State& state)
{
    cocos2d::FileUtils* files = cocos2d::FileUtils::getInstance();
    const std::string& path = twentyMegabyteFile();
    for (auto _ : state) {
        ssize_t size = 0;
        unsigned char* bytes = files->getFileData(path, "rb", &size);
        benchmark::DoNotOptimize(bytes);
        std::free(bytes);
    }
}
HANDED_BENCHMARK(BM_StringFromFile20MB_ReadAlone);

} // namespace

int main(int argc, char** argv)
{
    cocos2d::Director::handServicesDown();
    return bench::runInterleaved(argc, argv,
                                 {{"BM_FrameDrain_OneFunctionAnAnswer", "BM_FrameDrain_OneDrainForAll"},
                                  {"BM_PushString1MiB_Paced", "BM_PushString1MiB_Bare"},
                                  {"BM_PushByteTable64KiB_Paced", "BM_PushByteTable64KiB_Bare"},
                                  {"BM_StringFromFile20MB_Now", "BM_StringFromFile20MB_Before"},
                                  {"BM_StringFromFile20MB_Now", "BM_StringFromFile20MB_ReadAlone"}});
}
