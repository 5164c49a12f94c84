#pragma once

// fork() for a child that goes on running this program's code (it does not
// exec). Only the forking thread lives on in the child, so a lock another
// thread held at that moment stays held there for good. glibc's allocator
// guards itself around fork, but AddressSanitizer's in this toolchain does
// not: a child forked while another thread was refilling its allocation
// cache waits forever at its first allocation of that size. So the fork
// waits until every other thread of this process is asleep in the kernel,
// seen so twice in a row; after a few seconds of threads that never rest
// it forks anyway.

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace quiet_fork {

// True when each thread but the calling one sleeps (state 'S') or is stopped.
inline bool otherThreadsAsleep()
{
    const long self = syscall(SYS_gettid);
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return true; // nothing to learn: fork as fork() would
    bool asleep = true;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.' || std::atol(entry->d_name) == self)
            continue;
        char path[sizeof("/proc/self/task//stat") + sizeof(entry->d_name)];
        std::snprintf(path, sizeof(path), "/proc/self/task/%s/stat", entry->d_name);
        const int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue; // the thread has ended
        char stat[512];
        const ssize_t got = read(fd, stat, sizeof(stat) - 1);
        close(fd);
        if (got <= 0)
            continue;
        stat[got] = '\0';
        // "tid (name) S ...": the name may hold anything, so look after its last ')'.
        const char* end = std::strrchr(stat, ')');
        const char state = end && end[1] == ' ' ? end[2] : 'R';
        if (state != 'S' && state != 'T' && state != 't') {
            asleep = false;
            break;
        }
    }
    closedir(tasks);
    return asleep;
}

} // namespace quiet_fork

inline pid_t forkWhenQuiet()
{
    using namespace std::chrono;
    const auto giveUp = steady_clock::now() + seconds(5);
    for (int quietLooks = 0; quietLooks < 2 && steady_clock::now() < giveUp;) {
        quietLooks = quiet_fork::otherThreadsAsleep() ? quietLooks + 1 : 0;
        if (quietLooks < 2)
            std::this_thread::sleep_for(milliseconds(1));
    }
    return fork();
}
