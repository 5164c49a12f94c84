#pragma once

#include <string>
#include <vector>

#include "engine/base/Types.h"
#include "engine/math/Geometry.h"
#include "engine/math/Vec2.h"

namespace cocos2d {

class FontAtlas;
struct FontLetterDefinition;

// What a label does with text that does not fit its dimensions.
enum class LabelOverflow
{
    NONE,         // letters run past the box
    CLAMP,        // letters outside the box are hidden
    SHRINK,       // the text scales down until it fits
    RESIZE_HEIGHT // the height follows the text; the width stays
};

struct TextLayoutSettings
{
    TextHAlignment hAlignment = TextHAlignment::LEFT;
    TextVAlignment vAlignment = TextVAlignment::TOP;
    Size dimensions;            // 0 on a side: that side follows the text
    float maxLineWidth = 0;     // wrap width when dimensions.width is 0
    float lineHeight = 0;       // 0: the font's
    float additionalKerning = 0; // added after every letter
    LabelOverflow overflow = LabelOverflow::NONE;
    bool enableWrap = true;
    bool lineBreakWithoutSpace = false; // break anywhere, not only at spaces and CJK
};

// One letter of the laid-out text: where its quad comes from and where it
// goes. Every character of the text has one, newlines and spaces included.
struct LetterRecord
{
    char32_t character = 0;
    int page = -1;   // atlas page; -1 when nothing is drawn
    Rect rectInPage; // pixels, top-left origin
    Vec2 position;   // bottom-left corner of the quad in the label, y up
    Size size;       // quad size in the label (scaled with SHRINK)
    int line = 0;
    bool visible = false; // has ink, and lies inside the box under CLAMP
};

// Lays text out with one font atlas: line breaking (at spaces, between CJK
// characters, at newlines), alignment, dimensions and overflow. A label owns
// one and draws its letter records. Main thread only.
class TextLayout
{
public:
    TextLayout() = default;
    ~TextLayout();
    TextLayout(const TextLayout&) = delete;
    TextLayout& operator=(const TextLayout&) = delete;

    // Takes over one reference obtained from FontAtlasCache and gives it
    // back there when replaced or destroyed. Null clears the font.
    void setFontAtlas(FontAtlas* atlas);
    FontAtlas* getFontAtlas() const { return _atlas; }

    // UTF-8; invalid sequences become U+FFFD.
    void setString(const std::string& utf8);
    void setText(const std::u32string& text);
    // UTF-16; an unpaired surrogate becomes U+FFFD.
    void setText(const std::u16string& text);
    const std::u32string& getText() const { return _text; }

    void setSettings(const TextLayoutSettings& settings) { _settings = settings; }
    const TextLayoutSettings& getSettings() const { return _settings; }
    TextLayoutSettings& settings() { return _settings; }

    // Renders missing letters into the atlas and lays the text out; false
    // without a font.
    bool layout();

    const std::vector<LetterRecord>& getLetters() const { return _letters; }
    const Size& getContentSize() const { return _contentSize; }
    int getNumberOfLines() const { return static_cast<int>(_lines.size()); }
    int getStringLength() const { return static_cast<int>(_text.size()); }
    // Unscaled width of each line; spaces that hang at a wrapped line's end
    // do not count.
    const std::vector<float>& getLineWidths() const { return _lineWidths; }
    float getLineHeight() const;
    // The SHRINK factor; 1 otherwise.
    float getScale() const { return _scale; }

private:
    struct Line
    {
        size_t begin, end; // characters [begin, end), the newline excluded
        bool wrapped;      // broken by the wrap width: its trailing spaces hang
    };

    // Breaks the text into lines for `wrapWidth` (0: no wrapping); unscaled.
    void breakLines(float wrapWidth);
    float lineWidth(const Line& line) const;
    bool fits(float scale, float wrapWidth) const;

    FontAtlas* _atlas = nullptr;
    std::u32string _text;
    TextLayoutSettings _settings;
    std::vector<const FontLetterDefinition*> _defs;
    std::vector<float> _advances; // 0 for letters the font lacks
    std::vector<float> _kerning;  // before each letter, from its left neighbour
    std::vector<Line> _lines;
    std::vector<float> _lineWidths;
    std::vector<LetterRecord> _letters;
    Size _contentSize;
    float _scale = 1;
};

} // namespace cocos2d
