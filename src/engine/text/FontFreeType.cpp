/*
 * Loads scalable fonts through FreeType and turns characters into metrics and coverage bitmaps. A
 * font owns a list of faces: the first is the one asked for, later ones are fallbacks that
 * lookupGlyph adds when a character is missing. Measuring and rendering both go through findGlyph,
 * which remembers its answer per character, so they agree on face and glyph. A lock guards the
 * creation and destruction of FreeType objects, but glyph loading and the per-font tables have
 * none, so one font must not be used from two threads at once.
 */
#include "engine/text/FontFreeType.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_STROKER_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "engine/base/Data.h"
#include "engine/base/FiniteValue.h"
#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"
#include "engine/text/FontAtlas.h"
#include "engine/text/FontLookup.h"
#include "engine/text/ResourceLookup.h"
#include "engine/text/TextEncoding.h"

namespace cocos2d {
namespace {

// Upper limit in bytes, tested against the file size before anything is read into memory.
constexpr long kMaxFontFileSize = 64L * 1024 * 1024;
// Counts fallbacks only; the font's first face comes on top.
constexpr size_t kMaxFallbackFaces = 8;

// FreeType's library object is not thread-safe for face creation and
// destruction; one library and one lock serve the whole program.
std::mutex& freeTypeMutex()
{
    static std::mutex mutex;
    return mutex;
}

FT_Library freeTypeLibrary()
{
    // Runs once. A failure is remembered as null too, so it is logged a single time and every
    // later loadFace fails.
    static FT_Library library = [] {
        FT_Library made = nullptr;
        if (FT_Init_FreeType(&made) != 0) {
            log("-----FreeType: initialisation failed----");
            return static_cast<FT_Library>(nullptr);
        }
        return made;
    }();
    return library;
}

// Font file bytes shared by every face made from them, read once through
// FileUtils and freed with the last face.
std::shared_ptr<Data> fontFileBytes(const std::string& fullPath)
{
    static std::mutex mutex;
    static std::unordered_map<std::string, std::weak_ptr<Data>> cache;
    // Held during the read as well, so two threads that want the same file do not both load it.
    std::lock_guard<std::mutex> lock(mutex);
    // The cache holds weak pointers: once the last face using the bytes is gone, lock() gives null
    // and the file is read again.
    if (auto cached = cache[fullPath].lock())
        return cached;
    FileUtils* files = FileUtils::getInstance();
    long size = files->getFileSize(fullPath);
    if (size <= 0 || size > kMaxFontFileSize) {
        log("-----FontFreeType: unusable font file (size %ld): %s----", size, fullPath.c_str());
        return nullptr;
    }
    auto bytes = std::make_shared<Data>(files->getDataFromFile(fullPath));
    if (bytes->isNull()) {
        log("-----FontFreeType: cannot read font file: %s----", fullPath.c_str());
        return nullptr;
    }
    cache[fullPath] = bytes;
    return bytes;
}

// Decides by extension, ignoring case: "Title.TTF" counts as a file, "Title" or "Title.old" as a
// family name.
bool looksLikeFontFile(const std::string& name)
{
    auto dot = name.rfind('.');
    if (dot == std::string::npos)
        return false;
    std::string ext = name.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == "ttf" || ext == "ttc" || ext == "otf" || ext == "otc";
}

// FreeType's 26.6 values count 64ths of a pixel: 96 becomes 1.5.
float fromFixed(FT_Pos value)
{
    return static_cast<float>(value) / 64.0f;
}

// Copies an 8-bit FreeType bitmap (either row order) into `out`.
void copyCoverage(const FT_Bitmap& bitmap, std::vector<uint8_t>& out)
{
    // The output is packed without row padding, so its rows are width bytes apart whatever the
    // source pitch is.
    out.resize(static_cast<size_t>(bitmap.width) * bitmap.rows);
    if (out.empty() || !bitmap.buffer)
        return; // a glyph without pixels, which a font may give even a visible character
    for (unsigned row = 0; row < bitmap.rows; ++row) {
        // A negative pitch means the rows are stored bottom up: for 10 rows, output row 0 comes
        // from stored row 9.
        const unsigned char* src = bitmap.pitch >= 0
                                       ? bitmap.buffer + static_cast<size_t>(row) * bitmap.pitch
                                       : bitmap.buffer + static_cast<size_t>(bitmap.rows - 1 - row) * -bitmap.pitch;
        std::memcpy(out.data() + static_cast<size_t>(row) * bitmap.width, src, bitmap.width);
    }
}

} // namespace

// Shared by getAdvance and renderGlyph so that the measured advance equals the drawn one. Embedded
// bitmaps are skipped in favour of outlines.
const int FontFreeType::kLoadFlags = FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP;

bool FontFreeType::checkFontSize(float fontSize, const std::string& fontName)
{
    if (!acceptFinite("font size", {fontSize}))
        return false;
    if (fontSize > 0 && fontSize <= kMaxFontSize)
        return true;
    log("-----Font size %g refused for \"%s\" (0 < size <= %g)----", static_cast<double>(fontSize), fontName.c_str(),
        static_cast<double>(kMaxFontSize));
    return false;
}

FontFreeType* FontFreeType::create(const std::string& fontFile, float fontSize, int outlineSize)
{
    if (!checkFontSize(fontSize, fontFile))
        return nullptr;
    std::string fullPath = text::findResourceFile(fontFile, "Font file");
    if (fullPath.empty())
        return nullptr;
    auto* font = new FontFreeType();
    return autoreleaseIfInitialised(font, font->initWithFace(fullPath, 0, fontSize, outlineSize, ""));
}

FontFreeType* FontFreeType::createWithFamily(const std::string& family, float fontSize, int outlineSize)
{
    if (!checkFontSize(fontSize, family))
        return nullptr;
    // A name that looks like a file is tried as one first; if no such file is found, it still gets
    // its chance as a family name.
    if (looksLikeFontFile(family)) {
        std::string fullPath = FileUtils::getInstance()->fullPathForFilename(family);
        if (!fullPath.empty()) {
            auto* font = new FontFreeType();
            return autoreleaseIfInitialised(font, font->initWithFace(fullPath, 0, fontSize, outlineSize, ""));
        }
    }
    text::FontFaceLocation location = text::FontLookup::findFamily(family);
    if (!location.valid()) {
        log("-----FontFreeType: no installed font for family \"%s\"----", family.c_str());
        return nullptr;
    }
    auto* font = new FontFreeType();
    // The family asked for is passed on, so fallback searches use it rather than the name stored
    // in the face that was found.
    return autoreleaseIfInitialised(font,
                                    font->initWithFace(location.path, location.index, fontSize, outlineSize, family));
}

FontFreeType::~FontFreeType()
{
    // Faces are closed here in the body, while _faces still holds the bytes they read from; the
    // members are destroyed only afterwards.
    std::lock_guard<std::mutex> lock(freeTypeMutex());
    if (_stroker)
        FT_Stroker_Done(_stroker);
    for (LoadedFace& loaded : _faces)
        FT_Done_Face(loaded.face);
}

// Opens a face at the font's size and appends it to _faces. Returns its index there, or -1 after a
// log line with the list unchanged. _fontSize must be set beforehand. The lock is taken here and
// is not recursive, so a caller must not hold it.
int FontFreeType::loadFace(const std::string& fullPath, int faceIndex)
{
    std::shared_ptr<Data> bytes = fontFileBytes(fullPath);
    if (!bytes)
        return -1;
    std::lock_guard<std::mutex> lock(freeTypeMutex());
    FT_Library library = freeTypeLibrary();
    FT_Face face = nullptr;
    if (!library ||
        FT_New_Memory_Face(library, bytes->getBytes(), static_cast<FT_Long>(bytes->getSize()), faceIndex, &face) != 0) {
        log("-----FontFreeType: not a usable font: %s----", fullPath.c_str());
        return -1;
    }
    if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0 ||
        FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(_fontSize * 64)), 72, 72) != 0) {
        log("-----FontFreeType: font without Unicode map or scalable size: %s----", fullPath.c_str());
        // The face is not in _faces yet, so the destructor would not close it.
        FT_Done_Face(face);
        return -1;
    }
    _faces.push_back({std::move(bytes), face, fullPath, faceIndex});
    return static_cast<int>(_faces.size()) - 1;
}

bool FontFreeType::initWithFace(const std::string& fullPath, int faceIndex, float fontSize, int outlineSize,
                                const std::string& fallbackFamily)
{
    if (outlineSize > kMaxOutlineSize) {
        log("-----FontFreeType: outline size %d refused (at most %d)----", outlineSize, kMaxOutlineSize);
        return false;
    }
    _fontSize = fontSize;
    _outlineSize = std::max(outlineSize, 0);
    // On a new font the first face lands at index 0; any other result is a failure.
    if (loadFace(fullPath, faceIndex) != 0)
        return false;
    FT_Face face = _faces[0].face;
    _fontFile = fullPath;
    _familyName = face->family_name ? face->family_name : "";
    _fallbackFamily = fallbackFamily.empty() ? _familyName : fallbackFamily;
    const FT_Size_Metrics& metrics = face->size->metrics;
    // Rounded outwards to whole pixels and then widened by the outline: an ascender of 11.3 with
    // outline 2 gives 14, a descender of -3.2 gives -6. The line height grows by the outline
    // twice, above and below.
    _ascender = std::ceil(fromFixed(metrics.ascender)) + _outlineSize;
    _descender = std::floor(fromFixed(metrics.descender)) - _outlineSize;
    _lineHeight = std::ceil(fromFixed(metrics.height)) + 2 * _outlineSize;
    if (_outlineSize > 0) {
        std::lock_guard<std::mutex> lock(freeTypeMutex());
        if (FT_Stroker_New(freeTypeLibrary(), &_stroker) != 0) {
            log("-----FontFreeType: no stroker for the outline----");
            return false;
        }
        // The radius is in 64ths of a pixel, so outline 2 becomes 128 and the border lies 2 pixels
        // out on each side.
        FT_Stroker_Set(_stroker, static_cast<FT_Fixed>(_outlineSize) * 64, FT_STROKER_LINECAP_ROUND,
                       FT_STROKER_LINEJOIN_ROUND, 0);
    }
    return true;
}

// Asks the loaded faces in order, so the main face wins and a fallback already open is used before
// another is searched for. FreeType's glyph index 0 means the face lacks the character. An empty
// slot tells findGlyph to substitute.
FontFreeType::GlyphSlot FontFreeType::lookupGlyph(char32_t c)
{
    for (size_t i = 0; i < _faces.size(); ++i)
        if (FT_UInt glyph = FT_Get_Char_Index(_faces[i].face, c))
            return {static_cast<int>(i), glyph};
    // The list includes the main face, so at 9 faces, the main one and 8 fallbacks, no more are
    // added.
    if (_faces.size() > kMaxFallbackFaces)
        return {};
    text::FontFaceLocation location = text::FontLookup::findForCharacter(_fallbackFamily, c);
    if (!location.valid())
        return {};
    for (const LoadedFace& loaded : _faces)
        if (loaded.path == location.path && loaded.index == location.index)
            return {}; // already asked, and it lacks the glyph after all
    // The index belongs in the key because one collection file can hold several faces, and one may
    // fail where another loads.
    const std::string faceKey = location.path + "#" + std::to_string(location.index);
    if (std::find(_refusedFallbacks.begin(), _refusedFallbacks.end(), faceKey) != _refusedFallbacks.end())
        return {};
    int added = loadFace(location.path, location.index);
    if (added < 0) {
        _refusedFallbacks.push_back(faceKey); // logged once, never read again
        return {};
    }
    FT_UInt glyph = FT_Get_Char_Index(_faces[static_cast<size_t>(added)].face, c);
    return glyph ? GlyphSlot{added, glyph} : GlyphSlot{};
}

// Tries the character, then the replacement character, then '?'. The recursion ends there, since
// '?' asks for no substitute. Whatever comes out, even an empty slot, is stored under the
// character, so a miss is not searched for again, not even after later fallbacks have been loaded.
FontFreeType::GlyphSlot FontFreeType::findGlyph(char32_t c)
{
    if (c < 0x20 || c == 0x7F)
        c = ' '; // control characters take the room of a space
    auto it = _slots.find(c);
    if (it != _slots.end())
        return it->second;
    GlyphSlot slot = lookupGlyph(c);
    if (slot.face < 0 && c != text::kReplacementCharacter && c != '?')
        slot = findGlyph(text::kReplacementCharacter);
    if (slot.face < 0 && c == text::kReplacementCharacter)
        slot = findGlyph('?');
    // The recursive calls above may have inserted entries and rehashed the table, so this is a
    // fresh insertion that does not reuse the iterator.
    _slots.emplace(c, slot);
    return slot;
}

// Reports the face that would really draw the character, which may be a fallback or the one
// supplying the substitute. Asking can itself load a fallback face.
std::string FontFreeType::getFontFileForChar(char32_t c)
{
    GlyphSlot slot = findGlyph(c);
    return slot.face < 0 ? std::string() : _faces[static_cast<size_t>(slot.face)].path;
}

// Leaves the outline out: the advance is that of the plain glyph. It is 0 when no face has the
// character or a substitute, or when loading fails.
float FontFreeType::getAdvance(char32_t c)
{
    GlyphSlot slot = findGlyph(c);
    if (slot.face < 0)
        return 0;
    FT_Face face = _faces[static_cast<size_t>(slot.face)].face;
    if (FT_Load_Glyph(face, slot.glyph, kLoadFlags) != 0)
        return 0;
    return fromFixed(face->glyph->advance.x);
}

bool FontFreeType::hasKerning() const
{
    return !_faces.empty() && FT_HAS_KERNING(_faces[0].face);
}

// Looks only in the main face, without findGlyph's substitution. A pair with a character that face
// lacks gets 0, since glyph indices from different faces cannot be compared.
int FontFreeType::getHorizontalKerning(char32_t left, char32_t right) const
{
    if (!hasKerning())
        return 0;
    FT_Face face = _faces[0].face;
    FT_UInt a = FT_Get_Char_Index(face, left);
    FT_UInt b = FT_Get_Char_Index(face, right);
    if (!a || !b)
        return 0;
    FT_Vector kerning{0, 0};
    if (FT_Get_Kerning(face, a, b, FT_KERNING_DEFAULT, &kerning) != 0)
        return 0;
    // From 64ths to whole pixels: -128 gives -2.
    return static_cast<int>(kerning.x >> 6);
}

// Fills `out` with one channel of coverage, or with two for an outlined font: outline first, fill
// second. This matches the A8 or AI88 format chosen in newFontAtlas. On false, `out` may be partly
// written and should not be used.
bool FontFreeType::renderGlyph(char32_t c, GlyphBitmap& out)
{
    GlyphSlot slot = findGlyph(c);
    if (slot.face < 0)
        return false;
    FT_Face face = _faces[static_cast<size_t>(slot.face)].face;
    if (FT_Load_Glyph(face, slot.glyph, kLoadFlags) != 0)
        return false;
    out.advance = fromFixed(face->glyph->advance.x);
    out.channels = 1;

    if (_outlineSize == 0 || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
        if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0)
            return false;
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        out.width = static_cast<int>(bitmap.width);
        out.height = static_cast<int>(bitmap.rows);
        out.left = face->glyph->bitmap_left;
        out.top = face->glyph->bitmap_top;
        copyCoverage(bitmap, out.pixels);
        if (_outlineSize > 0) { // a bitmap-only glyph in an outlined font: fill and outline alike
            std::vector<uint8_t> both(out.pixels.size() * 2);
            for (size_t i = 0; i < out.pixels.size(); ++i)
                both[2 * i] = both[2 * i + 1] = out.pixels[i];
            out.pixels.swap(both);
            out.channels = 2;
        }
        return true;
    }

    // Outline: the glyph widened by the stroker's outer border, with the
    // plain glyph's coverage in the second channel.
    FT_Glyph fill = nullptr;
    if (FT_Get_Glyph(face->glyph, &fill) != 0)
        return false;
    FT_Glyph widened = nullptr;
    // Each step runs only if the one before succeeded. The final 1 in the stroke and bitmap calls
    // makes FreeType free the glyph it replaces, so both pointers always name the current object
    // and the cleanup below fits every outcome.
    bool ok = FT_Glyph_Copy(fill, &widened) == 0 && FT_Glyph_StrokeBorder(&widened, _stroker, 0, 1) == 0 &&
              FT_Glyph_To_Bitmap(&widened, FT_RENDER_MODE_NORMAL, nullptr, 1) == 0 &&
              FT_Glyph_To_Bitmap(&fill, FT_RENDER_MODE_NORMAL, nullptr, 1) == 0;
    if (ok) {
        auto* outer = reinterpret_cast<FT_BitmapGlyph>(widened);
        auto* inner = reinterpret_cast<FT_BitmapGlyph>(fill);
        std::vector<uint8_t> outerCoverage, innerCoverage;
        copyCoverage(outer->bitmap, outerCoverage);
        copyCoverage(inner->bitmap, innerCoverage);
        out.width = static_cast<int>(outer->bitmap.width);
        out.height = static_cast<int>(outer->bitmap.rows);
        out.left = outer->left;
        out.top = outer->top;
        out.channels = 2;
        out.pixels.assign(static_cast<size_t>(out.width) * out.height * 2, 0);
        for (size_t i = 0; i < outerCoverage.size(); ++i)
            out.pixels[2 * i] = outerCoverage[i];
        // Places the fill inside the larger bitmap. `left` grows to the right and `top` upwards,
        // so the two subtractions run opposite ways: fill left 1, top 10 and outline left -1, top
        // 12 give dx 2 and dy 2.
        const int dx = inner->left - outer->left;
        const int dy = outer->top - inner->top;
        const int innerWidth = static_cast<int>(inner->bitmap.width);
        for (int row = 0; row < static_cast<int>(inner->bitmap.rows); ++row) {
            // Rounding of the two bitmaps could push a fill edge outside the outline's; such
            // pixels are dropped instead of written out of bounds.
            int y = row + dy;
            if (y < 0 || y >= out.height)
                continue;
            for (int col = 0; col < innerWidth; ++col) {
                int x = col + dx;
                if (x < 0 || x >= out.width)
                    continue;
                uint8_t v = innerCoverage[static_cast<size_t>(row) * innerWidth + col];
                uint8_t* px = &out.pixels[(static_cast<size_t>(y) * out.width + x) * 2];
                px[1] = v;
                // Keeps the outline channel at least as strong as the fill, so no fill pixel lacks
                // outline coverage beneath it.
                px[0] = std::max(px[0], v);
            }
        }
    }
    // Null if the copy itself failed, while fill is set whenever this point is reached.
    if (widened)
        FT_Done_Glyph(widened);
    FT_Done_Glyph(fill);
    return ok;
}

FontAtlas* FontFreeType::newFontAtlas()
{
    auto* atlas = new FontAtlas(this);
    atlas->setLineHeight(_lineHeight);
    atlas->setPixelFormat(_outlineSize > 0 ? FontAtlas::PixelFormat::AI88 : FontAtlas::PixelFormat::A8);
    // Room for a few hundred glyphs on the first page, not a megabyte for every small font.
    int side = FontAtlas::kMinPageSize;
    // Doubles until a page is at least 16 line heights wide or the maximum is reached: a line
    // height of 30 asks for 480 or more.
    while (side < FontAtlas::kMaxPageSize && side < _lineHeight * 16)
        side *= 2;
    atlas->setPageSize(side);
    return atlas;
}

} // namespace cocos2d
