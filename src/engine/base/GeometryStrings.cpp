/*
 * Turns property-list text into points, sizes and rectangles through one shared number reader,
 * which treats braces and commas as mere separators. "{{1,2},{3,4}}" and "1,2,3,4" therefore give
 * the same rectangle.
 */
#include "engine/base/GeometryStrings.h"

#include <cstdlib>

namespace cocos2d {
namespace {

// Reads `count` numbers separated by commas and braces; false when fewer are there.
bool readNumbers(const std::string& text, float* out, int count)
{
    const char* p = text.c_str();
    for (int i = 0; i < count; ++i) {
        while (*p == '{' || *p == '}' || *p == ',' || *p == ' ' || *p == '\t')
            ++p;
        char* end = nullptr;
        const float value = std::strtof(p, &end);
        // strtof leaves `end` at `p` when it finds no number. For "{5}" the second pass stops
        // here, and the caller returns zeros, not (5,0).
        if (end == p)
            return false;
        out[i] = value;
        p = end;
    }
    return true;
}

} // namespace

Vec2 PointFromString(const std::string& text)
{
    float v[2] = {};
    return readNumbers(text, v, 2) ? Vec2(v[0], v[1]) : Vec2::ZERO;
}

Size SizeFromString(const std::string& text)
{
    float v[2] = {};
    return readNumbers(text, v, 2) ? Size(v[0], v[1]) : Size::ZERO;
}

Rect RectFromString(const std::string& text)
{
    float v[4] = {};
    return readNumbers(text, v, 4) ? Rect(v[0], v[1], v[2], v[3]) : Rect::ZERO;
}

} // namespace cocos2d
