#pragma once

// The opaque colours pixel tests paint and read back. One definition for
// every test file: test files are compiled together in batches, where a
// colour of each file's own would meet another file's of the same name.

#include "engine/base/Types.h"

namespace pixel_colors {

inline const cocos2d::Color4B kRed(255, 0, 0, 255);
inline const cocos2d::Color4B kGreen(0, 255, 0, 255);
inline const cocos2d::Color4B kBlue(0, 0, 255, 255);
inline const cocos2d::Color4B kWhite(255, 255, 255, 255);
inline const cocos2d::Color4B kBlack(0, 0, 0, 255);

} // namespace pixel_colors
