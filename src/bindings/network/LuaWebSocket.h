#pragma once

#include "engine/network/WebSocket.h"

extern "C" {
#include "lua.h"
}

// The native object behind a "cc.WebSocket" value: the engine socket and its
// own delegate. Its script functions live in ScriptHandlerMgr under the
// WEBSOCKET_* handler types, keyed by the object; all are released when it is
// destroyed. Lua owns it: the class's collector deletes it.
class LuaWebSocket : public cocos2d::network::WebSocket, public cocos2d::network::WebSocket::Delegate
{
public:
    ~LuaWebSocket() override;

    // The largest message a script's socket accepts, for sockets created
    // after the call; a bigger one ends the connection (error, then close,
    // code 1009). A binary message reaches Lua as a table of its bytes, about
    // 8 bytes of table a byte, hence a default of 4 MiB.
    static void setDefaultMaxMessageSize(size_t bytes);
    static size_t defaultMaxMessageSize();
    static constexpr size_t kDefaultMaxMessageSize = 4u << 20;

    void onOpen(cocos2d::network::WebSocket* ws) override;
    void onMessage(cocos2d::network::WebSocket* ws, const cocos2d::network::WebSocket::Data& data) override;
    void onClose(cocos2d::network::WebSocket* ws) override;
    void onError(cocos2d::network::WebSocket* ws, const cocos2d::network::WebSocket::ErrorCode& error) override;
};

// Declares cc.WebSocket with create, createByAProtocol,
// createByProtocolArray, getReadyState, close and sendString.
int lua_websocket_register(lua_State* L);
// Adds registerScriptHandler and unregisterScriptHandler to the class.
int lua_websocket_extend(lua_State* L);
