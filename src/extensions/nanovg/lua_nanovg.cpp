// The point-array methods of cc.NVGDrawNode (nanovg.bindings describes the
// rest of cc.NVGNode and cc.NVGDrawNode): drawPoints, drawPolygon,
// drawSolidPolygon and setPoints take an array of points and its count, and
// end silently on anything they cannot read.

#include <string>
#include <vector>

#include "engine/extension/NVGDrawNode.h"
#include "extensions/ExtensionModules.h"
#include "script/BindingSupport.h"
#include "script/conversions/LuaBasicConversions.h"

using cocos2d::Color4F;
using cocos2d::Vec2;
using cocos2d::extension::NVGDrawNode;

namespace {

constexpr const char* kLuaType = "cc.NVGDrawNode";

// The receiver; the binding's name is spelt out only for the error.
NVGDrawNode* node(lua_State* L, const char* method)
{
    const std::string cName = std::string("lua_cocos2dx_extension_nanovg_NVGDrawNode_") + method;
    return binding_support::receiverOrRaise<NVGDrawNode>(L, kLuaType, cName.c_str());
}

// Reads `count` points from the array at index 2. A count beyond the length
// of a plain table is refused before anything is allocated; an element that
// is not a point table ends the read (false).
bool readPoints(lua_State* L, unsigned int count, std::vector<Vec2>* points)
{
    if (lua_type(L, 2) == LUA_TTABLE) {
        if (count > lua_objlen(L, 2))
            return false;
        points->reserve(count);
    }
    for (unsigned int i = 1; i <= count; ++i) {
        lua_pushnumber(L, i);
        lua_gettable(L, 2);
        Vec2 point;
        const bool ok = lua_istable(L, -1) && luaval_to_vec2(L, lua_gettop(L), &point);
        lua_pop(L, 1);
        if (!ok)
            return false;
        points->push_back(point);
    }
    return true;
}

// The count at index 3: as luaval_to_uint32 reads it, or truncated from
// lua_tonumber; 0 when it cannot be read.
unsigned int countAsUint32(lua_State* L)
{
    unsigned int count = 0;
    return luaval_to_uint32(L, 3, &count) ? count : 0;
}

unsigned int countTruncated(lua_State* L)
{
    const int count = static_cast<int>(lua_tonumber(L, 3));
    return count > 0 ? static_cast<unsigned int>(count) : 0;
}

// The steps every point-array method shares: the receiver, its argument
// count, the count at index 3 and the points at index 2; then `finish` with
// the points read (the rest of its arguments it reads itself).
template <class Finish>
int withPoints(lua_State* L, const char* method, int argc, unsigned int (*readCount)(lua_State*), Finish finish)
{
    NVGDrawNode* self = node(L, method);
    if (lua_gettop(L) - 1 != argc)
        return 0;
    const unsigned int count = readCount(L);
    std::vector<Vec2> points;
    if (count == 0 || !readPoints(L, count, &points))
        return 0;
    finish(self, points);
    return 0;
}

int drawPoints(lua_State* L)
{
    return withPoints(L, "drawPoints", 3, countAsUint32, [L](NVGDrawNode* self, const std::vector<Vec2>& points) {
        Color4F color;
        if (luaval_to_color4f(L, 4, &color))
            self->drawPoints(points.data(), static_cast<unsigned int>(points.size()), color);
    });
}

int drawPolygon(lua_State* L)
{
    return withPoints(L, "drawPolygon", 4, countAsUint32, [L](NVGDrawNode* self, const std::vector<Vec2>& points) {
        bool close = false;
        Color4F color;
        if (luaval_to_boolean(L, 4, &close) && luaval_to_color4f(L, 5, &color))
            self->drawPolygon(points.data(), static_cast<int>(points.size()), close, color);
    });
}

int drawSolidPolygon(lua_State* L)
{
    return withPoints(L, "drawSolidPolygon", 3, countTruncated,
                      [L](NVGDrawNode* self, const std::vector<Vec2>& points) {
                          Color4F color;
                          if (luaval_to_color4f(L, 4, &color))
                              self->drawSolidPolygon(points.data(), static_cast<int>(points.size()), color);
                      });
}

int setPoints(lua_State* L)
{
    return withPoints(L, "setPoints", 2, countTruncated, [](NVGDrawNode* self, const std::vector<Vec2>& points) {
        self->setPoints(points.data(), static_cast<int>(points.size()));
    });
}

} // namespace

int lua_nanovg_manual_register_all(lua_State* L)
{
    if (L == nullptr)
        return 0;
    binding_support::extendType(L, kLuaType,
                                {
                                    {"drawPoints", drawPoints},
                                    {"drawPolygon", drawPolygon},
                                    {"drawSolidPolygon", drawSolidPolygon},
                                    {"setPoints", setPoints},
                                });
    return 0;
}
