#pragma once

#include <cstddef>
#include <string>

#include "engine/base/Value.h"

namespace cocos2d {
namespace plist {

// XML property lists: <dict>, <array>, <key>, <string>, <integer>, <real>,
// <true/>, <false/>, <date> and <data> (kept as text). Malformed input gives
// an empty result.
ValueMap parseDictionary(const char* text, size_t length);
ValueVector parseArray(const char* text, size_t length);
// The entries of the root dictionary's member `key` when it is a dictionary
// or an array (else 0), counted without building any value, so a reader can
// refuse a list too long before it costs memory; -1 when the text is not a
// well-formed dictionary.
long countMemberEntries(const char* text, size_t length, const std::string& key);

std::string writeDictionary(const ValueMap& dict);
std::string writeArray(const ValueVector& array);

} // namespace plist
} // namespace cocos2d
