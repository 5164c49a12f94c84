/*
 * Converts text between UTF-8, UTF-16 and UTF-32 and classifies single code points for line
 * breaking. The converters replace what they can't decode or encode with U+FFFD and keep going, so
 * none of them reports an error. The classifiers back inline tests in the header that filter out
 * common characters first; the ranges and sets here must stay in step with those filters.
 */
#include "engine/text/TextEncoding.h"

#include <algorithm>

namespace cocos2d {
namespace text {

std::u32string decodeUtf8(const char* text, size_t length)
{
    std::u32string out;
    // Enough for any input: each pass of the loop consumes at least one byte and appends exactly
    // one character.
    out.reserve(length);
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const auto* end = p + length;
    while (p < end) {
        unsigned char lead = *p;
        if (lead < 0x80) {
            out += lead;
            ++p;
            continue;
        }
        int extra;
        char32_t cp;
        char32_t minimum;
        // 0xC0 and 0xC1 could only start overlong forms of ASCII, so they fall through to the
        // invalid case.
        if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1, cp = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, cp = lead & 0x0F, minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3, cp = lead & 0x07, minimum = 0x10000;
        } else {
            out += kReplacementCharacter; // stray continuation byte or invalid lead
            ++p;
            continue;
        }
        // Consume the lead and every continuation byte that follows it, up to
        // the sequence length: a broken sequence counts as one replacement.
        const unsigned char* q = p + 1;
        int got = 0;
        while (got < extra && q < end && (*q & 0xC0) == 0x80) {
            // Each continuation byte adds six bits: E5 BE AE gives 0x5, then 0x17E, then 0x5FAE.
            cp = (cp << 6) | (*q & 0x3F);
            ++q;
            ++got;
        }
        p = q;
        // The minimum rejects overlong forms: E0 80 80 decodes to 0, below 0x800, and becomes one
        // U+FFFD.
        if (got < extra || cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            out += kReplacementCharacter;
        else
            out += cp;
    }
    return out;
}

std::u32string decodeUtf16(const std::u16string& text)
{
    std::u32string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; the low half is then skipped.
            out += 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            out += kReplacementCharacter;
        } else {
            out += unit;
        }
    }
    return out;
}

std::string encodeUtf8(const std::u32string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) {
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            c = kReplacementCharacter;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // U+00E9 becomes C3 A9: the top bits go in the lead byte, the low six in the next.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

bool isCJKOutsideIdeographs(char32_t c)
{
    return (c >= 0x1100 && c <= 0x11FF)       // Hangul Jamo
           || (c >= 0x2E80 && c <= 0x2FDF)    // CJK radicals, Kangxi radicals
           || (c >= 0x3000 && c <= 0x30FF)    // CJK punctuation, Hiragana, Katakana
           || (c >= 0x3100 && c <= 0x31FF)    // Bopomofo, Hangul compatibility, Katakana ext.
           || (c >= 0x3200 && c <= 0x9FFF)    // enclosed CJK, compatibility, ext. A, unified ideographs
           || (c >= 0xAC00 && c <= 0xD7AF)    // Hangul syllables
           || (c >= 0xF900 && c <= 0xFAFF)    // compatibility ideographs
           || (c >= 0xFE30 && c <= 0xFE4F)    // compatibility forms
           || (c >= 0xFF00 && c <= 0xFFEF)    // half- and full-width forms
           || (c >= 0x20000 && c <= 0x3FFFF); // supplementary ideographic planes
}

namespace {

// Sorted at first use, searched by halves.
struct SortedSet
{
    // Sorting here lets the literals below list their members in any order; binary_search depends
    // on it.
    explicit SortedSet(std::u32string members) : sorted(std::move(members)) { std::sort(sorted.begin(), sorted.end()); }
    bool contains(char32_t c) const { return std::binary_search(sorted.begin(), sorted.end(), c); }
    std::u32string sorted;
};

} // namespace

bool isClosingMark(char32_t c)
{
    // isLineStartForbidden asks only about characters below 0x3040 or from 0xFE10 up, so a member
    // added in between would not reach it.
    static const SortedSet kClosing(U"!%),.:;?]}¢°·’”‰′″℃、。〉》」』】〕〗〙〛〞︰︱︳︴︶︸︺︼︾﹀﹂﹄﹏﹐﹑﹒﹔﹕﹖﹗﹚﹜﹞！＂％＇），．：；？］｝～｠､…");
    return kClosing.contains(c);
}

bool isOpeningMark(char32_t c)
{
    static const SortedSet kOpening(U"$(£¥‘“〈《「『【〔〖〘〚〝﹙﹛﹝＄（［｛｟￡￥");
    return kOpening.contains(c);
}

bool isUnicodeBreakingSpace(char32_t c)
{
    // U+2007 is left out because it is a non-breaking space, as is U+00A0.
    return c == ' ' || c == '\t' || c == 0x1680 || (c >= 0x2000 && c <= 0x2006) || (c >= 0x2008 && c <= 0x200A) ||
           c == 0x205F || c == 0x3000;
}

} // namespace text
} // namespace cocos2d
