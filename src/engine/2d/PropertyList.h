#pragma once

#include <string>

#include "engine/base/Value.h"

namespace cocos2d {

// The dictionary of a property-list file; empty, with one log line, when the
// file is missing or malformed.
ValueMap readList(const std::string& plist);

// The value under `key`; a null value when there is none.
const Value& valueAt(const ValueMap& map, const char* key);

} // namespace cocos2d
