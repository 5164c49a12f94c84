/*
 * Drives MemComm.HttpGetUrl from Lua against loopback servers and checks which script global the
 * reply ends in. Eval starts the transfer and gets "0" back; the outcome arrives later, while the
 * test polls, either as GetServerData with host, port and session or as ShowMsgPromtLayer with the
 * shared failure text. TakeCalls hands over the recorded calls and empties the record, so two
 * requests in one test can be compared separately. Where log text matters, the LogCapture is
 * created before the request it has to observe.
 */
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "MemCommFixture.h"
#include "engine/network/HttpClient.h"
#include "support/FramedTestPeer.h"
#include "support/LogCapture.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempDir.h"

using namespace std::chrono_literals;

namespace {

// The scripts get this same call whatever went wrong; the cause can be told apart only in the log.
const ScriptCall kGatewayFailure{"ShowMsgPromtLayer", "连接服务器失败"};

} // namespace

TEST_F(MemCommTest, GatewayReplyReachesGetServerDataUnchanged)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.ok());
    server.answer("/gate", {200, R"({"host":"10.1.2.3%s","port":4000,"session":"s3cr3t\u0000tail","extra":[1]})"});
    LogCapture log;
    ASSERT_EQ(Eval("MemComm.HttpGetUrl('" + server.url("/gate?token=tok123") + "')"), "0");
    ASSERT_TRUE(PollUntilCalled("GetServerData"));
    // The numeric port reaches Lua as text. The session needs its explicit length of 11 (6 + 1 + 4
    // bytes), because a std::string built from the bare literal would stop at the zero byte.
    EXPECT_EQ(TakeCalls(), (std::vector<ScriptCall>{{"GetServerData", "10.1.2.3%s", "4000", std::string("s3cr3t\0tail", 11)}}));
    EXPECT_EQ(server.requests(), std::vector<std::string>{"/gate?token=tok123"});
    // The session and the URL's token are credentials, so neither may appear in the log even
    // though the request succeeds.
    EXPECT_FALSE(log.contains("s3cr3t"));
    EXPECT_FALSE(log.contains("tok123"));
}

TEST_F(MemCommTest, GatewayFailuresShowTheFailureText)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.ok());
    // Apart from "/server-error", these come with status 200 and fail on their body: wrong JSON
    // types, a missing member, cut-off or empty text. "/server-error" is the reverse, a good body
    // under status 500. "/deep" nests 300000 arrays, where a parser recursing once per bracket
    // could run out of stack.
    const struct {
        const char* path;
        LoopbackHttpServer::Answer answer;
    } replies[] = {
        {"/string-port", {200, R"({"host":"h","port":"4000","session":"s"})"}},
        {"/fraction-port", {200, R"({"host":"h","port":4000.5,"session":"s"})"}},
        {"/array", {200, R"([{"host":"h","port":4000,"session":"s"}])"}},
        {"/broken", {200, R"({"host":"h","port":40)"}},
        {"/empty", {200, ""}},
        {"/no-session", {200, R"({"host":"h","port":4000})"}},
        {"/number-host", {200, R"({"host":1,"port":4000,"session":"s"})"}},
        {"/server-error", {500, R"({"host":"h","port":4000,"session":"s"})"}},
        {"/deep", {200, std::string(300000, '[') + std::string(300000, ']')}},
    };
    for (const auto& reply : replies)
        server.answer(reply.path, reply.answer);
    RefusingPort refusing;
    std::vector<std::string> urls;
    for (const auto& reply : replies)
        urls.push_back(server.url(reply.path));
    // No answer was registered for this path, so it stands for an address the server does not
    // know.
    urls.push_back(server.url("/missing"));
    urls.push_back("http://127.0.0.1:" + std::to_string(refusing.port()) + "/gate");

    for (const std::string& url : urls) {
        LogCapture log;
        ASSERT_EQ(Eval("MemComm.HttpGetUrl('" + url + "')"), "0") << url;
        ASSERT_TRUE(PollUntilCalled("ShowMsgPromtLayer")) << url;
        EXPECT_EQ(TakeCalls(), std::vector<ScriptCall>{kGatewayFailure}) << url;
        // Three of the URLs fail as transfers: the unknown path, the status 500 and the refused
        // connection. The others deliver a reply whose content is rejected, and for those the two
        // transfer messages must be absent from the log.
        const bool transferFailed = url.find("/missing") != std::string::npos
                                    || url.find("/server-error") != std::string::npos
                                    || url.find(std::to_string(refusing.port())) != std::string::npos;
        EXPECT_EQ(log.contains("response failed"), transferFailed) << url;
        EXPECT_EQ(log.contains("error buffer: "), transferFailed) << url;
    }
}

TEST_F(MemCommTest, EndlessGatewayReplyIsCutAtItsLimitAndShowsTheFailureText)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.ok());
    // The session string is opened but not closed, and the body goes on without end, so the
    // transfer cannot finish by itself; the size limit has to stop it.
    LoopbackHttpServer::Answer reply{200, R"({"host":"h","port":1,"session":")" + std::string(64 * 1024, 's')};
    reply.endless = true;
    server.answer("/gate", reply);
    LogCapture log;
    ASSERT_EQ(Eval("MemComm.HttpGetUrl('" + server.url("/gate") + "')"), "0");
    ASSERT_TRUE(PollUntilCalled("ShowMsgPromtLayer", 1, 20s));
    EXPECT_EQ(TakeCalls(), std::vector<ScriptCall>{kGatewayFailure});
    EXPECT_TRUE(log.contains("error buffer: response larger than " +
                             std::to_string(NetworkCommunicate::kGatewayReplyLimit) + " bytes"));
}

TEST_F(MemCommTest, GatewayAcceptsHttpsAndTrustsOnlyVerifiedCertificates)
{
    LoopbackHttpServer server(LoopbackHttpServer::Scheme::Https);
    ASSERT_TRUE(server.ok());
    server.answer("/gate", {200, R"({"host":"h","port":1,"session":"s"})"});
    LogCapture log;
    // The server's certificate has not been made known to the client yet, so this attempt must
    // fail. The empty request list below shows that the URL was not even sent.
    ASSERT_EQ(Eval("MemComm.HttpGetUrl('" + server.url("/gate") + "')"), "0");
    ASSERT_TRUE(PollUntilCalled("ShowMsgPromtLayer"));
    EXPECT_EQ(TakeCalls(), std::vector<ScriptCall>{kGatewayFailure});
    EXPECT_TRUE(log.contains("error buffer: "));
    EXPECT_EQ(server.requests(), std::vector<std::string>{});

    TempDir temp;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the client is told to use it.
    std::ofstream(temp.file("ca.pem")) << server.certificatePem();
    cocos2d::network::HttpClient::getInstance()->setSSLVerification(temp.file("ca.pem"));
    // substr(5) cuts off "https" and leaves "://...", so the URL starts with an upper-case scheme.
    // This also checks that the scheme is compared without regard to case.
    ASSERT_EQ(Eval("MemComm.HttpGetUrl('HTTPS" + server.url("/gate").substr(5) + "')"), "0");
    ASSERT_TRUE(PollUntilCalled("GetServerData"));
    EXPECT_EQ(TakeCalls(), (std::vector<ScriptCall>{{"GetServerData", "h", "1", "s"}}));
}

TEST_F(MemCommTest, GatewayRedirectsAreFollowedOnlyToHttpOrHttps)
{
    LoopbackHttpServer server;
    server.answer("/gate", {200, R"({"host":"h","port":1,"session":"s"})"});
    server.answer("/moved", {302, "", "text/plain", server.url("/gate")});
    server.answer("/to-file", {302, "", "text/plain", "file:///etc/hostname"});
    ASSERT_EQ(Eval("MemComm.HttpGetUrl('" + server.url("/moved") + "')"), "0");
    ASSERT_TRUE(PollUntilCalled("GetServerData"));
    // Drops the GetServerData call of the first redirect, so that the comparison below sees the
    // second request alone.
    TakeCalls();
    LogCapture log;
    ASSERT_EQ(Eval("MemComm.HttpGetUrl('" + server.url("/to-file") + "')"), "0");
    ASSERT_TRUE(PollUntilCalled("ShowMsgPromtLayer"));
    EXPECT_EQ(TakeCalls(), std::vector<ScriptCall>{kGatewayFailure});
    EXPECT_TRUE(log.contains("response failed"));
}

TEST_F(MemCommTest, HttpClientDestroyAbortsATransferAndDropsItsResponse)
{
    // Accepts connections into its backlog and never answers.
    const int silent = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The kernel completes the handshake for queued connections without an accept call, so the
    // client connects and then waits for a reply that does not come.
    ASSERT_EQ(listen(silent, 4), 0);
    socklen_t length = sizeof address;
    // The port was left at zero for bind, so the system chose a free one; it is read back here for
    // the URL.
    getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);

    ASSERT_EQ(Eval("MemComm.HttpGetUrl('http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/')"), "0");
    // Gives the transfer a chance to get under way before the client is destroyed.
    for (int i = 0; i < 5; ++i)
        Poll();
    const auto started = std::chrono::steady_clock::now();
    cocos2d::network::HttpClient::destroyInstance();
    // Far below the transfer's own time-outs: only a wait for them fails.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    // A response left over from the aborted transfer would reach the scripts as a failure call
    // during these polls.
    for (int i = 0; i < 3; ++i)
        Poll();
    EXPECT_EQ(TakeCalls(), std::vector<ScriptCall>{});
    close(silent);
}
