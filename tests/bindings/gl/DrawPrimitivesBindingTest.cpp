// cc.DrawPrimitives from scripts: arguments convert as the module says and
// reach the engine (its record of the last call), wrong ones raise the
// function's text, and refused lists draw nothing.

#include "BindingFixture.h"

#include "engine/2d/DrawPrimitives.h"

namespace {

namespace draw = cocos2d::DrawPrimitives;

// Calls each drawing function from Lua and then reads the engine's record of its last call, which
// holds the function name, vertices, colour and point size. Since that record outlives a call,
// tests first draw a marker point at (-1, -1): if the marker is still the last call afterwards,
// the script drew nothing. The getters below return copies, so a list of vertices stays usable
// after the next draw.
class DrawPrimitivesBindingTest : public bindingtest::BindingTest
{
protected:
    void SetUp() override
    {
        BindingTest::SetUp();
        // The reset comes before the marker, which would otherwise not survive as the known last
        // call.
        draw::reset();
        marker();
    }

    // A known last call, to tell calls that drew nothing.
    void marker() { draw::drawPoint(cocos2d::Vec2(-1, -1)); }

    std::string lastFunction() { return draw::lastCall().function; }
    std::vector<cocos2d::Vec2> lastVertices() { return draw::lastCall().vertices; }
};

TEST_F(DrawPrimitivesBindingTest, CallsReachTheEngineWithConvertedArguments)
{
    struct Case
    {
        const char* code;
        const char* function;
        std::vector<cocos2d::Vec2> vertices;
    };
    using V = cocos2d::Vec2;
    // Curves give one vertex more than their segments. The quadratic one at its middle is 0.25 * 0
    // + 0.5 * 1 + 0.25 * 2 = 1 for x and 0.5 * 2 = 1 for y; the cubic one is (3 * 4 + 4) / 8 = 2
    // and (3 * 4 + 3 * 4) / 8 = 3. A missing y reads as 0, and drawPoints takes only as many
    // points as its count says.
    const Case cases[] = {
        {"cc.DrawPrimitives.drawPoint({x = 3})", "drawPoint", {V(3, 0)}},
        {"cc.DrawPrimitives.drawPoints({{x = 1, y = 2}, {x = 3, y = 4}, {x = 9, y = 9}}, 2)", "drawPoints",
         {V(1, 2), V(3, 4)}},
        {"cc.DrawPrimitives.drawLine({x = 1, y = 2}, {x = 3, y = 4})", "drawLine", {V(1, 2), V(3, 4)}},
        {"cc.DrawPrimitives.drawRect({x = 0, y = 0}, {x = 2, y = 3})", "drawRect",
         {V(0, 0), V(2, 0), V(2, 3), V(0, 3)}},
        {"cc.DrawPrimitives.drawPoly({{x = 1, y = 1}, {x = 2, y = 2}}, 2, nil)", "drawPoly", {V(1, 1), V(2, 2)}},
        {"cc.DrawPrimitives.drawQuadBezier({x = 0, y = 0}, {x = 1, y = 2}, {x = 2, y = 0}, 2)", "drawQuadBezier",
         {V(0, 0), V(1, 1), V(2, 0)}},
        {"cc.DrawPrimitives.drawCubicBezier({x = 0, y = 0}, {x = 0, y = 4}, {x = 4, y = 4}, {x = 4, y = 0}, 2)",
         "drawCubicBezier", {V(0, 0), V(2, 3), V(4, 0)}},
        {"cc.DrawPrimitives.drawCatmullRom({{x = 0, y = 0}, {x = 2, y = 2}}, 2)", "drawCatmullRom",
         {V(0, 0), V(1, 1), V(2, 2)}},
        {"cc.DrawPrimitives.drawCardinalSpline({{x = 0, y = 0}, {x = 4, y = 0}}, 0.5, 1)", "drawCardinalSpline",
         {V(0, 0), V(4, 0)}},
    };
    for (const Case& c : cases) {
        // Put back for each case, so that a call which did nothing can't pass on the record of the
        // case before.
        marker();
        EXPECT_EQ(run(c.code), "") << c.code;
        EXPECT_EQ(lastFunction(), c.function) << c.code;
        const auto vertices = lastVertices();
        // A differing size must end the test here, as the loop indexes both lists by the same i.
        ASSERT_EQ(vertices.size(), c.vertices.size()) << c.code;
        for (size_t i = 0; i < vertices.size(); ++i)
            EXPECT_TRUE(vertices[i].fuzzyEquals(c.vertices[i], 1e-4f)) << c.code << " vertex " << i;
    }
}

TEST_F(DrawPrimitivesBindingTest, CirclesTakeDefaultScalesAndTheirSegments)
{
    // Four segments give five vertices, a quarter turn apart: angle 0 lies at 10 + 2 = 12 on x,
    // and the next at 10 + 2 = 12 on y.
    run("cc.DrawPrimitives.drawCircle({x = 10, y = 10}, 2, 0, 4, false)");
    auto vertices = lastVertices();
    ASSERT_EQ(vertices.size(), 5u);
    EXPECT_TRUE(vertices[0].fuzzyEquals(cocos2d::Vec2(12, 10), 1e-4f));
    EXPECT_TRUE(vertices[1].fuzzyEquals(cocos2d::Vec2(10, 12), 1e-4f));
    // The scales stretch the radius per axis: 10 + 2 * 2 = 14 on x and 10 + 2 * 0.5 = 11 on y. The
    // true flag adds the centre as a sixth vertex, after the outline.
    run("cc.DrawPrimitives.drawCircle({x = 10, y = 10}, 2, 0, 4, true, 2, 0.5)");
    vertices = lastVertices();
    ASSERT_EQ(vertices.size(), 6u);
    EXPECT_TRUE(vertices[0].fuzzyEquals(cocos2d::Vec2(14, 10), 1e-4f));
    EXPECT_TRUE(vertices[1].fuzzyEquals(cocos2d::Vec2(10, 11), 1e-4f));
    EXPECT_EQ(vertices[5], cocos2d::Vec2(10, 10));
    // The solid form takes no flag for a line to the centre, and 3 segments give 4 vertices.
    run("cc.DrawPrimitives.drawSolidCircle({x = 0, y = 0}, 1, 0, 3)");
    EXPECT_EQ(lastFunction(), "drawSolidCircle");
    EXPECT_EQ(lastVertices().size(), 4u);
}

TEST_F(DrawPrimitivesBindingTest, ColoursAndPointSize)
{
    run("cc.DrawPrimitives.drawColor4B(256, 0, 255, 128)");
    const cocos2d::Color4F bytes = draw::getDrawColor();
    EXPECT_FLOAT_EQ(bytes.r, 0.0f); // the low 8 bits of 256
    EXPECT_FLOAT_EQ(bytes.b, 1.0f);
    EXPECT_NEAR(bytes.a, 128 / 255.0f, 1e-6f);
    // Colour and point size are state kept by the engine, so it takes a draw after them to bring
    // them into the record.
    run("cc.DrawPrimitives.drawColor4F(0.25, 0.5, 0.75, 1); cc.DrawPrimitives.setPointSize(6); "
        "cc.DrawPrimitives.drawPoint({x = 1, y = 1})");
    EXPECT_FLOAT_EQ(draw::lastCall().color.g, 0.5f);
    EXPECT_FLOAT_EQ(draw::lastCall().pointSize, 6.0f);
    // The rectangle's own colour is recorded, not the current one: green was 0.5 and alpha 1 from
    // the call above, and both read 0 here.
    run("cc.DrawPrimitives.drawSolidRect({x = 0, y = 0}, {x = 1, y = 1}, {r = 1, b = 1})");
    EXPECT_FLOAT_EQ(draw::lastCall().color.r, 1.0f);
    EXPECT_FLOAT_EQ(draw::lastCall().color.g, 0.0f); // a missing key reads 0
    EXPECT_FLOAT_EQ(draw::lastCall().color.a, 0.0f);
}

TEST_F(DrawPrimitivesBindingTest, RefusedListsDrawNothing)
{
    // These raise no error either, so the marker is the only sign that they were refused. The
    // lists for the splines are refused whole when one entry isn't a point, even though the first
    // entry is good.
    const char* silent[] = {
        "cc.DrawPrimitives.drawPoints({{x = 1, y = 1}}, 0)",
        "cc.DrawPrimitives.drawCatmullRom({{x = 1, y = 1}, 5}, 4)",
        "cc.DrawPrimitives.drawCardinalSpline({{x = 1, y = 1}, 'x'}, 0.5, 4)",
        "cc.DrawPrimitives.drawPoly({}, -1, true)", // a count no array can hold
    };
    for (const char* code : silent) {
        marker();
        EXPECT_EQ(run(code), "") << code;
        EXPECT_EQ(lastFunction(), "drawPoint") << code;
    }
    // Segments beyond what one draw takes: recorded without vertices, nothing drawn.
    run("cc.DrawPrimitives.drawCircle({x = 0, y = 0}, 1, 0, 4294967295, false)");
    // Unlike the silent calls above, this one does reach the engine: its name replaces the marker,
    // but no vertices are kept.
    EXPECT_EQ(lastFunction(), "drawCircle");
    EXPECT_TRUE(lastVertices().empty());
    // A negative segment count ends the same way, under the curve's own name.
    run("cc.DrawPrimitives.drawQuadBezier({x = 0, y = 0}, {x = 1, y = 1}, {x = 2, y = 0}, -1)");
    EXPECT_EQ(lastFunction(), "drawQuadBezier");
    EXPECT_TRUE(lastVertices().empty());
    // An empty table gives the engine an empty point array: the call is recorded, nothing drawn.
    run("cc.DrawPrimitives.drawCatmullRom({}, 4)");
    EXPECT_EQ(lastFunction(), "drawCatmullRom");
    EXPECT_TRUE(lastVertices().empty());
}

TEST_F(DrawPrimitivesBindingTest, WrongArgumentsRaiseTheFunctionTexts)
{
    struct Case
    {
        const char* code;
        const char* expected;
    };
    // The text names the function, and for drawPoly that name is 'ccDrawPoly'. A count beyond the
    // list's end raises an error, as do points that aren't tables, whereas the spline functions
    // drop such a list in silence. Flags must be booleans: 5 and 'yes' are refused.
    const Case cases[] = {
        {"cc.DrawPrimitives.drawPoly({{x = 1, y = 1}}, 2, true)", "error: error in function 'ccDrawPoly'."},
        {"cc.DrawPrimitives.drawPoly({{x = 1, y = 1}}, 1, 5)", "error: error in function 'ccDrawPoly'."},
        {"cc.DrawPrimitives.drawPoints({1, 2}, 2)", "error: error in function 'drawPoints'."},
        {"cc.DrawPrimitives.drawSolidPoly({{x = 1, y = 1}}, 1, 7)", "error: error in function 'drawSolidPoly'."},
        {"cc.DrawPrimitives.drawCircle({x = 0, y = 0}, 1, 0, 4, 'yes')", "error: error in function 'drawCircle'."},
        {"cc.DrawPrimitives.drawCircle({x = 0, y = 0}, 1, 0, 4, false, 1, 1, 1)",
         "error: error in function 'drawCircle'."},
        {"cc.DrawPrimitives.drawSolidCircle({x = 0, y = 0}, 1, 0)", "error: error in function 'drawSolidCircle'."},
        {"cc.DrawPrimitives.drawPoint(1)", "error: error in function 'drawPoint'."},
        {"cc.DrawPrimitives.drawLine({}, {}, {})", "error: error in function 'drawLine'."},
        {"cc.DrawPrimitives.drawRect({})", "error: error in function 'drawRect'."},
        {"cc.DrawPrimitives.drawSolidRect({}, {}, 1)", "error: error in function 'drawSolidRect'."},
        {"cc.DrawPrimitives.drawQuadBezier({}, {}, {})", "error: error in function 'drawQuadBezier'."},
        {"cc.DrawPrimitives.drawCubicBezier({}, {}, {}, {})", "error: error in function 'drawCubicBezier'."},
        {"cc.DrawPrimitives.drawCatmullRom({}, 'x')", "error: error in function 'drawCatmullRom'."},
        {"cc.DrawPrimitives.drawCardinalSpline({}, 1)", "error: error in function 'drawCardinalSpline'."},
        {"cc.DrawPrimitives.drawColor4B(1, 2, 3)", "error: error in function 'drawColor4B'."},
        {"cc.DrawPrimitives.drawColor4F(1, 2, 3, true)", "error: error in function 'drawColor4F'."},
        {"cc.DrawPrimitives.setPointSize()", "error: error in function 'setPointSize'."},
    };
    for (const Case& c : cases) {
        marker();
        const std::string result = run(c.code);
        // Only the start is compared, because the message goes on with details of the argument at
        // fault.
        EXPECT_EQ(result.substr(0, std::string(c.expected).size()), c.expected) << c.code << " -> " << result;
        EXPECT_EQ(lastFunction(), "drawPoint") << c.code;
    }
    // Checks one message in full: with three of four numbers given, the complaint is about the
    // absent fourth argument.
    EXPECT_EQ(run("return cc.DrawPrimitives.drawColor4B(1, 2, 3)"),
              "error: error in function 'drawColor4B'.\n     argument #4 is '[no object]'; 'number' expected.\n");
}

TEST_F(DrawPrimitivesBindingTest, ModuleHoldsItsSixteenFunctions)
{
    // Counts functions only, so other entries in the module's table don't matter. Adding or
    // removing a drawing function means changing the 16.
    EXPECT_EQ(run("local n = 0; for _, f in pairs(cc.DrawPrimitives) do "
                  "if type(f) == 'function' then n = n + 1 end end; return n"),
              "16");
}

} // namespace
