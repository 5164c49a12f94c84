/*
 * Resolves a resource name through FileUtils and confirms the file exists; an empty name skips the
 * path lookup and ends in the same log line and empty result.
 */
#include "engine/text/ResourceLookup.h"

#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"

namespace cocos2d {
namespace text {

std::string findResourceFile(const std::string& name, const char* kind)
{
    FileUtils* files = FileUtils::getInstance();
    std::string fullPath = name.empty() ? std::string() : files->fullPathForFilename(name);
    if (fullPath.empty() || !files->isFileExist(fullPath)) {
        log("-----%s not found: %s----", kind, name.c_str());
        return std::string();
    }
    return fullPath;
}

} // namespace text
} // namespace cocos2d
