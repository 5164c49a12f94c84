// cc.WebSocket on the real Lua state against the loopback RFC 6455 server.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>

#include "support/LoopbackWebSocketServer.h"
#include "support/LuaMemoryHeld.h"
#include "support/ProcessMemory.h"
#include "support/TempDir.h"
#include "bindings/network/LuaWebSocket.h"
#include "bindings/network/NetworkFixture.h"
#include "engine/platform/Boxed.h"
#include "script/ScriptHandlerMgr.h"
#include "script/registry/ObjectRegistry.h"

namespace ws = cocos2d::network::websocket;
using cocos2d::ScriptHandlerMgr;
using cocos2d::handler_type;

namespace {

// Records every handler call in `events` as "<kind>:<argument>", a binary
// message as its bytes joined by commas, a text by its length and bytes.
const char kOpenSocket[] = R"lua(
events = {}
local function add(text) events[#events + 1] = text end
sock = cc.WebSocket:create(URL)
sock:registerScriptHandler(function(s) add("open:" .. s) end, 0)
sock:registerScriptHandler(function(m)
    if type(m) == "table" then add("bin:" .. table.concat(m, ",")) else add("text" .. #m .. ":" .. m) end
end, 1)
sock:registerScriptHandler(function(s) add("close:" .. s) end, 2.9)
sock:registerScriptHandler(function(s) add("error:" .. s) end, 3)
)lua";

// Drives a socket held in the Lua global sock against a server in the same process. The scripts
// record handler calls in Lua globals, pumpUntil() runs frames until the expected number is there,
// and the tests then compare the record, the server's view and the native handler table. Network
// work goes on between frames, but handlers run during a frame, so a test that wants an event has
// to pump for it.
class WebSocketBindingTest : public networktest::NetworkBindingTest
{
protected:
    void TearDown() override
    {
        // The base TearDown collects garbage and then runs frames; with the global still set, the
        // socket would stay reachable through that collection.
        run("sock = nil");
        NetworkBindingTest::TearDown();
    }

    // run() prints a string with its quotes, so expected values carry them too.
    std::string events() { return run("return table.concat(events, '|')"); }

    // The pointer is borrowed: Lua owns the object, and emptying the stack is harmless as long as
    // the global sock still refers to it.
    LuaWebSocket* nativeSocket()
    {
        lua_getglobal(L, "sock");
        auto* socket = static_cast<LuaWebSocket*>(tolua_tousertype(L, -1, nullptr));
        lua_settop(L, 0);
        return socket;
    }
};

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer keeps shadow memory beside what the program touches; the
// cap test's growth comes to about 1.5 times its uninstrumented bound.
constexpr long kResidentScale = 2;
#else
// Without the sanitizer the cap test's bound applies unchanged.
constexpr long kResidentScale = 1;
#endif

// Listing the directory opens a descriptor of its own, which is part of each count, so two results
// can be compared with each other but are one higher than the rest of the process accounts for.
int openDescriptors()
{
    const std::filesystem::directory_iterator entries("/proc/self/fd");
    return static_cast<int>(std::distance(begin(entries), end(entries)));
}

// Gives one "opcode:size;" entry per frame in order of arrival, so a text of five bytes reads
// "1:5;".
std::string received(const LoopbackWebSocketServer& server)
{
    std::string text;
    for (const ws::FrameEvent& e : server.received())
        text += std::to_string(int(e.opcode)) + ":" + std::to_string(e.payload.size()) + ";";
    return text;
}

} // namespace

TEST_F(WebSocketBindingTest, HandlersSeeOpenMessagesAndCloseInOrder)
{
    LoopbackWebSocketServer server;
    setGlobal("URL", server.url());
    ASSERT_EQ(run(kOpenSocket), "");
    ASSERT_TRUE(pumpUntil("#events == 1"));
    EXPECT_EQ(run("return sock:getReadyState()"), "1");

    // Text goes out as text, a string with a zero byte as binary; both echo.
    run("sock:sendString('hello') sock:sendString('a\\0b')");
    ASSERT_TRUE(pumpUntil("#events == 3"));
    EXPECT_EQ(received(server), "1:5;2:3;");
    // The explicit lengths keep the zero bytes, which would otherwise end the strings early.
    server.sendFrame(ws::Opcode::Text, std::string("x\0y", 3));
    server.sendFrame(ws::Opcode::Binary, std::string("\x00\x7f\xff", 3));
    // An empty binary message must still reach the handler, as an empty table.
    server.sendFrame(ws::Opcode::Binary, std::string());
    ASSERT_TRUE(pumpUntil("#events == 6"));

    // The close handshake runs on the worker (2, closing, or 3 when it is
    // through already); the close handler waits for a frame.
    run("sock:close()");
    // No frame has run since close(), so the count must still be 6 even if the handshake is
    // already over.
    EXPECT_EQ(run("local s = sock:getReadyState() return #events == 6 and (s == 2 or s == 3)"), "true");
    ASSERT_TRUE(pumpUntil("#events == 7"));
    EXPECT_EQ(run("return sock:getReadyState()"), "3");
    // The string with a zero byte came back as a table of bytes (97, 0, 98), while the server's
    // text frame with one stayed a string: the frame type decides, not the content. The close
    // handler was registered as kind 2.9 and still got its event, so the fraction is dropped.
    EXPECT_EQ(events(), "\"open:|text5:hello|bin:97,0,98|text3:x\\0y|bin:0,127,255|bin:|close:\"");
}

TEST_F(WebSocketBindingTest, ConnectionErrorsReachTheErrorHandlerThenClose)
{
    // The test counts on nothing listening on port 1 of the loopback address, so the connection is
    // refused and no open event comes first.
    setGlobal("URL", "ws://127.0.0.1:1/");
    ASSERT_EQ(run(kOpenSocket), "");
    ASSERT_TRUE(pumpUntil("#events == 2"));
    EXPECT_EQ(events(), "\"error:|close:\"");
    EXPECT_EQ(run("return sock:getReadyState()"), "3");
}

TEST_F(WebSocketBindingTest, ServerVanishingMidFrameReachesTheErrorHandlerThenClose)
{
    LoopbackWebSocketServer server;
    setGlobal("URL", server.url());
    ASSERT_EQ(run(kOpenSocket), "");
    ASSERT_TRUE(pumpUntil("#events == 1"));
    // The header announces 0x0100 = 256 payload bytes and ten follow, so the client is left
    // waiting inside a frame when the connection goes. The length of 4 is given because the header
    // ends in a zero byte.
    server.sendRaw(std::string("\x82\x7e\x01\x00", 4) + std::string(10, 'z'));
    server.vanish();
    ASSERT_TRUE(pumpUntil("#events == 3"));
    EXPECT_EQ(events(), "\"open:|error:|close:\"");
    EXPECT_EQ(run("return sock:getReadyState()"), "3");
}

TEST_F(WebSocketBindingTest, ALaterHandlerOfAKindReplacesAndReleasesTheEarlierOne)
{
    LoopbackWebSocketServer server;
    setGlobal("URL", server.url());
    ASSERT_EQ(run(kOpenSocket), "");
    ASSERT_TRUE(pumpUntil("#events == 1"));
    LuaWebSocket* socket = nativeSocket();
    // The manager maps an object and a handler type to a function id; keeping the old id lets the
    // test look it up after the replacement.
    const int first = ScriptHandlerMgr::getInstance()->getObjectHandler(socket, handler_type::WEBSOCKET_MESSAGE);
    run("sock:registerScriptHandler(function(m) events[#events + 1] = 'g:' .. m end, 1)");
    EXPECT_NE(ScriptHandlerMgr::getInstance()->getObjectHandler(socket, handler_type::WEBSOCKET_MESSAGE), first);
    // A released id no longer maps to a function, so the push yields nil.
    refid_push_function(L, first);
    EXPECT_TRUE(lua_isnil(L, -1)); // the earlier function is released
    lua_settop(L, 0);

    run("sock:sendString('m')");
    ASSERT_TRUE(pumpUntil("#events == 2"));
    // The echo appears once, in the new handler's format, so the earlier handler was not called as
    // well.
    EXPECT_EQ(events(), "\"open:|g:m\"");

    // The second call finds nothing registered and must pass without an error.
    run("sock:unregisterScriptHandler(1) sock:unregisterScriptHandler(1)");
    // An id of 0 means that no handler is registered; the close handler shows that other kinds are
    // left alone.
    EXPECT_EQ(ScriptHandlerMgr::getInstance()->getObjectHandler(socket, handler_type::WEBSOCKET_MESSAGE), 0);
    EXPECT_EQ(ScriptHandlerMgr::getInstance()->getObjectHandler(socket, handler_type::WEBSOCKET_CLOSE) != 0, true);
}

TEST_F(WebSocketBindingTest, ArgumentChecksAndNilSelf)
{
    struct Case
    {
        const char* code;
        const char* expected;
    };
    // A nil self is tolerated: the state reads -1, and close and sendString return no values at
    // all, which select('#') tells apart from returning nil. In a colon call the receiver is
    // argument 1, so the URL is reported as argument 2.
    const Case cases[] = {
        {"return cc.WebSocket.getReadyState(nil)", "-1"},
        {"return select('#', cc.WebSocket.close(nil)), select('#', cc.WebSocket.sendString(nil, 'x'))", "0, 0"},
        {"return cc.WebSocket:create(nil)",
         "error: error in function 'create'.\n     argument #2 is 'nil'; 'string' expected.\n"},
        {"return cc.WebSocket:createByAProtocol('ws://127.0.0.1:1/', nil)",
         "error: error in function 'createByAProtocol'.\n     argument #3 is 'nil'; 'string' expected.\n"},
        {"return cc.WebSocket:create('ws://127.0.0.1:1/', 2)",
         "error: error in function 'create'.\n     argument #3 is 'number'; '[no object]' expected.\n"},
        {"return cc.WebSocket.create({}, 'ws://127.0.0.1:1/')",
         "error: error in function 'create'.\n     argument #1 is 'table'; 'cc.WebSocket' expected.\n"},
        {"local s = cc.WebSocket:create('ws://127.0.0.1:1/') return s:registerScriptHandler(1, 0)",
         "error: error in function 'registerScriptHandler'.\n     argument #2 is 'number'; '[not function]' expected.\n"},
        {"local s = cc.WebSocket:create('ws://127.0.0.1:1/') return s:sendString({})",
         "error: error in function 'sendString'.\n     argument #2 is 'table'; 'string' expected.\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.code), c.expected) << c.code;
}

TEST_F(WebSocketBindingTest, ProtocolArrayOffersItsStringsInOrder)
{
    // The type name has to be known to this Lua state before an object can be pushed under it.
    tolua_usertype(L, "CCArray");
    auto* protocols = cocos2d::__Array::create();
    protocols->addObject(cocos2d::__String::create("a"));
    protocols->addObject(cocos2d::__Integer::create(42)); // not a string: skipped
    protocols->addObject(cocos2d::__String::create("b"));
    // create() leaves the array to the autorelease pool, and the Lua global holds a plain pointer,
    // so the test keeps its own reference until the release at the end.
    protocols->retain();
    tolua_pushusertype(L, protocols, "CCArray");
    lua_setglobal(L, "PROTOCOLS");
    globals.emplace_back("PROTOCOLS");

    LoopbackWebSocketServer server;
    setGlobal("URL", server.url());
    ASSERT_EQ(run("sock = cc.WebSocket:createByProtocolArray(URL, PROTOCOLS)"), "");
    ASSERT_TRUE(server.waitUntil([&] { return !server.handshakeRequest().empty(); }));
    // The integer between the two strings leaves neither a gap nor an empty entry in the list.
    EXPECT_NE(server.handshakeRequest().find("Sec-WebSocket-Protocol: a, b\r\n"), std::string::npos);
    run("sock = nil collectgarbage('collect')");

    LoopbackWebSocketServer bare;
    setGlobal("URL", bare.url());
    ASSERT_EQ(run("sock = cc.WebSocket:createByProtocolArray(URL, nil)"), "");
    ASSERT_TRUE(bare.waitUntil([&] { return !bare.handshakeRequest().empty(); }));
    // Without an array the header is left out altogether, not sent empty.
    EXPECT_EQ(bare.handshakeRequest().find("Sec-WebSocket-Protocol"), std::string::npos);
    protocols->release();
}

TEST_F(WebSocketBindingTest, CollectedWhileConnectingReleasesHandlersAndDeliversNothing)
{
    LoopbackWebSocketServer server;
    // The server takes the request but never replies, which holds the socket in state 0,
    // connecting, for as long as the test needs.
    server.setAnswerHandshake(false);
    setGlobal("URL", server.url());
    ASSERT_EQ(run(kOpenSocket), "");
    ASSERT_TRUE(server.waitUntil([&] { return !server.handshakeRequest().empty(); }));
    EXPECT_EQ(run("return sock:getReadyState()"), "0");
    // After the collection below the object is gone; from there on the pointer serves as a lookup
    // key for its handlers.
    LuaWebSocket* socket = nativeSocket();
    ASSERT_NE(ScriptHandlerMgr::getInstance()->getObjectHandler(socket, handler_type::WEBSOCKET_OPEN), 0);

    run("sock = nil collectgarbage('collect') collectgarbage('collect')");
    for (int type = 16; type <= 19; ++type)
        EXPECT_EQ(ScriptHandlerMgr::getInstance()->getObjectHandler(socket, handler_type(type)), 0) << type;
    EXPECT_TRUE(server.waitUntil([&] { return !server.connected(); }));
    // Extra frames give a late event the chance to show up, since an empty record right after the
    // collection would prove little.
    frames(5);
    EXPECT_EQ(events(), "\"\"");
}

TEST_F(WebSocketBindingTest, CollectedWhileOpenClosesTheConnection)
{
    LoopbackWebSocketServer server;
    setGlobal("URL", server.url());
    ASSERT_EQ(run(kOpenSocket), "");
    ASSERT_TRUE(pumpUntil("#events == 1"));
    // The message and the collection are in one chunk, so no frame runs between them and the
    // socket is dropped with its message just handed over.
    run("sock:sendString('bye') sock = nil collectgarbage('collect') collectgarbage('collect')");
    EXPECT_TRUE(server.waitUntil([&] { return !server.connected(); }));
    frames(5);
    // Neither the echo nor a close event reaches Lua, because the handlers went with the socket.
    EXPECT_EQ(events(), "\"open:\"");
    // The going-away close frame reached the server after the message.
    ASSERT_TRUE(server.waitUntil([&] { return server.received().size() == 2; }));
    // 1001 is the protocol's code for an endpoint that is going away. Two frames in total, with
    // the close as the last, mean that the pending text was sent first.
    EXPECT_EQ(server.received().back().closeCode, 1001);
}

TEST_F(WebSocketBindingTest, CollectedFromItsOwnMessageHandler)
{
    LoopbackWebSocketServer server;
    setGlobal("URL", server.url());
    ASSERT_EQ(run(kOpenSocket), "");
    ASSERT_TRUE(pumpUntil("#events == 1"));
    // The handler reads sock as a global and does not capture it, so clearing the global lets the
    // collection destroy the socket while its own handler is running. The second message makes
    // sure that there is an echo that could arrive too late.
    run("sock:registerScriptHandler(function(m) events[#events + 1] = m sock = nil collectgarbage('collect') end, 1)"
        "sock:sendString('x') sock:sendString('y')");
    ASSERT_TRUE(pumpUntil("#events == 2"));
    EXPECT_TRUE(server.waitUntil([&] { return !server.connected(); }));
    frames(5);
    EXPECT_EQ(events(), "\"open:|x\""); // nothing after the socket is gone
}

TEST_F(WebSocketBindingTest, BinaryMessagesUpToTheCapArriveAsByteTablesAndABiggerOneIsRefused)
{
    const size_t cap = LuaWebSocket::defaultMaxMessageSize();
    ASSERT_EQ(cap, size_t(4) << 20);
    LoopbackWebSocketServer server;
    setGlobal("URL", server.url());
    ASSERT_EQ(run(kOpenSocket), "");
    // This handler reports the size and three sample bytes; joining millions of entries as the
    // first one does would add to the memory measured below.
    run("sock:registerScriptHandler(function(m) "
        "  events[#events + 1] = 'bin' .. #m .. ':' .. m[1] .. ',' .. m[2] .. ',' .. m[#m] end, 1)");
    ASSERT_TRUE(pumpUntil("#events == 1"));

    std::string bytes(cap, '\0');
    // Neighbouring bytes differ and cover values above 127: index 0 gives 255, index 1 gives 262,
    // cut to 6, and the last index gives 248. A signed or shifted conversion would change the
    // samples.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + 255);
    // The peak never falls, so the difference is the extra memory this one message needed. The
    // table alone takes 4,194,304 * 8 bytes = 32 MiB, well inside the 128 MiB allowed.
    const long before = PeakResidentKilobytes();
    server.sendFrame(ws::Opcode::Binary, bytes);
    ASSERT_TRUE(pumpUntil("#events == 2"));
    // The table itself takes 8 bytes an entry; nothing per byte besides it.
    EXPECT_LT(PeakResidentKilobytes() - before, 128 * 1024 * kResidentScale);
    EXPECT_EQ(run("return events[2]"), "\"bin4194304:255,6,"  + std::to_string(((cap - 1) * 7 + 255) & 0xff) + "\"");

    // One byte over the cap is enough to be refused, so the limit itself is still accepted.
    bytes.push_back('x');
    server.sendFrame(ws::Opcode::Binary, bytes);
    ASSERT_TRUE(pumpUntil("#events == 4"));
    EXPECT_EQ(events().substr(events().find("|error")), "|error:|close:\"");
    ASSERT_TRUE(server.waitUntil([&] { return !server.received().empty(); }));
    EXPECT_EQ(server.received().back().opcode, ws::Opcode::Close);
    // 1009 is the protocol's code for a message too big to process, so the server learns why the
    // connection ended.
    EXPECT_EQ(server.received().back().closeCode, 1009);
}

TEST_F(WebSocketBindingTest, SocketsThatEndReleaseTheirDescriptorsThoughTheirHandlersKeepThem)
{
    LoopbackWebSocketServer server;
    setGlobal("URL", server.url());
    setGlobal("REFUSED", "ws://127.0.0.1:1/");
    // Counted once the server is up, so its own descriptors belong to the baseline.
    const int before = openDescriptors();
    // Each socket is reachable only from its own handlers, as scripts write them.
    ASSERT_EQ(run(R"lua(
ended = 0
function openSocket(url, closeOnOpen)
    local ws = cc.WebSocket:create(url)
    ws:registerScriptHandler(function() if closeOnOpen then ws:close() end end, 0)
    ws:registerScriptHandler(function() ended = ended + 1 last = ws end, 2)
end
)lua"),
              "");
    globals.emplace_back("openSocket");
    globals.emplace_back("last");
    // Thirty rounds give ten of each ending, so a descriptor lost in any one of them shows as a
    // difference of about ten.
    for (int i = 0; i < 30; ++i) {
        switch (i % 3) {
        case 0: // closed by the script
            run("openSocket(URL, true)");
            break;
        case 1: // closed by the server
            server.sendClose(4000);
            run("openSocket(URL, false)");
            break;
        default: // failed
            run("openSocket(REFUSED, false)");
            break;
        }
        // Each round waits for its own close event, so rounds do not overlap and a failure names
        // the round.
        ASSERT_TRUE(pumpUntil("ended == " + std::to_string(i + 1))) << i;
    }
    // These sockets survive the collection: each is captured by its own handlers, which stay
    // registered. The descriptors must therefore have been released when the connection ended, not
    // by a finalizer.
    run("collectgarbage('collect') collectgarbage('collect')");
    // The server's end of the last connection may still be closing.
    EXPECT_TRUE(server.waitUntil([&] { return openDescriptors() == before; }))
        << openDescriptors() << " descriptors open, " << before << " before";
    // The objects and their handlers stay until Lua collects them.
    EXPECT_EQ(run("return last:getReadyState()"), "3");
    lua_getglobal(L, "last");
    auto* last = static_cast<LuaWebSocket*>(tolua_tousertype(L, -1, nullptr));
    lua_settop(L, 0);
    EXPECT_NE(ScriptHandlerMgr::getInstance()->getObjectHandler(last, handler_type::WEBSOCKET_CLOSE), 0);
}

namespace {

// Keeps a count and the latest size, never the messages, so the script itself does not hold on to
// the memory being measured. Both a close and an error set ended.
const char kCountingSocket[] = R"lua(
got, size, opened, ended = 0, 0, false, false
sock = cc.WebSocket:create(URL)
sock:registerScriptHandler(function() opened = true end, 0)
sock:registerScriptHandler(function(m) got = got + 1 size = #m end, 1)
sock:registerScriptHandler(function() ended = true end, 2)
sock:registerScriptHandler(function() ended = true end, 3)
)lua";

} // namespace

// A server sending 1 MiB messages as fast as it can: each reaches Lua (a
// binary one as a table of 8 MiB), and the collector keeps pace with what
// the frames hand over instead of letting it pile up.
TEST_F(WebSocketBindingTest, MegabyteMessagesAtFullSpeedKeepLuasMemoryBounded)
{
    struct Case
    {
        const char* name;
        LoopbackWebSocketServer::Scheme scheme;
        ws::Opcode opcode;
        int kilobytesInLua; // a binary message is a table of 8 bytes an entry
    };
    const Case cases[] = {
        {"ws binary", LoopbackWebSocketServer::Scheme::Ws, ws::Opcode::Binary, 8192},
        {"ws text", LoopbackWebSocketServer::Scheme::Ws, ws::Opcode::Text, 1024},
        {"wss binary", LoopbackWebSocketServer::Scheme::Wss, ws::Opcode::Binary, 8192},
    };
    constexpr int kMessages = 48;
    const std::string payload(1u << 20, 'm');
    globals.insert(globals.end(), {"got", "size", "opened", "ended"});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackWebSocketServer server(c.scheme);
        // Nothing here reads the server's record, and keeping the echoes of large messages would
        // cost memory for no use.
        server.setRecordMessages(false);
        TempDir folder;
        const char* sslCertFile = std::getenv("SSL_CERT_FILE");
        // Copied because the pointer from getenv may no longer be valid after setenv.
        const std::string savedSslCertFile = sslCertFile ? sslCertFile : "";
        if (c.scheme == LoopbackWebSocketServer::Scheme::Wss)
            setenv("SSL_CERT_FILE", folder.write("ca.pem", server.certificatePem()).c_str(), 1);
        setGlobal("URL", server.url());
        ASSERT_EQ(run(kCountingSocket), "");
        // The result is stored and not asserted at once, because a failed assertion would return
        // before the environment variable is put back.
        const bool opened = pumpUntil("opened or ended");
        if (sslCertFile)
            setenv("SSL_CERT_FILE", savedSslCertFile.c_str(), 1);
        else
            unsetenv("SSL_CERT_FILE");
        ASSERT_TRUE(opened);
        // The wait also ends when the connection fails, so success has to be checked separately.
        ASSERT_EQ(run("return opened"), "true");

        // A full collection first, so garbage from earlier cases does not raise the baseline.
        lua_gc(L, LUA_GCCOLLECT, 0);
        const int before = lua_gc(L, LUA_GCCOUNT, 0);
        int most = before;
        // Each differs: equal texts would be one string in Lua.
        std::string flood;
        for (int i = 0; i < kMessages; ++i) {
            std::string distinct = payload;
            // The numbers from 10000000 on have exactly eight digits, so the replacement leaves
            // the length at 1 MiB.
            distinct.replace(0, 8, std::to_string(10000000 + i));
            ws::appendFrame(flood, c.opcode, distinct.data(), distinct.size());
        }
        // All frames go out in one write, so the client is not paced by the sender. Uncollected,
        // 48 binary messages would come to 48 * 8 MiB = 384 MiB of tables.
        server.sendRaw(flood);
        const bool all = framesUntil(
            [&] {
                // Sampled before the check at every poll, so the maximum follows the growth
                // between frames and not just the final state.
                most = std::max(most, lua_gc(L, LUA_GCCOUNT, 0));
                return run("return got") == std::to_string(kMessages);
            },
            [] { frame(); }, std::chrono::seconds(60), std::chrono::milliseconds(0));
        EXPECT_TRUE(all) << run("return got") << " messages of " << kMessages;
        // ended must still be false: a connection that broke after the last message would
        // otherwise go unnoticed.
        EXPECT_EQ(run("return size, ended"), "1048576, false");
        EXPECT_TRUE(withinReadmeLuaBound(before, most, c.kilobytesInLua))
            << "kept " << before << " KiB, held at most " << most << " KiB";
        // The socket is closed and collected while this round's server still exists; the next
        // round creates its own.
        run("sock:close() sock = nil collectgarbage('collect')");
    }
}
