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

std::string writeDictionary(const ValueMap& dict);
std::string writeArray(const ValueVector& array);

} // namespace plist
} // namespace cocos2d
