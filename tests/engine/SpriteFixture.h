#pragma once

// Image and property-list files for the sprite, frame and animation tests.
//
// The picture used throughout is 4 x 2 pixels in four quadrants of 2 x 1:
// top left red, top right green, bottom left blue, bottom right white. The
// atlas (16 x 16) holds it three times: as it is at (0, 0), turned 90 degrees
// clockwise at (8, 0) (a 2 x 4 area), and at (0, 8) as the trimmed part of an
// 8 x 4 frame whose top left quarter it is.

#include <string>
#include <vector>

#include "engine/base/Types.h"
#include "engine/platform/Image.h"
#include "support/PixelColors.h"

namespace sprite_fixtures {

using pixel_colors::kBlue;
using pixel_colors::kGreen;
using pixel_colors::kRed;
using pixel_colors::kWhite;
const cocos2d::Color4B kClear(0, 0, 0, 0);

// The picture's pixel (x, y), y from the top.
inline cocos2d::Color4B picture(int x, int y)
{
    if (y == 0)
        return x < 2 ? kRed : kGreen;
    return x < 2 ? kBlue : kWhite;
}

// Writes an RGBA PNG of `pixels` (rows top first).
inline bool writePng(const std::string& path, const std::vector<cocos2d::Color4B>& pixels, int width, int height)
{
    auto* image = new cocos2d::Image();
    const bool ok = image->initWithRawData(reinterpret_cast<const unsigned char*>(pixels.data()),
                                           static_cast<ssize_t>(pixels.size() * 4), width, height, 8, false) &&
                    image->saveToFile(path, false);
    image->release();
    return ok;
}

inline std::vector<cocos2d::Color4B> atlasPixels()
{
    const int size = 16;
    std::vector<cocos2d::Color4B> pixels(size * size, kClear);
    auto put = [&](int x, int y, cocos2d::Color4B c) { pixels[static_cast<size_t>(y * size + x)] = c; };
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            put(x, y, picture(x, y));      // as it is
            put(x, 8 + y, picture(x, y)); // trimmed out of 8 x 4
        }
    // Turned clockwise: stored (sx, sy) shows the picture's (sy, 1 - sx).
    for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 2; ++sx)
            put(8 + sx, sy, picture(sy, 1 - sx));
    return pixels;
}

// The atlas's frames in the plist format 2 (textureFileName beside the list).
inline std::string atlasPlist(const std::string& textureFileName)
{
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>frames</key>
  <dict>
    <key>plain.png</key>
    <dict><key>frame</key><string>{{0,0},{4,2}}</string><key>offset</key><string>{0,0}</string>
      <key>rotated</key><false/><key>sourceSize</key><string>{4,2}</string></dict>
    <key>turned.png</key>
    <dict><key>frame</key><string>{{8,0},{4,2}}</string><key>offset</key><string>{0,0}</string>
      <key>rotated</key><true/><key>sourceSize</key><string>{4,2}</string></dict>
    <key>trimmed.png</key>
    <dict><key>frame</key><string>{{0,8},{4,2}}</string><key>offset</key><string>{-2,1}</string>
      <key>rotated</key><false/><key>sourceSize</key><string>{8,4}</string></dict>
  </dict>
  <key>metadata</key>
  <dict><key>format</key><integer>2</integer><key>textureFileName</key><string>)" +
           textureFileName + R"(</string></dict>
</dict>
</plist>
)";
}

} // namespace sprite_fixtures
