// One tap (began and ended of one finger) through the real view and event
// dispatcher on a scene of 64 touch-enabled nodes: delivered to the script
// touch records (priority walk of the scene, hit test, capturing and
// targeting calls of the Lua node dispatcher), against the same tap
// delivered to a script's one-by-one listener on the topmost node (began
// and ended Lua handlers: the cheapest way a script hears a tap).
#include <benchmark/benchmark.h>

#include <cstdio>

#include "BenchRatios.h"

#include "bindings/ProgramBindings.h"
#include "bindings/core/ManualBindings.h"

#include "engine/2d/Scene.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/2d/Director.h"
#include "engine/2d/EventDispatcher.h"
#include "engine/base/ScriptSupport.h"
#include "engine/renderer/GLViewImpl.h"
#include "script/LuaEngine.h"
#include "script/conversions/LuaBasicConversions.h"
#include "toluapp/tolua++.h"

using namespace cocos2d;

namespace {

constexpr int kNodes = 64;

const char kScript[] = R"lua(
taps = 0
function cc.Node.EventDispatcher(node, id, e) taps = taps + 1 return true end
function makeListener()
    local l = cc.EventListenerTouchOneByOne:create()
    l:registerScriptHandler(function(t, e) taps = taps + 1 return true end, 40)
    l:registerScriptHandler(function(t, e) taps = taps + 1 end, 42)
    return l
end
)lua";

struct World
{
    World()
    {
        installProgramLuaBindingSteps(); // the program's binding steps, before the engine starts
        auto* engine = LuaEngine::getInstance();
        ScriptEngineManager::getInstance()->setScriptEngine(engine);
        L = engine->getLuaStack()->getLuaState();
        lua_zip_and_touch_register_all(L); // as the extension modules' registration does
        if (luaL_dostring(L, kScript) != 0)
            std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
        lua_settop(L, 0);
        director = Director::getInstance();
        view = GLViewImpl::createWithRect("bench", Rect(0, 0, 480, 320));
        director->setOpenGLView(view);
        scene = Scene::create();
        director->runWithScene(scene);
        director->mainLoop(1.0f / 60);
        for (int i = 0; i < kNodes; ++i) {
            Node* node = Node::create();
            node->setContentSize(Size(40, 40));
            node->setPosition(static_cast<float>((i % 8) * 30), static_cast<float>((i / 8) * 30));
            scene->addChild(node, i);
            nodes.push_back(node);
        }
        top = nodes.back();
    }

    // Every node touch-enabled through the Lua functions, or none.
    void scriptTouch(bool enabled)
    {
        lua_settop(L, 0);
        lua_getglobal(L, "cc");
        lua_getfield(L, -1, "Node");
        lua_getfield(L, -1, "setTouchEnabled");
        const int setter = lua_gettop(L);
        for (Node* node : nodes) {
            lua_pushvalue(L, setter);
            object_to_luaval(L, "cc.Node", node);
            lua_pushboolean(L, enabled);
            lua_call(L, 2, 0);
        }
        lua_settop(L, 0);
    }

    void tap()
    {
        // The topmost node's middle, in view coordinates (y down).
        intptr_t id = 0;
        float x = top->getPositionX() + 20, y = 320 - (top->getPositionY() + 20);
        view->handleTouchesBegin(1, &id, &x, &y);
        view->handleTouchesEnd(1, &id, &x, &y);
    }

    lua_State* L = nullptr;
    Director* director = nullptr;
    GLView* view = nullptr;
    Scene* scene = nullptr;
    std::vector<Node*> nodes;
    Node* top = nullptr;
};

World& world()
{
    static World* w = new World();
    return *w;
}

void BM_TapThroughScriptTouchNodes(benchmark::State& state)
{
    World& w = world();
    w.scriptTouch(true);
    for (auto _ : state)
        w.tap();
    w.scriptTouch(false);
    PoolManager::getInstance()->getCurrentPool()->clear();
}

void BM_TapThroughScriptListener(benchmark::State& state)
{
    World& w = world();
    lua_getglobal(w.L, "makeListener");
    lua_call(w.L, 0, 1);
    auto* listener = static_cast<EventListener*>(tolua_tousertype(w.L, -1, nullptr));
    lua_settop(w.L, 0);
    w.director->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, w.top);
    for (auto _ : state)
        w.tap();
    w.director->getEventDispatcher()->removeEventListener(listener);
    PoolManager::getInstance()->getCurrentPool()->clear();
}

#define SCRIPT_TOUCH_BENCHMARK(name) \
    BENCHMARK(name)->MinTime(0.05)->Repetitions(15)->ComputeStatistics("min", bench::fastest) \
        ->ComputeStatistics("max", bench::slowest)->ReportAggregatesOnly(true)
SCRIPT_TOUCH_BENCHMARK(BM_TapThroughScriptTouchNodes);
SCRIPT_TOUCH_BENCHMARK(BM_TapThroughScriptListener);

} // namespace

int main(int argc, char** argv)
{
    cocos2d::Director::handServicesDown();
    return bench::runInterleaved(argc, argv, {{"BM_TapThroughScriptTouchNodes", "BM_TapThroughScriptListener"}});
}
