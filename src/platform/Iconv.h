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

// Convenience forms for the two conversions the platform needs. On failure
// they return the text unchanged, which is the best a speech or clipboard
// caller can do with it.
std::string gbkToUtf8(const std::string& gbk);
std::string utf8ToGbk(const std::string& utf8);

} // namespace platform
