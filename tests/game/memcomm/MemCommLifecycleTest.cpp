/*
 * Checks how connections and the NetworkCommunicate instance begin, are replaced and end, and
 * which state events the scripts see on the way. The network loop queues events with a socket
 * value and a serial; the main loop drains them, at most five at a time, and passes them to
 * DispatchEvent as socket and state. The events seen here are 3 after a connect, 4 after a connect
 * that failed at once and 6 after a close by the peer. Because the system may reuse a socket
 * value, the serial decides whether an event belongs to the current connection.
 */
#include "MemCommFixture.h"
#include "engine/2d/Director.h"
#include "engine/base/Scheduler.h"
#include "game/tcpclient/BasePackage.h"
#include "support/FramedTestPeer.h"

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

TEST_F(MemCommTest, ReplacingAConnectionGivesNoEventForTheOldOne)
{
    FramedTestPeer first;
    FramedTestPeer second;
    const int firstId = ConnectAndWait(first);
    ASSERT_GE(firstId, 0);
    const int secondId = ConnectAndWait(second);
    ASSERT_GE(secondId, 0);
    // The old socket really is closed; it is just the event for it that the scripts must not see.
    EXPECT_TRUE(first.waitForClientClosed(5s));
    // Extra polls give a stray closed event the time to show up before the calls are compared.
    for (int i = 0; i < 5; ++i)
        Poll();
    EXPECT_EQ(TakeCalls(), (std::vector<ScriptCall>{{"DispatchEvent", std::to_string(firstId), "3"},
                                                    {"DispatchEvent", std::to_string(secondId), "3"}}));
}

TEST_F(MemCommTest, ShutDownConnectGivesNoEventEvenWhenTheNextConnectionReusesTheSocket)
{
    FramedTestPeer peer;
    const int firstId = ConnectAndWait(peer);
    ASSERT_GE(firstId, 0);
    EXPECT_EQ(Eval("MemComm.ShutDownConnect()"), "0");
    EXPECT_FALSE(NetworkCommunicate::getInstance()->GetCurrentConnection());
    // Once the peer sees the close, the loop has let the socket go and
    // queued its closed event, and the socket value is free for reuse.
    ASSERT_TRUE(peer.waitForClientClosed(5s));
    const int secondId = ConnectAndWait(peer);
    ASSERT_GE(secondId, 0);
    // Whether the system hands out the same socket value again is beyond the test's control, so it
    // is recorded rather than asserted. The expectations hold in both cases.
    RecordProperty("socketReused", secondId == firstId ? "yes" : "no");
    for (int i = 0; i < 5; ++i)
        Poll();
    EXPECT_EQ(TakeCalls(), (std::vector<ScriptCall>{{"DispatchEvent", std::to_string(firstId), "3"},
                                                    {"DispatchEvent", std::to_string(secondId), "3"}}));
    // If the stale closed event had been applied to the new connection, this request would find no
    // connection and return 1.
    EXPECT_EQ(Eval("MemComm.RequestEvent(2, 0, nil)"), "0");
    EXPECT_TRUE(peer.waitForPackages(1, 5s));
}

TEST_F(MemCommTest, AtMostFiveStateEventsReachTheScriptsPerDrain)
{
    FramedTestPeer peer;
    const int id = ConnectAndWait(peer);
    ASSERT_GE(id, 0);
    TakeCalls();
    NetworkCommunicate* network = NetworkCommunicate::getInstance();
    const uint32_t serial = network->GetCurrentConnection()->GetSerial();
    DoubleBufferedQueue<ConnectionStateEvent>::List events;
    // Builds the states 3, 2, 3, 2, 3, 2, 3; the insertion below puts the foreign event in second
    // place, which makes eight.
    for (int i = 0; i < 7; ++i)
        events.push_back(ConnectionStateEvent{uint8_t(i % 2 ? 2 : 3), id, serial});
    // Another connection's event on the same socket value counts, but is dropped.
    events.insert(std::next(events.begin()), ConnectionStateEvent{3, id, serial + 1000});

    // The first drain takes five events: 3, the foreign one, 2, 3, 2. The foreign one uses up a
    // place without a call, so there are four calls and three events left for the second drain.
    network->ProcessConnectEvents(events);
    EXPECT_EQ(TakeCalls().size(), 4u);
    EXPECT_EQ(events.size(), 3u);
    network->ProcessConnectEvents(events);
    EXPECT_EQ(TakeCalls().size(), 3u);
    EXPECT_TRUE(events.empty());
}

TEST_F(MemCommTest, ClosedEventReleasesTheConnectionAndLaterEventsOfItStillArrive)
{
    FramedTestPeer peer;
    const int id = ConnectAndWait(peer);
    ASSERT_GE(id, 0);
    TakeCalls();
    NetworkCommunicate* network = NetworkCommunicate::getInstance();
    std::shared_ptr<Connector> connection = network->GetCurrentConnection();
    // Event 6 makes the instance let go of the connection. Event 7 carries the same serial and
    // must still be dispatched, although there is no current connection by then.
    DoubleBufferedQueue<ConnectionStateEvent>::List events = {{6, id, connection->GetSerial()}, {7, id, connection->GetSerial()}};
    network->ProcessConnectEvents(events);
    EXPECT_EQ(connection->GetState(), kConnectionClosed);
    EXPECT_FALSE(network->GetCurrentConnection());
    EXPECT_EQ(TakeCalls(), (std::vector<ScriptCall>{{"DispatchEvent", std::to_string(id), "6"},
                                                    {"DispatchEvent", std::to_string(id), "7"}}));
    // The test's own reference is given up first, so that it cannot be what keeps the socket open
    // while the peer waits for the close.
    connection.reset();
    EXPECT_TRUE(peer.waitForClientClosed(5s));
}

TEST_F(MemCommTest, DestroyInstanceIsPromptAndALaterCallStartsAgainWithTheSequenceCounting)
{
    FramedTestPeer peer;
    ASSERT_GE(ConnectAndWait(peer), 0);
    ASSERT_EQ(Eval("MemComm.RequestEvent(1, 0, nil)"), "0");
    ASSERT_TRUE(peer.waitForPackages(1, 5s));
    NetworkCommunicate* old = NetworkCommunicate::getInstance();
    cocos2d::Scheduler* scheduler = cocos2d::Director::getInstance()->getScheduler();
    EXPECT_TRUE(scheduler->isScheduled("MainLoop", old));

    const auto started = std::chrono::steady_clock::now();
    NetworkCommunicate::destroyInstance();
    // Before the network loop's one-second wait could end by itself.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1000ms);
    EXPECT_FALSE(NetworkCommunicate::hasInstance());
    // The old pointer is dangling by now. It serves only as the lookup key of the scheduled
    // callback and must not be dereferenced.
    EXPECT_FALSE(scheduler->isScheduled("MainLoop", old));
    EXPECT_TRUE(peer.waitForClientClosed(5s));
    // A second destroy without an instance must do nothing.
    NetworkCommunicate::destroyInstance();

    // There is nothing to shut down, but the call creates a new instance, as the next line checks.
    EXPECT_EQ(Eval("MemComm.ShutDownConnect()"), "0");
    EXPECT_TRUE(NetworkCommunicate::hasInstance());
    ASSERT_GE(ConnectAndWait(peer), 0);
    ASSERT_EQ(Eval("MemComm.RequestEvent(1, 0, nil)"), "0");
    ASSERT_TRUE(peer.waitForPackages(2, 5s));
    // The peer keeps its packages across both connections, so [0] was sent by the destroyed
    // instance and [1] by the new one. The sequence counter therefore has to outlive the instance.
    EXPECT_EQ(peer.packages()[1].sequence, peer.packages()[0].sequence + 1);
}

// Like a connect that timed out, it stays the current connection until the
// scripts replace or close it.
TEST_F(MemCommTest, ConnectThatFailsAtOnceIsTimedOutAndStaysTheConnection)
{
    // The resolver reports success but yields text that is no IP address, so the connect fails at
    // once without depending on the network.
    NetworkCommunicate::SetHostResolver([](const std::string&, std::string& address) {
        address = "not-an-address";
        return true;
    });
    ASSERT_EQ(Eval("MemComm.ConnectServer('game.example', 1, 0)"), "1");
    const std::shared_ptr<Connector>& connection = NetworkCommunicate::getInstance()->GetCurrentConnection();
    ASSERT_TRUE(connection);
    EXPECT_EQ(connection->GetState(), kConnectionTimedOut);
    for (int i = 0; i < 3; ++i)
        Poll();
    // There is no socket for this attempt, so the event carries -1 in its place.
    EXPECT_EQ(TakeCalls(), (std::vector<ScriptCall>{{"DispatchEvent", "-1", "4"}}));
    // Being timed out does not make a request fail: it returns 0 because a current connection
    // still exists.
    EXPECT_EQ(Eval("MemComm.RequestEvent(1, 0, nil)"), "0");
}

TEST_F(MemCommTest, StateEventsAreDrainedWhenFiveMillisecondsPassedOrTheClockWentBack)
{
    FramedTestPeer peer;
    // The fake clock starts at 1000 seconds, counted in microseconds. Being atomic, it can be
    // changed here even while another thread reads it.
    std::atomic<int64_t> nowMicroseconds{int64_t(1000) * 1000000};
    NetworkCommunicate::SetClock([&nowMicroseconds] {
        NetTime now;
        now.seconds = int(nowMicroseconds / 1000000);
        now.microseconds = int(nowMicroseconds % 1000000);
        return now;
    });
    NetworkCommunicate* network = NetworkCommunicate::getInstance();
    network->MainLoop(0.05f); // drains (nothing yet) and stamps the drain time
    const int64_t drained = nowMicroseconds;

    // Waits until the loop has queued the state event of `state` and finished
    // the pass that queued it.
    auto waitForQueuedEvent = [](Connector& connection, EventLoop& loop, uint8_t state) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (connection.GetState() != state && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        // The state can change before its event is queued, so seeing the state is not enough. With
        // a count of 10 read here, the wait lasts until 12: the pass then running has ended and a
        // further one has gone by.
        const uint64_t pass = loop.GetPassCount();
        // Each notification wakes the loop, which would otherwise sit in its wait and leave the
        // pass count unchanged.
        while (loop.GetPassCount() <= pass + 1 && std::chrono::steady_clock::now() < deadline)
            loop.Send_Notify_Loop();
        return connection.GetState() == state && loop.GetPassCount() > pass + 1;
    };

    ASSERT_EQ(Eval("MemComm.ConnectServer('127.0.0.1', " + std::to_string(peer.port()) + ", 0)"), "1");
    std::shared_ptr<Connector> connection = network->GetCurrentConnection();
    const std::string id = std::to_string(connection->GetSocket());
    ASSERT_TRUE(waitForQueuedEvent(*connection, *network->GetEventLoop(), kConnectionConnected));
    ASSERT_TRUE(peer.waitForClients(1, 5s));

    // The limit is 5000 microseconds since the last drain: 4999 leaves the event queued, 5000
    // delivers it and moves the drain time to drained + 5000.
    nowMicroseconds = drained + 4999;
    network->MainLoop(0.05f);
    EXPECT_EQ(TakeCalls(), std::vector<ScriptCall>{}) << "under 5 ms after the last drain";
    nowMicroseconds = drained + 5000;
    network->MainLoop(0.05f);
    EXPECT_EQ(TakeCalls(), (std::vector<ScriptCall>{{"DispatchEvent", id, "3"}}));

    peer.closeClient();
    ASSERT_TRUE(waitForQueuedEvent(*connection, *network->GetEventLoop(), kConnectionClosed));
    network->MainLoop(0.05f);
    EXPECT_EQ(TakeCalls(), std::vector<ScriptCall>{}) << "same clock reading";
    // The difference is now -5000. If a negative difference counted as "too early", events would
    // be held up until the clock caught up again.
    nowMicroseconds = drained; // the clock went back
    network->MainLoop(0.05f);
    EXPECT_EQ(TakeCalls(), (std::vector<ScriptCall>{{"DispatchEvent", id, "6"}}));
}
