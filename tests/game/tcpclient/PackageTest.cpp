/*
 * Builds packages with BuildDataPackage, reads them back through BasePackage's static accessors,
 * and holds both against bytes written by hand. The header is ten big-endian bytes: sequence (4),
 * command (2), request token or error id (2) and total length (2), header included. Sequence and
 * token are shared by the whole process, so a test peeks, restores or starts a new process instead
 * of assuming their values.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "game/tcpclient/BasePackage.h"
#include "support/LogCapture.h"

namespace {

std::string PackageBytes(const DataPackagePtr& package)
{
    return std::string(reinterpret_cast<const char*>(package->data), package->length);
}

class RequestTokenGuard {
public:
    RequestTokenGuard() : _saved(GetPackageRequestToken()) {}
    // Restores the token even when a failed ASSERT returns from the test early.
    ~RequestTokenGuard() { SetPackageRequestToken(_saved); }

private:
    uint16_t _saved;
};

} // namespace

TEST(PackageTest, FirstPackageOfTheProcessCarriesSequenceOne)
{
    // A fresh process, so that no other test has used up numbers.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style runs the test binary anew, whereas a plain fork would inherit the
    // numbers already used. The child's exit code carries the verdict.
    EXPECT_EXIT(
        {
            const auto first = BuildDataPackage(1, nullptr, 0);
            const auto second = BuildDataPackage(1, nullptr, 0);
            const bool numbered = ReadBigEndian32(first->data) == 1 && ReadBigEndian32(second->data) == 2;
            std::exit(numbered ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(PackageTest, HeaderIsBigEndianWithTokenAndTotalLength)
{
    RequestTokenGuard guard;
    SetPackageRequestToken(0x1234);
    const uint32_t sequence = PeekPackageSequence();
    const auto package = BuildDataPackage(0x0102, "abc", 3);
    const auto next = BuildDataPackage(0x0102, "abc", 3);

    // The length is 10 + 3 = 0x0d. Explicit sizes keep the zero bytes, and "abc" stands apart
    // because \x0dabc would read as one hex escape.
    const std::string expected = std::string("\x00\x00\x00\x00", 4) + "\x01\x02\x12\x34" + std::string("\x00\x0d", 2) + "abc";
    std::string bytes = PackageBytes(package);
    ASSERT_EQ(bytes.size(), 13u);
    EXPECT_EQ(ReadBigEndian32(package->data), sequence);
    EXPECT_EQ(ReadBigEndian32(next->data), sequence + 1);
    bytes.replace(0, 4, 4, '\0');
    EXPECT_EQ(bytes, expected);
}

TEST(PackageTest, LengthCoversHeaderAndPayloadAtBothBounds)
{
    const auto empty = BuildDataPackage(7, nullptr, 0);
    ASSERT_EQ(empty->length, 10u);
    EXPECT_EQ(BasePackage::GetLength(empty->data), 10);
    EXPECT_EQ(BasePackage::GetBodyLength(empty->data), 0);

    // This is 65525 bytes, since 65535, the largest 16-bit length, includes the ten header bytes.
    const std::string payload(kPackageMaxPayload, 'x');
    const auto largest = BuildDataPackage(7, payload.data(), int(payload.size()));
    ASSERT_EQ(largest->length, 65535u);
    EXPECT_EQ(BasePackage::GetLength(largest->data), 65535);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(BasePackage::GetBody(largest->data)), payload.size()),
              payload);
}

TEST(PackageTest, AccessorsReadReceivedHeaderInPlace)
{
    // Command 0x0100 tells the byte orders apart: swapped, it would read 1 instead of 256.
    const uint8_t received[] = {0, 0, 0, 9, 0x01, 0x00, 0x00, 0x03, 0x00, 0x0c, 'h', 'i'};
    EXPECT_EQ(BasePackage::GetCommand(received), 256);
    EXPECT_EQ(BasePackage::GetErrorId(received), 3);
    EXPECT_EQ(BasePackage::GetLength(received), 12);
    EXPECT_EQ(BasePackage::GetBodyLength(received), 2);
    EXPECT_EQ(BasePackage::GetBody(received), received + 10);
}

TEST(PackageTest, AccessorsWithoutBytesReportAndReturnNothing)
{
    LogCapture log;
    EXPECT_EQ(BasePackage::GetCommand(nullptr), 0);
    EXPECT_EQ(BasePackage::GetErrorId(nullptr), 0);
    EXPECT_EQ(BasePackage::GetBodyLength(nullptr), 0);
    EXPECT_EQ(BasePackage::GetBody(nullptr), nullptr);
    EXPECT_TRUE(log.contains("_pPackageData"));
    EXPECT_TRUE(log.contains("BasePackage.cpp"));
}
