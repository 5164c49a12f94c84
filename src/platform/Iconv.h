#pragma once

#include <string>

namespace platform {

// Converts a whole text between two iconv encodings ("GBK", "UTF-8", ...).
// Returns false (and leaves *out untouched) when the encodings are unknown or
// the text does not convert completely.
bool convertEncoding(const std::string& text, const char* from, const char* to, std::string* out);

// Convenience forms for the two conversions the platform needs. On failure
// they return the text unchanged, which is the best a speech or clipboard
// caller can do with it.
std::string gbkToUtf8(const std::string& gbk);
std::string utf8ToGbk(const std::string& utf8);

} // namespace platform
