#include "files/OwnFile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/StorageLock.h"

namespace files {

int openOwnFile(const std::string& path, int flags, FileOwner owner, std::string& refused, int mode,
                FileSystem* disk)
{
    refused.clear();
    FileSystem& looks = disk ? *disk : realFileSystem();
    // Never truncated before it is known to be ours.
    const int openFlags = (flags & ~O_TRUNC) | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    int fd = -1;
    for (;;) {
        const int injected = looks.lookError(FileLook::Open, path);
        if (injected == EINTR)
            continue;
        if (injected != 0) {
            errno = injected;
            break;
        }
        fd = ::open(path.c_str(), openFlags, mode);
        if (fd >= 0 || errno != EINTR)
            break;
    }
    struct stat info;
    if (fd < 0) {
        const int error = errno;
        if (error == EACCES) {
            refused = ownerOfRefusal(path);
        } else if (::lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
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
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    if (!S_ISREG(info.st_mode))
        refused = describeFile(path, info) + ", not a regular file";
    else if (owner == FileOwner::ThisUser && info.st_uid != ::geteuid())
        refused = describeFile(path, info) + ", not this user's";
    if (!refused.empty()) {
        ::close(fd);
        errno = EPERM;
        return -1;
    }
    if ((flags & O_TRUNC) != 0 && ::ftruncate(fd, 0) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

std::string ownFileRefusal(const std::string& refused, int error)
{
    if (error == EPERM && !refused.empty())
        return refused;
    return refused.empty() ? std::strerror(error) : refused + ": " + std::strerror(error);
}

} // namespace files
