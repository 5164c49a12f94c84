#pragma once

#include <cstddef>
#include <vector>

namespace cocos2d {
namespace ZipUtils {

// Decodes base64 text; whitespace is skipped. False on any other character
// outside the alphabet or on a truncated group.
bool base64Decode(const char* text, size_t length, std::vector<unsigned char>* out);

// Inflates a zlib or gzip stream (told apart by its header) into at most
// `maxLength` bytes. False, with a log line, on a damaged stream or when the
// output would pass the bound.
bool inflateBounded(const unsigned char* data, size_t length, size_t maxLength, std::vector<unsigned char>* out);

// Whether the bytes start like a gzip or zlib stream.
bool isCompressed(const unsigned char* data, size_t length);

} // namespace ZipUtils
} // namespace cocos2d
