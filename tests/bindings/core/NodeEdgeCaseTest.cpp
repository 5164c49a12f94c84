// The generated form at its edges, on cc.Node: counts, conversions, form
// trial order, object arguments, error texts; and the class registration.

#include <functional>

#include "bindings/core/cocos2dx_bindings.h"
#include "bindings/core/nodes_bindings.h"
#include "support/LogCapture.h"
#include "World.h"

using namespace cocos2d;

namespace bindingtest {
namespace {

// A node class of our own registered as "cc.Sprite": an object of a class
// unrelated to cc.Component.
class TestSprite : public Node
{
public:
    // The object is handed to the autorelease pool, so the caller owns no reference and must have
    // it retained, or shared, before the pool is emptied.
    static TestSprite* create()
    {
        auto* sprite = new TestSprite();
        sprite->init();
        sprite->autorelease();
        return sprite;
    }
};

// Gives every snippet a small world of Lua globals, such as node, child, comp, action and scene,
// plus a sprite that is a node but no component. SetUp makes sure that cc.Sprite exists as a class
// before an object is shared under that name.
class EdgeCaseTest : public WorldTest
{
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        // Registers the class only if this state does not know it yet, so an existing cc.Sprite
        // keeps its methods.
        if (tolua_getmetatable(L, "cc.Sprite") == 0) {
            // The type has to exist before tolua_cclass can give it a name in the module and link
            // it to its base cc.Node. The class is placed inside the table cc, which is why the
            // module is opened first and closed after.
            tolua_usertype(L, "cc.Sprite");
            tolua_module(L, "cc", 0);
            tolua_beginmodule(L, "cc");
            tolua_cclass(L, "Sprite", "cc.Sprite", "cc.Node", nullptr);
            tolua_endmodule(L);
        }
        // Drops whatever the lookup left on the stack, on either path.
        lua_settop(L, 0);
        // Lets an object whose C++ class is TestSprite be known to Lua as cc.Sprite.
        register_lua_type_names<TestSprite>("Sprite", "cc.Sprite");
        world = makeWorld();
        share("sprite", TestSprite::create(), "cc.Sprite");
    }
    void TearDown() override { dropWorld(world); }

    // The objects behind the Lua globals of the current row; the row test replaces it after each
    // row.
    World world{};
};

// One snippet with its exact result text, and a check that looks at the world from C++ before it
// is dropped.
struct EdgeRow
{
    const char* snippet;
    const char* expected;
    std::function<void(World&)> check;
};

// For rows whose text says it all. The loop calls check on every row, and calling an empty
// std::function would throw.
const std::function<void(World&)> nothing = [](World&) {};

TEST_F(EdgeCaseTest, SnippetsGiveTheirResultsOrExactErrors)
{
    // Numbers are cut to the parameter's type: 300 becomes 300 - 256 = 44 in a byte, 65537 becomes
    // 65537 - 65536 = 1 in 16 bits, and -3.9 loses its fraction towards zero. A count message such
    // as "1, was expecting 1" means that the count fitted a form but no form took the argument.
    // addChild names 3 whether it got 0, 1 or 2 arguments. Failed calls must leave the node as it
    // was, so some of them check its state as well.
    const std::vector<EdgeRow> rows = {
        // A void member hands back its receiver, so calls chain.
        {"return node:setPositionX(5):setPositionY(6)", "node",
         [](World& w) { EXPECT_EQ(w.node->getPosition(), Vec2(5, 6)); }},
        // A numeric string is a number and a number is a string; nil is "" or false.
        {"node:setTag('7') return node:getTag()", "7", nothing},
        {"node:setName(12) return node:getName()", "\"12\"", nothing},
        {"node:setName('x') node:setName(nil) return node:getName()", "\"\"", nothing},
        {"node:setVisible(nil) return node:isVisible()", "false", nothing},
        // The three error texts of members and single-signature statics.
        {"return node:setPositionX('abc')", "error: invalid arguments in function 'lua_cocos2dx_Node_setPositionX'",
         [](World& w) { EXPECT_EQ(w.node->getPositionX(), 0); }},
        {"return node:setPositionX()", "error: cc.Node:setPositionX has wrong number of arguments: 0, was expecting 1 \n",
         nothing},
        {"return node:setPositionX(1, 2)",
         "error: cc.Node:setPositionX has wrong number of arguments: 2, was expecting 1 \n", nothing},
        {"return cc.Node.create()", "error: cc.Node:create has wrong number of arguments: -1, was expecting 0\n ",
         nothing},
        {"return cc.Node:create(1)", "error: cc.Node:create has wrong number of arguments: 1, was expecting 0\n ",
         nothing},
        // Object arguments: an unrelated class is refused, nil passes as null.
        {"return node:addComponent(sprite)", "error: invalid arguments in function 'lua_cocos2dx_Node_addComponent'",
         nothing},
        {"return node:addComponent('comp')", "error: invalid arguments in function 'lua_cocos2dx_Node_addComponent'",
         nothing},
        {"return node:getParent()", "nil", nothing},
        // A later form of the same count after the object form refused a string.
        {"node:addComponent(comp) return node:removeComponent('comp'), node:getComponent('comp')", "true, nil",
         [](World& w) { EXPECT_EQ(w.comp->getOwner(), nullptr); }},
        {"return node:removeComponent(5)", "false", nothing},
        {"return node:removeComponent({})",
         "error: cc.Node:removeComponent has wrong number of arguments: 1, was expecting 1 \n", nothing},
        // Numbers beyond the parameter's type.
        {"node:setTag(1e10) return node:getTag()", "-2147483648", nothing},
        {"node:setTag(-3.9) return node:getTag()", "-3", nothing},
        {"node:setOpacity(300) return node:getOpacity()", "44",
         [](World& w) { EXPECT_EQ(w.node->getOpacity(), 44); }},
        {"node:setOpacity(256) return node:getOpacity()", "0", nothing},
        // Zero, which a number read must tell from "no number", and values
        // that are no number or no boolean.
        {"node:setTag(5) node:setTag(0) return node:getTag()", "0", nothing},
        {"node:setTag(5) node:setTag('0') node:setPositionX(' 0x10 ') return node:getTag(), node:getPositionX()",
         "0, 16", nothing},
        {"return node:setTag('')", "error: invalid arguments in function 'lua_cocos2dx_Node_setTag'", nothing},
        {"return node:setTag(false)", "error: invalid arguments in function 'lua_cocos2dx_Node_setTag'", nothing},
        {"return node:setTag(nil)", "error: invalid arguments in function 'lua_cocos2dx_Node_setTag'", nothing},
        {"return node:setPositionX({})", "error: invalid arguments in function 'lua_cocos2dx_Node_setPositionX'",
         nothing},
        {"return node:setVisible(0)", "error: invalid arguments in function 'lua_cocos2dx_Node_setVisible'", nothing},
        {"return node:setVisible('true')", "error: invalid arguments in function 'lua_cocos2dx_Node_setVisible'",
         nothing},
        {"node:setVisible(false) node:setVisible(true) return node:isVisible()", "true", nothing},
        {"node:setCameraMask(65537) return node:getCameraMask(), child:getCameraMask()", "1, 1",
         [](World& w) { EXPECT_EQ(w.child->getCameraMask(), 1); }},
        // addChild: four forms; with three arguments the tag form goes first.
        {"node:addChild(child, 0, 7) return child:getTag(), child:getName()", "7, \"\"", nothing},
        {"node:addChild(child, 0, '7') return child:getTag(), child:getName()", "7, \"\"", nothing},
        {"node:addChild(child, 0, 'hero') return child:getTag(), child:getName()", "-1, \"hero\"",
         [](World& w) { EXPECT_EQ(w.node->getChildByName("hero"), w.child); }},
        {"return node:addChild(child)", "node", [](World& w) { EXPECT_EQ(w.child->getParent(), w.node); }},
        {"return node:addChild()", "error: cc.Node:addChild has wrong number of arguments: 0, was expecting 3 \n",
         nothing},
        {"return node:addChild(child, 'front')",
         "error: cc.Node:addChild has wrong number of arguments: 2, was expecting 3 \n",
         [](World& w) { EXPECT_EQ(w.child->getParent(), nullptr); }},
        {"return node:addChild(5)", "error: cc.Node:addChild has wrong number of arguments: 1, was expecting 3 \n",
         nothing},
        // setPosition: two forms, one point.
        {"node:setPosition(10, 20) local x, y = node:getPositionX(), node:getPositionY() "
         "node:setPosition({x = 10, y = 20}) return x, y, node:getPositionX(), node:getPositionY()",
         "10, 20, 10, 20", nothing},
        {"return node:setPosition(5)", "error: cc.Node:setPosition has wrong number of arguments: 1, was expecting 1 \n",
         nothing},
        {"return node:setPosition({x = 3})", "node", [](World& w) { EXPECT_EQ(w.node->getPosition(), Vec2(3, 0)); }},
        // removeChild: with cleanup unless told otherwise.
        {"node:addChild(child) child:runAction(action) node:removeChild(child) "
         "return child:getNumberOfRunningActions(), child:getParent()",
         "0, nil", nothing},
        {"node:addChild(child) child:runAction(action) node:removeChild(child, false) "
         "return child:getNumberOfRunningActions(), child:getParent()",
         "1, nil", nothing},
        {"node:addChild(child) child:runAction(action) node:removeAllChildren(false) "
         "return child:getNumberOfRunningActions(), node:getChildrenCount()",
         "1, 0", nothing},
        {"node:addChild(child) child:runAction(action) node:removeAllChildren() "
         "return child:getNumberOfRunningActions()",
         "0", nothing},
        {"return node:removeAllChildren(1, 2)",
         "error: cc.Node:removeAllChildren has wrong number of arguments: 2, was expecting 0 \n", nothing},
        {"return node:getChildren()", "{}", nothing},
        {"return node:setOnEnterCallback(function() end)", "node",
         [](World& w) { EXPECT_FALSE(w.node->getOnEnterCallback()); }},
        {"return node:setOnEnterCallback()",
         "error: cc.Node:setOnEnterCallback has wrong number of arguments: 0, was expecting 1 \n", nothing},
        // A table instance stands for its object and comes back itself.
        {"local t = {['.c_instance'] = node} return cc.Node.setTag(t, 4) == t, node:getTag()", "true, 4", nothing},
        // Registration: bases answer through the chain; a class without
        // methods still has its table and pushes its objects as itself.
        {"return scene:setTag(3):getTag(), scene:getReferenceCount() > 0, tolua.type(scene)",
         "3, true, \"cc.Scene\"", nothing},
        {"scene:addChild(node) return tolua.type(node:getScene()), type(cc.Scene), cc.Scene.setTag == cc.Node.setTag",
         "\"cc.Scene\", \"table\", true", nothing},
        {"return cc.Node.release == cc.Ref.release, cc.Ref.setTag", "true, nil", nothing},
    };
    for (const EdgeRow& row : rows) {
        // Names the snippet in every failure below, as all rows share the same few lines.
        SCOPED_TRACE(row.snippet);
        // Gives the node a callback first, so that the row passing a Lua function can show that
        // the setter really ran: the callback is empty afterwards.
        world.node->setOnEnterCallback([] {});
        EXPECT_EQ(run(row.snippet), row.expected);
        // Runs while the row's objects are still there; the next line drops them.
        row.check(world);
        dropWorld(world);
        // A new world for each row, so no tag, parent or running action carries over and rows can
        // be added or moved freely. The sprite is not part of the world and has to be shared again
        // by hand.
        world = makeWorld();
        share("sprite", TestSprite::create(), "cc.Sprite");
    }
}

TEST_F(EdgeCaseTest, NilObjectArgumentIsLoggedAndReachesTheEngine)
{
    // Has to exist before the snippet runs, to catch what it logs.
    LogCapture log;
    // No Lua error is raised for nil: the engine receives a null component, and its false comes
    // back as the result.
    EXPECT_EQ(run("return node:addComponent(nil)"), "false");
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    // rfind with position 0 matches only at the start of the line. The source line number in the
    // middle of the text is left unchecked, so edits to that source file do not break the test.
    EXPECT_EQ(lines[0].rfind("lua: ERROR: File ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("BindingSupport.cpp: Line: "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(", Function: luaval_to_object"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], "Invalid Native Object");

    // Emptied so that the next count covers the second call alone.
    log.clear();
    world.node->addComponent(world.comp);
    // nil is taken by the object form as a null component and is not passed on to the form that
    // takes a name, hence the same two log lines.
    EXPECT_EQ(run("return node:removeComponent(nil)"), "false");
    EXPECT_EQ(log.lines().size(), 2u);
    // The component added from C++ is still in place, so a null argument removes nothing.
    EXPECT_EQ(world.node->getComponent("comp"), world.comp);
}

TEST_F(EdgeCaseTest, RegistrationFillsBothTypeNameMaps)
{
    // Reading a missing key with [] yields an empty string, so a class that was not registered
    // fails the comparison instead of stopping the test.
    EXPECT_EQ(g_lua_type_by_class_name["Node"], "cc.Node");
    EXPECT_EQ(g_lua_type_by_class_name["Scene"], "cc.Scene");
    // The second map is keyed by the name typeid gives the C++ class, which can differ between
    // compilers, so the test asks typeid for it as well.
    EXPECT_EQ(g_lua_type_by_rtti_name[typeid(Node).name()], "cc.Node");
    EXPECT_EQ(g_lua_type_by_rtti_name[typeid(Scene).name()], "cc.Scene");
    EXPECT_EQ(g_lua_type_by_rtti_name[typeid(Ref).name()], "cc.Ref");

    // Goes from the table cc to the class to its function, each step pushing one value on the
    // stack.
    lua_getglobal(L, "cc");
    lua_getfield(L, -1, "Node");
    lua_getfield(L, -1, "create");
    // Compares the C function pointer itself, so a wrapper put in its place would fail.
    EXPECT_EQ(lua_tocfunction(L, -1), lua_cocos2dx_Node_create);
    lua_settop(L, 0);
}

} // namespace
} // namespace bindingtest
