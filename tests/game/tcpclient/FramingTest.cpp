/*
 * Checks how a byte stream is cut into packages and how queued packages go back out as one stream.
 * The receive tests hand bytes straight to AppendReceived, pop what was cut and compare it, header
 * included, with the frames that went in; the connector's state shows whether the stream was
 * judged broken. The send tests queue framed packages, call Send on one end of a local socket pair
 * and read the other end from the same thread, so filling, blocking and draining happen only when
 * a test asks for them.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "game/tcpclient/Connector.h"
#include "game/tcpclient/DataPackageProcess.h"
#include "game/tcpclient/NetFixture.h"
#include "game/tcpclient/SocketRoutines.h"
#include "support/FramedTestPeer.h"

namespace {

// The result is a 10-byte header followed by the payload, so Frame(1, "one") is 13 bytes long.
std::string Frame(uint16_t command, const std::string& payload)
{
    return EncodePeerPackage(0, command, 0, payload);
}

std::string HeaderWithLength(uint16_t length)
{
    std::string header = Frame(1, "");
    // Bytes 8 and 9 hold the length of the whole package, high byte first. The header counts
    // towards it, so a length below 10 has to be patched in by hand: 9 becomes 0x00 0x09.
    header[8] = char(length >> 8);
    header[9] = char(length);
    return header;
}

// A connection-less processor fed by hand.
class FramingTest : public ::testing::Test {
protected:
    // True does not mean the stream is sound: a read that breaks it can return true as well, so
    // tests also look at IsStreamBroken or the connector's state.
    bool Feed(const std::string& bytes)
    {
        return process().AppendReceived(bytes.data(), uint32_t(bytes.size()));
    }
    std::vector<std::string> Received()
    {
        std::vector<std::string> out;
        // An empty queue pops a null pointer, which ends the loop. Popping also frees the places
        // that the package limit counts.
        while (DataPackagePtr package = process().ReceivedQueue().Pop())
            out.emplace_back(reinterpret_cast<const char*>(package->data), package->length);
        return out;
    }
    DataPackageProcess& process() { return *connector->GetPackageProcess(); }

    std::shared_ptr<Connector> connector = Connector::Create(nullptr);
};

} // namespace

TEST_F(FramingTest, TwoPackagesInOneReadArriveInStreamOrder)
{
    const std::string first = Frame(1, "one"), second = Frame(2, "");
    ASSERT_TRUE(Feed(first + second));
    EXPECT_EQ(Received(), (std::vector<std::string>{first, second}));
    EXPECT_EQ(connector->GetState(), kConnectionIdle);
}

TEST_F(FramingTest, PackageIsPushedExactlyOnceWhenItsLastByteArrives)
{
    const std::string package = Frame(9, "payload bytes");
    // The package is 23 bytes long and the loop feeds the first 22, so nothing may come out until
    // the separate feed of the last byte below.
    for (size_t i = 0; i + 1 < package.size(); ++i) {
        ASSERT_TRUE(Feed(package.substr(i, 1)));
        ASSERT_TRUE(Received().empty()) << "after byte " << i;
    }
    ASSERT_TRUE(Feed(package.substr(package.size() - 1)));
    EXPECT_EQ(Received(), std::vector<std::string>{package});
    EXPECT_TRUE(Received().empty());
}

TEST(FramingSplitTest, SplitAtEveryByteDecodesIdentically)
{
    const std::string stream = Frame(1, "") + Frame(2, std::string(37, 'b')) + Frame(3, std::string(300, 'c'));
    // The frames are 10, 47 and 310 bytes long, so they start at offsets 0, 10 and 57.
    const std::vector<std::string> expected = {stream.substr(0, 10), stream.substr(10, 47), stream.substr(57)};
    // Splits at 0 and at 367 leave one part empty and feed the stream whole. Each split gets its
    // own connector, so no leftover bytes reach the next round.
    for (size_t split = 0; split <= stream.size(); ++split) {
        auto connector = Connector::Create(nullptr);
        DataPackageProcess& process = *connector->GetPackageProcess();
        std::vector<std::string> got;
        for (const std::string& part : {stream.substr(0, split), stream.substr(split)}) {
            if (!part.empty()) {
                ASSERT_TRUE(process.AppendReceived(part.data(), uint32_t(part.size())));
            }
            while (DataPackagePtr package = process.ReceivedQueue().Pop())
                got.emplace_back(reinterpret_cast<const char*>(package->data), package->length);
        }
        ASSERT_EQ(got, expected) << "split at " << split;
    }
}

TEST_F(FramingTest, BareHeaderGivesAnEmptyPayload)
{
    ASSERT_TRUE(Feed(Frame(5, "")));
    const auto received = Received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].size(), 10u);
}

TEST(FramingCorruptTest, LengthBelowTenClosesAndDeliversNothingFurther)
{
    for (uint16_t length : {0, 1, 9}) {
        auto connector = Connector::Create(nullptr);
        DataPackageProcess& process = *connector->GetPackageProcess();
        const std::string before = Frame(1, "ok"), after = Frame(2, "late");
        const std::string stream = before + HeaderWithLength(length) + after;
        // The bad length sits between two good frames in a single read. The call still succeeds;
        // the break shows in the state, and the package cut before it stays in the queue.
        ASSERT_TRUE(process.AppendReceived(stream.data(), uint32_t(stream.size())));
        EXPECT_EQ(connector->GetState(), kConnectionClosed) << length;
        EXPECT_TRUE(process.IsStreamBroken());
        const std::string more = Frame(3, "more");
        // The return value is left unchecked, since what matters is that neither this frame nor
        // the one behind the bad header reaches the queue.
        process.AppendReceived(more.data(), uint32_t(more.size()));
        DataPackagePtr first = process.ReceivedQueue().Pop();
        ASSERT_TRUE(first);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(first->data), first->length), before);
        EXPECT_FALSE(process.ReceivedQueue().Pop()) << length;
    }
}

TEST_F(FramingTest, PackageLimitCountsEmptyPackagesAndFreedPlacesCountAgain)
{
    process().SetPackageLimit(3);
    std::string stream;
    for (uint16_t command = 1; command <= 3; ++command)
        stream += Frame(command, "");
    ASSERT_TRUE(Feed(stream));
    EXPECT_FALSE(process().IsStreamBroken()) << "three may wait";
    EXPECT_EQ(process().ReceivedQueue().Count(), 3u);
    // Taken by the scripts, packages free their places.
    EXPECT_EQ(Received().size(), 3u);
    EXPECT_EQ(process().ReceivedQueue().Count(), 0u);
    // The same three frames fit again because the limit applies to packages waiting now, not to
    // the total received.
    ASSERT_TRUE(Feed(stream));
    EXPECT_FALSE(process().IsStreamBroken());
    ASSERT_TRUE(Feed(Frame(4, "") + Frame(5, "")));
    EXPECT_TRUE(process().IsStreamBroken()) << "a fourth may not";
    EXPECT_EQ(connector->GetState(), kConnectionClosed);
    // The three packages that were waiting when the limit was passed can still be taken; frames 4
    // and 5 are absent.
    EXPECT_EQ(Received(), (std::vector<std::string>{Frame(1, ""), Frame(2, ""), Frame(3, "")}));

    // The send queue is bounded the same way.
    auto sender = Connector::Create(nullptr);
    sender->GetPackageProcess()->SetPackageLimit(2);
    EXPECT_TRUE(sender->GetPackageProcess()->QueueSend(DataPackage::Create(10)));
    EXPECT_TRUE(sender->GetPackageProcess()->QueueSend(DataPackage::Create(10)));
    EXPECT_FALSE(sender->GetPackageProcess()->QueueSend(DataPackage::Create(10)));
}

TEST(FramingRandomTest, ThousandRandomPackagesWithRandomFragmentationArriveIdentical)
{
    std::mt19937 random(20240611);
    std::vector<std::string> sent;
    std::string stream;
    for (int i = 0; i < 1000; ++i) {
        // Every fiftieth package, 20 of the 1000, may draw a payload up to the largest allowed;
        // the others stay within 2000 bytes.
        sent.push_back(Frame(uint16_t(i), RandomPayload(random, i % 50 == 0 ? kPackageMaxPayload : 2000)));
        stream += sent.back();
    }
    auto connector = Connector::Create(nullptr);
    DataPackageProcess& process = *connector->GetPackageProcess();
    std::vector<std::string> got;
    // The wide range lets one chunk carry many small packages or only a piece of a large one.
    std::uniform_int_distribution<size_t> chunk(1, 70000);
    for (size_t offset = 0; offset < stream.size();) {
        const size_t size = std::min(chunk(random), stream.size() - offset);
        ASSERT_TRUE(process.AppendReceived(stream.data() + offset, uint32_t(size)));
        offset += size;
        while (DataPackagePtr package = process.ReceivedQueue().Pop())
            got.emplace_back(reinterpret_cast<const char*>(package->data), package->length);
    }
    EXPECT_EQ(got, sent);
    EXPECT_EQ(connector->GetState(), kConnectionIdle);
}

// The send path against a local pair whose far end reads only when told to.
class FramingSendTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without this a full socket would stall Send, and the test with it, as the same thread
        // does the reading.
        ASSERT_EQ(Make_Socket_Noblocking(pair.first()), 0);
        socket = pair.first();
    }
    void Queue(const std::string& package)
    {
        auto queued = DataPackage::Create(uint32_t(package.size()));
        std::copy(package.begin(), package.end(), queued->data);
        // Pushes straight into the queue, so QueueSend's limit plays no part; nothing is written
        // until Send runs.
        process.SendQueue().Push(queued);
    }
    // Reads what the far end has, until `count` bytes came or the deadline.
    std::string Drain(size_t count)
    {
        std::string got;
        char buffer[65536];
        waitUntil(
            [&] {
                const ssize_t n = recv(pair.second(), buffer, sizeof buffer, MSG_DONTWAIT);
                if (n > 0)
                    got.append(buffer, size_t(n));
                // Reading makes room in the socket, and this call moves more bytes into it.
                // Without it, whatever was left in the buffer or queue would never arrive. On a
                // timeout the caller gets the shorter string and its comparison fails.
                process.Send();
                return got.size() >= count;
            },
            std::chrono::seconds(5));
        return got;
    }

    LocalPair pair;
    int socket = -1;
    std::shared_ptr<Connector> owner = Connector::Create(nullptr);
    // Declared last because it is built from the address of `socket` and from `owner`. It keeps
    // the address, so it sees the descriptor that SetUp stores later.
    DataPackageProcess process{&socket, owner.get()};
};

TEST_F(FramingSendTest, PackageLargerThanTheFreeRoomWaitsAndOrderIsKept)
{
    // Nine 60000-byte packages overflow the 512000-byte send buffer.
    std::string expected;
    for (int i = 0; i < 9; ++i) {
        const std::string package = Frame(uint16_t(i), std::string(59990, char('a' + i)));
        Queue(package);
        expected += package;
    }
    Queue(Frame(99, "small")); // behind the waiting one
    // Eight packages take 480000 bytes and leave 32000 free: too little for the ninth, but plenty
    // for this one, which must still not overtake it.
    expected += Frame(99, "small");

    process.Send();
    const BytesBuffer& buffer = *process.SendBuffer();
    EXPECT_TRUE(process.HasDataToSend());
    EXPECT_LE(buffer.GetReadPos() + buffer.GetDataLen(), DataPackageProcess::kBufferSize);
    EXPECT_FALSE(process.SendQueue().IsEmpty()) << "the ninth package must still wait";

    EXPECT_EQ(Drain(expected.size()), expected);
    EXPECT_FALSE(process.HasDataToSend());
    EXPECT_EQ(owner->GetState(), kConnectionIdle);
}

TEST_F(FramingSendTest, WouldBlockKeepsUnsentBytesForTheNextPass)
{
    const std::string package = Frame(1, std::string(60000, 'w'));
    // Eight packages make 480000 bytes, which fit the send buffer together, so its data length
    // alone tells how much is unsent.
    for (int i = 0; i < 8; ++i)
        Queue(package);
    process.Send(); // the far end reads nothing: the pair fills up
    const uint32_t unsent = process.SendBuffer()->GetDataLen();
    EXPECT_GT(unsent, 0u);
    EXPECT_EQ(owner->GetState(), kConnectionIdle);
    process.Send(); // would block again; nothing lost, nothing doubled
    EXPECT_EQ(process.SendBuffer()->GetDataLen(), unsent);

    std::string expected;
    for (int i = 0; i < 8; ++i)
        expected += package;
    EXPECT_EQ(Drain(expected.size()), expected);
}

TEST_F(FramingSendTest, SendErrorClosesTheOwner)
{
    Queue(Frame(1, "x"));
    // With the far end closed before the first Send, the write itself fails instead of blocking.
    pair.closeSecond();
    process.Send();
    EXPECT_EQ(owner->GetState(), kConnectionClosed);
}

TEST_F(FramingSendTest, ResetDropsQueuedPackagesAndBuffers)
{
    Queue(Frame(1, "x"));
    process.Reset();
    EXPECT_EQ(process.SendBuffer(), nullptr);
    EXPECT_TRUE(process.SendQueue().IsEmpty());
    process.Send(); // harmless after a reset
    process.Receive();
}
