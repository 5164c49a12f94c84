/*
 * Hands out font atlases from one map, keyed by a string that spells out the source and the
 * settings that shape the atlas. Each getter builds its key and passes it to findOrMake with a
 * lambda that can make the font; the lambda runs only when the key is absent. The map stores raw
 * pointers, so the references held by callers decide how long an atlas lives, and releaseFontAtlas
 * has to drop the entry before the last reference goes.
 */
#include "engine/text/FontAtlasCache.h"

#include "engine/base/StringUtils.h"
#include "engine/platform/FileUtils.h"
#include "engine/text/FontAtlas.h"
#include "engine/text/FontCharMap.h"
#include "engine/text/FontFNT.h"
#include "engine/text/FontFreeType.h"

namespace cocos2d {
namespace {

// Atlases in use by key; the cache holds no reference of its own.
std::unordered_map<std::string, FontAtlas*>& atlases()
{
    static std::unordered_map<std::string, FontAtlas*> map;
    return map;
}

// The cached atlas for `key` with one more reference, or a new one from the
// font `makeFont` returns (autoreleased, or null).
template <class MakeFont>
FontAtlas* findOrMake(const std::string& key, MakeFont makeFont)
{
    auto it = atlases().find(key);
    if (it != atlases().end()) {
        it->second->retain();
        return it->second;
    }
    Font* font = makeFont();
    // A failed font leaves no entry behind, so the next request for the same key tries again.
    if (!font)
        return nullptr;
    // The new atlas starts with one reference, which passes to the caller; that is why this path
    // does not retain as a hit does.
    FontAtlas* atlas = font->newFontAtlas();
    if (atlas)
        atlases()[key] = atlas;
    return atlas;
}

} // namespace

FontAtlas* FontAtlasCache::getFontAtlasTTF(const std::string& fontFile, float fontSize, int outlineSize,
                                           bool distanceFieldEnabled)
{
    if (!FontFreeType::checkFontSize(fontSize, fontFile))
        return nullptr;
    std::string fullPath = fontFile.empty() ? std::string() : FileUtils::getInstance()->fullPathForFilename(fontFile);
    // The full path lets two names that resolve to one file share an atlas. A negative outline is
    // keyed as 0, just as FontFreeType::initWithFace treats it. Size 24.5 with no outline and
    // distance field on gives a key ending in "|24.5|0|1".
    std::string key = StringUtils::format("ttf|%s|%g|%d|%d", fullPath.c_str(), static_cast<double>(fontSize),
                                          outlineSize > 0 ? outlineSize : 0, distanceFieldEnabled ? 1 : 0);
    FontAtlas* atlas = findOrMake(key, [&] { return FontFreeType::create(fontFile, fontSize, outlineSize); });
    // The flag is part of the key, so on a hit this sets the same value again.
    if (atlas)
        atlas->setDistanceFieldEnabled(distanceFieldEnabled);
    return atlas;
}

FontAtlas* FontAtlasCache::getFontAtlasSystem(const std::string& family, float fontSize, int outlineSize)
{
    if (!FontFreeType::checkFontSize(fontSize, family))
        return nullptr;
    // The family name goes in as given, so two names that lead to the same installed font get
    // separate atlases.
    std::string key = StringUtils::format("sys|%s|%g|%d", family.c_str(), static_cast<double>(fontSize),
                                          outlineSize > 0 ? outlineSize : 0);
    return findOrMake(key, [&] { return FontFreeType::createWithFamily(family, fontSize, outlineSize); });
}

FontAtlas* FontAtlasCache::getFontAtlasFNT(const std::string& fntFile, const Vec2& imageOffset)
{
    std::string fullPath = fntFile.empty() ? std::string() : FileUtils::getInstance()->fullPathForFilename(fntFile);
    std::string key = StringUtils::format("fnt|%s|%g|%g", fullPath.c_str(), static_cast<double>(imageOffset.x),
                                          static_cast<double>(imageOffset.y));
    return findOrMake(key, [&] { return FontFNT::create(fntFile, imageOffset); });
}

FontAtlas* FontAtlasCache::getFontAtlasCharMap(const std::string& plistFile)
{
    std::string fullPath = plistFile.empty() ? std::string() : FileUtils::getInstance()->fullPathForFilename(plistFile);
    // Cell size and first character come from the plist itself, so its path alone identifies the
    // map.
    return findOrMake("map|" + fullPath, [&] { return FontCharMap::create(plistFile); });
}

FontAtlas* FontAtlasCache::getFontAtlasCharMap(const std::string& imageFile, int itemWidth, int itemHeight,
                                               int startCharMap)
{
    std::string fullPath = imageFile.empty() ? std::string() : FileUtils::getInstance()->fullPathForFilename(imageFile);
    std::string key = StringUtils::format("map|%s|%d|%d|%d", fullPath.c_str(), itemWidth, itemHeight, startCharMap);
    return findOrMake(key, [&] { return FontCharMap::create(imageFile, itemWidth, itemHeight, startCharMap); });
}

FontAtlas* FontAtlasCache::getFontAtlasCharMap(const std::string& imageKey, const Size& imageSize, int itemWidth,
                                               int itemHeight, int startCharMap)
{
    // The image is not looked up as a file here, so its stated size joins the key: one image key
    // with two sizes yields two atlases.
    std::string key = StringUtils::format("tex|%s|%gx%g|%d|%d|%d", imageKey.c_str(),
                                          static_cast<double>(imageSize.width), static_cast<double>(imageSize.height),
                                          itemWidth, itemHeight, startCharMap);
    return findOrMake(key, [&] {
        return FontCharMap::createWithImageSize(imageKey, imageSize, itemWidth, itemHeight, startCharMap);
    });
}

bool FontAtlasCache::releaseFontAtlas(FontAtlas* atlas)
{
    if (!atlas)
        return false;
    if (atlas->getReferenceCount() == 1) {
        // The entry is found by pointer, as the atlas's key is not at hand. It must go before the
        // release below, or the map would keep a pointer to a destroyed atlas.
        for (auto it = atlases().begin(); it != atlases().end(); ++it) {
            if (it->second == atlas) {
                atlases().erase(it);
                break;
            }
        }
        atlas->release();
        return true;
    }
    atlas->release();
    return false;
}

size_t FontAtlasCache::count()
{
    return atlases().size();
}

} // namespace cocos2d
