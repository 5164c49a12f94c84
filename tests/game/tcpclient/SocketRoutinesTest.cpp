/*
 * Checks a select-based event op and the routines that wake, transfer, connect and time. The op
 * keeps a registration list beside separate read and write sets; its Wait hands ready flags to the
 * handler but drains the notify socket itself. Transfers return the bytes moved and put the
 * outcome in a status argument, so the two are read together. A connect is started with
 * Make_NoBlocking_Connect, then polled with Check_Connect_Done until a result or an error shows.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <poll.h>
#include <string>

#include "game/tcpclient/SocketEventOp.h"
#include "game/tcpclient/SocketRoutines.h"
#include "game/tcpclient/NetFixture.h"
#include "support/FramedTestPeer.h"
#include "support/LogCapture.h"

namespace {

// Records the flags the op reports per socket.
struct ReadyLog {
    std::map<int, uint8_t> flags;
    SocketEventOpSelect::ReadyHandler handler()
    {
        // Captures this, so the log must outlive the op. Flags are or-ed together, so read and
        // write readiness may come in separate calls.
        return [this](int socket, uint8_t ready) { flags[socket] |= ready; };
    }
};

// Waits, with a deadline, for Check_Connect_Done to leave "pending".
int WaitForConnectResult(int socket, int* connectError)
{
    int result = 0;
    waitUntil(
        [&] {
            // A refused connect keeps giving 0 and shows only in connectError, so the wait has to
            // end on either. With a null connectError only a nonzero result ends it before the
            // deadline.
            result = Check_Connect_Done(socket, connectError);
            return result != 0 || (connectError && *connectError != 0);
        },
        std::chrono::seconds(5));
    return result;
}

} // namespace

TEST(SocketEventOpSelectTest, RegistrationListKeepsDuplicatesWhileSetsDoNot)
{
    SocketEventOpSelect op(nullptr);
    op.Add(7, kSocketRead);
    op.Add(7, kSocketRead);
    op.Add(9, kSocketReadWrite);
    EXPECT_TRUE(op.InReadSet(7));
    EXPECT_EQ(op.Registrations(), (std::vector<int>{7, 7, 9}));

    op.Remove(9, kSocketWrite); // write interest only
    EXPECT_TRUE(op.InReadSet(9));
    EXPECT_FALSE(op.InWriteSet(9));
    EXPECT_EQ(op.Registrations(), (std::vector<int>{7, 7, 9}));

    // A set holds a socket once however often it was added, so 7 leaves the read set while its
    // second registration stays listed.
    op.Remove(7, kSocketReadWrite); // only the first registration goes
    EXPECT_FALSE(op.InReadSet(7));
    EXPECT_EQ(op.Registrations(), (std::vector<int>{7, 9}));

    op.Modify(9, kSocketWrite, true);
    EXPECT_TRUE(op.InWriteSet(9));
    // Modify touches the sets alone: 9 stays listed with no interest left.
    op.Modify(9, kSocketReadWrite, false);
    EXPECT_FALSE(op.InReadSet(9));
    EXPECT_FALSE(op.InWriteSet(9));
    EXPECT_EQ(op.Registrations(), (std::vector<int>{7, 9}));
}

TEST(SocketEventOpSelectTest, SetsHoldAtMostSixtyFourSockets)
{
    SocketEventOpSelect op(nullptr);
    // Adds 66 sockets, 100 to 165. The read set takes 100 to 163; the list also takes 164, as it
    // held 64 then, and refuses 165 once it holds 65.
    for (int socket = 100; socket < 166; ++socket)
        op.Add(socket, kSocketRead);
    EXPECT_TRUE(op.InReadSet(163));
    EXPECT_FALSE(op.InReadSet(164)); // set full
    EXPECT_EQ(op.Registrations().size(), 65u);
    op.Add(200, kSocketRead); // registration list already above 64
    EXPECT_EQ(op.Registrations().size(), 65u);
}

TEST(SocketEventOpSelectTest, WaitReportsReadyFlagsAndDrainsTheNotifySocket)
{
    int notifyRead = -1, notifyWrite = -1;
    ASSERT_EQ(Win_Socket_Pair(notifyRead, notifyWrite), 0);
    LocalPair data;
    ReadyLog ready;
    SocketEventOpSelect op(ready.handler());
    op.Add(notifyRead, kSocketRead);
    op.SetNotifySocket(notifyRead);
    op.Add(data.first(), kSocketReadWrite);

    ASSERT_EQ(Send_Notify_Loop(notifyWrite), 0);
    ASSERT_EQ(send(data.second(), "x", 1, 0), 1);
    // Counts both sockets, though the handler hears only of the data socket, which has a byte to
    // read and room to write.
    EXPECT_EQ(op.Wait(1000), 2);
    EXPECT_EQ(ready.flags[data.first()], kSocketReadWrite);
    EXPECT_EQ(ready.flags.count(notifyRead), 0u);

    // The wake-up byte was drained: only the data socket is ready now.
    op.Modify(data.first(), kSocketReadWrite, false);
    // The data byte is still unread, so that socket's interest had to go first; an undrained
    // wake-up byte would make this 1.
    EXPECT_EQ(op.Wait(0), 0);
    Close_Socket(notifyRead);
    Close_Socket(notifyWrite);
}

TEST(SocketRoutinesTest, WakeUpByteIsS)
{
    int readEnd = -1, writeEnd = -1;
    ASSERT_EQ(Win_Socket_Pair(readEnd, writeEnd), 0);
    ASSERT_EQ(Send_Notify_Loop(writeEnd), 0);
    unsigned char byte = 0;
    ASSERT_EQ(recv(readEnd, &byte, 1, 0), 1);
    EXPECT_EQ(byte, 0x73);
    // Both ends are non-blocking: an empty read end does not block.
    EXPECT_EQ(recv(readEnd, &byte, 1, 0), -1);
    EXPECT_EQ(errno, EAGAIN);
    Close_Socket(readEnd);
    Close_Socket(writeEnd);
}

TEST(SocketRoutinesTest, TransfersReportStatusPerOutcome)
{
    LocalPair pair;
    ASSERT_EQ(Make_Socket_Noblocking(pair.first()), 0);
    const int socket = pair.first();
    const int noSocket = -1;
    uint8_t buffer[16];
    int status = 99;

    EXPECT_EQ(Recv_NetWork_Data(&noSocket, buffer, sizeof buffer, status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Recv_NetWork_Data(&socket, buffer, sizeof buffer, status), 0); // nothing pending
    EXPECT_EQ(status, 0);

    EXPECT_EQ(Send_NetWork_Data(&socket, reinterpret_cast<const uint8_t*>("hello"), 5, status), 5);
    EXPECT_EQ(status, 5);
    char hello[5];
    ASSERT_EQ(recv(pair.second(), hello, 5, 0), 5);
    ASSERT_EQ(send(pair.second(), "abc", 3, 0), 3);
    EXPECT_EQ(Recv_NetWork_Data(&socket, buffer, sizeof buffer, status), 3);
    EXPECT_EQ(status, 3);

    LogCapture log;
    ASSERT_EQ(send(pair.second(), "z", 1, 0), 1);
    pair.closeSecond();
    // One call reads on past the byte and meets the close. Status is then 0, as with nothing
    // pending, so only the return value tells that a byte arrived.
    EXPECT_EQ(Recv_NetWork_Data(&socket, buffer, sizeof buffer, status), 1); // data, then the close
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(log.contains("--------------Recv_NetWork_Data socket close:" + std::to_string(socket)
                             + "-----------------------"));

    // A closed peer is an error for send, and raises no SIGPIPE.
    EXPECT_EQ(Send_NetWork_Data(&socket, reinterpret_cast<const uint8_t*>("x"), 1, status), 0);
    EXPECT_EQ(status, -1);
    EXPECT_TRUE(log.contains("--------------Send_NetWork_Data error:" + std::to_string(EPIPE)));
}

TEST(SocketRoutinesTest, SendStopsAtWouldBlockWithTheCountSent)
{
    LocalPair pair;
    ASSERT_EQ(Make_Socket_Noblocking(pair.first()), 0);
    const int socket = pair.first();
    const std::string big(4 << 20, 'q');
    int status = 0;
    // Nobody reads the other end, so the 4 MiB outgrow the socket buffers; a blocking socket would
    // hang here. Would-block is no error: status repeats the partial count, from which a caller
    // can go on.
    const int sent = Send_NetWork_Data(&socket, reinterpret_cast<const uint8_t*>(big.data()), big.size(), status);
    EXPECT_GT(sent, 0);
    EXPECT_LT(size_t(sent), big.size());
    EXPECT_EQ(status, sent);
}

TEST(SocketRoutinesTest, NonBlockingConnectIsUnderWayThenDone)
{
    FramedTestPeer peer;
    ASSERT_TRUE(peer.ok());
    int socket = -1;
    const int started = Make_NoBlocking_Connect(socket, "127.0.0.1", peer.port());
    // A loopback connect may finish at once or still be under way, so only failure is ruled out.
    ASSERT_NE(started, -1);
    ASSERT_GE(socket, 0);
    int connectError = 0;
    EXPECT_EQ(WaitForConnectResult(socket, &connectError), 1);
    EXPECT_EQ(connectError, 0);
    Close_Socket(socket);
}

TEST(SocketRoutinesTest, RefusedConnectStaysPendingWithItsError)
{
    RefusingPort refusing;
    int socket = -1;
    ASSERT_EQ(Make_NoBlocking_Connect(socket, "127.0.0.1", refusing.port()), 1);
    int connectError = 0;
    EXPECT_EQ(WaitForConnectResult(socket, &connectError), 0);
    EXPECT_EQ(connectError, ECONNREFUSED);
    Close_Socket(socket);
}

TEST(SocketRoutinesTest, ConnectErrorOtherThanUnderWayFailsAtOnce)
{
    LogCapture log;
    // Starts at another value, so the -1 below shows that a failure resets the caller's variable
    // and leaves no socket to close.
    int socket = 123;
    // Not an address: the connect goes to the broadcast address and fails.
    EXPECT_EQ(Make_NoBlocking_Connect(socket, "not an address", 5000), -1);
    EXPECT_EQ(socket, -1);
    EXPECT_TRUE(log.contains("-------Make_NoBlocking_Connect error:"));
}

TEST(SocketRoutinesTest, ConnectionToItselfIsAFailure)
{
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in own = LoopbackAddress(0);
    ASSERT_EQ(bind(socket, reinterpret_cast<sockaddr*>(&own), sizeof own), 0);
    socklen_t length = sizeof own;
    // Binding to port 0 let the system choose a port; the connect below needs the real one.
    ASSERT_EQ(getsockname(socket, reinterpret_cast<sockaddr*>(&own), &length), 0);
    ASSERT_EQ(connect(socket, reinterpret_cast<sockaddr*>(&own), sizeof own), 0); // simultaneous open
    EXPECT_EQ(WaitForConnectResult(socket, nullptr), -1);
    Close_Socket(socket);
}

TEST(SocketRoutinesTest, ElapsedMillisecondsTruncatesTowardZero)
{
    struct Case {
        NetTime start, now;
        int64_t expected;
    };
    // Seconds and microseconds are converted apart, the latter truncated: 10 s and 500000 us give
    // 10000 + 500. One microsecond across a second's edge therefore counts as a whole millisecond,
    // forwards or backwards, while 999 within a second count as 0.
    const Case cases[] = {
        {{10, 0}, {10, 999}, 0},
        {{10, 0}, {20, 500000}, 10500},
        {{10, 999999}, {11, 0}, 1}, // 1000 + (-999999 / 1000)
        {{11, 0}, {10, 999999}, -1}, // -1000 + 999
        {{12, 0}, {10, 0}, -2000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ElapsedMilliseconds(c.start, c.now), c.expected);

    NetTime first, second;
    Get_Current_Time(first);
    Get_Current_Time(second);
    EXPECT_GE(ElapsedMilliseconds(first, second), 0);
    EXPECT_GE(first.microseconds, 0);
    EXPECT_LT(first.microseconds, 1000000);
}
