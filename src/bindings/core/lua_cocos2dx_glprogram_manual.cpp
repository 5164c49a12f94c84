// Shader programs from scripts: cc.GLProgram's uniform setters that take
// Lua arrays and its uniform and attribute descriptions, and the two forms
// of cc.GLProgramState:setVertexAttribPointer. Counts include the object.

#include "bindings/core/lua_cocos2dx_glprogram_manual.h"

#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "bindings/core/CoreConversions.h"
#include "script/BindingSupport.h"
#include "engine/base/FiniteValue.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramState.h"

using cocos2d::GLProgram;
using cocos2d::GLProgramState;
namespace rules = cocos2d::lua_number_rules;

namespace {

// The largest uniform array a script may have made for one call.
constexpr size_t kMaxUniformBytes = size_t(64) << 20;

// Checks the argument count before anything is read from the stack. expectedTop includes the
// object at index 1, so the message gets both counts less one: create passes 3 and a script that
// gave one value reads "1, was expecting 2". The format must take a string and two ints in that
// order. luaL_error does not return, so code after a call to this can rely on the count.
void requireCount(lua_State* L, int expectedTop, const char* format, const char* name)
{
    const int top = lua_gettop(L);
    if (top != expectedTop)
        luaL_error(L, format, name, top - 1, expectedTop - 1);
}

// The cast checks nothing by itself, so luaType must name the class that T stands for; the pairing
// is fixed here by each caller.
template <class T>
T* selfOf(lua_State* L, const char* luaType, const char* cName)
{
    return static_cast<T*>(binding_support::checkReceiver(L, luaType, cName));
}

GLProgram* program(lua_State* L, const char* cName)
{
    return selfOf<GLProgram>(L, "cc.GLProgram", cName);
}

// Both names are converted before anything is allocated, so a bad argument ends the call with no
// result and nothing to free.
int create(lua_State* L)
{
    requireCount(L, 3, "%s wrong number of arguments: %d, was expecting %d\n", "cc.GLProgram:create");
    std::string vertexFile, fragmentFile;
    if (!luaval_to_std_string(L, 2, &vertexFile) || !luaval_to_std_string(L, 3, &fragmentFile))
        return 0;
    // The non-throwing new makes the null test below meaningful; a plain new would throw through
    // the Lua call instead.
    auto* created = new (std::nothrow) GLProgram();
    if (!created)
        return 0;
    // Handing the creation reference to the autorelease pool at once means no later step has to
    // release the object.
    created->autorelease();
    created->initWithFilenames(vertexFile, fragmentFile);
    object_to_luaval(L, "cc.GLProgram", created);
    return 1;
}

int getProgram(lua_State* L)
{
    requireCount(L, 1, "%s has wrong number of arguments: %d, was expecting %d\n", "cc.GLProgram:getProgram");
    lua_pushnumber(L, program(L, "lua_cocos2dx_GLProgram_getProgram")->getProgram());
    return 1;
}

// Shared body of the two description getters: `find` looks the name up on the program and `push`
// turns the result into a Lua value. `push` must leave exactly one value on the stack, because the
// function then returns 1. An unknown name answers nil, while a name that can't be read as a
// string answers nothing.
template <class Description, class Push>
int describe(lua_State* L, const char* name, const char* cName, Description* (GLProgram::*find)(const std::string&),
             Push push)
{
    requireCount(L, 2, "%s has wrong number of arguments: %d, was expecting %d \n", name);
    GLProgram* self = program(L, cName);
    std::string key;
    if (!luaval_to_std_string(L, 2, &key))
        return 0;
    if (Description* found = (self->*find)(key))
        push(L, *found);
    else
        lua_pushnil(L);
    return 1;
}

int getUniform(lua_State* L)
{
    return describe(L, "cc.GLProgram:getUniform:getUniform", "lua_cocos2dx_GLProgram_getUniform",
                    &GLProgram::getUniform, uniform_to_luaval);
}

int getVertexAttrib(lua_State* L)
{
    return describe(L, "cc.GLProgram:getVertexAttrib", "lua_cocos2dx_GLProgram_getVertexAttrib",
                    &GLProgram::getVertexAttrib, vertexattrib_to_luaval);
}

// Takes a location and one to four floats, so the stack holds 3 to 6 values with the object. The
// number of values alone picks the setter.
int setUniformLocationF32(lua_State* L)
{
    const int top = lua_gettop(L);
    if (top < 3 || top > 6)
        luaL_error(L, " %s has wrong number of arguments: %d, was expecting %d\n", "cc.GLProgram:setUniformLocationF32",
                   top - 1, 2);
    GLProgram* self = program(L, "lua_cocos2dx_GLProgram_setUniformLocationF32");
    const int location = rules::toInt32(tolua_tonumber(L, 2, 0));
    // Narrows to float in one place, so the finite check below and the setter see the same value.
    auto f = [L](int index) { return rules::toFloat(tolua_tonumber(L, index, 0)); };
    // Every value is tested before a setter is called: one refused component leaves the whole
    // uniform as it was.
    for (int index = 3; index <= top; ++index)
        if (!cocos2d::acceptFinite("cc.GLProgram:setUniformLocationF32", {f(index)}))
            return 0;
    // Two stack places go to the object and the location, so top 4 means two floats and the 2f
    // setter; the default case is top 6, the range test above having ruled out the rest.
    switch (top) {
    case 3: self->setUniformLocationWith1f(location, f(3)); break;
    case 4: self->setUniformLocationWith2f(location, f(3), f(4)); break;
    case 5: self->setUniformLocationWith3f(location, f(3), f(4), f(5)); break;
    default: self->setUniformLocationWith4f(location, f(3), f(4), f(5), f(6)); break;
    }
    return 0;
}

// The shape shared by the array setters. The last parameter counts vectors or matrices, not single
// elements.
template <class T>
using ArraySetter = void (GLProgram::*)(int, const T*, unsigned int);

// location, values, n: K x n elements from the table (0 where missing).
template <class T, unsigned int K>
int setUniformArray(lua_State* L, const char* method, ArraySetter<T> set)
{
    const std::string name = std::string("cc.GLProgram:") + method;
    requireCount(L, 4, "%s has wrong number of arguments: %d, was expecting %d \n", name.c_str());
    const std::string cName = std::string("lua_cocos2dx_GLProgram_") + method;
    GLProgram* self = program(L, cName.c_str());
    int location = 0;
    unsigned int n = 0;
    if (!luaval_to_int32(L, 2, &location) || !luaval_to_uint32(L, 4, &n))
        luaL_error(L, "Parse params error in the %s", cName.c_str());
    // Widened before multiplying: with a 64-bit size_t, 16 x 268435456 gives 4294967296, where
    // 32-bit arithmetic would wrap to 0 and pass the limit below.
    const size_t count = size_t(K) * n;
    std::unique_ptr<T[]> values;
    // Dividing the limit avoids another overflow. For 4-byte elements it allows 16777216 of them,
    // or 1048576 4x4 matrices. Beyond that the pointer stays null and takes the same error path as
    // a failed allocation. A count of 0 still gets one element, so that null means failure only.
    if (count <= kMaxUniformBytes / sizeof(T))
        values.reset(new (std::nothrow) T[count > 0 ? count : 1]());
    if (!values)
        luaL_error(L, "Allocate %s in the %s failed!", std::is_integral_v<T> ? "intArray" : "matrixArry",
                   cName.c_str());
    // Lua arrays start at 1: for 2x2 matrices with n = 2 the loop reads fields 1 to 8. The limit
    // above keeps i + 1 within int.
    for (size_t i = 0; i < count; ++i) {
        const double number = tolua_tofieldnumber(L, 3, static_cast<int>(i + 1), 0);
        if constexpr (std::is_integral_v<T>)
            values[i] = rules::toInt32(number);
        else
            values[i] = rules::toFloat(number);
    }
    // Integers have no infinity or NaN, so this test is compiled for float arrays only.
    if constexpr (!std::is_integral_v<T>) {
        if (!cocos2d::acceptFinite(name.c_str(), values.get(), count)) {
            // Drops the arguments and returns the object itself, so a script can chain calls even
            // when the values were refused.
            lua_settop(L, 1);
            return 1;
        }
    }
    // With n = 0 the setter isn't called, but the object is still returned.
    if (n > 0)
        (self->*set)(location, values.get(), n);
    lua_settop(L, 1);
    return 1;
}

// The argument count selects the form: 7 stack values end with a byte offset, 8 end with a table
// and its element count. Both return the object for chaining.
int setVertexAttribPointer(lua_State* L)
{
    static const char kName[] = "cc.GLProgramState:setVertexAttribPointer";
    const int top = lua_gettop(L);
    if (top != 7 && top != 8)
        luaL_error(L, "%s has wrong number of arguments: %d, was expecting %d \n", kName, top - 1, 6);
    auto* self = selfOf<GLProgramState>(L, "cc.GLProgramState", "lua_cocos2dx_GLProgramState_setVertexAttribPointer");
    std::string name;
    int size = 0, stride = 0;
    unsigned int type = 0;
    bool normalized = false;
    // The && chain stops at the first value that can't be read and leaves the later ones at their
    // defaults.
    const bool read = luaval_to_std_string(L, 2, &name) && luaval_to_int32(L, 3, &size) &&
                      luaval_to_uint32(L, 4, &type) && luaval_to_boolean(L, 5, &normalized) &&
                      luaval_to_int32(L, 6, &stride);
    if (top == 7) {
        long offset = 0;
        if (!read || !luaval_to_long(L, 7, &offset))
            return 0;
        // OpenGL takes an offset into the bound vertex buffer through the pointer parameter, so
        // this is a number dressed as an address: 12 skips three 4-byte floats. Going through
        // intptr_t gives the integer the width of a pointer first.
        self->setVertexAttribPointer(name, size, type, normalized, stride,
                                     reinterpret_cast<void*>(static_cast<intptr_t>(offset)));
        lua_settop(L, 1);
        return 1;
    }
    int n = 0;
    luaval_to_int32(L, 8, &n);
    // A value that is not a table has length 0 here, so it matches only a count of 0.
    const size_t length = lua_istable(L, 7) ? lua_objlen(L, 7) : 0;
    // The sign is tested first because a negative n converted to size_t would become a huge
    // number.
    if (n < 0 || length != static_cast<size_t>(n)) {
        // Formatted here because luaL_error's own formatter knows no %zu; the text then goes
        // through "%s".
        char message[128];
        std::snprintf(message, sizeof message, "table size is  %zu,but input size is %d \n", length, n);
        luaL_error(L, "%s", message);
    }
    // At least one element is made, so a null pointer can only mean that the allocation failed.
    std::unique_ptr<float[]> values(new (std::nothrow) float[n > 0 ? n : 1]());
    if (!values)
        return 0;
    for (int i = 0; i < n; ++i)
        values[i] = rules::toFloat(tolua_tofieldnumber(L, 7, i + 1, 0));
    // The state keeps its own copy: the array here lives for this call only.
    self->setVertexAttribPointer(name, size, type, normalized, stride, values.get(), size_t(n) * sizeof(float));
    lua_settop(L, 1);
    return 1;
}

} // namespace

// The array setters share one template, and each lambda fixes its element type, its elements per
// item and its member function. The name given to the lambda's call is used for error messages, so
// it should match the table key.
void lua_core_extend_GLProgram(lua_State* L)
{
    binding_support::extendType(L, "cc.GLProgram",
           {
               {"create", create},
               {"getProgram", getProgram},
               {"setUniformLocationF32", setUniformLocationF32},
               {"getUniform", getUniform},
               {"setUniformLocationWithMatrix2fv",
                [](lua_State* s) {
                    // The second template argument is the element count of one item: 4, 9 and 16
                    // for the square matrices, 2, 3 and 4 for the integer vectors. A wrong number
                    // would make the setter's count disagree with the array.
                    return setUniformArray<float, 4>(s, "setUniformLocationWithMatrix2fv",
                                                       &GLProgram::setUniformLocationWithMatrix2fv);
                }},
               {"setUniformLocationWithMatrix3fv",
                [](lua_State* s) {
                    return setUniformArray<float, 9>(s, "setUniformLocationWithMatrix3fv",
                                                       &GLProgram::setUniformLocationWithMatrix3fv);
                }},
               {"setUniformLocationWithMatrix4fv",
                [](lua_State* s) {
                    return setUniformArray<float, 16>(s, "setUniformLocationWithMatrix4fv",
                                                        &GLProgram::setUniformLocationWithMatrix4fv);
                }},
               {"setUniformLocationWith2iv",
                [](lua_State* s) {
                    return setUniformArray<int, 2>(s, "setUniformLocationWith2iv",
                                                      &GLProgram::setUniformLocationWith2iv);
                }},
               {"setUniformLocationWith3iv",
                [](lua_State* s) {
                    return setUniformArray<int, 3>(s, "setUniformLocationWith3iv",
                                                      &GLProgram::setUniformLocationWith3iv);
                }},
               {"setUniformLocationWith4iv",
                [](lua_State* s) {
                    return setUniformArray<int, 4>(s, "setUniformLocationWith4iv",
                                                      &GLProgram::setUniformLocationWith4iv);
                }},
               {"getVertexAttrib", getVertexAttrib},
           });
}

// One entry serves both forms, since the function tells them apart by argument count.
void lua_core_extend_GLProgramState(lua_State* L)
{
    binding_support::extendType(L, "cc.GLProgramState", {{"setVertexAttribPointer", setVertexAttribPointer}});
}
