/*
 * Defines small value types for colours, blend modes, acceleration samples and text drawing
 * settings. Colours come in byte layouts (0..255) and a float layout (normally 0..1), and explicit
 * constructors convert between them, so a change that loses precision or alpha has to be written
 * out. Conversions that read a struct defined further down are declared first and defined inline
 * once that struct is complete. The text settings nest by value: a font definition carries its own
 * shadow and stroke, so copying it copies them too.
 */
#pragma once

#include <cstdint>
#include <string>

#include "engine/math/Math.h"

namespace cocos2d {

struct Color4B;
struct Color4F;

struct Color3B
{
    uint8_t r = 0, g = 0, b = 0;

    constexpr Color3B() = default;
    constexpr Color3B(uint8_t red, uint8_t green, uint8_t blue) : r(red), g(green), b(blue) {}
    explicit Color3B(const Color4B& c);
    explicit Color3B(const Color4F& c);

    bool operator==(const Color3B& o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const Color3B& o) const { return !(*this == o); }
    bool equals(const Color3B& o) const { return *this == o; }

    static const Color3B WHITE, YELLOW, BLUE, GREEN, RED, MAGENTA, BLACK, ORANGE, GRAY;
};

struct Color4B
{
    // A default Color4B is fully transparent black, whereas one built from a Color3B gets alpha
    // 255 unless told otherwise.
    uint8_t r = 0, g = 0, b = 0, a = 0;

    constexpr Color4B() = default;
    constexpr Color4B(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) : r(red), g(green), b(blue), a(alpha) {}
    explicit Color4B(const Color3B& c, uint8_t alpha = 255) : r(c.r), g(c.g), b(c.b), a(alpha) {}
    explicit Color4B(const Color4F& c);

    bool operator==(const Color4B& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    bool operator!=(const Color4B& o) const { return !(*this == o); }

    static const Color4B WHITE, YELLOW, BLUE, GREEN, RED, MAGENTA, BLACK, ORANGE, GRAY;
};

struct Color4F
{
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;

    constexpr Color4F() = default;
    constexpr Color4F(float red, float green, float blue, float alpha) : r(red), g(green), b(blue), a(alpha) {}
    // Dividing by 255 maps a byte onto 0..1, so 51 becomes 0.2 and 255 becomes exactly 1. Alpha is
    // taken as given, already a float.
    explicit Color4F(const Color3B& c, float alpha = 1.0f) : r(c.r / 255.0f), g(c.g / 255.0f), b(c.b / 255.0f), a(alpha) {}
    explicit Color4F(const Color4B& c) : r(c.r / 255.0f), g(c.g / 255.0f), b(c.b / 255.0f), a(c.a / 255.0f) {}

    // Exact float comparison: values that differ by a rounding step are unequal, and a colour with
    // a NaN channel is not even equal to itself.
    bool operator==(const Color4F& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    bool operator!=(const Color4F& o) const { return !(*this == o); }

    static const Color4F WHITE, YELLOW, BLUE, GREEN, RED, MAGENTA, BLACK, ORANGE, GRAY;
};

// Alpha is dropped without scaling the other channels: (200, 100, 50, 0) becomes (200, 100, 50).
inline Color3B::Color3B(const Color4B& c) : r(c.r), g(c.g), b(c.b) {}
// A float channel as a byte: what lies outside 0..1 (a script's 2, -5 or
// 1e38) is held at its end, as converting it is undefined; NaN is 0.
inline uint8_t colorByte(float channel)
{
    // The cast truncates, so 0.5 gives 127.5 and then 127. NaN fails the first comparison and so
    // takes the 0 branch.
    return channel > 0.0f ? (channel < 1.0f ? static_cast<uint8_t>(channel * 255) : uint8_t(255)) : uint8_t(0);
}
inline Color3B::Color3B(const Color4F& c) : r(colorByte(c.r)), g(colorByte(c.g)), b(colorByte(c.b)) {}
inline Color4B::Color4B(const Color4F& c) : r(colorByte(c.r)), g(colorByte(c.g)), b(colorByte(c.b)), a(colorByte(c.a))
{
}

// The blend factors, by the numbers GL gives them: scripts set a BlendFunc's
// factors as those numbers.
struct BlendFactor
{
    // An unscoped enum with a fixed unsigned type, so a factor assigns to a BlendFunc field
    // without a cast, while the struct keeps the names scoped.
    enum : unsigned int
    {
        ZERO = 0,
        ONE = 1,
        SRC_COLOR = 0x0300,
        ONE_MINUS_SRC_COLOR = 0x0301,
        SRC_ALPHA = 0x0302,
        ONE_MINUS_SRC_ALPHA = 0x0303,
        DST_ALPHA = 0x0304,
        ONE_MINUS_DST_ALPHA = 0x0305,
        DST_COLOR = 0x0306,
        ONE_MINUS_DST_COLOR = 0x0307,
        SRC_ALPHA_SATURATE = 0x0308,
    };
};

struct BlendFunc
{
    // The default pair suits colours already multiplied by their alpha: the source is added whole
    // and the destination fades by the source alpha.
    unsigned int src = BlendFactor::ONE;
    unsigned int dst = BlendFactor::ONE_MINUS_SRC_ALPHA;

    bool operator==(const BlendFunc& o) const { return src == o.src && dst == o.dst; }
    bool operator!=(const BlendFunc& o) const { return !(*this == o); }
    // Orders by src, then by dst on a tie. This is a strict order that agrees with ==, so a
    // BlendFunc can serve as a key in a sorted container.
    bool operator<(const BlendFunc& o) const { return src < o.src || (src == o.src && dst < o.dst); }

    static const BlendFunc DISABLE;
    static const BlendFunc ALPHA_PREMULTIPLIED;
    static const BlendFunc ALPHA_NON_PREMULTIPLIED;
    static const BlendFunc ADDITIVE;
};

// Device acceleration in g, with its time stamp in seconds.
struct Acceleration
{
    double x = 0.0, y = 0.0, z = 0.0;
    double timestamp = 0.0;
};

enum class TextHAlignment { LEFT, CENTER, RIGHT };
enum class TextVAlignment { TOP, CENTER, BOTTOM };

struct Tex2F
{
    float u = 0.0f, v = 0.0f;
};

struct FontShadow
{
    bool _shadowEnabled = false;
    Size _shadowOffset;
    float _shadowBlur = 0.0f;
    float _shadowOpacity = 0.0f;
};

struct FontStroke
{
    bool _strokeEnabled = false;
    Color3B _strokeColor{0, 0, 0};
    uint8_t _strokeAlpha = 255;
    float _strokeSize = 0.0f;
};

struct FontDefinition
{
    std::string _fontName;
    int _fontSize = 0;
    TextHAlignment _alignment = TextHAlignment::CENTER;
    TextVAlignment _vertAlignment = TextVAlignment::TOP;
    Size _dimensions;
    Color3B _fontFillColor{255, 255, 255};
    uint8_t _fontAlpha = 255;
    FontShadow _shadow;
    FontStroke _stroke;
    bool _enableWrap = true;
    int _overflow = 0; // a LabelOverflow value (engine/text/TextLayout.h)
};

} // namespace cocos2d
