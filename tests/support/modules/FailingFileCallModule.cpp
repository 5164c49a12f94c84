// Preloaded into a program by tests: one call on a file fails as a faulty
// disk or a full descriptor table makes it fail. Chosen by the environment:
//   FAILING_FILE    the end of the file's path ("/installer.pid"), or,
//                   ending in "*", the start of it from its last "/"
//                   ("/.installer.pid.tmp-*": a temporary of any writer)
//   FAILING_CALL    "open" (any open of the file), "read", "fstat", "fsync"
//                   or "flock" (of a descriptor opened on it), "rename"
//                   (from or to it),
//                   "unlink" (a removal of it, by unlink, unlinkat or
//                   remove), "opendir" (of the folder) or
//                   "readdir" (of a listing opened on it)
//   FAILING_AT      which such call fails: 1 for the first; "1+" for every
//                   one from the first on (a disk that keeps failing)
//   FAILING_ERRNO   the error number it fails with
//   FAILING_REPORT  a file made once the call has failed, so the test knows
//                   the program came that far
// Every other call goes through untouched.

// The module defines open() itself: no inline checking wrapper of it.
#undef _FORTIFY_SOURCE

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<int> g_calls{0};
constexpr int kWatchedFds = 4096;
std::atomic<bool> g_watched[kWatchedFds];
constexpr int kWatchedListings = 64;
std::atomic<DIR*> g_watchedListings[kWatchedListings];

const char* setting(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool namesFailingFile(const char* path)
{
    const char* end = setting("FAILING_FILE");
    const size_t pathLength = path ? std::strlen(path) : 0;
    const size_t endLength = std::strlen(end);
    if (endLength > 1 && end[endLength - 1] == '*') {
        const char* last = path ? std::strrchr(path, '/') : nullptr;
        return last && std::strncmp(last, end, endLength - 1) == 0;
    }
    return endLength > 0 && pathLength >= endLength && std::strcmp(path + pathLength - endLength, end) == 0;
}

// True when this call of the given kind on the failing file is the one to fail.
bool failsNow(const char* call)
{
    if (std::strcmp(setting("FAILING_CALL"), call) != 0)
        return false;
    const char* at = setting("FAILING_AT");
    const int count = g_calls.fetch_add(1) + 1;
    const bool onward = at[0] != '\0' && at[std::strlen(at) - 1] == '+';
    if (onward ? count < std::atoi(at) : count != std::atoi(at))
        return false;
    const char* report = setting("FAILING_REPORT");
    if (report[0] != '\0') {
        const int saved = errno;
        using OpenFunction = int (*)(const char*, int, ...);
        static const auto realOpen = reinterpret_cast<OpenFunction>(dlsym(RTLD_NEXT, "open"));
        const int fd = realOpen(report, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0)
            close(fd);
        errno = saved;
    }
    errno = std::atoi(setting("FAILING_ERRNO"));
    return true;
}

bool failsOpen(const char* path)
{
    return namesFailingFile(path) && failsNow("open");
}

int opened(int fd, const char* path)
{
    if (fd >= 0 && fd < kWatchedFds)
        g_watched[fd] = namesFailingFile(path);
    return fd;
}

mode_t modeOf(int flags, va_list arguments)
{
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(arguments, int))
                                                                       : 0;
}

// True when this readdir of a listing opened on the failing folder is the one to fail.
bool failsListing(DIR* listing)
{
    for (auto& slot : g_watchedListings) {
        if (slot.load() == listing)
            return failsNow("readdir");
    }
    return false;
}

template <typename Function>
Function next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

int open(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    static const auto real = next<int (*)(const char*, int, ...)>("open");
    if (failsOpen(path))
        return -1;
    return opened(real(path, flags, mode), path);
}

int openat(int folder, const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    static const auto real = next<int (*)(int, const char*, int, ...)>("openat");
    if (failsOpen(path))
        return -1;
    return opened(real(folder, path, flags, mode), path);
}

// The same calls under their large-file names (one function each on 64-bit Linux).
int open64(const char* path, int flags, ...) __attribute__((alias("open")));
int openat64(int folder, const char* path, int flags, ...) __attribute__((alias("openat")));

ssize_t read(int fd, void* buffer, size_t size)
{
    if (fd >= 0 && fd < kWatchedFds && g_watched[fd] && failsNow("read"))
        return -1;
    static const auto real = next<ssize_t (*)(int, void*, size_t)>("read");
    return real(fd, buffer, size);
}

int unlink(const char* path)
{
    static const auto real = next<int (*)(const char*)>("unlink");
    if (namesFailingFile(path) && failsNow("unlink"))
        return -1;
    return real(path);
}

int unlinkat(int folder, const char* path, int flags)
{
    static const auto real = next<int (*)(int, const char*, int)>("unlinkat");
    if (namesFailingFile(path) && failsNow("unlink"))
        return -1;
    return real(folder, path, flags);
}

int fstat(int fd, struct stat* info)
{
    if (fd >= 0 && fd < kWatchedFds && g_watched[fd] && failsNow("fstat"))
        return -1;
    static const auto real = next<int (*)(int, struct stat*)>("fstat");
    return real(fd, info);
}
int fstat64(int fd, struct stat64* info)
{
    if (fd >= 0 && fd < kWatchedFds && g_watched[fd] && failsNow("fstat"))
        return -1;
    static const auto real = next<int (*)(int, struct stat64*)>("fstat64");
    return real(fd, info);
}

// The C library's remove() reaches unlink inside itself, past this module.
int remove(const char* path)
{
    static const auto real = next<int (*)(const char*)>("remove");
    if (namesFailingFile(path) && failsNow("unlink"))
        return -1;
    return real(path);
}

int fsync(int fd)
{
    if (fd >= 0 && fd < kWatchedFds && g_watched[fd] && failsNow("fsync"))
        return -1;
    static const auto real = next<int (*)(int)>("fsync");
    return real(fd);
}

int rename(const char* from, const char* to)
{
    if ((namesFailingFile(from) || namesFailingFile(to)) && failsNow("rename"))
        return -1;
    static const auto real = next<int (*)(const char*, const char*)>("rename");
    return real(from, to);
}

int flock(int fd, int operation)
{
    if (fd >= 0 && fd < kWatchedFds && g_watched[fd] && failsNow("flock"))
        return -1;
    static const auto real = next<int (*)(int, int)>("flock");
    return real(fd, operation);
}

DIR* opendir(const char* path)
{
    static const auto real = next<DIR* (*)(const char*)>("opendir");
    if (namesFailingFile(path) && failsNow("opendir"))
        return nullptr;
    DIR* listing = real(path);
    if (listing && namesFailingFile(path)) {
        for (auto& slot : g_watchedListings) {
            DIR* empty = nullptr;
            if (slot.compare_exchange_strong(empty, listing))
                break;
        }
    }
    return listing;
}

struct dirent* readdir(DIR* listing)
{
    if (failsListing(listing))
        return nullptr;
    static const auto real = next<struct dirent* (*)(DIR*)>("readdir");
    return real(listing);
}

struct dirent64* readdir64(DIR* listing)
{
    if (failsListing(listing))
        return nullptr;
    static const auto real = next<struct dirent64* (*)(DIR*)>("readdir64");
    return real(listing);
}

int closedir(DIR* listing)
{
    for (auto& slot : g_watchedListings) {
        DIR* watched = listing;
        slot.compare_exchange_strong(watched, nullptr);
    }
    static const auto real = next<int (*)(DIR*)>("closedir");
    return real(listing);
}

int close(int fd)
{
    if (fd >= 0 && fd < kWatchedFds)
        g_watched[fd] = false;
    static const auto real = next<int (*)(int)>("close");
    return real(fd);
}

} // extern "C"
