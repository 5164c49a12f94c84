// What the README tells a game about its game server (MemComm, the globals
// the program calls, the connection states, the package framing), each
// statement tried by a game script through the real program against a
// framed peer or an HTTP gateway on 127.0.0.1.

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ScriptGuideFixture.h"
#include "support/FramedTestPeer.h"
#include "support/LoopbackHttpServer.h"

namespace {

using namespace std::chrono_literals;

// Limits a wait of the test on its peer. The program has its own limit in frames: 1200 of them, a
// sixtieth of a second apart, are about 20 seconds.
constexpr auto kPeerWait = 20s;

// The peer's port is known only at run time, so scripts carry the word PORT instead. Searching on
// from the replaced spot cannot loop, as digits never contain the mark. Any other word with PORT
// in capitals would be changed too.
std::string withPort(std::string script, uint16_t port)
{
    const std::string mark = "PORT";
    for (size_t at = script.find(mark); at != std::string::npos; at = script.find(mark, at))
        script.replace(at, mark.size(), std::to_string(port));
    return script;
}

// "20,21,22" gives three items and an empty text none, so a result the script never reported shows
// up as a wrong count.
std::vector<std::string> split(const std::string& text)
{
    std::vector<std::string> items;
    std::istringstream in(text);
    for (std::string item; std::getline(in, item, ',');)
        items.push_back(item);
    return items;
}

// The README's example of a game that talks to its server: the Lua block
// that defines DispatchTask.
std::string readmeServerExample()
{
    std::ifstream in(ORVANE_SOURCE_DIR "/README.md");
    std::stringstream text;
    text << in.rdbuf();
    const std::string readme = text.str();
    // Walks the Lua blocks in order and returns the first that defines the function. An unclosed
    // block ends the search.
    for (size_t open = readme.find("```lua\n"); open != std::string::npos; open = readme.find("```lua\n", open)) {
        // 7 is the length of the opening fence with its newline, so the block starts at the first
        // line of Lua.
        open += 7;
        const size_t close = readme.find("```", open);
        if (close == std::string::npos)
            break;
        const std::string block = readme.substr(open, close - open);
        if (block.find("function DispatchTask(") != std::string::npos)
            return block;
        open = close + 3;
    }
    // Also the result when the README cannot be opened; the caller then finds no port in the text
    // and stops there.
    return "";
}

TEST_F(ScriptGuideTest, TheWorkedExampleSendsItsRequestOnConnectedAndHearsTheReplyTheErrorAndTheClose)
{
    std::string example = readmeServerExample();
    const std::string readmePort = "7610";
    const size_t portAt = example.find(readmePort);
    ASSERT_NE(portAt, std::string::npos) << example;
    FramedTestPeer peer;
    ASSERT_TRUE(peer.ok());
    // Only the first occurrence of the port is replaced, so in the example that must be the one
    // used to connect.
    example.replace(portAt, readmePort.size(), std::to_string(peer.port()));
    // The added Lua must come after the example: it saves the example's DispatchEvent and wraps
    // it. The original handler therefore runs first and prints its line, and only then does state
    // 6, the close, end the program.
    auto child = start(example + R"(
        local handle = DispatchEvent
        function DispatchEvent(connection, state)
            handle(connection, state)
            if state == 6 then
                report("requestAfterClose", MemComm.RequestEvent(1, 0, nil))
                cc.Director:getInstance():endToLua()
            end
        end
    )",
                       1200);
    ASSERT_TRUE(peer.waitForPackages(1, kPeerWait));
    const PeerPackage hello = peer.packages().front();
    EXPECT_EQ(hello.sequence, 1u);
    EXPECT_EQ(hello.command, 1);
    EXPECT_EQ(hello.token, 0);
    EXPECT_EQ(hello.payload, "hello");
    // Five bytes of "hello" and ten of framing make 15, so the length field counts the whole
    // package and not just the payload.
    EXPECT_EQ(peer.bytesReceived(), 15u) << "its length field said 15";
    EXPECT_FALSE(peer.framingError());
    // The close comes right behind the two packages: they still reach the
    // script first.
    ASSERT_TRUE(peer.sendPackage(1, 0, "welcome"));
    // The second argument decides the route: 0 brought "welcome" to the reply handler, while 3
    // makes this an error, printed as "error 3: full".
    ASSERT_TRUE(peer.sendPackage(1, 3, "full"));
    peer.closeClient();
    const ChildRun result = finish(*child);
    EXPECT_EQ(result.exitCode(), 0) << result.errors;
    size_t at = 0;
    for (const char* line : {"the server says welcome", "error 3: full", "no server: state 6"}) {
        // Each search starts where the last line was found, so the three must appear in this
        // order.
        at = result.output.find(std::string("[LUA-print] ") + line + "\n", at);
        ASSERT_NE(at, std::string::npos) << line << " in order in:\n" << result.output;
    }
    EXPECT_EQ(results["requestAfterClose"], "1") << "the closed connection is gone";
}

TEST_F(ScriptGuideTest, RequestEventQueuesFramedPackagesAndEachReplyReachesDispatchTaskInAFrameOfItsOwn)
{
    struct Request
    {
        // Used as the result's key and pasted into a quoted Lua string, so it must hold neither an
        // equals sign nor a single quote.
        const char* name;
        const char* call;
        const char* answer;
    };
    // 0 means the request was taken, 1 that it was refused. The length cuts the data: 3 of
    // 'abcdef' sends "abc", and 2 of 12345 sends "12". The largest payload follows from the ten
    // bytes of framing: 65525 + 10 = 65535, the most an unsigned 16-bit number holds.
    const Request requests[] = {
        {"the first bytes of the data", "MemComm.RequestEvent(8, 3, 'abcdef')", "0"},
        {"a number as its text", "MemComm.RequestEvent(10, 2, 12345)", "0"},
        {"the largest payload", "MemComm.RequestEvent(11, 65525, string.rep('y', 65525))", "0"},
        {"no data", "MemComm.RequestEvent(9, 0)", "1"},
        {"longer than the data", "MemComm.RequestEvent(9, 5, 'abcd')", "1"},
        {"a negative length", "MemComm.RequestEvent(9, -1, 'abc')", "1"},
        {"above the largest payload", "MemComm.RequestEvent(9, 65526, string.rep('z', 65526))", "1"},
        {"a table as the data", "MemComm.RequestEvent(9, 1, {})", "1"},
    };
    // Becomes one Lua report line per request, placed in DispatchEvent so that the calls run once
    // the connection stands.
    std::string calls;
    for (const Request& r : requests)
        calls += std::string("report('") + r.name + "', " + r.call + ")\n";

    FramedTestPeer peer;
    ASSERT_TRUE(peer.ok());
    // The script counts frames with a callback that runs in every frame, and DispatchTask notes
    // the count at each package. Its first call raises an error on purpose, after noting the
    // frame, to show that later packages still come. Requests are tried before connecting, while
    // connecting and when connected.
    auto child = start(withPort(R"(
        local frame = 0
        cc.Director:getInstance():runWithScene(cc.Scene:create())
        cc.Director:getInstance():getScheduler():scheduleScriptFunc(function() frame = frame + 1 end, 0, false)
        function DispatchEvent(connection, state)
            report("connection", type(connection))
            report("state", state)
            report("token", MemComm.SetRequestToken(0x51234)) -- its low 16 bits
)" + calls + R"(
        end
        local frames, commands = {}, {}
        function DispatchTask(command, payload)
            frames[#frames + 1] = frame
            commands[#commands + 1] = command
            if #commands == 1 then
                report("zeros", payload == "a\0b")
                error("a failing handler leaves the next package coming")
            end
            if #commands == 3 then
                report("frames", table.concat(frames, ","))
                report("commands", table.concat(commands, ","))
                cc.Director:getInstance():endToLua()
            end
        end
        report("unconnected", MemComm.RequestEvent(1, 0, nil))
        report("connect", MemComm.ConnectServer("127.0.0.1", PORT, 0))
        report("connecting", MemComm.RequestEvent(7, 0, nil))
    )",
                                        peer.port()),
                       1200);
    // The request queued while connecting and the three taken afterwards; the five refused ones
    // send nothing.
    ASSERT_TRUE(peer.waitForPackages(4, kPeerWait));
    // The script defines no ShowErrText: the error package is logged and
    // skipped.
    ASSERT_TRUE(peer.sendRaw(EncodePeerPackage(0, 20, 0, std::string("a\0b", 3)) + EncodePeerPackage(0, 30, 5, "lost") +
                             EncodePeerPackage(0, 21, 0, "two") + EncodePeerPackage(0, 22, 0, "three")));
    const ChildRun result = finish(*child);
    EXPECT_EQ(result.exitCode(), 0) << result.errors;

    EXPECT_EQ(results["unconnected"], "1");
    EXPECT_EQ(results["connect"], "1");
    EXPECT_EQ(results["connecting"], "0") << "queued until connected";
    EXPECT_EQ(results["connection"], "number");
    EXPECT_EQ(results["state"], "3");
    // This is what the call returns, not the token. The token shows in the packages below, where
    // 0x51234 has been cut to 0x1234.
    EXPECT_EQ(results["token"], "0");
    for (const Request& r : requests)
        EXPECT_EQ(results[r.name], r.answer) << r.name;

    // What the peer should have seen, in order. Command 7 was requested before the token was set
    // and so carries 0, although it was sent only after the connection stood.
    struct Sent
    {
        uint32_t sequence;
        uint16_t command;
        uint16_t token;
        std::string payload;
    };
    // The request without a connection took no number.
    const Sent sent[] = {{1, 7, 0, ""}, {2, 8, 0x1234, "abc"}, {3, 10, 0x1234, "12"},
                         {4, 11, 0x1234, std::string(65525, 'y')}};
    const std::vector<PeerPackage> received = peer.packages();
    // The exact count also shows that command 9, used by each refused request, did not get
    // through. It guards the indexing below as well.
    ASSERT_EQ(received.size(), std::size(sent));
    for (size_t i = 0; i < received.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(received[i].sequence, sent[i].sequence);
        EXPECT_EQ(received[i].command, sent[i].command);
        EXPECT_EQ(received[i].token, sent[i].token);
        EXPECT_EQ(received[i].payload, sent[i].payload);
    }
    EXPECT_FALSE(peer.framingError());

    // The peer's payload was built with an explicit length of 3, since a plain C string would end
    // at its zero byte.
    EXPECT_EQ(results["zeros"], "true");
    // Command 30 is absent because its package carried error 5 and so did not go to DispatchTask.
    EXPECT_EQ(results["commands"], "20,21,22");
    // The peer sent all its packages in one go, so their spread over frames is the program's doing
    // and not the network's.
    const std::vector<std::string> frames = split(results["frames"]);
    ASSERT_EQ(frames.size(), 3u) << results["frames"];
    EXPECT_LT(std::stoi(frames[0]), std::stoi(frames[1])) << results["frames"];
    EXPECT_LT(std::stoi(frames[1]), std::stoi(frames[2])) << results["frames"];
}

TEST_F(ScriptGuideTest, AConnectionReplacedOrShutDownClosesWithoutAnEvent)
{
    FramedTestPeer peer;
    ASSERT_TRUE(peer.ok());
    // The first connected event opens a second connection over the first, and the second event
    // shuts that one down. The script then looks for the test's signal in each frame and, once it
    // is there, lets 12 more frames pass so that a stray close event would still be recorded.
    auto child = start(withPort(R"(
        cc.Director:getInstance():runWithScene(cc.Scene:create())
        local events, connected = {}, 0
        function DispatchEvent(connection, state)
            events[#events + 1] = state
            if state ~= 3 then return end
            connected = connected + 1
            if connected == 1 then
                report("again", MemComm.ConnectServer("127.0.0.1", PORT, 0))
            else
                report("shutDown", MemComm.ShutDownConnect())
                report("requestAfterShutDown", MemComm.RequestEvent(1, 0, nil))
            end
        end
        -- Some polls after the peer saw both connections close, whose events
        -- were queued before their sockets closed.
        local framesLeft
        cc.Director:getInstance():getScheduler():scheduleScriptFunc(function()
            if not framesLeft then
                framesLeft = told("closed") and 12 or nil
                return
            end
            framesLeft = framesLeft - 1
            if framesLeft == 0 then
                report("events", table.concat(events, ","))
                cc.Director:getInstance():endToLua()
            end
        end, 0, false)
        MemComm.ConnectServer("127.0.0.1", PORT, 0)
    )",
                                        peer.port()),
                       1200);
    // Clients are numbered from 0 in the order they connect: 0 is the replaced connection, 1 the
    // one shut down.
    ASSERT_TRUE(peer.waitForClients(2, kPeerWait));
    ASSERT_TRUE(peer.waitForClientClosed(kPeerWait, 0)) << "the replaced connection closes";
    ASSERT_TRUE(peer.waitForClientClosed(kPeerWait, 1)) << "the shut connection closes";
    // Must follow both waits. Given sooner, the script could end before a close event had a chance
    // to arrive.
    tell("closed");
    const ChildRun result = finish(*child);
    EXPECT_EQ(result.exitCode(), 0) << result.errors;
    EXPECT_EQ(results["again"], "1");
    EXPECT_EQ(results["shutDown"], "0");
    EXPECT_EQ(results["requestAfterShutDown"], "1");
    // One connected event for each connection and nothing after; a close by the peer would have
    // added a 6, as in the worked example.
    EXPECT_EQ(results["events"], "3,3") << "no 6 for either";
}

// The program's own connect time-out: a refused connect is reported when it
// has passed, never sooner (a slow machine can only make it later).
TEST_F(ScriptGuideTest, ARefusedConnectIsReportedAsTimedOutAfterTenSeconds)
{
    RefusingPort refusing;
    ASSERT_NE(refusing.port(), 0);
    // The start is noted before ConnectServer is called. os.time counts whole seconds, yet a wait
    // of ten full seconds still gives a difference of at least 10. The 1800 frames last about 30
    // seconds, which leaves room for the time-out to be reported.
    auto child = start(withPort(R"(
        cc.Director:getInstance():runWithScene(cc.Scene:create())
        local started = os.time()
        function DispatchEvent(connection, state)
            report("state", state)
            report("seconds", os.time() - started)
            report("requestAfterTimeOut", MemComm.RequestEvent(1, 0, nil))
            cc.Director:getInstance():endToLua()
        end
        report("connect", MemComm.ConnectServer("127.0.0.1", PORT, 0))
    )",
                                        refusing.port()),
                       1800);
    const ChildRun result = finish(*child);
    EXPECT_EQ(result.exitCode(), 0) << result.errors;
    EXPECT_EQ(results["connect"], "1");
    // Stops here if no event came, since std::stoi throws on the empty text of a missing result.
    ASSERT_EQ(results["state"], "4");
    EXPECT_GE(std::stoi(results["seconds"]), 10);
    // Differs from a connection closed by the peer, after which the same request is answered with
    // 1.
    EXPECT_EQ(results["requestAfterTimeOut"], "0") << "still taken, never sent";
}

TEST_F(ScriptGuideTest, TheGatewayAnswersThroughGetServerDataAndFailuresThroughShowMsgPromtLayer)
{
    LoopbackHttpServer gateway;
    ASSERT_TRUE(gateway.ok());
    LoopbackHttpServer::Answer good;
    good.body = R"({"host": "127.0.0.1", "port": 7610, "session": "s-42"})";
    gateway.answer("/gateway", good);
    // Differs from the good answer only in giving the port as text. That counts as a failure, so a
    // gateway must send the port as a JSON number.
    LoopbackHttpServer::Answer portAsText;
    portAsText.body = R"({"host": "127.0.0.1", "port": "7610", "session": "s-42"})";
    gateway.answer("/port-as-text", portAsText);

    // Both handlers are defined before the first call because ConnectServer may report a failure
    // while it is still running. The answers can come in any order, so the script ends only when
    // the server data and three messages are there: one from the unresolved host, one from the
    // port given as text and one from the path without an answer.
    auto child = start(R"(
        cc.Director:getInstance():runWithScene(cc.Scene:create())
        local messages, served = {}, false
        local function finished()
            if served and #messages == 3 then
                report("messages", table.concat(messages, ","))
                cc.Director:getInstance():endToLua()
            end
        end
        function GetServerData(host, port, session)
            report("server", host .. " " .. type(port) .. " " .. port .. " " .. session)
            served = true
            finished()
        end
        function ShowMsgPromtLayer(text)
            messages[#messages + 1] = text
            finished()
        end
        report("unresolved", MemComm.ConnectServer("", 7610, 0))
        report("saidAtOnce", #messages)
        report("twoArguments", MemComm.ConnectServer("127.0.0.1", 7610))
        report("portAsTable", MemComm.ConnectServer("127.0.0.1", {}, 0))
        report("started", MemComm.HttpGetUrl(")" + gateway.url("/gateway") + R"("))
        MemComm.HttpGetUrl(")" + gateway.url("/port-as-text") + R"(")
        MemComm.HttpGetUrl(")" + gateway.url("/missing") + R"(")
        report("refused", MemComm.HttpGetUrl("ftp://127.0.0.1/gateway"))
        report("empty", MemComm.HttpGetUrl(""))
        report("noAddress", MemComm.HttpGetUrl())
    )",
                       1200);
    const ChildRun result = finish(*child);
    EXPECT_EQ(result.exitCode(), 0) << result.errors;
    // The failed lookup is not visible in this return value, which equals that of a connect that
    // was started; the message tells them apart.
    EXPECT_EQ(results["unresolved"], "1");
    // Counted right after ConnectServer returned, before a gateway answer was asked for. The first
    // text compared at the end says that resolving the domain name failed, the other two that
    // connecting to the server failed.
    EXPECT_EQ(results["saidAtOnce"], "1");
    EXPECT_EQ(results["twoArguments"], "0");
    EXPECT_EQ(results["portAsTable"], "100");
    // HttpGetUrl answers 0 for a request it started, 2 for an address it refuses, such as the ftp
    // one, and 1 when called without an argument. The refused calls add no message, or the list at
    // the end would not match.
    EXPECT_EQ(results["started"], "0");
    EXPECT_EQ(results["refused"], "2");
    EXPECT_EQ(results["empty"], "2");
    EXPECT_EQ(results["noAddress"], "1");
    // The port reaches Lua as a number, which the script checks by reporting its type beside its
    // value.
    EXPECT_EQ(results["server"], "127.0.0.1 number 7610 s-42");
    // The host's failure is said during ConnectServer, the gateway's when
    // its answers come.
    EXPECT_EQ(results["messages"], "域名解析失败,连接服务器失败,连接服务器失败");
}

} // namespace
