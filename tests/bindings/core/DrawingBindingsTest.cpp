// The drawing node and clipping node bindings from Lua: the forms the
// multi-form bindings pick, their exact error texts, and what reaches the
// engine objects.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/2d/AtlasNode.h"
#include "engine/2d/ClippingNode.h"
#include "engine/2d/DrawNode.h"
#include "engine/2d/MotionStreak.h"
#include "engine/2d/ProgressTimer.h"
#include "engine/2d/Sprite.h"
#include "SnippetTable.h"

using namespace cocos2d;

namespace bindingtest {
namespace {

// The largest x and y of the line vertices, as "x,y".
std::string lineExtent(const DrawNode* node)
{
    // Starting far below zero lets negative coordinates count. A node without lines gives
    // "-1000000000.00,-1000000000.00", which no row can take for a shape.
    float x = -1e9f, y = -1e9f;
    for (const V3F_C4B_T2F& v : node->getLineVertices()) {
        x = std::max(x, v.vertices.x);
        y = std::max(y, v.vertices.y);
    }
    char text[64];
    // Two decimals hide the rounding of the sines and cosines behind circle points, so the rows
    // can compare the text exactly.
    std::snprintf(text, sizeof text, "%.2f,%.2f", x, y);
    return text;
}

// Each row holds a Lua snippet, the text it must give and, where needed, a check that runs after
// it and looks at the engine object itself. Rows of one test share the Lua globals, so their order
// matters.
class DrawingBindingsTest : public SnippetTableTest
{
protected:
    void SetUp() override
    {
        SnippetTableTest::SetUp();
        const unsigned char red[4] = {255, 0, 0, 255};
        // The snippets find the path of this 4 by 4 picture in the global png, which spares them
        // any quoting.
        setString("png", writePng("red.png", 4, 4, red));
        dn = share("dn", DrawNode::create(), "cc.DrawNode");
        node = share("node", Node::create(), "cc.Node");
        // The colour is made by a snippet, so its name has to be put into the list of globals by
        // hand.
        runRows({{"red = {r = 1, g = 0, b = 0, a = 1}", ""}});
        globals.emplace_back("red");
    }

    // The same objects the snippets know as dn and node, for checks from C++. SetUp fills them
    // anew for each test.
    DrawNode* dn = nullptr;
    Node* node = nullptr;
};

// The number of arguments picks the form: drawRect takes 3 or 5, drawCircle 6 or 8,
// drawSolidCircle 5 or 7. A count between the two is refused, and the message names just one of
// the accepted counts.
TEST_F(DrawingBindingsTest, DrawNodeFormsByArgumentCount)
{
    // Shapes pile up in dn, so a row that measures one clears it first; otherwise an older, larger
    // shape would set the extent. The last curve row needs no clearing, as the row before it
    // leaves no lines: 8 segments of two vertices each give 16. A circle of 16 segments has points
    // exactly on both axes, so radius 1 reaches 1.00 both ways, and 2.00 and 3.00 when scaled by 2
    // and 3.
    runRows({
        {"return dn:drawRect({x = 0, y = 0}, {x = 4, y = 2}, red) == dn", "true",
         [&] { EXPECT_EQ(lineExtent(dn), "4.00,2.00") << "two corners"; }},
        {"dn:clear() return dn:drawRect({x = 0, y = 0}, {x = 3, y = 0}, {x = 2, y = 5}, {x = 0, y = 1}, red) == dn",
         "true", [&] { EXPECT_EQ(lineExtent(dn), "3.00,5.00") << "four corners"; }},
        {"return dn:drawRect({x = 0, y = 0}, {x = 1, y = 1}, {x = 2, y = 2}, red)",
         "error: cc.DrawNode:drawRect has wrong number of arguments: 4, was expecting 3 \n"},
        {"dn:clear() return dn:drawCircle({x = 0, y = 0}, 1, 0, 16, false, red) == dn", "true",
         [&] { EXPECT_EQ(lineExtent(dn), "1.00,1.00") << "unscaled"; }},
        {"dn:clear() return dn:drawCircle({x = 0, y = 0}, 1, 0, 16, false, 2, 3, red) == dn", "true",
         [&] { EXPECT_EQ(lineExtent(dn), "2.00,3.00") << "scaled"; }},
        {"return dn:drawCircle({x = 0, y = 0}, 1, 0, 16, false, 2, red)",
         "error: cc.DrawNode:drawCircle has wrong number of arguments: 7, was expecting 8 \n"},
        {"dn:clear() return dn:drawSolidCircle({x = 0, y = 0}, 1, 0, 16, red) == dn", "true",
         [&] { EXPECT_FALSE(dn->getTriangleVertices().empty()); }},
        {"dn:clear() dn:drawSolidCircle({x = 0, y = 0}, 1, 0, 16, 'one', red)",
         "error: cc.DrawNode:drawSolidCircle has wrong number of arguments: 6, was expecting 7 \n"},
        {"return dn:drawDot({x = 1, y = 1}, 2)", "error: cc.DrawNode:drawDot has wrong number of arguments: 2, was expecting 3 \n"},
        {"return dn:drawDot({x = 1, y = 1}, 'wide', red)",
         "error: invalid arguments in function 'lua_cocos2dx_DrawNode_drawDot'"},
        {"dn:clear() return dn:drawDot({x = 1, y = 1}, 2, red) == dn, dn:getBlendFunc()", "true, {dst=771,src=1}",
         [&] {
             // Triangles reaching half a pixel past the radius (the smoothed edge), no further.
             const auto& vertices = dn->getTriangleVertices();
             // Leaves only this lambda when it fails. Without vertices the loop below would not
             // run and the distance would stay 0.
             ASSERT_FALSE(vertices.empty());
             EXPECT_EQ(vertices.size() % 3, 0u);
             // Distances are taken from the dot's centre (1, 1); with radius 2 and the half pixel
             // of smoothing the farthest vertex lies at 2.5.
             float farthest = 0;
             for (const auto& v : vertices)
                 farthest = std::max(farthest, std::hypot(v.vertices.x - 1, v.vertices.y - 1));
             EXPECT_NEAR(farthest, 2.5f, 1e-3f);
         }},
        // A negative segment count arrives as four billion: the engine draws nothing.
        {"dn:clear() return dn:drawCircle({x = 0, y = 0}, 1, 0, -1, false, red) == dn, "
         "dn:drawQuadBezier({x = 0, y = 0}, {x = 1, y = 1}, {x = 2, y = 0}, -1, red) == dn, "
         "dn:drawCubicBezier({x = 0, y = 0}, {x = 1, y = 1}, {x = 2, y = 1}, {x = 3, y = 0}, -1, red) == dn",
         "true, true, true", [&] { EXPECT_TRUE(dn->getLineVertices().empty()); }},
        {"dn:drawQuadBezier({x = 0, y = 0}, {x = 1, y = 1}, {x = 2, y = 0}, 8, red)", "",
         [&] { EXPECT_EQ(dn->getLineVertices().size(), 16u); }},
        {"return dn:onDraw({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})",
         "error: cc.DrawNode:onDraw has wrong number of arguments: 1, was expecting 2 \n"},
        {"return cc.DrawNode:create(1)", "error: cc.DrawNode:create has wrong number of arguments: 1, was expecting 0\n "},
    });
}

TEST_F(DrawingBindingsTest, MotionStreakAndProgressTimer)
{
    // A streak needs all five arguments, but the texture may be nil. A fade time that is not a
    // number (0 / 0) gives nil instead of a streak, while the huge 1e30 is accepted. The global
    // timer is made in one row, used by those after it and dropped in the last. Its
    // setReverseDirection takes nil as false and refuses the number 5, with a text that speaks of
    // the count although the count is right.
    runRows({
        {"return cc.MotionStreak:create(1, 2, 3, {r = 255, g = 0, b = 0}, png):getTexture() ~= nil", "true"},
        {"local s = cc.MotionStreak:create(1, 2, 3, {r = 255, g = 0, b = 0}, nil) return tolua.type(s), s:getTexture()",
         "\"cc.MotionStreak\", nil"},
        {"return cc.MotionStreak:create(1, 2, 3, {r = 255, g = 0, b = 0})",
         "error: cc.MotionStreak:create has wrong number of arguments: 4, was expecting 5"},
        {"local s = cc.MotionStreak:create(1, 2, 3, {r = 1, g = 2, b = 3}, nil) s:setFastMode(true) "
         "return s:isFastMode(), s:tintWithColor({r = 9, g = 8, b = 7}) == s, s:getColor()",
         "true, true, {b=7,g=8,r=9}"},
        {"return cc.MotionStreak:create(0 / 0, 2, 3, {r = 1, g = 1, b = 1}, nil), "
         "tolua.type(cc.MotionStreak:create(1e30, 2, 3, {r = 1, g = 1, b = 1}, nil))",
         "nil, \"cc.MotionStreak\""},
        {"timer = cc.ProgressTimer:create(cc.Sprite:create(png)) return tolua.type(timer), timer:getType()",
         "\"cc.ProgressTimer\", 0"},
        {"return cc.ProgressTimer:create(node)",
         "error: invalid arguments in function 'lua_cocos2dx_ProgressTimer_create'"},
        {"return timer:setReverseDirection(5)",
         "error: cc.ProgressTimer:setReverseProgress has wrong number of arguments: 1, was expecting 1 \n"},
        {"timer:setReverseDirection(true) local set = timer:isReverseDirection() "
         "return set, timer:setReverseDirection(nil) == timer, timer:isReverseDirection()",
         "true, true, false"},
        {"timer:setType(1) timer:setPercentage(40) timer:setMidpoint({x = 0, y = 0.5}) "
         "return timer:getType(), timer:getPercentage(), timer:getMidpoint(), timer:getSprite() ~= nil",
         "1, 40, {x=0,y=0.5}, true"},
        {"timer = nil", ""},
    });
}

TEST_F(DrawingBindingsTest, AtlasNodeAndItsUnregisteredAtlasClass)
{
    // The rows build on one atlas: the texture must be read before the null atlas is set, since
    // getTexture answers nil from then on. The setters return the node, which allows the chained
    // calls, and 2.9 quads are cut to 2. The last row drops the global.
    runRows({
        {"atlas = cc.AtlasNode:create(png, 2, 2, 4) return tolua.type(atlas), atlas:getQuadsToDraw()",
         "\"cc.AtlasNode\", 4"},
        // No Lua class stands for the texture atlas: it comes back as nil,
        // and only nil passes as one (the engine gets a null atlas).
        {"return atlas:setQuadsToDraw(2.9):getQuadsToDraw(), atlas:getTextureAtlas()", "2, nil"},
        {"return atlas:setBlendFunc({src = 1, dst = 0}):getBlendFunc(), atlas:getTexture() ~= nil",
         "{dst=0,src=1}, true"},
        {"return atlas:setTextureAtlas(node)", "error: invalid arguments in function 'lua_cocos2dx_AtlasNode_setTextureAtlas'"},
        {"return atlas:setTextureAtlas(nil) == atlas, atlas:getTexture()", "true, nil"},
        {"return cc.AtlasNode:create(png, 2, 2)",
         "error: cc.AtlasNode:create has wrong number of arguments: 3, was expecting 4\n "},
        {"return cc.AtlasNode:create(png, 'two', 2, 4)",
         "error: invalid arguments in function 'lua_cocos2dx_AtlasNode_create'"},
        {"atlas = nil", ""},
    });
}

TEST_F(DrawingBindingsTest, ClippingNodes)
{
    // An explicit nil counts as one argument and makes a node without a stencil, while the number
    // 5 is refused with the text of the form without arguments. In the third row the stencil is
    // compared before setStencil(nil) takes it away, as Lua works through the returned values from
    // left to right. The threshold 0.5 is exact as a float, so it comes back with the same digits.
    runRows({
        {"return cc.ClippingNode:create(5)", "error: cc.ClippingNode:create has wrong number of arguments: 1, was expecting 0"},
        {"local c = cc.ClippingNode:create(nil) return tolua.type(c), c:getStencil(), c:hasContent()",
         "\"cc.ClippingNode\", nil, false"},
        {"local c = cc.ClippingNode:create(node) c:setInverted(true) c:setAlphaThreshold(0.5) "
         "return c:getStencil() == node, c:isInverted(), c:getAlphaThreshold(), c:setStencil(nil):getStencil()",
         "true, true, 0.5, nil"},
        {"local c = cc.ClippingRectangleNode:create({x = 1, y = 2, width = 3, height = 4}) "
         "return c:getClippingRegion(), c:setClippingEnabled(false):isClippingEnabled()",
         "{height=4,width=3,x=1,y=2}, false"},
        {"return cc.ClippingRectangleNode:create(1, 2)",
         "error: cc.ClippingRectangleNode:create has wrong number of arguments: 2, was expecting 1"},
    });
}

} // namespace
} // namespace bindingtest
