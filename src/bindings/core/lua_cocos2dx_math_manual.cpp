// The math globals (matrix and vector arithmetic on the table forms of the
// engine's math types) and the table cc.utils (screen capture, child
// search).

#include "bindings/core/ManualBindings.h"
#include "engine/2d/Node.h"
#include "engine/renderer/FrameCapture.h"
#include "bindings/ModuleEntries.h"
#include "script/LuaCallback.h"
#include "script/LuaEngine.h"

using namespace cocos2d;

namespace {

// Works on a C++ copy of the matrix and returns the inverse as a new value, so the script's own
// table stays as it was. An argument that does not convert gives no result.
int mat4GetInversed(lua_State* L)
{
    Mat4 m;
    if (!luaval_to_mat4(L, 1, &m, ""))
        return 0;
    mat4_to_luaval(L, m.getInversed());
    return 1;
}

// The first argument is the left operand. Matrix products do not commute, so swapping the
// arguments generally gives another matrix.
int mat4Multiply(lua_State* L)
{
    Mat4 a, b;
    if (!luaval_to_mat4(L, 1, &a, "") || !luaval_to_mat4(L, 2, &b, ""))
        return 0;
    mat4_to_luaval(L, a * b);
    return 1;
}

// The argument count picks the form: 3 is (matrix, vec4, dst) and 6 is (matrix, x, y, z, w, dst).
// Any other count returns nothing. The dst argument only has to convert; the answer comes back as
// a result and is not written into the script's table.
int mat4TransformVector(lua_State* L)
{
    const int argc = lua_gettop(L);
    Mat4 m;
    if (argc == 3) {
        Vec4 v, dst;
        if (!luaval_to_mat4(L, 1, &m, "") || !luaval_to_vec4(L, 2, &v, "") || !luaval_to_vec4(L, 3, &dst, ""))
            return 0;
        m.transformVector(v, &dst);
        vec4_to_luaval(L, dst);
        return 1;
    }
    if (argc == 6) {
        Vec3 dst;
        // The four components take slots 2 to 5, which puts the vec3 dst in slot 6.
        if (!luaval_to_mat4(L, 1, &m, "") || !luaval_to_vec3(L, 6, &dst, ""))
            return 0;
        // A component that is not a number reads as 0. With w = 1 the matrix's translation is
        // added to the result, with w = 0 it is left out.
        m.transformVector(static_cast<float>(tolua_tonumber(L, 2, 0)), static_cast<float>(tolua_tonumber(L, 3, 0)),
                          static_cast<float>(tolua_tonumber(L, 4, 0)), static_cast<float>(tolua_tonumber(L, 5, 0)),
                          &dst);
        vec3_to_luaval(L, dst);
        return 1;
    }
    return 0;
}

// Arguments 2 to 4 ask for scale, rotation and translation by being non-nil. For example (m, s,
// nil, t) returns a table with the fields scale and translation and no rotation.
int mat4Decompose(lua_State* L)
{
    Mat4 m;
    if (!luaval_to_mat4(L, 1, &m, ""))
        return 0;
    const bool wantScale = !lua_isnoneornil(L, 2);
    const bool wantRotation = !lua_isnoneornil(L, 3);
    const bool wantTranslation = !lua_isnoneornil(L, 4);
    // With no part asked for, the call returns nothing instead of an empty table.
    if (!wantScale && !wantRotation && !wantTranslation)
        return 0;
    Vec3 scale, translation;
    Quaternion rotation;
    // Each part asked for must also convert to its type; one that does not ends the call without a
    // result.
    if ((wantScale && !luaval_to_vec3(L, 2, &scale, "")) ||
        (wantRotation && !luaval_to_quaternion(L, 3, &rotation, "")) ||
        (wantTranslation && !luaval_to_vec3(L, 4, &translation, "")))
        return 0;
    // A null pointer tells decompose to leave that part out.
    m.decompose(wantScale ? &scale : nullptr, wantRotation ? &rotation : nullptr,
                wantTranslation ? &translation : nullptr);
    lua_newtable(L);
    if (wantScale) {
        vec3_to_luaval(L, scale);
        lua_setfield(L, -2, "scale");
    }
    if (wantRotation) {
        quaternion_to_luaval(L, rotation);
        lua_setfield(L, -2, "rotation");
    }
    if (wantTranslation) {
        vec3_to_luaval(L, translation);
        lua_setfield(L, -2, "translation");
    }
    return 1;
}

// The optional third argument is checked but plays no part in the result. The order of the first
// two matters: (1,0,0) and (0,1,0) give (0,0,1), and swapped they give (0,0,-1).
int vec3Cross(lua_State* L)
{
    const int argc = lua_gettop(L);
    if (argc != 2 && argc != 3)
        return 0;
    Vec3 a, b, dst;
    if (!luaval_to_vec3(L, 1, &a, "") || !luaval_to_vec3(L, 2, &b, "") ||
        (argc == 3 && !luaval_to_vec3(L, 3, &dst, "")))
        return 0;
    vec3_to_luaval(L, a.cross(b));
    return 1;
}

// Slot 1 is the table of a colon call, so the function is in slot 2 and the file name in slot 3.
// The call itself returns nothing; the outcome reaches the script through the function.
int utilsCaptureScreen(lua_State* L)
{
    int handler = 0;
    binding_support::readHandler(L, 2, &handler);
    const std::string fileName = binding_support::textAt(L, 3);
    utils::captureScreen(binding_support::onceCallback<void(bool, const std::string&)>(
                             handler,
                             [](lua_State* main, bool succeed, const std::string& outputFile) {
                                 // The returned 2 must match the number of values pushed here: the
                                 // success flag, then the file name.
                                 lua_pushboolean(main, succeed);
                                 lua_pushlstring(main, outputFile.c_str(), outputFile.size());
                                 return 2;
                             }),
                         fileName);
    return 0;
}

int utilsFindChildren(lua_State* L)
{
    // A nil (or foreign) node has nothing to search: an empty array; a
    // freed one raises.
    Node* node = nullptr;
    if (!binding_support::readObject(L, 2, "cc.Node", &node, "lua_cocos2dx_utils_findChildren",
                                     binding_support::NilObject::Quiet))
        node = nullptr;
    const std::string name = binding_support::textAt(L, 3);
    lua_newtable(L);
    if (node == nullptr)
        return 1;
    // The index moves on only for a child that is stored, so skipped nulls leave no hole in the
    // array.
    int index = 1;
    for (Node* child : utils::findChildren(*node, name)) {
        if (child == nullptr)
            continue;
        object_to_luaval(L, "cc.Node", child);
        lua_rawseti(L, -2, index++);
    }
    return 1;
}

} // namespace

// A null module name makes tolua work on the globals table, so these functions become globals.
// beginmodule leaves the table on the stack and endmodule takes it off, so the calls must stay
// paired.
int lua_math_register_all(lua_State* L)
{
    if (!L)
        return 0;
    tolua_module(L, nullptr, 0);
    tolua_beginmodule(L, nullptr);
    tolua_function(L, "mat4_getInversed", mat4GetInversed);
    tolua_function(L, "mat4_transformVector", mat4TransformVector);
    tolua_function(L, "mat4_decompose", mat4Decompose);
    tolua_function(L, "mat4_multiply", mat4Multiply);
    tolua_function(L, "vec3_cross", vec3Cross);
    tolua_endmodule(L);
    return 0;
}

// The table cc is reused when it already exists. The two endmodule calls close utils first and
// then cc.
int lua_utils_register_all(lua_State* L)
{
    if (!L)
        return 0;
    tolua_open(L);
    tolua_module(L, "cc", 0);
    tolua_beginmodule(L, "cc");
    tolua_module(L, "utils", 0);
    tolua_beginmodule(L, "utils");
    tolua_function(L, "captureScreen", utilsCaptureScreen);
    tolua_function(L, "findChildren", utilsFindChildren);
    tolua_endmodule(L);
    tolua_endmodule(L);
    return 0;
}
