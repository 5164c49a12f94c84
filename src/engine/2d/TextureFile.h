#pragma once

#include <string>

namespace cocos2d {

class Texture2D;

// The texture of an image file through the director's texture cache. A
// missing file gives null and one log line naming `who`.
Texture2D* loadTextureFile(const std::string& filename, const char* who);

} // namespace cocos2d
