#pragma once

#include <string>

#include "engine/math/Geometry.h"
#include "engine/text/Font.h"

namespace cocos2d {

// A character map: an image cut into fixed cells, left to right and top to
// bottom, holding consecutive characters from `startCharMap` on. Each cell
// is one letter whose advance is the cell width (`LabelAtlas` and the
// character-map labels).
//
// The property-list form is a dictionary with "version" (1),
// "textureFilename" (the image, relative to the plist), "itemWidth",
// "itemHeight" (cell size in pixels) and "firstChar" (the first
// character's code).
class FontCharMap : public Font
{
public:
    static constexpr int kMaxCells = 65536;

    // Each factory gives an autoreleased font, or null with one log line.
    static FontCharMap* create(const std::string& plistFile);
    // A PNG image found through FileUtils; its size is read from its header.
    static FontCharMap* create(const std::string& imageFile, int itemWidth, int itemHeight, int startCharMap);
    // An image already loaded elsewhere (a texture): its key and pixel size.
    static FontCharMap* createWithImageSize(const std::string& imageKey, const Size& imageSize, int itemWidth,
                                            int itemHeight, int startCharMap);

    FontAtlas* newFontAtlas() override;
    float getBlankAdvance() const override { return static_cast<float>(_itemWidth); }

    const std::string& getImageFile() const { return _imageFile; }
    int getItemWidth() const { return _itemWidth; }
    int getItemHeight() const { return _itemHeight; }
    int getStartChar() const { return _startChar; }
    int getImageWidth() const { return _imageWidth; }
    int getImageHeight() const { return _imageHeight; }

    // Width and height of a PNG from its header bytes; false when `bytes`
    // do not start a PNG.
    static bool readPngSize(const unsigned char* bytes, size_t size, int& width, int& height);

private:
    FontCharMap() = default;
    bool init(const std::string& imageFile, int imageWidth, int imageHeight, int itemWidth, int itemHeight,
              int startCharMap);

    std::string _imageFile;
    int _imageWidth = 0, _imageHeight = 0;
    int _itemWidth = 0, _itemHeight = 0;
    int _startChar = 0;
};

} // namespace cocos2d
