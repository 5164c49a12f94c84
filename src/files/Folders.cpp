#include "files/Folders.h"

#include <cerrno>

#include <fcntl.h>
#include <ftw.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/FileDescriptor.h"
#include "files/Interrupted.h"
#include "files/Paths.h"

namespace files {
namespace {

// nftw takes no context: the first removal's error, per thread.
thread_local int t_firstRemovalError = 0;

int removeTreeEntry(const char* path, const struct stat*, int type, struct FTW*)
{
    // A folder that could not be listed (or an entry not looked at) keeps
    // what it holds: its removal's "not empty" would hide why.
    if ((type == FTW_DNR || type == FTW_NS) && t_firstRemovalError == 0 && errno != 0)
        t_firstRemovalError = errno;
    // A leftover shows in the final check; its reason is the first error.
    if (retryInterrupted([&] { return ::remove(path); }) != 0 && t_firstRemovalError == 0)
        t_firstRemovalError = errno;
    return 0;
}

} // namespace

int openFolderBelow(int rootFd, const std::vector<std::string>& components, size_t count, bool create)
{
    FileDescriptor current(::fcntl(rootFd, F_DUPFD_CLOEXEC, 0));
    for (size_t i = 0; i < count && current.valid(); ++i) {
        if (create && retryInterrupted([&] { return ::mkdirat(current.get(), components[i].c_str(), 0755); }) != 0 &&
            errno != EEXIST)
            return -1;
        current.reset(retryInterrupted([&] {
            return ::openat(current.get(), components[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }));
    }
    return current.release(); // -1 when a step failed
}

bool removeDirectory(const std::string& path)
{
    // Without its trailing "/" a link is seen as a link, not as its target.
    const std::string target = withoutTrailingSlashes(path);
    if (target.empty())
        return false; // never the file-system root
    struct stat info;
    if (retryInterrupted([&] { return ::lstat(target.c_str(), &info); }) != 0)
        return errno == ENOENT;
    t_firstRemovalError = 0;
    if (!S_ISDIR(info.st_mode)) {
        if (retryInterrupted([&] { return ::unlink(target.c_str()); }) != 0)
            t_firstRemovalError = errno;
    } else if (::nftw(target.c_str(), removeTreeEntry, 16, FTW_DEPTH | FTW_PHYS) != 0 && t_firstRemovalError == 0) {
        t_firstRemovalError = errno; // the walk itself failed
    }
    if (retryInterrupted([&] { return ::lstat(target.c_str(), &info); }) != 0 && errno == ENOENT)
        return true;
    // Still there: why, for the caller's line.
    errno = t_firstRemovalError != 0 ? t_firstRemovalError : ENOTEMPTY;
    return false;
}

bool createDirectory(const std::string& path)
{
    if (path.empty())
        return false;
    if (retryInterrupted([&] { return ::mkdir(path.c_str(), 0755); }) == 0)
        return true;
    struct stat info;
    return errno == EEXIST && retryInterrupted([&] { return ::stat(path.c_str(), &info); }) == 0 &&
        S_ISDIR(info.st_mode);
}

} // namespace files
