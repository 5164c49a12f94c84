#pragma once

// The process's memory: its high-water mark, for tests that bound what
// hostile input may cost, and what it holds now, for tests that it stays flat.

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

// Peak resident set size so far, in kilobytes.
inline long PeakResidentKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Resident set size now, in kilobytes; 0 when /proc cannot say.
inline long ResidentKilobytes()
{
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}
