#include "files/OwnFile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/Interrupted.h"
#include "files/StorageLock.h"

namespace files {

namespace {

// Opens `path`; `made` tells whether this open made the file. A create that
// may find the file there (O_CREAT without O_EXCL) is tried as a new file
// first, so that a file made here is known for one.
int openTellingMade(const std::string& path, int flags, int mode, bool& made)
{
    made = false;
    if ((flags & O_CREAT) == 0 || (flags & O_EXCL) != 0) {
        const int fd = ::open(path.c_str(), flags, mode);
        made = fd >= 0 && (flags & O_CREAT) != 0;
        return fd;
    }
    // Another process may remove the file between two tries: a few more
    // tries, then the plain create.
    for (int attempt = 0; attempt < 4; ++attempt) {
        int fd = ::open(path.c_str(), flags | O_EXCL, mode);
        if (fd >= 0) {
            made = true;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
        fd = ::open(path.c_str(), flags & ~O_CREAT);
        if (fd >= 0 || errno != ENOENT)
            return fd;
    }
    return ::open(path.c_str(), flags, mode);
}

} // namespace

int openOwnFile(const std::string& path, int flags, FileOwner owner, std::string& refused, int mode, FileSystem* disk,
                const char** failedCall)
{
    refused.clear();
    const char* ignoredCall = nullptr;
    const char*& call = failedCall ? *failedCall : ignoredCall;
    call = "open";
    FileSystem& looks = disk ? *disk : realFileSystem();
    // Never truncated before it is known to be ours.
    const int openFlags = (flags & ~O_TRUNC) | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    bool made = false;
    const int fd = retryInterrupted([&] {
        const int injected = looks.lookError(FileLook::Open, path);
        if (injected != 0) {
            errno = injected;
            return -1;
        }
        return openTellingMade(path, openFlags, mode, made);
    });
    struct stat info;
    if (fd < 0) {
        const int error = errno;
        if (error == EACCES) {
            refused = ownerOfRefusal(path);
        } else if (retryInterrupted([&] { return ::lstat(path.c_str(), &info); }) == 0 && !S_ISREG(info.st_mode)) {
            // A link, a socket, a FIFO without a reader: refused for what it
            // is, as one the open went through is (the open's own error,
            // ELOOP or ENXIO, only follows from that).
            refused = describeFile(path, info) + ", not a regular file";
            errno = EPERM;
            return -1;
        }
        errno = error;
        return -1;
    }
    // What failed after the open leaves no file the open made.
    const auto failed = [&](const char* failedAt) {
        const int error = errno;
        ::close(fd);
        if (made)
            retryInterrupted([&] { return ::unlink(path.c_str()); });
        call = failedAt;
        errno = error;
        return -1;
    };
    if (retryInterrupted([&] { return ::fstat(fd, &info); }) != 0)
        return failed("fstat");
    if (!S_ISREG(info.st_mode))
        refused = describeFile(path, info) + ", not a regular file";
    else if (owner == FileOwner::ThisUser && info.st_uid != ::geteuid())
        refused = describeFile(path, info) + ", not this user's";
    if (!refused.empty()) {
        ::close(fd);
        errno = EPERM;
        return -1;
    }
    if ((flags & O_TRUNC) != 0 && retryInterrupted([&] { return ::ftruncate(fd, 0); }) != 0)
        return failed("ftruncate");
    return fd;
}

std::string ownFileRefusal(const std::string& refused, int error)
{
    if (error == EPERM && !refused.empty())
        return refused;
    return refused.empty() ? std::strerror(error) : refused + ": " + std::strerror(error);
}

} // namespace files
