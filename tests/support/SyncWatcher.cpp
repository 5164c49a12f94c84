#include "support/SyncWatcher.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

std::atomic<std::function<void(int fd)>*> g_syncWatcher{nullptr};

extern "C" int fsync(int fd)
{
    const int result = static_cast<int>(syscall(SYS_fsync, fd));
    const int reason = errno;
    if (auto* watcher = g_syncWatcher.load())
        (*watcher)(fd);
    errno = reason;
    return result;
}
