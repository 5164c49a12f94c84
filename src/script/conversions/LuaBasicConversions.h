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

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/base/Types.h"
#include "engine/base/Value.h"
#include "engine/math/Math.h"

struct lua_State;

namespace cocos2d {
struct PhysicsMaterial;
struct PhysicsContactData;
struct PhysicsRayCastInfo;
struct _ttfConfig;
struct MeshVertexAttrib;
struct Uniform;
struct VertexAttrib;
}  // namespace cocos2d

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
bool luaval_to_physics_material(lua_State* L, int lo, cocos2d::PhysicsMaterial* outValue,
                                const char* funcName = "");
// False also at the first of the six keys that is nil; the fields before it
// are already written then.
bool luaval_to_affinetransform(lua_State* L, int lo, cocos2d::AffineTransform* outValue,
                               const char* funcName = "");

// ---- array readers ----------------------------------------------------------

// Exactly 16 entries; an entry that is not a number gives 0.
bool luaval_to_mat4(lua_State* L, int lo, cocos2d::Mat4* outValue, const char* funcName = "");
// The vector readers append; entries of another kind are skipped.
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
// The custom glyph text is kept by the conversions for the whole run, so the
// configuration's plain pointer never dangles.
bool luaval_to_ttfconfig(lua_State* L, int lo, cocos2d::_ttfConfig* outValue, const char* funcName = "");

// ---- Value readers ----------------------------------------------------------

// A table with entry 1 becomes a vector, another table a map, then string,
// boolean and number (always double). Other kinds leave the output unchanged
// and still give true.
bool luaval_to_ccvalue(lua_State* L, int lo, cocos2d::Value* outValue, const char* funcName = "");
bool luaval_to_ccvaluemap(lua_State* L, int lo, cocos2d::ValueMap* outValue, const char* funcName = "");
bool luaval_to_ccvaluemapintkey(lua_State* L, int lo, cocos2d::ValueMapIntKey* outValue,
                                const char* funcName = "");
bool luaval_to_ccvaluevector(lua_State* L, int lo, cocos2d::ValueVector* outValue, const char* funcName = "");
// The call's arguments at stack indices 2..argc+1.
bool luavals_to_ccvaluevector(lua_State* L, int argc, cocos2d::ValueVector* outValue,
                              const char* funcName = "");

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
void physics_material_to_luaval(lua_State* L, const cocos2d::PhysicsMaterial& value);
void array_of_vec2_to_luaval(lua_State* L, const cocos2d::Vec2* points, int count);
// Null data pushes nil.
void physics_contactdata_to_luaval(lua_State* L, const cocos2d::PhysicsContactData* data);
void physics_raycastinfo_to_luaval(lua_State* L, const cocos2d::PhysicsRayCastInfo& info);
void fontdefinition_to_luaval(lua_State* L, const cocos2d::FontDefinition& value);
void ttfconfig_to_luaval(lua_State* L, const cocos2d::_ttfConfig& value);
void mesh_vertex_attrib_to_luaval(lua_State* L, const cocos2d::MeshVertexAttrib& value);
void uniform_to_luaval(lua_State* L, const cocos2d::Uniform& value);
void vertexattrib_to_luaval(lua_State* L, const cocos2d::VertexAttrib& value);
void std_vector_string_to_luaval(lua_State* L, const std::vector<std::string>& value);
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
