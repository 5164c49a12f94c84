// cc.WebSocket on the real Lua state against the loopback RFC 6455 server.

#include <gtest/gtest.h>

#include "support/LoopbackWebSocketServer.h"
#include "bindings/network/LuaWebSocket.h"
#include "bindings/network/NetworkFixture.h"
#include "engine/base/Boxed.h"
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

class WebSocketBindingTest : public networktest::NetworkBindingTest
{
protected:
    void TearDown() override
    {
        run("sock = nil");
        NetworkBindingTest::TearDown();
    }

    std::string events() { return run("return table.concat(events, '|')"); }

    LuaWebSocket* nativeSocket()
    {
        lua_getglobal(L, "sock");
        auto* socket = static_cast<LuaWebSocket*>(tolua_tousertype(L, -1, nullptr));
        lua_settop(L, 0);
        return socket;
    }
};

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
    EXPECT_EQ(run("return sock:getReadyState()"), "0");
    ASSERT_TRUE(pumpUntil("#events == 1"));
    EXPECT_EQ(run("return sock:getReadyState()"), "1");

    // Text goes out as text, a string with a zero byte as binary; both echo.
    run("sock:sendString('hello') sock:sendString('a\\0b')");
    ASSERT_TRUE(pumpUntil("#events == 3"));
    EXPECT_EQ(received(server), "1:5;2:3;");
    server.sendFrame(ws::Opcode::Text, std::string("x\0y", 3));
    server.sendFrame(ws::Opcode::Binary, std::string("\x00\x7f\xff", 3));
    server.sendFrame(ws::Opcode::Binary, std::string());
    ASSERT_TRUE(pumpUntil("#events == 6"));

    run("sock:close()");
    EXPECT_EQ(run("return sock:getReadyState()"), "3");
    ASSERT_TRUE(pumpUntil("#events == 7"));
    EXPECT_EQ(events(), "\"open:|text5:hello|bin:97,0,98|text3:x\\0y|bin:0,127,255|bin:|close:\"");
}

TEST_F(WebSocketBindingTest, ConnectionErrorsReachTheErrorHandlerThenClose)
{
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
    const int first = ScriptHandlerMgr::getInstance()->getObjectHandler(socket, handler_type::WEBSOCKET_MESSAGE);
    run("sock:registerScriptHandler(function(m) events[#events + 1] = 'g:' .. m end, 1)");
    EXPECT_NE(ScriptHandlerMgr::getInstance()->getObjectHandler(socket, handler_type::WEBSOCKET_MESSAGE), first);
    refid_push_function(L, first);
    EXPECT_TRUE(lua_isnil(L, -1)); // the earlier function is released
    lua_settop(L, 0);

    run("sock:sendString('m')");
    ASSERT_TRUE(pumpUntil("#events == 2"));
    EXPECT_EQ(events(), "\"open:|g:m\"");

    run("sock:unregisterScriptHandler(1) sock:unregisterScriptHandler(1)");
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
    tolua_usertype(L, "CCArray");
    auto* protocols = cocos2d::__Array::create();
    protocols->addObject(cocos2d::__String::create("a"));
    protocols->addObject(cocos2d::__Integer::create(42)); // not a string: skipped
    protocols->addObject(cocos2d::__String::create("b"));
    protocols->retain();
    tolua_pushusertype(L, protocols, "CCArray");
    lua_setglobal(L, "PROTOCOLS");
    globals.emplace_back("PROTOCOLS");

    LoopbackWebSocketServer server;
    setGlobal("URL", server.url());
    ASSERT_EQ(run("sock = cc.WebSocket:createByProtocolArray(URL, PROTOCOLS)"), "");
    ASSERT_TRUE(server.waitUntil([&] { return !server.handshakeRequest().empty(); }));
    EXPECT_NE(server.handshakeRequest().find("Sec-WebSocket-Protocol: a, b\r\n"), std::string::npos);
    run("sock = nil collectgarbage('collect')");

    LoopbackWebSocketServer bare;
    setGlobal("URL", bare.url());
    ASSERT_EQ(run("sock = cc.WebSocket:createByProtocolArray(URL, nil)"), "");
    ASSERT_TRUE(bare.waitUntil([&] { return !bare.handshakeRequest().empty(); }));
    EXPECT_EQ(bare.handshakeRequest().find("Sec-WebSocket-Protocol"), std::string::npos);
    protocols->release();
}

TEST_F(WebSocketBindingTest, CollectedWhileConnectingReleasesHandlersAndDeliversNothing)
{
    LoopbackWebSocketServer server;
    server.setAnswerHandshake(false);
    setGlobal("URL", server.url());
    ASSERT_EQ(run(kOpenSocket), "");
    ASSERT_TRUE(server.waitUntil([&] { return !server.handshakeRequest().empty(); }));
    LuaWebSocket* socket = nativeSocket();
    ASSERT_NE(ScriptHandlerMgr::getInstance()->getObjectHandler(socket, handler_type::WEBSOCKET_OPEN), 0);

    run("sock = nil collectgarbage('collect') collectgarbage('collect')");
    for (int type = 16; type <= 19; ++type)
        EXPECT_EQ(ScriptHandlerMgr::getInstance()->getObjectHandler(socket, handler_type(type)), 0) << type;
    EXPECT_TRUE(server.waitUntil([&] { return !server.connected(); }));
    frames(5);
    EXPECT_EQ(events(), "\"\"");
}

TEST_F(WebSocketBindingTest, CollectedWhileOpenClosesTheConnection)
{
    LoopbackWebSocketServer server;
    setGlobal("URL", server.url());
    ASSERT_EQ(run(kOpenSocket), "");
    ASSERT_TRUE(pumpUntil("#events == 1"));
    run("sock:sendString('bye') sock = nil collectgarbage('collect') collectgarbage('collect')");
    EXPECT_TRUE(server.waitUntil([&] { return !server.connected(); }));
    frames(5);
    EXPECT_EQ(events(), "\"open:\"");
    // The going-away close frame reached the server after the message.
    ASSERT_TRUE(server.waitUntil([&] { return server.received().size() == 2; }));
    EXPECT_EQ(server.received().back().closeCode, 1001);
}

TEST_F(WebSocketBindingTest, CollectedFromItsOwnMessageHandler)
{
    LoopbackWebSocketServer server;
    setGlobal("URL", server.url());
    ASSERT_EQ(run(kOpenSocket), "");
    ASSERT_TRUE(pumpUntil("#events == 1"));
    run("sock:registerScriptHandler(function(m) events[#events + 1] = m sock = nil collectgarbage('collect') end, 1)"
        "sock:sendString('x') sock:sendString('y')");
    ASSERT_TRUE(pumpUntil("#events == 2"));
    EXPECT_TRUE(server.waitUntil([&] { return !server.connected(); }));
    frames(5);
    EXPECT_EQ(events(), "\"open:|x\""); // nothing after the socket is gone
}
