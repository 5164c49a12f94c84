#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/Types.h"

namespace cocos2d {

// Text drawn into memory: RGBA8888 with premultiplied alpha, rows top to
// bottom. What Texture2D::initWithString uploads.
struct TextBitmap
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
    bool premultipliedAlpha = true;
    // The text box inside the bitmap (the rest is stroke and shadow), pixels
    // from the top-left corner: where the label's content lies.
    int boxLeft = 0, boxTop = 0, boxWidth = 0, boxHeight = 0;
};

// Draws `text` (UTF-8) as `definition` describes: the system font of its
// face name, its size, alignment, dimensions, wrapping and overflow; ink of
// the fill colour, the stroke around it and the shadow beneath. The bitmap
// is the text box, grown by the stroke on every side and by the shadow's
// offset on its side. False (with one log line) for an unusable font or
// size; false without a line for text with no extent. Main thread only
// (it shares the font atlases of the labels). The shadow takes
// `shadowColor` at the definition's shadow opacity.
bool renderStringToBitmap(const std::string& text, const FontDefinition& definition, TextBitmap& out,
                          const Color3B& shadowColor = Color3B(0, 0, 0));

} // namespace cocos2d
