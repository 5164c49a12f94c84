#pragma once

#include <cstddef>
#include <string>

namespace cocos2d {

// Replaces the file at `path` with `size` bytes so that a program killed at
// any moment, or a power loss once it returned, leaves the old file or the
// new one whole, never a cut one: the bytes go to a hidden temporary file
// beside it (named after the file, this process and a count, so concurrent
// writers never share one), which is flushed to the disk and renamed over the
// path; then the folder is flushed too. An existing file's permissions are
// kept. What killed writers left in the path's folder (their temporaries)
// is removed at the first write into that folder of each run.
// On failure: false, the file as it was, no temporary left, and one log line
// naming the path and the system's reason.
bool writeFileAtomically(const std::string& path, const void* bytes, size_t size);

// The name of an entry made beside the entry `name` (no "/" in it): "." +
// name + suffix. Where that is longer than a folder entry may be (NAME_MAX),
// the name is cut and followed by a digest of the whole, so that any legal
// name has one and names cut alike still get apart ones.
std::string hiddenNameBeside(const std::string& name, const std::string& suffix);

} // namespace cocos2d
