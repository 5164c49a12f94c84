/*
 * Passes the write on to files::writeFileAtomically and, when that fails, logs the report's text
 * before returning false.
 */
#include "engine/platform/LoggedFileWrite.h"

#include "engine/base/Log.h"

namespace cocos2d {

bool writeFileAtomically(const std::string& path, const void* bytes, size_t size)
{
    files::Report report;
    if (files::writeFileAtomically(path, bytes, size, &report))
        return true;
    log("cocos2d: %s", report.failureText().c_str());
    return false;
}

} // namespace cocos2d
