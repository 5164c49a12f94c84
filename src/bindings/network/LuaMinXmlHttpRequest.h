#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "engine/base/Ref.h"

extern "C" {
#include "lua.h"
}

namespace cocos2d {
namespace network {
class HttpRequest;
class HttpResponse;
} // namespace network
} // namespace cocos2d

// The native object behind a "cc.XMLHttpRequest" value: an XMLHttpRequest in
// the browser's manner over the engine's HttpClient. A sent request keeps
// its object alive until its response has been handled on the main thread.
class LuaMinXmlHttpRequest : public cocos2d::Ref
{
public:
    enum ResponseType
    {
        STRING = 0,
        ARRAY_BUFFER = 1,
        BLOB = 2,
        DOCUMENT = 3,
        JSON = 4,
    };

    LuaMinXmlHttpRequest();
    ~LuaMinXmlHttpRequest() override;

    void open(const std::string& method, const std::string& url);
    // False, with a log line, while an earlier request is still in flight.
    bool send(const char* body, size_t length);
    void abort();
    // False, with a log line, for a name or value holding CR or LF.
    bool setRequestHeader(const std::string& name, const std::string& value);
    std::string getAllResponseHeaders() const;
    // Null when the response has no header of that exact name.
    const std::string* getResponseHeader(const std::string& name) const;

    int getReadyState() const { return _readyState; }
    int getStatus() const { return _status; }
    const std::string& getStatusText() const { return _statusText; }
    const std::string& getResponseData() const { return _data; }
    bool hasError() const { return _errorFlag; }
    int getResponseType() const { return _responseType; }
    void setResponseType(int type) { _responseType = type; }
    uint32_t getTimeout() const { return _timeout; }
    void setTimeout(uint32_t timeout) { _timeout = timeout; }
    bool getWithCredentials() const { return _withCredentials; }

    // A response body (or header block) larger than this ends the request
    // in the error event. 16 MiB unless set.
    static void setMaxResponseSize(size_t bytes) { s_maxResponseSize = bytes; }
    static size_t getMaxResponseSize() { return s_maxResponseSize; }
    void setWithCredentials(bool flag) { _withCredentials = flag; }

    // The HTTP client's answer to the request of that generation: reads the
    // status, header block and body, then gives back the reference send took.
    // Public so a reply can be fed to it directly.
    void handleResponse(unsigned generation, cocos2d::network::HttpResponse* response);

private:
    static inline size_t s_maxResponseSize = 16 * 1024 * 1024;

    void parseHeaderLine(const std::string& line);

    std::string _url;
    std::string _meth;
    std::string _data;
    int _readyState = 0;
    int _status = 0;
    std::string _statusText;
    int _responseType = STRING;
    uint32_t _timeout = 0;
    cocos2d::network::HttpRequest* _httpRequest = nullptr;
    bool _withCredentials = true;
    std::map<std::string, std::string> _httpHeader;
    std::map<std::string, std::string> _requestHeader;
    bool _errorFlag = false;
    bool _isAborted = false;
    // A request is out and not yet answered; `_generation` tells its answer
    // from that of a request given up by abort.
    bool _inFlight = false;
    unsigned _generation = 0;
};

// Declares cc.XMLHttpRequest (base cc.Ref) with its properties and methods.
int lua_xmlhttprequest_register(lua_State* L);
