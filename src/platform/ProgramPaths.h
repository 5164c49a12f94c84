#pragma once

#include <string>

namespace platform {

// Full path of the running program file (from /proc/self/exe, read on the
// first call: the program calls it at start), or the path set by
// setProgramFileOverride. "" when it cannot be read.
std::string programFilePath();

// Makes programFilePath answer `path` (tests point the program folder at a
// temporary directory). An empty path restores the real answer.
void setProgramFileOverride(const std::string& path);

// The program file's folder with '/' separators and a trailing '/': the text
// up to and including the last separator ('\' or '/'), with every '\' turned
// into '/'. A path without a separator gives "".
std::string folderWithSlashOf(const std::string& programFile);

// The program file's folder without the trailing '/': every '\' turned into
// '/', then the text before the last '/'. "" when there is no separator.
std::string folderOf(const std::string& programFile);

} // namespace platform
