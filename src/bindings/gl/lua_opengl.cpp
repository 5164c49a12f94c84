// The global module gl: OpenGL ES 2.0 for scripts, mostly called from a
// cc.GLNode draw handler. GL objects, locations and enums cross as plain
// numbers. Every native buffer GL reads or writes is sized for all that GL
// accesses through it (from the call's own counts and image sizes), so a
// short table or a large count never makes GL read or write past it. With no
// GL context current every function is a no-op with empty results.

#include "bindings/gl/lua_opengl.h"

#include <epoxy/gl.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "bindings/gl/GLArguments.h"
#include "engine/base/Log.h"
#include "engine/renderer/GLDevice.h"
#include "engine/renderer/GLStateCache.h"

using namespace gl_bindings;
namespace rules = cocos2d::lua_number_rules;

namespace {

// Whether GL calls reach a context now: the GL device is the real one.
bool contextIsLive()
{
    // Asked anew by each binding when it runs. The bindings check their arguments first, so a
    // wrong call raises even where GL is absent.
    return cocos2d::GL::device().drawsPixels();
}

// --- the functions that follow the naming rule --------------------------------------------

// The check kind and the read of one GL parameter type.
template <class T>
constexpr char kindOf()
{
    // A GLboolean parameter counts as a number too: scripts pass 0 or 1 there, not true or false.
    // glUniform1f, which takes a GLint and a GLfloat, gives the kinds n and n.
    return std::is_same_v<T, const GLchar*> ? 's' : 'n';
}

// Reads an argument that passed its check (so it is there).
template <class T>
T read(lua_State* L, int index)
{
    // The text belongs to Lua and stays valid while the argument is on the stack, which covers the
    // GL call made with it.
    if constexpr (std::is_same_v<T, const GLchar*>) {
        return tolua_tostring(L, index, "");
    } else {
        // GLboolean is an unsigned type, so it has to be tested before the general unsigned case.
        // There 256 would be cut to a byte and become 0, while here it is nonzero and gives
        // GL_TRUE.
        const lua_Number number = lua_tonumber(L, index);
        if constexpr (std::is_same_v<T, GLboolean>)
            return rules::toUint32(number) != 0 ? GL_TRUE : GL_FALSE;
        else if constexpr (std::is_floating_point_v<T>)
            return rules::toFloat(number);
        else if constexpr (std::is_signed_v<T>)
            return rules::toInt32(number);
        else
            return rules::toUint32(number);
    }
}

// Flags go out as Lua booleans because the number 0 counts as true in Lua: a script's plain "if
// gl.isBuffer(b)" would pass for every b. Names, enums and locations go out as numbers.
template <class R>
void pushResult(lua_State* L, R value)
{
    if constexpr (std::is_same_v<R, GLboolean>)
        lua_pushboolean(L, value != GL_FALSE);
    else
        lua_pushnumber(L, static_cast<lua_Number>(value));
}

// What a function that returns R answers without a context: no name, no
// location (-1), false.
template <class R>
R withoutContext()
{
    // In this table GLint is the result type of the two location queries, hence -1. The other
    // types give zero: glGetError then reports GL_NO_ERROR, and the framebuffer status is 0, which
    // is not GL_FRAMEBUFFER_COMPLETE.
    if constexpr (std::is_same_v<R, GLint>)
        return -1;
    else
        return R{};
}

template <class R, class... P, size_t... I>
R invoke([[maybe_unused]] lua_State* L, R (*function)(P...), std::index_sequence<I...>)
{
    return function(read<P>(L, static_cast<int>(I) + 1)...);
}

// Checks the parameters of `function` (a GL entry point, read at each call)
// as numbers or strings, converts them and calls it; pushes a result if it has one.
template <class R, class... P>
int callGL(lua_State* L, const char* name, R (*function)(P...))
{
    // Built once for each combination of result and parameter types, not for each GL function:
    // functions of the same shape share it, which is why the name comes in separately. glScissor,
    // with four integers, gives "nnnn".
    static const char signature[] = {kindOf<P>()..., '\0'};
    checkArguments(L, signature, name);
    const bool live = contextIsLive();
    if constexpr (std::is_void_v<R>) {
        if (live)
            invoke(L, function, std::index_sequence_for<P...>{});
        return 0;
    } else {
        // A function with a result pushes one value on both paths, so a script can assign it
        // without asking whether GL is there.
        pushResult(L, live ? invoke(L, function, std::index_sequence_for<P...>{}) : withoutContext<R>());
        return 1;
    }
}

// --- names --------------------------------------------------------------------------------

using GenFunction = void (*)(GLsizei, GLuint*);
using DeleteFunction = void (*)(GLsizei, const GLuint*);

// For glGenBuffers and glGenTextures: asks for a single name and returns it. Without a context the
// result is 0, which GL never hands out as a name.
int createName(lua_State* L, const char* name, GenFunction generate)
{
    checkArguments(L, "", name);
    GLuint object = 0;
    if (contextIsLive())
        generate(1, &object);
    lua_pushnumber(L, object);
    return 1;
}

// The number given is only the first value of the name GL overwrites.
int createNameFrom(lua_State* L, const char* name, GenFunction generate)
{
    checkArguments(L, "n", name);
    // Without a context nothing overwrites this value, so the script gets its own number back,
    // where createName would give 0.
    GLuint object = uint32At(L, 1);
    if (contextIsLive())
        generate(1, &object);
    lua_pushnumber(L, object);
    return 1;
}

// For the GL deletes that take an array: the one name is passed by address with a count of 1.
// Programs and shaders have deletes that take the name itself, so they go through callGL instead.
int deleteName(lua_State* L, const char* name, DeleteFunction remove)
{
    checkArguments(L, "n", name);
    const GLuint object = uint32At(L, 1);
    if (contextIsLive())
        remove(1, &object);
    return 0;
}

// --- queries ------------------------------------------------------------------------------

GLint programInteger(GLuint program, GLenum parameter)
{
    // Four slots because the parameter may come straight from a script through getParameter, and
    // some program parameters fill more than one value (a compute work group size fills three).
    // The zeros remain, and 0 is returned, when GL rejects the program or the parameter.
    GLint values[4] = {0, 0, 0, 0};
    glGetProgramiv(program, parameter, values);
    return values[0];
}

// The shader twin of programInteger, with the same signature, so that getParameter and getText can
// take either one as their query.
GLint shaderInteger(GLuint shader, GLenum parameter)
{
    GLint values[4] = {0, 0, 0, 0};
    glGetShaderiv(shader, parameter, values);
    return values[0];
}

// The query decides whether the first argument is taken as a program or a shader; the second goes
// to GL unchecked, as GL itself rejects unknown parameters.
int getParameter(lua_State* L, const char* name, GLint (*query)(GLuint, GLenum))
{
    checkArguments(L, "nn", name);
    lua_pushnumber(L, contextIsLive() ? query(uint32At(L, 1), uint32At(L, 2)) : 0);
    return 1;
}

using LogFunction = void (*)(GLuint, GLsizei, GLsizei*, GLchar*);

// A text whose length GL tells first (a log or a source); "" when there is none.
int getText(lua_State* L, const char* name, GLint (*query)(GLuint, GLenum), GLenum lengthParameter,
            LogFunction readText)
{
    checkArguments(L, "n", name);
    if (!contextIsLive()) {
        lua_pushstring(L, "");
        return 1;
    }
    const GLuint object = uint32At(L, 1);
    const GLint length = query(object, lengthParameter);
    // GL's length includes the closing zero; one more element is added as a reserve. A length of
    // 12 gives 13 elements. The sum is made in 64 bits, so even the largest GLint cannot wrap.
    // With length 0 there is still one element, from which the empty string is made.
    NativeArray<GLchar> text(0, length > 0 ? int64_t(length) + 1 : 1);
    // A refused size gives the script no result at all, not an empty string.
    if (text.refused())
        return 0;
    // GL is told the length without the reserve, so it never writes the last element.
    if (length > 0)
        readText(object, length, nullptr, text.data());
    lua_pushstring(L, text.data());
    return 1;
}

using ActiveFunction = void (*)(GLuint, GLuint, GLsizei, GLsizei*, GLint*, GLenum*, GLchar*);

// Starts out as the answer for a variable that could not be described. The type preset matches no
// case of uniformComponents, so getUniform treats it as a refused type; getActive passes it to the
// script as 4294967295.
struct Active
{
    GLint size = -1;
    GLenum type = 0xFFFFFFFF;
    std::string name;
};

// The presets stay when GL rejects the program or the index.
Active activeVariable(GLuint program, GLuint index, GLenum lengthParameter, ActiveFunction describe)
{
    Active active;
    // The size of the longest name among the program's active variables, closing zero included; it
    // has to be the parameter that belongs to describe. It is 0 when there are no such variables
    // or GL rejects the program, and describe is then not called.
    const GLint length = programInteger(program, lengthParameter);
    if (length <= 0 || static_cast<size_t>(length) > kMaxArrayBytes)
        return active;
    // Sized for the longest name, whichever variable is asked for, and filled with zeros so that
    // it reads as empty if GL writes nothing.
    std::string name(static_cast<size_t>(length) + 1, '\0');
    describe(program, index, length, nullptr, &active.size, &active.type, &name[0]);
    // Taken as a C string to drop the padding: with a longest name of 12, "u_color" sits in a
    // buffer of 13 characters and 7 of them are kept.
    active.name = name.c_str();
    return active;
}

// Gives size, type and name in that order, three results in every case; without a context they are
// the presets of Active.
int getActive(lua_State* L, const char* name, GLenum lengthParameter, ActiveFunction describe)
{
    checkArguments(L, "nn", name);
    Active active;
    if (contextIsLive())
        active = activeVariable(uint32At(L, 1), uint32At(L, 2), lengthParameter, describe);
    lua_pushnumber(L, active.size);
    lua_pushnumber(L, active.type);
    lua_pushstring(L, active.name.c_str());
    return 3;
}

// Element i goes to key i + 1, converted to a Lua number. A count of 0 never touches the pointer
// and gives an empty table.
template <class T>
void pushArray(lua_State* L, const T* values, size_t count)
{
    // This is only a size hint for Lua, clipped because lua_createtable takes an int.
    lua_createtable(L, static_cast<int>(std::min<size_t>(count, INT32_MAX)), 0);
    for (size_t i = 0; i < count; ++i) {
        lua_pushnumber(L, static_cast<lua_Number>(values[i]));
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
}

int getAttachedShaders(lua_State* L)
{
    checkArguments(L, "n", "glGetAttachedShaders");
    // An empty table rather than no result, so a script can take its length or loop over it with
    // GL absent.
    if (!contextIsLive()) {
        lua_newtable(L);
        return 1;
    }
    const GLuint program = uint32At(L, 1);
    const GLint count = programInteger(program, GL_ATTACHED_SHADERS);
    // One count serves as the size of the array and as the limit GL is given, so GL cannot write
    // more names than fit. A rejected program counts 0 and gives an empty table.
    NativeArray<GLuint> shaders(0, count);
    if (shaders.refused())
        return 0;
    GLsizei written = 0;
    if (count > 0)
        glGetAttachedShaders(program, count, &written, shaders.data());
    pushArray(L, shaders.data(), count > 0 ? static_cast<size_t>(count) : 0);
    return 1;
}

// How many numbers a uniform of `type` gives, and whether they are floats;
// 0 for the types the function refuses.
int uniformComponents(GLenum type, bool* isFloat)
{
    *isFloat = true;
    // The float types return from this first switch while the flag is still true; only a type that
    // falls through has it cleared. Matrices count all their cells: a 3x3 one gives 9.
    switch (type) {
    case GL_FLOAT: return 1;
    case GL_FLOAT_VEC2: return 2;
    case GL_FLOAT_VEC3: return 3;
    case GL_FLOAT_VEC4: return 4;
    case GL_FLOAT_MAT2: return 4;
    case GL_FLOAT_MAT3: return 9;
    case GL_FLOAT_MAT4: return 16;
    }
    *isFloat = false;
    switch (type) {
    case GL_INT:
    case GL_INT_VEC2:
    case GL_INT_VEC3:
    case GL_INT_VEC4:
        return 1; // the first component only
    }
    // Reached by booleans and samplers among others, and by the preset type of Active.
    return 0;
}

int getUniform(lua_State* L)
{
    static const char kName[] = "glGetUniformfv";
    checkArguments(L, "nn", kName);
    const GLuint program = uint32At(L, 1);
    const GLint location = int32At(L, 2);
    Active active;
    if (contextIsLive())
        active = activeVariable(program, static_cast<GLuint>(location), GL_ACTIVE_UNIFORM_MAX_LENGTH,
                                glGetActiveUniform);
    bool isFloat = false;
    const int components = uniformComponents(active.type, &isFloat);
    // Zero components means there is nothing to read for this type, so the call ends in a Lua
    // error instead of a result.
    if (components == 0) {
        // The arguments passed their checks: the record names the location.
        tolua_Error error{};
        error.index = 2;
        error.type = "number";
        binding_support::raiseTypeError(L, kName, &error);
    }
    // Room for a whole 4x4 matrix or vector, whatever GL writes.
    GLfloat floats[16] = {};
    GLint ints[16] = {};
    // The getter follows the type of the uniform: reading a float uniform through the integer
    // getter would lose its fractions.
    if (isFloat) {
        glGetUniformfv(program, location, floats);
        pushArray(L, floats, static_cast<size_t>(components));
    } else {
        // GL writes every component of an integer vector, four for GL_INT_VEC4, though the table
        // receives only the first; the array must have room for all of them.
        glGetUniformiv(program, location, ints);
        pushArray(L, ints, static_cast<size_t>(components));
    }
    return 1;
}

int getTexParameter(lua_State* L)
{
    checkArguments(L, "nn", "glGetTexParameterfv");
    // The parameter is the script's choice, and a border colour fills four values where other
    // parameters fill one. Only the first goes back to the script, and 0 if GL writes nothing.
    GLfloat values[4] = {0, 0, 0, 0};
    if (contextIsLive())
        glGetTexParameterfv(uint32At(L, 1), uint32At(L, 2), values);
    lua_pushnumber(L, values[0]);
    return 1;
}

// Names cut at spaces and commas; two separators in a row give no empty name.
int getSupportedExtensions(lua_State* L)
{
    checkArguments(L, "", "glGetSupportedExtensions");
    lua_newtable(L);
    // glGetString may itself give null, for instance after an error; the script then gets the
    // empty table, as it does without a context.
    const GLubyte* text = contextIsLive() ? glGetString(GL_EXTENSIONS) : nullptr;
    if (!text)
        return 1;
    const std::string all(reinterpret_cast<const char*>(text));
    // Counted up only when a name is stored, so the table has no holes and its length is the
    // number of names.
    int key = 0;
    size_t start = 0;
    // The bound includes the end of the text, so a last name with no separator after it is still
    // cut. For "A, B": start 0 gives "A", start 2 finds the space at once and stores nothing,
    // start 3 runs to the end and gives "B", and start 5 ends the loop.
    while (start <= all.size()) {
        size_t end = all.find_first_of(" ,", start);
        if (end == std::string::npos)
            end = all.size();
        if (end > start) {
            lua_pushlstring(L, all.data() + start, end - start);
            lua_rawseti(L, -2, ++key);
        }
        start = end + 1;
    }
    return 1;
}

// --- arrays -------------------------------------------------------------------------------

float asFloat(double v) { return rules::toFloat(v); }
// These converters share one shape, double in and element type out, so that NativeArray's fill can
// take any of them. They use the common number rules because a plain cast of an out-of-range
// double to an integer is undefined in C++.
GLint asInt(double v) { return rules::toInt32(v); }
GLubyte asByte(double v) { return rules::toByte(v); }
GLushort asUshort(double v) { return rules::toUshort(v); }
GLuint asUint(double v) { return rules::toUint32(v); }

// Counts are widened to 64 bits here so that byte sizes worked out from them cannot wrap:
// 1073741824 floats are 4294967296 bytes, too many for 32 bits.
int64_t countAt(lua_State* L, int index)
{
    return int32At(L, index);
}

// Whether the context has ES 3's pixel-store parameters and pixel buffers
// (Mesa gives an ES 2 request its newest ES version).
bool hasPixelBuffers()
{
    // The version comes as major x 10 + minor, so 30 stands for 3.0. The question needs a current
    // context; the callers ask it only after contextIsLive.
    return epoxy_gl_version() >= 30;
}

// The pixel-store parameters that decide where GL reads or writes a client
// image; the alignment is taken at its widest (8) whatever it is.
struct PixelStore
{
    // Zero is GL's own initial value for all three and also describes a context that lacks them. A
    // row length of 0 means that rows are as long as the image is wide.
    GLint rowLength = 0;
    GLint skipRows = 0;
    GLint skipPixels = 0;
};

// Pack settings govern what GL writes for readPixels, unpack settings what it reads for uploads. A
// script can change either through pixelStorei, so they are asked from GL for each image and not
// remembered.
PixelStore pixelStore(bool pack)
{
    PixelStore store;
    // Asking a plain ES 2 context for these would raise a GL error, which the script would later
    // find in getError as if its own call had failed.
    if (hasPixelBuffers()) {
        glGetIntegerv(pack ? GL_PACK_ROW_LENGTH : GL_UNPACK_ROW_LENGTH, &store.rowLength);
        glGetIntegerv(pack ? GL_PACK_SKIP_ROWS : GL_UNPACK_SKIP_ROWS, &store.skipRows);
        glGetIntegerv(pack ? GL_PACK_SKIP_PIXELS : GL_UNPACK_SKIP_PIXELS, &store.skipPixels);
    }
    return store;
}

// Bytes GL reads or writes for an image of width x height in `format` and
// `type` under the pixel store: never less than GL touches. Sizes too large
// for any array give a count every array refuses.
int64_t imageBytes(GLsizei width, GLsizei height, GLenum format, GLenum type, const PixelStore& store)
{
    // An image without pixels touches no memory. Negative sizes end here too, before they could
    // reduce the total below.
    if (width <= 0 || height <= 0)
        return 0;
    // The sizes are worked out as doubles because the product may pass the 64-bit range: the
    // largest width and height at 16 bytes a pixel come to about 7.4e19. Four components fit
    // GL_RGBA and are the most a pixel has, so an unlisted format is not undercounted.
    double components = 4;
    switch (format) {
    case GL_ALPHA:
    case GL_LUMINANCE:
    case GL_DEPTH_COMPONENT:
    case GL_RED:
        components = 1;
        break;
    case GL_LUMINANCE_ALPHA:
    case GL_RG:
        components = 2;
        break;
    case GL_RGB:
        components = 3;
        break;
    }
    double pixel = 0;
    // The packed types put a whole pixel into 2 bytes, whatever the format; the plain ones take
    // their size once for each component. GL_RGB is 2 bytes as 5_6_5 but 6 as GL_UNSIGNED_SHORT.
    switch (type) {
    case GL_UNSIGNED_BYTE:
    case GL_BYTE:
        pixel = components;
        break;
    case GL_UNSIGNED_SHORT_5_6_5:
    case GL_UNSIGNED_SHORT_4_4_4_4:
    case GL_UNSIGNED_SHORT_5_5_5_1:
        pixel = 2;
        break;
    case GL_UNSIGNED_SHORT:
    case GL_SHORT:
    // The ES 3 half-float enum and the extension's one have different values, so both are listed.
    case GL_HALF_FLOAT:
    case GL_HALF_FLOAT_OES:
        pixel = 2 * components;
        break;
    default:
        pixel = 4 * components; // ints and floats, and the widest guess for others
        break;
    }
    // The larger of the two, not simply the row length: with a row length below the width, the
    // last row still reaches out to the full width.
    const double rowPixels = std::max<double>(width, store.rowLength);
    // Each row is rounded up to a multiple of 8 bytes, the widest alignment. Five GL_RGB pixels of
    // bytes take 15, which becomes 16.
    const double row = std::ceil(rowPixels * pixel / 8) * 8;
    // Skipped rows count as full rows and skipped pixels once, at the start. Three rows of 16
    // bytes with 2 rows and 4 pixels of 3 bytes skipped make (2 + 3) x 16 + 12 = 92 bytes.
    const double total = (std::max(store.skipRows, 0) + double(height)) * row + std::max(store.skipPixels, 0) * pixel;
    // The bound lies well below the largest int64_t, about 9.2e18, so the cast stays defined.
    return total < 4e18 ? static_cast<int64_t>(total) : INT64_MAX;
}

// While alive, GL takes the client pointer of the call for memory, not for
// an offset: the buffer bound at `target` is unbound, and bound again after.
class ClientMemory
{
public:
    // With exists false the binding is not asked for and _bound stays 0, so the object does
    // nothing at either end. That is the case for pixel buffers on a context that has none, where
    // even the question would be a GL error.
    ClientMemory(GLenum target, GLenum binding, bool exists = true) : _target(target)
    {
        if (exists)
            glGetIntegerv(binding, &_bound);
        if (_bound != 0)
            glBindBuffer(_target, 0);
    }
    // The object has to outlive the GL call that uses the pointer, so callers keep it in a named
    // local; a temporary would bind the buffer again before the call was made.
    ~ClientMemory()
    {
        if (_bound != 0)
            glBindBuffer(_target, static_cast<GLuint>(_bound));
    }
    // A copy would bind the buffer a second time when it ended, perhaps after something else had
    // been bound.
    ClientMemory(const ClientMemory&) = delete;
    ClientMemory& operator=(const ClientMemory&) = delete;

private:
    GLenum _target;
    // Zero means that there is nothing to restore: either no buffer was bound or the target does
    // not exist here.
    GLint _bound = 0;
};

// For the texture uploads. The object is built directly in the caller's variable, which is why
// this works with copying deleted.
ClientMemory unpackFromClient()
{
    return ClientMemory(GL_PIXEL_UNPACK_BUFFER, GL_PIXEL_UNPACK_BUFFER_BINDING, hasPixelBuffers());
}

int bufferData(lua_State* L)
{
    checkArguments(L, "nntn", "glBufferData");
    const int64_t n = countAt(L, 2);
    // Only n matters for the size, as GL is told to read exactly n floats and no more.
    NativeArray<GLfloat> values(n, 0);
    if (!contextIsLive() || values.refused())
        return 0;
    values.fill(L, 3, n, asFloat);
    // The script counts floats and GL counts bytes: n = 6 uploads 24 bytes.
    glBufferData(uint32At(L, 1), static_cast<GLsizeiptr>(n * 4), values.data(), uint32At(L, 4));
    return 0;
}

// The offset counts floats.
int bufferSubData(lua_State* L)
{
    checkArguments(L, "nnnt", "glBufferSubData");
    const int64_t n = countAt(L, 3);
    NativeArray<GLfloat> values(n, 0);
    if (!contextIsLive() || values.refused())
        return 0;
    values.fill(L, 4, n, asFloat);
    // The offset is widened before it is multiplied: 10 floats become byte 40, and a large offset
    // cannot wrap in 32 bits.
    glBufferSubData(uint32At(L, 1), static_cast<GLintptr>(int64_t(int32At(L, 2)) * 4), static_cast<GLsizeiptr>(n * 4),
                    values.data());
    return 0;
}

// GL reads `imageSize` bytes: the float array has room for them.
int compressedTexImage2D(lua_State* L)
{
    checkArguments(L, "nnnnnnnnt", "glCompressedTexImage2D");
    const GLsizei imageSize = int32At(L, 7);
    const int64_t n = countAt(L, 8);
    // The byte size is rounded up to whole floats: 10 bytes need 3 of them. The sum is 64-bit
    // because imageSize may be close to the largest int. The script's n is passed as well, since
    // the fill below writes that many elements.
    NativeArray<GLfloat> data(n, (int64_t(imageSize) + 3) / 4);
    if (!contextIsLive() || data.refused())
        return 0;
    data.fill(L, 9, n, asFloat);
    // Made after the table has been converted, so the unpack buffer is unbound only around the GL
    // call itself.
    const ClientMemory client = unpackFromClient();
    glCompressedTexImage2D(uint32At(L, 1), int32At(L, 2), uint32At(L, 3), int32At(L, 4), int32At(L, 5), int32At(L, 6),
                           imageSize, data.data());
    return 0;
}

// Works as compressedTexImage2D does, but the place within the texture adds an argument, so the
// image size, the count and the table each sit one index further on.
int compressedTexSubImage2D(lua_State* L)
{
    checkArguments(L, "nnnnnnnnnt", "glCompressedTexSubImage2D");
    const GLsizei imageSize = int32At(L, 8);
    const int64_t n = countAt(L, 9);
    NativeArray<GLfloat> data(n, (int64_t(imageSize) + 3) / 4);
    if (!contextIsLive() || data.refused())
        return 0;
    data.fill(L, 10, n, asFloat);
    const ClientMemory client = unpackFromClient();
    glCompressedTexSubImage2D(uint32At(L, 1), int32At(L, 2), int32At(L, 3), int32At(L, 4), int32At(L, 5), int32At(L, 6),
                              uint32At(L, 7), imageSize, data.data());
    return 0;
}

// The image arguments both texture uploads share: a count n at 9 and a table
// of n bytes at 10, sized for a width x height image of the format and type
// (with the unpack settings); `upload` gets the bytes while client memory is
// the unpack source. Nothing happens without GL or for a refused size.
template <class Upload>
int withImagePixels(lua_State* L, GLsizei width, GLsizei height, GLenum format, GLenum type, Upload upload)
{
    const int64_t n = countAt(L, 9);
    // Has to come before the size is worked out, since pixelStore asks GL for its settings.
    if (!contextIsLive())
        return 0;
    // The image, not the script's n, decides how much GL reads: a 2 x 2 GL_RGBA image of bytes
    // needs 16, even if the script counts only 4.
    NativeArray<GLubyte> pixels(n, imageBytes(width, height, format, type, pixelStore(false)));
    if (pixels.refused())
        return 0;
    pixels.fill(L, 10, n, asByte);
    // Lives until the function returns, so the buffer comes back only after the upload has run.
    const ClientMemory client = unpackFromClient();
    upload(pixels.data());
    return 0;
}

int texImage2D(lua_State* L)
{
    checkArguments(L, "nnnnnnnnnt", "glTexImage2D");
    // Read once and used for both the buffer size and the GL call; the two must agree, or the size
    // would not cover what GL reads.
    const GLsizei width = int32At(L, 4), height = int32At(L, 5);
    const GLenum format = uint32At(L, 7), type = uint32At(L, 8);
    // Capturing by reference is enough, as withImagePixels runs the lambda before it returns and
    // does not keep it.
    return withImagePixels(L, width, height, format, type, [&](const GLubyte* pixels) {
        glTexImage2D(uint32At(L, 1), int32At(L, 2), int32At(L, 3), width, height, int32At(L, 6), format, type, pixels);
    });
}

// Takes its pixels as its sibling does: a count n and a table of n bytes.
int texSubImage2D(lua_State* L)
{
    checkArguments(L, "nnnnnnnnnt", "glTexSubImage2D");
    // The two offsets move width and height one place on from texImage2D. With no internal format
    // or border to pass, format, type, count and table keep their places, so both can share
    // withImagePixels.
    const GLsizei width = int32At(L, 5), height = int32At(L, 6);
    const GLenum format = uint32At(L, 7), type = uint32At(L, 8);
    return withImagePixels(L, width, height, format, type, [&](const GLubyte* pixels) {
        glTexSubImage2D(uint32At(L, 1), int32At(L, 2), int32At(L, 3), int32At(L, 4), width, height, format, type,
                        pixels);
    });
}

int readPixels(lua_State* L)
{
    checkArguments(L, "nnnnnnn", "glReadPixels");
    const GLsizei width = int32At(L, 3), height = int32At(L, 4);
    const GLenum format = uint32At(L, 5), type = uint32At(L, 6);
    const int64_t n = countAt(L, 7);
    const bool live = contextIsLive();
    // Sized for what GL writes as well as for the n bytes the script asks back. Without a context
    // the image is not measured, as that would call GL, and n alone counts.
    NativeArray<GLubyte> pixels(n, live ? imageBytes(width, height, format, type, pixelStore(true)) : 0);
    if (pixels.refused())
        return 0;
    if (live) {
        // Confined to this block, so the pack buffer is bound again before the table is built, a
        // step in which Lua may raise a memory error.
        const ClientMemory client(GL_PIXEL_PACK_BUFFER, GL_PIXEL_PACK_BUFFER_BINDING, hasPixelBuffers());
        glReadPixels(int32At(L, 1), int32At(L, 2), width, height, format, type, pixels.data());
    }
    // The script's n sets the length of the table, not the image. A 1 x 1 GL_RGBA read of bytes
    // with n = 4 gives four entries, though the array behind it is 8 bytes long because of the row
    // rounding.
    pushArray(L, pixels.data(), n > 0 ? static_cast<size_t>(n) : 0);
    return 1;
}

// Indices from the table are client memory: the element buffer is unbound
// for the call, so GL cannot take the array's address for an offset.
template <class T>
void drawIndices(lua_State* L, GLenum mode, GLsizei count, GLenum type, int64_t n, T (*convert)(double))
{
    // GL reads count indices whatever n is, so both go into the size. T has to be the element type
    // that the type argument names, which drawElements sees to; a smaller T would leave the array
    // too short.
    NativeArray<T> indices(n, count);
    if (indices.refused())
        return;
    indices.fill(L, 5, n, convert);
    const ClientMemory client(GL_ELEMENT_ARRAY_BUFFER, GL_ELEMENT_ARRAY_BUFFER_BINDING);
    glDrawElements(mode, count, type, indices.data());
}

int drawElements(lua_State* L)
{
    static const char kName[] = "glDrawElements";
    // Read ahead of the argument check because it decides which check applies. Nothing is known
    // about the stack yet, hence the tests that a fourth argument exists and is a number.
    const uint32_t n = lua_gettop(L) >= 4 && lua_isnumber(L, 4) ? uint32At(L, 4) : 0;
    // The table is required as soon as n is above 0 or anything but nil stands in its place. A
    // call ending in n = 0 passes with four arguments.
    checkArguments(L, n > 0 || !lua_isnoneornil(L, 5) ? "nnnnt" : "nnnn", kName);
    const GLenum mode = uint32At(L, 1);
    const GLsizei count = int32At(L, 2);
    const GLenum type = uint32At(L, 3);
    // Any other type draws nothing and leaves no GL error behind; from here on the type is one of
    // the three that have a converter.
    if (type != GL_UNSIGNED_BYTE && type != GL_UNSIGNED_SHORT && type != GL_UNSIGNED_INT)
        return 0;
    if (!contextIsLive())
        return 0;
    if (n == 0) {
        // A null pointer here is offset 0 in the element buffer the script has bound, so
        // ClientMemory must not be used on this path: it would unbind that very buffer.
        glDrawElements(mode, count, type, nullptr);
        return 0;
    }
    // Each branch pairs the GL type with an element of the same width and the matching converter.
    if (type == GL_UNSIGNED_BYTE)
        drawIndices<GLubyte>(L, mode, count, type, n, asByte);
    else if (type == GL_UNSIGNED_SHORT)
        drawIndices<GLushort>(L, mode, count, type, n, asUshort);
    else
        drawIndices<GLuint>(L, mode, count, type, n, asUint);
    return 0;
}

// The setter and the converter share T, so a float setter cannot be combined with an integer
// converter by mistake.
template <class T>
using VectorUniform = void (*)(GLint, GLsizei, const T*);

// location, count, n, values: GL reads count x components values.
template <class T, int Components>
int uniformVector(lua_State* L, const char* name, VectorUniform<T> set, T (*convert)(double))
{
    checkArguments(L, "nnnt", name);
    const GLint location = int32At(L, 1);
    const GLsizei count = int32At(L, 2);
    const int64_t n = countAt(L, 3);
    // Two vec3 values make 6 numbers for GL to read, even if n is smaller. The product is 64-bit,
    // as count is the script's own number.
    NativeArray<T> values(n, int64_t(count) * Components);
    if (!contextIsLive() || values.refused())
        return 0;
    values.fill(L, 4, n, convert);
    set(location, count, values.data());
    return 0;
}

using MatrixUniform = void (*)(GLint, GLsizei, GLboolean, const GLfloat*);

// location, transpose, n, values: one matrix of Size x Size.
template <int Size>
int uniformMatrix(lua_State* L, const char* name, MatrixUniform set, bool booleanTranspose)
{
    checkArguments(L, booleanTranspose ? "nbnt" : "nnnt", name);
    const GLint location = int32At(L, 1);
    // The 2x2 and 3x3 functions take the flag as a number and the 4x4 one as a boolean, as their
    // entries in kFunctions say; both forms end as the same GL value.
    const GLboolean transpose =
        (booleanTranspose ? tolua_toboolean(L, 2, 0) != 0 : uint32At(L, 2) != 0) ? GL_TRUE : GL_FALSE;
    const int64_t n = countAt(L, 3);
    // GL is always given a count of 1, so one matrix is all it reads: 9 floats for Size 3. A
    // larger n only makes the array longer.
    NativeArray<GLfloat> values(n, Size * Size);
    if (!contextIsLive() || values.refused())
        return 0;
    values.fill(L, 4, n, asFloat);
    set(location, 1, transpose, values.data());
    return 0;
}

using AttribVector = void (*)(GLuint, const GLfloat*);

// index, n, values: GL reads Components floats.
template <int Components>
int vertexAttribVector(lua_State* L, const char* name, AttribVector set)
{
    checkArguments(L, "nnt", name);
    const int64_t n = countAt(L, 2);
    // The setter carries no count, so GL reads Components floats regardless of n; a vec4 attribute
    // with n = 2 still needs all four.
    NativeArray<GLfloat> values(n, Components);
    if (!contextIsLive() || values.refused())
        return 0;
    values.fill(L, 3, n, asFloat);
    set(uint32At(L, 1), values.data());
    return 0;
}

int shaderSource(lua_State* L)
{
    checkArguments(L, "ns", "glShaderSource");
    const GLchar* source = tolua_tostring(L, 2, "");
    // GL copies the source during the call, so Lua's string need not live longer. The null lengths
    // mean that it ends at its first zero byte, and a source with one inside is cut there.
    if (contextIsLive())
        glShaderSource(uint32At(L, 1), 1, &source, nullptr);
    return 0;
}

// The offset is a byte offset into the bound array buffer. With no buffer
// bound GL would take the number for a client address, which a script cannot
// have: the call is refused with a log line.
int vertexAttribPointer(lua_State* L)
{
    checkArguments(L, "nnnbnn", "glVertexAttribPointer");
    // Has to precede the query below, which is already a GL call.
    if (!contextIsLive())
        return 0;
    GLint buffer = 0;
    // Asked from GL itself, since scripts bind buffers with a direct GL call and nothing here
    // keeps track of that.
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &buffer);
    if (buffer == 0) {
        cocos2d::log("-----gl.vertexAttribPointer: no array buffer is bound; the offset %u is not an address----",
                     uint32At(L, 6));
        return 0;
    }
    // Widened as an unsigned number to pointer size, so large offsets are not sign-extended on the
    // way to the pointer GL expects.
    const auto offset = static_cast<uintptr_t>(uint32At(L, 6));
    glVertexAttribPointer(uint32At(L, 1), int32At(L, 2), uint32At(L, 3), tolua_toboolean(L, 4, 0) ? GL_TRUE : GL_FALSE,
                          int32At(L, 5), reinterpret_cast<const GLvoid*>(offset));
    return 0;
}

int enableVertexAttribs(lua_State* L)
{
    checkArguments(L, "n", "glEnableVertexAttribs");
    // Goes through the engine's state cache with a set of bits, so the engine knows the result.
    // The enableVertexAttribArray entry calls GL directly and the cache does not learn of it, one
    // reason why GLNode::runDrawHandler invalidates the cache after a draw handler.
    cocos2d::GL::enableVertexAttribs(static_cast<uint32_t>(int32At(L, 1)));
    return 0;
}

// Maps script names to functions; error messages use the GL names instead. Lambdas without
// captures turn into plain Lua C functions, and they look up the GL entry point only when called,
// so the table can be built before GL has been loaded.
const luaL_Reg kFunctions[] = {
    {"getSupportedExtensions", getSupportedExtensions},
    {"activeTexture", [](lua_State* L) { return callGL(L, "glActiveTexture", glActiveTexture); }},
    {"_attachShader", [](lua_State* L) { return callGL(L, "glAttachShader", glAttachShader); }},
    {"_bindAttribLocation", [](lua_State* L) { return callGL(L, "glBindAttribLocation", glBindAttribLocation); }},
    {"_bindBuffer", [](lua_State* L) { return callGL(L, "glBindBuffer", glBindBuffer); }},
    {"_bindFramebuffer", [](lua_State* L) { return callGL(L, "glBindFramebuffer", glBindFramebuffer); }},
    {"_bindRenderbuffer", [](lua_State* L) { return callGL(L, "glBindRenderbuffer", glBindRenderbuffer); }},
    {"_bindTexture", [](lua_State* L) { return callGL(L, "glBindTexture", glBindTexture); }},
    {"blendColor", [](lua_State* L) { return callGL(L, "glBlendColor", glBlendColor); }},
    {"blendEquation", [](lua_State* L) { return callGL(L, "glBlendEquation", glBlendEquation); }},
    {"blendEquationSeparate",
     [](lua_State* L) { return callGL(L, "glBlendEquationSeparate", glBlendEquationSeparate); }},
    {"blendFunc", [](lua_State* L) { return callGL(L, "glBlendFunc", glBlendFunc); }},
    {"blendFuncSeparate", [](lua_State* L) { return callGL(L, "glBlendFuncSeparate", glBlendFuncSeparate); }},
    {"bufferData", bufferData},
    {"bufferSubData", bufferSubData},
    {"checkFramebufferStatus",
     [](lua_State* L) { return callGL(L, "glCheckFramebufferStatus", glCheckFramebufferStatus); }},
    {"clear", [](lua_State* L) { return callGL(L, "glClear", glClear); }},
    {"clearColor", [](lua_State* L) { return callGL(L, "glClearColor", glClearColor); }},
    {"clearDepthf", [](lua_State* L) { return callGL(L, "glClearDepthf", glClearDepthf); }},
    {"clearStencil", [](lua_State* L) { return callGL(L, "glClearStencil", glClearStencil); }},
    {"colorMask", [](lua_State* L) { return callGL(L, "glColorMask", glColorMask); }},
    {"_compileShader", [](lua_State* L) { return callGL(L, "glCompileShader", glCompileShader); }},
    {"compressedTexImage2D", compressedTexImage2D},
    {"compressedTexSubImage2D", compressedTexSubImage2D},
    {"copyTexImage2D", [](lua_State* L) { return callGL(L, "glCopyTexImage2D", glCopyTexImage2D); }},
    {"copyTexSubImage2D", [](lua_State* L) { return callGL(L, "glCopyTexSubImage2D", glCopyTexSubImage2D); }},
    {"_createProgram", [](lua_State* L) { return callGL(L, "glCreateProgram", glCreateProgram); }},
    {"_createShader", [](lua_State* L) { return callGL(L, "glCreateShader", glCreateShader); }},
    {"cullFace", [](lua_State* L) { return callGL(L, "glCullFace", glCullFace); }},
    {"_deleteBuffer", [](lua_State* L) { return deleteName(L, "glDeleteBuffers", glDeleteBuffers); }},
    {"_deleteFramebuffer", [](lua_State* L) { return deleteName(L, "glDeleteFramebuffers", glDeleteFramebuffers); }},
    {"_deleteProgram", [](lua_State* L) { return callGL(L, "glDeleteProgram", glDeleteProgram); }},
    {"_deleteRenderbuffer",
     [](lua_State* L) { return deleteName(L, "glDeleteRenderbuffers", glDeleteRenderbuffers); }},
    {"_deleteShader", [](lua_State* L) { return callGL(L, "glDeleteShader", glDeleteShader); }},
    {"_deleteTexture", [](lua_State* L) { return deleteName(L, "glDeleteTextures", glDeleteTextures); }},
    {"depthFunc", [](lua_State* L) { return callGL(L, "glDepthFunc", glDepthFunc); }},
    {"depthMask", [](lua_State* L) { return callGL(L, "glDepthMask", glDepthMask); }},
    {"depthRangef", [](lua_State* L) { return callGL(L, "glDepthRangef", glDepthRangef); }},
    {"detachShader", [](lua_State* L) { return callGL(L, "glDetachShader", glDetachShader); }},
    {"disable", [](lua_State* L) { return callGL(L, "glDisable", glDisable); }},
    {"disableVertexAttribArray",
     [](lua_State* L) { return callGL(L, "glDisableVertexAttribArray", glDisableVertexAttribArray); }},
    {"drawArrays", [](lua_State* L) { return callGL(L, "glDrawArrays", glDrawArrays); }},
    {"drawElements", drawElements},
    {"enable", [](lua_State* L) { return callGL(L, "glEnable", glEnable); }},
    {"enableVertexAttribArray",
     [](lua_State* L) { return callGL(L, "glEnableVertexAttribArray", glEnableVertexAttribArray); }},
    {"finish", [](lua_State* L) { return callGL(L, "glFinish", glFinish); }},
    {"flush", [](lua_State* L) { return callGL(L, "glFlush", glFlush); }},
    {"framebufferRenderbuffer",
     [](lua_State* L) { return callGL(L, "glFramebufferRenderbuffer", glFramebufferRenderbuffer); }},
    {"framebufferTexture2D", [](lua_State* L) { return callGL(L, "glFramebufferTexture2D", glFramebufferTexture2D); }},
    {"frontFace", [](lua_State* L) { return callGL(L, "glFrontFace", glFrontFace); }},
    {"_createBuffer", [](lua_State* L) { return createName(L, "glGenBuffers", glGenBuffers); }},
    {"_createFramebuffer", [](lua_State* L) { return createNameFrom(L, "glGenFramebuffers", glGenFramebuffers); }},
    {"_createRenderbuffer", [](lua_State* L) { return createNameFrom(L, "glGenRenderbuffers", glGenRenderbuffers); }},
    {"_createTexture", [](lua_State* L) { return createName(L, "glGenTextures", glGenTextures); }},
    {"generateMipmap", [](lua_State* L) { return callGL(L, "glGenerateMipmap", glGenerateMipmap); }},
    {"_getActiveAttrib",
     [](lua_State* L) {
         // The length parameter and the describing function go together: the uniform length here
         // could be too short for an attribute's name, which GL would then cut.
         return getActive(L, "glGetActiveAttrib", GL_ACTIVE_ATTRIBUTE_MAX_LENGTH, glGetActiveAttrib);
     }},
    {"_getActiveUniform",
     [](lua_State* L) { return getActive(L, "glGetActiveUniform", GL_ACTIVE_UNIFORM_MAX_LENGTH, glGetActiveUniform); }},
    {"_getAttachedShaders", getAttachedShaders},
    {"_getAttribLocation", [](lua_State* L) { return callGL(L, "glGetAttribLocation", glGetAttribLocation); }},
    {"getError", [](lua_State* L) { return callGL(L, "glGetError", glGetError); }},
    {"_getProgramInfoLog",
     [](lua_State* L) {
         // The query must be the program one: a program's name passed to shaderInteger would be
         // rejected by GL, and the log would look empty.
         return getText(L, "glGetProgramInfoLog", programInteger, GL_INFO_LOG_LENGTH, glGetProgramInfoLog);
     }},
    {"_getProgramParameter", [](lua_State* L) { return getParameter(L, "glGetProgramiv", programInteger); }},
    {"_getShaderInfoLog",
     [](lua_State* L) {
         return getText(L, "glGetShaderInfoLog", shaderInteger, GL_INFO_LOG_LENGTH, glGetShaderInfoLog);
     }},
    {"_getShaderSource",
     [](lua_State* L) {
         // The source is read the same way as a log, since GL reports its length in advance,
         // closing zero included, through the same shader query.
         return getText(L, "glGetShaderSource", shaderInteger, GL_SHADER_SOURCE_LENGTH, glGetShaderSource);
     }},
    {"_getShaderParameter", [](lua_State* L) { return getParameter(L, "glGetShaderiv", shaderInteger); }},
    {"getTexParameter", getTexParameter},
    {"_getUniformLocation", [](lua_State* L) { return callGL(L, "glGetUniformLocation", glGetUniformLocation); }},
    {"_getUniform", getUniform},
    {"hint", [](lua_State* L) { return callGL(L, "glHint", glHint); }},
    {"isBuffer", [](lua_State* L) { return callGL(L, "glIsBuffer", glIsBuffer); }},
    {"isEnabled", [](lua_State* L) { return callGL(L, "glIsEnabled", glIsEnabled); }},
    {"isFramebuffer", [](lua_State* L) { return callGL(L, "glIsFramebuffer", glIsFramebuffer); }},
    {"isProgram", [](lua_State* L) { return callGL(L, "glIsProgram", glIsProgram); }},
    {"isRenderbuffer", [](lua_State* L) { return callGL(L, "glIsRenderbuffer", glIsRenderbuffer); }},
    {"isShader", [](lua_State* L) { return callGL(L, "glIsShader", glIsShader); }},
    {"isTexture", [](lua_State* L) { return callGL(L, "glIsTexture", glIsTexture); }},
    {"lineWidth", [](lua_State* L) { return callGL(L, "glLineWidth", glLineWidth); }},
    {"_linkProgram", [](lua_State* L) { return callGL(L, "glLinkProgram", glLinkProgram); }},
    {"pixelStorei", [](lua_State* L) { return callGL(L, "glPixelStorei", glPixelStorei); }},
    {"polygonOffset", [](lua_State* L) { return callGL(L, "glPolygonOffset", glPolygonOffset); }},
    {"readPixels", readPixels},
    {"releaseShaderCompiler",
     [](lua_State* L) { return callGL(L, "glReleaseShaderCompiler", glReleaseShaderCompiler); }},
    {"renderbufferStorage", [](lua_State* L) { return callGL(L, "glRenderbufferStorage", glRenderbufferStorage); }},
    {"sampleCoverage", [](lua_State* L) { return callGL(L, "glSampleCoverage", glSampleCoverage); }},
    {"scissor", [](lua_State* L) { return callGL(L, "glScissor", glScissor); }},
    {"_shaderSource", shaderSource},
    {"stencilFunc", [](lua_State* L) { return callGL(L, "glStencilFunc", glStencilFunc); }},
    {"stencilFuncSeparate", [](lua_State* L) { return callGL(L, "glStencilFuncSeparate", glStencilFuncSeparate); }},
    {"stencilMask", [](lua_State* L) { return callGL(L, "glStencilMask", glStencilMask); }},
    {"stencilMaskSeparate", [](lua_State* L) { return callGL(L, "glStencilMaskSeparate", glStencilMaskSeparate); }},
    {"stencilOp", [](lua_State* L) { return callGL(L, "glStencilOp", glStencilOp); }},
    {"stencilOpSeparate", [](lua_State* L) { return callGL(L, "glStencilOpSeparate", glStencilOpSeparate); }},
    {"_texImage2D", texImage2D},
    {"texParameterf", [](lua_State* L) { return callGL(L, "glTexParameterf", glTexParameterf); }},
    {"texParameteri", [](lua_State* L) { return callGL(L, "glTexParameteri", glTexParameteri); }},
    {"_texSubImage2D", texSubImage2D},
    {"uniform1f", [](lua_State* L) { return callGL(L, "glUniform1f", glUniform1f); }},
    {"uniform1fv", [](lua_State* L) { return uniformVector<GLfloat, 1>(L, "glUniform1fv", glUniform1fv, asFloat); }},
    {"uniform1i", [](lua_State* L) { return callGL(L, "glUniform1i", glUniform1i); }},
    {"uniform1iv", [](lua_State* L) { return uniformVector<GLint, 1>(L, "glUniform1iv", glUniform1iv, asInt); }},
    {"uniform2f", [](lua_State* L) { return callGL(L, "glUniform2f", glUniform2f); }},
    {"uniform2fv", [](lua_State* L) { return uniformVector<GLfloat, 2>(L, "glUniform2fv", glUniform2fv, asFloat); }},
    {"uniform2i", [](lua_State* L) { return callGL(L, "glUniform2i", glUniform2i); }},
    {"uniform2iv", [](lua_State* L) { return uniformVector<GLint, 2>(L, "glUniform2iv", glUniform2iv, asInt); }},
    {"uniform3f", [](lua_State* L) { return callGL(L, "glUniform3f", glUniform3f); }},
    {"uniform3fv", [](lua_State* L) { return uniformVector<GLfloat, 3>(L, "glUniform3fv", glUniform3fv, asFloat); }},
    {"uniform3i", [](lua_State* L) { return callGL(L, "glUniform3i", glUniform3i); }},
    {"uniform3iv", [](lua_State* L) { return uniformVector<GLint, 3>(L, "glUniform3iv", glUniform3iv, asInt); }},
    {"uniform4f", [](lua_State* L) { return callGL(L, "glUniform4f", glUniform4f); }},
    {"uniform4fv", [](lua_State* L) { return uniformVector<GLfloat, 4>(L, "glUniform4fv", glUniform4fv, asFloat); }},
    {"uniform4i", [](lua_State* L) { return callGL(L, "glUniform4i", glUniform4i); }},
    {"uniform4iv", [](lua_State* L) { return uniformVector<GLint, 4>(L, "glUniform4iv", glUniform4iv, asInt); }},
    {"uniformMatrix2fv",
     [](lua_State* L) { return uniformMatrix<2>(L, "glUniformMatrix2fv", glUniformMatrix2fv, false); }},
    {"uniformMatrix3fv",
     [](lua_State* L) { return uniformMatrix<3>(L, "glUniformMatrix3fv", glUniformMatrix3fv, false); }},
    {"uniformMatrix4fv",
     [](lua_State* L) { return uniformMatrix<4>(L, "glUniformMatrix4fv", glUniformMatrix4fv, true); }},
    {"_useProgram", [](lua_State* L) { return callGL(L, "glUseProgram", glUseProgram); }},
    {"_validateProgram", [](lua_State* L) { return callGL(L, "glValidateProgram", glValidateProgram); }},
    {"vertexAttrib1f", [](lua_State* L) { return callGL(L, "glVertexAttrib1f", glVertexAttrib1f); }},
    {"vertexAttrib1fv", [](lua_State* L) { return vertexAttribVector<1>(L, "glVertexAttrib1fv", glVertexAttrib1fv); }},
    {"vertexAttrib2f", [](lua_State* L) { return callGL(L, "glVertexAttrib2f", glVertexAttrib2f); }},
    {"vertexAttrib2fv", [](lua_State* L) { return vertexAttribVector<2>(L, "glVertexAttrib2fv", glVertexAttrib2fv); }},
    {"vertexAttrib3f", [](lua_State* L) { return callGL(L, "glVertexAttrib3f", glVertexAttrib3f); }},
    {"vertexAttrib3fv", [](lua_State* L) { return vertexAttribVector<3>(L, "glVertexAttrib3fv", glVertexAttrib3fv); }},
    {"vertexAttrib4f", [](lua_State* L) { return callGL(L, "glVertexAttrib4f", glVertexAttrib4f); }},
    {"vertexAttrib4fv", [](lua_State* L) { return vertexAttribVector<4>(L, "glVertexAttrib4fv", glVertexAttrib4fv); }},
    {"vertexAttribPointer", vertexAttribPointer},
    {"viewport", [](lua_State* L) { return callGL(L, "glViewport", glViewport); }},
    {"glEnableVertexAttribs", enableVertexAttribs},
};

} // namespace

// Expects the module to be open on top of the stack, as lua_gl_register_all leaves it. No GL call
// is made here, so it can run before a context exists.
void lua_gl_register_functions(lua_State* L)
{
    for (const luaL_Reg& function : kFunctions)
        tolua_function(L, function.name, function.func);
}

// Derived from the table, so it follows when entries are added or removed. It has to stand in this
// file because the table is visible only here.
size_t lua_gl_function_count()
{
    return sizeof(kFunctions) / sizeof(kFunctions[0]);
}
