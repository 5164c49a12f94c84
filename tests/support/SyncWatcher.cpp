/*
 * Stands in for fsync throughout the program, with both hooks shared as raw pointers this code
 * never frees.
 */
#include "support/SyncWatcher.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

std::atomic<std::function<void(int fd)>*> g_syncWatcher{nullptr};
std::atomic<std::function<int(int fd)>*> g_syncRefusal{nullptr};

extern "C" int fsync(int fd)
{
    const int result = static_cast<int>(syscall(SYS_fsync, fd));
    // Kept because the hooks may overwrite errno before the caller reads it.
    const int reason = errno;
    if (auto* watcher = g_syncWatcher.load())
        (*watcher)(fd);
    if (auto* refusal = g_syncRefusal.load()) {
        if (const int refused = (*refusal)(fd)) {
            errno = refused;
            return -1;
        }
    }
    errno = reason;
    return result;
}
