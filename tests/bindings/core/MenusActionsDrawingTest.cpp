// Menus, menu items, actions and draw-node shapes built from argument
// lists and point arrays; tap handlers; blend functions and texture
// parameters from plain numbers.

#include <string>
#include <vector>

#include "ManualFixtureCalls.h"
#include "engine/2d/actions/ActionCamera.h"
#include "engine/2d/actions/ActionCatmullRom.h"
#include "engine/2d/actions/ActionInterval.h"
#include "engine/2d/DrawNode.h"
#include "engine/2d/Layer.h"
#include "engine/2d/menus/Menu.h"
#include "engine/2d/menus/MenuItem.h"
#include "engine/2d/menus/MenuItemFontItems.h"
#include "engine/renderer/Texture2D.h"

using namespace cocos2d;

namespace bindingtest {
namespace {

// Builds menus, actions and drawn shapes from Lua argument lists and tables, then inspects the
// resulting objects from C++. SetUp shares three delays, two menu items and a draw node under the
// names the snippets use. Results come back in three ways: as text from run, as an object through
// global, or as what the Lua function record heard, which calls returns and empties. Several tests
// go on using an object that an earlier step left in a Lua global.
class MenusActionsDrawingTest : public ManualCallsTest
{
protected:
    void SetUp() override
    {
        ManualCallsTest::SetUp();
        // The durations 1, 2 and 3 differ, so a total or a maximum shows which of the actions were
        // used.
        share("a", DelayTime::create(1), "cc.FiniteTimeAction");
        share("b", DelayTime::create(2), "cc.FiniteTimeAction");
        share("c", DelayTime::create(3), "cc.FiniteTimeAction");
        share("item1", MenuItem::create(), "cc.MenuItem");
        share("item2", MenuItem::create(), "cc.MenuItem");
        draw = share("draw", DrawNode::create(), "cc.DrawNode");
    }

    // Stores the snippet's value in the Lua global made and reads it back as a C++ object. A null
    // result gives -1, which no real duration equals. The global stays set, so a caller can go on
    // to inspect the action itself.
    float duration(const char* code)
    {
        run(std::string("made = ") + code);
        auto* action = global<FiniteTimeAction>("made");
        return action ? action->getDuration() : -1;
    }

    DrawNode* draw = nullptr;
};

TEST_F(MenusActionsDrawingTest, MenusAndItemsFromArgumentLists)
{
    struct Row
    {
        const char* code;
        const char* result;
    };
    // A nil inside the list is passed over, not taken as its end: item1, nil, item2 gives two
    // children. A plain node among the layers fails the whole call instead of being left out.
    const std::vector<Row> rows = {
        {"return cc.Menu:create():getChildrenCount()", "0"},
        {"return cc.Menu:create(item1, nil, item2):getChildrenCount()", "2"},
        {"return tolua.type(cc.MenuItemToggle:create(item1, item2))", "\"cc.MenuItemToggle\""},
        {"return tolua.type(cc.MenuItemFont:create('Play'))", "\"cc.MenuItemFont\""},
        {"return tolua.type(cc.MenuItemImage:create())", "\"cc.MenuItemImage\""},
        {"return cc.MenuItemImage:create('normal.png')",
         "error: cc.MenuItemImage:create has wrong number of arguments: 1, was expecting 0\n"},
        {"return tolua.type(cc.MenuItemSprite:create(cc.Node:create(), cc.Node:create()))", "\"cc.MenuItemSprite\""},
        {"return cc.MenuItemToggle:create()",
         "error: cc.MenuItemToggle:create has wrong number of arguments: 0, was expecting 1\n"},
        {"return tolua.type(cc.LayerMultiplex:create(cc.Layer:create(), cc.Layer:create()))",
         "\"cc.LayerMultiplex\""},
        {"return cc.LayerMultiplex:create(cc.Layer:create(), cc.Node:create())",
         "error: error in tolua_cocos2dx_LayerMultiplex_create \n"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(run(row.code), row.result) << row.code;
    run("toggle = cc.MenuItemToggle:create(item1, item2)");
    auto* toggle = global<MenuItemToggle>("toggle");
    EXPECT_EQ(toggle->getSubItems().size(), 2);
    // A new toggle starts on its first sub-item.
    EXPECT_EQ(toggle->getSelectedItem(), toggle->getSubItems().at(0));
}

TEST_F(MenusActionsDrawingTest, ATappedItemCallsItsHandlerWithItsTagAndItself)
{
    auto* item = global<MenuItem>("item1");
    item->setTag(5);
    // The handler passes on what it was given, and record shows the shared item by its global
    // name, so the text proves both the tag and the identity of the item.
    run("item1:registerScriptTapHandler(function(tag, it) record(tag, it) end)");
    item->activate();
    EXPECT_EQ(calls(), Calls{"5, item1"});
    run("item1:unregisterScriptTapHandler()");
    item->activate();
    // calls was emptied by the check above, so an empty list means that the second tap was not
    // heard.
    EXPECT_EQ(calls(), Calls{});
    // One item in each of two rows: one above the other.
    run("menu = cc.Menu:create(item1, item2) menu:alignItemsInColumns(1, 1)");
    EXPECT_EQ(global<MenuItem>("item1")->getPositionX(), global<MenuItem>("item2")->getPositionX());
    EXPECT_GT(global<MenuItem>("item1")->getPositionY(), global<MenuItem>("item2")->getPositionY());
    // The same counts now describe columns, so the items stand side by side.
    run("menu:alignItemsInRows(1, 1)");
    EXPECT_LT(global<MenuItem>("item1")->getPositionX(), global<MenuItem>("item2")->getPositionX());
}

// Counts that a bound of the conversion cuts short (nested too deep) place
// nothing and raise, as a setter given a cut value does.
TEST_F(MenusActionsDrawingTest, MenuAlignmentCutShortIsRefused)
{
    globals.insert(globals.end(), {"menu", "deep"});
    // The first alignment gives a known layout to compare with. deep is a chain of 150 tables,
    // each the only element of the one around it, which goes past the depth the conversion
    // follows.
    ASSERT_EQ(run("menu = cc.Menu:create(item1, item2) menu:alignItemsInColumns(1, 1) "
                  "deep = {} local l = deep for i = 1, 150 do l[1] = {} l = l[1] end"),
              "");
    // Both items share one x in this layout, and a carried-out alignItemsInRows would change it;
    // an unchanged value shows that the refused call placed nothing.
    const float x2 = global<MenuItem>("item2")->getPositionX();
    const struct
    {
        const char* call;
        const char* error;
    } cases[] = {
        {"menu:alignItemsInRows(1, deep)",
         "error: invalid arguments in function 'tolua_cocos2dx_Menu_alignItemsInRows'"},
        {"menu:alignItemsInColumns(deep, 1)",
         "error: invalid arguments in function 'tolua_cocos2dx_Menu_alignItemsInColumns'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.call), c.error) << c.call;
        EXPECT_EQ(global<MenuItem>("item2")->getPositionX(), x2) << c.call;
    }
}

TEST_F(MenusActionsDrawingTest, ActionsFromArgumentListsAndPointArrays)
{
    // A sequence lasts the sum, 1 + 2 + 3 = 6, whether it is given a table or a list.
    EXPECT_FLOAT_EQ(duration("cc.Sequence:create({a, b, c})"), 6);
    EXPECT_FLOAT_EQ(duration("cc.Sequence:create(a, b, c)"), 6);
    // A spawn lasts as long as its longest member. The result 3 comes from c, after the nil;
    // stopping at the nil would leave a alone and give 1.
    EXPECT_FLOAT_EQ(duration("cc.Spawn:create(a, nil, c)"), 3);
    EXPECT_FLOAT_EQ(duration("cc.BezierBy:create(2, {{x=1,y=1}, {x=2,y=2}, {x=3,y=3}, {x=4,y=4}})"), 2);
    // duration left the curve in made.
    auto* bezier = global<BezierBy>("made");
    EXPECT_EQ(bezier->reverse()->getDuration(), 2); // a usable action
    // Three points are needed, two controls and an end; with two the call returns nothing and
    // raises no error.
    EXPECT_EQ(run("return cc.BezierTo:create(2, {{x=1,y=1}, {x=2,y=2}})"), "");
    EXPECT_EQ(run("return tolua.type(cc.CatmullRomBy:create(1, {{x=0,y=0}, {x=5,y=5}}))"), "\"cc.CatmullRomBy\"");
    EXPECT_EQ(run("return tolua.type(cc.CardinalSplineBy:create(1, {{x=0,y=0}, {x=5,y=5}}, 0.5))"),
              "\"cc.CardinalSplineBy\"");
    // The count is right here, but an empty point table is refused with the count message all the
    // same, hence 2 against 2.
    EXPECT_EQ(run("return cc.CatmullRomTo:create(1, {})"),
              "error: cc.CatmullRomTo:create has wrong number of arguments: 2, was expecting 2\n");
    EXPECT_EQ(run("return cc.Sequence:create()"),
              "error: cc.Sequence:create has wrong number of arguments: 0, was expecting 1\n");
}

TEST_F(MenusActionsDrawingTest, DrawNodeShapesFromCountedPointArrays)
{
    const char* square = "{{x=0,y=0}, {x=10,y=0}, {x=10,y=10}, {x=0,y=10}}";
    const std::string red = "{r=1,g=0,b=0,a=1}";
    // A point count of 0 is refused through the count message too, although all five arguments are
    // there.
    EXPECT_EQ(run(std::string("return draw:drawPolygon(") + square + ", 0, " + red + ", 1, " + red + ")"),
              "error: cc.DrawNode:drawPolygon has wrong number of arguments: 5, was expecting 5\n");
    run(std::string("draw:drawSolidPoly(") + square + ", 3, " + red + ")");
    EXPECT_EQ(draw->getTriangleVertices().size(), 3u); // the triangle of the first three points
    // Emptied so that the later checks for no triangles see only what the calls after this one
    // add.
    draw->clear();
    // Four points are asked of a table that holds three; nothing is drawn, instead of a shape with
    // a made-up corner.
    run("draw:drawPoly({{x=0,y=0}, {x=1,y=1}, {x=2,y=0}}, 4, true, " + red + ")");
    EXPECT_TRUE(draw->getLineVertices().empty());
    run(std::string("draw:drawPoly(") + square + ", 4, true, " + red + ")");
    EXPECT_FALSE(draw->getLineVertices().empty());
    run(std::string("draw:drawSolidPoly(") + square + ", -1, " + red + ")"); // a count past the table: nothing
    // 4294967295 is the largest 32-bit unsigned value, a second count far beyond the four points.
    run(std::string("draw:drawPolygon(") + square + ", 4294967295, " + red + ", 1, " + red + ")");
    EXPECT_TRUE(draw->getTriangleVertices().empty());
    run(std::string("draw:drawPoints(") + square + ", 2, " + red + ")");
    EXPECT_FALSE(draw->getPointVertices().empty());
    // Removes the lines drawn before, so that those found next can only come from the curve.
    draw->clear();
    run(std::string("draw:drawCatmullRom(") + square + ", 8, " + red + ")");
    EXPECT_FALSE(draw->getLineVertices().empty());
    // The colour is missing, which leaves 3 arguments of 4.
    EXPECT_EQ(run("return draw:drawCardinalSpline({}, 0.5, 8)"),
              "error: cc.DrawNode:drawCardinalSpline has wrong number of arguments: 3, was expecting 4 \n");
    run("draw:setBlendFunc(1, 771)");
    EXPECT_EQ(draw->getBlendFunc().src, 1u);
    EXPECT_EQ(draw->getBlendFunc().dst, 771u);
}

TEST_F(MenusActionsDrawingTest, TextureParametersFromFourNumbers)
{
    auto* texture = new Texture2D();
    share("tex", texture, "cc.Texture2D");
    // Gives up the reference from new after share has handed the texture to Lua.
    texture->release();
    // Four plain numbers are taken without a table around them, and the call returns no value.
    EXPECT_EQ(run("return tex:setTexParameters(9729, 9728, 33071, 10497)"), "");
    EXPECT_EQ(run("return tex:setTexParameters(1, 2, 3, 4, 5)"),
              "error: 'setTexParameters' function of Texture2D wrong number of arguments: 5, was expecting 4\n");
}

} // namespace
} // namespace bindingtest
