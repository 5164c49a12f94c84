#pragma once

#include <string>

#include "engine/math/Vec2.h"
#include "engine/text/Font.h"

namespace cocos2d {

class BMFontConfiguration;

// A bitmap font: letters and kerning from a BMFont configuration, drawn
// from its page images. `imageOffset` shifts every letter's rectangle
// (fonts packed into a larger image).
class FontFNT : public Font
{
public:
    // Autoreleased, or null with one log line.
    static FontFNT* create(const std::string& fntFile, const Vec2& imageOffset = Vec2::ZERO);
    // Over a configuration already parsed (retained); autoreleased.
    static FontFNT* createWithConfiguration(BMFontConfiguration* configuration, const Vec2& imageOffset = Vec2::ZERO);
    ~FontFNT() override;

    FontAtlas* newFontAtlas() override;
    int getHorizontalKerning(char32_t left, char32_t right) const override;
    bool hasKerning() const override;
    float getAscender() const override;

    BMFontConfiguration* getConfiguration() const { return _configuration; }
    const Vec2& getImageOffset() const { return _imageOffset; }

private:
    FontFNT(BMFontConfiguration* configuration, const Vec2& imageOffset);

    BMFontConfiguration* _configuration;
    Vec2 _imageOffset;
};

} // namespace cocos2d
