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

// Characters a line may break before and after without a space (Han, kana,
// Hangul, CJK punctuation and full-width forms).
bool isCJK(char32_t c);
// Punctuation that never starts a line (closing marks) and that never ends
// one (opening marks): a line breaks beside them, not between.
bool isLineStartForbidden(char32_t c);
bool isLineEndForbidden(char32_t c);
// Spaces a line may break at; they hang at the end of a broken line.
bool isBreakingSpace(char32_t c);

} // namespace text
} // namespace cocos2d
