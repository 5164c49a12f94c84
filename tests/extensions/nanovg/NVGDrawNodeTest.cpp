/*
 * Checks the drawing node from C++ and from Lua by three kinds of evidence: the text of the kit
 * calls it made, the triangles it submitted and the shape state it stores. The C++ tests record a
 * shape on the fixture's node, draw a frame and only then read the calls through drawn() or the
 * triangles through covered(), since both describe the last frame. The Lua tests run chunks in the
 * fixture's Lua state and compare the printed results, or look at the same node through its C++
 * getters. Shape settings stay on a node between calls, so the order of calls within a test is
 * part of what it checks.
 */
#include "ExtensionsFixture.h"

#include <functional>

#include "engine/extension/NVGDrawNode.h"
#include "engine/renderer/GLViewImpl.h"
#include "toluapp/tolua++.h"

using cocos2d::Color4F;
using cocos2d::Rect;
using cocos2d::Vec2;
using cocos2d::extension::NVGDrawNode;
using extensiontest::ExtensionsTest;

namespace {

// Halves and quarters are exact in binary, so the channels print as 0.5 and 0.25 without rounding,
// and swapping red and green would show in the text.
const Color4F kColor(0.5f, 0.25f, 1, 1);

std::string joined(const std::vector<std::string>& operations)
{
    std::string text;
    for (const std::string& operation : operations)
        text += (text.empty() ? "" : " ") + operation;
    return text;
}

// A 480 x 320 view, so the kit's frame and its y flip are known.
class NVGDrawNodeTest : public ExtensionsTest
{
protected:
    void SetUp() override
    {
        cocos2d::Director* director = cocos2d::Director::getInstance();
        // The director is one object for the whole process, so the first test that finds no view
        // creates it and later tests reuse it.
        if (!director->getOpenGLView())
            director->setOpenGLView(cocos2d::GLViewImpl::createWithRect("nvg", Rect(0, 0, 480, 320)));
        ExtensionsTest::SetUp();
        // This follows the base SetUp because the scene comes from there. The scene's reference
        // keeps the node alive after the autorelease pool lets go.
        node = NVGDrawNode::create();
        scene->addChild(node);
    }

    // The kit calls of one drawn frame, without its begin and end.
    std::string drawn()
    {
        frame();
        std::string all = joined(node->getLastOperations());
        const std::string begin = "beginFrame(480, 320, 1) beginPath() ";
        const std::string end = " endFrame()";
        // The frame calls are cut off only when both are present; otherwise the full text comes
        // back and a failed comparison shows it. The size check keeps the length passed to substr
        // from wrapping below zero. With nothing between beginPath() and endFrame(), the one space
        // cannot serve both patterns, so that text also stays whole.
        if (all.compare(0, begin.size(), begin) == 0 && all.size() >= begin.size() + end.size() &&
            all.compare(all.size() - end.size(), end.size(), end) == 0)
            return all.substr(begin.size(), all.size() - begin.size() - end.size());
        return all;
    }

    // Takes kit coordinates, with y counted down from the top of the view: a node at (100, 50) has
    // its origin at (100, 270). It needs a drawn frame first, and no triangles means false.
    bool covered(const Vec2& kitPoint)
    {
        for (const auto& triangle : node->getSubmittedTriangles())
            if (triangle.contains(kitPoint))
                return true;
        return false;
    }

    // A plain pointer without a reference of its own; a test that removes the node from the scene
    // has to assign a new one before using it.
    NVGDrawNode* node = nullptr;
};

struct ShapeCase
{
    const char* name;
    // A std::function holds both the plain lambdas and those that capture the triangle array.
    std::function<void(NVGDrawNode*)> record;
    const char* operations;
};

// With the node at (100, 50) in a view 320 high, the local point (1, 2) becomes (101, 320 - 52) =
// (101, 268). A rectangle is given by its top left corner in the kit, so Rect(1, 2, 3, 4) starts
// at y = 270 - 2 - 4 = 264. The path comes first, then the width if one was set, with any fill
// ahead of the stroke.
TEST_F(NVGDrawNodeTest, EachShapeKindCallsTheKitInItsOrder)
{
    const Vec2 triangle[] = {Vec2(0, 0), Vec2(10, 0), Vec2(0, 10)};
    const ShapeCase cases[] = {
        {"point", [](NVGDrawNode* n) { n->drawPoint(Vec2(1, 2), kColor); },
         "circle(101, 268, 1) strokeColor(0.5, 0.25, 1, 1) stroke()"},
        {"points", [](NVGDrawNode* n) { const Vec2 p[] = {Vec2(1, 2), Vec2(3, 4)}; n->drawPoints(p, 2, kColor); },
         "circle(101, 268, 1) circle(103, 266, 1) strokeColor(0.5, 0.25, 1, 1) stroke()"},
        {"line", [](NVGDrawNode* n) { n->drawLine(Vec2(0, 0), Vec2(10, 10), kColor); },
         "moveTo(100, 270) lineTo(110, 260) strokeColor(0.5, 0.25, 1, 1) stroke()"},
        {"open polygon", [&](NVGDrawNode* n) { n->drawPolygon(triangle, 3, false, kColor); },
         "moveTo(100, 270) lineTo(110, 270) lineTo(100, 260) strokeColor(0.5, 0.25, 1, 1) stroke()"},
        {"closed polygon", [&](NVGDrawNode* n) { n->drawPolygon(triangle, 3, true, kColor); },
         "moveTo(100, 270) lineTo(110, 270) lineTo(100, 260) closePath() strokeColor(0.5, 0.25, 1, 1) stroke()"},
        {"solid polygon", [&](NVGDrawNode* n) { n->drawSolidPolygon(triangle, 3, kColor); },
         "moveTo(100, 270) lineTo(110, 270) lineTo(100, 260) closePath() fillColor(0.5, 0.25, 1, 1) fill() "
         "strokeColor(0, 0, 0, 255) stroke()"},
        {"too short polyline", [&](NVGDrawNode* n) { n->drawPolygon(triangle, 1, false, kColor); },
         "strokeColor(0.5, 0.25, 1, 1) stroke()"},
        {"rect", [](NVGDrawNode* n) { n->drawRect(Vec2(0, 0), Vec2(20, 10), kColor); },
         "rect(100, 260, 20, 10) strokeColor(0.5, 0.25, 1, 1) stroke()"},
        {"rect of a Rect", [](NVGDrawNode* n) { n->drawRect(Rect(1, 2, 3, 4), kColor); },
         "rect(101, 264, 3, 4) strokeColor(0.5, 0.25, 1, 1) stroke()"},
        {"solid rect after rect keeps the line colour",
         [](NVGDrawNode* n) {
             n->drawRect(Vec2(0, 0), Vec2(20, 10), kColor);
             // The second call replaces the first rectangle but sets only the fill colour, so the
             // stroke still uses the colour from drawRect.
             n->drawSolidRect(Vec2(0, 0), Vec2(5, 5), Color4F(1, 0, 0, 1));
         },
         "rect(100, 265, 5, 5) fillColor(1, 0, 0, 1) fill() strokeColor(0.5, 0.25, 1, 1) stroke()"},
        {"circle", [](NVGDrawNode* n) { n->drawCircle(Vec2(0, 0), 7, kColor); },
         "circle(100, 270, 7) strokeColor(0.5, 0.25, 1, 1) stroke()"},
        {"dot", [](NVGDrawNode* n) { n->drawDot(Vec2(0, 0), 7, kColor); },
         "circle(100, 270, 7) fillColor(0.5, 0.25, 1, 1) fill() strokeColor(0.5, 0.25, 1, 1) stroke()"},
        {"circle after dot strokes only",
         [](NVGDrawNode* n) {
             n->drawDot(Vec2(0, 0), 7, kColor);
             // drawCircle replaces the dot and also ends its filling, so no fill() is expected
             // although the dot had set a fill colour.
             n->drawCircle(Vec2(0, 0), 3, kColor);
         },
         "circle(100, 270, 3) strokeColor(0.5, 0.25, 1, 1) stroke()"},
        {"quadratic", [](NVGDrawNode* n) { n->drawQuadBezier(Vec2(0, 0), Vec2(10, 20), Vec2(20, 0), kColor); },
         "moveTo(100, 270) quadTo(110, 250, 120, 270) strokeColor(0.5, 0.25, 1, 1) stroke()"},
        {"cubic",
         [](NVGDrawNode* n) { n->drawCubicBezier(Vec2(0, 0), Vec2(0, 10), Vec2(10, 10), Vec2(10, 0), kColor); },
         "moveTo(100, 270) bezierTo(100, 260, 110, 260, 110, 270) strokeColor(0.5, 0.25, 1, 1) stroke()"},
        {"arc clockwise", [](NVGDrawNode* n) { n->drawArc(Vec2(0, 0), 10, 0, 90, 2, kColor); },
         "arc(100, 270, 10, 0, 1.5708, 2) strokeColor(0.5, 0.25, 1, 1) stroke()"},
        {"arc otherwise", [](NVGDrawNode* n) { n->drawArc(Vec2(0, 0), 10, 0, 90, 5, kColor); },
         "arc(100, 270, 10, 0, 1.5708, 1) strokeColor(0.5, 0.25, 1, 1) stroke()"},
        {"line width",
         [](NVGDrawNode* n) {
             n->setLineWidth(3);
             n->drawLine(Vec2(0, 0), Vec2(10, 0), kColor);
         },
         "moveTo(100, 270) lineTo(110, 270) strokeWidth(3) strokeColor(0.5, 0.25, 1, 1) stroke()"},
        {"opacity off",
         [](NVGDrawNode* n) {
             n->drawDot(Vec2(0, 0), 7, kColor);
             // The opacity is written into the colours already stored, so it has to follow
             // drawDot, which would set them again. A negative alpha then drops both the fill and
             // the stroke, leaving only the path.
             n->setOpacityf(-1);
         },
         "circle(100, 270, 7)"},
        {"opacity off with a width strokes in the kit's colour",
         [](NVGDrawNode* n) {
             n->drawCircle(Vec2(0, 0), 7, kColor);
             n->setOpacityf(-1);
             // A line width is enough to ask for a stroke even when the colour is off, unlike in
             // the case above.
             n->setLineWidth(2);
         },
         "circle(100, 270, 7) strokeWidth(2) stroke()"},
        {"cleared", [](NVGDrawNode* n) {
             n->drawDot(Vec2(0, 0), 7, kColor);
             // Clearing drops the circle and also puts the line colour back to its starting black,
             // since the dot had changed it.
             n->clear();
         },
         "strokeColor(0, 0, 0, 255) stroke()"},
    };
    node->setPosition(Vec2(100, 50));
    for (const ShapeCase& c : cases) {
        // Colours, width and fill outlast a draw call, so each case gets a fresh node. The old one
        // leaves the scene first, and the pointer is replaced at once because that removal may
        // free it.
        scene->removeChild(node);
        node = NVGDrawNode::create();
        node->setPosition(Vec2(100, 50));
        scene->addChild(node);
        c.record(node);
        EXPECT_EQ(c.operations, drawn()) << c.name;
    }
}

// Only points go through the node's transform. At scale 2, (10, 20) becomes (20, 40), then (120,
// 90) in the world and (120, 230) in the kit, with the radius still 5. The rectangle reads the
// same in all three cases because its corner (0, 0) is unmoved by scale and rotation and its size
// is not transformed.
TEST_F(NVGDrawNodeTest, TransformsMovePointsButKeepRadiiSizesAndWidths)
{
    struct Case
    {
        const char* name;
        float scale;
        float rotation;
        const char* circle;
        const char* rect;
    };
    const Case cases[] = {
        {"moved", 1, 0, "circle(110, 250, 5)", "rect(100, 260, 20, 10)"},
        {"scaled", 2, 0, "circle(120, 230, 5)", "rect(100, 260, 20, 10)"},
        // Clockwise: (10, 20) turns to (20, -10).
        {"rotated", 1, 90, "circle(120, 280, 5)", "rect(100, 260, 20, 10)"},
    };
    for (const Case& c : cases) {
        // These setters replace the former values, so one node can serve all the cases without the
        // transforms adding up.
        node->setPosition(Vec2(100, 50));
        node->setScale(c.scale);
        node->setRotation(c.rotation);
        node->setLineWidth(4);
        node->drawCircle(Vec2(10, 20), 5, kColor);
        EXPECT_EQ(std::string(c.circle) + " strokeWidth(4) strokeColor(0.5, 0.25, 1, 1) stroke()", drawn())
            << c.name;
        node->drawRect(Vec2(0, 0), Vec2(20, 10), kColor);
        EXPECT_EQ(std::string(c.rect) + " strokeWidth(4) strokeColor(0.5, 0.25, 1, 1) stroke()", drawn())
            << c.name;
    }
}

TEST_F(NVGDrawNodeTest, TrianglesCoverTheFilledAndStrokedShapes)
{
    node->setPosition(Vec2(100, 50));
    node->drawSolidCircle(Vec2(0, 0), 20, kColor); // kit centre (100, 270)
    frame();
    EXPECT_TRUE(covered(Vec2(100, 270)));
    // This point is 14 across and 14 down, about 19.8 from the centre and just within the radius
    // of 20. The two points outside are 23 and about 22.6 away, which leaves room for the stroke
    // and the soft edge.
    EXPECT_TRUE(covered(Vec2(114, 284)));
    EXPECT_FALSE(covered(Vec2(100, 293)));
    EXPECT_FALSE(covered(Vec2(116, 286)));

    node->setLineWidth(2);
    node->setFill(false); // the dot's fill colour would fill the rectangle too
    node->drawRect(Vec2(0, 0), Vec2(40, 20), kColor); // kit (100, 250) to (140, 270)
    frame();
    // A stroke of width 2 on the edge y = 250 reaches from 249 to 251, so 250.5 is covered, while
    // 247 above and 260 in the middle are not.
    EXPECT_TRUE(covered(Vec2(120, 250.5f)));
    EXPECT_TRUE(covered(Vec2(139.5f, 260)));
    EXPECT_TRUE(covered(Vec2(100, 270)));
    EXPECT_FALSE(covered(Vec2(120, 260)));
    EXPECT_FALSE(covered(Vec2(120, 247)));

    // The outline is concave: a simple fan over its points could cover the notch. In the kit its
    // arms span (100, 260) to (130, 270) and (100, 240) to (110, 270).
    const Vec2 ell[] = {Vec2(0, 0), Vec2(30, 0), Vec2(30, 10), Vec2(10, 10), Vec2(10, 30), Vec2(0, 30)};
    // Drawing a solid shape turns filling on again after the setFill(false) above.
    node->drawSolidPolygon(ell, 6, kColor);
    node->setLineWidth(0);
    // With zero width and a negative alpha nothing asks for a stroke, so only fill triangles
    // remain. A leftover stroke triangle would have green 0 and fail the 0.25 check below.
    node->setColor(Color4F(0, 0, 0, -1));
    frame();
    EXPECT_TRUE(covered(Vec2(125, 265)));
    EXPECT_TRUE(covered(Vec2(105, 245)));
    EXPECT_FALSE(covered(Vec2(120, 250))); // the notch of the L
    for (const auto& triangle : node->getSubmittedTriangles())
        EXPECT_FLOAT_EQ(0.25f, triangle.color.g);

    // The two directions draw the two opposite arcs between 0 and 90 degrees
    // (kit centre (100, 270); the kit's y axis points down).
    const Vec2 quarterDown(100 + 20 * 0.7071f, 270 + 20 * 0.7071f);
    // This is the point at 180 degrees, which the long way round from 0 to 90 passes and the short
    // way does not; quarterDown, at 45 degrees, is the reverse.
    const Vec2 leftSide(80, 270);
    // Filling and the zero width are left over from the polygon, so both are reset to leave just a
    // thin arc. The line's negative alpha needs no reset, as drawArc sets the colour.
    node->setFill(false);
    node->setLineWidth(2);
    node->drawArc(Vec2(0, 0), 20, 0, 90, 2, kColor);
    frame();
    EXPECT_TRUE(covered(quarterDown));
    EXPECT_FALSE(covered(leftSide));
    node->drawArc(Vec2(0, 0), 20, 0, 90, 1, kColor);
    frame();
    EXPECT_FALSE(covered(quarterDown));
    EXPECT_TRUE(covered(leftSide));
}

struct LuaCase
{
    const char* chunk;
    // The results as eval prints them: separated by commas, strings in quotes, a newline as \10.
    const char* expected;
};

// Errors are caught with pcall and the dot form of the method, which lets a case pass a wrong
// object such as {} or 7 as self. Counts leave self out, so create called with nothing at all
// reports 0 - 1 = -1.
TEST_F(NVGDrawNodeTest, LuaBindingsRecordShapesAndReportErrors)
{
    // run gives an empty string on success. The names are Lua globals, so the later chunks can use
    // them.
    ASSERT_EQ("", run("node = cc.NVGDrawNode:create() c = {r = 1, g = 0, b = 0, a = 1}"));
    // select('#') counts returned values, so 0 tells a method that returns nothing from one that
    // returns nil.
    const LuaCase cases[] = {
        {"node:setPosition(3, 4) return tolua.type(node), node:getPositionX()", "\"cc.NVGDrawNode\",3"},
        {"return select('#', node:drawLine({x = 0, y = 0}, {x = 1, y = 1}, c))", "0"},
        {"return pcall(node.drawCircle, node, {x = 0, y = 0}, 5)",
         "false,\"cc.NVGDrawNode:drawCircle has wrong number of arguments: 2, was expecting 8 \\10\""},
        {"return pcall(node.drawRect, node, 5, c)",
         "false,\"cc.NVGDrawNode:drawRect has wrong number of arguments: 2, was expecting 5 \\10\""},
        {"return pcall(node.drawArc, node, {x = 0, y = 0}, 'ten', 0, 90, 2, c)",
         "false,\"invalid arguments in function 'lua_cocos2dx_extension_nanovg_NVGDrawNode_drawArc'\""},
        {"return pcall(node.clear, {})",
         "false,\"invalid 'cobj' in function 'lua_cocos2dx_extension_nanovg_NVGDrawNode_clear'\""},
        {"return pcall(node.drawPoints, 7, {}, 1, c)",
         "false,\"invalid 'cobj' in function 'lua_cocos2dx_extension_nanovg_NVGDrawNode_drawPoints'\""},
        {"return pcall(cc.NVGDrawNode.create)",
         "false,\"cc.NVGDrawNode:create has wrong number of arguments: -1, was expecting 0\\10 \""},
    };
    // eval takes an expression, so the chunk becomes the body of a function called on the spot,
    // which allows statements before its return.
    for (const LuaCase& c : cases)
        EXPECT_EQ(c.expected, eval("(function() " + std::string(c.chunk) + " end)()")) << c.chunk;
}

// Every method with its forms: a call that fits returns no value, one more
// argument is the count error, an argument that does not read is the
// invalid-arguments error (for a method of several forms, the count error).
TEST_F(NVGDrawNodeTest, LuaMethodsTakeTheirCountsAndReportTheirErrors)
{
    ASSERT_EQ("", run("node = cc.NVGDrawNode:create() c = {r = 1, g = 0, b = 0, a = 1} p = {x = 1, y = 2}"));
    struct Case
    {
        const char* method;
        // The first argument must contain no comma, because the text is later cut at the first
        // one; the globals p and c stand in for table literals for this reason.
        const char* arguments;
        // The number of arguments in the text above, without self.
        int count;
        int expected; // the count the error names
        // Selects which error an unreadable argument gives: with several forms, none fits and the
        // count error results, even if the count was right.
        bool multi;
    };
    const Case cases[] = {
        {"drawArc", "p, 1, 0, 90, 2, c", 6, 6, false},
        {"drawLine", "p, p, c", 3, 3, false},
        {"drawRect", "p, p, c", 3, 5, true},
        {"setLineColor", "c", 1, 1, false},
        {"drawSolidCircle", "p, 1, c", 3, 3, false},
        {"setLineWidth", "1", 1, 1, false},
        {"drawDot", "p, 1, c", 3, 3, false},
        {"setOpacityf", "0.5", 1, 1, false},
        {"addPoint", "p", 1, 1, false},
        {"setFillColor", "c", 1, 1, false},
        {"drawCircle", "p, 1, 0, 8, true, 1, 1, c", 8, 8, true},
        {"drawQuadBezier", "p, p, p, c", 4, 4, false},
        {"setColor", "c", 1, 1, false},
        {"clear", "", 0, 0, false},
        {"drawSolidRect", "p, p, c", 3, 3, false},
        {"drawPoint", "p, c", 2, 2, false},
        {"drawCubicBezier", "p, p, p, p, c", 5, 5, false},
        {"setRadius", "1", 1, 1, false},
        {"setFill", "true", 1, 1, false},
    };
    for (const Case& c : cases) {
        const std::string method = c.method;
        const std::string arguments = c.arguments;
        // Without arguments, as for clear, no comma may follow node, or the Lua text would not
        // parse.
        const std::string call = "node." + method + ", node" + (arguments.empty() ? "" : ", " + arguments);
        const std::string countError = "false,\"cc.NVGDrawNode:" + method + " has wrong number of arguments: ";
        EXPECT_EQ("0", eval("select('#', node:" + method + "(" + arguments + "))")) << method;
        // One argument too many: drawRect is called with p, p, c, 1 and reports 4, while the
        // number it says it expects is 5.
        EXPECT_EQ(countError + std::to_string(c.count + 1) + ", was expecting " + std::to_string(c.expected) +
                      " \\10\"",
                  eval("pcall(" + call + ", 1)"))
            << method;
        // clear has no argument to replace, so the unreadable case cannot be built.
        if (arguments.empty())
            continue;
        // The first argument a function, which no reader takes.
        const size_t comma = arguments.find(',');
        // Keeps everything from the first comma on: "p, 1, c" becomes "print, 1, c", so the count
        // stays right and only the type is wrong.
        const std::string unreadable =
            "node." + method + ", node, print" + (comma == std::string::npos ? "" : arguments.substr(comma));
        const std::string expected =
            c.multi ? countError + std::to_string(c.count) + ", was expecting " + std::to_string(c.expected) + " \\10\""
                    : "false,\"invalid arguments in function 'lua_cocos2dx_extension_nanovg_NVGDrawNode_" + method + "'\"";
        EXPECT_EQ(expected, eval("pcall(" + unreadable + ")")) << method;
    }
}

TEST_F(NVGDrawNodeTest, LuaPointArraysAreCheckedBeforeUse)
{
    ASSERT_EQ("", run("lua_node = cc.NVGDrawNode:create() c = {r = 1, g = 0, b = 0, a = 1} "
                      "tri = {{x = 0, y = 0}, {x = 10, y = 0}, {x = 0, y = 10}}"));
    lua_getglobal(L, "lua_node");
    auto* n = static_cast<NVGDrawNode*>(tolua_tousertype(L, -1, nullptr));
    // Popping keeps the Lua stack balanced; the global still refers to the node.
    lua_pop(L, 1);
    ASSERT_NE(nullptr, n);
    // The node is in no scene, so this reference keeps it alive while the C++ pointer is used; the
    // release at the end matches it.
    n->retain();

    struct Case
    {
        const char* chunk;
        int kind;
        size_t points;
        bool close;
    };
    // All the cases act on one node in this order, so a refused call shows what the previous one
    // left. After setPoints stores one point, both bad drawPoints calls still find one point and
    // kPolyline. Counts are cut to the array's length, so 5 and 4e9 give 3, and 3.9 is truncated
    // to 3. drawPoints does not touch the close flag, which stays true until the last case.
    const Case cases[] = {
        {"lua_node:drawPolygon(tri, 3, true, c)", NVGDrawNode::kPolyline, 3, true},
        {"lua_node:drawPolygon(tri, 5, true, c)", NVGDrawNode::kPolyline, 3, true},   // beyond the array
        {"lua_node:drawPolygon(tri, 4e9, true, c)", NVGDrawNode::kPolyline, 3, true}, // no allocation either
        {"lua_node:setPoints(tri, 0)", NVGDrawNode::kPolyline, 3, true},
        {"lua_node:setPoints({{x = 1, y = 1}}, 1)", NVGDrawNode::kPolyline, 1, true},
        {"lua_node:drawPoints(tri, 3)", NVGDrawNode::kPolyline, 1, true},            // no colour
        {"lua_node:drawPoints({{x = 1}, 5}, 2, c)", NVGDrawNode::kPolyline, 1, true}, // not a point
        {"lua_node:drawPoints(tri, 2, c)", NVGDrawNode::kPoints, 2, true},
        {"lua_node:drawSolidPolygon(tri, 3.9, c)", NVGDrawNode::kPolyline, 3, true},
        {"lua_node:drawPolygon(tri, 3, false, c)", NVGDrawNode::kPolyline, 3, false},
    };
    for (const Case& c : cases) {
        // Refused calls raise no Lua error either, so the getters below are what tells them from
        // accepted ones.
        EXPECT_EQ("", run(c.chunk)) << c.chunk;
        EXPECT_EQ(c.kind, n->getShapeKind()) << c.chunk;
        EXPECT_EQ(c.points, n->getPoints().size()) << c.chunk;
        EXPECT_EQ(c.close, n->isClose()) << c.chunk;
    }
    EXPECT_NE("", run("lua_node:drawPolygon(5, 2, true, c)")); // not indexable: the lookup's error
    ASSERT_EQ("", run("lua_node:drawRect({x = 1, y = 2, width = 3, height = 4}, c)"));
    // Stops the test before the element is read if the list is not exactly one long.
    ASSERT_EQ(1u, n->getRects().size());
    EXPECT_EQ(4, n->getRects()[0].size.height);
    ASSERT_EQ("", run("lua_node:drawRect({x = 1, y = 2}, {x = 4, y = 8}, c)"));
    // The two points are opposite corners, so the height is 8 - 2 = 6, not the 8 that a size would
    // give.
    EXPECT_EQ(6, n->getRects()[0].size.height);
    // nil reads as false for setFill. The opacity goes to both colours, and drawArc then replaces
    // the line colour with c, whose alpha is 1, so only the fill keeps 0.5.
    ASSERT_EQ("", run("lua_node:setFill(nil) lua_node:setOpacityf(0.5) lua_node:drawArc({x = 0, y = 0}, 3, 180, 0, 2, c)"));
    EXPECT_FALSE(n->isFill());
    EXPECT_FLOAT_EQ(0.5f, n->getFillColor().a);
    EXPECT_FLOAT_EQ(1, n->getLineColor().a); // drawArc set the line colour afterwards
    // Lua passes degrees and the node stores radians: 180 becomes pi.
    EXPECT_FLOAT_EQ(3.14159265f, n->getArcStartAngle());
    EXPECT_EQ(2, n->getArcDirection());
    n->release();
}

} // namespace
