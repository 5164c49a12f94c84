#pragma once

#include <iconv.h>
#include <string>

namespace platform {

// Converts a whole text between two iconv encodings ("GBK", "UTF-8", ...).
// Returns false (and leaves *out untouched) when the encodings are unknown or
// the text does not convert completely.
bool convertEncoding(const std::string& text, const char* from, const char* to, std::string* out);

// The same through a descriptor the caller opened, and still owns: it is not
// closed. On failure returns false, leaves *out untouched and, when `error`
// is given, stores iconv's errno there.
bool convertWith(iconv_t descriptor, const std::string& text, std::string* out, int* error = nullptr);

// The two conversions of spoken and copied texts. They convert what can be
// converted and leave out only the characters the target lacks (an emoji or
// "ë" in GBK) and the bytes that are no character of the source, so one such
// character never costs the rest of the line. Should the conversion itself
// be missing, the text comes back unchanged.
std::string gbkToUtf8(const std::string& gbk);
std::string utf8ToGbk(const std::string& utf8);

} // namespace platform
