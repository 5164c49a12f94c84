#pragma once

#include <cstddef>
#include <string>

#include <rapidjson/document.h>

namespace cocos2d {

// The binary form of node-tree documents: the same value tree as the JSON
// form, tagged and length-prefixed. After the five bytes "OCSB" 0x01 comes
// one value; a value is a tag byte and its payload:
//   0 null, 1 false, 2 true,
//   3 integer: zigzag varint (little-endian groups of 7 bits, at most 10 bytes),
//   4 number: IEEE 754 double, 8 bytes little-endian,
//   5 string: varint byte count, the bytes (UTF-8),
//   6 array: varint element count, the elements,
//   7 object: varint member count, each a varint key length, the key, the value.
// Nothing may follow the value.
constexpr char kNodeTreeBinaryMagic[] = {'O', 'C', 'S', 'B', 1};
constexpr size_t kNodeTreeBinaryMagicSize = sizeof(kNodeTreeBinaryMagic);

bool isNodeTreeBinary(const char* data, size_t size);

// Appends the binary form of `value` (magic included) to `out`.
void encodeNodeTreeBinary(const rapidjson::Value& value, std::string* out);

// Decodes untrusted bytes into `document`. Every count is checked against the
// bytes left before anything is allocated and containers nest at most
// `maxDepth` deep. False with the reason in `error` (and a null document)
// for anything malformed.
bool decodeNodeTreeBinary(const char* data, size_t size, rapidjson::Document& document, unsigned maxDepth,
                          std::string* error);

} // namespace cocos2d
