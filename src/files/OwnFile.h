#pragma once

#include <string>

#include "files/FileSystem.h"

// One way to open a file the programs wrote themselves (lock files, a
// merge's journal, the record of storage folders, an update's package and
// its note): never through a link, never blocking (a FIFO at the path would
// hold the open for ever), and refused when what stands there is not a
// regular file, or (FileOwner::ThisUser) not this user's.
namespace files {

enum class FileOwner {
    // Any user's: a lock file another user left locks as well as any.
    Anyone,
    // This user's alone: another user's file there (one planted in a shared
    // folder, say) is never read, written or removed.
    ThisUser,
};

// Opens `path` with `flags` (O_RDONLY, say, or O_WRONLY | O_CREAT | O_TRUNC
// for a file written afresh: it is emptied only once it proved to be one of
// ours), a file made with `mode`. The descriptor, or -1 with errno:
// EPERM with `refused` naming what stands there ("<path> is a FIFO owned by
// nobody (uid 65534) with mode 0644, not a regular file", "..., not this
// user's") when it is no file of this kind (a link or a FIFO without a
// reader included, which the open itself refuses); the system's reason
// otherwise, with `refused` naming the file or folder that refused this
// user on EACCES (ownerOfRefusal), and `failedCall` (when given) the call
// that failed ("open", "fstat", "ftruncate"). A signal during any of them
// is no failure: it is asked again. A file the open made and then could
// not use is removed again: a failed open leaves nothing behind. The open
// is first asked of `disk` (the real operations when null), as every look
// of a start is.
int openOwnFile(const std::string& path, int flags, FileOwner owner, std::string& refused, int mode = 0600,
                FileSystem* disk = nullptr, const char** failedCall = nullptr);

// "<refused>[: <system's reason>]", or the system's reason alone, for a line
// about a failed openOwnFile (errno EPERM with `refused` set: that alone).
std::string ownFileRefusal(const std::string& refused, int error);

} // namespace files
