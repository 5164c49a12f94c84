// The pieces of the generated form that cc.Node alone does not show: the
// three wrong-count texts side by side, the type error of the hand-written
// bindings, and the class table that a void static hands back, also after
// Lua run by the engine emptied the stack.

#include "script/BindingSupport.h"
#include "binding_fixture.h"
#include "engine/base/Event.h"
#include "engine/renderer/Renderer.h"

namespace bindingtest {
namespace {

template <binding_support::CountFormat format>
int wrongCount(lua_State* L)
{
    binding_support::raiseWrongCount(L, format, "cc.Test:call", lua_gettop(L) - 1, 2);
}

// The object-binding library's type error of a failed check of argument 2.
int typeError(lua_State* L)
{
    tolua_Error err;
    if (!tolua_isnumber(L, 2, 0, &err))
        binding_support::raiseTypeError(L, "lua_test_call", &err);
    return 0;
}

// A void static whose engine call left the stack alone, and one whose
// engine call ran Lua that emptied it.
int voidStatic(lua_State* L)
{
    return binding_support::returnClassTable(L, lua_gettop(L), lua_topointer(L, 1), "cc.Node");
}

int voidStaticAfterEmptiedStack(lua_State* L)
{
    const int top = lua_gettop(L);
    const void* self = lua_topointer(L, 1);
    lua_settop(L, 0);
    return binding_support::returnClassTable(L, top, self, "cc.Node");
}

// Lua run by the engine call emptied the stack and left as many other values.
int voidStaticAfterRefilledStack(lua_State* L)
{
    const int top = lua_gettop(L);
    const void* self = lua_topointer(L, 1);
    lua_settop(L, 0);
    for (int i = 0; i < top; ++i)
        lua_newtable(L);
    return binding_support::returnClassTable(L, top, self, "cc.Node");
}

class BindingSupportTest : public BindingTest
{
protected:
    void SetUp() override
    {
        BindingTest::SetUp();
        const luaL_Reg functions[] = {
            {"member", wrongCount<binding_support::CountFormat::Member>},
            {"static", wrongCount<binding_support::CountFormat::Static>},
            {"overloaded", wrongCount<binding_support::CountFormat::OverloadedStatic>},
            {"typeError", typeError},
            {"voidStatic", voidStatic},
            {"voidStaticAfterEmptiedStack", voidStaticAfterEmptiedStack},
            {"voidStaticAfterRefilledStack", voidStaticAfterRefilledStack},
            {nullptr, nullptr},
        };
        lua_newtable(L);
        luaL_register(L, nullptr, functions);
        lua_setglobal(L, "support");
        globals.emplace_back("support");
    }
};

TEST_F(BindingSupportTest, WrongCountTextsDifferOnlyInTheirEnd)
{
    EXPECT_EQ(run("return support.member(1)"), "error: cc.Test:call has wrong number of arguments: 0, was expecting 2 \n");
    EXPECT_EQ(run("return support.static(1)"), "error: cc.Test:call has wrong number of arguments: 0, was expecting 2\n ");
    EXPECT_EQ(run("return support.overloaded(1)"), "error: cc.Test:call has wrong number of arguments: 0, was expecting 2");
}

TEST_F(BindingSupportTest, TypeErrorNamesTheFunctionTheArgumentAndBothTypes)
{
    EXPECT_EQ(run("return support.typeError(1, 'x')"),
              "error: error in function 'lua_test_call'.\n     argument #2 is 'string'; 'number' expected.\n");
    EXPECT_EQ(run("return support.typeError(1)"),
              "error: error in function 'lua_test_call'.\n     argument #2 is '[no object]'; 'number' expected.\n")
        << "an absent argument, not a value pushed while raising";
    EXPECT_EQ(run("return select('#', support.typeError(1, 2))"), "0");
}

TEST_F(BindingSupportTest, VoidStaticHandsBackTheClassTable)
{
    EXPECT_EQ(run("return support.voidStatic(cc.Node, 1) == cc.Node"), "true");
    EXPECT_EQ(run("return support.voidStaticAfterEmptiedStack(cc.Node, 1) == cc.Node"), "true");
    EXPECT_EQ(run("return support.voidStaticAfterRefilledStack(cc.Node, 1) == cc.Node"), "true");
}

// The object result of a class that no Lua class stands for ("cc.Renderer",
// "cc.PointArray" ...) is one nil, never a stray stack value.
TEST_F(BindingSupportTest, ObjectResultOfAnUnregisteredClassIsOneNil)
{
    // A reference-counted class of no registered Lua class.
    struct Unregistered : cocos2d::Ref
    {
    };
    cocos2d::Renderer renderer;
    auto* event = new Unregistered();
    lua_pushinteger(L, 7);
    object_to_luaval(L, "cc.Renderer", &renderer);
    object_to_luaval(L, "cc.PointArray", static_cast<cocos2d::Ref*>(event));
    EXPECT_EQ(lua_gettop(L), 3);
    EXPECT_TRUE(lua_isnil(L, 2));
    EXPECT_TRUE(lua_isnil(L, 3));
    lua_settop(L, 0);
    event->release();
}

} // namespace
} // namespace bindingtest
