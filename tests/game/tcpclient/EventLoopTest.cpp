/*
 * Runs the network client's event loop on its own thread against a peer on the local machine. A
 * connector hands its socket to the loop through Connect; the loop then moves its state, sends its
 * queued packages and fills its received ones, while the test thread polls for state events and
 * packages. Events are kept for the whole test and matched to a connector by serial. Waits have a
 * time limit, so a missing event fails a check instead of hanging the run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <ctime>
#include <pthread.h>
#include <random>
#include <string>
#include <vector>

#include "game/tcpclient/BasePackage.h"
#include "game/tcpclient/Connector.h"
#include "game/tcpclient/DataPackageProcess.h"
#include "game/tcpclient/EventLoop.h"
#include "game/tcpclient/NetFixture.h"
#include "support/FramedTestPeer.h"
#include "support/LogCapture.h"

using namespace std::chrono_literals;

namespace {

// Gives the whole package with its header, the form EncodePeerPackage produces, so both sides
// compare as strings.
std::string Bytes(const DataPackagePtr& package)
{
    return std::string(reinterpret_cast<const char*>(package->data), package->length);
}

// CPU time of one thread, not elapsed time: a thread that sleeps in its wait adds almost nothing.
double ThreadCpuSeconds(pthread_t thread)
{
    clockid_t clock;
    timespec used{};
    if (pthread_getcpuclockid(thread, &clock) != 0 || clock_gettime(clock, &used) != 0)
        return -1;
    return double(used.tv_sec) + double(used.tv_nsec) / 1e9;
}

// The main-thread side of the network client: the test thread takes state
// events and received packages as the game's poll does.
class EventLoopTest : public ::testing::Test {
protected:
    // The loop already runs when the test body begins; tests that need a stopped loop use plain
    // TEST and their own EventLoop.
    void SetUp() override { loop.Start(); }

    void CollectEvents()
    {
        // The call hands out a list by reference. Its entries are copied to the test's history and
        // then cleared, so the next call does not add them twice.
        auto& pending = loop.TakeStateEvents();
        events.insert(events.end(), pending.begin(), pending.end());
        pending.clear();
    }

    // Returns every state this connector has reported since the test began, in order, so a
    // repeated event shows up as a second entry.
    std::vector<uint8_t> StatesOf(const Connector& connector)
    {
        CollectEvents();
        std::vector<uint8_t> states;
        for (const ConnectionStateEvent& event : events)
            if (event.serial == connector.GetSerial())
                states.push_back(event.state);
        return states;
    }

    bool WaitForState(const Connector& connector, uint8_t state, std::chrono::milliseconds timeout = 5s)
    {
        // Each try fetches new events first. The state may be anywhere in the history, so the wait
        // also succeeds if another state has already followed.
        return waitUntil(
            [&] {
                const auto states = StatesOf(connector);
                return std::find(states.begin(), states.end(), state) != states.end();
            },
            timeout);
    }

    // Lets the loop make `passes` more passes, woken each time.
    bool WaitForPasses(uint64_t passes)
    {
        // Counted from now on, so passes made earlier do not help. Tests use this to give a wrong
        // second event time to appear.
        const uint64_t target = loop.GetPassCount() + passes;
        return waitUntil(
            [&] {
                loop.Send_Notify_Loop();
                return loop.GetPassCount() >= target;
            },
            5s);
    }

    // Stops once at least count packages have arrived or the time is up. The inner loop takes
    // whatever is waiting, so the result can be longer than count, and after a time-out it is
    // shorter; the caller's comparison catches both.
    std::vector<std::string> PopPackages(Connector& connector, size_t count, std::chrono::milliseconds timeout = 5s)
    {
        std::vector<std::string> got;
        waitUntil(
            [&] {
                while (DataPackagePtr package = connector.PopReceived())
                    got.push_back(Bytes(package));
                return got.size() >= count;
            },
            timeout);
        return got;
    }

    std::shared_ptr<Connector> ConnectTo(uint16_t port, Connector::StateCallback callback = nullptr)
    {
        auto connector = Connector::Create(&loop);
        // Success here only means that the connect is under way. EXPECT is used because ASSERT
        // cannot leave a function that returns a value.
        EXPECT_TRUE(connector->Connect("127.0.0.1", port, std::move(callback)));
        return connector;
    }

    std::shared_ptr<Connector> ConnectToPeer(FramedTestPeer& peer)
    {
        // The count is taken before connecting, so the helper also works for a second connection
        // to the same peer.
        const int clientsBefore = peer.clientCount();
        auto connector = ConnectTo(peer.port());
        EXPECT_TRUE(WaitForState(*connector, kConnectionConnected));
        // The client can be connected before the peer has accepted it, so both sides are awaited
        // before a test sends or closes anything.
        EXPECT_TRUE(peer.waitForClients(clientsBefore + 1, 5s));
        return connector;
    }

    EventLoop loop;
    std::vector<ConnectionStateEvent> events;
};

} // namespace

TEST_F(EventLoopTest, ConnectReportsConnectedOnceWithSocketAndSerial)
{
    FramedTestPeer peer;
    auto connector = ConnectTo(peer.port());
    EXPECT_EQ(connector->GetMode(), 1);
    ASSERT_TRUE(WaitForState(*connector, kConnectionConnected));
    // Two more passes would bring a repeated Connected event, which the next check would then see.
    ASSERT_TRUE(WaitForPasses(2));
    EXPECT_EQ(StatesOf(*connector), std::vector<uint8_t>{kConnectionConnected});
    const auto event = std::find_if(events.begin(), events.end(), [&](auto& e) { return e.serial == connector->GetSerial(); });
    EXPECT_EQ(event->socket, connector->GetSocket());
    EXPECT_FALSE(connector->Connect("127.0.0.1", peer.port(), nullptr)); // a second connect changes nothing
    EXPECT_EQ(connector->GetState(), kConnectionConnected);
}

TEST_F(EventLoopTest, ConnectCompletedBeforeRegistrationIsReportedAsConnected)
{
    FramedTestPeer peer;
    // Without a loop the connector keeps its socket but cannot hand it over
    // ("_EventLoop"); once its connect is done it stands for a connect that
    // completed at once.
    LogCapture log;
    auto connector = Connector::Create(nullptr);
    EXPECT_FALSE(connector->Connect("127.0.0.1", peer.port(), nullptr));
    EXPECT_TRUE(log.contains("_EventLoop"));
    ASSERT_TRUE(waitUntil([&] { return Check_Connect_Done(connector->GetSocket()) == 1; }, 5s));
    // The state is moved by hand, since no loop has watched this connect finish.
    ASSERT_TRUE(connector->ChangeState(kConnectionConnecting, kConnectionConnected));

    // Does by hand the hand-over that Connect could not do without a loop.
    auto watched = std::make_shared<SocketEventBuff>();
    watched->connector = connector;
    loop.AddSocketEvent(watched);
    ASSERT_TRUE(WaitForState(*connector, kConnectionConnected));
    ASSERT_TRUE(WaitForPasses(2));
    EXPECT_EQ(StatesOf(*connector), std::vector<uint8_t>{kConnectionConnected});

    // It is watched like any other connection.
    ASSERT_TRUE(peer.waitForClients(1, 5s));
    connector->SendPackage(BuildDataPackage(5, "out", 3));
    // The connector was created without a loop, so the test itself wakes the loop to get the
    // package sent.
    loop.Send_Notify_Loop();
    ASSERT_TRUE(peer.waitForPackages(1, 5s));
    EXPECT_EQ(peer.packages()[0].payload, "out");
    ASSERT_TRUE(peer.sendPackage(6, 0, "in"));
    EXPECT_EQ(PopPackages(*connector, 1), std::vector<std::string>{EncodePeerPackage(0, 6, 0, "in")});
}

TEST_F(EventLoopTest, CallbackReceivesTheStateInsteadOfAnEvent)
{
    FramedTestPeer peer;
    // The loop thread writes this while the test thread polls it, hence the atomic. The start
    // value -1 cannot equal a state, which is a uint8_t.
    std::atomic<int> calledWith{-1};
    auto connector = ConnectTo(peer.port(), [&](const std::shared_ptr<Connector>&, uint8_t state) { calledWith = state; });
    ASSERT_TRUE(waitUntil([&] { return calledWith.load() == kConnectionConnected; }, 5s));
    EXPECT_TRUE(StatesOf(*connector).empty());
}

TEST_F(EventLoopTest, RequestQueuedBeforeTheConnectCompletesIsSentOnceConnected)
{
    FramedTestPeer peer;
    auto connector = ConnectTo(peer.port());
    // Read before the package is built, because building one takes the next number.
    const uint32_t sequence = PeekPackageSequence();
    // Nothing waits for Connected before this call; the package has to stay queued until the loop
    // sees the connect complete.
    connector->SendPackage(BuildDataPackage(42, "early", 5));
    ASSERT_TRUE(peer.waitForPackages(1, 5s));
    const PeerPackage got = peer.packages()[0];
    EXPECT_EQ(got.command, 42);
    EXPECT_EQ(got.sequence, sequence);
    EXPECT_EQ(got.payload, "early");
}

TEST_F(EventLoopTest, ThousandRandomPackagesReachThePeerIdenticalAndInOrder)
{
    FramedTestPeer peer;
    auto connector = ConnectToPeer(peer);
    // The fixed seed repeats the same payloads in each run, so a failure can be reproduced.
    std::mt19937 random(12345);
    std::vector<std::string> payloads;
    const uint32_t firstSequence = PeekPackageSequence();
    for (int i = 0; i < 1000; ++i) {
        // Ten of the thousand packages, numbers 0, 100 and so on to 900, use the largest payload
        // limit instead of 3000.
        payloads.push_back(RandomPayload(random, i % 100 == 0 ? kPackageMaxPayload : 3000));
        connector->SendPackage(BuildDataPackage(uint16_t(i), payloads.back().data(), int(payloads.back().size())));
    }
    ASSERT_TRUE(peer.waitForPackages(1000, 20s));
    const auto got = peer.packages();
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(got[i].command, i);
        // Numbers are given in build order without gaps: package 3 carries firstSequence + 3.
        ASSERT_EQ(got[i].sequence, firstSequence + uint32_t(i));
        ASSERT_EQ(got[i].payload, payloads[size_t(i)]) << i;
    }
    EXPECT_FALSE(peer.framingError());
}

TEST_F(EventLoopTest, ThousandRandomPackagesFromThePeerArriveIdenticalAcrossFragmentedWrites)
{
    FramedTestPeer peer;
    auto connector = ConnectToPeer(peer);
    std::mt19937 random(777);
    std::vector<std::string> expected;
    std::string stream;
    for (int i = 0; i < 1000; ++i) {
        // Every seventh package carries its own number as a nonzero error id, except package 0, so
        // that field is compared as well.
        const uint16_t errorId = i % 7 == 0 ? uint16_t(i) : 0;
        expected.push_back(EncodePeerPackage(0, uint16_t(i), errorId, RandomPayload(random, 2000)));
        stream += expected.back();
    }
    std::uniform_int_distribution<size_t> piece(1, 3000);
    std::vector<size_t> pieces;
    // Draws piece sizes until they cover the stream; the last one may reach past its end. The cuts
    // fall anywhere, also inside a header, so the loop has to join the parts again.
    for (size_t total = 0; total < stream.size(); total += pieces.back())
        pieces.push_back(piece(random));
    // Writing on a second thread lets the test take packages while the stream is still being sent.
    std::thread writer([&] { EXPECT_TRUE(peer.sendFragmented(stream, pieces)); });
    const auto got = PopPackages(*connector, expected.size(), 20s);
    writer.join();
    EXPECT_EQ(got, expected);
    EXPECT_EQ(connector->GetState(), kConnectionConnected);
}

TEST_F(EventLoopTest, BackPressureKeepsEveryPackageInOrder)
{
    FramedTestPeer::Options options;
    options.receiveBufferBytes = 4096;
    // The peer accepts the connection but reads nothing until told to, so the client's socket
    // fills up.
    options.startPaused = true;
    FramedTestPeer peer(options);
    auto connector = ConnectToPeer(peer);
    constexpr int kPackages = 100; // 6 MB: far more than the socket buffers hold
    for (int i = 0; i < kPackages; ++i)
        connector->SendPackage(BuildDataPackage(uint16_t(i), std::string(60000, char(i)).data(), 60000));
    // After five passes the loop has met the full socket. It must neither drop the connection nor
    // lose what it could not send.
    ASSERT_TRUE(WaitForPasses(5));
    EXPECT_EQ(peer.bytesReceived(), 0u);
    EXPECT_EQ(connector->GetState(), kConnectionConnected);

    peer.pauseReading(false);
    ASSERT_TRUE(peer.waitForPackages(kPackages, 20s));
    const auto got = peer.packages();
    for (int i = 0; i < kPackages; ++i) {
        ASSERT_EQ(got[i].command, i);
        // Each payload is filled with its own package number, so lost, repeated or mixed parts
        // would show.
        ASSERT_EQ(got[i].payload, std::string(60000, char(i)));
    }
}

TEST_F(EventLoopTest, PeerCloseOrHalfCloseGivesExactlyOneClosedEvent)
{
    // A full close and a close of only the peer's sending side must look the same to the client.
    for (bool halfClose : {false, true}) {
        FramedTestPeer peer;
        auto connector = ConnectToPeer(peer);
        ASSERT_TRUE(peer.sendPackage(7, 0, "last words"));
        if (halfClose)
            peer.shutdownWrite();
        else
            peer.closeClient();
        ASSERT_TRUE(WaitForState(*connector, kConnectionClosed)) << halfClose;
        // Extra passes give a second Closed event the chance to show up in the exact comparison
        // below.
        ASSERT_TRUE(WaitForPasses(3));
        EXPECT_EQ(StatesOf(*connector), (std::vector<uint8_t>{kConnectionConnected, kConnectionClosed}));
        // Popped only after the Closed event: a package that arrived before the close stays
        // available.
        const auto got = PopPackages(*connector, 1);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0], EncodePeerPackage(0, 7, 0, "last words"));
    }
}

TEST_F(EventLoopTest, LengthBelowTenOnTheWireClosesAndNothingAfterIsRead)
{
    // 9 is the largest length that is still too small, since a package cannot be shorter than its
    // 10-byte header.
    for (uint16_t length : {0, 9}) {
        FramedTestPeer peer;
        auto connector = ConnectToPeer(peer);
        std::string corrupt = EncodePeerPackage(0, 2, 0, "");
        // The length sits in header bytes 8 and 9, high byte first, so 9 is written as 0 and 9.
        corrupt[8] = char(length >> 8);
        corrupt[9] = char(length);
        // The three packages go out in one call, so the last one can already be in the client's
        // buffer when the bad length is found; it must still not be delivered.
        ASSERT_TRUE(peer.sendRaw(EncodePeerPackage(0, 1, 0, "good") + corrupt + EncodePeerPackage(0, 3, 0, "after")));
        ASSERT_TRUE(WaitForState(*connector, kConnectionClosed)) << length;
        const auto got = PopPackages(*connector, 1);
        ASSERT_TRUE(WaitForPasses(2));
        EXPECT_EQ(got, std::vector<std::string>{EncodePeerPackage(0, 1, 0, "good")});
        EXPECT_FALSE(connector->PopReceived());
    }
}

TEST_F(EventLoopTest, CloseReportsClosedAndTheLastReferenceClosesTheSocket)
{
    FramedTestPeer peer;
    auto connector = ConnectToPeer(peer);
    // Close changes the state and leads to the event, but the socket stays open while a reference
    // to the connector exists.
    connector->Close();
    ASSERT_TRUE(WaitForState(*connector, kConnectionClosed));
    EXPECT_FALSE(peer.waitForClientClosed(0ms)); // the test still holds it
    connector.reset();
    EXPECT_TRUE(peer.waitForClientClosed(5s));
}

TEST_F(EventLoopTest, EventsOfAReplacedConnectionCarryItsOwnSerial)
{
    FramedTestPeer peer;
    auto first = ConnectToPeer(peer);
    const int firstSocket = first->GetSocket();
    const uint32_t firstSerial = first->GetSerial();
    first->Close();
    // Watches the connector without keeping it alive; once it expires, its socket is closed and
    // the number can be used again.
    std::weak_ptr<Connector> gone = first;
    first.reset(); // the loop's reference is the last one now
    ASSERT_TRUE(waitUntil([&] { return gone.expired(); }, 5s));

    auto second = ConnectToPeer(peer); // usually gets the same socket number back
    CollectEvents();
    // Only the first connector was closed, so any Closed event here belongs to it.
    const auto closed = std::find_if(events.begin(), events.end(), [&](auto& e) { return e.state == kConnectionClosed; });
    ASSERT_NE(closed, events.end());
    EXPECT_EQ(closed->socket, firstSocket);
    EXPECT_EQ(closed->serial, firstSerial);
    // The socket number may be the same for both connections, so the serial is what keeps the old
    // Closed event away from the new connection.
    EXPECT_NE(closed->serial, second->GetSerial());
    EXPECT_EQ(StatesOf(*second), std::vector<uint8_t>{kConnectionConnected});
}

TEST(EventLoopRegistrationTest, ConnectionClosedBeforeRegistrationIsDroppedWithItsSocket)
{
    FramedTestPeer peer;
    EventLoop loop; // not started yet: the hand-over waits in the queue
    auto connector = Connector::Create(&loop);
    ASSERT_TRUE(connector->Connect("127.0.0.1", peer.port(), nullptr));
    connector->Close();
    EXPECT_EQ(connector->GetState(), kConnectionClosed);
    std::weak_ptr<Connector> watched = connector;
    connector.reset();
    EXPECT_FALSE(watched.expired()); // held by the new-socket queue

    loop.Start();
    // On its first look at the queue the loop finds the connector already closed and lets go of
    // the last reference.
    EXPECT_TRUE(waitUntil([&] { return watched.expired(); }, 5s));
    EXPECT_TRUE(loop.TakeStateEvents().empty()); // never registered, never reported
}

TEST(EventLoopRegistrationTest, RefusedConnectIsUnderWayUntilTheLoopReportsTheTimeOut)
{
    RefusingPort refusing;
    EventLoop loop; // not started: nothing can move the state yet
    auto connector = Connector::Create(&loop);
    connector->SetConnectTimeout(100);
    ASSERT_TRUE(connector->Connect("127.0.0.1", refusing.port(), nullptr));
    // Connect returns true even though the port refuses; the outcome is found only by the loop,
    // which has not started.
    EXPECT_EQ(connector->GetState(), kConnectionConnecting);
    EXPECT_NE(connector->GetSocket(), -1);
    loop.Start();
    // A refusal ends as a time-out, here after 100 ms, not as Closed.
    EXPECT_TRUE(waitUntil([&] { return connector->GetState() == kConnectionTimedOut; }, 5s));
}

TEST_F(EventLoopTest, RefusedConnectTimesOutOnceWithoutSpinning)
{
    RefusingPort refusing;
    auto connector = Connector::Create(&loop);
    connector->SetConnectTimeout(2000);
    // Measured around the whole wait, so the difference is the loop's own work during this
    // connect.
    const double cpuBefore = ThreadCpuSeconds(loop.GetThreadHandle());
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(connector->Connect("127.0.0.1", refusing.port(), nullptr));

    ASSERT_TRUE(WaitForState(*connector, kConnectionTimedOut, 20s));
    const auto elapsed = std::chrono::steady_clock::now() - started;
    const double cpuUsed = ThreadCpuSeconds(loop.GetThreadHandle()) - cpuBefore;
    // The refusal comes almost at once, yet it may not be reported before the full 2000 ms have
    // passed.
    EXPECT_GE(elapsed, 2000ms);
    // A loop woken again and again by the failed socket would burn close to two seconds of CPU
    // time; one that sleeps stays far below 0.2.
    EXPECT_LT(cpuUsed, 0.2);
    ASSERT_TRUE(WaitForPasses(2));
    EXPECT_EQ(StatesOf(*connector), std::vector<uint8_t>{kConnectionTimedOut});
}

TEST_F(EventLoopTest, SlowRefusedConnectTimesOutAfterTenSeconds)
{
    RefusingPort refusing;
    auto connector = Connector::Create(&loop);
    EXPECT_EQ(connector->GetConnectTimeout(), 10000u);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(connector->Connect("127.0.0.1", refusing.port(), nullptr));
    // The wait is longer than the 20 s limit checked below, so a late report fails on its measured
    // time and not on a missing event.
    ASSERT_TRUE(WaitForState(*connector, kConnectionTimedOut, 30s));
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_GE(elapsed, 10000ms);
    EXPECT_LT(elapsed, 20000ms) << "the ten seconds, not a second time-out after them";
}

namespace {

// Raised in the signal handler on the loop thread and read by the test thread.
std::atomic<int> g_signalsHandled{0};

void CountSignal(int)
{
    g_signalsHandled.fetch_add(1);
}

} // namespace

TEST_F(EventLoopTest, SignalToTheLoopThreadDoesNotStopIt)
{
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = CountSignal; // no SA_RESTART: the wait is interrupted
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    const int before = g_signalsHandled.load();
    ASSERT_TRUE(WaitForPasses(1)); // the loop is up and waiting
    // Sends the signal to the loop thread alone; a signal to the process could be handled by the
    // test thread and interrupt nothing.
    ASSERT_EQ(pthread_kill(loop.GetThreadHandle(), SIGUSR1), 0);
    ASSERT_TRUE(waitUntil([&] { return g_signalsHandled.load() > before; }, 5s));

    // The flag alone would not prove much, so a new connection must also be served after the
    // interrupted wait.
    EXPECT_TRUE(loop.IsRunning());
    FramedTestPeer peer;
    auto connector = ConnectTo(peer.port());
    EXPECT_TRUE(WaitForState(*connector, kConnectionConnected));
    // Puts the earlier handler back, because signal handling is shared by the whole process and
    // would carry over to later tests.
    sigaction(SIGUSR1, &previous, nullptr);
}

TEST(EventLoopStopTest, StopWithTheWakeUpPairIsPrompt)
{
    EventLoop loop;
    ASSERT_TRUE(loop.HasWakeUp());
    loop.Start();
    // Waits for the loop to be running, so that Stop has to end a live loop and not one still
    // starting.
    ASSERT_TRUE(waitUntil([&] { return loop.IsRunning(); }, 5s));
    const auto started = std::chrono::steady_clock::now();
    loop.Stop();
    // Before the 1 s wait could end by itself: the wake-up byte ended it.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1000ms);
    EXPECT_FALSE(loop.IsRunning());
}

TEST(EventLoopStopTest, StopWithoutTheWakeUpPairEndsWithinTheWaitTimeout)
{
    EventLoop::Options options;
    // Without the pair nothing can interrupt a wait, so the loop notices the stop only when its
    // current wait runs out.
    options.wakeUpPair = false;
    EventLoop loop(options);
    ASSERT_FALSE(loop.HasWakeUp());
    loop.Start();
    ASSERT_TRUE(waitUntil([&] { return loop.GetPassCount() >= 1; }, 3s)); // inside a later wait now
    const auto started = std::chrono::steady_clock::now();
    loop.Stop();
    // Only a stop that waits for more than its wait fails this.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST(EventLoopStopTest, DestroyStopsJoinsAndLogs)
{
    LogCapture log;
    FramedTestPeer peer;
    std::weak_ptr<Connector> watched;
    {
        EventLoop loop;
        loop.Start();
        auto connector = Connector::Create(&loop);
        ASSERT_TRUE(connector->Connect("127.0.0.1", peer.port(), nullptr));
        // A weak reference, so that the test does not keep the connector alive itself.
        watched = connector;
    }
    // At the end of the block the connector variable goes first and the loop second, without a
    // call to Stop. The loop's destructor therefore has to release any reference it still holds.
    EXPECT_TRUE(watched.expired());
    EXPECT_TRUE(log.contains("------EventLoop::~EventLoop-----"));
    // The loop may be gone before the peer has accepted the connection, so a peer that counted no
    // client is accepted too.
    EXPECT_TRUE(peer.waitForClientClosed(5s) || peer.clientCount() == 0);
}
