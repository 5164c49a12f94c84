/*
 * Exposes a client socket to Lua in both directions. The create functions build a LuaWebSocket,
 * which is its own delegate, and hand it to Lua's collector; network events come back through the
 * delegate methods, which find the script function filed for that object and event type and call
 * it. ScriptHandlerMgr holds the state that both directions share, keyed by the object's address,
 * so the destructor has to clear it. The class is declared by lua_websocket_register, and
 * lua_websocket_extend then adds the two functions that file and remove handlers.
 */
#include "bindings/network/LuaWebSocket.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "engine/platform/Boxed.h"
#include "engine/base/ScriptSupport.h"
#include "script/BindingSupport.h"
#include "script/conversions/LuaBasicConversions.h"
#include "script/LuaEngine.h"
#include "script/LuaCallback.h"
#include "script/ScriptHandlerMgr.h"
#include "script/ScriptValue.h"
#include "script/registry/ObjectRegistry.h"
#include "toluapp/tolua++.h"

using cocos2d::LuaEngine;
using cocos2d::ScriptHandlerMgr;
using cocos2d::handler_type;
using cocos2d::network::WebSocket;

namespace {

constexpr const char* kLuaType = "cc.WebSocket";

// Atomic, so one thread may change the default while another creates a socket. It is read at
// creation only, so a socket that exists keeps the limit it started with.
std::atomic<size_t> g_defaultMaxMessageSize{LuaWebSocket::kDefaultMaxMessageSize};

// Calls the socket's handler of `type` with one argument, the empty string.
void sendCommonEvent(LuaWebSocket* socket, handler_type type)
{
    // An id of 0 means that the script filed no function for this event, which is then dropped
    // without entering Lua.
    const int handler = ScriptHandlerMgr::getInstance()->getObjectHandler(socket, type);
    if (handler == 0)
        return;
    cocos2d::common_script_data data(handler, "");
    cocos2d::script_event event(cocos2d::COMMON_EVENT, &data);
    LuaEngine::getInstance()->sendEvent(&event);
}

// A nil passes tolua_isstring; a text is still required.
const char* requiredString(lua_State* L, int index, const char* function)
{
    const char* text = tolua_tostring(L, index, nullptr);
    if (text == nullptr) {
        tolua_Error error{index, 0, "string"};
        binding_support::raiseTypeError(L, function, &error);
    }
    // The pointer belongs to the Lua string at `index` and holds only while that value lives; the
    // callers copy it into a std::string at once.
    return text;
}

// The live socket at index 1 (checkArguments has checked its class); null
// for nil, on which the methods answer for no socket; a freed one raises.
LuaWebSocket* self(lua_State* L, const char* cName)
{
    return binding_support::receiverOrNil<LuaWebSocket>(L, kLuaType, cName);
}

// The new socket, handed to Lua's ownership.
int pushNewSocket(lua_State* L, const std::string& url, const std::vector<std::string>* protocols)
{
    // The limit goes in before init, so that it holds from the first message of the connection.
    auto* socket = new LuaWebSocket();
    socket->setMaxMessageSize(LuaWebSocket::defaultMaxMessageSize());
    // A refused URL still gives the object; its ready state tells the rest.
    socket->init(*socket, url, protocols);
    // Pushing alone would give Lua a borrowed pointer. Registering the value on top for collection
    // is what makes the class's collector delete the socket later; without it the socket would
    // leak.
    tolua_pushusertype(L, socket, kLuaType);
    tolua_register_gc(L, lua_gettop(L));
    return 1;
}

int lua_cocos2dx_WebSocket_create(lua_State* L)
{
    // The format has one letter for each stack slot from 1: c the class itself, s a string, u an
    // object, f a function, n a number. The names in braces go to the c and u letters in order.
    binding_support::checkArguments(L, "cs", "create", {kLuaType});
    const std::string url = requiredString(L, 2, "create");
    return pushNewSocket(L, url, nullptr);
}

int lua_cocos2dx_WebSocket_createByAProtocol(lua_State* L)
{
    binding_support::checkArguments(L, "css", "createByAProtocol", {kLuaType});
    const std::string url = requiredString(L, 2, "createByAProtocol");
    const std::vector<std::string> protocols{requiredString(L, 3, "createByAProtocol")};
    return pushNewSocket(L, url, &protocols);
}

int lua_cocos2dx_WebSocket_createByProtocolArray(lua_State* L)
{
    binding_support::checkArguments(L, "csu", "createByProtocolArray", {kLuaType, "CCArray"});
    const std::string url = requiredString(L, 2, "createByProtocolArray");
    std::vector<std::string> protocols;
    // A nil array leaves the list empty. An empty list is still passed on as a list, while create
    // passes null.
    if (auto* array = binding_support::objectOrNil<cocos2d::__Array>(L, 3, "CCArray",
                                                                     "lua_cocos2dx_WebSocket_createByProtocolArray")) {
        // Elements that are not string objects are skipped.
        for (cocos2d::Ref* element : array->data)
            if (auto* text = dynamic_cast<cocos2d::__String*>(element))
                protocols.emplace_back(text->getCString());
    }
    return pushNewSocket(L, url, &protocols);
}

int lua_cocos2dx_WebSocket_getReadyState(lua_State* L)
{
    binding_support::checkArguments(L, "u", "getReadyState", {kLuaType});
    LuaWebSocket* socket = self(L, "lua_cocos2dx_WebSocket_getReadyState");
    // A nil receiver answers -1 instead of raising.
    tolua_pushnumber(L, socket ? static_cast<lua_Number>(socket->getReadyState()) : -1);
    return 1;
}

int lua_cocos2dx_WebSocket_close(lua_State* L)
{
    binding_support::checkArguments(L, "u", "close", {kLuaType});
    if (LuaWebSocket* socket = self(L, "lua_cocos2dx_WebSocket_close"))
        socket->close();
    return 0;
}

int lua_cocos2dx_WebSocket_sendString(lua_State* L)
{
    binding_support::checkArguments(L, "us", "sendString", {kLuaType});
    LuaWebSocket* socket = self(L, "lua_cocos2dx_WebSocket_sendString");
    size_t length = 0;
    // The length counts zero bytes, which strlen stops at. "abc" gives 3 and 3 and goes out as
    // text; "a\0b" gives 3 against 1 and goes out as binary; the empty string gives 0 and 0, so it
    // is text. A nil argument gives null and nothing is sent.
    const char* data = lua_tolstring(L, 2, &length);
    if (socket == nullptr || data == nullptr)
        return 0;
    // A zero byte anywhere makes it a binary message.
    if (std::strlen(data) == length)
        socket->send(std::string(data, length));
    else
        socket->send(reinterpret_cast<const unsigned char*>(data), static_cast<unsigned int>(length));
    return 0;
}

// The script's kind is an offset from WEBSOCKET_OPEN: 0 is open itself, 1 the enumerator one above
// it. The WEBSOCKET_* values therefore have to stay consecutive and in the order of the numbers
// that scripts use.
handler_type handlerTypeOfKind(lua_State* L, int index)
{
    const int kind = static_cast<int>(tolua_tonumber(L, index, 0));
    return static_cast<handler_type>(static_cast<int>(handler_type::WEBSOCKET_OPEN) + kind);
}

int lua_cocos2dx_WebSocket_registerScriptHandler(lua_State* L)
{
    binding_support::checkArguments(L, "ufn", "registerScriptHandler", {kLuaType});
    LuaWebSocket* socket = self(L, "lua_cocos2dx_WebSocket_registerScriptHandler");
    if (socket == nullptr)
        return 0;
    binding_support::fileHandler(L, 2, socket, handlerTypeOfKind(L, 3));
    return 0;
}

// The kind is in slot 2 here, not 3 as in registerScriptHandler, because no function comes before
// it.
int lua_cocos2dx_WebSocket_unregisterScriptHandler(lua_State* L)
{
    binding_support::checkArguments(L, "un", "unregisterScriptHandler", {kLuaType});
    if (LuaWebSocket* socket = self(L, "lua_cocos2dx_WebSocket_unregisterScriptHandler"))
        binding_support::removeFiledHandler(socket, handlerTypeOfKind(L, 2));
    return 0;
}

int lua_collect_WebSocket(lua_State* L)
{
    delete binding_support::collectedObject<LuaWebSocket>(L);
    return 0;
}

} // namespace

LuaWebSocket::~LuaWebSocket()
{
    // Handlers are found by address. Left behind, they would keep their Lua functions referenced,
    // and a later object at the same address would answer to them.
    ScriptHandlerMgr::getInstance()->removeObjectAllHandlers(this);
}

void LuaWebSocket::onOpen(WebSocket* ws)
{
    // Handlers are filed under the LuaWebSocket pointer, so the base pointer is cast back before
    // the lookup; a socket of another class is ignored.
    if (auto* socket = dynamic_cast<LuaWebSocket*>(ws))
        sendCommonEvent(socket, handler_type::WEBSOCKET_OPEN);
}

void LuaWebSocket::onClose(WebSocket* ws)
{
    if (auto* socket = dynamic_cast<LuaWebSocket*>(ws))
        sendCommonEvent(socket, handler_type::WEBSOCKET_CLOSE);
}

// The error code stops here: the script's handler gets the same empty string as for open and
// close.
void LuaWebSocket::onError(WebSocket* ws, const WebSocket::ErrorCode&)
{
    if (auto* socket = dynamic_cast<LuaWebSocket*>(ws))
        sendCommonEvent(socket, handler_type::WEBSOCKET_ERROR);
}

void LuaWebSocket::onMessage(WebSocket* ws, const WebSocket::Data& data)
{
    auto* socket = dynamic_cast<LuaWebSocket*>(ws);
    if (socket == nullptr)
        return;
    constexpr auto kMessage = handler_type::WEBSOCKET_MESSAGE;
    if (!data.isBinary) {
        binding_support::callFiledHandler(socket, kMessage, [&data](lua_State* main) {
            paced_string_to_luaval(main, data.bytes, static_cast<size_t>(data.len));
            return 1;
        });
        return;
    }
    // The engine is tested before mainLuaState is used, as the order of the conditions matters
    // here. Without bytes, an engine or room for two more stack slots, the binary message is
    // dropped.
    if (data.bytes == nullptr || cocos2d::ScriptEngineManager::getInstance()->getScriptEngine() == nullptr ||
        !lua_checkstack(cocos2d::mainLuaState(), 2))
        return;
    binding_support::callFiledHandler(socket, kMessage, [&data](lua_State* main) {
        // Read as unsigned, so that a byte of 200 reaches the script as 200 and not as -56, which
        // a signed char would give.
        paced_byte_table_to_luaval(main, reinterpret_cast<const unsigned char*>(data.bytes),
                                   static_cast<size_t>(data.len));
        return 1;
    });
}

void LuaWebSocket::setDefaultMaxMessageSize(size_t bytes)
{
    g_defaultMaxMessageSize.store(bytes);
}

size_t LuaWebSocket::defaultMaxMessageSize()
{
    return g_defaultMaxMessageSize.load();
}

int lua_websocket_register(lua_State* L)
{
    tolua_open(L);
    tolua_module(L, "cc", 0);
    // Opens the cc table as the place where the class is stored; it stays on the stack until the
    // matching tolua_endmodule.
    tolua_beginmodule(L, "cc");
    binding_support::registerClass(L, "WebSocket", kLuaType, "",
                                   {
                                       {"create", lua_cocos2dx_WebSocket_create},
                                       {"createByAProtocol", lua_cocos2dx_WebSocket_createByAProtocol},
                                       {"createByProtocolArray", lua_cocos2dx_WebSocket_createByProtocolArray},
                                       {"getReadyState", lua_cocos2dx_WebSocket_getReadyState},
                                       {"close", lua_cocos2dx_WebSocket_close},
                                       {"sendString", lua_cocos2dx_WebSocket_sendString},
                                   },
                                   lua_collect_WebSocket);
    tolua_endmodule(L);
    return 1;
}

int lua_websocket_extend(lua_State* L)
{
    if (L == nullptr)
        return 0;
    binding_support::extendType(L, kLuaType,
                                {
                                    {"registerScriptHandler", lua_cocos2dx_WebSocket_registerScriptHandler},
                                    {"unregisterScriptHandler", lua_cocos2dx_WebSocket_unregisterScriptHandler},
                                });
    return 1;
}
