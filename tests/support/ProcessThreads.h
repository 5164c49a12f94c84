#pragma once

// The number of threads the process runs now, for tests that bound how many
// threads concurrent work may take.

#include <dirent.h>

#include <cstring>

inline int ProcessThreadCount()
{
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
        return -1;
    int count = 0;
    while (dirent* entry = readdir(tasks))
        if (entry->d_name[0] != '.')
            ++count;
    closedir(tasks);
    return count;
}
