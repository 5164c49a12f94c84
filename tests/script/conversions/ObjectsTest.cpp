// Engine objects and object containers crossing into Lua and back, through
// the real binding core and object registry.
#include <cstring>

#include "ConversionsFixture.h"
#include "engine/2d/labels/TTFConfig.h"
#include "engine/3d/MeshVertexAttrib.h"
#include "engine/base/ScriptSupport.h"
#include "engine/physics/PhysicsContact.h"
#include "engine/physics/PhysicsRayCastInfo.h"
#include "engine/physics/PhysicsShape.h"
#include "engine/renderer/GLProgramTypes.h"
#include "script/conversions/LuaBasicConversions.h"

using namespace cocos2d;

namespace {

class ConvNode : public Ref {};
class ConvSprite : public ConvNode {};
class ConvLabel : public ConvNode {};
class ConvInternalNode : public ConvNode {};  // never registered
class ConvTexture : public Ref {};
class ConvCircleShape : public PhysicsShape {};
struct ConvPlainRecord {  // no Ref, no virtual functions
    int value = 7;
};
struct ConvUnregisteredRecord {
    int value = 8;
};

// What the Lua engine does when the engine destroys an object scripts know.
class RemovingEngine : public ScriptEngineProtocol {
public:
    explicit RemovingEngine(lua_State* L) : L(L) {}
    void removeScriptObject(Ref* object) override { refid_remove_object(L, static_cast<int>(object->_ID)); }
    lua_State* L;
};

class ConversionObjectTest : public ConversionLuaTest {
protected:
    void SetUp() override
    {
        ConversionLuaTest::SetUp();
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
            {"PhysicsShape", "cc.PhysicsShape", "cc.Ref"},
            {"PhysicsShapeCircle", "cc.PhysicsShapeCircle", "cc.PhysicsShape"},
            {"PlainRecord", "cc.PlainRecord", ""},
        };
        for (const auto& c : classes)
            tolua_usertype(L(), c.luaType);
        tolua_module(L(), nullptr, 0);
        tolua_beginmodule(L(), nullptr);
        tolua_module(L(), "cc", 0);
        tolua_beginmodule(L(), "cc");
        for (const auto& c : classes)
            tolua_cclass(L(), c.name, c.luaType, c.base, nullptr);
        tolua_endmodule(L());
        tolua_endmodule(L());
        register_lua_type_names<Ref>("Ref", "cc.Ref");
        register_lua_type_names<ConvNode>("Node", "cc.Node");
        register_lua_type_names<ConvSprite>("Sprite", "cc.Sprite");
        register_lua_type_names<ConvLabel>("Label", "cc.Label");
        register_lua_type_names<ConvTexture>("Texture2D", "cc.Texture2D");
        register_lua_type_names<PhysicsShape>("PhysicsShape", "cc.PhysicsShape");
        register_lua_type_names<ConvCircleShape>("PhysicsShapeCircle", "cc.PhysicsShapeCircle");
        register_lua_type_names<ConvPlainRecord>("PlainRecord", "cc.PlainRecord");

        engine_ = std::make_unique<RemovingEngine>(L());
        ScriptEngineManager::getInstance()->setScriptEngine(engine_.get());
    }

    void TearDown() override
    {
        for (Ref* object : objects_)
            object->release();
        ScriptEngineManager::getInstance()->removeScriptEngine();
    }

    // Objects live until the end of the test (one reference held here).
    template <class T>
    T* make()
    {
        T* object = new T();
        objects_.push_back(object);
        return object;
    }

    std::string luaTypeAt(int index)
    {
        const std::string type = tolua_typename(L(), index);
        lua_pop(L(), 1);
        return type;
    }

    // The value stored in a registry table under a light userdata key.
    bool rootHolds(void* address)
    {
        lua_getfield(L(), LUA_REGISTRYINDEX, "tolua_value_root");
        lua_pushlightuserdata(L(), address);
        lua_rawget(L(), -2);
        const bool held = !lua_isnil(L(), -1);
        lua_pop(L(), 2);
        return held;
    }

    std::vector<Ref*> objects_;
    std::unique_ptr<RemovingEngine> engine_;
};

// ---- object_to_luaval ------------------------------------------------------

TEST_F(ConversionObjectTest, ObjectArrivesUnderItsOwnRegisteredClass)
{
    ConvNode* sprite = make<ConvSprite>();
    object_to_luaval<ConvNode>(L(), "cc.Node", sprite);
    ASSERT_EQ(1, lua_gettop(L()));
    EXPECT_EQ("cc.Sprite", luaTypeAt(1));
    EXPECT_EQ(sprite, tolua_tousertype(L(), 1, nullptr));
    EXPECT_EQ(1u, sprite->getReferenceCount()) << "no retain";
    EXPECT_EQ(static_cast<int>(sprite->_ID), sprite->_luaID);
    EXPECT_TRUE(rootHolds(sprite));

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
    object_to_luaval<ConvInternalNode>(L(), "cc.NeverDeclared", make<ConvInternalNode>());
    ConvUnregisteredRecord record;
    object_to_luaval(L(), "cc.NeverDeclared", &record);
    ASSERT_EQ(3, lua_gettop(L()));
    EXPECT_TRUE(lua_isnil(L(), 1) && lua_isnil(L(), 2) && lua_isnil(L(), 3));
}

TEST_F(ConversionObjectTest, PlainObjectsArePlainUserdataOutsideTheRoot)
{
    ConvPlainRecord record;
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
    ConvSprite* sprite = make<ConvSprite>();
    object_to_luaval(L(), "cc.Sprite", sprite);
    object_to_luaval(L(), "cc.Texture2D", make<ConvTexture>());
    lua_pushnil(L());
    lua_pushnumber(L(), 5);

    ConvNode* node = nullptr;
    EXPECT_TRUE(luaval_to_object<ConvNode>(L(), 1, "cc.Node", &node));
    EXPECT_EQ(sprite, node);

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
    ConvSprite* sprite = new ConvSprite();
    object_to_luaval(L(), "cc.Sprite", sprite);
    sprite->release();
    ConvSprite* read = reinterpret_cast<ConvSprite*>(1);
    EXPECT_TRUE(luaval_to_object<ConvSprite>(L(), 1, "cc.Sprite", &read));
    EXPECT_EQ(nullptr, read);
}

TEST_F(ConversionObjectTest, UsertypeTestFollowsTheBindingCore)
{
    object_to_luaval(L(), "cc.Sprite", make<ConvSprite>());
    lua_pushnil(L());
    push("{}");
    EXPECT_TRUE(luaval_is_usertype(L(), 1, "cc.Node", 0));
    EXPECT_TRUE(luaval_is_usertype(L(), 1, "cc.Ref", 0));
    EXPECT_FALSE(luaval_is_usertype(L(), 1, "cc.Label", 0));
    EXPECT_TRUE(luaval_is_usertype(L(), 2, "cc.Node", 0));
    EXPECT_FALSE(luaval_is_usertype(L(), 3, "cc.Node", 0));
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
    nodes.pushBack(nullptr);
    nodes.pushBack(make<ConvInternalNode>());
    nodes.pushBack(label);
    ccvector_to_luaval(L(), nodes);
    ASSERT_EQ(1, lua_gettop(L()));
    EXPECT_EQ(2u, lua_objlen(L(), 1));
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
    object_to_luaval(L(), "cc.Sprite", sprite);
    lua_setglobal(L(), "sprite");
    object_to_luaval(L(), "cc.Label", label);
    lua_setglobal(L(), "label");
    object_to_luaval(L(), "cc.Texture2D", make<ConvTexture>());
    lua_setglobal(L(), "texture");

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
    EXPECT_EQ(3, refs.size());

    push("'x'");
    EXPECT_FALSE(luaval_to_ccvector(L(), 2, &nodes));
}

TEST_F(ConversionObjectTest, ArgumentsBecomeAVectorUntilAForeignObject)
{
    ConvNode* first = make<ConvSprite>();
    ConvNode* second = make<ConvLabel>();
    push("'self'");
    object_to_luaval(L(), "cc.Sprite", first);
    push("7");
    object_to_luaval(L(), "cc.Label", second);
    Vector<ConvNode*> nodes;
    ASSERT_TRUE(luavals_to_ccvector(L(), 3, &nodes));
    ASSERT_EQ(2, nodes.size());
    EXPECT_EQ(second, nodes.at(1));
    EXPECT_EQ(2u, first->getReferenceCount());

    lua_settop(L(), 2);
    push("io.stdout");
    Vector<ConvNode*> partial;
    EXPECT_FALSE(luavals_to_ccvector(L(), 2, &partial));
    EXPECT_EQ(1, partial.size()) << "the first object stays appended";

    lua_settop(L(), 2);
    object_to_luaval(L(), "cc.Texture2D", make<ConvTexture>());
    Vector<ConvNode*> refused;
    EXPECT_FALSE(luavals_to_ccvector(L(), 2, &refused));
    EXPECT_EQ(1, refused.size());
    EXPECT_FALSE(luavals_to_ccvector(L(), 0, &refused));
}

TEST_F(ConversionObjectTest, StringKeyMapBecomesATableOfRegisteredObjects)
{
    Map<std::string, ConvNode*> bones;
    bones.insert("head", make<ConvSprite>());
    bones.insert("internal", make<ConvInternalNode>());
    ccmap_string_key_to_luaval(L(), bones);
    ASSERT_EQ(1, lua_gettop(L()));
    lua_pushvalue(L(), 1);
    EXPECT_TRUE(check("return tolua.type(v.head) == 'cc.Sprite' and v.internal == nil"));
}

// ---- records holding objects -------------------------------------------------

TEST_F(ConversionObjectTest, RayCastInfoCarriesTheShapeUnderItsOwnClass)
{
    PhysicsRayCastInfo info;
    info.shape = make<ConvCircleShape>();
    info.start = Vec2(1, 2);
    info.end = Vec2(3, 4);
    info.contact = Vec2(5, 6);
    info.normal = Vec2(0, 1);
    info.fraction = 0.5f;
    physics_raycastinfo_to_luaval(L(), info);
    EXPECT_TRUE(check("return tolua.type(v.shape) == 'cc.PhysicsShapeCircle' and v.start.x == 1 and "
                      "v.ended.y == 4 and v.contact.x == 5 and v.normal.y == 1 and v.fraction == 0.5"));

    info.shape = nullptr;
    physics_raycastinfo_to_luaval(L(), info);
    EXPECT_TRUE(check("return v.shape == nil and v.start and v.ended and v.contact and v.normal"));
}

TEST_F(ConversionObjectTest, ContactDataPushesItsPointsUpToTheMaximum)
{
    PhysicsContactData data;
    for (int i = 0; i < PhysicsContactData::POINT_MAX; ++i)
        data.points[i] = Vec2(i, -i);
    data.normal = Vec2(0, -1);
    data.count = 2;
    physics_contactdata_to_luaval(L(), &data);
    EXPECT_TRUE(check("return #v.points == 2 and v.points[2].x == 1 and v.normal.y == -1 and v.POINT_MAX == 4"));
    data.count = 9;
    physics_contactdata_to_luaval(L(), &data);
    EXPECT_TRUE(check("return #v.points == 4"));
    data.count = -1;
    physics_contactdata_to_luaval(L(), &data);
    EXPECT_TRUE(check("return #v.points == 0"));
    physics_contactdata_to_luaval(L(), nullptr);
    EXPECT_TRUE(check("return v == nil"));
}

// ---- label and renderer records ----------------------------------------------

TEST_F(ConversionLuaTest, TtfConfigReadsEachKeyWithItsDefault)
{
    push("{fontFilePath = 'a.ttf', fontSize = 18.9, glyphs = 3, customGlyphs = 'xyz', "
         "distanceFieldEnabled = true, outlineSize = '2'}");
    TTFConfig config;
    ASSERT_TRUE(luaval_to_ttfconfig(L(), 1, &config));
    EXPECT_EQ("a.ttf", config.fontFilePath);
    EXPECT_EQ(18.0f, config.fontSize);
    EXPECT_EQ(GlyphCollection::CUSTOM, config.glyphs);
    EXPECT_STREQ("xyz", config.customGlyphs);
    EXPECT_TRUE(config.distanceFieldEnabled);
    EXPECT_EQ(2, config.outlineSize);

    push("{fontFilePath = {}, fontSize = 'big', distanceFieldEnabled = 1}");
    ASSERT_TRUE(luaval_to_ttfconfig(L(), 2, &config));
    EXPECT_EQ("", config.fontFilePath);
    EXPECT_EQ(0.0f, config.fontSize);
    EXPECT_EQ(GlyphCollection::NEHE, config.glyphs);
    EXPECT_STREQ("", config.customGlyphs);
    EXPECT_FALSE(config.distanceFieldEnabled);
    EXPECT_EQ(0, config.outlineSize);
}

TEST_F(ConversionLuaTest, TtfConfigGlyphTextOutlivesTheLuaString)
{
    push("{customGlyphs = string.rep('g', 40) .. 'unique-glyphs'}");
    TTFConfig config;
    ASSERT_TRUE(luaval_to_ttfconfig(L(), 1, &config));
    lua_settop(L(), 0);
    lua_gc(L(), LUA_GCCOLLECT, 0);
    run("local junk = {} for i = 1, 1000 do junk[i] = string.rep('z', 50) .. i end");
    lua_gc(L(), LUA_GCCOLLECT, 0);
    EXPECT_EQ(std::string(40, 'g') + "unique-glyphs", config.customGlyphs);

    // The same text read twice is kept once.
    push("{customGlyphs = string.rep('g', 40) .. 'unique-glyphs'}");
    TTFConfig again;
    ASSERT_TRUE(luaval_to_ttfconfig(L(), 1, &again));
    EXPECT_EQ(config.customGlyphs, again.customGlyphs);
}

TEST_F(ConversionLuaTest, TtfConfigSurvivesWriterThenReader)
{
    TTFConfig config("font.ttf", 24, GlyphCollection::ASCII, nullptr, true, 3);
    ttfconfig_to_luaval(L(), config);
    lua_pushvalue(L(), 1);
    EXPECT_TRUE(check("return v.customGlyphs == '' and v.fontSize == 24 and v.glyphs == 2"));
    TTFConfig back;
    ASSERT_TRUE(luaval_to_ttfconfig(L(), 1, &back));
    EXPECT_EQ(config.fontFilePath, back.fontFilePath);
    EXPECT_EQ(config.fontSize, back.fontSize);
    EXPECT_EQ(config.glyphs, back.glyphs);
    EXPECT_STREQ("", back.customGlyphs);
    EXPECT_EQ(config.distanceFieldEnabled, back.distanceFieldEnabled);
    EXPECT_EQ(config.outlineSize, back.outlineSize);
}

TEST_F(ConversionLuaTest, RendererRecordsPushTheirFields)
{
    MeshVertexAttrib attrib;
    attrib.size = 3;
    attrib.type = 0x1406;
    attrib.vertexAttrib = 2;
    attrib.attribSizeBytes = 12;
    mesh_vertex_attrib_to_luaval(L(), attrib);
    EXPECT_TRUE(check("return v.size == 3 and v.type == 5126 and v.vertexAttrib == 2 and v.attribSizeBytes == 12"));

    Uniform uniform;
    uniform.location = 4;
    uniform.size = 1;
    uniform.type = 0xFFFFFFFFu;
    uniform.name = "u_color";
    uniform_to_luaval(L(), uniform);
    EXPECT_TRUE(check("return v.location == 4 and v.size == 1 and v.type == 4294967295 and v.name == 'u_color'"));

    VertexAttrib vertex;
    vertex.index = 1;
    vertex.size = 4;
    vertex.type = 0x1401;
    vertex.name = "a_position";
    vertexattrib_to_luaval(L(), vertex);
    EXPECT_TRUE(check("return v.index == 1 and v.size == 4 and v.type == 5121 and v.name == 'a_position'"));
}

}  // namespace
