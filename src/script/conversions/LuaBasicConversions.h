#pragma once

// Conversions between Lua values and engine values.
//
// Readers `luaval_to_<type>(L, index, out, functionName)` return false for a
// value of the wrong kind, never log, never raise a Lua error of their own and
// leave the Lua stack as they found it; the output is written only on success
// unless a reader says otherwise. A missing table key reads as 0. The function
// name (of the calling binding) is accepted for symmetry and ignored.
//
// Writers `<type>_to_luaval(L, value)` push exactly one new value (with a null
// state they do nothing).
#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/base/Map.h"
#include "engine/base/Ref.h"
#include "engine/base/Types.h"
#include "engine/base/Value.h"
#include "engine/base/Vector.h"
#include "engine/math/Math.h"
#include "script/BindingErrors.h"
#include "script/conversions/LuaTableAccess.h"
#include "script/registry/ObjectRegistry.h"
#include "toluapp/ToluaState.h"
#include "toluapp/tolua++.h"

// ---- object argument test ---------------------------------------------------

// What tolua_isusertype accepts (nil, an absent optional argument when
// `allowAbsent`, a userdata of `type` or a class derived from it), without an
// error record.
bool luaval_is_usertype(lua_State* L, int lo, const char* type, int allowAbsent);

// ---- scalar readers ---------------------------------------------------------

bool luaval_to_number(lua_State* L, int lo, double* outValue, const char* funcName = "");
bool luaval_to_int32(lua_State* L, int lo, int* outValue, const char* funcName = "");
bool luaval_to_uint32(lua_State* L, int lo, unsigned int* outValue, const char* funcName = "");
// `long` and signed sizes keep the 32-bit rule of the 32-bit client.
bool luaval_to_long(lua_State* L, int lo, long* outValue, const char* funcName = "");
bool luaval_to_ssize(lua_State* L, int lo, ssize_t* outValue, const char* funcName = "");
bool luaval_to_ushort(lua_State* L, int lo, unsigned short* outValue, const char* funcName = "");
// Stores a byte (low 8 bits) in 16 bits: opacities and colour components.
bool luaval_to_uint16(lua_State* L, int lo, uint16_t* outValue, const char* funcName = "");
bool luaval_to_boolean(lua_State* L, int lo, bool* outValue, const char* funcName = "");
// The whole Lua string, embedded zero bytes included; a number as tostring
// writes it; nil as the empty string.
bool luaval_to_std_string(lua_State* L, int lo, std::string* outValue, const char* funcName = "");

// ---- keyed-table readers ----------------------------------------------------

bool luaval_to_vec2(lua_State* L, int lo, cocos2d::Vec2* outValue, const char* funcName = "");
bool luaval_to_vec3(lua_State* L, int lo, cocos2d::Vec3* outValue, const char* funcName = "");
bool luaval_to_vec4(lua_State* L, int lo, cocos2d::Vec4* outValue, const char* funcName = "");
bool luaval_to_quaternion(lua_State* L, int lo, cocos2d::Quaternion* outValue, const char* funcName = "");
bool luaval_to_size(lua_State* L, int lo, cocos2d::Size* outValue, const char* funcName = "");
bool luaval_to_rect(lua_State* L, int lo, cocos2d::Rect* outValue, const char* funcName = "");
bool luaval_to_color3b(lua_State* L, int lo, cocos2d::Color3B* outValue, const char* funcName = "");
bool luaval_to_color4b(lua_State* L, int lo, cocos2d::Color4B* outValue, const char* funcName = "");
bool luaval_to_color4f(lua_State* L, int lo, cocos2d::Color4F* outValue, const char* funcName = "");
bool luaval_to_blendfunc(lua_State* L, int lo, cocos2d::BlendFunc* outValue, const char* funcName = "");
// False also at the first of the six keys that is nil; the fields before it
// are already written then.
bool luaval_to_affinetransform(lua_State* L, int lo, cocos2d::AffineTransform* outValue,
                               const char* funcName = "");

// ---- array readers ----------------------------------------------------------

// Exactly 16 entries; an entry that is not a number gives 0.
bool luaval_to_mat4(lua_State* L, int lo, cocos2d::Mat4* outValue, const char* funcName = "");
// The vector readers append; entries of another kind are skipped. The list
// of strings is refused, with a log line, when its strings pass
// kMaxLuaValueBytes in all.
bool luaval_to_std_vector_string(lua_State* L, int lo, std::vector<std::string>* outValue,
                                 const char* funcName = "");
bool luaval_to_std_vector_float(lua_State* L, int lo, std::vector<float>* outValue, const char* funcName = "");
bool luaval_to_std_vector_int(lua_State* L, int lo, std::vector<int>* outValue, const char* funcName = "");
// An array of {x, y} tables. The caller owns *points and frees it with
// delete[]. An empty table writes neither output.
bool luaval_to_array_of_vec2(lua_State* L, int lo, cocos2d::Vec2** points, int* numPoints,
                             const char* funcName = "");

// ---- composite readers ------------------------------------------------------

bool luaval_to_fontdefinition(lua_State* L, int lo, cocos2d::FontDefinition* outValue,
                              const char* funcName = "");

// ---- Value readers ----------------------------------------------------------

// A table with entry 1 becomes a vector, another table a map, then string,
// boolean and number (always double). Other kinds leave the output unchanged
// and still give true.
//
// Each call is one conversion: a table nested more than 100 deep, or met
// again on the path being read (a table that holds itself, a child that
// holds its parent), is left out; a table met again elsewhere (shared) is
// read again, as a Value is a copy. A conversion reads at most
// kMaxLuaValuesRead values and makes at most kMaxLuaValueBytes bytes of
// strings (each string and map key counted every time it is met) and stops
// there. What a conversion leaves out is told in one log line.
//
// The forms with `cut` tell whether a bound (values, bytes, depth, the room
// of the Lua stack) cut the value short; a caller that writes or keeps the
// value keeps nothing then. A table left out where it is met again inside
// itself does not cut it.
constexpr size_t kMaxLuaValuesRead = 1000000;
constexpr size_t kMaxLuaValueBytes = size_t(256) << 20;
bool luaval_to_ccvalue(lua_State* L, int lo, cocos2d::Value* outValue, const char* funcName = "");
bool luaval_to_ccvalue(lua_State* L, int lo, cocos2d::Value* outValue, bool* cut);
bool luaval_to_ccvaluemap(lua_State* L, int lo, cocos2d::ValueMap* outValue, const char* funcName = "");
bool luaval_to_ccvaluemap(lua_State* L, int lo, cocos2d::ValueMap* outValue, bool* cut);
bool luaval_to_ccvaluemapintkey(lua_State* L, int lo, cocos2d::ValueMapIntKey* outValue,
                                const char* funcName = "");
bool luaval_to_ccvaluemapintkey(lua_State* L, int lo, cocos2d::ValueMapIntKey* outValue, bool* cut);
bool luaval_to_ccvaluevector(lua_State* L, int lo, cocos2d::ValueVector* outValue, const char* funcName = "");
bool luaval_to_ccvaluevector(lua_State* L, int lo, cocos2d::ValueVector* outValue, bool* cut);
// The call's arguments at stack indices 2..argc+1.
bool luavals_to_ccvaluevector(lua_State* L, int argc, cocos2d::ValueVector* outValue,
                              const char* funcName = "");
bool luavals_to_ccvaluevector(lua_State* L, int argc, cocos2d::ValueVector* outValue, bool* cut);

// ---- writers ----------------------------------------------------------------

void vec2_to_luaval(lua_State* L, const cocos2d::Vec2& value);
void vec3_to_luaval(lua_State* L, const cocos2d::Vec3& value);
void vec4_to_luaval(lua_State* L, const cocos2d::Vec4& value);
void quaternion_to_luaval(lua_State* L, const cocos2d::Quaternion& value);
void size_to_luaval(lua_State* L, const cocos2d::Size& value);
void rect_to_luaval(lua_State* L, const cocos2d::Rect& value);
void color3b_to_luaval(lua_State* L, const cocos2d::Color3B& value);
void color4b_to_luaval(lua_State* L, const cocos2d::Color4B& value);
void color4f_to_luaval(lua_State* L, const cocos2d::Color4F& value);
void blendfunc_to_luaval(lua_State* L, const cocos2d::BlendFunc& value);
void affinetransform_to_luaval(lua_State* L, const cocos2d::AffineTransform& value);
void mat4_to_luaval(lua_State* L, const cocos2d::Mat4& value);
void array_of_vec2_to_luaval(lua_State* L, const cocos2d::Vec2* points, int count);
void fontdefinition_to_luaval(lua_State* L, const cocos2d::FontDefinition& value);
void std_vector_string_to_luaval(lua_State* L, const std::vector<std::string>& value);
// Values that may be large (a message, an answer, a file, a decoded text):
// every binding handing Lua one pushes it with these, which step Lua's
// collector by what the value costs it (CollectorPacing.h), so that its
// memory keeps pace however often they come. What a value costs is the
// rule the scheduler counts a frame's deliveries by (engine/base/
// HandedCost.h): a string its bytes, a byte table {b1, ..., bn} a slot a
// byte (built straight from the bytes: a record per byte on the way would
// cost several times more).
void paced_string_to_luaval(lua_State* L, const char* bytes, size_t length);
void paced_byte_table_to_luaval(lua_State* L, const unsigned char* bytes, size_t length);
// A value of kind none or byte pushes nil.
void ccvalue_to_luaval(lua_State* L, const cocos2d::Value& value);
void ccvaluemap_to_luaval(lua_State* L, const cocos2d::ValueMap& value);
// Keys become their decimal text ("3", not the number 3).
void ccvaluemapintkey_to_luaval(lua_State* L, const cocos2d::ValueMapIntKey& value);
void ccvaluevector_to_luaval(lua_State* L, const cocos2d::ValueVector& value);

// ---- precondition report ----------------------------------------------------

// Logs "lua: ERROR: File %s: Line: %d, Function: %s" and then the message; the
// caller goes on.
void luaval_report_precondition(const char* file, int line, const char* function, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 4, 5)))
#endif
    ;

#define LUA_PRECONDITION(condition, ...)                                                     \
    do {                                                                                     \
        if (!(condition))                                                                    \
            luaval_report_precondition(__FILE__, __LINE__, __FUNCTION__, __VA_ARGS__);       \
    } while (0)

// ---- engine objects -----------------------------------------------------------
//
// An object surfaces in Lua under the Lua class registered for its own
// (most derived) class, else under the class name the binding gives.

namespace lua_conversion_detail {

// Pushes one non-null object: Ref-derived objects through the object-id push
// (recorded, rooted, not retained), others as a plain userdata that native
// code keeps owning. False when nil was pushed (a type without a metatable).
template <class T>
bool pushObject(lua_State* L, T* object, const char* type)
{
    using Plain = std::remove_const_t<T>;
    Plain* mutableObject = const_cast<Plain*>(object);
    if constexpr (std::is_base_of<cocos2d::Ref, Plain>::value) {
        cocos2d::Ref* ref = mutableObject;
        return object_push_by_refid(L, static_cast<int>(ref->_ID), &ref->_luaID, mutableObject, type) == 0;
    } else {
        return tolua_pushusertype_checked(L, mutableObject, lua_type_name_of(mutableObject, type)) == 0;
    }
}

// The Lua class that container elements of class T must carry: the one
// registered for T, else the root class of all engine objects.
template <class T>
std::string elementLuaType()
{
    return lua_type_name_by_rtti(typeid(std::remove_cv_t<std::remove_pointer_t<T>>).name(), "cc.Ref");
}

// The object of an entry that is a userdata of `type` (or derived), else null.
inline void* objectOfType(lua_State* L, int index, const std::string& type)
{
    if (lua_type(L, index) != LUA_TUSERDATA || !luaval_is_usertype(L, index, type.c_str(), 0))
        return nullptr;
    return tolua_tousertype(L, index, nullptr);
}

}  // namespace lua_conversion_detail

// Whether the value at `index` is an object whose engine side was freed (its
// box cleared), of whatever class.
inline bool luaval_is_freed_object(lua_State* L, int index)
{
    const toluapp::Box* box = toluapp::boxAt(L, index);
    return box != nullptr && box->object == nullptr;
}

// Pushes the object, nil for a null one.
template <class T>
void object_to_luaval(lua_State* L, const char* type, T* ret)
{
    if (!L)
        return;
    if (ret)
        lua_conversion_detail::pushObject(L, ret, type);  // nil when the type is unknown
    else
        lua_pushnil(L);
}

// True for nil (a null object) and for a userdata of `type` or a derived
// class; false for anything else and for an absent argument. Writes no log.
template <class T>
bool luaval_to_object(lua_State* L, int lo, const char* type, T** ret, const char* funcName = "")
{
    if (!L || !ret || !cocos2d::lua_table_access::isOnStack(L, lo) || !luaval_is_usertype(L, lo, type, 0))
        return false;
    *ret = static_cast<T*>(tolua_tousertype(L, lo, nullptr));
    return true;
}

// An array of the elements whose own class is registered, in order and
// without holes; no retain.
template <class T>
void ccvector_to_luaval(lua_State* L, const cocos2d::Vector<T>& inValue)
{
    if (!L)
        return;
    lua_newtable(L);
    int position = 1;
    for (const T& element : inValue) {
        const char* type = element ? lua_type_name_of(element, nullptr) : nullptr;
        if (!type)
            continue;
        if (lua_conversion_detail::pushObject(L, element, type))
            lua_rawseti(L, -2, position++);
        else
            lua_pop(L, 1);
    }
}

// Appends (with a retain) every entry 1..length that is a userdata of the
// element's Lua class holding an object; other entries are skipped. A freed
// object among them raises "invalid 'cobj' in function '<funcName>' (entry
// <n>)", with nothing appended: the script holds an object that no longer
// exists, which must not vanish from what it asked for.
template <class T>
bool luaval_to_ccvector(lua_State* L, int lo, cocos2d::Vector<T>* ret, const char* funcName = "")
{
    using namespace cocos2d::lua_table_access;
    if (!L || !ret || !isTableAt(L, lo))
        return false;
    lo = absoluteIndex(L, lo);
    const std::string elementType = lua_conversion_detail::elementLuaType<T>();
    const size_t length = lua_objlen(L, lo);
    for (size_t i = 1; i <= length; ++i) {
        pushEntry(L, lo, static_cast<int>(i));
        if (void* object = lua_conversion_detail::objectOfType(L, -1, elementType)) {
            ret->pushBack(static_cast<T>(object));
        } else if (luaval_is_freed_object(L, -1)) {
            ret->clear(); // the error does not return
            binding_support::raiseInvalidEntry(L, funcName, static_cast<int>(i));
        }
        lua_pop(L, 1);
    }
    return true;
}

// Appends (with a retain) the objects among the call's arguments 2..argc+1.
// Arguments that are not userdata are skipped; a userdata of another class
// gives false at once, keeping what was appended before it. A freed object
// raises as in luaval_to_ccvector, its entry counted from the first of
// these arguments.
template <class T>
bool luavals_to_ccvector(lua_State* L, int argc, cocos2d::Vector<T>* ret, const char* funcName = "")
{
    if (!L || !ret || argc <= 0)
        return false;
    const std::string elementType = lua_conversion_detail::elementLuaType<T>();
    const int last = std::min(argc + 1, lua_gettop(L));
    for (int i = 2; i <= last; ++i) {
        if (!lua_isuserdata(L, i))
            continue;
        if (luaval_is_freed_object(L, i)) {
            ret->clear(); // the error does not return
            binding_support::raiseInvalidEntry(L, funcName, i - 1);
        }
        if (!luaval_is_usertype(L, i, elementType.c_str(), 0))
            return false;
        if (void* object = tolua_tousertype(L, i, nullptr))
            ret->pushBack(static_cast<T>(object));
    }
    return true;
}

// A table from each key to its object, for the objects whose own class is
// registered; no retain.
template <class T>
void ccmap_string_key_to_luaval(lua_State* L, const cocos2d::Map<std::string, T>& v)
{
    if (!L)
        return;
    lua_newtable(L);
    for (const auto& entry : v) {
        const char* type = entry.second ? lua_type_name_of(entry.second, nullptr) : nullptr;
        if (!type)
            continue;
        lua_pushlstring(L, entry.first.data(), entry.first.size());
        lua_conversion_detail::pushObject(L, entry.second, type);
        lua_rawset(L, -3);
    }
}
