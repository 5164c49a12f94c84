#pragma once

#include <cerrno>
#include <memory>
#include <string>

#include "files/FileSystem.h"
#include "files/OwnFile.h"

struct stat;

// The locks that keep the updates of a storage folder apart, across
// processes and within one. Each is an advisory lock (flock) on a lock file
// named by a path, and holds only while that path still names the file: a
// folder put in the storage folder's place by an update does not take its
// lock along. The holder removes the file as it lets go (a waiter then opens
// the path anew); the lock goes with its holder however its process ends,
// and none is waited on without bound. A lock file is opened for reading
// only, so one another user left (or one this user may not write) locks as
// well as any; it is opened without blocking and never through a link, and
// anything but a regular file at its path (a FIFO, say) is refused.
namespace files {

// How long a lock held only for a short change (the record of storage
// folders, the parent folder's cleaning) is waited for.
constexpr int kShortLockWaitMilliseconds = 30000;

// Whose lock file a FileLock takes: Anyone's (the file is opened for
// reading only, flock needs no more, so one another user left, or one made
// read-only, locks as well as any), or ThisUser's alone (made 0600, another
// user's file there refused with EPERM instead of being waited on).
using LockFileOwner = FileOwner;

// An exclusive lock on the file at `path` (created when missing), waited for
// at most `waitMilliseconds` in all, however often the file is replaced
// meanwhile. Its opens are asked of `disk` first (the real operations when
// null), as every look of a start is.
// The one rule every lock file of the programs is taken by: open, lock,
// check the path still names the file locked (its holder removes it as it
// lets go, or a folder above was replaced), else try again on the file the
// path names now.
class FileLock
{
public:
    FileLock(const std::string& path, int waitMilliseconds, LockFileOwner owner = LockFileOwner::Anyone,
             FileSystem* disk = nullptr);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool held() const { return _fd >= 0; }
    // Why it is not held: EWOULDBLOCK when the wait ran out, EPERM for
    // anything but a regular file at the path, or a file not this user's
    // (LockFileOwner::ThisUser), or the system's reason the file could not
    // be opened.
    int error() const { return _error; }
    // The file at the path as a line names it where it was refused or could
    // not be opened: "<path> is a FIFO owned by nobody (uid 65534) with mode
    // 0644, not a regular file", "<path> is owned by bob (uid 1001) with mode
    // 0600" (an open refused EACCES); "" otherwise.
    const std::string& refusedFile() const { return _refusedFile; }
    // The system's reason, 0 when the file was refused for its type or owner.
    int systemError() const { return _error == EPERM && !_refusedFile.empty() ? 0 : _error; }
    // Both for a line: "<refusedFile>[: <system's reason>]".
    std::string refusal() const;

private:
    std::string _path;
    int _fd = -1;
    int _error = 0;
    std::string _refusedFile;
};

// Why `path` cannot be reached or opened, for a line: the first folder on
// the way this user may not search, or the file itself, with its owner and
// mode ("/p/w is owned by root (uid 0) with mode 0700"); "" when nothing on
// the way refuses this user.
std::string ownerOfRefusal(const std::string& path);

// "<path> is a FIFO owned by nobody (uid 65534) with mode 0644": what `info`
// (the file at `path`) is, and whose, for a line.
std::string describeFile(const std::string& path, const struct stat& info);

// The lock file of the storage folder at `storagePath`: beside it, named
// after it (".<name>.update-lock").
std::string storageLockFile(const std::string& storagePath);

// Links the lock files below the folder `from` into the same places below
// `to` (where the folder holding one is there too and the name is free):
// a folder about to take `from`'s place keeps the locks of the updates that
// run in folders nested in it. A lock still held is carried even where the
// new folder lacks the folders on its way: they are made (empty but for the
// lock), so the lock outlives whatever the new folder holds.
void carryStorageLocks(const std::string& from, const std::string& to);

// One update of a storage folder at a time: while one holds this lock, every
// other try to take it fails within a moment (the brief shared hold of a
// check of nested locks is waited out, never another update). The lock is named by the folder the
// path resolves to (resolvedPath), so every spelling of one folder (through
// a link, with a trailing "/.") takes the same lock. The storage folder is
// created when missing (its parent must exist) unless `createFolder` is
// false: the lock needs only the parent (a folder moved aside has its lock
// too). Once taken, the lock file is checked to still be the one the path
// names (a folder above may have been replaced meanwhile), and taken again
// when not.
class StorageUpdateLock
{
public:
    // The lock file's opens are asked of `disk` first (the real operations
    // when null).
    explicit StorageUpdateLock(const std::string& storagePath, bool createFolder = true, FileSystem* disk = nullptr);
    ~StorageUpdateLock();
    StorageUpdateLock(const StorageUpdateLock&) = delete;
    StorageUpdateLock& operator=(const StorageUpdateLock&) = delete;

    bool held() const { return _lock && _lock->held(); }
    // Why it is not held: EWOULDBLOCK while another update holds it, or the
    // system's reason the folder or its lock file could not be made or opened.
    int error() const { return _error; }
    // The same as a text for the user: "another update of the storage folder
    // is running", or "cannot lock the storage folder: <why>", naming the
    // lock file's owner and type or mode where it was refused or could not
    // be opened (FileLock::refusal).
    std::string refusal() const;

private:
    std::unique_ptr<FileLock> _lock;
    int _error = 0;
};

} // namespace files
