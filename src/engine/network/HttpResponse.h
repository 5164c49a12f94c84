#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/base/Ref.h"
#include "engine/network/HttpRequest.h"

namespace cocos2d {
namespace network {

// The outcome of one request. It keeps its request alive.
class HttpResponse : public Ref
{
public:
    explicit HttpResponse(HttpRequest* request) : _request(request)
    {
        if (_request)
            _request->retain();
    }
    ~HttpResponse() override
    {
        if (_request)
            _request->release();
    }

    HttpRequest* getHttpRequest() const { return _request; }

    // The transfer completed and the status is 2xx.
    bool isSucceed() const { return _succeed; }
    // The transfer ran to its end: a response arrived, whatever its status.
    bool isCompleted() const { return _completed; }
    std::vector<char>* getResponseData() { return &_responseData; }
    std::vector<char>* getResponseHeader() { return &_responseHeader; }
    long getResponseCode() const { return _responseCode; }
    const char* getErrorBuffer() const { return _errorBuffer.c_str(); }

    void setSucceed(bool succeed) { _succeed = succeed; }
    void setCompleted(bool completed) { _completed = completed; }
    void setResponseData(std::vector<char> data) { _responseData = std::move(data); }
    void setResponseHeader(std::vector<char> header) { _responseHeader = std::move(header); }
    void setResponseCode(long code) { _responseCode = code; }
    void setErrorBuffer(const char* text) { _errorBuffer = text ? text : ""; }

private:
    HttpRequest* _request;
    bool _succeed = false;
    bool _completed = false;
    std::vector<char> _responseData;
    std::vector<char> _responseHeader;
    long _responseCode = -1;
    std::string _errorBuffer;
};

} // namespace network
} // namespace cocos2d
