/*
 * Drives MemComm.ConnectServer from Lua and checks what the scripts hear back through
 * DispatchEvent: the connection's socket as id, then 3 for connected or 4 for timed out. The tests
 * mostly connect, poll and then compare the whole recorded call list, so an extra or repeated
 * report fails just as a missing one does. The connect time-out and the host resolver are static
 * settings of NetworkCommunicate, which the fixture's TearDown puts back.
 */
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>
#include <time.h>

#include "MemCommFixture.h"
#include "support/FramedTestPeer.h"
#include "support/LogCapture.h"

using namespace std::chrono_literals;

namespace {

// Reads the CPU clock of the given thread, so time it spends asleep does not count; 1 s and
// 500000000 ns give 1.5. An unreadable clock gives 0.
double ThreadCpuSeconds(pthread_t thread)
{
    clockid_t clock;
    timespec used{};
    if (pthread_getcpuclockid(thread, &clock) != 0 || clock_gettime(clock, &used) != 0)
        return 0;
    return double(used.tv_sec) + used.tv_nsec / 1e9;
}

} // namespace

TEST_F(MemCommTest, ConnectReportsConnectedWithTheSocketAsId)
{
    FramedTestPeer peer;
    ASSERT_TRUE(peer.ok());
    const int id = ConnectAndWait(peer);
    ASSERT_GE(id, 0);
    EXPECT_TRUE(peer.waitForClients(1, 5s));
    // Further polls give a second report the chance to appear. ConnectAndWait leaves its event
    // recorded, so exactly that one call must be found.
    for (int i = 0; i < 5; ++i)
        Poll();
    EXPECT_EQ(TakeCalls(), (std::vector<ScriptCall>{{"DispatchEvent", std::to_string(id), "3"}}));
}

TEST_F(MemCommTest, RefusedPortReportsTimedOutOnceWithoutSpinning)
{
    NetworkCommunicate::SetConnectTimeout(300);
    RefusingPort refusing;
    ASSERT_EQ(Eval("MemComm.ConnectServer('127.0.0.1', " + std::to_string(refusing.port()) + ", 0)"), "1");
    const int id = CurrentSocket();
    ASSERT_GE(id, 0);
    EventLoop* loop = NetworkCommunicate::getInstance()->GetEventLoop();
    // Only the difference between two readings counts, because the loop's thread may already have
    // used CPU time before this connect.
    const double cpuBefore = ThreadCpuSeconds(loop->GetThreadHandle());

    ASSERT_TRUE(PollUntilCalled("DispatchEvent", 1, 5s));
    const double cpuUsed = ThreadCpuSeconds(loop->GetThreadHandle()) - cpuBefore;
    for (int i = 0; i < 5; ++i)
        Poll();
    EXPECT_EQ(TakeCalls(), (std::vector<ScriptCall>{{"DispatchEvent", std::to_string(id), "4"}}));
    EXPECT_LT(cpuUsed, 0.1);
}

// A connect that fails before any packet leaves (no route to the address, no
// descriptor left) is heard at once as the time-out it would otherwise wait
// ten seconds for; the connection has no socket, so its id is -1.
TEST_F(MemCommTest, ConnectFailingAtOnceIsReportedAsTimedOutAtTheNextPoll)
{
    struct Case
    {
        const char* name;
        const char* host;
        bool exhaustDescriptors;
    };
    // Linux refuses a TCP connect to a multicast address with "network
    // unreachable", as it does where no route leads.
    const Case cases[] = {{"no route", "224.0.0.1", false}, {"no descriptor left", "127.0.0.1", true}};
    RefusingPort refusing;
    for (const Case& c : cases) {
        // A fresh capture for each case, so a line logged by the first cannot satisfy the second.
        LogCapture log;
        std::string answer;
        {
            // The lowest free descriptor becomes the limit, so the next socket fails.
            rlimit saved{};
            ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
            if (c.exhaustDescriptors) {
                NetworkCommunicate::getInstance(); // its loop and wake-up pair first
                const int lowestFree = dup(0);
                ASSERT_GE(lowestFree, 0);
                close(lowestFree);
                rlimit lowered = saved;
                // The soft limit is one above the highest descriptor allowed. If dup returned 7,
                // then 0 to 6 are all taken, and a limit of 7 leaves none to hand out. The hard
                // limit stays, so the old value can be set again.
                lowered.rlim_cur = rlim_t(lowestFree);
                ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
            }
            answer = Eval("MemComm.ConnectServer('" + std::string(c.host) + "', " + std::to_string(refusing.port())
                          + ", 0)");
            // Restored before the answer is checked and before any poll, so only the connect
            // itself runs short of descriptors.
            ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
        }
        EXPECT_EQ(answer, "1") << c.name;
        EXPECT_EQ(CurrentSocket(), -1) << c.name;
        EXPECT_TRUE(log.contains("-------Make_NoBlocking_Connect error:")) << c.name;
        // The connect time-out is ten seconds; three polls are 150 ms of the
        // poll's clock.
        for (int i = 0; i < 3; ++i)
            Poll();
        EXPECT_EQ(TakeCalls(), (std::vector<ScriptCall>{{"DispatchEvent", "-1", "4"}})) << c.name;
        for (int i = 0; i < 3; ++i)
            Poll();
        EXPECT_TRUE(TakeCalls().empty()) << c.name << ": reported once";
        // CurrentSocket gives -1 for a missing connection too; this shows that the failed one is
        // still held.
        EXPECT_EQ(NetworkCommunicate::getInstance()->GetCurrentConnection()->GetState(), kConnectionTimedOut);
    }
}

TEST_F(MemCommTest, UnresolvableHostShowsTheResolveFailureAndKeepsTheConnection)
{
    FramedTestPeer peer;
    const int id = ConnectAndWait(peer);
    ASSERT_GE(id, 0);
    // Drops the connect's own event, so the comparison below sees only what the failed resolve
    // causes.
    TakeCalls();
    std::string asked;
    NetworkCommunicate::SetHostResolver([&](const std::string& host, std::string&) {
        asked = host;
        return false;
    });

    // The %s must reach the resolver unchanged, which shows that the host is not used as a format
    // string on the way.
    EXPECT_EQ(Eval("MemComm.ConnectServer('no.such.host%s', 1, 0)"), "1");
    EXPECT_EQ(asked, "no.such.host%s");
    // No poll comes before this, so the message must be shown within ConnectServer itself.
    EXPECT_EQ(TakeCalls(), (std::vector<ScriptCall>{{"ShowMsgPromtLayer", "域名解析失败"}}));
    EXPECT_EQ(CurrentSocket(), id);
    EXPECT_EQ(Eval("MemComm.RequestEvent(1, 0, nil)"), "0");
    EXPECT_TRUE(peer.waitForPackages(1, 5s));
}

TEST_F(MemCommTest, ResolvedHostIsConnectedByItsDottedAddress)
{
    FramedTestPeer peer;
    // The address is filled in for any name, but only game.example counts as resolved.
    NetworkCommunicate::SetHostResolver([](const std::string& host, std::string& address) {
        address = "127.0.0.1";
        return host == "game.example";
    });
    ASSERT_EQ(Eval("MemComm.ConnectServer('game.example', " + std::to_string(peer.port()) + ", 0)"), "1");
    EXPECT_TRUE(PollUntilCalled("DispatchEvent"));
    EXPECT_EQ(NetworkCommunicate::getInstance()->GetCurrentConnection()->GetHost(), "127.0.0.1");
    std::string address;
    // The stub above would answer false for this host, so a true result comes from the system's
    // resolver.
    EXPECT_TRUE(NetworkCommunicate::ResolveWithSystem("127.0.0.1", address));
    EXPECT_EQ(address, "127.0.0.1");
    EXPECT_FALSE(NetworkCommunicate::ResolveWithSystem("", address));
}
