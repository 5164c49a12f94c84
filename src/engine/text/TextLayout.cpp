/*
 * Turns a string into positioned letter quads, using metrics from a font atlas. layout() gathers a
 * definition, advance and kerning per character, breaks the text into lines, searches for a scale
 * under SHRINK, then places the letters line by line from the top. Breaking and measuring work in
 * unscaled pixels; the scale comes in when comparing with the box and when placing. The
 * per-character arrays share the text's indices and must be filled before lines are broken or
 * measured. Changing text, settings or atlas leaves the old results in place until layout() runs
 * again.
 */
#include "engine/text/TextLayout.h"

#include <algorithm>
#include <cmath>

#include "engine/text/FontAtlas.h"
#include "engine/text/FontAtlasCache.h"
#include "engine/text/TextEncoding.h"

namespace cocos2d {
namespace {

// Slack for rounding, so text exactly as wide as its box neither wraps nor counts as overflowing.
constexpr float kEpsilon = 0.001f;
constexpr float kMinShrinkScale = 1.0f / 64;
constexpr int kShrinkSteps = 12;

} // namespace

TextLayout::~TextLayout()
{
    setFontAtlas(nullptr);
}

void TextLayout::setFontAtlas(FontAtlas* atlas)
{
    // The same atlas again still hands over a reference: give one back.
    if (_atlas)
        FontAtlasCache::releaseFontAtlas(_atlas);
    _atlas = atlas;
}

void TextLayout::setString(const std::string& utf8)
{
    _text = text::decodeUtf8(utf8);
}

void TextLayout::setText(const std::u32string& text)
{
    _text = text;
}

void TextLayout::setText(const std::u16string& text)
{
    _text = text::decodeUtf16(text);
}

float TextLayout::getLineHeight() const
{
    if (_settings.lineHeight > 0)
        return _settings.lineHeight;
    return _atlas ? _atlas->getLineHeight() : 0;
}

void TextLayout::breakLines(float wrapWidth)
{
    _lines.clear();
    const size_t n = _text.size();
    const bool wrap = wrapWidth > 0;
    const bool anywhere = _settings.lineBreakWithoutSpace;
    size_t lineStart = 0;
    size_t lastBreak = 0; // a character a new line may start with; 0: none on this line
    float pen = 0;
    for (size_t i = 0; i < n; ++i) {
        const char32_t c = _text[i];
        if (c == '\n') {
            _lines.push_back({lineStart, i, false});
            lineStart = i + 1;
            lastBreak = 0;
            pen = 0;
            continue;
        }
        const bool space = text::isBreakingSpace(c);
        // A line may start at c if either neighbour is CJK, a space precedes it or breaks are
        // allowed anywhere, unless the punctuation rules keep the pair together.
        if (i > lineStart && !space &&
            (anywhere || text::isCJK(c) || text::isCJK(_text[i - 1]) || text::isBreakingSpace(_text[i - 1])) &&
            !text::isLineStartForbidden(c) && !text::isLineEndForbidden(_text[i - 1]))
            lastBreak = i;
        // A line's first letter gets no kerning here, in lineWidth() or in layout(); the three
        // must agree, or measured and placed widths differ.
        float x = pen + (i > lineStart ? _kerning[i] : 0);
        // Spaces never trigger a wrap, and a line keeps at least one letter even if it is too
        // wide, so each break moves forward and the loop ends. With advances of 10 and a width of
        // 35, "ab cd" overflows at c (30 + 10) and splits into "ab " and "cd".
        if (wrap && !space && i > lineStart && x + _advances[i] > wrapWidth + kEpsilon) {
            size_t breakAt = lastBreak > lineStart ? lastBreak : i; // a word longer than the line breaks inside
            _lines.push_back({lineStart, breakAt, true});
            lineStart = breakAt;
            lastBreak = 0;
            pen = 0;
            i = breakAt - 1; // the new line's letters afresh: a moved word may need breaking too
            continue;
        }
        pen = x + _advances[i] + _settings.additionalKerning;
    }
    // Text ending in a newline gets an empty last line here; empty text gets none.
    if (n > 0)
        _lines.push_back({lineStart, n, false});
}

// The pen after the line's last letter (its last that is not a space when
// the line was wrapped).
float TextLayout::lineWidth(const Line& line) const
{
    float pen = 0, width = 0;
    for (size_t i = line.begin; i < line.end; ++i) {
        pen += (i > line.begin ? _kerning[i] : 0) + _advances[i];
        // "ab " with advances of 10 measures 20 when wrapped and 30 otherwise.
        if (!line.wrapped || !text::isBreakingSpace(_text[i]))
            width = pen;
        pen += _settings.additionalKerning;
    }
    return width;
}

bool TextLayout::fits(float scale, float wrapWidth) const
{
    const Size& box = _settings.dimensions;
    if (box.height > 0 && _lines.size() * getLineHeight() * scale > box.height + kEpsilon)
        return false;
    if (box.width > 0)
        for (const Line& line : _lines)
            if (lineWidth(line) * scale > box.width + kEpsilon)
                return false;
    return true;
}

bool TextLayout::layout()
{
    // Cleared before the atlas check, so a failed layout leaves no stale letters or size.
    _letters.clear();
    _lines.clear();
    _lineWidths.clear();
    _contentSize = Size::ZERO;
    _scale = 1;
    if (!_atlas)
        return false;

    const size_t n = _text.size();
    _defs.assign(n, nullptr);
    bool missing = false;
    for (size_t i = 0; i < n; ++i)
        missing |= (_defs[i] = _atlas->findLetterDefinition(_text[i])) == nullptr && _text[i] != '\n';
    // Letters are prepared only for a dynamic font and only when the first pass found a gap;
    // newlines do not count as one.
    if (missing && _atlas->getFont() && _atlas->getFont()->isDynamic()) {
        _atlas->prepareLetterDefinitions(_text);
        for (size_t i = 0; i < n; ++i)
            if (!_defs[i])
                _defs[i] = _atlas->findLetterDefinition(_text[i]);
    }
    Font* font = _atlas->getFont();
    const float blank = font ? font->getBlankAdvance() : 0;
    _advances.resize(n);
    // A character without a valid definition takes up the font's blank advance, a newline nothing.
    for (size_t i = 0; i < n; ++i)
        _advances[i] = _defs[i] && _defs[i]->validDefinition ? _defs[i]->xAdvance : (_text[i] == '\n' ? 0 : blank);
    _kerning.assign(n, 0);
    if (font && font->hasKerning())
        for (size_t i = 1; i < n; ++i)
            _kerning[i] = static_cast<float>(font->getHorizontalKerning(_text[i - 1], _text[i]));

    const TextLayoutSettings& s = _settings;
    const Size& box = s.dimensions;
    float wrapWidth = 0;
    if (s.enableWrap)
        wrapWidth = box.width > 0 ? box.width : s.maxLineWidth;
    const float lineHeight = getLineHeight();

    breakLines(wrapWidth);
    if (s.overflow == LabelOverflow::SHRINK && (box.width > 0 || box.height > 0) && !fits(1, wrapWidth)) {
        // lo moves only to scales that fit, so it is the answer; if none fits it stays at 1/64.
        // Twelve halvings narrow the range to about 0.00024.
        float lo = kMinShrinkScale, hi = 1;
        for (int step = 0; step < kShrinkSteps; ++step) {
            float mid = (lo + hi) / 2;
            // Lines are broken unscaled, so the width grows as the scale falls: 100 at scale 0.5
            // wraps at 200.
            breakLines(wrapWidth > 0 ? wrapWidth / mid : 0);
            (fits(mid, wrapWidth) ? lo : hi) = mid;
        }
        _scale = lo;
        // The last trial may have failed and left its own breaks behind, so the lines are rebuilt
        // for lo.
        breakLines(wrapWidth > 0 ? wrapWidth / lo : 0);
    }
    const float scale = _scale;

    float textWidth = 0;
    for (const Line& line : _lines) {
        _lineWidths.push_back(lineWidth(line));
        textWidth = std::max(textWidth, _lineWidths.back());
    }
    const float textHeight = _lines.size() * lineHeight * scale;
    _contentSize.width = box.width > 0 ? box.width : (wrapWidth > 0 ? wrapWidth : textWidth * scale);
    _contentSize.height = box.height > 0 && s.overflow != LabelOverflow::RESIZE_HEIGHT ? box.height : textHeight;

    // y points up. With a height of 100 and text of 40, top is 100, 70 or 40 for top, center and
    // bottom.
    float top = _contentSize.height;
    if (s.vAlignment == TextVAlignment::CENTER)
        top = (_contentSize.height + textHeight) / 2;
    else if (s.vAlignment == TextVAlignment::BOTTOM)
        top = textHeight;

    const bool clamp = s.overflow == LabelOverflow::CLAMP;
    _letters.resize(n);
    for (size_t lineIndex = 0; lineIndex < _lines.size(); ++lineIndex) {
        const Line& line = _lines[lineIndex];
        const float width = _lineWidths[lineIndex] * scale;
        float left = 0;
        if (s.hAlignment == TextHAlignment::CENTER)
            left = (_contentSize.width - width) / 2;
        else if (s.hAlignment == TextHAlignment::RIGHT)
            left = _contentSize.width - width;
        const float lineTop = top - lineIndex * lineHeight * scale;
        const bool lineInside = lineTop <= _contentSize.height + kEpsilon && lineTop - lineHeight * scale >= -kEpsilon;
        float pen = 0;
        for (size_t i = line.begin; i < line.end; ++i) {
            pen += i > line.begin ? _kerning[i] : 0;
            LetterRecord& letter = _letters[i];
            letter.character = _text[i];
            letter.line = static_cast<int>(lineIndex);
            const FontLetterDefinition* def = _defs[i];
            if (def && def->validDefinition) {
                letter.page = def->textureID;
                letter.rectInPage = Rect(def->U, def->V, def->width, def->height);
                // offsetY runs down from the line top: at scale 1, lineTop 100, offsetY 4 and
                // height 20 put the bottom edge at 76.
                letter.position = Vec2(left + (pen + def->offsetX) * scale,
                                       lineTop - (def->offsetY + def->height) * scale);
                letter.size = Size(def->width * scale, def->height * scale);
                // CLAMP judges the advance, not the ink, so a glyph that overhangs its advance is
                // not hidden for that.
                float penLeft = left + pen * scale, penRight = left + (pen + def->xAdvance) * scale;
                bool inside = lineInside && penLeft >= -kEpsilon && penRight <= _contentSize.width + kEpsilon;
                letter.visible = def->textureID >= 0 && def->width > 0 && def->height > 0 && (!clamp || inside);
            } else {
                letter.position = Vec2(left + pen * scale, lineTop - lineHeight * scale);
            }
            pen += _advances[i] + s.additionalKerning;
        }
        // A wrapped line also ends before n; its end is the next line's first letter, and the next
        // pass overwrites that record.
        if (line.end < n) { // the newline ends this line
            _letters[line.end].character = _text[line.end];
            _letters[line.end].line = static_cast<int>(lineIndex);
            _letters[line.end].position = Vec2(left + pen * scale, lineTop - lineHeight * scale);
        }
    }
    return true;
}

} // namespace cocos2d
