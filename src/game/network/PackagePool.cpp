#include "game/network/PackagePool.h"

#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

namespace package_pool {
namespace {

#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer every package is its own allocation, so that a use
// after free is still found.
constexpr bool kPooled = false;
#else
constexpr bool kPooled = true;
#endif

constexpr std::size_t kClassSizes[] = {128, 256, 512, 1024, 2048};
constexpr int kClasses = sizeof(kClassSizes) / sizeof(kClassSizes[0]);
constexpr int kBatch = 64;         // blocks moved between a thread and the depot at once
// Per class, what the depot keeps: a burst of a whole received buffer cut at
// once comes back to it; beyond that, blocks go back to the system.
constexpr std::size_t kDepotBytes = 1u << 20;

struct FreeBlock
{
    FreeBlock* next;
};

// The smallest class that holds `bytes` (sizes double from 128), or -1.
int ClassOf(std::size_t bytes)
{
    if (bytes <= kClassSizes[0])
        return 0;
    const int c = 64 - __builtin_clzll(static_cast<unsigned long long>(bytes - 1) >> 7);
    return c < kClasses ? c : -1;
}

void ReleaseChain(FreeBlock* block)
{
    while (block) {
        FreeBlock* next = block->next;
        ::operator delete(block);
        block = next;
    }
}

// Batches of kBatch blocks, as chains.
struct Depot
{
    std::mutex mutex;
    std::vector<FreeBlock*> batches[kClasses];

    FreeBlock* Take(int c)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (batches[c].empty())
            return nullptr;
        FreeBlock* chain = batches[c].back();
        batches[c].pop_back();
        return chain;
    }
    void Give(int c, FreeBlock* chain)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (batches[c].size() < kDepotBytes / (kBatch * kClassSizes[c])) {
                batches[c].push_back(chain);
                return;
            }
        }
        ReleaseChain(chain);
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
    FreeBlock* head[kClasses];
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
            ReleaseChain(t_cache.head[c]);
            t_cache.head[c] = nullptr;
            t_cache.count[c] = 0;
        }
    }
};

void OwnThreadCache()
{
    static thread_local ThreadCacheOwner owner;
    (void)owner;
}

} // namespace

void* Allocate(std::size_t bytes)
{
    ThreadCache& cache = t_cache;
    const int c = kPooled && !cache.gone ? ClassOf(bytes) : -1;
    if (c < 0)
        return ::operator new(bytes);
    if (!cache.head[c]) {
        OwnThreadCache();
        cache.head[c] = TheDepot().Take(c);
        cache.count[c] = cache.head[c] ? kBatch : 0;
        if (!cache.head[c])
            return ::operator new(kClassSizes[c]);
    }
    FreeBlock* block = cache.head[c];
    cache.head[c] = block->next;
    --cache.count[c];
    return block;
}

void Free(void* block, std::size_t bytes)
{
    ThreadCache& cache = t_cache;
    const int c = kPooled && !cache.gone ? ClassOf(bytes) : -1;
    if (c < 0) {
        ::operator delete(block);
        return;
    }
    if (cache.count[c] == 0)
        OwnThreadCache();
    auto* freed = static_cast<FreeBlock*>(block);
    freed->next = cache.head[c];
    cache.head[c] = freed;
    if (++cache.count[c] < 2 * kBatch)
        return;
    // Keep one batch, hand the other to the depot.
    FreeBlock* last = cache.head[c];
    for (int i = 1; i < kBatch; ++i)
        last = last->next;
    FreeBlock* chain = cache.head[c];
    cache.head[c] = last->next;
    last->next = nullptr;
    cache.count[c] -= kBatch;
    TheDepot().Give(c, chain);
}

} // namespace package_pool
