#pragma once

#include <string>

#include "engine/math/Geometry.h"

namespace cocos2d {

// The text forms property lists use: "{x,y}", "{w,h}" and "{{x,y},{w,h}}".
// Text that does not parse gives zeros.
Vec2 PointFromString(const std::string& text);
Size SizeFromString(const std::string& text);
Rect RectFromString(const std::string& text);

} // namespace cocos2d
