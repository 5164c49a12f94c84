#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/Ref.h"

namespace cocos2d {
namespace network {

class HttpClient;
class HttpResponse;

typedef std::function<void(HttpClient* client, HttpResponse* response)> ccHttpRequestCallback;

// One HTTP request: method, URL, body, headers, and the callback that gets
// its response on the main thread. Not to be changed once sent.
class HttpRequest : public Ref
{
public:
    enum class Type
    {
        GET,
        POST,
        PUT,
        DELETE,
        UNKNOWN,
    };

    HttpRequest() = default;

    void setRequestType(Type type) { _requestType = type; }
    Type getRequestType() const { return _requestType; }

    // The method sent for Type::UNKNOWN, as written ("PATCH", "HEAD" ...). An
    // unknown type without a name a request line can carry is refused.
    void setRequestMethodName(const std::string& name) { _requestMethodName = name; }
    const std::string& getRequestMethodName() const { return _requestMethodName; }

    void setUrl(const std::string& url) { _url = url; }
    const char* getUrl() const { return _url.c_str(); }

    void setRequestData(const char* buffer, size_t length) { _requestData.assign(buffer, buffer + length); }
    char* getRequestData() { return _requestData.empty() ? nullptr : _requestData.data(); }
    size_t getRequestDataSize() const { return _requestData.size(); }

    void setTag(const std::string& tag) { _tag = tag; }
    const char* getTag() const { return _tag.c_str(); }

    void setUserData(void* userData) { _userData = userData; }
    void* getUserData() const { return _userData; }

    void setResponseCallback(const ccHttpRequestCallback& callback) { _callback = callback; }
    const ccHttpRequestCallback& getCallback() const { return _callback; }

    // Lines of the form "Name: value".
    void setHeaders(const std::vector<std::string>& headers) { _headers = headers; }
    std::vector<std::string> getHeaders() const { return _headers; }

    // A body (or headers) larger than this ends the transfer as a failure;
    // 0, the default, sets no bound.
    void setMaxResponseSize(size_t bytes) { _maxResponseSize = bytes; }
    size_t getMaxResponseSize() const { return _maxResponseSize; }

    // What a byte of the answer costs whoever takes it on the main thread
    // (engine/base/HandedCost.h: a string's byte, a byte table's slot),
    // counted against the scheduler's budget of a frame's handed values.
    void setDeliveryCostPerByte(size_t cost) { _deliveryCostPerByte = cost; }
    size_t getDeliveryCostPerByte() const { return _deliveryCostPerByte; }

    // Any thread: the transfer stops at its next progress report (or does
    // not begin) and ends as a failure. For a request whose answer nobody
    // waits for any more, so that it does not keep a worker.
    void cancel() { _cancelled.store(true); }
    bool isCancelled() const { return _cancelled.load(); }

private:
    Type _requestType = Type::UNKNOWN;
    std::string _requestMethodName;
    std::string _url;
    std::vector<char> _requestData;
    std::string _tag;
    void* _userData = nullptr;
    ccHttpRequestCallback _callback;
    std::vector<std::string> _headers;
    size_t _maxResponseSize = 0;
    size_t _deliveryCostPerByte = 1;
    std::atomic<bool> _cancelled{false};
};

} // namespace network
} // namespace cocos2d
