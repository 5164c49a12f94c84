/*
 * Gives Lua scripts an HTTP request object, cc.XMLHttpRequest, on top of the engine's HttpClient.
 * A script calls open, may add headers and a handler, then calls send; the client later runs the
 * callback, and handleResponse stores status, headers and body before it fires the script's
 * ready-state event. A generation number ties each answer to the send that asked for it, so an
 * answer to an aborted request changes nothing. The lower half holds the Lua functions, which
 * check arguments, find the C++ object behind the receiver and pass the call on, and the routine
 * that registers them.
 */
#include "bindings/network/LuaMinXmlHttpRequest.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <utility>
#include <vector>

#include "engine/base/HandedCost.h"
#include "engine/base/Log.h"
#include "engine/base/ScriptSupport.h"
#include "engine/network/HttpClient.h"
#include "script/BindingSupport.h"
#include "script/BindingErrors.h"
#include "script/LuaEngine.h"
#include "script/LuaStack.h"
#include "script/LuaCallback.h"
#include "script/ScriptHandlerMgr.h"
#include "script/ScriptValue.h"
#include "script/conversions/LuaBasicConversions.h"
#include "script/registry/ObjectRegistry.h"
#include "toluapp/tolua++.h"

using cocos2d::LuaEngine;
using cocos2d::ScriptHandlerMgr;
using cocos2d::handler_type;
using cocos2d::network::HttpClient;
using cocos2d::network::HttpRequest;
using cocos2d::network::HttpResponse;

namespace {

// Compares exactly, with no case folding: callers list each spelling they accept, so "Post"
// matches neither "post" nor "POST".
bool isOneOf(const std::string& text, std::initializer_list<const char*> choices)
{
    for (const char* choice : choices)
        if (text == choice)
            return true;
    return false;
}

// Only all-lower and all-upper spellings map to a fixed type. Anything else, such as "PATCH" or
// "Get", becomes UNKNOWN, and send then passes the method name on as text.
HttpRequest::Type requestTypeOf(const std::string& method)
{
    if (isOneOf(method, {"post", "POST"}))
        return HttpRequest::Type::POST;
    if (isOneOf(method, {"get", "GET"}))
        return HttpRequest::Type::GET;
    if (isOneOf(method, {"put", "PUT"}))
        return HttpRequest::Type::PUT;
    if (isOneOf(method, {"delete", "DELETE"}))
        return HttpRequest::Type::DELETE;
    return HttpRequest::Type::UNKNOWN;
}

// Either character alone counts. In a header name or value it would end the line early and turn
// the remainder into a line of its own.
bool hasLineBreak(const std::string& text)
{
    return text.find_first_of("\r\n") != std::string::npos;
}

// The reference a request's transfer holds on its object, kept by the
// engine request's callback: the answer takes it over (handleResponse gives
// it back), and a callback let go uncalled, its answer dropped by the client
// at the program's end, gives it back itself, so neither keeps the other.
class TransferReference
{
public:
    // Takes a count on the owner, so the object outlives its transfer even if the script drops it
    // meanwhile. That count is given back once, by the destructor or by whoever calls take.
    explicit TransferReference(LuaMinXmlHttpRequest* owner) : _owner(owner) { _owner->retain(); }
    ~TransferReference()
    {
        if (_owner)
            _owner->release();
    }
    // A copy would release the same count twice, so the callback shares one instance through a
    // shared_ptr instead.
    TransferReference(const TransferReference&) = delete;
    TransferReference& operator=(const TransferReference&) = delete;
    // Leaves null behind, so the destructor has nothing left to release and a second call yields
    // null.
    LuaMinXmlHttpRequest* take() { return std::exchange(_owner, nullptr); }

private:
    LuaMinXmlHttpRequest* _owner;
};

} // namespace

LuaMinXmlHttpRequest::LuaMinXmlHttpRequest() = default;

// Drops the count that send obtained with new. A waiting transfer holds a count on this object, so
// this runs after that transfer has let go.
LuaMinXmlHttpRequest::~LuaMinXmlHttpRequest()
{
    if (_httpRequest)
        _httpRequest->release();
}

// Stores the target and resets the state; nothing goes out until send. The abort mark must be
// cleared here, because handleResponse ignores answers while it is set.
void LuaMinXmlHttpRequest::open(const std::string& method, const std::string& url)
{
    _url = url;
    _meth = method;
    _readyState = 1;
    const std::string json = ".json";
    // Looks at the last five characters only: "a.json" selects JSON, while "a.json?v=1" and a bare
    // ".json" leave the response type as it was.
    if (url.size() > json.size() && url.compare(url.size() - json.size(), json.size(), json) == 0)
        _responseType = JSON;
    _status = 0;
    _isAborted = false;
}

// Builds a new engine request from the stored fields and hands it to the client. Returns false,
// with no count taken and nothing changed, while an earlier request is unanswered; an answer or an
// abort lifts that.
bool LuaMinXmlHttpRequest::send(const char* body, size_t length)
{
    if (_inFlight) {
        cocos2d::log("-----XMLHttpRequest: send refused, a request is still in flight----");
        return false;
    }
    _httpHeader.clear();
    _errorFlag = false;

    // A fresh engine request each time: the client's worker may still read
    // the one before.
    if (_httpRequest)
        _httpRequest->release();
    _httpRequest = new HttpRequest();
    const HttpRequest::Type type = requestTypeOf(_meth);
    _httpRequest->setRequestType(type);
    _httpRequest->setUrl(_url);
    _httpRequest->setMaxResponseSize(s_maxResponseSize);
    // An array buffer reaches the script as a byte table.
    _httpRequest->setDeliveryCostPerByte(_responseType == ARRAY_BUFFER ? cocos2d::handed_cost::kByteTableSlot
                                                                    : cocos2d::handed_cost::kTextByte);
    // Other methods go out as written, with their body (HEAD has none); one
    // that a request line cannot carry is refused by the client, which
    // answers with the error event.
    bool takesBody = isOneOf(_meth, {"post", "POST", "put", "PUT"});
    if (type == HttpRequest::Type::UNKNOWN) {
        _httpRequest->setRequestMethodName(_meth);
        takesBody = _meth != "HEAD";
        if (!HttpClient::isMethodName(_meth))
            cocos2d::log("-----XMLHttpRequest: method refused: %s----", _meth.c_str());
    }
    // A body given for GET, DELETE or HEAD is silently dropped; POST, PUT and methods sent by
    // name, such as PATCH, keep theirs. Null or zero length sends none.
    if (body && length > 0 && takesBody)
        _httpRequest->setRequestData(body, length);
    if (!_requestHeader.empty()) {
        // Each entry becomes one "name: value" line. setRequestHeader has already refused line
        // breaks, so an entry cannot spread over two.
        std::vector<std::string> lines;
        for (const auto& [name, value] : _requestHeader)
            lines.push_back(name + ": " + value);
        _httpRequest->setHeaders(lines);
    }
    // The callback keeps this number by value, while abort and later sends raise the member. If
    // send makes it 1 and abort makes it 2, the answer still carrying 1 no longer matches.
    const unsigned generation = ++_generation;
    auto reference = std::make_shared<TransferReference>(this);
    _httpRequest->setResponseCallback([reference, generation](HttpClient*, HttpResponse* response) {
        // take moves the transfer's count to handleResponse, which must release it. A callback run
        // twice would find null and do nothing.
        if (LuaMinXmlHttpRequest* owner = reference->take())
            owner->handleResponse(generation, response);
    });
    // Type, address, headers, body and callback are all set before this call, since a worker may
    // read the request from here on.
    HttpClient::getInstance()->sendImmediate(_httpRequest);
    _inFlight = true;
    return true;
}

// Sets the state back to 0 and frees the object for another send at once, without waiting for the
// cancelled transfer. The count held by that transfer is still given back later, when its callback
// runs or is destroyed.
void LuaMinXmlHttpRequest::abort()
{
    _isAborted = true;
    _readyState = 0;
    // Its transfer stops, so that it holds no worker of the client that later
    // requests wait for; its answer is dropped when it arrives.
    if (_inFlight && _httpRequest)
        _httpRequest->cancel();
    _inFlight = false;
    ++_generation;
}

// Repeated names are joined into one entry in call order: "a" and then "b" under the same name
// give "a,b". A refused header leaves the stored ones untouched.
bool LuaMinXmlHttpRequest::setRequestHeader(const std::string& name, const std::string& value)
{
    if (hasLineBreak(name) || hasLineBreak(value)) {
        cocos2d::log("-----XMLHttpRequest: header refused, it holds a line break: %s----", name.c_str());
        return false;
    }
    auto found = _requestHeader.find(name);
    if (found == _requestHeader.end())
        _requestHeader.emplace(name, value);
    else
        found->second += "," + value;
    return true;
}

std::string LuaMinXmlHttpRequest::getAllResponseHeaders() const
{
    std::string text;
    for (const auto& [name, value] : _httpHeader)
        text += name + ": " + value + "\n";
    return text;
}

// The pointer leads into the stored headers and is valid until the next send clears them, so
// callers copy the text at once. Null means the header is absent.
const std::string* LuaMinXmlHttpRequest::getResponseHeader(const std::string& name) const
{
    auto found = _httpHeader.find(name);
    return found == _httpHeader.end() ? nullptr : &found->second;
}

// Handles one line without its '\n'. The first colon decides: a line that has one is a header,
// otherwise it is searched for a status line, and a blank line changes nothing.
void LuaMinXmlHttpRequest::parseHeaderLine(const std::string& line)
{
    const size_t colon = line.find(':');
    if (colon != std::string::npos) {
        // Later colons stay in the value, so an address with a port survives whole. A name that
        // comes again replaces the earlier value.
        _httpHeader[line.substr(0, colon)] = line.substr(colon + 1);
        return;
    }
    // A status line: the text after the protocol word ("404 Not Found\r").
    size_t start = 0;
    while (start < line.size()) {
        size_t end = line.find(' ', start);
        if (end == std::string::npos)
            end = line.size();
        // For "HTTP/1.1 404 Not Found", end is 8 and codeEnd is 12, so code takes the 3 characters
        // from position 9, "404", and rest starts at 13.
        if (line.substr(start, end - start).find("HTTP") != std::string::npos) {
            std::string code;
            std::string rest;
            if (end < line.size()) {
                const size_t codeEnd = line.find(' ', end + 1);
                code = line.substr(end + 1, codeEnd == std::string::npos ? std::string::npos : codeEnd - end - 1);
                if (codeEnd != std::string::npos)
                    rest = line.substr(codeEnd + 1);
            }
            _statusText = code + " " + rest;
            return;
        }
        start = end + 1;
    }
}

// Takes over the count that the callback's reference held. Release must therefore run on every
// path, stale answers included, and come last, because it may destroy this object.
void LuaMinXmlHttpRequest::handleResponse(unsigned generation, HttpResponse* response)
{
    if (generation == _generation && !_isAborted) {
        // Cleared before the event goes out, so the script's handler may call send again from
        // inside it.
        _inFlight = false;
        if (!response->isCompleted()) {
            // No answer arrived (or the transfer broke off).
            _errorFlag = true;
            _status = 0;
            _statusText.clear();
        } else {
            const std::vector<char>& header = *response->getResponseHeader();
            const std::string headerText(header.begin(), header.end());
            // Cuts the block at each '\n'; a last line without one ends at the text's end. Then
            // start passes the size and the loop stops.
            size_t start = 0;
            while (start < headerText.size()) {
                size_t end = headerText.find('\n', start);
                if (end == std::string::npos)
                    end = headerText.size();
                parseHeaderLine(headerText.substr(start, end - start));
                start = end + 1;
            }
            // Every completed answer counts, whatever its status.
            _status = static_cast<int>(response->getResponseCode());
            // 4 marks a completed answer and is set here alone; open sets 1 and abort sets 0. A
            // failed transfer leaves the state as it is and raises the error flag instead.
            _readyState = 4;
            const std::vector<char>& body = *response->getResponseData();
            _data.assign(body.begin(), body.end());
        }
        // Looked up after the fields are filled, since the handler reads them through the
        // properties. It runs for failures too; 0 means none is registered.
        const int handler =
            ScriptHandlerMgr::getInstance()->getObjectHandler(this, handler_type::XMLHTTPREQUEST_READY_STATE);
        if (handler != 0) {
            cocos2d::common_script_data data(handler, "");
            cocos2d::script_event event(cocos2d::COMMON_EVENT, &data);
            LuaEngine::getInstance()->sendEvent(&event);
        }
    }
    release();
}

// --- the Lua class ---------------------------------------------------------------

namespace {

constexpr const char* kLuaType = "cc.XMLHttpRequest";

using binding_support::argumentCount;

// The one form of this class's wrong-count message.
constexpr char kWrongCount[] = "'%s' function of XMLHttpRequest wrong number of arguments: %d, was expecting %d\n";

// Finds the C++ object behind the receiver at stack index 1; cName names the calling function for
// the error.
LuaMinXmlHttpRequest* self(lua_State* L, const char* cName)
{
    return binding_support::receiverOrRaise<LuaMinXmlHttpRequest>(L, kLuaType, cName);
}

// A nil (or any value without a text form) reads as "".
std::string textArgument(lua_State* L, int index)
{
    std::string text;
    luaval_to_std_string(L, index, &text);
    return text;
}

int lua_XMLHttpRequest_new(lua_State* L)
{
    const int argc = argumentCount(L);
    if (argc != 0)
        binding_support::raiseWrongCount(L, binding_support::CountFormat::Member, "XMLHttpRequest", argc, 0);
    // Starts with one count, which autorelease hands to the pool, so this function keeps none
    // itself.
    auto* request = new LuaMinXmlHttpRequest();
    request->autorelease();
    return binding_support::pushObjectById(L, request, kLuaType);
}

int lua_XMLHttpRequest_open(lua_State* L)
{
    // The count leaves out the receiver, so two arguments sit at indices 2 and 3. Extra ones are
    // ignored.
    if (argumentCount(L) < 2)
        binding_support::raiseCountMessage(L, kWrongCount, "open", 2);
    LuaMinXmlHttpRequest* request = self(L, "lua_XMLHttpRequest_open");
    request->open(textArgument(L, 2), textArgument(L, 3));
    return 0;
}

int lua_XMLHttpRequest_send(lua_State* L)
{
    LuaMinXmlHttpRequest* request = self(L, "lua_XMLHttpRequest_send");
    size_t length = 0;
    // The length comes from Lua, so a body with zero bytes goes out whole. A value that is neither
    // string nor number gives null, and so does any argument count but one: the request then goes
    // without a body.
    const char* body = argumentCount(L) == 1 ? lua_tolstring(L, 2, &length) : nullptr;
    // The result is not passed on; a script learns of a refused send only from the log.
    request->send(body, length);
    return 0;
}

int lua_XMLHttpRequest_abort(lua_State* L)
{
    LuaMinXmlHttpRequest* request = self(L, "lua_XMLHttpRequest_abort");
    if (argumentCount(L) != 0)
        return 0;
    request->abort();
    return 0;
}

// A header refused for a line break raises no Lua error; it is logged and left out.
int lua_XMLHttpRequest_setRequestHeader(lua_State* L)
{
    binding_support::requireCount(L, 2, kWrongCount, "setRequestHeader");
    self(L, "lua_XMLHttpRequest_setRequestHeader")->setRequestHeader(textArgument(L, 2), textArgument(L, 3));
    return 0;
}

int lua_XMLHttpRequest_getAllResponseHeaders(lua_State* L)
{
    binding_support::requireCount(L, 0, kWrongCount, "getAllResponseHeaders");
    const std::string text = self(L, "lua_XMLHttpRequest_getAllResponseHeaders")->getAllResponseHeaders();
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

int lua_XMLHttpRequest_getResponseHeader(lua_State* L)
{
    binding_support::requireCount(L, 1, kWrongCount, "getResponseHeader");
    // A header that is absent reaches the script as nil, which keeps it apart from one with an
    // empty value.
    const std::string* value = self(L, "lua_XMLHttpRequest_getResponseHeader")->getResponseHeader(textArgument(L, 2));
    if (value)
        lua_pushlstring(L, value->data(), value->size());
    else
        lua_pushnil(L);
    return 1;
}

int lua_XMLHttpRequest_registerScriptHandler(lua_State* L)
{
    binding_support::requireCount(L, 1, kWrongCount, "registerScriptHandler");
    LuaMinXmlHttpRequest* request = self(L, "lua_XMLHttpRequest_registerScriptHandler");
    // Filed under the object and the event type, the same pair handleResponse uses to look the
    // handler up.
    binding_support::fileHandler(L, 2, request, handler_type::XMLHTTPREQUEST_READY_STATE);
    return 0;
}

int lua_XMLHttpRequest_unregisterScriptHandler(lua_State* L)
{
    binding_support::requireCount(L, 0, kWrongCount, "unregisterScriptHandler");
    LuaMinXmlHttpRequest* request = self(L, "lua_XMLHttpRequest_unregisterScriptHandler");
    binding_support::removeFiledHandler(request, handler_type::XMLHTTPREQUEST_READY_STATE);
    return 0;
}

// Properties: a getter yields nil and a setter does nothing for what is no
// request (the class table); a freed one raises.
LuaMinXmlHttpRequest* propertyOwner(lua_State* L)
{
    return binding_support::fieldRecord<LuaMinXmlHttpRequest>(L, kLuaType, "lua_XMLHttpRequest_property");
}

// push must leave exactly one value on the stack, as one result is reported to Lua in either case.
template <typename Push>
int getProperty(lua_State* L, Push push)
{
    if (LuaMinXmlHttpRequest* request = propertyOwner(L))
        push(*request);
    else
        lua_pushnil(L);
    return 1;
}

int get_responseType(lua_State* L)
{
    return getProperty(L, [L](LuaMinXmlHttpRequest& r) { lua_pushnumber(L, r.getResponseType()); });
}

int set_responseType(lua_State* L)
{
    // A missing value reads as 0, and a fraction is cut off by the cast.
    if (LuaMinXmlHttpRequest* request = propertyOwner(L))
        request->setResponseType(static_cast<int>(tolua_tonumber(L, 2, 0)));
    return 0;
}

int get_withCredentials(lua_State* L)
{
    return getProperty(L, [L](LuaMinXmlHttpRequest& r) { lua_pushboolean(L, r.getWithCredentials()); });
}

int set_withCredentials(lua_State* L)
{
    if (LuaMinXmlHttpRequest* request = propertyOwner(L))
        request->setWithCredentials(lua_toboolean(L, 2) != 0);
    return 0;
}

int get_timeout(lua_State* L)
{
    return getProperty(L, [L](LuaMinXmlHttpRequest& r) { lua_pushnumber(L, r.getTimeout()); });
}

int set_timeout(lua_State* L)
{
    if (LuaMinXmlHttpRequest* request = propertyOwner(L)) {
        uint32_t timeout = 0;
        luaval_to_uint32(L, 2, &timeout, "timeout");
        request->setTimeout(timeout);
    }
    return 0;
}

int get_readyState(lua_State* L)
{
    return getProperty(L, [L](LuaMinXmlHttpRequest& r) { lua_pushinteger(L, r.getReadyState()); });
}

int get_status(lua_State* L)
{
    return getProperty(L, [L](LuaMinXmlHttpRequest& r) { lua_pushinteger(L, r.getStatus()); });
}

int get_statusText(lua_State* L)
{
    return getProperty(L, [L](LuaMinXmlHttpRequest& r) { lua_pushstring(L, r.getStatusText().c_str()); });
}

int get_responseText(lua_State* L)
{
    // Gives the stored bytes whatever the response type or state. The size is passed along, so
    // zero bytes do not end the text.
    return getProperty(L, [L](LuaMinXmlHttpRequest& r) {
        paced_string_to_luaval(L, r.getResponseData().data(), r.getResponseData().size());
    });
}

// The response type picks the form: JSON comes as unparsed text, an array buffer as a table of
// bytes, anything else as plain text. Returning no value reads as nil in Lua.
int get_response(lua_State* L)
{
    LuaMinXmlHttpRequest* request = propertyOwner(L);
    if (request == nullptr)
        return 0;
    const std::string& data = request->getResponseData();
    // Both tests are needed: after one good answer the state stays 4 through a second send without
    // open, and if that one fails only the error flag tells.
    const bool done = request->getReadyState() == 4 && !request->hasError();
    switch (request->getResponseType()) {
    case LuaMinXmlHttpRequest::JSON:
        if (!done)
            return 0;
        paced_string_to_luaval(L, data.data(), data.size());
        return 1;
    case LuaMinXmlHttpRequest::ARRAY_BUFFER:
        if (!done)
            return 0;
        // The answer goes to the caller's state, which may be a coroutine's.
        paced_byte_table_to_luaval(L, reinterpret_cast<const unsigned char*>(data.data()), data.size());
        return 1;
    default:
        paced_string_to_luaval(L, data.data(), data.size());
        return 1;
    }
}

int lua_collect_XMLHttpRequest(lua_State* L)
{
    delete binding_support::collectedObject<LuaMinXmlHttpRequest>(L);
    return 0;
}

} // namespace

// Each beginmodule leaves its table on the Lua stack for the entries that follow, so the two
// endmodule calls must close them in reverse. The user type is registered before the class that
// uses its name.
int lua_xmlhttprequest_register(lua_State* L)
{
    tolua_open(L);
    tolua_usertype(L, kLuaType);
    tolua_module(L, "cc", 0);
    tolua_beginmodule(L, "cc");
    tolua_cclass(L, "XMLHttpRequest", kLuaType, "cc.Ref", lua_collect_XMLHttpRequest);
    tolua_beginmodule(L, "XMLHttpRequest");
    tolua_variable(L, "responseType", get_responseType, set_responseType);
    tolua_variable(L, "withCredentials", get_withCredentials, set_withCredentials);
    tolua_variable(L, "timeout", get_timeout, set_timeout);
    // A null setter marks this and the properties below as read-only for scripts.
    tolua_variable(L, "readyState", get_readyState, nullptr);
    tolua_variable(L, "status", get_status, nullptr);
    tolua_variable(L, "statusText", get_statusText, nullptr);
    tolua_variable(L, "responseText", get_responseText, nullptr);
    tolua_variable(L, "response", get_response, nullptr);
    tolua_function(L, "new", lua_XMLHttpRequest_new);
    tolua_function(L, "open", lua_XMLHttpRequest_open);
    tolua_function(L, "send", lua_XMLHttpRequest_send);
    tolua_function(L, "abort", lua_XMLHttpRequest_abort);
    tolua_function(L, "setRequestHeader", lua_XMLHttpRequest_setRequestHeader);
    tolua_function(L, "getAllResponseHeaders", lua_XMLHttpRequest_getAllResponseHeaders);
    tolua_function(L, "getResponseHeader", lua_XMLHttpRequest_getResponseHeader);
    tolua_function(L, "registerScriptHandler", lua_XMLHttpRequest_registerScriptHandler);
    tolua_function(L, "unregisterScriptHandler", lua_XMLHttpRequest_unregisterScriptHandler);
    tolua_endmodule(L);
    tolua_endmodule(L);
    return 1;
}
