#pragma once

// The process's memory: its high-water mark, for tests that bound what
// hostile input may cost, and what it holds now, for tests that it stays flat.

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

#include <cstddef>

#include "engine/base/AddressSanitizer.h"

// Under either sanitizer the heap is the runtime's, which glibc's counters
// do not see (ThreadSanitizer's mallinfo answers zeros).
#if ORVANE_ADDRESS_SANITIZER || defined(__SANITIZE_THREAD__)
#define ORVANE_SANITIZER_HEAP 1
// The sanitizer runtime's count; GCC ships no header that declares it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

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

// Bytes of the heap's blocks now in use by the program, on every thread.
// Unlike the resident size this leaves out what the allocator keeps for
// itself: glibc's free lists, and AddressSanitizer's quarantine of freed
// blocks, which alone grows the resident size by hundreds of megabytes.
inline std::size_t HeapBytesInUse()
{
#if ORVANE_SANITIZER_HEAP
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}
