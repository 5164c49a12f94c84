/*
 * Lays text out as textured quads, one fixed-size cell of a grid image per character. The create
 * calls and the file-based initialisers all lead to the texture-based initWithString, which checks
 * the cell size, prepares the atlas and then calls setString. That decodes the UTF-8 text and has
 * updateAtlasValues rebuild the quads from the decoded characters. Later text changes need only
 * setString, as the texture, cell size and start character are kept.
 */
#include "engine/2d/labels/LabelAtlas.h"

#include <cstdio>
#include <vector>

#include "engine/2d/Director.h"
#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureAtlas.h"
#include "engine/renderer/TextureCache.h"
#include "engine/text/FontCharMap.h"
#include "engine/text/TextEncoding.h"

namespace cocos2d {
namespace {

} // namespace

LabelAtlas::LabelAtlas()
{
    _ignoreAnchorPointForPosition = false;
}

LabelAtlas* LabelAtlas::create()
{
    auto* label = new LabelAtlas();
    return autoreleaseIfInitialised(label, label->init());
}

LabelAtlas* LabelAtlas::create(const std::string& string, const std::string& charMapFile, int itemWidth,
                               int itemHeight, int startCharMap)
{
    auto* label = new LabelAtlas();
    return autoreleaseIfInitialised(
        label,
        label->initWithString(string, charMapFile, itemWidth, itemHeight, startCharMap));
}

LabelAtlas* LabelAtlas::create(const std::string& string, const std::string& fntFile)
{
    auto* label = new LabelAtlas();
    return autoreleaseIfInitialised(label, label->initWithString(string, fntFile));
}

bool LabelAtlas::initWithString(const std::string& string, const std::string& charMapFile, int itemWidth,
                                int itemHeight, int startCharMap)
{
    TextureCache* cache = Director::getInstance()->getTextureCache();
    const bool exists = FileUtils::getInstance()->isFileExist(charMapFile); // one log line, not the loader's
    Texture2D* texture = exists && cache ? cache->addImage(charMapFile) : nullptr;
    if (!texture) {
        log("-----LabelAtlas: no character map image '%s'-----", charMapFile.c_str());
        return false;
    }
    return initWithString(string, texture, itemWidth, itemHeight, startCharMap);
}

bool LabelAtlas::initWithString(const std::string& string, const std::string& fntFile)
{
    // The property list is read as the character-map fonts read it.
    FontCharMap* map = FontCharMap::create(fntFile);
    if (!map)
        return false;
    return initWithString(string, map->getImageFile(), map->getItemWidth(), map->getItemHeight(),
                          map->getStartChar());
}

bool LabelAtlas::initWithString(const std::string& string, Texture2D* texture, int itemWidth, int itemHeight,
                                int startCharMap)
{
    // This also guards the later divisions: a cell at least one pixel wide that fits in the
    // texture means the texture size is not zero.
    if (!texture || itemWidth <= 0 || itemHeight <= 0 || itemWidth > texture->getPixelsWide() ||
        itemHeight > texture->getPixelsHigh()) {
        log("-----LabelAtlas: cells of %d x %d do not fit the character map-----", itemWidth, itemHeight);
        return false;
    }
    // The byte count serves as the capacity. A UTF-8 character takes one byte or more, so the text
    // never needs more quads than this.
    if (!initWithTexture(texture, itemWidth, itemHeight, static_cast<int>(string.size())))
        return false;
    // Must be set before setString, which works out cell numbers from it.
    _mapStartChar = startCharMap;
    _string.clear();
    setString(string);
    return true;
}

void LabelAtlas::setString(const std::string& label)
{
    _string = label;
    _characters = text::decodeUtf8(label);
    updateAtlasValues();
    // Every decoded character counts towards the width, drawn or not: five characters of 12 pixels
    // give 60.
    setContentSize(Size(static_cast<float>(_characters.size() * static_cast<size_t>(_itemWidth)),
                        static_cast<float>(_itemHeight)));
}

void LabelAtlas::updateAtlasValues()
{
    Texture2D* texture = getTexture();
    if (!texture || _itemsPerRow <= 0)
        return;
    const float pw = static_cast<float>(texture->getPixelsWide()), ph = static_cast<float>(texture->getPixelsHigh());
    const int cells = _itemsPerRow * _itemsPerColumn;
    std::vector<V3F_C4B_T2F_Quad> quads;
    quads.reserve(_characters.size());
    for (size_t i = 0; i < _characters.size(); ++i) {
        // The subtraction is done in a wide signed type, so a character below the start goes
        // negative instead of wrapping. With a start of 48, 'A' (65) is cell 17.
        const long long cell = static_cast<long long>(_characters[i]) - _mapStartChar;
        if (cell < 0 || cell >= cells)
            continue; // keeps its width, draws nothing
        // The remainder gives the column and the quotient the row. With 16 cells of 16 pixels per
        // row in a 256-pixel-wide image, cell 17 is column 1, row 1, so u0 is 16 / 256 = 0.0625.
        const float u0 = static_cast<float>(cell % _itemsPerRow * _itemWidth) / pw;
        const float v0 = static_cast<float>(cell / _itemsPerRow * _itemHeight) / ph;
        const float u1 = u0 + _itemWidth / pw, v1 = v0 + _itemHeight / ph;
        // Uses the character's index, not the number of quads so far, which is what leaves the gap
        // for a skipped character.
        const float x = static_cast<float>(i * static_cast<size_t>(_itemWidth));
        const float w = static_cast<float>(_itemWidth), h = static_cast<float>(_itemHeight);
        V3F_C4B_T2F_Quad quad{};
        quad.bl.vertices = Vec3(x, 0, 0);
        quad.br.vertices = Vec3(x + w, 0, 0);
        quad.tl.vertices = Vec3(x, h, 0);
        quad.tr.vertices = Vec3(x + w, h, 0);
        // Image rows run downwards while node y runs upwards, so the smaller v goes to the top
        // corners.
        quad.tl.texCoords = Tex2F{u0, v0};
        quad.tr.texCoords = Tex2F{u1, v0};
        quad.bl.texCoords = Tex2F{u0, v1};
        quad.br.texCoords = Tex2F{u1, v1};
        quads.push_back(quad);
    }
    // The draw count follows the quads built, not the characters, so skipped characters and quads
    // left from a longer text are not drawn.
    _textureAtlas->setQuads(quads.data(), static_cast<ssize_t>(quads.size()));
    _quadsToDraw = static_cast<ssize_t>(quads.size());
}

std::string LabelAtlas::getDescription() const
{
    char text[96];
    std::snprintf(text, sizeof text, "<LabelAtlas | Tag = %d, Label = '%.40s'>", _tag, _string.c_str());
    return text;
}

} // namespace cocos2d
