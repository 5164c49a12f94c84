// The pieces of the generated form that cc.Node alone does not show: the
// three wrong-count texts side by side, the type error of the hand-written
// bindings, and the class table that a void static hands back, also after
// Lua run by the engine emptied the stack; and the hand-written bindings'
// share: their own count messages, argument checks and receivers.

#include "script/BindingSupport.h"
#include "bindings/BindingFixture.h"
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

// A hand-written count message with and without the binding's name.
int countNamed(lua_State* L)
{
    binding_support::requireCount(L, 1, "%s takes %d, not %d", "cc.Test:named");
    lua_pushstring(L, "passed");
    return 1;
}

int countUnnamed(lua_State* L)
{
    binding_support::requireCount(L, 1, "takes %d, not %d");
    lua_pushstring(L, "passed");
    return 1;
}

// The argument checks of a binding whose arguments (after the class table
// of cc.Node) are the kinds in upvalue 1.
int checked(lua_State* L)
{
    const std::string kinds = lua_tostring(L, lua_upvalueindex(1));
    binding_support::checkArguments(L, ("c" + kinds).c_str(), "checked", {"cc.Node", "cc.Node"});
    lua_pushstring(L, "passed");
    return 1;
}

int receiverOrRaise(lua_State* L)
{
    binding_support::receiverOrRaise<cocos2d::Node>(L, "cc.Node", "lua_test_receiver");
    lua_pushstring(L, "passed");
    return 1;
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
            {"countNamed", countNamed},
            {"countUnnamed", countUnnamed},
            {"receiverOrRaise", receiverOrRaise},
            {nullptr, nullptr},
        };
        lua_newtable(L);
        luaL_register(L, nullptr, functions);
        for (const char* kinds : {"n", "N", "s", "t", "b", "B", "f", "F", "u"}) {
            lua_pushstring(L, kinds);
            lua_pushcclosure(L, checked, 1);
            lua_setfield(L, -2, (std::string("check_") + kinds).c_str());
        }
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

TEST_F(BindingSupportTest, HandWrittenCountMessagesTakeTheCallsCount)
{
    EXPECT_EQ(run("return support.countNamed(1, 2)"), R"("passed")");
    EXPECT_EQ(run("return support.countNamed(1)"), "error: cc.Test:named takes 0, not 1");
    EXPECT_EQ(run("return support.countUnnamed(1, 2, 3)"), "error: takes 2, not 1");
}

TEST_F(BindingSupportTest, ArgumentChecksPassAndFailAsTheLibrarysChecks)
{
    struct Case
    {
        const char* kinds;
        const char* arguments;
        const char* found; // the failed argument's type, "" when the check passes
        const char* expected;
    };
    const Case cases[] = {
        {"n", "1", "", ""},
        {"n", "'1'", "", ""},
        {"n", "'x'", "string", "number"},
        {"N", "", "", ""},
        {"N", "{}", "table", "number"},
        {"s", "nil", "", ""},
        {"s", "{}", "table", "string"},
        {"t", "nil", "nil", "table"},
        {"b", "nil", "", ""},
        {"b", "", "[no object]", "boolean"},
        {"B", "", "", ""},
        {"f", "print", "", ""},
        {"f", "1", "number", "[not function]"},
        {"F", "print", "", ""},
        {"F", "1", "number", "LUA_FUNCTION"},
        {"F", "", "[no object]", "LUA_FUNCTION"},
        {"F", "nil", "nil", "value"},
        {"u", "nil", "", ""},
        {"u", "cc.Node:create()", "", ""},
        {"u", "cc.Sprite:create()", "", ""},
        {"u", "{}", "table", "cc.Node"},
    };
    for (const Case& c : cases) {
        const std::string call = std::string("return support.check_") + c.kinds + "(cc.Node" +
                                  (*c.arguments ? ", " : "") + c.arguments + ")";
        const std::string expected =
            *c.found ? std::string("error: error in function 'checked'.\n     argument #2 is '") + c.found + "'; '" +
                           c.expected + "' expected.\n"
                     : R"("passed")";
        EXPECT_EQ(run(call), expected) << call;
    }
    EXPECT_EQ(run("return support.check_n(cc.Node, 1, 2)"),
              "error: error in function 'checked'.\n     argument #3 is 'number'; '[no object]' expected.\n")
        << "nothing may follow";
}

TEST_F(BindingSupportTest, ReceiverOrRaiseRefusesEverythingButALiveObjectOfTheClass)
{
    EXPECT_EQ(run("return support.receiverOrRaise(cc.Sprite:create())"), R"("passed")");
    for (const char* other : {"nil", "1", "{}", "cc.Director:getInstance()", "io.stdout"})
        EXPECT_EQ(run(std::string("return support.receiverOrRaise(") + other + ")"),
                  "error: invalid 'cobj' in function 'lua_test_receiver'")
            << other;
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
