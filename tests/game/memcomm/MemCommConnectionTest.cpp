#include <pthread.h>
#include <time.h>

#include "MemCommFixture.h"
#include "support/FramedTestPeer.h"
#include "support/LogCapture.h"

using namespace std::chrono_literals;

namespace {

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
    const double cpuBefore = ThreadCpuSeconds(loop->GetThreadHandle());

    ASSERT_TRUE(PollUntilCalled("DispatchEvent", 1, 5s));
    const double cpuUsed = ThreadCpuSeconds(loop->GetThreadHandle()) - cpuBefore;
    for (int i = 0; i < 5; ++i)
        Poll();
    EXPECT_EQ(TakeCalls(), (std::vector<ScriptCall>{{"DispatchEvent", std::to_string(id), "4"}}));
    EXPECT_LT(cpuUsed, 0.1);
}

TEST_F(MemCommTest, UnresolvableHostShowsTheResolveFailureAndKeepsTheConnection)
{
    FramedTestPeer peer;
    const int id = ConnectAndWait(peer);
    ASSERT_GE(id, 0);
    TakeCalls();
    std::string asked;
    NetworkCommunicate::SetHostResolver([&](const std::string& host, std::string&) {
        asked = host;
        return false;
    });

    EXPECT_EQ(Eval("MemComm.ConnectServer('no.such.host%s', 1, 0)"), "1");
    EXPECT_EQ(asked, "no.such.host%s");
    EXPECT_EQ(TakeCalls(), (std::vector<ScriptCall>{{"ShowMsgPromtLayer", "域名解析失败"}}));
    EXPECT_EQ(CurrentSocket(), id);
    EXPECT_EQ(Eval("MemComm.RequestEvent(1, 0, nil)"), "0");
    EXPECT_TRUE(peer.waitForPackages(1, 5s));
}

TEST_F(MemCommTest, ResolvedHostIsConnectedByItsDottedAddress)
{
    FramedTestPeer peer;
    NetworkCommunicate::SetHostResolver([](const std::string& host, std::string& address) {
        address = "127.0.0.1";
        return host == "game.example";
    });
    ASSERT_EQ(Eval("MemComm.ConnectServer('game.example', " + std::to_string(peer.port()) + ", 0)"), "1");
    EXPECT_TRUE(PollUntilCalled("DispatchEvent"));
    EXPECT_EQ(NetworkCommunicate::getInstance()->GetCurrentConnection()->GetHost(), "127.0.0.1");
    std::string address;
    EXPECT_TRUE(NetworkCommunicate::ResolveWithSystem("127.0.0.1", address));
    EXPECT_EQ(address, "127.0.0.1");
    EXPECT_FALSE(NetworkCommunicate::ResolveWithSystem("", address));
}
