// node:setPositionX(x) and node:getPositionX() from a LuaJIT loop through the
// generated bindings, against hand-written minimal lua_CFunctions doing the
// same engine call with no checks, entered into the same class table so that
// both are reached the same way (obj:method). Also the generated setter on an
// object whose class is three levels below cc.Node: through the method
// look-up (the binding core walks three more metatables) and called directly
// (the binding's own cost, receiver check included). And a cc.Sprite
// setter, sprite:setFlippedX(b), against its hand-written twin. And adding
// a small subtree to a running parent and removing it (every node entered,
// left and cleaned), against a hand-written walk touching each node twice.
// And leaves added below a deep chain with a toggle alive, against the same
// without one.
#include <benchmark/benchmark.h>

#include "BenchRatios.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

#include "engine/2d/Director.h"
#include "bindings/ProgramBindings.h"
#include "engine/2d/Node.h"
#include "engine/2d/Sprite.h"
#include "engine/2d/menus/MenuItem.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/ScriptSupport.h"
#include "script/LuaEngine.h"
#include "script/conversions/LuaBasicConversions.h"
#include "toluapp/tolua++.h"

using cocos2d::Node;

namespace {

// The unchecked floor for a call: argument 1 is taken as a Node and argument 2 as a number without
// any test, so a wrong receiver is undefined behaviour here. Only the loops in kLoops call it,
// with objects that run pushes.
int handWrittenSetPositionX(lua_State* L)
{
    static_cast<Node*>(tolua_tousertype(L, 1, nullptr))->setPositionX(static_cast<float>(lua_tonumber(L, 2)));
    // Drops the number so that the receiver is on top and becomes the single result, which lets
    // obj:method() calls be chained.
    lua_settop(L, 1);
    return 1;
}

int handWrittenGetPositionX(lua_State* L)
{
    // The float is widened to a Lua number on the stack; the count of 1 returned below tells Lua
    // to take that top value as the result.
    lua_pushnumber(L, static_cast<Node*>(tolua_tousertype(L, 1, nullptr))->getPositionX());
    return 1;
}

// lua_toboolean follows Lua truth, so nil and false give false and everything else, 0 included,
// gives true. Entered in cc.Sprite's table only, so a plain node has no such method.
int handWrittenSetFlippedX(lua_State* L)
{
    static_cast<cocos2d::Sprite*>(tolua_tousertype(L, 1, nullptr))->setFlippedX(lua_toboolean(L, 2) != 0);
    lua_settop(L, 1);
    return 1;
}

// Three engine classes, each below the last, registered under their own Lua classes.
class Level1 : public Node
{
public:
    static Level1* create() { return make<Level1>(); }

protected:
    // Shared by the three create functions, each naming its own class as T, so the object's
    // dynamic type is the most derived one. The result is autoreleased: a caller that keeps it
    // past the next pool clear must retain it.
    template <class T>
    static T* make()
    {
        auto* node = new T();
        node->init();
        node->autorelease();
        return node;
    }
};
class Level2 : public Level1
{
public:
    // Hides the inherited create. Without it Level2::create() would still compile, but would build
    // a Level1.
    static Level2* create() { return make<Level2>(); }
};
class Level3 : public Level2
{
public:
    static Level3* create() { return make<Level3>(); }
};

// Each function makes n calls and differs from its partner only in the method called. The chunk
// reads cc.Node.setPositionX once, when loaded, into the local direct, so the direct loops skip
// the look-up by name; cc.Node must therefore be registered before the chunk runs. The getter
// loops add up the results and return the sum, so the calls have a use.
const char kLoops[] = R"lua(
function generated_set(obj, n) for i = 1, n do obj:setPositionX(i) end end
-- The same loop for the derived object: a loop of its own, so the JIT traces
-- each receiver class alone instead of adding a side branch to the first.
function generated_set_deep(obj, n) for i = 1, n do obj:setPositionX(i) end end
function hand_written_set(obj, n) for i = 1, n do obj:handWrittenSetPositionX(i) end end
local direct = cc.Node.setPositionX
function generated_set_direct(obj, n) for i = 1, n do direct(obj, i) end end
function generated_set_direct_deep(obj, n) for i = 1, n do direct(obj, i) end end
function generated_flip(obj, n) for i = 1, n do obj:setFlippedX(i % 2 == 0) end end
function hand_written_flip(obj, n) for i = 1, n do obj:handWrittenSetFlippedX(i % 2 == 0) end end
function generated_get(obj, n) local s = 0 for i = 1, n do s = s + obj:getPositionX() end return s end
function hand_written_get(obj, n) local s = 0 for i = 1, n do s = s + obj:handWrittenGetPositionX() end return s end
)lua";

// Spreads the cost of entering Lua once over many calls. The value is also what the checks rely
// on: it is the last position set, exact as a float, and it is even, so the last flip passes true.
constexpr int kCallsPerIteration = 1000;

struct Fixture
{
    // The order matters: the binding steps are installed before the engine is first fetched, the
    // engine is set before anything is created, and the class tables must exist before the loops
    // are loaded and the hand-written functions added.
    Fixture()
    {
        installProgramLuaBindingSteps(); // the program's binding steps, before the engine starts
        auto* engine = cocos2d::LuaEngine::getInstance();
        cocos2d::ScriptEngineManager::getInstance()->setScriptEngine(engine);
        L = engine->getLuaStack()->getLuaState();
        luaL_dostring(L, kLoops);
        // Pushes the class's method table; each setfield below takes the function off the stack
        // and leaves the table at -2 for the next one. Clearing the stack afterwards removes the
        // table.
        tolua_getmetatable(L, "cc.Node"); // the methods of cc.Node
        lua_pushcfunction(L, handWrittenSetPositionX);
        lua_setfield(L, -2, "handWrittenSetPositionX");
        lua_pushcfunction(L, handWrittenGetPositionX);
        lua_setfield(L, -2, "handWrittenGetPositionX");
        lua_settop(L, 0);
        tolua_getmetatable(L, "cc.Sprite");
        lua_pushcfunction(L, handWrittenSetFlippedX);
        lua_setfield(L, -2, "handWrittenSetFlippedX");
        lua_settop(L, 0);

        tolua_module(L, nullptr, 0);
        tolua_beginmodule(L, nullptr);
        tolua_module(L, "bench", 0);
        tolua_beginmodule(L, "bench");
        // Each row holds the name inside the module, the full type name and the base type. Parents
        // come before children, since a row's base has to be a registered type: bench.Level3 goes
        // through bench.Level2 and bench.Level1 to reach cc.Node, where setPositionX is found.
        const char* classes[][3] = {{"Level1", "bench.Level1", "cc.Node"},
                                    {"Level2", "bench.Level2", "bench.Level1"},
                                    {"Level3", "bench.Level3", "bench.Level2"}};
        for (const auto& c : classes) {
            tolua_usertype(L, c[1]);
            tolua_cclass(L, c[0], c[1], c[2], nullptr);
        }
        tolua_endmodule(L);
        tolua_endmodule(L);
        lua_settop(L, 0);
        // Links the C++ classes to the Lua types just made. run names cc.Node for whatever it
        // pushes, so a derived object's own Lua class has to come from its C++ type.
        register_lua_type_names<Level1>("Level1", "bench.Level1");
        register_lua_type_names<Level2>("Level2", "bench.Level2");
        register_lua_type_names<Level3>("Level3", "bench.Level3");

        // The objects come out of create autoreleased. Several benchmarks clear the current pool,
        // which would destroy these three if the fixture held no reference of its own.
        node = Node::create();
        node->retain();
        deep = Level3::create();
        deep->retain();
        sprite = cocos2d::Sprite::create();
        sprite->retain();
    }
    ~Fixture()
    {
        node->release();
        sprite->release();
        deep->release();
        cocos2d::PoolManager::getInstance()->getCurrentPool()->clear();
    }

    // Makes one protected call of a global loop function with the object and the call count. No
    // results are asked for, so a getter's sum is dropped, and the stack is level again on both
    // paths: on failure the message is printed and popped. Nothing is returned to the caller,
    // which is why the measure functions check the object afterwards.
    void run(const char* loop, Node* object)
    {
        lua_getglobal(L, loop);
        object_to_luaval(L, "cc.Node", object);
        lua_pushnumber(L, kCallsPerIteration);
        if (lua_pcall(L, 2, 0, 0) != 0) {
            std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
            lua_pop(L, 1);
        }
    }

    lua_State* L;
    Node* node;
    Node* deep;
    cocos2d::Sprite* sprite;
};

// Built on the first call, from inside a benchmark, and shared by all later ones, so engine
// start-up happens once and after main has made its own preparations.
Fixture& fixture()
{
    static Fixture f;
    return f;
}

void measure(benchmark::State& state, const char* loop, bool deep)
{
    Fixture& f = fixture();
    Node* object = deep ? f.deep : f.node;
    // Clears what an earlier benchmark left. Without it, a position of 1000 from the previous
    // setter loop would pass the check below even if this loop failed.
    object->setPositionX(0);
    for (auto _ : state)
        f.run(loop, object);
    // Picks the loops that must change the position: "generated_set_direct" contains "_set",
    // "generated_get" does not. A new setter loop needs "_set" in its name to be checked.
    const bool setter = std::string(loop).find("_set") != std::string::npos;
    if (setter && object->getPositionX() != kCallsPerIteration)
        state.SkipWithError("the loop did not reach the engine");
    state.SetItemsProcessed(state.iterations() * kCallsPerIteration);
}

void measureSprite(benchmark::State& state, const char* loop)
{
    Fixture& f = fixture();
    // Starts from the opposite of the expected end state: i = 1000 is even, so a loop that ran to
    // its end leaves the sprite flipped.
    f.sprite->setFlippedX(false);
    for (auto _ : state)
        f.run(loop, f.sprite);
    if (!f.sprite->isFlippedX())
        state.SkipWithError("the loop did not reach the engine");
    state.SetItemsProcessed(state.iterations() * kCallsPerIteration);
}

// A root with 8 children of 2 children each: 25 nodes.
Node* makeSubtree()
{
    Node* root = Node::create();
    for (int i = 0; i < 8; ++i) {
        Node* child = Node::create();
        for (int j = 0; j < 2; ++j)
            child->addChild(Node::create());
        root->addChild(child);
    }
    // The caller owns this reference and must release it. It also keeps the root alive each time
    // it is taken out of a parent.
    root->retain();
    return root;
}

// Sets X on the way down and Y on the way back. The value grows by one per child visited, so a
// walk of the 25 nodes that starts at 0 gives the root X = 0 and Y = 24 and returns 24.
int touchTwice(Node* node, int value)
{
    node->setPositionX(static_cast<float>(value));
    for (Node* child : node->getChildren())
        value = touchTwice(child, value + 1);
    node->setPositionY(static_cast<float>(value));
    return value;
}

void BM_EnterAndLeaveSubtree(benchmark::State& state)
{
    fixture();
    Node* parent = Node::create();
    parent->retain();
    // The parent belongs to no running scene, so it is entered by hand. Only under a running
    // parent does addChild enter the subtree, and only then does the removal make it leave.
    parent->onEnter();
    Node* root = makeSubtree();
    for (auto _ : state) {
        parent->addChild(root);
        root->removeFromParent();
    }
    // Looks at the state after the last round: the root must be stopped and detached while the
    // parent still runs, otherwise the rounds did not do the work being timed.
    if (root->isRunning() || root->getParent() || !parent->isRunning())
        state.SkipWithError("the subtree did not leave the running parent");
    parent->onExit();
    parent->release();
    root->release();
    cocos2d::PoolManager::getInstance()->getCurrentPool()->clear();
    state.SetItemsProcessed(state.iterations() * 25);
}

void BM_HandWalkSubtree(benchmark::State& state)
{
    Node* root = makeSubtree();
    int value = 0;
    // Each walk starts from the value the last one returned, so the rounds depend on each other
    // and write new numbers each time.
    for (auto _ : state)
        value = touchTwice(root, value);
    benchmark::DoNotOptimize(value);
    root->release();
    cocos2d::PoolManager::getInstance()->getCurrentPool()->clear();
    state.SetItemsProcessed(state.iterations() * 25);
}

// Sixteen leaves added below the bottom of a chain 256 deep and taken out
// again, with a toggle alive elsewhere (it holds an item outside the tree)
// and without: a leaf's cycle check walks no ancestors either way.
void addLeavesBelowAChain(benchmark::State& state, bool toggleAlive)
{
    fixture();
    Node* top = Node::create();
    top->retain();
    Node* bottom = top;
    // Each new node goes under the last, so bottom ends 256 levels below top. The nodes are held
    // by their parents, and releasing top later lets go of the whole chain.
    for (int i = 0; i < 256; ++i) {
        Node* child = Node::create();
        bottom->addChild(child);
        bottom = child;
    }
    cocos2d::MenuItemToggle* toggle =
        toggleAlive ? cocos2d::MenuItemToggle::create(cocos2d::MenuItem::create()) : nullptr;
    CC_SAFE_RETAIN(toggle);
    // The vector holds a reference to each leaf, so the same sixteen objects go in and out every
    // round and no allocation of nodes is timed. The chain is never entered, so adding a leaf runs
    // no enter step either.
    cocos2d::Vector<Node*> leaves;
    for (int i = 0; i < 16; ++i)
        leaves.pushBack(Node::create());
    for (auto _ : state) {
        for (Node* leaf : leaves)
            bottom->addChild(leaf);
        bottom->removeAllChildrenWithCleanup(false);
    }
    CC_SAFE_RELEASE(toggle);
    top->release();
    cocos2d::PoolManager::getInstance()->getCurrentPool()->clear();
    state.SetItemsProcessed(state.iterations() * 16);
}

void BM_AddLeavesBelowAChain(benchmark::State& s) { addLeavesBelowAChain(s, false); }
void BM_AddLeavesBelowAChainWithAToggleAlive(benchmark::State& s) { addLeavesBelowAChain(s, true); }

void BM_HandWrittenSetPositionX(benchmark::State& s) { measure(s, "hand_written_set", false); }
void BM_GeneratedSetPositionX(benchmark::State& s) { measure(s, "generated_set", false); }
void BM_GeneratedSetPositionXThreeLevelsDown(benchmark::State& s) { measure(s, "generated_set_deep", true); }
void BM_GeneratedSetPositionXDirect(benchmark::State& s) { measure(s, "generated_set_direct", false); }
void BM_GeneratedSetPositionXThreeLevelsDownDirect(benchmark::State& s) { measure(s, "generated_set_direct_deep", true); }
void BM_HandWrittenGetPositionX(benchmark::State& s) { measure(s, "hand_written_get", false); }
void BM_GeneratedGetPositionX(benchmark::State& s) { measure(s, "generated_get", false); }
void BM_HandWrittenSpriteSetFlippedX(benchmark::State& s) { measureSprite(s, "hand_written_flip"); }
void BM_GeneratedSpriteSetFlippedX(benchmark::State& s) { measureSprite(s, "generated_flip"); }
// Twenty short repetitions, of which only the aggregates are printed. The macro ends without a
// semicolon, so further settings can be chained after it.
#define NODE_BINDING_BENCHMARK(name) \
    BENCHMARK(name)->MinTime(0.02)->Repetitions(20)->ComputeStatistics("min", bench::fastest) \
        ->ComputeStatistics("max", bench::slowest)->ReportAggregatesOnly(true)
NODE_BINDING_BENCHMARK(BM_HandWrittenSetPositionX);
NODE_BINDING_BENCHMARK(BM_GeneratedSetPositionX);
NODE_BINDING_BENCHMARK(BM_GeneratedSetPositionXThreeLevelsDown);
NODE_BINDING_BENCHMARK(BM_GeneratedSetPositionXDirect);
NODE_BINDING_BENCHMARK(BM_GeneratedSetPositionXThreeLevelsDownDirect);
NODE_BINDING_BENCHMARK(BM_HandWrittenGetPositionX);
NODE_BINDING_BENCHMARK(BM_GeneratedGetPositionX);
NODE_BINDING_BENCHMARK(BM_HandWrittenSpriteSetFlippedX);
NODE_BINDING_BENCHMARK(BM_GeneratedSpriteSetFlippedX);
NODE_BINDING_BENCHMARK(BM_EnterAndLeaveSubtree);
NODE_BINDING_BENCHMARK(BM_HandWalkSubtree);
NODE_BINDING_BENCHMARK(BM_AddLeavesBelowAChain);
NODE_BINDING_BENCHMARK(BM_AddLeavesBelowAChainWithAToggleAlive);

} // namespace

int main(int argc, char** argv)
{
    cocos2d::Director::handServicesDown();
    // Each pair names the measured benchmark first and its baseline second. The names are plain
    // strings and must match the registered functions; BM_GeneratedSetPositionX is measured in one
    // pair and the baseline in another.
    return bench::runInterleaved(argc, argv,
                                 {{"BM_GeneratedSetPositionX", "BM_HandWrittenSetPositionX"},
                                  {"BM_GeneratedGetPositionX", "BM_HandWrittenGetPositionX"},
                                  {"BM_GeneratedSpriteSetFlippedX", "BM_HandWrittenSpriteSetFlippedX"},
                                  {"BM_GeneratedSetPositionXThreeLevelsDown", "BM_GeneratedSetPositionX"},
                                  {"BM_GeneratedSetPositionXThreeLevelsDownDirect", "BM_GeneratedSetPositionXDirect"},
                                  {"BM_EnterAndLeaveSubtree", "BM_HandWalkSubtree"},
                                  {"BM_AddLeavesBelowAChainWithAToggleAlive", "BM_AddLeavesBelowAChain"}});
}
