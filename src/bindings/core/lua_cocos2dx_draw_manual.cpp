// Hand-written drawing functions: the draw node's point arrays, the
// two-number setBlendFunc of the blending classes and a texture's sampling
// parameters.

#include <memory>
#include <vector>

#include "bindings/core/ManualBindings.h"
#include "engine/2d/actions/ActionCatmullRom.h"
#include "engine/base/FiniteValue.h"
#include "engine/2d/AtlasNode.h"
#include "engine/2d/DrawNode.h"
#include "engine/2d/Layer.h"
#include "engine/2d/MotionStreak.h"
#include "engine/2d/Sprite.h"
#include "engine/2d/SpriteBatchNode.h"
#include "engine/particle/ParticleBatchNode.h"
#include "engine/particle/ParticleSystem.h"
#include "engine/renderer/Texture2D.h"

using namespace cocos2d;
using namespace manual_bindings;

namespace {

// The first `count` entries of the table at argument 2, each a {x, y}
// table; false (and no points) at the first entry that is not a table.
// The count comes from the script: points are read one by one, so a huge
// count ends at the table's end instead of allocating for it.
bool readCountedPoints(lua_State* L, unsigned int count, std::vector<Vec2>* points)
{
    // Leftovers are dropped first, so after a true result the vector holds exactly count points
    // and its data can be passed on with that count.
    points->clear();
    for (unsigned int i = 0; i < count; ++i) {
        // Lua lists start at 1, so point i is read from key i + 1: with a count of 3 the keys are
        // 1, 2 and 3.
        lua_pushnumber(L, static_cast<double>(i) + 1);
        lua_gettable(L, 2);
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            // Points read before the bad entry may still be in the vector, so callers must go by
            // the result and not by the vector's contents.
            return false;
        }
        Vec2 point;
        // The entry is on top of the stack. lua_gettop turns that into an absolute index, which
        // stays right if the conversion pushes values of its own.
        luaval_to_vec2(L, lua_gettop(L), &point);
        points->push_back(point);
        // Dropping the entry in each round keeps the stack level; otherwise it would grow by one
        // slot per point.
        lua_pop(L, 1);
    }
    return true;
}

// The point count of argument 3; raises the count message for 0.
unsigned int pointCount(lua_State* L, const char* form, const char* name, int expected, bool asNumber)
{
    // There are two ways to read the count. With asNumber it is a plain number conversion, so a
    // value that is no number becomes 0; otherwise luaval_to_uint32 does it under the function's
    // name. An int32 of -1 turns into 4294967295, passes the test for 0, and reading then stops at
    // the first missing entry.
    unsigned int count = 0;
    if (asNumber)
        count = static_cast<unsigned int>(cocos2d::lua_number_rules::toInt32(lua_tonumber(L, 3)));
    else if (!luaval_to_uint32(L, 3, &count, name))
        count = 0;
    if (count == 0)
        raiseCountMessage(L, form, name, expected);
    return count;
}

// The script passes points, point count, fill colour, border width and border colour, at stack
// indices 2 to 6.
int drawPolygon(lua_State* L)
{
    constexpr char name[] = "cc.DrawNode:drawPolygon";
    // The stack also holds self, so six values mean five arguments. The message counts without
    // self, which is why the two numbers differ by one throughout this file.
    if (lua_gettop(L) != 6)
        return raiseCountMessage(L, count_form::A, name, 5);
    DrawNode* node = receiverOrRaise<DrawNode>(L, "cc.DrawNode", name);
    const unsigned int count = pointCount(L, count_form::A, name, 5, true);
    std::vector<Vec2> points;
    if (!readCountedPoints(L, count, &points))
        return 0;
    Color4F fill, border;
    // Both colours are converted before anything is drawn, so a bad border colour does not leave a
    // polygon with only its fill.
    if (!luaval_to_color4f(L, 4, &fill, name) || !luaval_to_color4f(L, 6, &border, name))
        return 0;
    const float width = static_cast<float>(tolua_tonumber(L, 5, 0));
    // readCountedPoints returned true, so count equals the vector's size and the engine reads no
    // further than the points.
    node->drawPolygon(points.data(), static_cast<int>(count), fill, width, border);
    return 0;
}

int drawSolidPoly(lua_State* L)
{
    constexpr char name[] = "cc.DrawNode:drawSolidPoly";
    if (lua_gettop(L) != 4)
        return raiseCountMessage(L, count_form::B, name, 3);
    DrawNode* node = receiverOrRaise<DrawNode>(L, "cc.DrawNode", name);
    const unsigned int count = pointCount(L, count_form::B, name, 3, false);
    std::vector<Vec2> points;
    Color4F color;
    // The points are read before the colour, and && stops at the first failure, so one bad
    // argument means that nothing is drawn.
    if (readCountedPoints(L, count, &points) && luaval_to_color4f(L, 4, &color, name))
        node->drawSolidPoly(points.data(), count, color);
    return 0;
}

// The close flag at 4 sits between the count and the colour, which moves the colour to 5, one
// further than in drawSolidPoly and drawPoints.
int drawPoly(lua_State* L)
{
    constexpr char name[] = "cc.DrawNode:drawPoly";
    if (lua_gettop(L) != 5)
        return raiseCountMessage(L, count_form::B, name, 4);
    DrawNode* node = receiverOrRaise<DrawNode>(L, "cc.DrawNode", name);
    const unsigned int count = pointCount(L, count_form::B, name, 4, false);
    std::vector<Vec2> points;
    bool close = false;
    Color4F color;
    if (readCountedPoints(L, count, &points) && luaval_to_boolean(L, 4, &close, name) &&
        luaval_to_color4f(L, 5, &color, name))
        node->drawPoly(points.data(), count, close, color);
    return 0;
}

int drawPoints(lua_State* L)
{
    constexpr char name[] = "cc.DrawNode:drawPoints";
    if (lua_gettop(L) != 4)
        return raiseCountMessage(L, count_form::B, name, 3);
    DrawNode* node = receiverOrRaise<DrawNode>(L, "cc.DrawNode", name);
    const unsigned int count = pointCount(L, count_form::B, name, 3, false);
    std::vector<Vec2> points;
    Color4F color;
    if (readCountedPoints(L, count, &points) && luaval_to_color4f(L, 4, &color, name))
        node->drawPoints(points.data(), count, color);
    return 0;
}

} // namespace

// There are three outcomes: false with a null array when the points cannot be used, true with a
// null array for an empty list, and true with a filled array. Callers must therefore test the
// array as well as the result.
bool manual_bindings::pointArrayAt(lua_State* L, int index, const char* name, PointArray** array)
{
    *array = nullptr;
    Vec2* points = nullptr;
    int number = 0;
    if (!luaval_to_array_of_vec2(L, index, &points, &number, name))
        return false;
    // The converted points are a new[] array that belongs to this function. Taking ownership here
    // frees it on every later return, including the early ones for an empty list or a bad point.
    std::unique_ptr<Vec2[]> owned(points);
    if (number <= 0)
        return true;
    // A point that is not finite spoils every point a spline draws or passes.
    for (int i = 0; i < number; ++i)
        if (!acceptFinite(name, {points[i].x, points[i].y}))
            return false;
    *array = PointArray::create(number);
    if (*array == nullptr)
        return false;
    // Points are added in list order, which decides the course of the curve.
    for (int i = 0; i < number; ++i)
        (*array)->addControlPoint(points[i]);
    return true;
}

namespace {

// The script gives no point count here: the length comes from the table itself, so tension,
// segments and colour follow at 3, 4 and 5.
int drawCardinalSpline(lua_State* L)
{
    constexpr char name[] = "cc.DrawNode:drawCardinalSpline";
    if (lua_gettop(L) != 5)
        return raiseCountMessage(L, count_form::B, name, 4);
    DrawNode* node = receiverOrRaise<DrawNode>(L, "cc.DrawNode", name);
    PointArray* array = nullptr;
    pointArrayAt(L, 2, name, &array);
    double tension = 0;
    unsigned int segments = 0;
    Color4F color;
    // The result of pointArrayAt is not needed, because the array is null both after a failure and
    // for an empty list. In either case nothing is drawn.
    if (array && luaval_to_number(L, 3, &tension, name) && luaval_to_uint32(L, 4, &segments, name) &&
        luaval_to_color4f(L, 5, &color, name))
        node->drawCardinalSpline(array, static_cast<float>(tension), segments, color);
    return 0;
}

// Takes the same path as drawCardinalSpline but has no tension argument, so segments and colour
// move down to 3 and 4.
int drawCatmullRom(lua_State* L)
{
    constexpr char name[] = "cc.DrawNode:drawCatmullRom";
    if (lua_gettop(L) != 4)
        return raiseCountMessage(L, count_form::B, name, 3);
    DrawNode* node = receiverOrRaise<DrawNode>(L, "cc.DrawNode", name);
    PointArray* array = nullptr;
    pointArrayAt(L, 2, name, &array);
    unsigned int segments = 0;
    Color4F color;
    if (array && luaval_to_uint32(L, 3, &segments, name) && luaval_to_color4f(L, 4, &color, name))
        node->drawCatmullRom(array, segments, color);
    return 0;
}

// Two numbers set the blend function here; any other count goes to the
// generated setBlendFunc that this one replaced (its upvalue), which reads
// a {src, dst} table and raises its own errors.
template <class T>
int lua_set_blend_func(lua_State* L, const char* luaType)
{
    if (L == nullptr || luaType == nullptr || *luaType == '\0')
        return 0;
    // setBlendFunc comes here with another count only when there is no earlier function to hand
    // the call to. The message then asks for the two numbers.
    if (lua_gettop(L) != 3)
        return raiseCountMessage(L, count_form::J, nullptr, 2);
    T* object = receiverOrRaise<T>(L, luaType, "setBlendFunc");
    int src = 0, dst = 0;
    if (!luaval_to_int32(L, 2, &src) || !luaval_to_int32(L, 3, &dst))
        return 0;
    // The factors are read as signed and stored as unsigned. A value such as 770 passes unchanged;
    // the cast alters only negative ones.
    object->setBlendFunc(BlendFunc{static_cast<unsigned int>(src), static_cast<unsigned int>(dst)});
    return 0;
}

// The type name is a template argument, so each class gets its own plain lua_CFunction that knows
// its name. The closure's single upvalue stays free for the replaced function.
template <class T, const char* LuaType>
int setBlendFunc(lua_State* L)
{
    if (lua_gettop(L) == 3)
        return lua_set_blend_func<T>(L, LuaType);
    // The upvalue is nil when the class table had no setBlendFunc of its own at the time it was
    // extended.
    if (!lua_isfunction(L, lua_upvalueindex(1)))
        return lua_set_blend_func<T>(L, LuaType);
    // The count is taken before the function is pushed, so it covers self and the arguments only.
    const int argc = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    // lua_call wants the function below its arguments. With self and one table the stack becomes
    // function, self, table; the call removes all three, so what remains are the results and
    // lua_gettop is their number.
    lua_insert(L, 1);
    lua_call(L, argc, LUA_MULTRET);
    return lua_gettop(L);
}

// Replaces the type's setBlendFunc, keeping the one it replaces as upvalue.
void extendBlendFunc(lua_State* L, const char* luaType, lua_CFunction function)
{
    lua_pushstring(L, luaType);
    lua_rawget(L, LUA_REGISTRYINDEX);
    // A type that is not registered yet yields nil and is left alone, so the generated bindings
    // must be registered before this runs.
    if (lua_istable(L, -1)) {
        // The name is pushed twice because lua_rawget uses up one copy and lua_rawset needs the
        // other. The stack goes from table, name, name to table, name, old function, then to
        // table, name, closure, so the table is at -3 both times.
        lua_pushstring(L, "setBlendFunc");
        lua_pushstring(L, "setBlendFunc");
        // The raw read sees only the class's own entry; a function inherited through a metatable
        // is not found.
        lua_rawget(L, -3);
        lua_pushcclosure(L, function, 1);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
}

// These names must be arrays at namespace scope, because C++ does not accept a string literal as a
// template argument.
constexpr char kAtlasNode[] = "cc.AtlasNode";
constexpr char kDrawNode[] = "cc.DrawNode";
constexpr char kLayerColor[] = "cc.LayerColor";
constexpr char kMotionStreak[] = "cc.MotionStreak";
constexpr char kParticleBatchNode[] = "cc.ParticleBatchNode";
constexpr char kParticleSystem[] = "cc.ParticleSystem";
constexpr char kSprite[] = "cc.Sprite";
constexpr char kSpriteBatchNode[] = "cc.SpriteBatchNode";

int texture2DSetTexParameters(lua_State* L)
{
    if (lua_gettop(L) != 5)
        return raiseCountMessage(L, count_form::K, nullptr, 4);
    Texture2D* texture = receiverOrRaise<Texture2D>(L, "cc.Texture2D", "setTexParameters");
    // The script's argument order is the field order of TexParams, since the braces fill the
    // fields from first to last.
    Texture2D::TexParams params{uint32At(L, 2), uint32At(L, 3), uint32At(L, 4), uint32At(L, 5)};
    texture->setTexParameters(params);
    return 0;
}

} // namespace

// setBlendFunc is kept out of the extendType list because it needs the function it replaces, which
// extendBlendFunc fetches and stores.
void lua_core_extend_DrawNode(lua_State* L)
{
    extendType(L, "cc.DrawNode",
               {
                   {"drawPolygon", drawPolygon},
                   {"drawSolidPoly", drawSolidPoly},
                   {"drawPoly", drawPoly},
                   {"drawCardinalSpline", drawCardinalSpline},
                   {"drawCatmullRom", drawCatmullRom},
                   {"drawPoints", drawPoints},
               });
    extendBlendFunc(L, kDrawNode, setBlendFunc<DrawNode, kDrawNode>);
}

void lua_core_extend_Sprite(lua_State* L)
{
    extendBlendFunc(L, kSprite, setBlendFunc<Sprite, kSprite>);
}

void lua_core_extend_LayerColor(lua_State* L)
{
    extendBlendFunc(L, kLayerColor, setBlendFunc<LayerColor, kLayerColor>);
}

// The class and the name given to setBlendFunc must belong together: receiverOrRaise takes both,
// and the compiler would not notice a mismatched pair.
void lua_core_extend_ParticleSystem(lua_State* L)
{
    extendBlendFunc(L, kParticleSystem, setBlendFunc<ParticleSystem, kParticleSystem>);
}

void lua_core_extend_Texture2D(lua_State* L)
{
    extendType(L, "cc.Texture2D", {{"setTexParameters", texture2DSetTexParameters}});
}

void lua_core_extend_SpriteBatchNode(lua_State* L)
{
    extendType(L, "cc.SpriteBatchNode", {{"getDescendants", spriteBatchGetDescendants}});
    extendBlendFunc(L, kSpriteBatchNode, setBlendFunc<SpriteBatchNode, kSpriteBatchNode>);
}

void lua_core_extend_MotionStreak(lua_State* L)
{
    extendBlendFunc(L, kMotionStreak, setBlendFunc<MotionStreak, kMotionStreak>);
}

void lua_core_extend_AtlasNode(lua_State* L)
{
    extendBlendFunc(L, kAtlasNode, setBlendFunc<AtlasNode, kAtlasNode>);
}

void lua_core_extend_ParticleBatchNode(lua_State* L)
{
    extendBlendFunc(L, kParticleBatchNode, setBlendFunc<ParticleBatchNode, kParticleBatchNode>);
}
