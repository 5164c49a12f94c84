// The generated member binding cc.Node:setPositionX called from LuaJIT loops
// whose one call site sees receivers of one class, two classes alternating
// or four classes rotating, as the call sites of a real scene do.
//
// Baseline: a hand-written lua_CFunction doing the same engine call with no
// checks (tolua_tousertype, the number read, the receiver returned), entered
// into cc.Node's class table so that both are reached the same way
// (obj:method) with the same receivers: each ratio is the binding's own
// cost. The inherited-method ratios compare receivers three classes below
// cc.Node with the own-class case (cc.Node alone, or cc.Node and three
// classes one level below it rotating).
#include <benchmark/benchmark.h>

#include "BenchRatios.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "engine/2d/Director.h"
#include "bindings/ProgramBindings.h"
#include "engine/2d/Node.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/ScriptSupport.h"
#include "script/BindingSupport.h"
#include "script/LuaEngine.h"
#include "script/conversions/LuaBasicConversions.h"
#include "toluapp/tolua++.h"

using cocos2d::Node;

namespace {

int handWrittenSetPositionX(lua_State* L)
{
    static_cast<Node*>(tolua_tousertype(L, 1, nullptr))->setPositionX(static_cast<float>(lua_tonumber(L, 2)));
    lua_settop(L, 1);
    return 1;
}

// The hand-written call with the generated binding's guards added one by
// one, each step a case of its own, so that the cost of each guard shows:
// 1. the argument count and the number read as the bindings read it;
// 2. and the receiver read from our box (its tag, its class lineage);
// 3. and index 1 compared with the receiver after the engine call.
const binding_support::ReceiverClass kNodeReceivers{"cc.Node"};

template <int Guards>
int guardedSetPositionX(lua_State* L)
{
    const void* self = nullptr;
    Node* node = Guards >= 2 ? binding_support::receiver<Node>(L, "cc.Node", "guarded", kNodeReceivers, &self)
                             : static_cast<Node*>(tolua_tousertype(L, 1, nullptr));
    const int argc = lua_gettop(L) - 1;
    float x = 0;
    if (argc != 1 || !binding_support::readNumber(L, 2, &x, cocos2d::lua_number_rules::toFloat))
        return luaL_error(L, "guarded: wrong arguments");
    const int selfId = binding_support::scriptIdOf(node);
    node->setPositionX(x);
    if (Guards >= 3)
        return binding_support::returnReceiver(L, self, node, selfId, "cc.Node");
    lua_settop(L, 1);
    return 1;
}

// Four families of engine classes, each three levels below cc.Node, every
// level registered as a Lua class of its own ("bench.A1" ... "bench.D3").
template <char Family, int Level>
class Derived : public Derived<Family, Level - 1>
{
};
template <char Family>
class Derived<Family, 0> : public Node
{
};

template <char Family, int Level>
Node* makeNode()
{
    auto* node = new Derived<Family, Level>();
    node->init();
    node->retain();
    return node;
}

constexpr char kFamilies[] = {'A', 'B', 'C', 'D'};

const char kLoops[] = R"lua(
-- One loop per case, so that each traces its own mix of receivers.
local function loop(method)
    return load([[
        local objects, n = ...
        local count = #objects
        for i = 1, n do objects[i % count + 1]:]] .. method .. [[(i) end
    ]])
end
generated = {} hand_written = {}
for _, case in ipairs({"one", "two", "four", "one_deep", "four_deep"}) do
    generated[case] = loop("setPositionX")
    hand_written[case] = loop("handWrittenSetPositionX")
end
for guards = 1, 3 do
    _G["guarded" .. guards] = {one = loop("guardedSetPositionX" .. guards)}
end
)lua";

constexpr int kCallsPerIteration = 1000;

struct Fixture
{
    Fixture()
    {
        installProgramLuaBindingSteps(); // the program's binding steps, before the engine starts
        auto* engine = cocos2d::LuaEngine::getInstance();
        cocos2d::ScriptEngineManager::getInstance()->setScriptEngine(engine);
        L = engine->getLuaStack()->getLuaState();
        if (luaL_dostring(L, kLoops) != 0)
            std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
        tolua_getmetatable(L, "cc.Node");
        lua_pushcfunction(L, handWrittenSetPositionX);
        lua_setfield(L, -2, "handWrittenSetPositionX");
        lua_pushcfunction(L, guardedSetPositionX<1>);
        lua_setfield(L, -2, "guardedSetPositionX1");
        lua_pushcfunction(L, guardedSetPositionX<2>);
        lua_setfield(L, -2, "guardedSetPositionX2");
        lua_pushcfunction(L, guardedSetPositionX<3>);
        lua_setfield(L, -2, "guardedSetPositionX3");
        lua_settop(L, 0);

        tolua_module(L, nullptr, 0);
        tolua_beginmodule(L, nullptr);
        tolua_module(L, "bench", 0);
        tolua_beginmodule(L, "bench");
        for (char family : kFamilies) {
            std::string base = "cc.Node";
            for (int level = 1; level <= 3; ++level) {
                const std::string shortName = std::string(1, family) + std::to_string(level);
                const std::string luaType = "bench." + shortName;
                tolua_usertype(L, luaType.c_str());
                tolua_cclass(L, shortName.c_str(), luaType.c_str(), base.c_str(), nullptr);
                base = luaType;
            }
        }
        tolua_endmodule(L);
        tolua_endmodule(L);
        lua_settop(L, 0);

        plain = makeNode<'A', 0>();
        // One and three levels below cc.Node, per family.
        Node* near[] = {makeNode<'A', 1>(), makeNode<'B', 1>(), makeNode<'C', 1>(), makeNode<'D', 1>()};
        Node* deep[] = {makeNode<'A', 3>(), makeNode<'B', 3>(), makeNode<'C', 3>(), makeNode<'D', 3>()};
        for (int i = 0; i < 4; ++i) {
            const char family[2] = {kFamilies[i], 0};
            nearTypes[i] = std::string("bench.") + family + "1";
            deepTypes[i] = std::string("bench.") + family + "3";
            nearNodes[i] = near[i];
            deepNodes[i] = deep[i];
        }
        cases["one"] = {{plain, "cc.Node"}};
        cases["two"] = {{plain, "cc.Node"}, {nearNodes[1], nearTypes[1]}};
        cases["four"] = {{plain, "cc.Node"}, {nearNodes[1], nearTypes[1]}, {nearNodes[2], nearTypes[2]},
                         {nearNodes[3], nearTypes[3]}};
        cases["one_deep"] = {{deepNodes[0], deepTypes[0]}};
        for (int i = 0; i < 4; ++i)
            cases["four_deep"].push_back({deepNodes[i], deepTypes[i]});
    }

    // Calls generated[name] or hand_written[name] with the case's receivers.
    bool run(const char* table, const std::string& name, const std::vector<std::pair<Node*, std::string>>& objects)
    {
        lua_getglobal(L, table);
        lua_getfield(L, -1, name.c_str());
        lua_remove(L, -2);
        lua_createtable(L, static_cast<int>(objects.size()), 0);
        for (std::size_t i = 0; i < objects.size(); ++i) {
            object_to_luaval(L, objects[i].second.c_str(), objects[i].first);
            lua_rawseti(L, -2, static_cast<int>(i + 1));
        }
        lua_pushnumber(L, kCallsPerIteration);
        if (lua_pcall(L, 2, 0, 0) != 0) {
            std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
            lua_pop(L, 1);
            return false;
        }
        return true;
    }

    lua_State* L;
    Node* plain;
    Node* nearNodes[4];
    Node* deepNodes[4];
    std::string nearTypes[4];
    std::string deepTypes[4];
    std::map<std::string, std::vector<std::pair<Node*, std::string>>> cases;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

// `caseName` names the receivers and the Lua loop (its own trace).
void measure(benchmark::State& state, const char* table, const char* caseName)
{
    Fixture& f = fixture();
    const auto& objects = f.cases.at(caseName);
    for (const auto& object : objects)
        object.first->setPositionX(0);
    for (auto _ : state)
        if (!f.run(table, caseName, objects)) {
            state.SkipWithError("the loop failed");
            break;
        }
    for (const auto& object : objects)
        if (object.first->getPositionX() == 0)
            state.SkipWithError("the loop did not reach every receiver");
    state.SetItemsProcessed(state.iterations() * kCallsPerIteration);
}

void BM_HandWrittenOneClass(benchmark::State& s) { measure(s, "hand_written", "one"); }
void BM_GeneratedOneClass(benchmark::State& s) { measure(s, "generated", "one"); }
void BM_HandWrittenTwoClasses(benchmark::State& s) { measure(s, "hand_written", "two"); }
void BM_GeneratedTwoClasses(benchmark::State& s) { measure(s, "generated", "two"); }
void BM_HandWrittenFourClasses(benchmark::State& s) { measure(s, "hand_written", "four"); }
void BM_GeneratedFourClasses(benchmark::State& s) { measure(s, "generated", "four"); }
void BM_HandWrittenThreeLevelsDown(benchmark::State& s) { measure(s, "hand_written", "one_deep"); }
void BM_GeneratedThreeLevelsDown(benchmark::State& s) { measure(s, "generated", "one_deep"); }
void BM_HandWrittenFourClassesThreeLevelsDown(benchmark::State& s) { measure(s, "hand_written", "four_deep"); }
void BM_GeneratedFourClassesThreeLevelsDown(benchmark::State& s) { measure(s, "generated", "four_deep"); }
void BM_HandWrittenCountCheckedOneClass(benchmark::State& s) { measure(s, "guarded1", "one"); }
void BM_HandWrittenBoxCheckedOneClass(benchmark::State& s) { measure(s, "guarded2", "one"); }
void BM_HandWrittenAllGuardsOneClass(benchmark::State& s) { measure(s, "guarded3", "one"); }
#define BINDING_CALL_BENCHMARK(name)                                                                                \
    BENCHMARK(name)->MinTime(0.02)->Repetitions(30)->ComputeStatistics("min", bench::fastest)                  \
        ->ComputeStatistics("max", bench::slowest)->ReportAggregatesOnly(true)
BINDING_CALL_BENCHMARK(BM_HandWrittenOneClass);
BINDING_CALL_BENCHMARK(BM_GeneratedOneClass);
BINDING_CALL_BENCHMARK(BM_HandWrittenTwoClasses);
BINDING_CALL_BENCHMARK(BM_GeneratedTwoClasses);
BINDING_CALL_BENCHMARK(BM_HandWrittenFourClasses);
BINDING_CALL_BENCHMARK(BM_GeneratedFourClasses);
BINDING_CALL_BENCHMARK(BM_HandWrittenThreeLevelsDown);
BINDING_CALL_BENCHMARK(BM_GeneratedThreeLevelsDown);
BINDING_CALL_BENCHMARK(BM_HandWrittenFourClassesThreeLevelsDown);
BINDING_CALL_BENCHMARK(BM_GeneratedFourClassesThreeLevelsDown);
BINDING_CALL_BENCHMARK(BM_HandWrittenCountCheckedOneClass);
BINDING_CALL_BENCHMARK(BM_HandWrittenBoxCheckedOneClass);
BINDING_CALL_BENCHMARK(BM_HandWrittenAllGuardsOneClass);

} // namespace

int main(int argc, char** argv)
{
    cocos2d::Director::handServicesDown();
    return bench::runInterleaved(argc, argv,
                                 {{"BM_GeneratedOneClass", "BM_HandWrittenOneClass"},
                                  {"BM_GeneratedTwoClasses", "BM_HandWrittenTwoClasses"},
                                  {"BM_GeneratedFourClasses", "BM_HandWrittenFourClasses"},
                                  {"BM_GeneratedThreeLevelsDown", "BM_HandWrittenThreeLevelsDown"},
                                  {"BM_GeneratedFourClassesThreeLevelsDown", "BM_HandWrittenFourClassesThreeLevelsDown"},
                                  // An inherited method against the same call on the method's own class.
                                  {"BM_GeneratedThreeLevelsDown", "BM_GeneratedOneClass"},
                                  {"BM_GeneratedFourClassesThreeLevelsDown", "BM_GeneratedFourClasses"},
                                  // What each guard adds to the hand-written call, and what the
                                  // generated call adds to all of them.
                                  {"BM_HandWrittenCountCheckedOneClass", "BM_HandWrittenOneClass"},
                                  {"BM_HandWrittenBoxCheckedOneClass", "BM_HandWrittenCountCheckedOneClass"},
                                  {"BM_HandWrittenAllGuardsOneClass", "BM_HandWrittenBoxCheckedOneClass"},
                                  {"BM_GeneratedOneClass", "BM_HandWrittenAllGuardsOneClass"}});
}
