#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/text/Font.h"

typedef struct FT_FaceRec_* FT_Face;
typedef struct FT_StrokerRec_* FT_Stroker;

namespace cocos2d {

class Data;

// A TrueType/OpenType face at one pixel size, optionally with an outline.
// Letters the face lacks come from the installed face fontconfig picks for
// them (Chinese in a Latin face), then U+FFFD, then '?'. Main thread only.
class FontFreeType : public Font
{
public:
    static constexpr float kMaxFontSize = 512;
    static constexpr int kMaxOutlineSize = 64;
    // Load flags for every glyph (outlines, hinted): tests read advances the same way.
    static const int kLoadFlags;

    // A face file found through FileUtils; autoreleased, or null with one
    // log line (missing or unreadable file, absurd size or outline).
    static FontFreeType* create(const std::string& fontFile, float fontSize, int outlineSize = 0);
    // A system font by family name ("Arial", "微软雅黑"); a name that is a
    // font file found through FileUtils is loaded as that file. A family
    // that is not installed falls back to the closest installed face.
    static FontFreeType* createWithFamily(const std::string& family, float fontSize, int outlineSize = 0);
    // Finite, above 0 and at most kMaxFontSize; logs one line otherwise.
    static bool checkFontSize(float fontSize, const std::string& fontName);

    ~FontFreeType() override;

    FontAtlas* newFontAtlas() override;
    int getHorizontalKerning(char32_t left, char32_t right) const override;
    bool hasKerning() const override;
    bool isDynamic() const override { return true; }
    bool renderGlyph(char32_t c, GlyphBitmap& out) override;
    float getAscender() const override { return _ascender; }

    float getFontSize() const { return _fontSize; }
    int getOutlineSize() const { return _outlineSize; }
    float getDescender() const { return _descender; }
    float getLineHeight() const { return _lineHeight; }
    // The family of the primary face, as the face names itself.
    const std::string& getFamilyName() const { return _familyName; }
    // Full path of the primary face's file.
    const std::string& getFontFile() const { return _fontFile; }
    // Full path of the face that draws `c` ("" when none does).
    std::string getFontFileForChar(char32_t c);
    // Advance of `c` in pixels, 0 when no face has it.
    float getAdvance(char32_t c);

private:
    struct LoadedFace
    {
        std::shared_ptr<Data> bytes; // outlives the face
        FT_Face face = nullptr;
        std::string path;
        int index = 0;
    };
    struct GlyphSlot
    {
        int face = -1;
        unsigned glyph = 0;
    };

    FontFreeType() = default;
    bool initWithFace(const std::string& fullPath, int faceIndex, float fontSize, int outlineSize,
                      const std::string& fallbackFamily);
    int loadFace(const std::string& fullPath, int faceIndex); // index into _faces, -1 on failure
    GlyphSlot findGlyph(char32_t c);
    GlyphSlot lookupGlyph(char32_t c);

    std::vector<LoadedFace> _faces; // [0] is the primary face
    std::unordered_map<char32_t, GlyphSlot> _slots;
    std::vector<std::string> _refusedFallbacks; // "path#index" of faces that would not load
    FT_Stroker _stroker = nullptr;
    float _fontSize = 0;
    int _outlineSize = 0;
    float _ascender = 0, _descender = 0, _lineHeight = 0;
    std::string _familyName;
    std::string _fallbackFamily;
    std::string _fontFile;
};

} // namespace cocos2d
