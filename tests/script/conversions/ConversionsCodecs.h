/*
 * Turns typed Lua readers and writers for engine structs into uniform records that work on vectors
 * of doubles. makeCodec wraps each pair together with a flatten and a build function, structCodecs
 * holds the table, and codecNamed looks up one entry. codecProbe adapts an entry to the
 * ReaderProbe form that the shared fixture checks use. A struct added to the table is therefore
 * covered by whatever loops over it.
 */
#pragma once

// Each engine struct with a reader and a writer, seen through a flat list of
// numbers, so one table of cases and one property test cover them all.
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ConversionsFixture.h"
#include "script/conversions/LuaBasicConversions.h"

struct StructCodec {
    std::string name;
    // Reads into a struct made from `flat`, then flattens it back into `flat`.
    std::function<bool(lua_State*, int, std::vector<double>*)> read;
    // Builds the struct from the numbers and hands it to the writer, which pushes it on the Lua
    // stack.
    std::function<void(lua_State*, const std::vector<double>&)> write;
    // How many numbers the flat list holds; build reads that many without checking the size, so a
    // shorter vector must not be passed.
    size_t fields;
};

// T has to be named at the call, because a lambda does not let the compiler deduce it through
// std::function.
template <typename T>
StructCodec makeCodec(const char* name, bool (*reader)(lua_State*, int, T*, const char*),
                      void (*writer)(lua_State*, const T&), std::function<std::vector<double>(const T&)> flatten,
                      std::function<T(const std::vector<double>&)> build, size_t fields)
{
    StructCodec codec;
    codec.name = name;
    codec.fields = fields;
    // Captures by value, since the codec outlives this call and its parameters.
    codec.read = [=](lua_State* L, int index, std::vector<double>* flat) {
        // The reader starts from the caller's numbers, not from a default struct, so a refused
        // value can be seen to leave them unchanged after flattening.
        T value = build(*flat);
        const bool ok = reader(L, index, &value, "test");
        *flat = flatten(value);
        return ok;
    };
    codec.write = [=](lua_State* L, const std::vector<double>& flat) { writer(L, build(flat)); };
    return codec;
}

inline const std::vector<StructCodec>& structCodecs()
{
    using namespace cocos2d;
    using F = std::vector<double>;
    // Built on first use and kept for the whole run, so references to its entries stay valid.
    // Colour builders cast to uint8_t without clamping, so their numbers must lie within 0 to 255.
    // Float fields round: 0.5 comes back exactly, 0.1 does not.
    static const std::vector<StructCodec> codecs = {
        makeCodec<Vec2>("vec2", luaval_to_vec2, vec2_to_luaval, [](const Vec2& v) { return F{v.x, v.y}; },
                        [](const F& f) { return Vec2(f[0], f[1]); }, 2),
        makeCodec<Vec3>("vec3", luaval_to_vec3, vec3_to_luaval, [](const Vec3& v) { return F{v.x, v.y, v.z}; },
                        [](const F& f) { return Vec3(f[0], f[1], f[2]); }, 3),
        makeCodec<Vec4>("vec4", luaval_to_vec4, vec4_to_luaval,
                        [](const Vec4& v) { return F{v.x, v.y, v.z, v.w}; },
                        [](const F& f) { return Vec4(f[0], f[1], f[2], f[3]); }, 4),
        makeCodec<Quaternion>("quaternion", luaval_to_quaternion, quaternion_to_luaval,
                              [](const Quaternion& v) { return F{v.x, v.y, v.z, v.w}; },
                              [](const F& f) { return Quaternion(f[0], f[1], f[2], f[3]); }, 4),
        makeCodec<Size>("size", luaval_to_size, size_to_luaval, [](const Size& s) { return F{s.width, s.height}; },
                        [](const F& f) { return Size(f[0], f[1]); }, 2),
        makeCodec<Rect>("rect", luaval_to_rect, rect_to_luaval,
                        [](const Rect& r) { return F{r.origin.x, r.origin.y, r.size.width, r.size.height}; },
                        [](const F& f) { return Rect(f[0], f[1], f[2], f[3]); }, 4),
        makeCodec<Color3B>("color3b", luaval_to_color3b, color3b_to_luaval,
                           [](const Color3B& c) { return F{double(c.r), double(c.g), double(c.b)}; },
                           [](const F& f) { return Color3B(uint8_t(f[0]), uint8_t(f[1]), uint8_t(f[2])); }, 3),
        makeCodec<Color4B>("color4b", luaval_to_color4b, color4b_to_luaval,
                           [](const Color4B& c) { return F{double(c.r), double(c.g), double(c.b), double(c.a)}; },
                           [](const F& f) { return Color4B(uint8_t(f[0]), uint8_t(f[1]), uint8_t(f[2]), uint8_t(f[3])); },
                           4),
        makeCodec<Color4F>("color4f", luaval_to_color4f, color4f_to_luaval,
                           [](const Color4F& c) { return F{c.r, c.g, c.b, c.a}; },
                           [](const F& f) { return Color4F(f[0], f[1], f[2], f[3]); }, 4),
        makeCodec<BlendFunc>("blendfunc", luaval_to_blendfunc, blendfunc_to_luaval,
                             [](const BlendFunc& b) { return F{double(b.src), double(b.dst)}; },
                             [](const F& f) {
                                 BlendFunc b;
                                 // The fields are unsigned integers, so the numbers must be whole
                                 // and not negative to come back the same.
                                 b.src = static_cast<unsigned int>(f[0]);
                                 b.dst = static_cast<unsigned int>(f[1]);
                                 return b;
                             },
                             2),
        makeCodec<AffineTransform>(
            "affinetransform", luaval_to_affinetransform, affinetransform_to_luaval,
            [](const AffineTransform& t) { return F{t.a, t.b, t.c, t.d, t.tx, t.ty}; },
            [](const F& f) {
                AffineTransform t;
                // The order must match the flatten function above, or a round trip would swap
                // fields.
                t.a = f[0]; t.b = f[1]; t.c = f[2]; t.d = f[3]; t.tx = f[4]; t.ty = f[5];
                return t;
            },
            6),
        makeCodec<Mat4>("mat4", luaval_to_mat4, mat4_to_luaval, [](const Mat4& m) { return F(m.m, m.m + 16); },
                        [](const F& f) {
                            Mat4 m;
                            // Copies the elements in storage order, the same order in which
                            // flatten reads the array.
                            for (int i = 0; i < 16; ++i)
                                m.m[i] = static_cast<float>(f[i]);
                            return m;
                        },
                        16),
    };
    return codecs;
}

// The codec's reader as a probe: starts from all fields 42.
inline ReaderProbe codecProbe(const StructCodec& codec)
{
    // The codec is captured by copy, so the probe does not depend on the argument's lifetime.
    return {codec.name, [codec](lua_State* L, int index, bool* untouched) {
                // 42 fits a uint8_t and is exact as a float, so it survives build and flatten in
                // every struct and the comparison can be exact. A reader that wrote 42 itself
                // would count as untouched.
                const std::vector<double> start(codec.fields, 42.0);
                std::vector<double> flat = start;
                const bool ok = codec.read(L, index, &flat);
                *untouched = flat == start;
                return ok;
            }};
}

inline const StructCodec& codecNamed(const std::string& name)
{
    for (const StructCodec& codec : structCodecs())
        if (codec.name == name)
            return codec;
    // A misspelt name stops the test here instead of returning some other codec.
    throw std::invalid_argument(name);
}
