/*
 * Turns an image of equal cells into a font whose letters are those cells. The plist factory reads
 * the cell data and hands over to the image factory, which takes the pixel size from the PNG
 * header without decoding the image; createWithImageSize skips both steps. All of them end in
 * init, which alone checks the numbers and stores them. newFontAtlas then relies on those checks
 * when it divides by the cell size and lays out the letters.
 */
#include "engine/text/FontCharMap.h"

#include <cstring>

#include "engine/base/Data.h"
#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"
#include "engine/text/FontAtlas.h"
#include "engine/text/ResourceLookup.h"

namespace cocos2d {
namespace {

// Largest side in pixels, applied to images and cells alike. It keeps the cell count in init, at
// most 16384 * 16384, well within a long.
constexpr int kMaxImageSide = 16384;

// The image a property list names stays in the list's folder: a relative
// name without a ".." step.
bool staysInFolder(const std::string& name)
{
    // A leading slash or backslash would make the name absolute.
    if (name.empty() || name[0] == '/' || name[0] == '\\')
        return false;
    size_t start = 0;
    // Compares whole path steps, with both slashes as separators: "a/../b.png" is refused at its
    // second step, while "a..b.png" passes because no step equals "..". The last step ends at the
    // name's end, which moves start past size() and stops the loop.
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = name.size();
        if (name.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

FontCharMap* finish(FontCharMap* font, bool initialised)
{
    return autoreleaseIfInitialised(font, initialised);
}

} // namespace

// Writes width and height only on success. The 24 bytes required are the 8-byte signature plus
// four 4-byte fields, so the reads at offsets 16 and 20 stay inside the buffer.
bool FontCharMap::readPngSize(const unsigned char* bytes, size_t size, int& width, int& height)
{
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Signature, then the IHDR chunk: length, type, width, height (big-endian).
    if (!bytes || size < 24 || std::memcmp(bytes, kSignature, 8) != 0 || std::memcmp(bytes + 12, "IHDR", 4) != 0)
        return false;
    // Each byte is widened before the shift, so a high first byte cannot overflow an int. Bytes 00
    // 00 01 00 give 256.
    auto be32 = [](const unsigned char* p) {
        return (static_cast<unsigned long>(p[0]) << 24) | (static_cast<unsigned long>(p[1]) << 16) |
               (static_cast<unsigned long>(p[2]) << 8) | p[3];
    };
    unsigned long w = be32(bytes + 16), h = be32(bytes + 20);
    // Checked while still unsigned, so the casts to int below cannot change the value.
    if (w == 0 || h == 0 || w > kMaxImageSide || h > kMaxImageSide)
        return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

FontCharMap* FontCharMap::create(const std::string& plistFile)
{
    std::string fullPath = text::findResourceFile(plistFile, "Character map");
    if (fullPath.empty())
        return nullptr;
    FileUtils* files = FileUtils::getInstance();
    ValueMap dict = files->getValueMapFromFile(fullPath);
    // A missing key reads as -1, which fails the version test here, or the cell and first
    // character tests in init.
    auto number = [&dict](const char* key) {
        auto it = dict.find(key);
        return it == dict.end() ? -1 : it->second.asInt();
    };
    auto texture = dict.find("textureFilename");
    if (number("version") != 1 || texture == dict.end() || texture->second.asString().empty()) {
        log("-----FontCharMap: not a version 1 character map: %s----", fullPath.c_str());
        return nullptr;
    }
    if (!staysInFolder(texture->second.asString())) {
        log("-----FontCharMap: the image of %s lies outside its folder----", fullPath.c_str());
        return nullptr;
    }
    // The image name is resolved against the plist's own location, not searched for by itself.
    std::string image = files->fullPathFromRelativeFile(texture->second.asString(), fullPath);
    return create(image, number("itemWidth"), number("itemHeight"), number("firstChar"));
}

FontCharMap* FontCharMap::create(const std::string& imageFile, int itemWidth, int itemHeight, int startCharMap)
{
    std::string fullPath = text::findResourceFile(imageFile, "Character map image");
    if (fullPath.empty())
        return nullptr;
    Data bytes = FileUtils::getInstance()->getDataFromFile(fullPath);
    int width = 0, height = 0;
    if (!readPngSize(bytes.getBytes(), static_cast<size_t>(bytes.getSize() > 0 ? bytes.getSize() : 0), width, height)) {
        log("-----FontCharMap: not a usable PNG image: %s----", fullPath.c_str());
        return nullptr;
    }
    auto* font = new FontCharMap();
    return finish(font, font->init(fullPath, width, height, itemWidth, itemHeight, startCharMap));
}

FontCharMap* FontCharMap::createWithImageSize(const std::string& imageKey, const Size& imageSize, int itemWidth,
                                              int itemHeight, int startCharMap)
{
    auto* font = new FontCharMap();
    return finish(font, font->init(imageKey, static_cast<int>(imageSize.width), static_cast<int>(imageSize.height),
                                   itemWidth, itemHeight, startCharMap));
}

bool FontCharMap::init(const std::string& imageFile, int imageWidth, int imageHeight, int itemWidth, int itemHeight,
                       int startCharMap)
{
    // Both cell sides are known to be positive before the division below, and at least one whole
    // cell fits the image. Nothing is stored until every check has passed.
    if (itemWidth <= 0 || itemHeight <= 0 || itemWidth > kMaxImageSide || itemHeight > kMaxImageSide ||
        imageWidth < itemWidth || imageHeight < itemHeight || imageWidth > kMaxImageSide ||
        imageHeight > kMaxImageSide || startCharMap < 0 || startCharMap > 0x10FFFF) {
        log("-----FontCharMap: bad cells %dx%d from %d in a %dx%d image: %s----", itemWidth, itemHeight, startCharMap,
            imageWidth, imageHeight, imageFile.c_str());
        return false;
    }
    // Only whole cells count: a 100x50 image with 16x16 cells has 6 columns and 3 rows, so 18
    // cells, and the strips left over at the right and bottom are ignored.
    long cells = static_cast<long>(imageWidth / itemWidth) * (imageHeight / itemHeight);
    if (cells > kMaxCells) {
        log("-----FontCharMap: %ld cells, more than %d: %s----", cells, kMaxCells, imageFile.c_str());
        return false;
    }
    _imageFile = imageFile;
    _imageWidth = imageWidth;
    _imageHeight = imageHeight;
    _itemWidth = itemWidth;
    _itemHeight = itemHeight;
    _startChar = startCharMap;
    return true;
}

FontAtlas* FontCharMap::newFontAtlas()
{
    auto* atlas = new FontAtlas(this);
    atlas->setLineHeight(static_cast<float>(_itemHeight));
    int page = atlas->addImagePage(_imageFile, _imageWidth, _imageHeight);
    const int columns = _imageWidth / _itemWidth;
    const int rows = _imageHeight / _itemHeight;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            // Codes run on from row to row: starting at 32 with 6 columns, row 1 column 2 is 32 +
            // 6 + 2 = 40.
            long code = static_cast<long>(_startChar) + row * columns + column;
            // init accepts a first character near the end of Unicode, so the grid may run past it;
            // the cells from there on get no letter.
            if (code > 0x10FFFF)
                return atlas;
            FontLetterDefinition letter;
            letter.U = static_cast<float>(column * _itemWidth);
            letter.V = static_cast<float>(row * _itemHeight);
            letter.width = static_cast<float>(_itemWidth);
            letter.height = static_cast<float>(_itemHeight);
            letter.xAdvance = static_cast<float>(_itemWidth);
            letter.textureID = page;
            letter.validDefinition = true;
            atlas->addLetterDefinition(static_cast<char32_t>(code), letter);
        }
    }
    return atlas;
}

} // namespace cocos2d
