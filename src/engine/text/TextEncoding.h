#pragma once

#include <string>

namespace cocos2d {
namespace text {

constexpr char32_t kReplacementCharacter = 0xFFFD;

// Lenient UTF-8 decoding for display: every malformed, overlong, truncated or
// surrogate sequence becomes one U+FFFD and decoding goes on after it. Never
// reads past `length`.
std::u32string decodeUtf8(const char* text, size_t length);
inline std::u32string decodeUtf8(const std::string& text) { return decodeUtf8(text.data(), text.size()); }

// UTF-16 as the engine keeps it; an unpaired surrogate becomes U+FFFD.
std::u32string decodeUtf16(const std::u16string& text);

std::string encodeUtf8(const std::u32string& text);

// Layout asks these for every letter: the common cases (ASCII, unified
// ideographs) are answered inline.

// Characters a line may break before and after without a space (Han, kana,
// Hangul, CJK punctuation and full-width forms).
bool isCJKOutsideIdeographs(char32_t c);
inline bool isCJK(char32_t c)
{
    return c >= 0x4E00 ? (c <= 0x9FFF || isCJKOutsideIdeographs(c)) : c >= 0x1100 && isCJKOutsideIdeographs(c);
}

// Punctuation that never starts a line (closing marks) and that never ends
// one (opening marks): a line breaks beside them, not between.
bool isClosingMark(char32_t c);
bool isOpeningMark(char32_t c);
inline bool isLineStartForbidden(char32_t c)
{
    return (c < 0x3040 || c >= 0xFE10) && c != ' ' && isClosingMark(c);
}
inline bool isLineEndForbidden(char32_t c)
{
    return (c < 0x3040 || c >= 0xFE10) && c != ' ' && isOpeningMark(c);
}

// Spaces a line may break at; they hang at the end of a broken line.
bool isUnicodeBreakingSpace(char32_t c);
inline bool isBreakingSpace(char32_t c)
{
    return c < 0x80 ? c == ' ' || c == '\t' : c == 0x3000 || (c >= 0x1680 && c <= 0x205F && isUnicodeBreakingSpace(c));
}

} // namespace text
} // namespace cocos2d
