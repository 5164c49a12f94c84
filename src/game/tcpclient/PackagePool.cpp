#include "game/tcpclient/PackagePool.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

#include <sanitizer/asan_interface.h>

namespace package_pool {
namespace {

constexpr std::size_t kClassSizes[] = {128, 256, 512, 1024, 2048};
constexpr int kClasses = sizeof(kClassSizes) / sizeof(kClassSizes[0]);
constexpr int kBatch = 64;               // blocks moved between a thread and the depot at once
constexpr int kThreadBlocks = 2 * kBatch; // what a thread keeps per class
// Per class, what the depot keeps: a burst of a whole received buffer cut at
// once comes back to it; beyond that, blocks go back to the system.
constexpr std::size_t kDepotBytes = 1u << 20;

// The smallest class that holds `bytes` (sizes double from 128), or -1.
int ClassOf(std::size_t bytes)
{
    if (bytes <= kClassSizes[0])
        return 0;
    const int c = 64 - __builtin_clzll(static_cast<unsigned long long>(bytes - 1) >> 7);
    return c < kClasses ? c : -1;
}

// Under AddressSanitizer a kept block is poisoned whole, so that a use after
// it was freed is caught as it would be without the pool; a block handed out
// is open up to the bytes asked for. Elsewhere both are no-ops.
void PoisonKept(void* block, int c)
{
    ASAN_POISON_MEMORY_REGION(block, kClassSizes[c]);
}

void* HandOut(void* block, std::size_t bytes, int c)
{
    ASAN_POISON_MEMORY_REGION(block, kClassSizes[c]);
    ASAN_UNPOISON_MEMORY_REGION(block, bytes);
    return block;
}

void ReleaseBlocks(void* const* blocks, int count, int c)
{
    for (int i = 0; i < count; ++i) {
        ASAN_UNPOISON_MEMORY_REGION(blocks[i], kClassSizes[c]);
        ::operator delete(blocks[i]);
    }
}

// Free blocks are kept as arrays of pointers, not chained through the blocks
// themselves: taking one then reads no block memory (a chain makes each
// allocation wait for the previous block's cache line).
struct Depot
{
    std::mutex mutex;
    std::vector<void*> blocks[kClasses];

    // Moves up to kBatch blocks of class `c` to `out`; how many.
    int Take(int c, void** out)
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<void*>& kept = blocks[c];
        const int count = static_cast<int>(std::min<std::size_t>(kept.size(), kBatch));
        std::copy(kept.end() - count, kept.end(), out);
        kept.resize(kept.size() - static_cast<std::size_t>(count));
        return count;
    }
    void Give(int c, void* const* given, int count)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            std::vector<void*>& kept = blocks[c];
            if (kept.size() + static_cast<std::size_t>(count) <= kDepotBytes / kClassSizes[c]) {
                kept.insert(kept.end(), given, given + count);
                return;
            }
        }
        ReleaseBlocks(given, count, c);
    }
};

// Never destroyed: threads give their blocks back until the very end.
Depot& TheDepot()
{
    static Depot* depot = new Depot;
    return *depot;
}

// Plain data, so that reaching it is one thread-pointer-relative access.
struct ThreadCache
{
    void* blocks[kClasses][kThreadBlocks];
    int count[kClasses];
    bool gone; // the thread is ending: its frees go straight to the system
};
thread_local ThreadCache t_cache;

// Gives the thread's blocks back to the system when the thread ends; made
// when the thread first keeps blocks.
struct ThreadCacheOwner
{
    ~ThreadCacheOwner()
    {
        t_cache.gone = true;
        for (int c = 0; c < kClasses; ++c) {
            ReleaseBlocks(t_cache.blocks[c], t_cache.count[c], c);
            t_cache.count[c] = 0;
        }
    }
};

void OwnThreadCache()
{
    static thread_local ThreadCacheOwner owner;
    (void)owner;
}

// The rare paths, kept out of line so that the common ones need no saved
// registers.
__attribute__((noinline)) void* AllocateRefill(int c, std::size_t bytes)
{
    ThreadCache& cache = t_cache;
    OwnThreadCache();
    cache.count[c] = TheDepot().Take(c, cache.blocks[c]);
    if (cache.count[c] == 0)
        return HandOut(::operator new(kClassSizes[c]), bytes, c);
    return HandOut(cache.blocks[c][--cache.count[c]], bytes, c);
}

__attribute__((noinline)) void FreeToDepot(void* block, int c)
{
    ThreadCache& cache = t_cache;
    int& count = cache.count[c];
    if (count == 0) {
        OwnThreadCache();
    } else {
        // The oldest batch goes to the depot; the recent ones, likelier in
        // the cache, stay.
        void** blocks = cache.blocks[c];
        TheDepot().Give(c, blocks, kBatch);
        std::copy(blocks + kBatch, blocks + kThreadBlocks, blocks);
        count -= kBatch;
    }
    cache.blocks[c][count++] = block;
}

} // namespace

void* Allocate(std::size_t bytes)
{
    ThreadCache& cache = t_cache;
    const int c = ClassOf(bytes);
    if (c < 0)
        return ::operator new(bytes);
    // A block made while the thread ends may be freed into another thread's
    // cache and serve any size of its class there: it gets the class's size.
    if (cache.gone)
        return ::operator new(kClassSizes[c]);
    if (cache.count[c] == 0)
        return AllocateRefill(c, bytes);
    return HandOut(cache.blocks[c][--cache.count[c]], bytes, c);
}

void Free(void* block, std::size_t bytes)
{
    ThreadCache& cache = t_cache;
    const int c = ClassOf(bytes);
    if (c < 0) {
        ::operator delete(block);
        return;
    }
    if (cache.gone) {
        ReleaseBlocks(&block, 1, c);
        return;
    }
    PoisonKept(block, c);
    int& count = cache.count[c];
    if (count == 0 || count == kThreadBlocks) {
        FreeToDepot(block, c);
        return;
    }
    cache.blocks[c][count++] = block;
}

} // namespace package_pool
