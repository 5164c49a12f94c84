#pragma once

#include <string>

#include "engine/ui/UIWidget.h"

namespace cocos2d {

class Sprite;

namespace ui {

class Scale9Sprite;

// Where a texture comes from: a file (LOCAL) or a sprite frame (PLIST).
struct ResourceData
{
    int type = 0;
    std::string file;
};

ResourceData resourceOf(const std::string& file, Widget::TextureResType type);

// Gives the renderer the image of a file or sprite frame. An empty name
// clears it; a missing image clears it too and is logged once per name, so
// the widget shows nothing for that state. True when an image was loaded.
bool loadRendererTexture(Scale9Sprite* renderer, const std::string& file, Widget::TextureResType type);

// The part of a bar image a fill shows: `fraction` (0 to 1) of the image
// along x, kept from the left or, with fromRight, from the right.
struct BarImage
{
    Sprite* sprite = nullptr; // retained by the owner through retainBarImage
    Rect rect;
    bool rotated = false;
};

// Keeps the renderer's current image as the full bar (releasing the old one).
void retainBarImage(BarImage& bar, const Scale9Sprite* renderer);
void releaseBarImage(BarImage& bar);
// Shows that part of the bar at `size` (the full bar's size): cropped
// without nine-slice scaling, the whole image squeezed into the part with it.
void showBarPart(Scale9Sprite* renderer, const BarImage& bar, float fraction, bool fromRight, bool scale9,
                 const Size& size);

} // namespace ui
} // namespace cocos2d
