// The binding steps the host runs on the program's behalf: the stack's sets
// in order with _G on top, before the host's own script handler class; the
// module steps in order; and a host handed no steps, which has only its own
// registrations.

#include "HostFixture.h"

#include "engine/base/AutoreleasePool.h"
#include "script/LuaModuleRegister.h"
#include "script/LuaStack.h"
#include "support/ScopedBindingSteps.h"

#include <string>
#include <vector>

namespace {

std::vector<std::string> seen;

// Records what the step found: _G on top or not, the host's class yet or not.
int record(lua_State* L, const char* name)
{
    const bool globalsOnTop = lua_gettop(L) > 0 && lua_rawequal(L, -1, LUA_GLOBALSINDEX);
    lua_getglobal(L, "ScriptHandlerMgr");
    const bool hostClassYet = !lua_isnil(L, -1);
    lua_pop(L, 1);
    seen.push_back(std::string(name) + (globalsOnTop ? " on _G" : " not on _G") +
                   (hostClassYet ? ", after the host's" : ""));
    lua_pushinteger(L, 7); // left behind on purpose
    return 0;
}

int firstStep(lua_State* L)
{
    return record(L, "first");
}

int secondStep(lua_State* L)
{
    return record(L, "second");
}

// A stack initialised while `steps` are installed; released at the end.
class StackWithSteps
{
public:
    explicit StackWithSteps(LuaBindingSteps steps) : scoped_(std::move(steps))
    {
        cocos2d::AutoreleasePool pool; // so that the release below closes the state
        stack_ = cocos2d::LuaStack::create();
        stack_->retain();
        pool.clear();
    }
    ~StackWithSteps() { stack_->release(); }
    lua_State* L() const { return stack_->getLuaState(); }

private:
    ScopedBindingSteps scoped_;
    cocos2d::LuaStack* stack_ = nullptr;
};

std::string evalIn(lua_State* L, const char* code)
{
    std::string result;
    if (luaL_dostring(L, code) != 0)
        result = "error: ";
    result += lua_tostring(L, -1) ? lua_tostring(L, -1) : "(not a string)";
    lua_settop(L, 0);
    return result;
}

TEST(HostBindingStepsTest, StackSetsRunInOrderOnTheGlobalsBeforeTheHostsOwn)
{
    seen.clear();
    LuaBindingSteps steps;
    steps.stackSets = {firstStep, secondStep};
    StackWithSteps stack(steps);
    EXPECT_EQ(seen, (std::vector<std::string>{"first on _G", "second on _G"}));
    EXPECT_EQ(lua_gettop(stack.L()), 0);
    EXPECT_EQ(evalIn(stack.L(), "return type(ScriptHandlerMgr)"), "table");
}

TEST(HostBindingStepsTest, ModuleRegisterRunsTheModuleStepsInOrder)
{
    LuaBindingSteps steps;
    steps.moduleSteps = {secondStep, firstStep};
    StackWithSteps stack(steps);
    seen.clear();
    EXPECT_EQ(lua_module_register(stack.L()), 1);
    EXPECT_EQ(seen, (std::vector<std::string>{"second not on _G, after the host's", "first not on _G, after the host's"}));
}

// A host without the program's modules: only the host's own class and
// functions; lua_module_register has nothing to run.
TEST(HostBindingStepsTest, AHostWithoutStepsHasOnlyItsOwnRegistrations)
{
    StackWithSteps stack(LuaBindingSteps{});
    EXPECT_EQ(lua_module_register(stack.L()), 1);
    EXPECT_EQ(evalIn(stack.L(), "return type(ScriptHandlerMgr) .. ' ' .. type(cc) .. ' ' .. type(ccui) .. ' ' .. "
                                "tostring(package.preload['socket.core'])"),
              "table nil nil nil");
}

// The steps the test program runs with are the program's: the engine's
// stack has the core, the modules and the chunk archive loader.
TEST(HostBindingStepsTest, TheTestProgramRunsTheProgramsSteps)
{
    StackWithSteps stack(luaBindingSteps());
    lua_module_register(stack.L());
    EXPECT_EQ(evalIn(stack.L(), "return type(cc.Node.create) .. ' ' .. type(ccui.Button.getTitleText) .. ' ' .. "
                                "type(cc.SimpleAudioEngine.getInstance)"),
              "function function function");
}

} // namespace
