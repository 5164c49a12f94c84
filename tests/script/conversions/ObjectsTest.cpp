// Engine objects and object containers crossing into Lua and back, through
// the real binding core and object registry.
#include <cstring>

#include "ConversionsFixture.h"
#include "engine/base/ScriptSupport.h"
#include "script/conversions/LuaBasicConversions.h"

using namespace cocos2d;

namespace {

// Root of the small class tree: sprite, label and internal node derive from it, while the texture
// derives from Ref directly. That makes the texture an engine object of the wrong class wherever
// nodes are expected.
class ConvNode : public Ref {};
class ConvSprite : public ConvNode {};
class ConvLabel : public ConvNode {};
class ConvInternalNode : public ConvNode {};  // never registered
class ConvTexture : public Ref {};
struct ConvPlainRecord {  // no Ref, no virtual functions
    int value = 7;
};
// Gets no registered type name, so only the name given by the caller can apply to it.
struct ConvUnregisteredRecord {
    int value = 8;
};

// What the Lua engine does when the engine destroys an object scripts know.
class RemovingEngine : public ScriptEngineProtocol {
public:
    explicit RemovingEngine(lua_State* L) : L(L) {}
    // Drops the object's entry by its _ID, so a userdata left in Lua no longer leads to the freed
    // object.
    void removeScriptObject(Ref* object) override { refid_remove_object(L, static_cast<int>(object->_ID)); }
    lua_State* L;
};

// Sets up the binding core, the object registry and a set of classes on a fresh Lua state, then
// installs an engine that reports destroyed objects to that state.
class ConversionObjectTest : public ConversionLuaTest {
protected:
    void SetUp() override
    {
        ConversionLuaTest::SetUp();
        // The core and the registry must be open before any type is declared or object pushed.
        tolua_open(L());
        refid_registry_open(L());
        const struct {
            const char* name;
            const char* luaType;
            const char* base;
        } classes[] = {
            {"Ref", "cc.Ref", ""},
            {"Node", "cc.Node", "cc.Ref"},
            {"Sprite", "cc.Sprite", "cc.Node"},
            {"Label", "cc.Label", "cc.Node"},
            {"Texture2D", "cc.Texture2D", "cc.Ref"},
            {"PlainRecord", "cc.PlainRecord", ""},
        };
        // All type names are declared before the classes that refer to them as their own type or
        // base.
        for (const auto& c : classes)
            tolua_usertype(L(), c.luaType);
        tolua_module(L(), nullptr, 0);
        tolua_beginmodule(L(), nullptr);
        // The classes go into a Lua table named cc, opened inside the global module; each
        // beginmodule needs its endmodule.
        tolua_module(L(), "cc", 0);
        tolua_beginmodule(L(), "cc");
        for (const auto& c : classes)
            tolua_cclass(L(), c.name, c.luaType, c.base, nullptr);
        tolua_endmodule(L());
        tolua_endmodule(L());
        // Links C++ classes to Lua names, so a pushed object can be given the name of its actual
        // class. ConvInternalNode and ConvUnregisteredRecord are left out on purpose, to exercise
        // the fallback.
        register_lua_type_names<Ref>("Ref", "cc.Ref");
        register_lua_type_names<ConvNode>("Node", "cc.Node");
        register_lua_type_names<ConvSprite>("Sprite", "cc.Sprite");
        register_lua_type_names<ConvLabel>("Label", "cc.Label");
        register_lua_type_names<ConvTexture>("Texture2D", "cc.Texture2D");
        register_lua_type_names<ConvPlainRecord>("PlainRecord", "cc.PlainRecord");

        engine_ = std::make_unique<RemovingEngine>(L());
        ScriptEngineManager::getInstance()->setScriptEngine(engine_.get());
    }

    void TearDown() override
    {
        // Objects are released while the engine is still installed, because their destruction
        // calls back into it. The Lua state belongs to the base fixture and is closed later still.
        for (Ref* object : objects_)
            object->release();
        ScriptEngineManager::getInstance()->removeScriptEngine();
    }

    // Objects live until the end of the test (one reference held here).
    template <class T>
    T* make()
    {
        // A new object starts with one reference, which objects_ keeps until TearDown, so the
        // counts in the tests begin at 1.
        T* object = new T();
        objects_.push_back(object);
        return object;
    }

    std::string luaTypeAt(int index)
    {
        // tolua_typename also pushes the name on the stack, so it is copied and then popped.
        const std::string type = tolua_typename(L(), index);
        lua_pop(L(), 1);
        return type;
    }

    // The value stored in a registry table under a light userdata key.
    bool rootHolds(void* address)
    {
        lua_getfield(L(), LUA_REGISTRYINDEX, "tolua_value_root");
        lua_pushlightuserdata(L(), address);
        // A raw lookup, so no metamethod can answer in place of a missing entry.
        lua_rawget(L(), -2);
        const bool held = !lua_isnil(L(), -1);
        lua_pop(L(), 2);
        return held;
    }

    // Holds one reference to each object from make.
    std::vector<Ref*> objects_;
    std::unique_ptr<RemovingEngine> engine_;
};

// ---- object_to_luaval ------------------------------------------------------

TEST_F(ConversionObjectTest, ObjectArrivesUnderItsOwnRegisteredClass)
{
    // The static type is ConvNode and the given name is cc.Node, so only the object's runtime
    // class can lead to cc.Sprite.
    ConvNode* sprite = make<ConvSprite>();
    object_to_luaval<ConvNode>(L(), "cc.Node", sprite);
    ASSERT_EQ(1, lua_gettop(L()));
    EXPECT_EQ("cc.Sprite", luaTypeAt(1));
    EXPECT_EQ(sprite, tolua_tousertype(L(), 1, nullptr));
    EXPECT_EQ(1u, sprite->getReferenceCount()) << "no retain";
    EXPECT_EQ(static_cast<int>(sprite->_ID), sprite->_luaID);
    EXPECT_TRUE(rootHolds(sprite));

    // Pushing again must find the existing userdata, not create a second one for the same object.
    object_to_luaval<ConvNode>(L(), "cc.Node", sprite);
    EXPECT_TRUE(lua_rawequal(L(), 1, 2)) << "one userdata per object";
    EXPECT_EQ(static_cast<int>(sprite->_ID), sprite->_luaID);
}

TEST_F(ConversionObjectTest, UnregisteredSubclassArrivesUnderTheGivenName)
{
    object_to_luaval<ConvNode>(L(), "cc.Node", make<ConvInternalNode>());
    EXPECT_EQ("cc.Node", luaTypeAt(1));
}

TEST_F(ConversionObjectTest, NullObjectAndUnknownTypePushNil)
{
    object_to_luaval<ConvNode>(L(), "cc.Node", nullptr);
    // Here neither the class nor the given name is known to the binding core, so there is no type
    // to push it under.
    object_to_luaval<ConvInternalNode>(L(), "cc.NeverDeclared", make<ConvInternalNode>());
    ConvUnregisteredRecord record;
    object_to_luaval(L(), "cc.NeverDeclared", &record);
    ASSERT_EQ(3, lua_gettop(L()));
    EXPECT_TRUE(lua_isnil(L(), 1) && lua_isnil(L(), 2) && lua_isnil(L(), 3));
}

TEST_F(ConversionObjectTest, PlainObjectsArePlainUserdataOutsideTheRoot)
{
    ConvPlainRecord record;
    // The given name cc.Ref is deliberately wrong; the name registered for the record's class must
    // win over it.
    object_to_luaval(L(), "cc.Ref", &record);
    EXPECT_EQ("cc.PlainRecord", luaTypeAt(1)) << "found by its static class";
    EXPECT_EQ(&record, tolua_tousertype(L(), 1, nullptr));
    EXPECT_FALSE(rootHolds(&record));

    ConvUnregisteredRecord other;
    object_to_luaval(L(), "cc.PlainRecord", &other);
    EXPECT_EQ("cc.PlainRecord", luaTypeAt(2)) << "the given name as fallback";
}

// ---- luaval_to_object ------------------------------------------------------

TEST_F(ConversionObjectTest, ReadsObjectsOfTheClassOrDerivedAndNilAsNone)
{
    // Stack for this test: 1 the sprite, 2 a texture, 3 nil, 4 a number, and 5 nothing.
    ConvSprite* sprite = make<ConvSprite>();
    object_to_luaval(L(), "cc.Sprite", sprite);
    object_to_luaval(L(), "cc.Texture2D", make<ConvTexture>());
    lua_pushnil(L());
    lua_pushnumber(L(), 5);

    ConvNode* node = nullptr;
    EXPECT_TRUE(luaval_to_object<ConvNode>(L(), 1, "cc.Node", &node));
    EXPECT_EQ(sprite, node);

    // Starts as a valid pointer so that the three refusals can be seen to leave it alone, while
    // nil afterwards succeeds and overwrites it with null.
    ConvNode* untouched = sprite;
    EXPECT_FALSE(luaval_to_object<ConvNode>(L(), 2, "cc.Node", &untouched)) << "a texture is no node";
    EXPECT_FALSE(luaval_to_object<ConvNode>(L(), 4, "cc.Node", &untouched));
    EXPECT_FALSE(luaval_to_object<ConvNode>(L(), 5, "cc.Node", &untouched)) << "a missing argument";
    EXPECT_EQ(sprite, untouched);

    EXPECT_TRUE(luaval_to_object<ConvNode>(L(), 3, "cc.Node", &untouched));
    EXPECT_EQ(nullptr, untouched);
    EXPECT_EQ(4, lua_gettop(L()));
}

TEST_F(ConversionObjectTest, DestroyedObjectReadsAsNone)
{
    // Not created through make, so the release below drops the last reference and destroys it
    // while Lua still holds the userdata.
    ConvSprite* sprite = new ConvSprite();
    object_to_luaval(L(), "cc.Sprite", sprite);
    sprite->release();
    // A non-null marker that is never dereferenced; it proves that the reader writes null instead
    // of leaving the output alone.
    ConvSprite* read = reinterpret_cast<ConvSprite*>(1);
    EXPECT_TRUE(luaval_to_object<ConvSprite>(L(), 1, "cc.Sprite", &read));
    EXPECT_EQ(nullptr, read);
}

TEST_F(ConversionObjectTest, UsertypeTestFollowsTheBindingCore)
{
    object_to_luaval(L(), "cc.Sprite", make<ConvSprite>());
    lua_pushnil(L());
    push("{}");
    // Base classes count as matches, but the sibling class cc.Label does not.
    EXPECT_TRUE(luaval_is_usertype(L(), 1, "cc.Node", 0));
    EXPECT_TRUE(luaval_is_usertype(L(), 1, "cc.Ref", 0));
    EXPECT_FALSE(luaval_is_usertype(L(), 1, "cc.Label", 0));
    EXPECT_TRUE(luaval_is_usertype(L(), 2, "cc.Node", 0));
    EXPECT_FALSE(luaval_is_usertype(L(), 3, "cc.Node", 0));
    // The last argument decides only the absent case here: 1 accepts a missing value and 0 refuses
    // it, while nil passes even with 0.
    EXPECT_TRUE(luaval_is_usertype(L(), 4, "cc.Node", 1)) << "absent optional argument";
    EXPECT_FALSE(luaval_is_usertype(L(), 4, "cc.Node", 0));
    EXPECT_EQ(3, lua_gettop(L()));
}

// ---- containers --------------------------------------------------------------

TEST_F(ConversionObjectTest, VectorBecomesADenseArrayOfRegisteredObjects)
{
    ConvSprite* sprite = make<ConvSprite>();
    ConvLabel* label = make<ConvLabel>();
    Vector<ConvNode*> nodes;
    nodes.pushBack(sprite);
    // The null and the internal node have no Lua form here and are skipped without leaving holes,
    // so four elements become indices 1 and 2.
    nodes.pushBack(nullptr);
    nodes.pushBack(make<ConvInternalNode>());
    nodes.pushBack(label);
    ccvector_to_luaval(L(), nodes);
    ASSERT_EQ(1, lua_gettop(L()));
    EXPECT_EQ(2u, lua_objlen(L(), 1));
    // The two elements land at stack positions 2 and 3, above the table.
    lua_rawgeti(L(), 1, 1);
    lua_rawgeti(L(), 1, 2);
    EXPECT_EQ("cc.Sprite", luaTypeAt(2));
    EXPECT_EQ(label, tolua_tousertype(L(), 3, nullptr));
    EXPECT_EQ(2u, sprite->getReferenceCount()) << "ours and the vector's, none for Lua";
}

TEST_F(ConversionObjectTest, ArrayBecomesAVectorOfTheElementClassOnly)
{
    ConvSprite* sprite = make<ConvSprite>();
    ConvLabel* label = make<ConvLabel>();
    // Globals let the Lua table expression below name these objects.
    object_to_luaval(L(), "cc.Sprite", sprite);
    lua_setglobal(L(), "sprite");
    object_to_luaval(L(), "cc.Label", label);
    lua_setglobal(L(), "label");
    object_to_luaval(L(), "cc.Texture2D", make<ConvTexture>());
    lua_setglobal(L(), "texture");

    // Only the sprite and the label are nodes. The other entries are passed over without failing
    // the call, so the vector grows from 1 to 3.
    push("{sprite, 5, label, texture, io.stdout, {}, 'x'}");
    Vector<ConvNode*> nodes;
    nodes.pushBack(make<ConvInternalNode>());
    ASSERT_TRUE(luaval_to_ccvector(L(), 1, &nodes, "test"));
    ASSERT_EQ(3, nodes.size()) << "appended after the existing element; the texture is refused";
    EXPECT_EQ(sprite, nodes.at(1));
    EXPECT_EQ(label, nodes.at(2));
    EXPECT_EQ(2u, sprite->getReferenceCount()) << "retained once by the vector";
    EXPECT_EQ(1, lua_gettop(L()));

    // Any engine object passes for a vector of Ref.
    Vector<Ref*> refs;
    ASSERT_TRUE(luaval_to_ccvector(L(), 1, &refs));
    // The texture now counts as well, giving sprite, label and texture.
    EXPECT_EQ(3, refs.size());

    // A value that is not a table fails as a whole, unlike a bad element inside one.
    push("'x'");
    EXPECT_FALSE(luaval_to_ccvector(L(), 2, &nodes));
}

TEST_F(ConversionObjectTest, ArgumentsBecomeAVectorUntilAForeignObject)
{
    ConvNode* first = make<ConvSprite>();
    ConvNode* second = make<ConvLabel>();
    // Position 1 stands for the self of a method call, so the arguments start at 2.
    push("'self'");
    object_to_luaval(L(), "cc.Sprite", first);
    push("7");
    object_to_luaval(L(), "cc.Label", second);
    Vector<ConvNode*> nodes;
    // Three arguments are read from positions 2 to 4; the number is skipped, which leaves two
    // nodes.
    ASSERT_TRUE(luavals_to_ccvector(L(), 3, &nodes));
    ASSERT_EQ(2, nodes.size());
    EXPECT_EQ(second, nodes.at(1));
    EXPECT_EQ(2u, first->getReferenceCount());

    // Keeps self and the first sprite, so the next pushed value becomes the second argument.
    lua_settop(L(), 2);
    // A userdata that is no engine object ends the reading with false, whereas the same value
    // inside an array was skipped.
    push("io.stdout");
    Vector<ConvNode*> partial;
    EXPECT_FALSE(luavals_to_ccvector(L(), 2, &partial));
    EXPECT_EQ(1, partial.size()) << "the first object stays appended";

    lua_settop(L(), 2);
    // An engine object of another class stops the reading in the same way.
    object_to_luaval(L(), "cc.Texture2D", make<ConvTexture>());
    Vector<ConvNode*> refused;
    EXPECT_FALSE(luavals_to_ccvector(L(), 2, &refused));
    EXPECT_EQ(1, refused.size());
    // With no arguments there is nothing to read, and the call reports false.
    EXPECT_FALSE(luavals_to_ccvector(L(), 0, &refused));
}

TEST_F(ConversionObjectTest, StringKeyMapBecomesATableOfRegisteredObjects)
{
    Map<std::string, ConvNode*> bones;
    bones.insert("head", make<ConvSprite>());
    bones.insert("internal", make<ConvInternalNode>());
    ccmap_string_key_to_luaval(L(), bones);
    ASSERT_EQ(1, lua_gettop(L()));
    // check pops the value it tests, so it is given a second reference to the table.
    lua_pushvalue(L(), 1);
    // The key of the unregistered node is absent from the table, not stored under a fallback name.
    EXPECT_TRUE(check("return tolua.type(v.head) == 'cc.Sprite' and v.internal == nil"));
}

}  // namespace
