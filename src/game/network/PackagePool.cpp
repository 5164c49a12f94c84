#include "game/network/PackagePool.h"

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
constexpr std::size_t kDepotBatches = 16; // per class; beyond that blocks go back to the system

struct FreeBlock
{
    FreeBlock* next;
};

int ClassOf(std::size_t bytes)
{
    for (int c = 0; c < kClasses; ++c)
        if (bytes <= kClassSizes[c])
            return c;
    return -1;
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
            if (batches[c].size() < kDepotBatches) {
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

struct ThreadCache
{
    FreeBlock* head[kClasses] = {};
    int count[kClasses] = {};

    ~ThreadCache();
};

// Set once the thread's cache is gone (thread exit): later frees on the
// thread go straight to the system.
thread_local bool t_cacheGone = false;
thread_local ThreadCache t_cache;

ThreadCache::~ThreadCache()
{
    t_cacheGone = true;
    for (int c = 0; c < kClasses; ++c)
        ReleaseChain(head[c]);
}

} // namespace

void* Allocate(std::size_t bytes)
{
    const int c = kPooled && !t_cacheGone ? ClassOf(bytes) : -1;
    if (c < 0)
        return ::operator new(bytes);
    ThreadCache& cache = t_cache;
    if (!cache.head[c]) {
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
    const int c = kPooled && !t_cacheGone ? ClassOf(bytes) : -1;
    if (c < 0) {
        ::operator delete(block);
        return;
    }
    ThreadCache& cache = t_cache;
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
