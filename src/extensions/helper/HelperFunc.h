#pragma once
// The whole content of a file, read through the engine's file utilities (so
// search paths apply), for the scripts.

#include <sys/types.h>

#include "engine/base/Data.h"

namespace cocos2d {
namespace extra {

class HelperFunc
{
public:
    // A malloc'ed buffer (free() it) and its size; null for a missing, empty
    // or unreadable file, and for a null path.
    static unsigned char* getFileData(const char* path, ssize_t* size);
    // The bytes as engine data; empty data when there are none.
    static Data getData(const char* path);
};

} // namespace extra
} // namespace cocos2d
