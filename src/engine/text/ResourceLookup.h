#pragma once

#include <string>

namespace cocos2d {
namespace text {

// Full path of an existing resource file found through FileUtils; "" with a
// log line naming `kind` ("font file", "BMFont file" ...) when there is none.
std::string findResourceFile(const std::string& name, const char* kind);

} // namespace text
} // namespace cocos2d
