#pragma once

// The process's memory high-water mark, for tests that bound what hostile
// input may cost.

#include <sys/resource.h>

// Peak resident set size so far, in kilobytes.
inline long PeakResidentKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}
