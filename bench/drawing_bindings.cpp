// Two calls scripts make every frame with table arguments: a draw node's
// drawSegment (two Vec2 tables, a number, a Color4F table) and a particle
// system's setStartColor (a Color4F table), each from a LuaJIT loop.
//
// Baseline: hand-written lua_CFunctions making the same engine calls, reading
// the tables with plain lua_getfield and no checks, entered into the classes'
// tables so both are reached the same way (obj:method): each ratio is the
// generated binding's own cost.
#include <benchmark/benchmark.h>

#include "BenchRatios.h"

#include <cstdio>

#include "engine/2d/Director.h"
#include "bindings/ProgramBindings.h"
#include "engine/2d/DrawNode.h"
#include "engine/base/ScriptSupport.h"
#include "engine/particle/ParticleSystemQuad.h"
#include "script/LuaEngine.h"
#include "script/conversions/LuaBasicConversions.h"
#include "toluapp/tolua++.h"

using namespace cocos2d;

namespace {

// Leaves the stack as it found it. C++ does not fix the order in which arguments are evaluated, so
// the callers that pass several of these reads to one constructor depend on that. A missing field
// reads as 0.
float field(lua_State* L, int index, const char* name)
{
    lua_getfield(L, index, name);
    const float value = static_cast<float>(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return value;
}

Vec2 vec2At(lua_State* L, int index) { return Vec2(field(L, index, "x"), field(L, index, "y")); }

Color4F colorAt(lua_State* L, int index)
{
    return Color4F(field(L, index, "r"), field(L, index, "g"), field(L, index, "b"), field(L, index, "a"));
}

// The arguments follow the Lua call node:method(a, b, 2, colour): the object at 1, the points at 2
// and 3, the number at 4 and the colour at 5.
int handWrittenDrawSegment(lua_State* L)
{
    static_cast<DrawNode*>(tolua_tousertype(L, 1, nullptr))
        ->drawSegment(vec2At(L, 2), vec2At(L, 3), static_cast<float>(lua_tonumber(L, 4)), colorAt(L, 5));
    // Cutting the stack back to the first slot leaves the object on top, so the method returns its
    // own object.
    lua_settop(L, 1);
    return 1;
}

int handWrittenSetStartColor(lua_State* L)
{
    static_cast<ParticleSystem*>(tolua_tousertype(L, 1, nullptr))->setStartColor(colorAt(L, 2));
    lua_settop(L, 1);
    return 1;
}

// With many calls in one iteration, fetching the loop function, pushing its arguments and the
// protected call weigh little on each measured call.
constexpr int kCallsPerIteration = 1000;

// The method name is pasted into the source before it is compiled, so both variants run the same
// loop with a fixed name, such as node:drawSegment(a, b, 2, colour). The object and the count
// arrive through "...". The colour loop changes g on every call, from 1/1000 up to 1000/1000.
const char kLoops[] = R"lua(
local function segments(method)
    return load([[
        local node, n = ...
        local a, b, colour = {x = 1, y = 2}, {x = 30, y = 40}, {r = 1, g = 0.5, b = 0, a = 1}
        for i = 1, n do node:]] .. method .. [[(a, b, 2, colour) end
    ]])
end
local function colours(method)
    return load([[
        local system, n = ...
        local colour = {r = 1, g = 0.5, b = 0, a = 1}
        for i = 1, n do colour.g = i / n system:]] .. method .. [[(colour) end
    ]])
end
drawing = {generated = segments("drawSegment"), hand_written = segments("handWrittenDrawSegment")}
colouring = {generated = colours("setStartColor"), hand_written = colours("handWrittenSetStartColor")}
)lua";

struct Fixture
{
    Fixture()
    {
        installProgramLuaBindingSteps(); // the program's binding steps, before the engine starts
        auto* engine = LuaEngine::getInstance();
        ScriptEngineManager::getInstance()->setScriptEngine(engine);
        L = engine->getLuaStack()->getLuaState();
        if (luaL_dostring(L, kLoops) != 0)
            std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
        const struct
        {
            const char* type;
            const char* name;
            lua_CFunction function;
        } added[] = {{"cc.DrawNode", "handWrittenDrawSegment", handWrittenDrawSegment},
                     {"cc.ParticleSystem", "handWrittenSetStartColor", handWrittenSetStartColor}};
        for (const auto& a : added) {
            // Puts the class's table on the stack so that the hand-written function becomes one of
            // its methods. The engine has to be started before this, since its bindings create
            // these tables.
            tolua_getmetatable(L, a.type);
            lua_pushcfunction(L, a.function);
            lua_setfield(L, -2, a.name);
            lua_settop(L, 0);
        }
        node = DrawNode::create();
        // The objects come from create with only the pool's reference; retaining them keeps them
        // alive for all the benchmarks.
        node->retain();
        system = ParticleSystemQuad::createWithTotalParticles(10);
        system->retain();
    }

    // Calls one of the compiled loops with the object and the call count. Whether it succeeds or
    // fails, the stack ends as it began: the call consumes the function and both arguments, and an
    // error message is printed and popped.
    bool run(const char* table, const char* which, Ref* object, const char* luaType)
    {
        lua_getglobal(L, table);
        lua_getfield(L, -1, which);
        // Removes the outer table from beneath the function, because lua_pcall expects just the
        // function followed by its arguments.
        lua_remove(L, -2);
        object_to_luaval(L, luaType, object);
        lua_pushnumber(L, kCallsPerIteration);
        if (lua_pcall(L, 2, 0, 0) != 0) {
            std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
            lua_pop(L, 1);
            return false;
        }
        return true;
    }

    lua_State* L;
    DrawNode* node;
    ParticleSystemQuad* system;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void segments(benchmark::State& state, const char* which)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        // Without this the node would gather another 1000 segments in each iteration, and later
        // ones would run on an ever larger buffer.
        f.node->clear();
        if (!f.run("drawing", which, f.node, "cc.DrawNode")) {
            state.SkipWithError("the loop failed");
            // SkipWithError only records the failure; leaving the loop is up to the code.
            break;
        }
    }
    // The node is cleared before each run and not after it, so the last run's triangles are still
    // here and show that the calls reached the engine.
    if (f.node->getTriangleVertices().empty())
        state.SkipWithError("nothing was drawn");
    // Counts single method calls, so the reported rate is per call and not per loop of 1000.
    state.SetItemsProcessed(state.iterations() * kCallsPerIteration);
}

void colours(benchmark::State& state, const char* which)
{
    Fixture& f = fixture();
    // Both colour benchmarks use the same system. Resetting it stops the check at the end from
    // passing on a colour left by the other one.
    f.system->setStartColor(Color4F(0, 0, 0, 0));
    for (auto _ : state)
        if (!f.run("colouring", which, f.system, "cc.ParticleSystemQuad")) {
            state.SkipWithError("the loop failed");
            break;
        }
    // The last pass of the loop sets g to 1000 / 1000, which is exactly 1, so comparing for
    // equality is sound here.
    if (f.system->getStartColor().g != 1.0f)
        state.SkipWithError("the colour did not reach the system");
    state.SetItemsProcessed(state.iterations() * kCallsPerIteration);
}

void BM_HandWrittenDrawSegment(benchmark::State& s) { segments(s, "hand_written"); }
void BM_GeneratedDrawSegment(benchmark::State& s) { segments(s, "generated"); }
void BM_HandWrittenSetStartColor(benchmark::State& s) { colours(s, "hand_written"); }
void BM_GeneratedSetStartColor(benchmark::State& s) { colours(s, "generated"); }

// Many short repetitions, 30 of at least 0.02 seconds each, give the minimum and the median more
// samples than a few long ones would.
#define DRAWING_BENCHMARK(name)                                                                                     \
    BENCHMARK(name)->MinTime(0.02)->Repetitions(30)->ComputeStatistics("min", bench::fastest)->ComputeStatistics( \
        "max", bench::slowest)->ReportAggregatesOnly(true)
DRAWING_BENCHMARK(BM_HandWrittenDrawSegment);
DRAWING_BENCHMARK(BM_GeneratedDrawSegment);
DRAWING_BENCHMARK(BM_HandWrittenSetStartColor);
DRAWING_BENCHMARK(BM_GeneratedSetStartColor);

} // namespace

int main(int argc, char** argv)
{
    cocos2d::Director::handServicesDown();
    // Each pair puts the generated binding first and the hand-written function for the same engine
    // call second.
    return bench::runInterleaved(argc, argv,
                                 {{"BM_GeneratedDrawSegment", "BM_HandWrittenDrawSegment"},
                                  {"BM_GeneratedSetStartColor", "BM_HandWrittenSetStartColor"}});
}
