// The object registry with real engine objects: pushes by object id, the type
// resolution through the type-name maps, and removal when the engine destroys
// an object through its real destructor.
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Ref.h"
#include "engine/base/ScriptSupport.h"
#include "script/LuaStack.h"
#include "script/registry/ObjectRegistry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <new>
#include <string>
#include <vector>

namespace {

// Pushes engine objects into Lua by their object id and follows them until the engine destroys
// them. The fixture builds a small cc module with Node and Sprite, fills the type-name maps for
// both, and installs a script engine that forwards each destruction to refid_remove_object and
// records the code it returns. Tests push through push or keep, then look at the result from Lua
// through eval and at the registry tables through mapping. The type-name maps are global, so a
// test that adds names to them has to take them out again.
class RegistryNode : public cocos2d::Ref
{
public:
    int tag = 5;
};
class RegistrySprite : public RegistryNode
{
};
class RegistryInternalNode : public RegistryNode // never registered
{
};

// The engine side of removal: what the Lua engine does when the engine
// destroys an object that scripts know.
class RemovingEngine : public cocos2d::ScriptEngineProtocol
{
public:
    explicit RemovingEngine(lua_State* L) : L(L) {}
    void removeScriptObject(cocos2d::Ref* object) override
    {
        // Runs while the object is being destroyed, so only the id is passed on; the removal finds
        // the pointer through the registry's own mapping.
        results.push_back(refid_remove_object(L, static_cast<int>(object->_ID)));
    }
    lua_State* L;
    std::vector<int> results;
};

// A member binding with the receiver check.
int nodeGetTag(lua_State* L)
{
    tolua_Error err;
    // The two checks catch different things. A value of the wrong class stops here, while a
    // userdata whose object was destroyed still has its class, passes, and is stopped by the null
    // pointer test below. tolua_error raises a Lua error and does not return, so no branch needs a
    // return of its own.
    if (!tolua_isusertype(L, 1, "cc.Node", 0, &err))
        tolua_error(L, "#ferror in function 'getTag'.", &err);
    auto* node = static_cast<RegistryNode*>(tolua_tousertype(L, 1, nullptr));
    if (!node)
        tolua_error(L, "invalid 'cobj' in function 'lua_cocos2dx_Node_getTag'", nullptr);
    lua_pushnumber(L, node->tag);
    return 1;
}

class ObjectRegistryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        L = luaL_newstate();
        luaL_openlibs(L);
        tolua_open(L);
        refid_registry_open(L);
        // Type names are declared before tolua_cclass uses them, and cc.Node is set up before
        // cc.Sprite names it as its base. Each tolua_beginmodule needs its tolua_endmodule: the
        // globals, cc and Node levels are closed in reverse order.
        tolua_usertype(L, "cc.Node");
        tolua_usertype(L, "cc.Sprite");
        tolua_module(L, nullptr, 0);
        tolua_beginmodule(L, nullptr);
        tolua_module(L, "cc", 0);
        tolua_beginmodule(L, "cc");
        tolua_cclass(L, "Node", "cc.Node", "", nullptr);
        tolua_beginmodule(L, "Node");
        tolua_function(L, "getTag", nodeGetTag);
        tolua_endmodule(L);
        register_lua_type_names<RegistryNode>("Node", "cc.Node");
        tolua_cclass(L, "Sprite", "cc.Sprite", "cc.Node", nullptr);
        register_lua_type_names<RegistrySprite>("Sprite", "cc.Sprite");
        tolua_endmodule(L);
        tolua_endmodule(L);
        engine = new RemovingEngine(L);
        cocos2d::ScriptEngineManager::getInstance()->setScriptEngine(engine);
    }
    void TearDown() override
    {
        cocos2d::ScriptEngineManager::getInstance()->removeScriptEngine();
        delete engine;
        // Closed last, since RemovingEngine works on this state and must be out of use by then.
        lua_close(L);
    }

    template <class T>
    int push(T* object, const char* type)
    {
        // The address of _luaID is passed so that the push can write the id into the object. T
        // stays the static type at the call site, which lets tests push through a base class or a
        // null pointer.
        return object_push_by_refid(L, static_cast<int>(object->_ID), &object->_luaID, object, type);
    }
    // Pushes the object and stores it in a global.
    template <class T>
    void keep(const char* global, T* object, const char* type)
    {
        ASSERT_EQ(push(object, type), 0);
        lua_setglobal(L, global);
    }
    // The code becomes the body of a function, so it may hold several statements, and tostring
    // makes nil and booleans comparable as text. A body without a return still runs, but tostring
    // then has no argument and the result is an ERROR text; such calls are useful for their
    // effects only. The stack is emptied at the end, so values a test still needs must be in
    // globals first.
    std::string eval(const std::string& code)
    {
        const std::string chunk = "return tostring((function() " + code + " end)())";
        std::string result;
        if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0)
            result = std::string("ERROR: ") + lua_tostring(L, -1);
        else
            result = lua_tostring(L, -1);
        lua_settop(L, 0);
        return result;
    }
    // The entry of a registry mapping under the id, as text.
    std::string mapping(const char* table, int id)
    {
        return eval(std::string("return debug.getregistry()['") + table + "'][" + std::to_string(id) + "]");
    }

    lua_State* L = nullptr;
    RemovingEngine* engine = nullptr;
};

TEST_F(ObjectRegistryTest, SameObjectTwiceGivesOneUserdataAndOneLuaId)
{
    auto* node = new RegistryNode;
    ASSERT_EQ(node->_luaID, 0);
    EXPECT_EQ(push(node, "cc.Node"), 0);
    EXPECT_EQ(node->_luaID, static_cast<int>(node->_ID));
    EXPECT_EQ(push(node, "cc.Node"), 0);
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    EXPECT_EQ(node->_luaID, static_cast<int>(node->_ID));
    lua_settop(L, 0);
    EXPECT_EQ(mapping(TOLUA_REFID_TYPE_MAPPING, node->_ID), "cc.Node");
    // Only the prefix is compared, as the address after it differs from run to run.
    EXPECT_EQ(mapping(TOLUA_REFID_PTR_MAPPING, node->_ID).rfind("userdata: ", 0), 0u);
    node->release();
}

TEST_F(ObjectRegistryTest, ObjectsArriveAsTheirOwnRegisteredClass)
{
    auto* sprite = new RegistrySprite;
    auto* internal = new RegistryInternalNode;
    // Both are announced as cc.Node. The sprite's dynamic type has a name in the map and wins over
    // the announced one; the internal class has none, so the announced name is used.
    keep("sprite", sprite, "cc.Node");
    keep("internal", internal, "cc.Node");
    EXPECT_EQ(eval("return tolua.type(sprite)"), "cc.Sprite");
    EXPECT_EQ(mapping(TOLUA_REFID_TYPE_MAPPING, sprite->_ID), "cc.Sprite");
    EXPECT_EQ(eval("return tolua.type(internal)"), "cc.Node"); // no search through bases
    EXPECT_EQ(eval("return sprite:getTag()"), "5");

    RegistryNode* asBase = sprite;
    EXPECT_STREQ(lua_type_name_of(asBase, "cc.Node"), "cc.Sprite");
    EXPECT_STREQ(lua_type_name_of(static_cast<RegistryNode*>(internal), "cc.Node"), "cc.Node");
    // A null pointer gives a null name and not the fallback, whereas a non-null object of an
    // unmapped type, such as the int below, gives the fallback.
    EXPECT_EQ(lua_type_name_of(static_cast<RegistryNode*>(nullptr), "cc.Node"), nullptr);
    EXPECT_EQ(lua_type_name_of(static_cast<int*>(nullptr), "x"), nullptr);
    int plain = 0;
    EXPECT_STREQ(lua_type_name_of(&plain, "fallback"), "fallback");
    sprite->release();
    internal->release();
}

TEST_F(ObjectRegistryTest, LaterRegistrationTakesEffectForLaterPushes)
{
    auto* internal = new RegistryInternalNode;
    // Asked once before the registration on purpose: if the fallback answer were remembered per
    // type, the second lookup would still say cc.Node.
    EXPECT_STREQ(lua_type_name_of(static_cast<RegistryNode*>(internal), "cc.Node"), "cc.Node");
    tolua_usertype(L, "cc.InternalNode");
    register_lua_type_names<RegistryInternalNode>("InternalNode", "cc.InternalNode");
    EXPECT_STREQ(lua_type_name_of(static_cast<RegistryNode*>(internal), "cc.Node"), "cc.InternalNode");
    // Taken out again because other tests rely on RegistryInternalNode having no name of its own.
    g_lua_type_by_rtti_name.erase(typeid(RegistryInternalNode).name());
    g_lua_type_by_class_name.erase("InternalNode");
    internal->release();
}

TEST_F(ObjectRegistryTest, DestroyedObjectBecomesNullDetachedAndFailsTheSelfCheck)
{
    auto* node = new RegistryNode;
    const int id = static_cast<int>(node->_ID);
    keep("node", node, "cc.Node");
    ASSERT_EQ(eval("node.label = 'kept'; return node.label"), "kept");
    EXPECT_EQ(eval("return tolua.isnull(node)"), "false");

    node->release(); // the real destructor tells the script engine

    // One entry, and it is 0: the destructor reported the object exactly once and the removal
    // succeeded.
    ASSERT_EQ(engine->results, std::vector<int>{0});
    EXPECT_EQ(eval("return tolua.isnull(node)"), "true");
    EXPECT_EQ(eval("return tolua.getpeer(node)"), "nil");
    // The label was stored in the userdata's peer table. With the peer detached the field reads
    // nil, although the userdata itself is still held by the global.
    EXPECT_EQ(eval("return node.label"), "nil");
    const std::string error = eval("return node:getTag()");
    EXPECT_NE(error.find("invalid 'cobj' in function 'lua_cocos2dx_Node_getTag'"), std::string::npos) << error;
    EXPECT_EQ(mapping(TOLUA_REFID_PTR_MAPPING, id), "nil");
    EXPECT_EQ(mapping(TOLUA_REFID_TYPE_MAPPING, id), "nil");
    EXPECT_EQ(eval("return next(debug.getregistry().tolua_value_root)"), "nil");
    // A second removal finds nothing.
    EXPECT_EQ(refid_remove_object(L, id), -2);
}

TEST_F(ObjectRegistryTest, DestroyedObjectIsNullInEveryBoxItWasPushedInto)
{
    // A class of another family: its objects live in a box of their own.
    tolua_usertype(L, "cc.Holder");
    // tolua_beginmodule looks up cc in the table on top of the stack, so the globals table has to
    // be there first. The lua_settop below removes it again.
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    tolua_beginmodule(L, "cc");
    tolua_cclass(L, "Holder", "cc.Holder", "", nullptr);
    tolua_endmodule(L);
    lua_settop(L, 0);
    auto* node = new RegistryNode;
    keep("node", node, "cc.Node");
    // The cast makes a second userdata for the same address in cc.Holder's box. The removal
    // therefore has two boxes to clear, and clearing only the one of the pushed type would leave
    // held pointing at freed memory.
    ASSERT_EQ(eval("held = tolua.cast(node, 'cc.Holder'); held.mark = 1; return rawequal(held, node)"), "false");

    node->release();

    ASSERT_EQ(engine->results, std::vector<int>{0});
    EXPECT_EQ(eval("return tostring(tolua.isnull(node)) .. tostring(tolua.isnull(held)) .. tostring(held.mark)"),
              "truetruenil");
    EXPECT_EQ(eval("return (pcall(cc.Node.getTag, held))"), "false");
}

TEST_F(ObjectRegistryTest, NewObjectAtTheSameAddressGetsANewUserdata)
{
    // Placement new into one buffer guarantees that both objects share an address, which the heap
    // would not. It also means that the destructors are called by hand and release must not be
    // used here.
    alignas(RegistryNode) unsigned char storage[sizeof(RegistryNode)];
    auto* first = new (storage) RegistryNode;
    keep("first", first, "cc.Node");
    first->~RegistryNode();
    auto* second = new (storage) RegistryNode;
    keep("second", second, "cc.Node");
    // The global first keeps the old userdata alive, so a box entry left under this address would
    // have been found and handed out again for the second object.
    EXPECT_EQ(eval("return rawequal(first, second)"), "false");
    EXPECT_EQ(eval("return tolua.isnull(first)"), "true");
    EXPECT_EQ(eval("return second:getTag()"), "5");
    second->~RegistryNode();
}

TEST_F(ObjectRegistryTest, RootKeepsTheUserdataAndItsPeerWhileTheObjectLives)
{
    auto* node = new RegistryNode;
    keep("node", node, "cc.Node");
    // Dropping the global leaves the registry's tolua_value_root as what holds the userdata
    // through both collections. The score read back afterwards shows that the peer table survived
    // with it.
    eval("node.score = 12; node = nil; collectgarbage(); collectgarbage()");
    keep("again", node, "cc.Node");
    EXPECT_EQ(eval("return again.score"), "12");
    node->release();
}

TEST_F(ObjectRegistryTest, UnregisteredTypePushesNilAndRecordsNothing)
{
    struct Unregistered : cocos2d::Ref
    {
    };
    auto* object = new Unregistered;
    EXPECT_EQ(push(object, "cc.Missing"), -1);
    ASSERT_EQ(lua_gettop(L), 1);
    EXPECT_TRUE(lua_isnil(L, 1));
    lua_settop(L, 0);
    // Still 0, so the object does not count as known to scripts and its destructor reports
    // nothing, as the empty results below confirm.
    EXPECT_EQ(object->_luaID, 0);
    EXPECT_EQ(mapping(TOLUA_REFID_PTR_MAPPING, object->_ID), "nil");
    EXPECT_EQ(eval("return next(debug.getregistry().tolua_value_root)"), "nil");
    object->release();
    EXPECT_TRUE(engine->results.empty());

    int luaId = 0;
    // A null object and a null id pointer are both refused with -1, yet each pushes a nil, which
    // gives the two stack slots counted below.
    EXPECT_EQ(object_push_by_refid(L, 1, &luaId, static_cast<RegistryNode*>(nullptr), "cc.Node"), -1);
    EXPECT_EQ(object_push_by_refid(L, 1, static_cast<int*>(nullptr), &luaId, "cc.Node"), -1);
    EXPECT_EQ(lua_gettop(L), 2);
    lua_settop(L, 0);
}

TEST_F(ObjectRegistryTest, RemovalReturnCodesAndTexts)
{
    EXPECT_EQ(refid_remove_object(L, 0), -1);
    EXPECT_EQ(refid_remove_object(L, 987654), -2);

    struct Case
    {
        const char* name;
        const char* breakIt; // Lua run after the push, with `ud`, `id`, `ptr` set
        int expected;
        const char* output;
    };
    // Each case breaks one step of the removal. Without a type name it stops with -1 and a
    // message; with the box entry missing it returns -3 silently; with a string in the box instead
    // of a userdata it returns -1 and a message that includes the type.
    const std::vector<Case> cases = {
        {"no type entry", "debug.getregistry().toluafix_refid_type_mapping[id] = nil", -1,
         "[LUA ERROR] remove CCObject with NULL type, refid: %d, ptr: %p\n"},
        {"box entry gone", "debug.getregistry()['cc.Node'].tolua_ubox[ptr] = nil", -3, ""},
        {"box holds no userdata", "debug.getregistry()['cc.Node'].tolua_ubox[ptr] = 'x'", -1,
         "[LUA ERROR] remove CCObject with NULL userdata, refid: %d, ptr: %p, type: cc.Node\n"},
    };
    for (const Case& c : cases) {
        RegistryNode node;
        const int id = static_cast<int>(node._ID);
        ASSERT_EQ(push(&node, "cc.Node"), 0);
        lua_setglobal(L, "ud");
        lua_pushnumber(L, id);
        lua_setglobal(L, "id");
        lua_pushlightuserdata(L, &node);
        lua_setglobal(L, "ptr");
        eval(std::string(c.breakIt) + "; return 0");
        testing::internal::CaptureStdout();
        EXPECT_EQ(refid_remove_object(L, id), c.expected) << c.name;
        const std::string out = testing::internal::GetCapturedStdout();
        char expected[256] = "";
        // The texts are formats filled with this round's id and address. For the silent case the
        // format is empty, the extra arguments are ignored and the expected output is an empty
        // string.
        std::snprintf(expected, sizeof expected, c.output, id, static_cast<void*>(&node));
        EXPECT_EQ(out, expected) << c.name;
        EXPECT_EQ(lua_gettop(L), 0) << c.name;
        // The pointer mapping is cleared on the failing paths too, so a later removal with the
        // same id cannot find a stale address.
        EXPECT_EQ(mapping(TOLUA_REFID_PTR_MAPPING, id), "nil") << c.name;
        // A failed removal can leave these entries behind, and the next round's node may have the
        // same address, so they are cleared by hand.
        eval("debug.getregistry().tolua_value_root[ptr] = nil; debug.getregistry()['cc.Node'].tolua_ubox[ptr] = nil");
        node._luaID = 0; // its entries are gone: the destructor has nothing to report
    }
}

TEST(TypeNameMapsTest, StackInitialisationStartsTheRttiMapAfreshAndKeepsTheClassNames)
{
    // Creating a LuaStack changes these global maps for the whole test program, so both are saved
    // here and put back at the end.
    const auto rttiBefore = g_lua_type_by_rtti_name;
    const auto classesBefore = g_lua_type_by_class_name;
    register_lua_type_names<RegistryInternalNode>("StaleNode", "cc.StaleNode");

    cocos2d::AutoreleasePool pool; // so that the release below closes the state
    cocos2d::LuaStack* stack = cocos2d::LuaStack::create();
    // This reference keeps the stack alive when the pool is cleared. The release near the end then
    // drops the last one and closes the state at a known point, before the maps are restored.
    stack->retain();
    pool.clear();
    // Only what the stack's own binding sets registered is there.
    EXPECT_EQ(g_lua_type_by_rtti_name.count(typeid(RegistryInternalNode).name()), 0u);
    // Every name left in the map must have a metatable in the new state; a name without one would
    // make pushes of that type give nil.
    for (const auto& entry : g_lua_type_by_rtti_name)
        EXPECT_TRUE(tolua_getmetatable(stack->getLuaState(), entry.second.c_str())) << entry.second;
    lua_settop(stack->getLuaState(), 0);
    EXPECT_EQ(g_lua_type_by_class_name["StaleNode"], "cc.StaleNode");
    stack->release();

    g_lua_type_by_rtti_name = rttiBefore;
    g_lua_type_by_class_name = classesBefore;
}

} // namespace
