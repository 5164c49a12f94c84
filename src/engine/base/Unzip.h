#pragma once

// The minizip reader under the engine's namespace, for code that walks an
// archive entry by entry.
#include <minizip/unzip.h>

namespace cocos2d {
using ::unzClose;
using ::unzCloseCurrentFile;
using ::unzFile;
using ::unzGetCurrentFileInfo;
using ::unzGetCurrentFileInfo64;
using ::unzGetGlobalInfo;
using ::unzGetGlobalInfo64;
using ::unzGoToFirstFile;
using ::unzGoToNextFile;
using ::unzLocateFile;
using ::unzOpen;
using ::unzOpen64;
using ::unzOpenCurrentFile;
using ::unzReadCurrentFile;
using ::unz_file_info;
using ::unz_file_info64;
using ::unz_global_info;
using ::unz_global_info64;
} // namespace cocos2d
