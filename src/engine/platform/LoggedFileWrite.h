#pragma once

#include <cstddef>
#include <string>

#include "files/AtomicFileWrite.h"

namespace cocos2d {

// files::writeFileAtomically, with its failure logged as one line naming the
// path and the system's reason ("cocos2d: cannot write <path>: <reason>").
bool writeFileAtomically(const std::string& path, const void* bytes, size_t size);

using files::hiddenNameBeside;

} // namespace cocos2d
