// Methods found in a base class are remembered for the object's own class for
// fast calls; every change to a class must still win over what was remembered.

#include "LuaFixture.h"

#include <vector>

namespace {

int answerC(lua_State* L)
{
    lua_pushliteral(L, "C");
    return 1;
}

int answerGetter(lua_State* L)
{
    lua_pushliteral(L, "getter");
    return 1;
}

// Enters module test and its class named by argument 1; the caller ends
// both with leaveClass.
void enterClass(lua_State* L)
{
    // Leaves three values on the stack: the globals, test and the class. The name is read by
    // absolute index, so these pushes do not disturb it.
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    tolua_beginmodule(L, "test");
    tolua_beginmodule(L, luaL_checkstring(L, 1));
}

// Undoes enterClass in reverse; leaving out a step would leave a table on the stack of the calling
// function.
void leaveClass(lua_State* L)
{
    tolua_endmodule(L);
    tolua_endmodule(L);
    lua_pop(L, 1);
}

// viaC.define(class, name): a C function answering "C" under that name.
int defineFunction(lua_State* L)
{
    const char* name = luaL_checkstring(L, 2);
    enterClass(L);
    // Goes through the C registration path instead of a script assignment, since both have to
    // override what was remembered.
    tolua_function(L, name, answerC);
    leaveClass(L);
    return 0;
}

// viaC.variable(class, name): a read-only variable answering "getter".
int defineVariable(lua_State* L)
{
    const char* name = luaL_checkstring(L, 2);
    enterClass(L);
    // The null setter makes the variable read-only.
    tolua_variable(L, name, answerGetter, nullptr);
    leaveClass(L);
    return 0;
}

// viaC.redeclare(class, base type): the class declared again on another base.
int redeclare(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    const std::string type = std::string("test.") + name;
    const char* base = luaL_checkstring(L, 2);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    tolua_beginmodule(L, "test");
    // Declares an existing type name a second time, which must move its link to the new base and
    // discard methods remembered from the old one.
    tolua_cclass(L, name, type.c_str(), base, nullptr);
    tolua_endmodule(L);
    lua_pop(L, 1);
    return 0;
}

class ToluaInheritedMethodsTest : public LuaFixture
{
protected:
    void SetUp() override
    {
        // Comes first because it prepares the L that the steps below use.
        LuaFixture::SetUp();
        // test.Deeper sits two classes below test.Base.
        tolua_usertype(L, "test.Deeper");
        lua_pushvalue(L, LUA_GLOBALSINDEX);
        tolua_beginmodule(L, "test");
        tolua_cclass(L, "Deeper", "test.Deeper", "test.Derived", nullptr);
        tolua_endmodule(L);
        lua_pop(L, 1);
        static const luaL_Reg viaC[] = {
            {"define", defineFunction}, {"variable", defineVariable}, {"redeclare", redeclare}, {nullptr, nullptr}};
        // Creates the global table viaC and leaves it on the stack, hence the pop.
        luaL_register(L, "viaC", viaC);
        lua_pop(L, 1);
        // Loops long enough for LuaJIT to compile them.
        ASSERT_EQ(run("function deeper() return tolua.cast(test.Derived:create(), 'test.Deeper') end\n"
                      "function calls(o, n) local last for i = 1, n or 300 do last = o:getValue() end\n"
                      "  return tostring(last) end"),
                  "");
    }
};

// Most cases call getValue 300 times through calls(), so that the inherited method has been
// remembered, then change a class and call again. The result joins both answers: "0 derived" means
// the base method gave 0 before and the override won after. An outdated memory would show as a
// second 0.
TEST_F(ToluaInheritedMethodsTest, ChangesToClassesWinOverCopiedMethods)
{
    // The code is one Lua chunk whose return value is compared as text; the name appears just in
    // the failure message.
    struct Case
    {
        const char* name;
        const char* code;
        const char* expected;
    };
    // In the mid-loop case, rounds 1 to 199 see the base method and rounds 200 to 400 the new one,
    // so the counts are 199 and 201. In the metamethod case pcall(o) fails because Lua looks for
    // __call raw in the object's own metatable: inheriting it makes it readable as a field, not
    // callable.
    const std::vector<Case> cases = {
        {"found through the chain and never written into the object's class",
         "local o = deeper(); calls(o)\n"
         "return tostring(rawget(getmetatable(o), 'getValue')) .. ' ' .. tostring(o.getValue == test.Base.getValue)",
         "nil true"},
        {"assigned on the metatable of the class that has it",
         "local o = deeper(); local a = calls(o)\n"
         "getmetatable(test.Base).getValue = function() return 'base mt' end; return a .. ' ' .. calls(o)",
         "0 base mt"},
        {"set raw in the class that has it",
         "local o = deeper(); local a = calls(o)\n"
         "rawset(getmetatable(test.Base), 'getValue', function() return 'raw' end); return a .. ' ' .. calls(o)",
         "0 raw"},
        {"removed from the class that has it",
         "local o = deeper(); local a = calls(o); getmetatable(test.Base).getValue = nil\n"
         "return a .. ' ' .. tostring(o.getValue)",
         "0 nil"},
        {"added to a class in between by a script",
         "local o = deeper(); local a = calls(o)\n"
         "function test.Derived:getValue() return 'derived' end; return a .. ' ' .. calls(o)",
         "0 derived"},
        {"added to a class in between by tolua_function",
         "local o = deeper(); local a = calls(o); viaC.define('Derived', 'getValue'); return a .. ' ' .. calls(o)",
         "0 C"},
        {"overridden in the object's class by tolua_function",
         "local o = deeper(); local a = calls(o); viaC.define('Deeper', 'getValue'); return a .. ' ' .. calls(o)",
         "0 C"},
        {"overridden in the object's class by a script",
         "local o = deeper(); local a = calls(o)\n"
         "function test.Deeper:getValue() return 'own' end; return a .. ' ' .. calls(o)",
         "0 own"},
        {"replaced in the class that has it",
         "local o = deeper(); local a = calls(o)\n"
         "test.Base.getValue = function() return 'again' end; return a .. ' ' .. calls(o)",
         "0 again"},
        {"assigned on a class metatable",
         "local o = deeper(); local a = calls(o)\n"
         "getmetatable(test.Derived).getValue = function() return 'mt' end; return a .. ' ' .. calls(o)",
         "0 mt"},
        {"changed in the middle of a compiled loop",
         "local o = deeper(); local seen = {}\n"
         "for i = 1, 400 do\n"
         "  if i == 200 then function test.Derived:getValue() return 'late' end end\n"
         "  local v = o:getValue(); seen[v] = (seen[v] or 0) + 1\n"
         "end\n"
         "return seen[0] .. ' ' .. seen.late",
         "199 201"},
        {"a peer field shadows the copy until the peer goes",
         "local o = deeper(); local a = calls(o); o.getValue = function() return 'peer' end\n"
         "local b = calls(o); tolua.setpeer(o, nil); return a .. ' ' .. b .. ' ' .. calls(o)",
         "0 peer 0"},
        {"a getter added below the method's class wins",
         "local o = deeper(); calls(o); viaC.variable('Derived', 'getValue'); return o.getValue", "getter"},
        {"class-table reads skip getters and copy nothing",
         "function test.Base:tag() return 'method' end; viaC.variable('Derived', 'tag')\n"
         "local f; for i = 1, 300 do f = test.Deeper.tag end\n"
         "return type(f) .. ' ' .. tostring(deeper().tag)",
         "function getter"},
        {"metamethods are never copied",
         "viaC.define('Base', '__call'); local o = deeper(); local f; for i = 1, 300 do f = o.__call end\n"
         "return type(f) .. ' ' .. tostring(rawget(getmetatable(o), '__call')) .. ' ' .. tostring((pcall(o)))",
         "function nil false"},
        {"a value written over a copy stays the class's own",
         "local o = deeper(); calls(o); rawset(getmetatable(o), 'getValue', function() return 'own' end)\n"
         "viaC.define('Other', 'unrelated'); return calls(o)",
         "own"},
        {"a class given another base loses the copies",
         "local o = deeper(); calls(o); viaC.redeclare('Deeper', 'test.Other'); local v = tostring(o.getValue)\n"
         "viaC.redeclare('Deeper', 'test.Derived') -- back below its owner, whose collector frees it\n"
         "return v .. ' ' .. calls(o)",
         "nil 0"},
        {"variables are read and written through their accessors",
         "local o = deeper(); for i = 1, 300 do o.value = i end\n"
         "return o.value .. ' ' .. tostring(rawget(getmetatable(o), 'value'))",
         "300 nil"},
    };
    for (const Case& c : cases) {
        // The cases change shared classes, so each gets a fresh state. Tearing down first matches
        // the SetUp that ran before the test body, and the last SetUp is matched by the TearDown
        // that follows it.
        TearDown();
        SetUp();
        EXPECT_EQ(eval(c.code), c.expected) << c.name;
    }
}

} // namespace
