/*
 * Drives one Lua state from both sides: C++ declares classes and pushes objects on L, and scripts
 * run through eval or run report what they see as text. A read on an object tries its peer table
 * first, then the class metatable and its bases, while a push looks the address up in the box of
 * the class family so that the same userdata comes back. The registry tables behind this
 * (metatables, boxes, super table, value root) are checked directly too. Stack balance matters
 * throughout, because later steps use absolute indices and eval works on the same L.
 */
#include "LuaFixture.h"

#include "support/ProcessMemory.h"
#include "toluapp/ToluaState.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using ToluaClassesTest = LuaFixture;

TEST_F(ToluaClassesTest, ClassTablesReachTheirFunctionsAndTheBaseChain)
{
    EXPECT_EQ(eval("return tolua.type(test.Base:create())"), "test.Base");
    EXPECT_EQ(eval("return tolua.type(test.Base.create(test.Base))"), "test.Base");
    EXPECT_EQ(eval("return rawget(test.Base, '.isclass')"), "true");
    // The class table's metatable is the very one the registry holds for instances, so a function
    // stored there is found through the class and through its objects alike.
    EXPECT_EQ(eval("return getmetatable(test.Derived) == debug.getregistry()['test.Derived']"), "true");
    // Base functions through the class table and through an instance.
    EXPECT_EQ(eval("return test.Derived.setValue == test.Base.setValue"), "true");
    EXPECT_EQ(eval("local d = test.Derived:create(); d:setValue(42); return d:getValue()"), "42");
    // setValue comes from test.Base, yet its result must still answer getExtra, which test.Base
    // itself lacks.
    EXPECT_EQ(eval("return test.Derived:create():setValue(5):getExtra()"), "11");
    EXPECT_EQ(eval("return test.Derived.KIND"), "3");
    EXPECT_EQ(eval("return test.Base.getExtra"), "nil");
    EXPECT_EQ(eval("return test.Other:create().setValue"), "nil");
}

TEST_F(ToluaClassesTest, FunctionsAddedToABaseClassLaterReachDerivedObjects)
{
    EXPECT_EQ(eval("function test.Base:twice() return self:getValue() * 2 end\n"
                   "local d = test.Derived:create(); d:setValue(4); return d:twice()"),
              "8");
    // Assigning through the class table stores the function in the class metatable. That is the
    // table derived objects reach along the base chain, so one created afterwards finds twice: 4 *
    // 2 = 8.
    EXPECT_EQ(eval("return rawget(getmetatable(test.Base), 'twice') ~= nil"), "true");
}

TEST_F(ToluaClassesTest, PeersHoldScriptFieldsAndCanBeDetached)
{
    EXPECT_EQ(eval("local o = test.Base:create(); o.name = 'hero'; return o.name"), "hero");
    EXPECT_EQ(eval("local o = test.Base:create(); o.label = 1; return tolua.getpeer(o).label"), "1");
    // No peer exists until a script writes a field, so a fresh object has none to report.
    EXPECT_EQ(eval("return tolua.getpeer(test.Base:create())"), "nil");
    // A peer field shadows a method; a peer's metatable is consulted.
    EXPECT_EQ(eval("local o = test.Base:create(); o.getValue = function() return 'peer' end; return o:getValue()"),
              "peer");
    EXPECT_EQ(eval("local o = test.Base:create(); tolua.setpeer(o, setmetatable({}, {__index = {hello = 'hi'}}))\n"
                   "return o.hello"),
              "hi");
    // Detaching drops the script's fields together with the peer; the object itself stays usable
    // and reads the field as nil.
    EXPECT_EQ(eval("local o = test.Base:create(); o.x = 1; tolua.setpeer(o, nil)\n"
                   "return tostring(o.x) .. ' ' .. tostring(tolua.getpeer(o))"),
              "nil nil");
    // Fields are per object.
    EXPECT_EQ(eval("local a, b = test.Base:create(), test.Base:create(); a.n = 1; return b.n"), "nil");
}

// Rounds 1 to 999 add 1 each. The peer method is attached at the start of round 1000, so that
// round and those up to 2000, 1001 in number, add 1000 each: 999 + 1001000 = 1001999. A compiled
// trace that kept calling the class method would give a smaller sum.
TEST_F(ToluaClassesTest, PeerLookupStaysRightInCompiledLoops)
{
    // The look-up is compiled by LuaJIT; attaching a peer mid-loop must switch.
    EXPECT_EQ(eval("local o = test.Base:create(); local sum = 0\n"
                   "for i = 1, 2000 do\n"
                   "  if i == 1000 then o.getValue = function() return 1000 end end\n"
                   "  o:setValue(1); sum = sum + o:getValue()\n"
                   "end\n"
                   "return sum"),
              std::to_string(999 + 1001 * 1000));
}

TEST_F(ToluaClassesTest, VariablesUseTheirGetterAndSetter)
{
    EXPECT_EQ(eval("local o = test.Base:create(); o.value = 9; return o:getValue()"), "9");
    // The accessor pair is declared for the base class, and a derived object reads through it as
    // well.
    EXPECT_EQ(eval("local o = test.Derived:create(); o:setValue(3); return o.value"), "3");
    EXPECT_EQ(eval("return test.Derived:create().id"), "7");
    // run hands back the error text, or an empty string on success. The prefix shows that the
    // error is placed at the script line doing the assignment.
    const std::string error = run("local o = test.Derived:create(); o.id = 1");
    EXPECT_NE(error.find("test:1:"), std::string::npos) << error;
    EXPECT_NE(error.find("attempt to assign to read-only field 'id'"), std::string::npos) << error;
    // A refused write must not fall through to the peer: no peer is created, so id cannot be
    // shadowed by a script field.
    EXPECT_EQ(eval("local o = test.Base:create(); pcall(function() o.id = 1 end); return tolua.getpeer(o)"), "nil");
}

TEST_F(ToluaClassesTest, ModuleVariables)
{
    // Lambdas convert to lua_CFunction only without captures, so the accessors reach the counter
    // through static storage.
    static int counter;
    counter = 5; // in every run of the test
    // A null name enters the global table, where vars is then created and entered. Both begin
    // calls leave a table on the stack, hence the two tolua_endmodule calls and the check for an
    // empty stack.
    tolua_beginmodule(L, nullptr);
    tolua_module(L, "vars", 1);
    tolua_beginmodule(L, "vars");
    tolua_variable(
        L, "counter",
        [](lua_State* S) {
            lua_pushnumber(S, counter);
            return 1;
        },
        [](lua_State* S) {
            // The assigned value is the setter's second argument.
            counter = static_cast<int>(lua_tonumber(S, 2));
            return 0;
        });
    // A null setter is what makes the variable read-only.
    tolua_variable(
        L, "fixed",
        [](lua_State* S) {
            lua_pushliteral(S, "F");
            return 1;
        },
        nullptr);
    tolua_endmodule(L);
    tolua_endmodule(L);
    ASSERT_EQ(lua_gettop(L), 0);
    EXPECT_EQ(eval("vars.counter = vars.counter + 1; return vars.counter"), "6");
    EXPECT_EQ(counter, 6);
    EXPECT_NE(run("vars.fixed = 1").find("read-only field 'fixed'"), std::string::npos);
    // A name without accessors is stored raw in the module table, so declaring variables does not
    // close the module to ordinary fields.
    EXPECT_EQ(eval("vars.other = 2; return rawget(vars, 'other')"), "2");
}

TEST_F(ToluaClassesTest, OwnedObjectsAreCollected)
{
    // Static for the captureless collector below, and set to zero again because it outlives a run
    // of the test.
    static int collected = 0;
    collected = 0;
    tolua_usertype(L, "test.Counted");
    // tolua_cclass adds the class to the table on top of the stack, here the globals, which are
    // popped afterwards.
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    tolua_cclass(L, "Counted", "test.Counted", "", [](lua_State* S) {
        delete static_cast<int*>(tolua_tousertype(S, 1, nullptr));
        ++collected;
        return 0;
    });
    lua_pop(L, 1);

    int* first = new int(1);
    tolua_pushusertype(L, first, "test.Counted");
    // The first call registers ownership and gives 1. The second gives 0 and changes nothing, so
    // the collector deletes the int once and collected ends at 1.
    EXPECT_EQ(tolua_register_gc(L, -1), 1);
    EXPECT_EQ(tolua_register_gc(L, -1), 0); // owned already
    lua_pop(L, 1);
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(collected, 1);

    // tolua.releaseownership hands it back; tolua.takeownership takes it again.
    int* second = new int(2);
    // The global keeps the userdata alive while ownership changes hands, so the collection further
    // down is the first moment it can go.
    tolua_pushusertype(L, second, "test.Counted");
    lua_setglobal(L, "kept");
    EXPECT_EQ(eval("return tolua.takeownership(kept)"), "true");
    EXPECT_EQ(eval("return tolua.releaseownership(kept)"), "true");
    EXPECT_EQ(eval("return tolua.releaseownership(kept)"), "false");
    run("kept = nil");
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(collected, 1);
    // Ownership was given up, so collecting the userdata left the int alone and freeing it falls
    // to the test.
    delete second;

    // A plain push is never collected by Lua.
    int third = 3;
    // The int lives on the C++ stack, so running the class's deleting collector on it would be
    // fatal.
    tolua_pushusertype(L, &third, "test.Counted");
    lua_pop(L, 1);
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(collected, 1);
}

TEST_F(ToluaClassesTest, DefaultCollectionFreesAMallocRecord)
{
    // free() runs no code of ours: the record is large enough that the heap
    // in use shows whether it went.
    constexpr std::size_t kRecordBytes = 4 << 20;
    // No tolua_cclass call gives this type a collector of its own, which leaves the default one to
    // free the record.
    tolua_usertype(L, "test.Record");
    // Collecting first keeps older garbage from being freed between the two measurements and
    // hiding the record's share.
    lua_gc(L, LUA_GCCOLLECT, 0);
    const std::size_t before = HeapBytesInUse();
    void* record = std::malloc(kRecordBytes);
    ASSERT_NE(record, nullptr);
    std::memset(record, 1, kRecordBytes);
    tolua_pushusertype_and_takeownership(L, record, "test.Record");
    lua_pop(L, 1);
    ASSERT_GE(HeapBytesInUse(), before + kRecordBytes);
    lua_gc(L, LUA_GCCOLLECT, 0);
    // Half the record, 2 MiB of 4, is left as slack for unrelated heap changes: if the record had
    // stayed, the figure would be about 4 MiB above the start.
    EXPECT_LT(HeapBytesInUse(), before + kRecordBytes / 2);
}

TEST_F(ToluaClassesTest, OneUserdataPerAddressAndTheCastUpgrade)
{
    TestDerived object;
    // One copy of the userdata stays on the stack from here on as the reference that later pushes
    // are compared with at index -2.
    tolua_pushusertype(L, &object, "test.Base");
    tolua_pushusertype(L, &object, "test.Base");
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    EXPECT_STREQ(tolua_typename(L, -1), "test.Base");
    lua_pop(L, 1);

    // Pushed again as the derived type: same userdata, now of that type.
    tolua_pushusertype(L, &object, "test.Derived");
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    EXPECT_STREQ(tolua_typename(L, -1), "test.Derived");
    lua_pop(L, 1);
    // A push as the base type does not downgrade it.
    tolua_pushusertype(L, &object, "test.Base");
    EXPECT_STREQ(tolua_typename(L, -1), "test.Derived");
    lua_pop(L, 1);
    // const twins share the box.
    tolua_pushusertype(L, &object, "const test.Base");
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    lua_pop(L, 2);

    // tolua.cast upgrades too; a cast to an unrelated family is another box.
    EXPECT_EQ(eval("local o = test.Base:create(); return tolua.type(tolua.cast(o, 'test.Derived'))"),
              "test.Derived");
    EXPECT_EQ(eval("local o = test.Base:create(); return rawequal(tolua.cast(o, 'test.Derived'), o)"), "true");
    EXPECT_EQ(eval("local o = test.Base:create(); return rawequal(tolua.cast(o, 'test.Other'), o)"), "false");
    // Nil in gives nil out, and a missing type name also gives nil; neither raises an error.
    EXPECT_EQ(eval("return tolua.cast(nil, 'test.Base')"), "nil");
    EXPECT_EQ(eval("return tolua.cast(test.Base:create())"), "nil");
}

TEST_F(ToluaClassesTest, UpgradedOwnedObjectIsStillCollected)
{
    // Counts destructor runs: 0 would mean ownership was lost in the upgrade, 2 that the object
    // was freed twice.
    static int destroyed = 0;
    destroyed = 0;
    struct CountedDerived : TestDerived
    {
        ~CountedDerived() override { ++destroyed; }
    };
    auto* object = new CountedDerived;
    tolua_pushusertype_and_takeownership(L, object, "test.Base");
    // The second push swaps the metatable of the userdata that already owns the object, so
    // ownership has to survive the change of type. Both pushes left a stack slot for the same
    // userdata, hence the pop of two.
    tolua_pushusertype(L, object, "test.Derived");
    lua_pop(L, 2);
    lua_gc(L, LUA_GCCOLLECT, 0); // collected through the upgraded metatable
    EXPECT_EQ(destroyed, 1);
}

// A failed push still leaves one value on the stack, so callers can rely on the stack growing by
// one. The four failures here, three for the unknown type and one for a null object, add up to the
// top of 4.
TEST_F(ToluaClassesTest, PushOfAnUnregisteredTypePushesNil)
{
    int object = 0;
    tolua_pushusertype(L, &object, "test.Missing");
    ASSERT_EQ(lua_gettop(L), 1);
    EXPECT_TRUE(lua_isnil(L, 1));
    EXPECT_EQ(tolua_pushusertype_checked(L, &object, "test.Missing"), -1);
    EXPECT_EQ(tolua_pushusertype_rooted(L, &object, "test.Missing"), -1);
    EXPECT_EQ(tolua_pushusertype_checked(L, nullptr, "test.Base"), -1);
    EXPECT_EQ(lua_gettop(L), 4);
    lua_settop(L, 0);
    // The failed rooted push must not leave an entry behind, so the root table is still empty.
    EXPECT_EQ(eval("local n = 0; for _ in pairs(debug.getregistry().tolua_value_root) do n = n + 1 end; return n"),
              "0");
}

TEST_F(ToluaClassesTest, ClassWithAnUndeclaredBaseHasNoParentButPassesBaseChecks)
{
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    // With no tolua_usertype call before it, tolua_cclass has to register the type itself;
    // otherwise the push below would give nil.
    tolua_cclass(L, "Orphan", "test.Orphan", "test.NotYet", nullptr); // type and base undeclared
    tolua_beginmodule(L, "Orphan");
    tolua_function(L, "hello", [](lua_State* S) {
        lua_pushliteral(S, "hello");
        return 1;
    });
    tolua_endmodule(L);
    lua_pop(L, 1);
    ASSERT_EQ(lua_gettop(L), 0);

    TestBase object;
    tolua_pushusertype(L, &object, "test.Orphan");
    tolua_Error err{};
    EXPECT_EQ(tolua_isusertype(L, 1, "test.Orphan", 0, &err), 1);
    // The declared base name is recorded even though it has no metatable, so the type check
    // accepts it while method lookup finds nothing there.
    EXPECT_EQ(tolua_isusertype(L, 1, "test.NotYet", 0, &err), 1);
    ASSERT_TRUE(lua_getmetatable(L, 1));
    // lua_getmetatable gives 0 and pushes nothing when there is no metatable.
    EXPECT_EQ(lua_getmetatable(L, -1), 0); // no parent metatable
    lua_settop(L, 0);
    EXPECT_EQ(eval("return Orphan.hello()"), "hello");
    EXPECT_EQ(eval("return Orphan.setValue"), "nil");
}

// Declares module test's class `name` on `base`.
void declareInTest(lua_State* L, const char* name, const char* base)
{
    const std::string type = std::string("test.") + name;
    // Registers the type before the class is declared on it. The globals are pushed next so that
    // tolua_beginmodule can find test in them, and popped at the end, which leaves the stack as it
    // was.
    tolua_usertype(L, type.c_str());
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    tolua_beginmodule(L, "test");
    tolua_cclass(L, name, type.c_str(), base, nullptr);
    tolua_endmodule(L);
    lua_pop(L, 1);
}

TEST_F(ToluaClassesTest, ClassesDeclaredBeforeTheirBaseAreLinkedWhenTheBaseComes)
{
    // Two levels wait for test.Mid, which then comes on test.Derived.
    declareInTest(L, "LateChild", "test.Late");
    declareInTest(L, "Late", "test.Mid");
    // This object's metatable exists before its bases do, so the later link has to change that
    // metatable in place for the object to gain the methods.
    TestDerived early; // pushed while its class still waits
    tolua_pushusertype(L, &early, "test.LateChild");
    lua_setglobal(L, "early");
    // Completes the chain LateChild, Late, Mid, Derived, Base: both waiting levels must be linked,
    // not just the direct child Late.
    declareInTest(L, "Mid", "test.Derived");
    ASSERT_EQ(lua_gettop(L), 0);

    // Methods of every level above, on the object pushed before and on a new one.
    EXPECT_EQ(eval("early:setValue(6); return early:getValue() .. ' ' .. early:getExtra()"), "6 11");
    TestDerived later;
    tolua_pushusertype(L, &later, "test.Late");
    lua_setglobal(L, "later");
    // value reads 0 through the getter declared on test.Base, four links up the chain from
    // LateChild and three from Late.
    EXPECT_EQ(eval("return later.value .. ' ' .. tostring(test.LateChild.getExtra == test.Derived.getExtra)"),
              "0 true");
    // The checks and the super table know every level, for the const twins too.
    tolua_pushusertype(L, &early, "test.LateChild");
    // Leaves the plain push at index 1 and the const one at index 2, the positions the checks
    // below use.
    tolua_pushusertype(L, &early, "const test.LateChild");
    tolua_Error err{};
    for (const char* type : {"test.Base", "test.Derived", "test.Mid", "test.Late"})
        EXPECT_EQ(tolua_isusertype(L, 1, type, 0, &err), 1) << type;
    EXPECT_EQ(tolua_isusertype(L, 2, "const test.Base", 0, &err), 1);
    EXPECT_EQ(tolua_isusertype(L, 1, "test.Other", 0, &err), 0);
    // The class test of the generated receivers, on the box pushed before the link.
    const toluapp::Box* box = toluapp::boxAt(L, 1);
    ASSERT_NE(box, nullptr);
    for (const char* type : {"test.Base", "test.Derived", "test.Mid", "test.Late", "test.LateChild"})
        EXPECT_TRUE(box->type->isA(toluapp::classIndex(type))) << type;
    EXPECT_FALSE(box->type->isA(toluapp::classIndex("test.Other")));
    lua_settop(L, 0);
    EXPECT_EQ(eval("local s = debug.getregistry().tolua_super[debug.getregistry()['test.LateChild']]\n"
                   "return tostring(s['test.Base']) .. tostring(s['test.Derived']) .. tostring(s['test.Mid'])"),
              "truetruetrue");
    // One box for the family: the early object is the same userdata under the base.
    tolua_pushusertype(L, &early, "test.Base");
    lua_getglobal(L, "early");
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    lua_settop(L, 0);
    // Linking also moves the waiting classes and their const twins onto the box of test.Base; with
    // separate boxes one address could get two userdata within a family.
    EXPECT_EQ(eval("local r = debug.getregistry()\n"
                   "return rawequal(r['test.LateChild'].tolua_ubox, r['test.Base'].tolua_ubox) and\n"
                   "  rawequal(r['const test.Late'].tolua_ubox, r['test.Base'].tolua_ubox)"),
              "true");
    // The globals refer to C++ locals, so they are dropped before those locals go out of scope.
    EXPECT_EQ(eval("early = nil; later = nil; return 0"), "0");
}

TEST_F(ToluaClassesTest, AnObjectPushedUnderBothFamiliesBeforeTheLinkIsClearedInBoth)
{
    // While test.Soon is undeclared, test.Waiting forms a family of its own with its own box, so
    // the two pushes below make two userdata for one address.
    declareInTest(L, "Waiting", "test.Soon");
    TestDerived object;
    tolua_pushusertype(L, &object, "test.Waiting");
    tolua_pushusertype(L, &object, "test.Base");
    // The base push is on top of the stack, so it is named first and the waiting one second.
    lua_setglobal(L, "asBase");
    lua_setglobal(L, "asWaiting");
    declareInTest(L, "Soon", "test.Base"); // the two boxes become one; the object is in both
    // A box has one slot per address, so the merged box alone could not lead to both userdata. The
    // count of 2 shows that the one displaced by the merge is still found.
    EXPECT_EQ(tolua_clear_object(L, &object), 2);
    EXPECT_EQ(eval("return tostring(tolua.isnull(asBase)) .. tostring(tolua.isnull(asWaiting))"), "truetrue");
}

TEST_F(ToluaClassesTest, ClearingAnObjectNullsItsUserdataInEveryBox)
{
    TestDerived object;
    tolua_pushusertype(L, &object, "test.Derived");
    lua_setglobal(L, "asDerived");
    // test.Other has a box of its own: the cast makes a second userdata there.
    EXPECT_EQ(eval("asOther = tolua.cast(asDerived, 'test.Other'); asDerived.note = 1\n"
                   "return rawequal(asOther, asDerived)"),
              "false");
    // The result counts the userdata cleared: one in the family box of test.Derived and one in the
    // box of test.Other.
    EXPECT_EQ(tolua_clear_object(L, &object), 2);
    EXPECT_EQ(eval("return tostring(tolua.isnull(asDerived)) .. ' ' .. tostring(tolua.isnull(asOther))"), "true true");
    // Clearing takes the peer field away too. The method can still be looked up, but calling it on
    // the cleared object raises an error, which pcall turns into false.
    EXPECT_EQ(eval("return tostring(asDerived.note) .. ' ' .. tostring(pcall(asDerived.getValue, asDerived))"),
              "nil false");
    // The boxes no longer hold them: a later object at the address is a new userdata.
    tolua_pushusertype(L, &object, "test.Other");
    lua_getglobal(L, "asOther");
    EXPECT_FALSE(lua_rawequal(L, -1, -2));
    lua_settop(L, 0);
    // Just the userdata pushed after the first clear is counted; the two cleared earlier are no
    // longer tracked. A null pointer matches nothing and gives 0.
    EXPECT_EQ(tolua_clear_object(L, &object), 1);
    EXPECT_EQ(tolua_clear_object(L, nullptr), 0);
}

TEST_F(ToluaClassesTest, ClassWithAnEmptyBaseJoinsTheCommonClass)
{
    EXPECT_EQ(eval("return getmetatable(getmetatable(test.Base)) == debug.getregistry().tolua_commonclass"),
              "true");
}

// The mark is set first because a second open or registration that rebuilt the metatable would
// lose it.
TEST_F(ToluaClassesTest, OpenAndUsertypeAreIdempotent)
{
    EXPECT_EQ(eval("test.Base.mark = 1; return 1"), "1");
    tolua_open(L);
    tolua_usertype(L, "test.Base");
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_EQ(eval("return test.Base.mark"), "1");
    EXPECT_EQ(eval("return tolua.type(test.Derived:create())"), "test.Derived");
    const char* names[] = {"type", "cast", "takeownership", "releaseownership", "inherit", "setpeer", "getpeer", "isnull"};
    for (const char* name : names)
        EXPECT_EQ(eval(std::string("return type(tolua.") + name + ")"), "function") << name;
    const char* tables[] = {"tolua_ubox", "tolua_super", "tolua_gc", "tolua_commonclass", "tolua_value_root"};
    for (const char* name : tables)
        EXPECT_EQ(eval(std::string("return type(debug.getregistry().") + name + ")"), "table") << name;
    // Weak values let the box find a userdata by address without keeping it alive; strong ones
    // would stop owned objects from being collected.
    EXPECT_EQ(eval("return getmetatable(debug.getregistry().tolua_ubox).__mode"), "v");
    // The super table is keyed by metatable and holds a set of base type names.
    EXPECT_EQ(eval("return debug.getregistry().tolua_super[debug.getregistry()['test.Derived']]['test.Base']"),
              "true");
}

TEST_F(ToluaClassesTest, ValueRootKeepsWhatItHolds)
{
    int address = 0;
    lua_newtable(L);
    lua_pushliteral(L, "kept");
    lua_setfield(L, -2, "mark");
    // Takes the table off the stack, so during the collection below the root holds the remaining
    // reference to it.
    tolua_value_root_add(L, &address);
    EXPECT_EQ(lua_gettop(L), 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    // The root is keyed by address as light userdata, so the script needs the same pointer value
    // to look the entry up.
    lua_pushlightuserdata(L, &address);
    lua_setglobal(L, "address");
    EXPECT_EQ(eval("return debug.getregistry().tolua_value_root[address].mark"), "kept");
    tolua_value_root_remove(L, &address);
    EXPECT_EQ(eval("return debug.getregistry().tolua_value_root[address]"), "nil");

    // The rooted push keeps the userdata; the plain push does not.
    TestBase object;
    // A successful rooted push gives 0, where the failures tested earlier give -1.
    EXPECT_EQ(tolua_pushusertype_rooted(L, &object, "test.Base"), 0);
    lua_pop(L, 1);
    lua_pushlightuserdata(L, &object);
    lua_setglobal(L, "object");
    EXPECT_EQ(eval("return tolua.type(debug.getregistry().tolua_value_root[object])"), "test.Base");
    // The root entry stays until it is removed explicitly, which is done here while the object is
    // still in scope.
    tolua_value_root_remove(L, &object);
    TestBase plain;
    tolua_pushusertype(L, &plain, "test.Base");
    lua_pop(L, 1);
    lua_pushlightuserdata(L, &plain);
    lua_setglobal(L, "plain");
    EXPECT_EQ(eval("return debug.getregistry().tolua_value_root[plain]"), "nil");
}

TEST_F(ToluaClassesTest, IsNullAndInherit)
{
    EXPECT_EQ(eval("return tolua.isnull(1)"), "true");
    EXPECT_EQ(eval("return tolua.isnull(nil)"), "true");
    EXPECT_EQ(eval("return tolua.isnull(test.Base:create())"), "false");
    // Values that hold no object, tables included, count as null.
    EXPECT_EQ(eval("return tolua.isnull({})"), "true");
    // The table stands in for the object it inherits from: a bound method accepts it as self and
    // reads the object's value, 0 on a new one.
    EXPECT_EQ(eval("local t = {}; tolua.inherit(t, test.Derived:create()); return test.Base.getValue(t)"), "0");
    EXPECT_EQ(eval("return tolua.type({})"), "table");
}

} // namespace
