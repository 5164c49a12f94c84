#pragma once

#include <cstddef>
#include <string>

namespace cocos2d {

// Replaces the file at `path` with `size` bytes so that a program killed at
// any moment leaves the old file or the new one whole, never a cut one: the
// bytes go to a temporary file beside it (named after the path, this process
// and a count, so concurrent writers never share one), which is flushed to
// the disk and renamed over the path. An existing file's permissions are
// kept. What killed writers left in the path's folder (their temporaries)
// is removed at the first write into that folder of each run.
// On failure: false, the file as it was, no temporary left, and one log line
// naming the path and the system's reason.
bool writeFileAtomically(const std::string& path, const void* bytes, size_t size);

} // namespace cocos2d
