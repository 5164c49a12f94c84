// The generated form beyond cc.Node, compiled from the probe descriptions and
// called from Lua: constructors of reference-counted and of plain classes,
// void and overloaded statics with their error texts, enumerations,
// callbacks of any signature, C strings, types without a Lua form, and the
// module variant whose void methods return nothing and whose failures are
// silent.

#include "BindingFixture.h"
#include "bindings/probe/ProbeClasses.h"
#include "probe/probe_bindings.h"
#include "probe/quiet_bindings.h"

namespace bindingtest {
namespace {

class GeneratedFormTest : public BindingTest
{
protected:
    void SetUp() override
    {
        BindingTest::SetUp();
        lua_pushvalue(L, LUA_GLOBALSINDEX); // the module entries open their module here
        lua_probe_register_all(L);
        lua_probequiet_register_all(L);
        lua_settop(L, 0);
        probe = share("item", probe::Probe::create(), "probe.Probe");
        quiet = share("hush", probe::Quiet::create(), "probe.Quiet");
    }

    probe::Probe* probe = nullptr;
    probe::Quiet* quiet = nullptr;
};

TEST_F(GeneratedFormTest, StaticsAndConstructorsGiveTheirResultsOrExactErrors)
{
    const int resets = probe::Probe::resets;
    const struct
    {
        const char* snippet;
        const char* expected;
    } rows[] = {
        // A void static hands back its class table.
        {"return probe.Probe:resetAll() == probe.Probe", "true"},
        {"return probe.Probe.resetAll()",
         "error: probe.Probe:resetAll has wrong number of arguments: -1, was expecting 0\n "},
        // Several static forms: tried in order; the no-newline text, also
        // when only a type was wrong.
        {"return tolua.type(probe.Probe:make(5))", "\"probe.Probe\""},
        {"return probe.Probe:make('7'):getMood()", "0"},
        {"return probe.Probe:make({})", "error: probe.Probe:make has wrong number of arguments: 1, was expecting 1"},
        {"return probe.Probe:make()", "error: probe.Probe:make has wrong number of arguments: 0, was expecting 1"},
        // Constructors: the member text with the class name and 0.
        {"local p = probe.Probe:new() return tolua.type(p), p.getReferenceCount == nil",
         "\"probe.Probe\", true"},
        {"return probe.Probe:new(1)", "error: probe.Probe:Probe has wrong number of arguments: 1, was expecting 0 \n"},
        {"return probe.PlainBox:new(4):getSize(), probe.PlainBox:new():getSize()", "4, 1"},
        {"return probe.PlainBox:new('x')", "error: invalid arguments in function 'lua_probe_PlainBox_constructor'"},
        // A plain object that the engine hands out is pushed as its class.
        {"local b = probe.PlainBox:shared() return tolua.type(b), b:getSize()", "\"probe.PlainBox\", 99"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.snippet);
        EXPECT_EQ(run(row.snippet), row.expected);
    }
    EXPECT_EQ(probe::Probe::resets, resets + 1);
}

TEST_F(GeneratedFormTest, OverloadedStaticPassesWhatItRead)
{
    ASSERT_EQ(run("made = probe.Probe:make('hero', 3) made2 = probe.Probe:make(8) return 1"), "1");
    lua_getglobal(L, "made");
    auto* made = static_cast<probe::Probe*>(tolua_tousertype(L, -1, nullptr));
    lua_getglobal(L, "made2");
    auto* made2 = static_cast<probe::Probe*>(tolua_tousertype(L, -1, nullptr));
    lua_settop(L, 0);
    ASSERT_NE(made, nullptr);
    ASSERT_NE(made2, nullptr);
    EXPECT_EQ(made->name, "hero");
    EXPECT_EQ(made->value, 3);
    EXPECT_EQ(made2->value, 8);
    EXPECT_EQ(made2->name, "");
    run("made = nil made2 = nil");
}

TEST_F(GeneratedFormTest, ConstructedReferenceCountedObjectGoesToTheAutoreleasePool)
{
    ASSERT_EQ(run("fresh = probe.Probe:new() return 1"), "1");
    lua_getglobal(L, "fresh");
    auto* fresh = static_cast<probe::Probe*>(tolua_tousertype(L, -1, nullptr));
    lua_settop(L, 0);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->getReferenceCount(), 1u);
    EXPECT_TRUE(cocos2d::PoolManager::getInstance()->isObjectInPools(fresh));
    run("fresh = nil");
}

TEST_F(GeneratedFormTest, PlainObjectMadeByNewIsDeletedWhenLuaCollectsIt)
{
    probe::PlainBox::shared(); // made once, on first use: alive from here on
    const int before = probe::PlainBox::alive;
    ASSERT_EQ(run("local b = probe.PlainBox:new(3) return b:getSize()"), "3");
    EXPECT_EQ(probe::PlainBox::alive, before + 1);
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(probe::PlainBox::alive, before);
    // One the engine handed out is not Lua's to delete.
    ASSERT_EQ(run("local b = probe.PlainBox:shared() return b:getSize()"), "99");
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(probe::PlainBox::shared()->getSize(), 99);
    EXPECT_EQ(probe::PlainBox::alive, before);
}

TEST_F(GeneratedFormTest, MembersConvertEnumerationsCallbacksStringsAndTypesWithoutLuaForm)
{
    EXPECT_EQ(run("return item:setMood(7):getMood()"), "7");
    EXPECT_EQ(probe->mood, probe::Mood::Loud);
    EXPECT_EQ(run("return item:setMood('x')"), "error: invalid arguments in function 'lua_probe_Probe_setMood'");

    // A callback of any signature: counted, not read, an empty one reaches the engine.
    EXPECT_EQ(run("return item:setCallback(function() end)"), "item");
    EXPECT_FALSE(probe->callback);
    EXPECT_EQ(run("return item:setCallback()"),
              "error: probe.Probe:setCallback has wrong number of arguments: 0, was expecting 1 \n");

    // const char*: a null result is nil; a number argument is its text.
    EXPECT_EQ(run("return item:getLabel()"), "nil");
    EXPECT_EQ(run("return item:setLabel(12):getLabel()"), "\"12\"");

    // No Lua form: a parameter of it always fails, a result of it is nil.
    EXPECT_EQ(run("return item:attach(nil)"), "error: invalid arguments in function 'lua_probe_Probe_attach'");
    EXPECT_EQ(probe->handle, nullptr);
    EXPECT_EQ(run("return item:getHandle(), 1"), "nil, 1");
}

// Lua run inside the engine call cleared the binding's stack and left other
// values, as many as there were: the receiver still comes back.
TEST_F(GeneratedFormTest, ReceiverComesBackWhateverTheEngineCallLeftOnTheStack)
{
    lua_State* state = L;
    const std::function<void()> hooks[] = {
        [state] {
            const int top = lua_gettop(state);
            lua_settop(state, 0);
            for (int i = 0; i < top; ++i)
                lua_newtable(state);
        },
        [state] { lua_settop(state, 0); },
        [state] { lua_pushinteger(state, 5); },
    };
    for (const auto& hook : hooks) {
        probe::Probe::hook = hook;
        EXPECT_EQ(run("return item:runHook()"), "item");
        // A table instance comes back itself, or as its object once its slot is gone.
        EXPECT_EQ(run("local t = {['.c_instance'] = item} local r = probe.Probe.runHook(t) return r == t or r == item"),
                  "true");
    }
    probe::Probe::hook = nullptr;
}

TEST_F(GeneratedFormTest, QuietModuleReturnsNothingAndFailsSilently)
{
    const struct
    {
        const char* snippet;
        const char* expected;
        int calls; // engine calls of setLevel so far
    } rows[] = {
        {"return select('#', hush:setLevel(4))", "0", 1},
        {"return hush:getLevel()", "4", 1},
        {"return select('#', hush:setLevel('x'))", "0", 1},
        {"return select('#', hush:setLevel())", "0", 1},
        {"return select('#', hush:setLevel(1, 2))", "0", 1},
        {"return select('#', probe.Quiet.setLevel(item, 5))", "0", 1},
        {"return select('#', probe.Quiet.setLevel(nil, 5))", "0", 1},
        {"return hush:setTag(3):getTag(), tolua.type(probe.Quiet:create())", "3, \"probe.Quiet\"", 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.snippet);
        EXPECT_EQ(run(row.snippet), row.expected);
        EXPECT_EQ(quiet->calls, row.calls);
    }
    EXPECT_EQ(quiet->getLevel(), 4);
}

} // namespace
} // namespace bindingtest
