// Package memory: freed blocks serve the next packages of their size, on the
// same thread and, through the shared depot, on another; blocks past the
// largest size and packages of every size keep their bytes intact.

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/AddressSanitizer.h"
#include "game/tcpclient/BasePackage.h"
#include "game/tcpclient/PackagePool.h"

namespace {

TEST(PackagePoolTest, AFreedBlockServesTheNextOfItsSize)
{
    void* first = package_pool::Allocate(100);
    package_pool::Free(first, 100);
    void* again = package_pool::Allocate(120); // same size class
    EXPECT_EQ(again, first);
    package_pool::Free(again, 120);
}

TEST(PackagePoolTest, BlocksFreedOnOneThreadServeAnother)
{
    // Whatever earlier tests left in the depot is taken out first.
    std::vector<void*> drained(2000);
    std::thread([&] {
        for (void*& block : drained)
            block = package_pool::Allocate(200);
    }).join();
    // The consumer frees far more than it keeps: the surplus reaches the depot.
    constexpr int kBlocks = 1000;
    std::vector<void*> blocks(kBlocks);
    std::thread producer([&] {
        for (void*& block : blocks)
            block = package_pool::Allocate(200);
    });
    producer.join();
    std::set<void*> freed(blocks.begin(), blocks.end());
    for (void* block : blocks)
        package_pool::Free(block, 200);
    int reused = 0;
    std::thread next([&] {
        std::vector<void*> taken;
        for (int i = 0; i < 64; ++i) {
            taken.push_back(package_pool::Allocate(200));
            reused += freed.count(taken.back()) ? 1 : 0;
        }
        for (void* block : taken)
            package_pool::Free(block, 200);
    });
    next.join();
    EXPECT_EQ(reused, 64);
    for (void* block : drained)
        package_pool::Free(block, 200);
}

// Thread-local objects end in the reverse order they were made: one made
// before the pool's cache ends after it and allocates from an ending thread.
struct AllocatesAtThreadEnd
{
    void** out = nullptr;
    ~AllocatesAtThreadEnd()
    {
        if (out)
            *out = package_pool::Allocate(100);
    }
};

TEST(PackagePoolTest, ABlockMadeWhileItsThreadEndsServesAnySizeOfItsClass)
{
    void* madeAtEnd = nullptr;
    std::thread([&] {
        static thread_local AllocatesAtThreadEnd late;
        late.out = &madeAtEnd;
        // The pool's cache of this thread is made now, after `late`.
        package_pool::Free(package_pool::Allocate(100), 100);
    }).join();
    ASSERT_NE(madeAtEnd, nullptr);
    // Freed here, it serves the next block of its class on this thread.
    package_pool::Free(madeAtEnd, 100);
    void* next = package_pool::Allocate(128);
    ASSERT_EQ(next, madeAtEnd);
    EXPECT_GE(malloc_usable_size(next), 128u);
    std::memset(next, 0x5a, 128);
    package_pool::Free(next, 128);
}

// A burst larger than a thread keeps goes partly to the depot and comes back:
// no block is handed out twice while in use.
TEST(PackagePoolTest, ABurstComesBackWithoutHandingABlockOutTwice)
{
    for (std::size_t bytes : {74u, 1000u}) {
        SCOPED_TRACE(bytes);
        for (int round = 0; round < 3; ++round) {
            std::vector<void*> blocks(5000);
            for (void*& block : blocks) {
                block = package_pool::Allocate(bytes);
                std::memset(block, 0x5a, bytes);
            }
            EXPECT_EQ(blocks.size(), std::set<void*>(blocks.begin(), blocks.end()).size());
            for (void* block : blocks)
                package_pool::Free(block, bytes);
        }
    }
}

TEST(PackagePoolTest, PackagesOfEverySizeKeepTheirBytes)
{
    std::vector<DataPackagePtr> packages;
    for (uint32_t length : {10u, 74u, 128u, 300u, 2000u, 2100u, 65535u}) {
        packages.push_back(DataPackage::Create(length));
        std::memset(packages.back()->data, int(length & 0xff), length);
    }
    for (const DataPackagePtr& package : packages)
        for (uint32_t i = 0; i < package->length; ++i)
            ASSERT_EQ(package->data[i], uint8_t(package->length & 0xff)) << package->length;
    // Freed on another thread, as the main thread frees what the network thread cut.
    std::thread([moved = std::move(packages)]() mutable { moved.clear(); }).join();
}

#if ORVANE_ADDRESS_SANITIZER
// Kept blocks are poisoned: a use of a freed package block, or of a block's
// bytes past those asked for, is caught as without the pool.
TEST(PackagePoolDeathTest, AUseOfAFreedOrUnaskedByteIsCaught)
{
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct
    {
        const char* what;
        bool freeFirst;
        std::size_t offset;
    } cases[] = {
        {"freed block", true, 0},
        {"freed block's last byte", true, 127},
        {"past the bytes asked for", false, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_DEATH(
            {
                auto* block = static_cast<volatile char*>(package_pool::Allocate(100));
                if (c.freeFirst)
                    package_pool::Free(const_cast<char*>(block), 100);
                block[c.offset] = 1;
            },
            "use-after-poison");
    }
    GTEST_FLAG_SET(death_test_style, style);
}
#endif

} // namespace
