// Scripts start animations by making actions and running them: a LuaJIT loop
// makes an eased move (cc.MoveBy:create with a point table, cc.EaseIn:create)
// and runs it on a node, through the generated bindings.
//
// Baseline: the same three calls to hand-written lua_CFunctions that do the
// same engine work with no checks (tolua_tousertype, raw field and number
// reads, the objects pushed the same way), reached the same way from the same
// loop: the ratio is what the generated forms, their reads and their checks
// cost on top.
#include <benchmark/benchmark.h>

#include "BenchRatios.h"

#include <cstdio>

#include "engine/2d/Director.h"
#include "bindings/ProgramBindings.h"
#include "engine/2d/actions/ActionEase.h"
#include "engine/2d/actions/ActionInterval.h"
#include "engine/2d/Node.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/ScriptSupport.h"
#include "script/LuaEngine.h"
#include "script/conversions/LuaBasicConversions.h"
#include "toluapp/tolua++.h"

using namespace cocos2d;

namespace {

float fieldOf(lua_State* L, int index, const char* key)
{
    lua_getfield(L, index, key);
    const float value = static_cast<float>(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return value;
}

int handWrittenMoveBy(lua_State* L)
{
    const Vec3 delta(fieldOf(L, 3, "x"), fieldOf(L, 3, "y"), fieldOf(L, 3, "z"));
    object_to_luaval(L, "cc.MoveBy", MoveBy::create(static_cast<float>(lua_tonumber(L, 2)), delta));
    return 1;
}

int handWrittenEaseIn(lua_State* L)
{
    auto* inner = static_cast<ActionInterval*>(tolua_tousertype(L, 2, nullptr));
    object_to_luaval(L, "cc.EaseIn", EaseIn::create(inner, static_cast<float>(lua_tonumber(L, 3))));
    return 1;
}

int handWrittenRunAction(lua_State* L)
{
    auto* node = static_cast<Node*>(tolua_tousertype(L, 1, nullptr));
    auto* action = static_cast<Action*>(tolua_tousertype(L, 2, nullptr));
    object_to_luaval(L, "cc.Action", node->runAction(action));
    return 1;
}

constexpr int kAnimationsPerIteration = 200;

const char kLoops[] = R"lua(
local loops = {}
function loops.generated(node, n)
    local MoveBy, EaseIn = cc.MoveBy, cc.EaseIn
    for i = 1, n do
        node:runAction(EaseIn:create(MoveBy:create(0.5, {x = i, y = 2}), 2))
    end
end
function loops.hand_written(node, n)
    local MoveBy, EaseIn = cc.MoveBy, cc.EaseIn
    for i = 1, n do
        node:handWrittenRunAction(EaseIn:handWrittenCreate(MoveBy:handWrittenCreate(0.5, {x = i, y = 2}), 2))
    end
end
return loops
)lua";

struct Fixture
{
    Fixture()
    {
        installProgramLuaBindingSteps(); // the program's binding steps, before the engine starts
        auto* engine = LuaEngine::getInstance();
        ScriptEngineManager::getInstance()->setScriptEngine(engine);
        L = engine->getLuaStack()->getLuaState();
        const struct
        {
            const char* type;
            const char* name;
            lua_CFunction function;
        } handWritten[] = {
            {"cc.MoveBy", "handWrittenCreate", handWrittenMoveBy},
            {"cc.EaseIn", "handWrittenCreate", handWrittenEaseIn},
            {"cc.Node", "handWrittenRunAction", handWrittenRunAction},
        };
        for (const auto& entry : handWritten) {
            tolua_getmetatable(L, entry.type);
            lua_pushcfunction(L, entry.function);
            lua_setfield(L, -2, entry.name);
            lua_settop(L, 0);
        }
        if (luaL_dostring(L, kLoops) != 0)
            std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
        loops = luaL_ref(L, LUA_REGISTRYINDEX);
        node = Node::create();
        node->retain();
    }

    bool run(const char* loop)
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, loops);
        lua_getfield(L, -1, loop);
        lua_remove(L, -2);
        object_to_luaval(L, "cc.Node", node);
        lua_pushinteger(L, kAnimationsPerIteration);
        const bool ok = lua_pcall(L, 2, 0, 0) == 0;
        if (!ok) {
            std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
            lua_pop(L, 1);
        }
        // Each iteration starts from an idle node and an empty pool.
        node->stopAllActions();
        PoolManager::getInstance()->getCurrentPool()->clear();
        return ok;
    }

    lua_State* L = nullptr;
    int loops = LUA_NOREF;
    Node* node = nullptr;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void measure(benchmark::State& state, const char* loop)
{
    Fixture& f = fixture();
    for (auto _ : state)
        if (!f.run(loop)) {
            state.SkipWithError("the loop failed");
            break;
        }
    state.SetItemsProcessed(state.iterations() * kAnimationsPerIteration);
}

void BM_HandWrittenEasedMoves(benchmark::State& s) { measure(s, "hand_written"); }
void BM_GeneratedEasedMoves(benchmark::State& s) { measure(s, "generated"); }

#define ACTION_BINDINGS_BENCHMARK(name)                                                                     \
    BENCHMARK(name)                                                                                         \
        ->MinTime(0.05)                                                                                     \
        ->Repetitions(15)                                                                                   \
        ->ComputeStatistics("min", bench::fastest)                                                          \
        ->ComputeStatistics("max", bench::slowest)                                                          \
        ->ReportAggregatesOnly(true)
ACTION_BINDINGS_BENCHMARK(BM_HandWrittenEasedMoves);
ACTION_BINDINGS_BENCHMARK(BM_GeneratedEasedMoves);

} // namespace

int main(int argc, char** argv)
{
    cocos2d::Director::handServicesDown();
    return bench::runInterleaved(argc, argv, {{"BM_GeneratedEasedMoves", "BM_HandWrittenEasedMoves"}});
}
