// cc.DrawPrimitives: the engine's immediate-mode primitive drawing for
// scripts, meant for a cc.GLNode draw handler. Plain module functions; none
// has a result.

#include "bindings/gl/lua_draw_primitives.h"

#include <memory>
#include <new>

#include "bindings/gl/GLArguments.h"
#include "engine/2d/actions/ActionCatmullRom.h"
#include "engine/2d/DrawPrimitives.h"
#include "script/conversions/LuaBasicConversions.h"

using namespace gl_bindings;
namespace draw = cocos2d::DrawPrimitives;
using cocos2d::Vec2;

namespace {

// The conversion's result is not looked at: each caller has already had checkArguments accept a
// table here, and whatever the conversion leaves unset keeps the value Vec2's constructor gave it.
Vec2 pointAt(lua_State* L, int index)
{
    Vec2 point;
    luaval_to_vec2(L, index, &point);
    return point;
}

cocos2d::Color4F colorAt(lua_State* L, int index)
{
    cocos2d::Color4F color;
    luaval_to_color4f(L, index, &color);
    return color;
}

// Counts and segment numbers are read as unsigned, so countedPoints tests for zero and for an
// upper bound but needs no test for negatives.
unsigned int wholeAt(lua_State* L, int index)
{
    return uint32At(L, index);
}

// The n points t[1..n] of the table at index 1; every one must be a table,
// else the function's message is raised. Null (nothing drawn, no error) for
// n = 0 and for an array that cannot be had.
std::unique_ptr<Vec2[]> countedPoints(lua_State* L, unsigned int n, const char* function)
{
    // Dividing the limit, instead of multiplying n by the element size, keeps the test itself from
    // overflowing.
    if (n == 0 || n > kMaxArrayBytes / sizeof(Vec2))
        return nullptr;
    // The nothrow form turns a failed allocation into null, so no C++ exception travels through
    // Lua's C frames.
    std::unique_ptr<Vec2[]> points(new (std::nothrow) Vec2[n]);
    if (!points)
        return nullptr;
    for (unsigned int i = 0; i < n; ++i) {
        // A raw read, so no metamethod runs; i = 0 fetches t[1], as Lua arrays start at 1.
        lua_rawgeti(L, 1, static_cast<int>(i + 1));
        tolua_Error error;
        if (!tolua_istable(L, -1, 0, &error)) {
            // Freed by hand before the error: a Lua error may leave this function by longjmp,
            // which runs no destructors.
            points.reset();
            binding_support::raiseTypeError(L, function, &error);
        }
        // The element is named by its absolute index, which stays right even if something is
        // pushed during the conversion; -1 would not.
        luaval_to_vec2(L, lua_gettop(L), &points[i]);
        // Keeps the stack level from one round to the next; without it a large n would overflow
        // the Lua stack.
        lua_pop(L, 1);
    }
    return points;
}

// The table at index 1 as a point array (an empty table an empty array);
// null when an element is not a table.
cocos2d::PointArray* pointArray(lua_State* L)
{
    Vec2* read = nullptr;
    int count = 0;
    if (!luaval_to_array_of_vec2(L, 1, &read, &count))
        return nullptr;
    // Takes over the array the conversion handed back, so it is released on every return below,
    // also when no PointArray can be made.
    std::unique_ptr<Vec2[]> points(read);
    // By the engine's convention for create, the array comes back autoreleased: drawCatmullRom and
    // drawCardinalSpline use it at once and release nothing.
    cocos2d::PointArray* array = cocos2d::PointArray::create(count);
    if (!array)
        return nullptr;
    for (int i = 0; i < count; ++i)
        array->addControlPoint(points[i]);
    return array;
}

int drawPoint(lua_State* L)
{
    checkArguments(L, "t", "drawPoint");
    draw::drawPoint(pointAt(L, 1));
    return 0;
}

int drawPoints(lua_State* L)
{
    checkArguments(L, "tn", "drawPoints");
    const unsigned int n = wholeAt(L, 2);
    // The same n sizes the array and is given to the draw, so exactly the points read are drawn.
    if (auto points = countedPoints(L, n, "drawPoints"))
        draw::drawPoints(points.get(), n);
    return 0;
}

int drawLine(lua_State* L)
{
    checkArguments(L, "tt", "drawLine");
    // C++ leaves the order of these two reads open; it does not matter, as each one names its own
    // stack index.
    draw::drawLine(pointAt(L, 1), pointAt(L, 2));
    return 0;
}

int drawRect(lua_State* L)
{
    checkArguments(L, "tt", "drawRect");
    draw::drawRect(pointAt(L, 1), pointAt(L, 2));
    return 0;
}

int drawSolidRect(lua_State* L)
{
    checkArguments(L, "ttt", "drawSolidRect");
    draw::drawSolidRect(pointAt(L, 1), pointAt(L, 2), colorAt(L, 3));
    return 0;
}

int drawPoly(lua_State* L)
{
    // Error messages say ccDrawPoly, both here and for a bad element; scripts reach the function
    // as drawPoly, the name in kFunctions.
    checkArguments(L, "tnb", "ccDrawPoly");
    const unsigned int n = wholeAt(L, 2);
    if (auto points = countedPoints(L, n, "ccDrawPoly"))
        draw::drawPoly(points.get(), n, tolua_toboolean(L, 3, 0) != 0);
    return 0;
}

int drawSolidPoly(lua_State* L)
{
    checkArguments(L, "tnt", "drawSolidPoly");
    const unsigned int n = wholeAt(L, 2);
    if (auto points = countedPoints(L, n, "drawSolidPoly"))
        draw::drawSolidPoly(points.get(), n, colorAt(L, 3));
    return 0;
}

int drawCircle(lua_State* L)
{
    // The capital N arguments may be left out: the scales in x and y then fall back to 1, the
    // third argument of floatAt.
    checkArguments(L, "tnnnbNN", "drawCircle");
    draw::drawCircle(pointAt(L, 1), floatAt(L, 2), floatAt(L, 3), wholeAt(L, 4), tolua_toboolean(L, 5, 0) != 0,
                     floatAt(L, 6, 1), floatAt(L, 7, 1));
    return 0;
}

int drawSolidCircle(lua_State* L)
{
    // There is no flag for a line to the centre here, so the optional scales sit at 5 and 6, one
    // place before those of drawCircle.
    checkArguments(L, "tnnnNN", "drawSolidCircle");
    draw::drawSolidCircle(pointAt(L, 1), floatAt(L, 2), floatAt(L, 3), wholeAt(L, 4), floatAt(L, 5, 1),
                          floatAt(L, 6, 1));
    return 0;
}

int drawQuadBezier(lua_State* L)
{
    checkArguments(L, "tttn", "drawQuadBezier");
    draw::drawQuadBezier(pointAt(L, 1), pointAt(L, 2), pointAt(L, 3), wholeAt(L, 4));
    return 0;
}

int drawCubicBezier(lua_State* L)
{
    checkArguments(L, "ttttn", "drawCubicBezier");
    draw::drawCubicBezier(pointAt(L, 1), pointAt(L, 2), pointAt(L, 3), pointAt(L, 4), wholeAt(L, 5));
    return 0;
}

int drawCatmullRom(lua_State* L)
{
    checkArguments(L, "tn", "drawCatmullRom");
    // The segment count is read only once the points are there; a null array skips the draw and
    // the script sees no error.
    if (cocos2d::PointArray* points = pointArray(L))
        draw::drawCatmullRom(points, wholeAt(L, 2));
    return 0;
}

int drawCardinalSpline(lua_State* L)
{
    checkArguments(L, "tnn", "drawCardinalSpline");
    if (cocos2d::PointArray* points = pointArray(L))
        draw::drawCardinalSpline(points, floatAt(L, 2), wholeAt(L, 3));
    return 0;
}

int drawColor4B(lua_State* L)
{
    checkArguments(L, "nnnn", "drawColor4B");
    // Channels go through the shared number rule instead of a plain cast, since casting an
    // out-of-range double to a byte is undefined in C++.
    auto byte = [L](int index) { return cocos2d::lua_number_rules::toByte(tolua_tonumber(L, index, 0)); };
    draw::setDrawColor4B(byte(1), byte(2), byte(3), byte(4));
    return 0;
}

int drawColor4F(lua_State* L)
{
    checkArguments(L, "nnnn", "drawColor4F");
    draw::setDrawColor4F(floatAt(L, 1), floatAt(L, 2), floatAt(L, 3), floatAt(L, 4));
    return 0;
}

int setPointSize(lua_State* L)
{
    checkArguments(L, "n", "setPointSize");
    draw::setPointSize(floatAt(L, 1));
    return 0;
}

// The first string of an entry is the name scripts call; the names given to checkArguments only
// appear in messages.
const luaL_Reg kFunctions[] = {
    {"drawPoint", drawPoint},
    {"drawPoints", drawPoints},
    {"drawLine", drawLine},
    {"drawRect", drawRect},
    {"drawSolidRect", drawSolidRect},
    {"drawPoly", drawPoly},
    {"drawSolidPoly", drawSolidPoly},
    {"drawCircle", drawCircle},
    {"drawSolidCircle", drawSolidCircle},
    {"drawQuadBezier", drawQuadBezier},
    {"drawCubicBezier", drawCubicBezier},
    {"drawCatmullRom", drawCatmullRom},
    {"drawCardinalSpline", drawCardinalSpline},
    {"drawColor4B", drawColor4B},
    {"drawColor4F", drawColor4F},
    {"setPointSize", setPointSize},
};

} // namespace

// The caller must have opened the module with tolua_beginmodule, as lua_gl_register_all does, and
// closes it afterwards; this function leaves it open.
void lua_draw_primitives_register_functions(lua_State* L)
{
    for (const luaL_Reg& function : kFunctions)
        tolua_function(L, function.name, function.func);
}
