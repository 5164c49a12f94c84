#include "files/StorageLock.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/AtomicFileWrite.h"
#include "files/FileDescriptor.h"
#include "files/Interrupted.h"
#include "files/OwnFile.h"
#include "files/Paths.h"

namespace files {

namespace {

// How often a lock that is waited for is tried again.
constexpr int kLockRetryMilliseconds = 1;
// How long a storage lock is tried before it counts as another update's: a
// check of the locks nested in a folder being swapped holds each briefly.
constexpr int kNestedLockCheckMilliseconds = 50;
// A lock file replaced under its taker this many times in a row is given up
// once the wait, if any, is over.
constexpr int kLockFileTries = 8;

using Clock = std::chrono::steady_clock;

// flock without waiting, asked of `disk` first (when given), tried again
// after a signal. False with errno.
bool tryLock(int fd, const std::string& path, FileSystem* disk)
{
    return retryInterrupted([&] {
               errno = disk ? disk->lookError(FileLook::Lock, path) : 0;
               return errno != 0 ? -1 : ::flock(fd, LOCK_EX | LOCK_NB);
           }) == 0;
}

// True when `path` still names the file open at `fd` (not through a link).
// A look cut by a signal is asked again.
bool stillNamed(int fd, const std::string& path)
{
    struct stat held;
    struct stat named;
    return retryInterrupted([&] { return ::fstat(fd, &held); }) == 0 &&
        retryInterrupted([&] { return ::lstat(path.c_str(), &named); }) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino;
}

// Lets go of a lock file: removed first, while still held, so that nothing
// stays behind; whoever waits on it finds it no longer named and opens anew.
// Unlocked before it is closed: a child forked meanwhile shares the lock
// until its exec.
void release(int fd, const std::string& path)
{
    if (fd < 0)
        return;
    if (stillNamed(fd, path))
        retryInterrupted([&] { return ::unlink(path.c_str()); });
    ::flock(fd, LOCK_UN);
    ::close(fd);
}

// "<user> (uid N) with mode 0NNN".
std::string ownerAndMode(const struct stat& info)
{
    std::string user;
    struct passwd entry;
    struct passwd* found = nullptr;
    std::vector<char> buffer(4096);
    if (::getpwuid_r(info.st_uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        user = std::string(found->pw_name) + " ";
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return user + "(uid " + std::to_string(info.st_uid) + ") with mode " + mode;
}

// "<path> is owned by <user> (uid N) with mode 0NNN".
std::string ownerText(const std::string& path, const struct stat& info)
{
    return path + " is owned by " + ownerAndMode(info);
}

const char* typeName(mode_t mode)
{
    switch (mode & S_IFMT) {
    case S_IFREG:
        return "a regular file";
    case S_IFDIR:
        return "a folder";
    case S_IFLNK:
        return "a symbolic link";
    case S_IFIFO:
        return "a FIFO";
    case S_IFSOCK:
        return "a socket";
    case S_IFCHR:
        return "a character device";
    case S_IFBLK:
        return "a block device";
    default:
        return "a file of unknown type";
    }
}

// The lock file at `path`: made when missing, opened for reading only
// (flock needs no more), the one way every file of ours is opened.
int openLockFile(const std::string& path, LockFileOwner owner, std::string& refused, FileSystem* disk)
{
    return openOwnFile(path, O_RDONLY | O_CREAT, owner, refused, owner == LockFileOwner::ThisUser ? 0600 : 0644, disk);
}

// True when a flock is held on the file `name` in the folder `folderFd` by
// anyone (this process too), found by trying a shared lock on a description
// of its own, let go at once. No list of locks is trusted: one may not show
// them (on btrfs its device numbers are not the file's, and in a process
// namespace the locks of processes outside are missing). True as well when
// the lock cannot be tried. The try lasts two calls and comes only as a
// parent folder is swapped; a taker that does not wait meeting it is
// refused as by a holder.
bool lockFileHeld(int folderFd, const char* name)
{
    FileDescriptor file(retryInterrupted(
        [&] { return ::openat(folderFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }));
    if (!file.valid())
        return errno != ENOENT;
    if (retryInterrupted([&] { return ::flock(file.get(), LOCK_SH | LOCK_NB); }) != 0)
        return true;
    ::flock(file.get(), LOCK_UN);
    return false;
}

constexpr char kStorageLockSuffix[] = ".update-lock";

bool isStorageLockName(const std::string& name)
{
    const size_t suffix = sizeof(kStorageLockSuffix) - 1;
    return name.size() > suffix + 1 && name[0] == '.' &&
           name.compare(name.size() - suffix, suffix, kStorageLockSuffix) == 0;
}

// True when a storage lock below the open folder `folderFd` is held.
bool holdsHeldStorageLock(int folderFd)
{
    DIR* listing = ::fdopendir(::fcntl(folderFd, F_DUPFD_CLOEXEC, 0));
    if (!listing)
        return false;
    bool held = false;
    while (const dirent* entry = held ? nullptr : ::readdir(listing)) {
        const std::string name = entry->d_name;
        struct stat info;
        if (name == "." || name == ".." ||
            retryInterrupted([&] { return ::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW); }) != 0)
            continue;
        if (S_ISREG(info.st_mode) && isStorageLockName(name)) {
            held = lockFileHeld(folderFd, name.c_str());
        } else if (S_ISDIR(info.st_mode)) {
            FileDescriptor below(retryInterrupted(
                [&] { return ::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
            held = below.valid() && holdsHeldStorageLock(below.get());
        }
    }
    ::closedir(listing);
    return held;
}

// carryStorageLocks below two open folders, never through a link.
void carryStorageLocksBelow(int fromFd, int toFd)
{
    DIR* listing = ::fdopendir(::fcntl(fromFd, F_DUPFD_CLOEXEC, 0));
    if (!listing)
        return;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat info;
        if (retryInterrupted([&] { return ::fstatat(fromFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW); }) != 0)
            continue;
        if (S_ISREG(info.st_mode) && isStorageLockName(name)) {
            retryInterrupted(
                [&] { return ::linkat(fromFd, name.c_str(), toFd, name.c_str(), 0); }); // a name taken keeps its own
            continue;
        }
        if (!S_ISDIR(info.st_mode))
            continue;
        FileDescriptor from(retryInterrupted(
            [&] { return ::openat(fromFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
        FileDescriptor to(retryInterrupted(
            [&] { return ::openat(toFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
        // The new folder lacks this one: made only for a lock still held below it.
        if (from.valid() && !to.valid() && errno == ENOENT && holdsHeldStorageLock(from.get()) &&
            (retryInterrupted([&] { return ::mkdirat(toFd, name.c_str(), 0755); }) == 0 || errno == EEXIST))
            to.reset(retryInterrupted(
                [&] { return ::openat(toFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
        if (from.valid() && to.valid())
            carryStorageLocksBelow(from.get(), to.get());
    }
    ::closedir(listing);
}

} // namespace

FileLock::FileLock(const std::string& path, int waitMilliseconds, LockFileOwner owner, FileSystem* disk)
    : _path(path)
{
    const auto giveUp = Clock::now() + std::chrono::milliseconds(waitMilliseconds);
    // Each holder removes the file as it lets go, so a waiter beside a busy
    // taker finds it replaced again and again: that goes on until the wait
    // ends, never fewer than kLockFileTries times.
    for (int tries = 0; tries < kLockFileTries || Clock::now() < giveUp;) {
        FileDescriptor file(openLockFile(path, owner, _refusedFile, disk));
        if (!file.valid()) {
            _error = errno;
            return;
        }
        while (!tryLock(file.get(), path, disk)) {
            if (errno != EWOULDBLOCK || Clock::now() >= giveUp) {
                _error = errno;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(kLockRetryMilliseconds));
        }
        // Taken between its open and now, the file may no longer be the
        // path's: its holder let go of it, or a folder above was replaced.
        if (stillNamed(file.get(), path)) {
            _fd = file.release();
            return;
        }
        ++tries;
    }
    _error = EWOULDBLOCK;
}

FileLock::~FileLock()
{
    release(_fd, _path);
}

std::string FileLock::refusal() const
{
    const int error = systemError();
    if (error == 0)
        return _refusedFile;
    return _refusedFile.empty() ? std::strerror(error) : _refusedFile + ": " + std::strerror(error);
}

std::string describeFile(const std::string& path, const struct stat& info)
{
    return path + " is " + typeName(info.st_mode) + " owned by " + ownerAndMode(info);
}

std::string ownerOfRefusal(const std::string& path)
{
    const int error = errno;
    std::string text;
    struct stat info;
    std::string folder = !path.empty() && path[0] == '/' ? "" : ".";
    size_t at = path.find_first_not_of('/');
    // The first folder on the way this user may not search.
    for (size_t slash; at != std::string::npos && (slash = path.find('/', at)) != std::string::npos;
         at = path.find_first_not_of('/', slash)) {
        folder += "/" + path.substr(at, slash - at);
        if (::faccessat(AT_FDCWD, folder.c_str(), X_OK, AT_EACCESS) != 0 && errno == EACCES &&
            retryInterrupted([&] { return ::stat(folder.c_str(), &info); }) == 0) {
            text = ownerText(folder, info);
            break;
        }
    }
    if (text.empty() && ::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0 && errno == EACCES &&
        retryInterrupted([&] { return ::lstat(path.c_str(), &info); }) == 0)
        text = ownerText(path, info);
    errno = error;
    return text;
}

std::string storageLockFile(const std::string& storagePath)
{
    const std::string storage = withoutTrailingSlashes(storagePath);
    const size_t slash = storage.rfind('/');
    const std::string name = slash == std::string::npos ? storage : storage.substr(slash + 1);
    const std::string lockName = hiddenNameBeside(name, kStorageLockSuffix);
    if (slash == std::string::npos)
        return lockName;
    return storage.substr(0, slash + 1) + lockName;
}

void carryStorageLocks(const std::string& from, const std::string& to)
{
    FileDescriptor fromFolder(
        retryInterrupted([&] { return ::open(from.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
    FileDescriptor toFolder(
        retryInterrupted([&] { return ::open(to.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
    if (fromFolder.valid() && toFolder.valid())
        carryStorageLocksBelow(fromFolder.get(), toFolder.get());
}

StorageUpdateLock::StorageUpdateLock(const std::string& storagePath, bool createFolder, FileSystem* disk)
{
    const std::string storage = withoutTrailingSlashes(storagePath);
    struct stat info;
    if (storage.empty()) {
        _error = EINVAL;
        return;
    }
    if (createFolder) {
        if ((retryInterrupted([&] { return ::mkdir(storage.c_str(), 0755); }) != 0 && errno != EEXIST) ||
            retryInterrupted([&] { return ::stat(storage.c_str(), &info); }) != 0) {
            _error = errno;
            return;
        }
        if (!S_ISDIR(info.st_mode)) {
            _error = ENOTDIR;
            return;
        }
    }
    // Every spelling of the folder (a link, "/.") names one lock.
    const std::string resolved = resolvedPath(storage);
    if (resolved.empty()) {
        _error = errno;
        return;
    }
    // Another update holding it refuses this one at once; only the moment
    // a check of the nested locks holds it shared (a folder above is being
    // swapped) is waited out.
    _lock = std::make_unique<FileLock>(storageLockFile(resolved), kNestedLockCheckMilliseconds, LockFileOwner::Anyone,
                                       disk);
    _error = _lock->error();
}

StorageUpdateLock::~StorageUpdateLock() = default;

std::string StorageUpdateLock::refusal() const
{
    if (_error == EWOULDBLOCK)
        return "another update of the storage folder is running";
    return "cannot lock the storage folder: " + (_lock ? _lock->refusal() : std::string(std::strerror(_error)));
}

} // namespace files
