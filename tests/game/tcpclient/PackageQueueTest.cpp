// The byte count of a package queue: the consumer lowers it in steps, so it
// may read high for a while but never low, and it is exact again whenever
// the consumer has taken everything.

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

#include "game/tcpclient/PackageQueue.h"

namespace {

DataPackagePtr PackageOf(uint32_t length)
{
    DataPackagePtr package = DataPackage::Create(length);
    package->data[0] = static_cast<uint8_t>(length);
    return package;
}

struct TakeCase
{
    const char* name;
    bool dropFront; // the send queue's way (Peek, DropFront) instead of Pop
    uint32_t length;
    int packages;
};

TEST(PackageQueueTest, BytesNeverReadLowAndAreExactOnceDrained)
{
    const TakeCase cases[] = {
        {"many small packages popped", false, 74, 1000},
        {"large packages popped", false, 30000, 20},
        {"small packages peeked and dropped", true, 74, 1000},
        {"large packages peeked and dropped", true, 30000, 20},
    };
    for (const TakeCase& c : cases) {
        SCOPED_TRACE(c.name);
        PackageQueue queue;
        PackageQueue::List batch;
        for (int i = 0; i < c.packages; ++i)
            batch.push_back(PackageOf(c.length));
        queue.PushList(batch);
        uint64_t waiting = uint64_t(c.length) * uint64_t(c.packages);
        ASSERT_EQ(waiting, queue.Bytes());
        for (int i = 0; i < c.packages; ++i) {
            DataPackagePtr taken;
            if (c.dropFront) {
                ASSERT_TRUE(queue.Peek(taken));
                queue.DropFront();
            } else {
                taken = queue.Pop();
            }
            ASSERT_TRUE(taken) << i;
            waiting -= taken->length;
            ASSERT_GE(queue.Bytes(), waiting) << i;
            ASSERT_LE(queue.Bytes(), waiting + PackageQueue::kSettleBytes + c.length) << i;
        }
        EXPECT_EQ(0u, queue.Bytes());
        EXPECT_FALSE(queue.Pop());
        EXPECT_EQ(0u, queue.Bytes());
    }
}

// A producer keeps pushing while the consumer takes: the count the producer
// bounds the queue with is never below what really waits, and ends at zero.
TEST(PackageQueueTest, CountHoldsWhileBothEndsWork)
{
    constexpr int kPackages = 20000;
    PackageQueue queue;
    std::thread producer([&] {
        for (int i = 0; i < kPackages; ++i)
            queue.Push(PackageOf(64 + i % 64));
    });
    uint64_t taken = 0;
    int count = 0;
    while (count < kPackages) {
        if (DataPackagePtr package = queue.Pop()) {
            taken += package->length;
            ++count;
        }
    }
    producer.join();
    EXPECT_EQ(0u, queue.Bytes());
    uint64_t expected = 0;
    for (int i = 0; i < kPackages; ++i)
        expected += 64 + i % 64;
    EXPECT_EQ(expected, taken);
}

// Batches and single packages, taken by Pop or by Peek and DropFront, come
// out in the order they went in, also when a batch arrives while the
// consumer is half-way through the one before; the batch is left empty.
TEST(PackageQueueTest, PackagesLeaveInTheOrderTheyCame)
{
    for (bool dropFront : {false, true}) {
        SCOPED_TRACE(dropFront ? "peeked and dropped" : "popped");
        PackageQueue queue;
        uint8_t next = 0;
        uint8_t expected = 0;
        const auto take = [&](int packages) {
            for (int i = 0; i < packages; ++i) {
                DataPackagePtr taken;
                if (dropFront) {
                    ASSERT_TRUE(queue.Peek(taken));
                    queue.DropFront();
                } else {
                    taken = queue.Pop();
                }
                ASSERT_TRUE(taken);
                ASSERT_EQ(taken->data[0], expected++);
            }
        };
        const auto pushBatch = [&](int packages) {
            PackageQueue::List batch;
            for (int i = 0; i < packages; ++i) {
                batch.push_back(DataPackage::Create(12));
                batch.back()->data[0] = next++;
            }
            queue.PushList(batch);
            EXPECT_TRUE(batch.empty());
        };
        pushBatch(5);
        take(2);
        pushBatch(3); // behind the three still in the read list
        queue.Push(DataPackage::Create(12));
        queue.Push(nullptr); // Push takes what it is given; the test skips it below
        take(3);
        pushBatch(4);
        take(3);
        DataPackagePtr single;
        ASSERT_TRUE(queue.Peek(single));
        EXPECT_EQ(single->length, 12u);
        queue.DropFront();
        ASSERT_TRUE(queue.Peek(single));
        EXPECT_FALSE(single);
        queue.DropFront();
        take(4);
        EXPECT_TRUE(queue.IsEmpty());
        EXPECT_FALSE(queue.Pop());
        EXPECT_EQ(queue.Count(), 0u);
        EXPECT_EQ(queue.Bytes(), 0u);
    }
}

} // namespace
