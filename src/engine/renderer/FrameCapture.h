#pragma once

#include <functional>
#include <string>
#include <vector>

namespace cocos2d {
namespace utils {

// Reads the frame back at the end of the next rendered frame (after every
// other command, before the swap) and hands over its RGBA pixels, rows top
// first. Without GL the callback gets a 0 x 0 frame.
void captureFramePixels(const std::function<void(int width, int height, const std::vector<unsigned char>& rgba)>&
                            afterCaptured);

// The frame loop calls this once the frame is drawn (every camera's pass),
// before it is shown: the captures asked for read it then.
void frameDrawn();

// Saves the next frame to `filename` (a relative name goes under the
// writable path) through Image::saveToFile, then calls afterCaptured with the
// result and the path written.
void captureScreen(const std::function<void(bool succeed, const std::string& outputFile)>& afterCaptured,
                   const std::string& filename);

} // namespace utils
} // namespace cocos2d
