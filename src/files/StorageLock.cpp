#include "files/StorageLock.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include "files/AtomicFileWrite.h"
#include "files/FileDescriptor.h"
#include "files/Paths.h"

namespace files {

namespace {

// How often a lock that is waited for is tried again.
constexpr int kLockRetryMilliseconds = 1;
// A lock file replaced under its taker this many times in a row is given up
// once the wait, if any, is over.
constexpr int kLockFileTries = 8;

// flock without waiting, tried again after a signal.
bool tryLock(int fd)
{
    int locked;
    while ((locked = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    return locked == 0;
}

// True when `path` still names the file open at `fd`.
bool stillNamed(int fd, const std::string& path)
{
    struct stat held;
    struct stat named;
    return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

// Lets go of a lock file: removed first, while still held, so that nothing
// stays behind; whoever waits on it finds it no longer named and opens anew.
void release(int fd, const std::string& path)
{
    if (fd < 0)
        return;
    if (stillNamed(fd, path))
        ::unlink(path.c_str());
    ::close(fd);
}

// Read-only: flock needs no more, and a lock file another user left (or
// one made read-only) is then no refusal of every later update.
int openLockFile(const std::string& path)
{
    int fd;
    while ((fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644)) < 0 && errno == EINTR) {
    }
    return fd;
}

constexpr char kStorageLockSuffix[] = ".update-lock";

bool isStorageLockName(const std::string& name)
{
    const size_t suffix = sizeof(kStorageLockSuffix) - 1;
    return name.size() > suffix + 1 && name[0] == '.' &&
           name.compare(name.size() - suffix, suffix, kStorageLockSuffix) == 0;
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
        if (::fstatat(fromFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISREG(info.st_mode) && isStorageLockName(name)) {
            ::linkat(fromFd, name.c_str(), toFd, name.c_str(), 0); // a name taken keeps its own
            continue;
        }
        if (!S_ISDIR(info.st_mode))
            continue;
        FileDescriptor from(::openat(fromFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        FileDescriptor to(::openat(toFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (from.valid() && to.valid())
            carryStorageLocksBelow(from.get(), to.get());
    }
    ::closedir(listing);
}

} // namespace

FileLock::FileLock(const std::string& path, int waitMilliseconds) : _path(path)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMilliseconds);
    // Each holder removes the file as it lets go, so a waiter beside a busy
    // taker finds it replaced again and again: that goes on until the wait
    // ends, never fewer than kLockFileTries times.
    for (int tries = 0; tries < kLockFileTries || std::chrono::steady_clock::now() < giveUp;) {
        FileDescriptor file(openLockFile(path));
        if (!file.valid()) {
            _error = errno;
            return;
        }
        while (!tryLock(file.get())) {
            if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= giveUp) {
                _error = errno;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(kLockRetryMilliseconds));
        }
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
    FileDescriptor fromFolder(::open(from.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    FileDescriptor toFolder(::open(to.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fromFolder.valid() && toFolder.valid())
        carryStorageLocksBelow(fromFolder.get(), toFolder.get());
}

StorageUpdateLock::StorageUpdateLock(const std::string& storagePath, bool createFolder)
{
    const std::string storage = withoutTrailingSlashes(storagePath);
    struct stat info;
    if (storage.empty()) {
        _error = EINVAL;
        return;
    }
    if (createFolder) {
        if ((::mkdir(storage.c_str(), 0755) != 0 && errno != EEXIST) || ::stat(storage.c_str(), &info) != 0) {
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
    _path = storageLockFile(resolved);
    const std::string& lockFile = _path;
    for (int tries = 0; tries < kLockFileTries; ++tries) {
        FileDescriptor file(openLockFile(lockFile));
        if (!file.valid()) {
            _error = errno;
            return;
        }
        if (!tryLock(file.get())) {
            _error = errno;
            return;
        }
        // Taken between its open and now, a folder above may have been
        // replaced: the lock holds only when it is still the path's.
        if (stillNamed(file.get(), lockFile)) {
            _fd = file.release();
            return;
        }
    }
    _error = EWOULDBLOCK;
}

StorageUpdateLock::~StorageUpdateLock()
{
    release(_fd, _path);
}

std::string StorageUpdateLock::refusal() const
{
    if (_error == EWOULDBLOCK)
        return "another update of the storage folder is running";
    return "cannot lock the storage folder: " + std::string(std::strerror(_error));
}

} // namespace files
