/*
 * Checks a fixed-size byte buffer whose unread bytes lie between a read and a write position. The
 * tests reach a wanted layout through real Write and Consume calls, then check when the unread
 * bytes are moved to the front, when a request is refused, and that a refusal leaves the positions
 * alone.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "game/tcpclient/BytesBuffer.h"
#include "support/LogCapture.h"

namespace {

constexpr uint32_t kSize = 512000;

// The values wrap after 255, so byte i holds (first + i) mod 256.
std::vector<uint8_t> Pattern(size_t count, uint8_t first = 0)
{
    std::vector<uint8_t> bytes(count);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

// A buffer whose unread bytes are [readPos, writePos), filled with a pattern.
void Position(BytesBuffer& buffer, uint32_t readPos, uint32_t writePos)
{
    // Needs a fresh buffer, since the positions are counted from 0, and readPos must not exceed
    // writePos.
    const auto bytes = Pattern(writePos);
    ASSERT_TRUE(buffer.Write(bytes.data(), writePos));
    buffer.Consume(readPos);
    ASSERT_EQ(buffer.GetReadPos(), readPos);
    ASSERT_EQ(buffer.GetWritePos(), writePos);
}

} // namespace

TEST(BytesBufferTest, WriteCompactsWhenOnlyTheTailIsTooShort)
{
    BytesBuffer buffer(kSize);
    Position(buffer, 300000, 400000);
    const auto block = Pattern(300000, 7);

    // The tail has 512000 - 400000 = 112000 bytes, too few for 300000. Moving the 100000 unread
    // bytes to the front makes room, and the write then ends at 400000.
    ASSERT_TRUE(buffer.Write(block.data(), 300000));
    EXPECT_EQ(buffer.GetReadPos(), 0u);
    EXPECT_EQ(buffer.GetWritePos(), 400000u);
    std::vector<uint8_t> out(400000);
    ASSERT_EQ(buffer.Read(out.data(), 400000), 400000u);
    const auto expectedUnread = Pattern(400000);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 100000, expectedUnread.begin() + 300000));
    EXPECT_TRUE(std::equal(out.begin() + 100000, out.end(), block.begin()));
}

TEST(BytesBufferTest, WriteRefusesWholeBlockWithoutRoomAndChangesNothing)
{
    BytesBuffer buffer(kSize);
    Position(buffer, 100000, 500000);
    // Free space counts the bytes already read: 12000 in the tail plus 100000 in front. Even after
    // a move, 300000 would not fit.
    ASSERT_EQ(buffer.GetFreeLen(), 112000u);
    const auto block = Pattern(300000);

    EXPECT_FALSE(buffer.Write(block.data(), 300000));
    EXPECT_FALSE(buffer.Write(block.data(), 0));
    EXPECT_EQ(buffer.GetReadPos(), 100000u);
    EXPECT_EQ(buffer.GetWritePos(), 500000u);
}

TEST(BytesBufferTest, ReadOfMoreThanUnreadMovesNothing)
{
    BytesBuffer buffer(64);
    ASSERT_TRUE(buffer.Write("abcd", 4));
    char out[8] = {};
    // A read is all or nothing: asking for 5 of 4 bytes returns 0, and the next read still gets
    // all four.
    EXPECT_EQ(buffer.Read(out, 5), 0u);
    EXPECT_EQ(buffer.GetDataLen(), 4u);
    EXPECT_EQ(buffer.Read(out, 4), 4u);
    EXPECT_EQ(std::string(out, 4), "abcd");
}

TEST(BytesBufferTest, PrepareWriteCompactsOnlyWhenReadBytesCanBeReclaimed)
{
    struct Case {
        uint32_t readPos, writePos;
        int wanted;
        uint32_t expectedReadPos, expectedRoom;
    };
    // In the last case the tail has 10 bytes and 20 are wanted, so the 50 read bytes are
    // reclaimed: the write position drops from 511990 to 511940 and 60 bytes are free.
    const Case cases[] = {
        {0, 100, 0, 0, 412000 - 100 + 100000},  // nothing read yet: nothing to reclaim
        {50, 100, 0, 0, kSize - 50},            // wanted <= 0 compacts
        {50, 100, -1, 0, kSize - 50},
        {50, 100, 1000, 50, kSize - 100},       // tail is long enough
        {50, kSize - 10, 20, 0, 60},            // tail too short
    };
    for (const Case& c : cases) {
        BytesBuffer buffer(kSize);
        Position(buffer, c.readPos, c.writePos);
        uint32_t room = 0;
        const uint8_t* at = buffer.PrepareWrite(c.wanted, room);
        uint32_t unread = 0;
        const uint8_t* head = buffer.PeekRead(unread);
        EXPECT_EQ(buffer.GetReadPos(), c.expectedReadPos) << c.readPos << ".." << c.writePos;
        EXPECT_EQ(room, kSize - buffer.GetWritePos());
        EXPECT_EQ(at, head + unread);
        EXPECT_EQ(unread, c.writePos - c.readPos);
        // The first unread byte still has its pattern value, 50 for a read position of 50, so the
        // data moved together with the positions.
        EXPECT_EQ(*head, uint8_t(c.readPos));
    }
}

TEST(BytesBufferTest, PositionsPastTheirLimitsAreReportedAndRefused)
{
    BytesBuffer buffer(100);
    ASSERT_TRUE(buffer.Write("0123456789", 10));
    LogCapture log;

    // 10 + 91 is one more than the 100 bytes of the buffer; the position stays at 10.
    buffer.CommitWrite(91);
    EXPECT_EQ(buffer.GetWritePos(), 10u);
    EXPECT_TRUE(log.contains("0 && \"nLen+_WritePos>_BufSize\""));

    buffer.Consume(11);
    EXPECT_EQ(buffer.GetReadPos(), 0u);
    EXPECT_TRUE(log.contains("0 && \"nLen+_ReadPos>_WritePos\""));

    // The exact limits are allowed: 10 + 90 fills the buffer and 100 can be consumed.
    buffer.CommitWrite(90);
    buffer.Consume(100);
    EXPECT_EQ(buffer.GetDataLen(), 0u);
    EXPECT_EQ(buffer.GetFreeLen(), 100u);
}
