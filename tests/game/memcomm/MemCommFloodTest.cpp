#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include "MemCommFixture.h"
#include "game/tcpclient/DataPackageProcess.h"
#include "support/FramedTestPeer.h"
#include "support/LogCapture.h"
#include "support/ProcessMemory.h"

using namespace std::chrono_literals;

namespace {

constexpr uint64_t kLimit = 1 << 20;

// Connections made during the test get a 1 MiB queue limit.
class MemCommFloodTest : public MemCommTest {
protected:
    void SetUp() override
    {
        MemCommTest::SetUp();
        NetworkCommunicate::SetQueueLimit(kLimit);
    }
    void TearDown() override
    {
        NetworkCommunicate::SetQueueLimit(DataPackageProcess::kDefaultQueueLimit);
        MemCommTest::TearDown();
    }
};

std::string Payload(int i)
{
    return std::string(65525, char('a' + i % 26));
}

} // namespace

TEST_F(MemCommFloodTest, FloodingPeerIsCutOffAtTheLimitAfterWhatCameBeforeReachesTheScripts)
{
    FramedTestPeer peer;
    const int id = ConnectAndWait(peer);
    ASSERT_GE(id, 0);
    TakeCalls();
    LogCapture log;
    // The heap in use every millisecond, the queue's fullest moments among them.
    const size_t heapBefore = HeapBytesInUse();
    size_t heapPeak = heapBefore;
    // 2000 largest packages (125 MiB), far faster than 20 a second reach the scripts.
    std::atomic<int> sent{0};
    std::thread flood([&] {
        for (int i = 0; i < 2000 && peer.sendPackage(uint16_t(i), 0, Payload(i)); ++i)
            ++sent;
    });
    // Polled at the game's pace, one package each 50 ms, which any network
    // thread outruns, however slow a sanitizer makes it: polled as fast as
    // the test can, the scripts may keep up with the flood and nothing is cut.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    const auto cutOff = [&] { return !CallsOf("DispatchEvent").empty(); };
    while (!cutOff() && std::chrono::steady_clock::now() < deadline) {
        Poll();
        for (int ms = 0; ms < 50; ++ms) {
            heapPeak = std::max(heapPeak, HeapBytesInUse());
            std::this_thread::sleep_for(1ms);
        }
    }
    flood.join();
    EXPECT_LT(heapPeak - heapBefore, 4u << 20) << "the 1 MiB queue, the receive buffer and the packages in flight";
    ASSERT_TRUE(cutOff());
    EXPECT_TRUE(log.contains("-----received packages past 1048576 bytes waiting, connection closed----"));
    EXPECT_LT(sent.load(), 2000) << "the peer was cut off";

    // Every package cut before the limit reached the scripts, in order and
    // whole; then the connection's close.
    const std::vector<ScriptCall> calls = TakeCalls();
    ASSERT_GE(calls.size(), 2u);
    for (size_t i = 0; i + 1 < calls.size(); ++i)
        ASSERT_EQ(calls[i], (ScriptCall{"DispatchTask", std::to_string(i), Payload(int(i))})) << i;
    EXPECT_GE(calls.size() - 1, kLimit / 65535);
    EXPECT_EQ(calls.back(), (ScriptCall{"DispatchEvent", std::to_string(id), "6"}));
}

TEST_F(MemCommFloodTest, PeerThatStopsReadingIsCutOffAtTheSendLimit)
{
    FramedTestPeer::Options options;
    options.receiveBufferBytes = 4096;
    options.startPaused = true;
    FramedTestPeer peer(options);
    const int id = ConnectAndWait(peer);
    ASSERT_GE(id, 0);
    TakeCalls();
    LogCapture log;
    ASSERT_EQ(Run("__data = string.rep('r', 65525)"), "");
    int queued = 0;
    while (queued < 400 && Eval("MemComm.RequestEvent(9, 65525, __data)") == "0")
        ++queued;
    EXPECT_LT(queued, 400);
    EXPECT_GE(queued, int(kLimit / 65535));
    EXPECT_TRUE(log.contains("-----packages to send past 1048576 bytes waiting, connection closed----"));
    ASSERT_TRUE(PollUntilCalled("DispatchEvent"));
    EXPECT_EQ(TakeCalls(), (std::vector<ScriptCall>{{"DispatchEvent", std::to_string(id), "6"}}));
    EXPECT_EQ(Eval("MemComm.RequestEvent(9, 0, nil)"), "1") << "the connection is gone";
}

TEST_F(MemCommFloodTest, FloodOfHeaderOnlyPackagesIsCutOffByCountAndTheCloseIsHeardWithinASecond)
{
    FramedTestPeer peer;
    const int id = ConnectAndWait(peer);
    ASSERT_GE(id, 0);
    TakeCalls();
    LogCapture log;
    const long peakBefore = PeakResidentKilobytes();
    std::shared_ptr<Connector> connection = NetworkCommunicate::getInstance()->GetCurrentConnection();
    ASSERT_TRUE(connection);

    // 400,000 empty packages: 4 MB of bytes, far more packages than may wait.
    std::string chunk;
    for (int i = 0; i < 10000; ++i)
        chunk += EncodePeerPackage(0, 1, 0, "");
    std::thread flood([&] {
        for (int i = 0; i < 40 && peer.sendRaw(chunk); ++i) {
        }
    });
    const bool closed = PollUntil([&] { return connection->GetState() == kConnectionClosed; }, 30s);
    connection.reset();
    const auto closedAt = std::chrono::steady_clock::now();
    // Counted from the poll that took the close from the network thread: the
    // client lets go of the connection there.
    const bool taken = PollUntil([&] { return !NetworkCommunicate::getInstance()->GetCurrentConnection(); }, 10s);
    const int pollsAtClose = PollCount();
    const bool heard = PollUntilCalled("DispatchEvent", 1, 10s);
    const auto heardAfter = std::chrono::steady_clock::now() - closedAt;
    const int pollsToHear = PollCount() - pollsAtClose;
    flood.join();
    ASSERT_TRUE(closed);
    ASSERT_TRUE(taken);
    ASSERT_TRUE(heard);

    // At most a second of polls (0.05 s each); the time only catches a hang.
    EXPECT_LE(pollsToHear, 20);
    EXPECT_LT(heardAfter, 10s);
    EXPECT_TRUE(log.contains("-----received packages past 65536 packages waiting, connection closed----"));
    EXPECT_LT(PeakResidentKilobytes() - peakBefore, 64 * 1024);
    const std::vector<ScriptCall> calls = TakeCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), (ScriptCall{"DispatchEvent", std::to_string(id), "6"}));
    EXPECT_FALSE(NetworkCommunicate::getInstance()->GetCurrentConnection());
}
