/*
 * Sends packages from a framed test peer and checks what reaches the script globals: DispatchTask
 * for a normal reply, ShowErrText for one with an error id. Packages are taken in on the network
 * side and handed to Lua while the test polls, one per poll and in the order they arrived, with a
 * closed event after the packages received before it. The tests also cover Lua globals that are
 * missing or raise errors, which must be logged and leave the Lua stack balanced. Most start with
 * ConnectAndWait and then TakeCalls, which clears away the connect event.
 */
#include <algorithm>
#include <numeric>

#include "MemCommFixture.h"
#include "game/memcomm/ScriptCallbacks.h"
#include "support/FramedTestPeer.h"
#include "support/LogCapture.h"

using namespace std::chrono_literals;

TEST_F(MemCommTest, ReplyWithZeroBytesReachesDispatchTaskByteExact)
{
    FramedTestPeer peer;
    ASSERT_GE(ConnectAndWait(peer), 0);
    TakeCalls();
    // The length of 10 is given explicitly because the text holds zero bytes. The bytes FF 80 are
    // not valid UTF-8 and "%s%d" would show any use as a format string.
    const std::string payload("a\0b\0\xFF\x80%s%d", 10);
    ASSERT_TRUE(peer.sendPackage(100, 0, payload));
    ASSERT_TRUE(PollUntilCalled("DispatchTask"));
    EXPECT_EQ(TakeCalls(), (std::vector<ScriptCall>{{"DispatchTask", "100", payload}}));
}

TEST_F(MemCommTest, ErrorIdGoesToShowErrTextWithTheErrorLine)
{
    FramedTestPeer peer;
    ASSERT_GE(ConnectAndWait(peer), 0);
    TakeCalls();
    LogCapture log;
    // The second argument is the error id. The scripts get this 3 and the text including its zero
    // byte, while the command 100 appears only in the log.
    ASSERT_TRUE(peer.sendPackage(100, 3, std::string("why\0", 4)));
    ASSERT_TRUE(PollUntilCalled("ShowErrText"));
    EXPECT_EQ(TakeCalls(), (std::vector<ScriptCall>{{"ShowErrText", "3", std::string("why\0", 4)}}));
    EXPECT_TRUE(log.contains("get errorId:3  , cmd:100 "));
}

TEST_F(MemCommTest, FailingOrMissingGlobalsAreLoggedAndIgnored)
{
    FramedTestPeer peer;
    ASSERT_GE(ConnectAndWait(peer), 0);
    TakeCalls();
    LogCapture log;
    // Three ways for a global to be unusable: missing, raising an error when called, and holding a
    // number instead of a function.
    ASSERT_EQ(Run("ShowErrText = nil; DispatchTask = function() error('task broke') end; DispatchEvent = 5"), "");
    ASSERT_TRUE(peer.sendPackage(1, 9, "a"));
    ASSERT_TRUE(peer.sendPackage(2, 0, "b"));
    // Packages are handled in order, so once the message for the second one is logged, the
    // ShowErrText message of the first must be there too.
    ASSERT_TRUE(PollUntil([&] { return log.contains("call function[DispatchTask] failed : "); }));
    EXPECT_TRUE(log.contains("call function[ShowErrText] failed : attempt to call a nil value"));
    EXPECT_TRUE(log.contains("task broke"));
    // DispatchEvent is a number now and cannot record the connect, so the test waits for the log
    // line instead of for a call.
    ASSERT_EQ(Eval("MemComm.ConnectServer('127.0.0.1', " + std::to_string(peer.port()) + ", 0)"), "1");
    ASSERT_TRUE(PollUntil([&] { return log.contains("is not function"); }));
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(MemCommTest, FiftyPackagesInOneWriteArriveInOrderOnePerPoll)
{
    FramedTestPeer peer;
    ASSERT_GE(ConnectAndWait(peer), 0);
    TakeCalls();
    std::string stream;
    for (int i = 0; i < 50; ++i)
        stream += EncodePeerPackage(0, uint16_t(1000 + i), 0, "package " + std::to_string(i));
    // One write makes it likely that many packages arrive in a single read, which must not lead to
    // several deliveries in one poll.
    ASSERT_TRUE(peer.sendRaw(stream));

    std::vector<ScriptCall> delivered;
    int pollsWithMore = 0;
    // TakeCalls runs inside the condition, so each check sees just the calls made since the
    // previous one. A batch larger than one adds 1 to pollsWithMore.
    ASSERT_TRUE(PollUntil([&] {
        const std::vector<ScriptCall> calls = TakeCalls();
        pollsWithMore += calls.size() > 1;
        delivered.insert(delivered.end(), calls.begin(), calls.end());
        return delivered.size() >= 50;
    }));
    EXPECT_EQ(pollsWithMore, 0);
    ASSERT_EQ(delivered.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(delivered[i], (ScriptCall{"DispatchTask", std::to_string(1000 + i), "package " + std::to_string(i)}));
}

TEST_F(MemCommTest, LargestPayloadWrittenOneByteAtATimeArrivesIntact)
{
    FramedTestPeer peer;
    ASSERT_GE(ConnectAndWait(peer), 0);
    TakeCalls();
    std::string payload(65525, '\0');
    // i * 7 alone would repeat every 256 bytes; adding i / 256 makes neighbouring blocks differ.
    // Index 0 gives 0 and index 256 gives 1, so a lost or shifted block is noticed.
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = char(i * 7 + i / 256);
    const std::string bytes = EncodePeerPackage(0, 42, 0, payload);
    ASSERT_TRUE(peer.sendFragmented(bytes, std::vector<size_t>(bytes.size(), 1)));
    ASSERT_TRUE(PollUntilCalled("DispatchTask", 1, 20s));
    const std::vector<ScriptCall> calls = TakeCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0][1], "42");
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both payloads of 65525 bytes.
    EXPECT_TRUE(calls[0][2] == payload);
}

TEST_F(MemCommTest, PeerCloseGivesOneClosedEventAfterThePackagesAlreadyReceived)
{
    FramedTestPeer peer;
    const int id = ConnectAndWait(peer);
    ASSERT_GE(id, 0);
    TakeCalls();
    std::string stream;
    for (int i = 0; i < 4; ++i)
        stream += EncodePeerPackage(0, uint16_t(i), 0, i == 3 ? "kicked" : "x");
    ASSERT_TRUE(peer.sendRaw(stream));
    // The close follows the data directly, so the client may learn of it while packages are still
    // waiting for their polls. They must be delivered first, the last of them telling the reason.
    peer.closeClient();

    ASSERT_TRUE(PollUntilCalled("DispatchEvent"));
    for (int i = 0; i < 5; ++i)
        Poll();
    EXPECT_EQ(TakeCalls(), (std::vector<ScriptCall>{{"DispatchTask", "0", "x"},
                                                    {"DispatchTask", "1", "x"},
                                                    {"DispatchTask", "2", "x"},
                                                    {"DispatchTask", "3", "kicked"},
                                                    {"DispatchEvent", std::to_string(id), "6"}}));
    // The closed event also released the connection, so a further request has nothing to go out on
    // and returns 1.
    EXPECT_FALSE(NetworkCommunicate::getInstance()->GetCurrentConnection());
    EXPECT_EQ(Eval("MemComm.RequestEvent(1, 0, nil)"), "1");
}

TEST_F(MemCommTest, CorruptLengthGivesOneClosedEventAfterTheGoodPackage)
{
    FramedTestPeer peer;
    const int id = ConnectAndWait(peer);
    ASSERT_GE(id, 0);
    TakeCalls();
    std::string corrupt = EncodePeerPackage(0, 5, 0, "");
    // Damages the header of an otherwise empty package. Once a length is wrong, the start of the
    // next package is unknown, so the client closes and command 6 behind it is not delivered.
    corrupt[9] = 9;
    ASSERT_TRUE(peer.sendRaw(EncodePeerPackage(0, 4, 0, "good") + corrupt + EncodePeerPackage(0, 6, 0, "never")));
    ASSERT_TRUE(PollUntilCalled("DispatchEvent"));
    for (int i = 0; i < 5; ++i)
        Poll();
    EXPECT_EQ(TakeCalls(), (std::vector<ScriptCall>{{"DispatchTask", "4", "good"},
                                                    {"DispatchEvent", std::to_string(id), "6"}}));
}

TEST_F(MemCommTest, BackPressureDeliversEveryQueuedRequestInOrderOnceThePeerReads)
{
    FramedTestPeer::Options options;
    // The peer does not read at first and has a small receive buffer. The 200 requests carry 200 *
    // 61440 = 12288000 payload bytes, so the client has to queue and resume partial writes.
    options.startPaused = true;
    options.receiveBufferBytes = 4096;
    FramedTestPeer peer(options);
    ASSERT_GE(ConnectAndWait(peer), 0);
    for (int i = 0; i < 200; ++i) {
        // Payload: the request's number (3 digits), then filler.
        ASSERT_EQ(Eval("MemComm.RequestEvent(3, 61440, '" + std::to_string(100 + i) + "' .. string.rep('p', 61437))"), "0");
    }
    peer.pauseReading(false);
    ASSERT_TRUE(peer.waitForPackages(200, 20s));
    const std::vector<PeerPackage> packages = peer.packages();
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(packages[i].payload.size(), 61440u);
        // The numbers run from 100 to 299 and so have three digits throughout; a lost, doubled or
        // swapped request shows up as a wrong prefix.
        EXPECT_EQ(packages[i].payload.substr(0, 3), std::to_string(100 + i));
    }
    EXPECT_FALSE(peer.framingError());
}

TEST_F(MemCommTest, CheckListReloadStateIsCalledWithoutArguments)
{
    CallCheckListReloadState();
    EXPECT_EQ(TakeCalls(), std::vector<ScriptCall>{{"CheckListReloadState"}});
    LogCapture log;
    ASSERT_EQ(Run("CheckListReloadState = nil"), "");
    CallCheckListReloadState();
    // Compares the whole log, so a missing function gives exactly this one line.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"is not function"});
    // The error value is a table, which Lua does not convert to a string by itself, so the logging
    // must cope with an error that has no text.
    ASSERT_EQ(Run("CheckListReloadState = function() error({}) end"), "");
    CallCheckListReloadState();
    EXPECT_TRUE(log.contains("call function failed: "));
    EXPECT_EQ(lua_gettop(L), 0);
}
