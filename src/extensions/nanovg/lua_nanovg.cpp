// cc.NVGNode and cc.NVGDrawNode: the twenty methods in the generated form
// (receiver, count, reads, error texts), except that a method without a
// result returns no value; and the four point-array methods, which end
// silently on anything they cannot read.

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/extension/NVGDrawNode.h"
#include "extensions/ExtensionModules.h"
#include "script/BindingSupport.h"
#include "script/conversions/LuaBasicConversions.h"

using cocos2d::Color4F;
using cocos2d::Rect;
using cocos2d::Vec2;
using cocos2d::extension::NVGDrawNode;
using cocos2d::extension::NVGNode;

namespace {

constexpr const char* kLuaType = "cc.NVGDrawNode";

std::string cName(const char* method)
{
    return std::string("lua_cocos2dx_extension_nanovg_NVGDrawNode_") + method;
}

std::string displayName(const char* method)
{
    return std::string("cc.NVGDrawNode:") + method;
}

// The receiver; the binding's name is spelt out only for the error.
NVGDrawNode* node(lua_State* L, const char* method)
{
    return binding_support::receiverOrRaise<NVGDrawNode>(L, kLuaType, cName(method).c_str());
}

// The readers of the generated form, by parameter type.
bool read(lua_State* L, int index, Vec2* out)
{
    return luaval_to_vec2(L, index, out);
}
bool read(lua_State* L, int index, Rect* out)
{
    return luaval_to_rect(L, index, out);
}
bool read(lua_State* L, int index, Color4F* out)
{
    return luaval_to_color4f(L, index, out);
}
bool read(lua_State* L, int index, float* out)
{
    double value = 0;
    const bool ok = luaval_to_number(L, index, &value);
    *out = static_cast<float>(value);
    return ok;
}
bool read(lua_State* L, int index, int* out)
{
    return luaval_to_int32(L, index, out);
}
bool read(lua_State* L, int index, unsigned int* out)
{
    return luaval_to_uint32(L, index, out);
}
bool read(lua_State* L, int index, bool* out)
{
    return luaval_to_boolean(L, index, out);
}

// Reads every argument of a form from index 2; true when all reads passed.
template <class Tuple, size_t... I>
bool readForm([[maybe_unused]] lua_State* L, Tuple& args, std::index_sequence<I...>)
{
    const bool ok[] = {true, read(L, static_cast<int>(I) + 2, &std::get<I>(args))...};
    for (bool each : ok)
        if (!each)
            return false;
    return true;
}

template <class... Args>
bool readForm(lua_State* L, std::tuple<Args...>& args)
{
    return readForm(L, args, std::index_sequence_for<Args...>());
}

// A member with one form of Args: the wrong-count error for another count,
// the invalid-arguments error for a failed read; no value returned.
template <class... Args, class Call>
int singleForm(lua_State* L, const char* method, Call call)
{
    NVGDrawNode* self = node(L, method);
    const int argc = lua_gettop(L) - 1;
    constexpr int expected = static_cast<int>(sizeof...(Args));
    if (argc != expected)
        binding_support::raiseWrongCount(L, binding_support::CountFormat::Member, displayName(method).c_str(), argc,
                                         expected);
    std::tuple<Args...> args;
    if (!readForm(L, args))
        binding_support::raiseInvalidArguments(L, cName(method).c_str());
    std::apply([&](auto&... a) { call(self, a...); }, args);
    return 0;
}

// Tries one form of a multi-form member: called when the count matches and
// every read passes.
template <class... Args, class Call>
bool tryForm(lua_State* L, NVGDrawNode* self, int argc, Call call)
{
    if (argc != static_cast<int>(sizeof...(Args)))
        return false;
    std::tuple<Args...> args;
    if (!readForm(L, args))
        return false;
    std::apply([&](auto&... a) { call(self, a...); }, args);
    return true;
}

[[noreturn]] void noFormFits(lua_State* L, const char* method, int argc, int expected)
{
    binding_support::raiseWrongCount(L, binding_support::CountFormat::Member, displayName(method).c_str(), argc,
                                     expected);
}

int drawArc(lua_State* L)
{
    return singleForm<Vec2, float, float, float, int, Color4F>(
        L, "drawArc", [](NVGDrawNode* n, Vec2& c, float& r, float& a0, float& a1, int& dir, Color4F& color) {
            n->drawArc(c, r, a0, a1, dir, color);
        });
}

int drawLine(lua_State* L)
{
    return singleForm<Vec2, Vec2, Color4F>(
        L, "drawLine", [](NVGDrawNode* n, Vec2& a, Vec2& b, Color4F& color) { n->drawLine(a, b, color); });
}

int drawRect(lua_State* L)
{
    NVGDrawNode* self = node(L, "drawRect");
    const int argc = lua_gettop(L) - 1;
    if (tryForm<Rect, Color4F>(L, self, argc, [](NVGDrawNode* n, Rect& r, Color4F& c) { n->drawRect(r, c); }) ||
        tryForm<Vec2, Vec2, Color4F>(L, self, argc,
                                     [](NVGDrawNode* n, Vec2& a, Vec2& b, Color4F& c) { n->drawRect(a, b, c); }) ||
        tryForm<Vec2, Vec2, Vec2, Vec2, Color4F>(
            L, self, argc,
            [](NVGDrawNode* n, Vec2& a, Vec2& b, Vec2& c, Vec2& d, Color4F& k) { n->drawRect(a, b, c, d, k); }))
        return 0;
    noFormFits(L, "drawRect", argc, 5);
}

int setLineColor(lua_State* L)
{
    return singleForm<Color4F>(L, "setLineColor", [](NVGDrawNode* n, Color4F& c) { n->setLineColor(c); });
}

int drawSolidCircle(lua_State* L)
{
    return singleForm<Vec2, float, Color4F>(
        L, "drawSolidCircle", [](NVGDrawNode* n, Vec2& p, float& r, Color4F& c) { n->drawSolidCircle(p, r, c); });
}

int setLineWidth(lua_State* L)
{
    return singleForm<float>(L, "setLineWidth", [](NVGDrawNode* n, float& w) { n->setLineWidth(w); });
}

int drawDot(lua_State* L)
{
    return singleForm<Vec2, float, Color4F>(
        L, "drawDot", [](NVGDrawNode* n, Vec2& p, float& r, Color4F& c) { n->drawDot(p, r, c); });
}

int setOpacityf(lua_State* L)
{
    return singleForm<float>(L, "setOpacityf", [](NVGDrawNode* n, float& o) { n->setOpacityf(o); });
}

int addPoint(lua_State* L)
{
    return singleForm<Vec2>(L, "addPoint", [](NVGDrawNode* n, Vec2& p) { n->addPoint(p); });
}

int setFillColor(lua_State* L)
{
    return singleForm<Color4F>(L, "setFillColor", [](NVGDrawNode* n, Color4F& c) { n->setFillColor(c); });
}

int drawCircle(lua_State* L)
{
    NVGDrawNode* self = node(L, "drawCircle");
    const int argc = lua_gettop(L) - 1;
    if (tryForm<Vec2, float, Color4F>(L, self, argc,
                                      [](NVGDrawNode* n, Vec2& p, float& r, Color4F& c) { n->drawCircle(p, r, c); }) ||
        tryForm<Vec2, float, float, unsigned int, bool, float, float, Color4F>(
            L, self, argc,
            [](NVGDrawNode* n, Vec2& p, float& r, float& a, unsigned int& s, bool& l, float& sx, float& sy,
               Color4F& c) { n->drawCircle(p, r, a, s, l, sx, sy, c); }))
        return 0;
    noFormFits(L, "drawCircle", argc, 8);
}

int drawQuadBezier(lua_State* L)
{
    return singleForm<Vec2, Vec2, Vec2, Color4F>(
        L, "drawQuadBezier",
        [](NVGDrawNode* n, Vec2& a, Vec2& c, Vec2& b, Color4F& k) { n->drawQuadBezier(a, c, b, k); });
}

int setColor(lua_State* L)
{
    return singleForm<Color4F>(L, "setColor", [](NVGDrawNode* n, Color4F& c) { n->setColor(c); });
}

int clear(lua_State* L)
{
    return singleForm<>(L, "clear", [](NVGDrawNode* n) { n->clear(); });
}

int drawSolidRect(lua_State* L)
{
    return singleForm<Vec2, Vec2, Color4F>(
        L, "drawSolidRect", [](NVGDrawNode* n, Vec2& a, Vec2& b, Color4F& c) { n->drawSolidRect(a, b, c); });
}

int drawPoint(lua_State* L)
{
    return singleForm<Vec2, Color4F>(L, "drawPoint",
                                     [](NVGDrawNode* n, Vec2& p, Color4F& c) { n->drawPoint(p, c); });
}

int drawCubicBezier(lua_State* L)
{
    return singleForm<Vec2, Vec2, Vec2, Vec2, Color4F>(
        L, "drawCubicBezier", [](NVGDrawNode* n, Vec2& a, Vec2& c1, Vec2& c2, Vec2& b, Color4F& k) {
            n->drawCubicBezier(a, c1, c2, b, k);
        });
}

int setRadius(lua_State* L)
{
    return singleForm<float>(L, "setRadius", [](NVGDrawNode* n, float& r) { n->setRadius(r); });
}

int setFill(lua_State* L)
{
    return singleForm<bool>(L, "setFill", [](NVGDrawNode* n, bool& f) { n->setFill(f); });
}

int create(lua_State* L)
{
    const int argc = lua_gettop(L) - 1;
    if (argc != 0)
        binding_support::raiseWrongCount(L, binding_support::CountFormat::Static, displayName("create").c_str(),
                                         argc, 0);
    NVGDrawNode* created = NVGDrawNode::create();
    if (!created) {
        lua_pushnil(L);
        return 1;
    }
    object_push_by_refid(L, static_cast<int>(created->_ID), &created->_luaID, created, kLuaType);
    return 1;
}

// ---- the point-array methods --------------------------------------------------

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

void registerNVGNode(lua_State* L)
{
    tolua_usertype(L, "cc.NVGNode");
    tolua_cclass(L, "NVGNode", "cc.NVGNode", "cc.Node", nullptr);
    tolua_beginmodule(L, "NVGNode");
    tolua_endmodule(L);
    register_lua_type_names<NVGNode>("NVGNode", "cc.NVGNode");
}

void registerNVGDrawNode(lua_State* L)
{
    static const luaL_Reg kMethods[] = {
        {"drawArc", drawArc},
        {"drawLine", drawLine},
        {"drawRect", drawRect},
        {"setLineColor", setLineColor},
        {"drawSolidCircle", drawSolidCircle},
        {"setLineWidth", setLineWidth},
        {"drawDot", drawDot},
        {"setOpacityf", setOpacityf},
        {"addPoint", addPoint},
        {"setFillColor", setFillColor},
        {"drawCircle", drawCircle},
        {"drawQuadBezier", drawQuadBezier},
        {"setColor", setColor},
        {"clear", clear},
        {"drawSolidRect", drawSolidRect},
        {"drawPoint", drawPoint},
        {"drawCubicBezier", drawCubicBezier},
        {"setRadius", setRadius},
        {"setFill", setFill},
        {"create", create},
        {nullptr, nullptr},
    };
    tolua_usertype(L, kLuaType);
    tolua_cclass(L, "NVGDrawNode", kLuaType, "cc.NVGNode", nullptr);
    tolua_beginmodule(L, "NVGDrawNode");
    for (const luaL_Reg* method = kMethods; method->name; ++method)
        tolua_function(L, method->name, method->func);
    tolua_endmodule(L);
    register_lua_type_names<NVGDrawNode>("NVGDrawNode", kLuaType);
}

} // namespace

int lua_nanovg_register_all(lua_State* L)
{
    tolua_open(L);
    tolua_module(L, "cc", 0);
    tolua_beginmodule(L, "cc");
    registerNVGNode(L);
    registerNVGDrawNode(L);
    tolua_endmodule(L);
    return 1;
}

int lua_nanovg_draw_node_extend(lua_State* L)
{
    static const luaL_Reg kMethods[] = {
        {"drawPoints", drawPoints},
        {"drawPolygon", drawPolygon},
        {"drawSolidPolygon", drawSolidPolygon},
        {"setPoints", setPoints},
        {nullptr, nullptr},
    };
    lua_pushstring(L, kLuaType);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) {
        for (const luaL_Reg* method = kMethods; method->name; ++method) {
            lua_pushstring(L, method->name);
            lua_pushcfunction(L, method->func);
            lua_rawset(L, -3);
        }
    }
    lua_pop(L, 1);
    return 0;
}

int lua_nanovg_manual_register_all(lua_State* L)
{
    if (L == nullptr)
        return 0;
    lua_nanovg_draw_node_extend(L);
    return 0;
}
