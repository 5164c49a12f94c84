// Hand-written 3D bindings: what 3d.bindings cannot describe of the records
// cc.AABB, cc.OBB and cc.Ray (their vector fields, AABB getCorners and
// updateMinMax, OBB new and getCorners, the finite check before their
// generated new, set and transform), the Sprite3D methods createAsync,
// getAABB and the two-number setBlendFunc, and the module step
// lua_module_register_3d.
//
// Object arguments of the never-registered Lua type "cc.Vec3" can only be
// nil: they reach the engine as null and the call does nothing. The object
// in argument 1 must be of the method's class (anything else, nil included,
// is a null object and gives no result), so no call reads a record of
// another class.

#include <memory>
#include <new>

#include "bindings/3d/3d_bindings.h"
#include "engine/base/FiniteValue.h"
#include "engine/math/AABB.h"
#include "engine/math/OBB.h"
#include "engine/math/Ray.h"
#include "engine/3d/Sprite3D.h"
#include "bindings/ModuleEntries.h"
#include "script/BindingErrors.h"
#include "script/BindingSupport.h"
#include "script/LuaCallback.h"
#include "script/conversions/LuaBasicConversions.h"
#include "script/registry/ObjectRegistry.h"
#include "toluapp/tolua++.h"

using namespace cocos2d;
using binding_support::argumentCount;
using binding_support::CountFormat;
using binding_support::pushConstructed;
using binding_support::raiseWrongCount;
using binding_support::NilObject;
using binding_support::readObject;
using binding_support::receiverOrRaise;

namespace {

constexpr char kAABB[] = "cc.AABB";
constexpr char kOBB[] = "cc.OBB";
constexpr char kRay[] = "cc.Ray";
constexpr char kVec3[] = "cc.Vec3";
constexpr char kSprite3D[] = "cc.Sprite3D";
// Registry table: sprite userdata -> the cc.AABB userdata its getAABB gave (weak both ways).
constexpr char kSpriteBoxes[] = "cc.Sprite3D.AABB";

void expectCount(lua_State* L, const char* name, int expected)
{
    const int argc = argumentCount(L);
    if (argc != expected)
        raiseWrongCount(L, CountFormat::Member, name, argc, expected);
}

// ---- fields: a copy out, a vector table in -----------------------------------------

// Fields: the binding's name in errors is "<class>.field".
template <class T, Vec3 T::*Field, const char* LuaType, const char* CName>
int getField(lua_State* L)
{
    T* self = binding_support::fieldRecord<T>(L, LuaType, CName);
    if (!self)
        return 0;
    vec3_to_luaval(L, self->*Field);
    return 1;
}

template <class T, Vec3 T::*Field, const char* LuaType, const char* CName>
int setField(lua_State* L)
{
    T* self = binding_support::fieldRecord<T>(L, LuaType, CName);
    Vec3 value = self ? self->*Field : Vec3();
    if (self && lua_gettop(L) == 2 && luaval_to_vec3(L, 2, &value) &&
        acceptFinite(LuaType, {value.x, value.y, value.z}))
        self->*Field = value;
    return 0;
}

// ---- finite values: the records hold finite numbers only ---------------------------

// Whether every number among the arguments after the first (plain, or a
// field of a vector or matrix table) is finite; the first that is not is
// refused with one line.
bool finiteArguments(lua_State* L, const char* name)
{
    const int top = lua_gettop(L);
    for (int i = 2; i <= top; ++i) {
        if (lua_type(L, i) == LUA_TNUMBER) {
            if (!acceptFinite(name, {lua_tonumber(L, i)}))
                return false;
        } else if (lua_istable(L, i)) {
            for (lua_pushnil(L); lua_next(L, i); lua_pop(L, 1)) {
                if (lua_type(L, -1) == LUA_TNUMBER && !acceptFinite(name, {lua_tonumber(L, -1)})) {
                    lua_pop(L, 2);
                    return false;
                }
            }
        }
    }
    return true;
}

// The generated binding, once the numbers it would store are finite: a
// refused setter keeps what the record held, a refused new answers nil.
template <lua_CFunction Generated, const char* Name>
int finiteOnly(lua_State* L)
{
    return finiteArguments(L, Name) ? Generated(L) : 0;
}

constexpr char kAABBNew[] = "cc.AABB:new";
constexpr char kAABBSet[] = "cc.AABB:set";
constexpr char kAABBTransform[] = "cc.AABB:transform";
constexpr char kOBBSet[] = "cc.OBB:set";
constexpr char kOBBTransform[] = "cc.OBB:transform";
constexpr char kRayNew[] = "cc.Ray:new";
constexpr char kRaySet[] = "cc.Ray:set";
constexpr char kRayTransform[] = "cc.Ray:transform";


// ---- cc.AABB: the methods that take cc.Vec3 objects ------------------------------

int lua_cocos2dx_3d_AABB_getCorners(lua_State* L)
{
    const char* cName = "lua_cocos2dx_3d_AABB_getCorners";
    AABB* self = receiverOrRaise<AABB>(L, kAABB, cName);
    expectCount(L, "cc.AABB:getCorners", 1);
    Vec3* corners = nullptr;
    if (readObject(L, 2, kVec3, &corners, cName, NilObject::Quiet) && corners)
        self->getCorners(corners);
    return 0;
}


int lua_cocos2dx_3d_AABB_updateMinMax(lua_State* L)
{
    const char* cName = "lua_cocos2dx_3d_AABB_updateMinMax";
    AABB* self = receiverOrRaise<AABB>(L, kAABB, cName);
    expectCount(L, "cc.AABB:updateMinMax", 2);
    Vec3* points = nullptr;
    ssize_t count = 0;
    const bool ok = readObject(L, 2, kVec3, &points, cName, NilObject::Quiet);
    if (ok && luaval_to_ssize(L, 3, &count, "cc.AABB:updateMinMax") && points)
        self->updateMinMax(points, count);
    return 0;
}


// ---- cc.OBB -----------------------------------------------------------------------

int lua_cocos2dx_3d_OBB_new(lua_State* L)
{
    const char* name = "cc.OBB:OBB";
    const int argc = argumentCount(L);
    if (argc == 0)
        return pushConstructed(L, new OBB(), kOBB);
    if (argc == 1) {
        AABB* box = nullptr;
        if (!readObject(L, 2, kAABB, &box, "lua_cocos2dx_3d_OBB_new", NilObject::Quiet))
            raiseWrongCount(L, CountFormat::Member, name, argc, 2);
        return pushConstructed(L, box ? new OBB(*box) : new OBB(), kOBB); // nil: the default box
    }
    Vec3* points = nullptr;
    int count = 0;
    if (argc != 2 || !readObject(L, 2, kVec3, &points, "lua_cocos2dx_3d_OBB_new",
        NilObject::Quiet) || !luaval_to_int32(L, 3, &count, name))
        raiseWrongCount(L, CountFormat::Member, name, argc, 2);
    return pushConstructed(L, new OBB(points, count), kOBB); // null points: the default box
}



int lua_cocos2dx_3d_OBB_getCorners(lua_State* L)
{
    OBB* self = receiverOrRaise<OBB>(L, kOBB, "lua_cocos2dx_3d_OBB_getCorners");
    expectCount(L, "cc.OBB:getCorners", 1);
    const size_t n = lua_objlen(L, 2);
    if (n == 0)
        return luaL_error(L, "Table's len equal 0");
    // The engine writes all eight corners, whatever the script passed.
    const size_t size = n < 8 ? 8 : n;
    std::unique_ptr<Vec3[]> corners(new (std::nothrow) Vec3[size]);
    if (!corners)
        return luaL_error(L, "Allocate cocos2d::Vec3 array in the lua_cocos2dx_3d_OBB_getCorners failed!");
    for (size_t i = 0; i < n; ++i) {
        lua_pushnumber(L, static_cast<lua_Number>(i + 1));
        lua_gettable(L, 2);
        if (lua_isnil(L, -1))
            corners[i].setZero();
        else
            luaval_to_vec3(L, lua_gettop(L), &corners[i], "cc.OBB:getCorners");
        lua_pop(L, 1);
    }
    self->getCorners(corners.get());
    lua_newtable(L);
    for (size_t i = 0; i < n; ++i) {
        lua_pushnumber(L, static_cast<lua_Number>(i + 1));
        vec3_to_luaval(L, corners[i]);
        lua_rawset(L, -3);
    }
    return 1;
}


// ---- cc.Sprite3D ------------------------------------------------------------------

// The loaded sprite (nil when none) to the Lua function once; its id is
// released after that call.
Sprite3D::AsyncCallback asyncLoadCallback(int handler)
{
    return binding_support::onceCallback<void(Sprite3D*, void*)>(handler, [](lua_State* main, Sprite3D* sprite, void*) {
        object_to_luaval(main, kSprite3D, sprite);
        return 1;
    });
}

int lua_cocos2dx_3d_Sprite3D_createAsync(lua_State* L)
{
    const char* name = "cc.Sprite3D:createAsync";
    const int argc = argumentCount(L);
    std::string modelPath, texturePath;
    if (argc == 3 && luaval_to_std_string(L, 2, &modelPath, name) && luaval_to_std_string(L, 3, &texturePath, name)) {
        int handler = 0;
        binding_support::readHandler(L, 4, &handler);
        Sprite3D::createAsync(modelPath, texturePath, asyncLoadCallback(handler), nullptr);
    } else if (argc == 2 && luaval_to_std_string(L, 2, &modelPath, name)) {
        int handler = 0;
        binding_support::readHandler(L, 3, &handler);
        Sprite3D::createAsync(modelPath, asyncLoadCallback(handler), nullptr);
    } else {
        raiseWrongCount(L, CountFormat::OverloadedStatic, name, argc, 3);
    }
    lua_settop(L, 1);
    return 1;
}

// The sprite's box as a cc.AABB owned by Lua, the same userdata on every
// call while it lives; each call refreshes it. It outlives the sprite as a
// plain box, so it never dangles.
int lua_cocos2dx_3d_Sprite3D_getAABB(lua_State* L)
{
    Sprite3D* sprite = receiverOrRaise<Sprite3D>(L, kSprite3D, "lua_cocos2dx_3d_Sprite3D_getAABB");
    expectCount(L, "cc.Sprite3D:getAABB", 0);
    lua_getfield(L, LUA_REGISTRYINDEX, kSpriteBoxes);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_newtable(L);
        lua_pushliteral(L, "kv");
        lua_setfield(L, -2, "__mode");
        lua_setmetatable(L, -2);
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_REGISTRYINDEX, kSpriteBoxes);
    }
    const int boxes = lua_gettop(L);
    lua_pushvalue(L, 1);
    lua_rawget(L, boxes);
    AABB* box = binding_support::objectIfLive<AABB>(L, -1, kAABB);
    if (box) {
        *box = sprite->getAABB();
        return 1;
    }
    lua_pop(L, 1);
    pushConstructed(L, new AABB(sprite->getAABB()), lua_type_name_by_rtti(typeid(AABB).name(), kAABB));
    lua_pushvalue(L, 1);
    lua_pushvalue(L, -2);
    lua_rawset(L, boxes);
    return 1;
}

int lua_cocos2dx_3d_Sprite3D_setBlendFunc_numbers(lua_State* L)
{
    tolua_Error error;
    if (lua_gettop(L) == 3 && tolua_isusertype(L, 1, kSprite3D, 0, &error)) {
        const char* name = "cc.Sprite3D:setBlendFunc";
        int source = 0, destination = 0;
        const bool ok = luaval_to_int32(L, 2, &source, name);
        if (!luaval_to_int32(L, 3, &destination, name) || !ok)
            return 0;
        Sprite3D* sprite = receiverOrRaise<Sprite3D>(L, kSprite3D, "lua_cocos2dx_3d_Sprite3D_setBlendFunc");
        BlendFunc blend;
        blend.src = static_cast<unsigned>(source);
        blend.dst = static_cast<unsigned>(destination);
        static_cast<BlendProtocol*>(sprite)->setBlendFunc(blend);
        lua_settop(L, 1);
        return 1;
    }
    return lua_cocos2dx_3d_Sprite3D_setBlendFunc(L);
}

// ---- registration -------------------------------------------------------------------

struct Field
{
    const char* name;
    lua_CFunction get;
    lua_CFunction set;
};

// Adds vector fields and methods to the class table `shortName` of the
// current module.
void addToClass(lua_State* L, const char* shortName, std::initializer_list<Field> fields,
                std::initializer_list<luaL_Reg> methods)
{
    tolua_beginmodule(L, shortName);
    for (const Field& field : fields)
        tolua_variable(L, field.name, field.get, field.set);
    for (const luaL_Reg& method : methods)
        tolua_function(L, method.name, method.func);
    tolua_endmodule(L);
}

constexpr char kAABBFields[] = "cc.AABB.field";
constexpr char kOBBFields[] = "cc.OBB.field";
constexpr char kRayFields[] = "cc.Ray.field";

template <Vec3 AABB::*F>
constexpr Field aabbField(const char* name)
{
    return {name, getField<AABB, F, kAABB, kAABBFields>, setField<AABB, F, kAABB, kAABBFields>};
}

template <Vec3 OBB::*F>
constexpr Field obbField(const char* name)
{
    return {name, getField<OBB, F, kOBB, kOBBFields>, setField<OBB, F, kOBB, kOBBFields>};
}

template <Vec3 Ray::*F>
constexpr Field rayField(const char* name)
{
    return {name, getField<Ray, F, kRay, kRayFields>, setField<Ray, F, kRay, kRayFields>};
}

} // namespace

int lua_3d_extend_Sprite3D(lua_State* L)
{
    // tolua_function rather than binding_support::extendType: it also drops
    // the method copies that lookups through derived classes may have cached.
    lua_pushstring(L, kSprite3D);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) {
        tolua_function(L, "setBlendFunc", lua_cocos2dx_3d_Sprite3D_setBlendFunc_numbers);
        tolua_function(L, "getAABB", lua_cocos2dx_3d_Sprite3D_getAABB);
        tolua_function(L, "createAsync", lua_cocos2dx_3d_Sprite3D_createAsync);
    }
    lua_pop(L, 1);
    return 0;
}

int lua_3d_manual_register_all(lua_State* L)
{
    if (L)
        lua_3d_extend_Sprite3D(L);
    return 0;
}

// After lua_3d_register_all, which made the classes cc.AABB, cc.OBB and cc.Ray.
int lua_3d_manual_register_classes(lua_State* L)
{
    tolua_module(L, "cc", 0);
    tolua_beginmodule(L, "cc");
    addToClass(L, "AABB", {aabbField<&AABB::_min>("_min"), aabbField<&AABB::_max>("_max")},
               {{"getCorners", lua_cocos2dx_3d_AABB_getCorners},
                {"updateMinMax", lua_cocos2dx_3d_AABB_updateMinMax},
                {"new", finiteOnly<lua_cocos2dx_3d_AABB_constructor, kAABBNew>},
                {"set", finiteOnly<lua_cocos2dx_3d_AABB_set, kAABBSet>},
                {"transform", finiteOnly<lua_cocos2dx_3d_AABB_transform, kAABBTransform>}});
    addToClass(L, "OBB",
               {obbField<&OBB::_center>("_center"), obbField<&OBB::_xAxis>("_xAxis"),
                obbField<&OBB::_yAxis>("_yAxis"), obbField<&OBB::_zAxis>("_zAxis"),
                obbField<&OBB::_extents>("_extents")},
               {{"new", lua_cocos2dx_3d_OBB_new},
                {"getCorners", lua_cocos2dx_3d_OBB_getCorners},
                {"set", finiteOnly<lua_cocos2dx_3d_OBB_set, kOBBSet>},
                {"transform", finiteOnly<lua_cocos2dx_3d_OBB_transform, kOBBTransform>}});
    addToClass(L, "Ray", {rayField<&Ray::_origin>("_origin"), rayField<&Ray::_direction>("_direction")},
               {{"new", finiteOnly<lua_cocos2dx_3d_Ray_constructor, kRayNew>},
                {"set", finiteOnly<lua_cocos2dx_3d_Ray_set, kRaySet>},
                {"transform", finiteOnly<lua_cocos2dx_3d_Ray_transform, kRayTransform>}});
    tolua_endmodule(L);
    return 0;
}

int lua_module_register_3d(lua_State* L)
{
    lua_getglobal(L, "_G");
    if (lua_istable(L, -1)) {
        lua_3d_register_all(L);
        lua_3d_manual_register_all(L);
        lua_3d_manual_register_classes(L);
    }
    lua_pop(L, 1);
    return 1;
}
