/*
 * Adapts a parsed BMFont configuration to the Font interface. The font keeps a reference to the
 * configuration from constructor to destructor and answers kerning and ascender queries straight
 * from it. newFontAtlas copies the pages and letter rectangles into an atlas, shifted by the image
 * offset.
 */
#include "engine/text/FontFNT.h"

#include "engine/text/BMFontConfiguration.h"
#include "engine/text/FontAtlas.h"

namespace cocos2d {

FontFNT* FontFNT::create(const std::string& fntFile, const Vec2& imageOffset)
{
    BMFontConfiguration* configuration = BMFontConfiguration::create(fntFile);
    return configuration ? createWithConfiguration(configuration, imageOffset) : nullptr;
}

// The configuration must not be null, as the constructor retains it unchecked; create tests for
// that first.
FontFNT* FontFNT::createWithConfiguration(BMFontConfiguration* configuration, const Vec2& imageOffset)
{
    auto* font = new FontFNT(configuration, imageOffset);
    font->autorelease();
    return font;
}

FontFNT::FontFNT(BMFontConfiguration* configuration, const Vec2& imageOffset)
    : _configuration(configuration), _imageOffset(imageOffset)
{
    _configuration->retain();
}

FontFNT::~FontFNT()
{
    _configuration->release();
}

int FontFNT::getHorizontalKerning(char32_t left, char32_t right) const
{
    return _configuration->getKerningAmount(left, right);
}

bool FontFNT::hasKerning() const
{
    return _configuration->getKerningCount() > 0;
}

float FontFNT::getAscender() const
{
    return static_cast<float>(_configuration->getBase());
}

FontAtlas* FontFNT::newFontAtlas()
{
    auto* atlas = new FontAtlas(this);
    atlas->setLineHeight(static_cast<float>(_configuration->getCommonHeight()));
    // Letters below store def.page as their texture ID unchanged, so the pages are added in the
    // configuration's own order.
    for (const std::string& page : _configuration->getPageFiles())
        atlas->addImagePage(page, _configuration->getScaleW(), _configuration->getScaleH());
    for (const auto& entry : _configuration->getFontDefDictionary()) {
        const BMFontDef& def = entry.second;
        FontLetterDefinition letter;
        // Only the position moves: a letter at (10, 20) with offset (100, 0) is read from (110,
        // 20) at the same size.
        letter.U = def.rect.origin.x + _imageOffset.x;
        letter.V = def.rect.origin.y + _imageOffset.y;
        letter.width = def.rect.size.width;
        letter.height = def.rect.size.height;
        letter.offsetX = def.xOffset;
        letter.offsetY = def.yOffset;
        letter.xAdvance = def.xAdvance;
        // A letter with no area, such as a space, points at no page but stays valid, so its
        // advance still counts.
        letter.textureID = letter.width > 0 && letter.height > 0 ? def.page : -1;
        letter.validDefinition = true;
        atlas->addLetterDefinition(entry.first, letter);
    }
    return atlas;
}

} // namespace cocos2d
