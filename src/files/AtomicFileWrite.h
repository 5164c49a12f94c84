#pragma once

#include <cstddef>
#include <string>

#include "files/FileSystem.h"
#include "files/Report.h"

namespace files {

// Replaces the file at `path` with `size` bytes so that a program killed at
// any moment, or a power loss once it returned, leaves the old file or the
// new one whole, never a cut one: the bytes go to a hidden temporary file
// beside it (named after the file, this process and a count, so concurrent
// writers never share one), which is flushed to the disk and renamed over the
// path; then the folder is flushed too. An existing file's permissions are
// kept. What killed writers of this same file left beside it (their
// temporaries) is removed at the file's first write of each run; nothing
// else in the folder is touched, however it is named.
// On failure: false, and `report` (when given) says what failed with the
// system's reason, and the call that failed with its file (report.call). The file is as it was, no temporary left, unless only
// the folder could not be synced: then the new file is in place but may
// not survive a power loss, and that is reported as a failure too.
bool writeFileAtomically(const std::string& path, const void* bytes, size_t size, Report* report = nullptr);

// Removes the temporaries that writers of the file at `path` killed
// mid-write left beside it (only those of processes gone), for a folder no
// write of this run may reach. Its looks are asked of `disk` first (the real
// operations when null), as every look of a start is.
void removeTemporariesLeftFor(const std::string& path, FileSystem* disk = nullptr);

// Writes all `size` bytes to `fd`, going on after a signal or a short
// write; false with errno set when they could not all be written.
// `written` (when given) is how many reached the file either way.
bool writeAll(int fd, const void* bytes, size_t size, size_t* written = nullptr);

// Flushes a folder's entries to the disk; false, with the reason in
// `report` when given, when the system refused.
bool syncFolder(const std::string& path, Report* report = nullptr);

// The name of an entry made beside the entry `name` (no "/" in it): "." +
// name + suffix. Where that is longer than a folder entry may be (NAME_MAX),
// the name is cut and followed by a digest of the whole, so that any legal
// name has one and names cut alike still get apart ones.
std::string hiddenNameBeside(const std::string& name, const std::string& suffix);

} // namespace files
