/*
 * Checks a queue made of two lists: Push adds to the write list, while the taking calls serve the
 * read list and bring over waiting elements. The first tests fix the order on one thread; the last
 * one runs a producer thread against the consuming test thread.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "game/tcpclient/DoubleBufferedQueue.h"

TEST(DoubleBufferedQueueTest, PopTakesTheWriteListThenServesFromTheReadList)
{
    DoubleBufferedQueue<std::string> queue;
    // An empty queue gives a default-made element instead of blocking, here "".
    EXPECT_EQ(queue.Pop(), "");
    queue.Push("A");
    queue.Push("B");
    EXPECT_EQ(queue.Pop(), "A");
    queue.Push("C"); // waits behind B
    EXPECT_EQ(queue.Pop(), "B");
    EXPECT_EQ(queue.Pop(), "C");
    EXPECT_EQ(queue.Pop(), "");
}

TEST(DoubleBufferedQueueTest, TakeAllAppendsTheWriteListBehindTheReadList)
{
    DoubleBufferedQueue<std::string> queue;
    queue.Push("A");
    queue.Push("B");
    std::string front;
    ASSERT_TRUE(queue.Peek(front)); // read list [A, B]
    queue.DropFront();              // read list [B]
    queue.Push("C");
    queue.Push("D");
    auto& list = queue.TakeAll();
    EXPECT_EQ(std::vector<std::string>(list.begin(), list.end()), (std::vector<std::string>{"B", "C", "D"}));
    // TakeAll returns the queue's own read list, not a copy, so removing B here also removes it
    // for the next Pop.
    list.pop_front();
    EXPECT_EQ(queue.Pop(), "C");
}

TEST(DoubleBufferedQueueTest, PeekKeepsAndDropFrontRemovesThatElement)
{
    DoubleBufferedQueue<std::string> queue;
    std::string out;
    EXPECT_FALSE(queue.Peek(out));
    queue.Push("A");
    queue.Push("B");
    ASSERT_TRUE(queue.Peek(out));
    EXPECT_EQ(out, "A");
    ASSERT_TRUE(queue.Peek(out));
    EXPECT_EQ(out, "A");
    queue.DropFront();
    ASSERT_TRUE(queue.Peek(out));
    EXPECT_EQ(out, "B");
}

TEST(DoubleBufferedQueueTest, IsEmptyMovesWaitingElementsToTheReadList)
{
    DoubleBufferedQueue<std::string> queue;
    EXPECT_TRUE(queue.IsEmpty());
    queue.Push("A");
    EXPECT_FALSE(queue.IsEmpty());
    auto& list = queue.TakeAll();
    ASSERT_EQ(list.size(), 1u);
    // TakeAll left A in the queue, and Clear is what empties it.
    queue.Clear();
    EXPECT_TRUE(queue.IsEmpty());
}

TEST(DoubleBufferedQueueTest, HandsAMillionItemsBetweenThreadsInOrder)
{
    constexpr int kItems = 1000000;
    DoubleBufferedQueue<int> queue;
    std::thread producer([&] {
        // Items start at 1 because Pop returns 0 for an empty queue, so a 0 item could not be told
        // apart.
        for (int i = 1; i <= kItems; ++i)
            queue.Push(i);
    });
    int expected = 1;
    bool inOrder = true;
    // The deadline turns a lost item into a failed check instead of an endless loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (expected <= kItems && std::chrono::steady_clock::now() < deadline) {
        const int item = queue.Pop(); // 0 = nothing waiting
        if (item == 0) {
            std::this_thread::yield();
            continue;
        }
        // The result is collected, not asserted here: leaving the test before join would destroy a
        // running std::thread and end the process.
        inOrder = inOrder && item == expected;
        ++expected;
    }
    producer.join();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(expected, kItems + 1);
    EXPECT_TRUE(queue.IsEmpty());
}
