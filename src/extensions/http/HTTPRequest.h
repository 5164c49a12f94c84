#pragma once
// One HTTP transfer with libcurl on a worker thread of its own, reported on
// the main thread: a "progress" event every frame while it runs, then one
// final event ("completed", "cancelled", "failed") to the Lua listener or the
// native observer. Only http and https are spoken (redirects too), and TLS
// peers and host names are verified. Each transfer runs at once on a worker
// of its own, up to kTransferWorkers at once (later ones wait for one to
// end); the bytes received, the decoded body and the redirects followed are
// capped (settings below), and a transfer past a cap fails and keeps nothing
// of its response.
//
// Threads: creation, configuration, start, cancel, the frame updates, the
// accessors and destruction run on the main thread; the transfer and its
// callbacks on the worker. The worker writes the response and error fields,
// then publishes the final state and last the transfer state (release
// ordering); the main thread reads those fields once it has seen either
// (acquire), so the final event always finds them.

#include <atomic>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "engine/base/Ref.h"

namespace cocos2d {
namespace extra {

class HTTPRequest;

class HTTPRequestObserver
{
public:
    virtual ~HTTPRequestObserver() = default;
    virtual void onRequestCompleted(HTTPRequest* request) = 0;
    virtual void onRequestFailed(HTTPRequest* request) = 0;
};

enum
{
    kCCHTTPRequestMethodGET = 0,
    kCCHTTPRequestMethodPOST = 1,
};

enum
{
    kCCHTTPRequestAcceptEncodingIdentity = 0,
    kCCHTTPRequestAcceptEncodingGzip = 1,
    kCCHTTPRequestAcceptEncodingDeflate = 2,
};

enum
{
    kCCHTTPRequestStateIdle = 0,
    kCCHTTPRequestStateCleared = 1,
    kCCHTTPRequestStateInProgress = 2,
    kCCHTTPRequestStateCompleted = 3,
    kCCHTTPRequestStateCancelled = 4,
    kCCHTTPRequestStateFailed = 5,
};

class HTTPRequest : public Ref
{
public:
    // The Lua class name under which requests reach scripts.
    static constexpr const char* kLuaType = "HTTPRequest";

    // Autoreleased; null when libcurl gives no handle. A null URL is taken as
    // "" (the transfer then fails). Method 1 is POST, anything else GET.
    static HTTPRequest* createWithUrl(int listener, const char* url, int method);
    static HTTPRequest* createWithUrl(HTTPRequestObserver* observer, const char* url, int method);

    ~HTTPRequest() override;

    // Configuration: before start only (afterwards it is ignored with a log
    // line). A null URL, POST value or cookie text is taken as ""; a call
    // given any other null text changes nothing.
    void setRequestUrl(const char* url);
    std::string getRequestUrl() const { return _url; }
    void addRequestHeader(const char* header);
    void addPOSTValue(const char* key, const char* value);
    // length 0: up to the first zero byte. Empties the POST values.
    void setPOSTData(const char* data, size_t length = 0);
    void addFormContents(const char* name, const char* value);
    void addFormFile(const char* name, const char* filePath, const char* contentType);
    void setCookieString(const char* cookies);
    void setAcceptEncoding(int acceptEncoding);
    void setTimeout(int seconds);

    // Caps for requests started from now on. Bytes received (headers and
    // body, as sent): 16 MiB; the body once decoded (gzip, deflate): 32 MiB;
    // redirects followed: 10.
    static void setMaxResponseSize(size_t bytes) { s_maxResponseSize = bytes; }
    static size_t getMaxResponseSize() { return s_maxResponseSize; }
    static void setMaxDecodedSize(size_t bytes) { s_maxDecodedSize = bytes; }
    static size_t getMaxDecodedSize() { return s_maxDecodedSize; }
    static void setMaxRedirects(long redirects) { s_maxRedirects = redirects; }
    static long getMaxRedirects() { return s_maxRedirects; }
    static constexpr size_t kTransferWorkers = 64;
    // Workers kept while idle; the others end after a while without work.
    static constexpr size_t kKeptWorkers = 8;

    // Main thread, at shutdown: transfers running or waiting end at once (as
    // failed) and the workers are joined. Requests started later run again.
    static void stopTransfers();
    // Main thread, at the program's end, when no frame comes again:
    // stopTransfers, then each request gets back the reference its transfer
    // held on it (which a frame gives back otherwise), without its final
    // event.
    static void endTransfers();

    // Starts the transfer (on a worker) and the frame updates; false only
    // when the request was started already.
    bool start();
    void cancel();

    int getState() const { return _state.load(std::memory_order_acquire); }
    int getTransferState() const { return _transferState.load(std::memory_order_acquire); }
    // The response accessors answer what arrived once the worker has ended,
    // and nothing (0, "") while it runs: its fields are its own until then.
    int getResponseStatusCode() const { return responseReady() ? static_cast<int>(_responseCode) : 0; }
    std::string getResponseHeadersString() const;
    // Up to the first zero byte.
    std::string getResponseString() const;
    const char* getResponseDataBytes() const { return responseReady() && _responseBuffer ? _responseBuffer : ""; }
    size_t getResponseDataLength() const { return responseReady() ? _responseDataLength : 0; }
    // A malloc'ed copy (free() it) and its length; null when nothing arrived.
    void* getResponseData(size_t* length) const;
    // Replaces the file whole with the bytes held (writeFileAtomically): their
    // number, or 0 (with a log line, the old file kept) when it cannot.
    int saveResponseData(const char* path) const;
    std::string getCookieString() const { return responseReady() ? _responseCookies : std::string(); }
    int getErrorCode() const { return responseReady() ? _errorCode : 0; }
    std::string getErrorMessage() const { return responseReady() ? _errorMessage : std::string(); }
    HTTPRequestObserver* getObserver() const { return _observer; }

    // The frame poll (scheduled by start).
    virtual void update(float dt);

    // In place of start, a reply as libcurl hands one over (header lines,
    // body pieces, the status), taken in under the caps in force, without a
    // connection, thread or events; the request then ends as its transfer
    // would. False when the request was started already.
    bool receiveReply(long responseCode, const std::vector<std::string>& headerLines,
                      const std::vector<std::string>& bodyPieces);

private:
    static inline size_t s_maxResponseSize = 16 * 1024 * 1024;
    static inline size_t s_maxDecodedSize = 32 * 1024 * 1024;
    static inline long s_maxRedirects = 10;

    HTTPRequest() = default;
    bool init(int listener, HTTPRequestObserver* observer, const char* url, int method);
    bool configurable(const char* operation) const;
    bool responseReady() const
    {
        if (_transferState.load(std::memory_order_acquire) != 1)
            return true;
        const int state = _state.load(std::memory_order_acquire);
        return state == kCCHTTPRequestStateCompleted || state == kCCHTTPRequestStateFailed;
    }
    void runTransfer();
    void finishTransfer(int errorCode, const std::string& message);
    // Drops what arrived when a cap refused it, then finishes.
    void endTransfer(CURLcode code);
    void checkTransferDone(float dt);
    // Gives back the reference start took for the transfer, once its worker
    // has ended, and stops the frame updates.
    void releaseTransferReference();
    void sendEvent(const char* name, bool withProgress);

    static size_t appendResponseData(char* data, size_t size, size_t count, void* self);
    static size_t appendResponseHeader(char* data, size_t size, size_t count, void* self);
    static int onTransferProgress(void* self, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                                  curl_off_t ulnow);

    std::string _url;
    HTTPRequestObserver* _observer = nullptr;
    int _listener = 0;
    std::atomic<int> _transferState{0}; // 0 not started, 1 running, 2 finished
    CURL* _curl = nullptr;
    curl_mime* _form = nullptr;
    std::atomic<int> _state{kCCHTTPRequestStateIdle};
    // Main thread: cancel stopped the running transfer, whatever state its
    // worker stores at its end.
    bool _cancelled = false;
    int _errorCode = 0;
    std::string _errorMessage;
    std::map<std::string, std::string> _postFields;
    std::vector<std::string> _headers;
    std::string _postData;
    long _responseCode = 0;
    std::vector<std::string> _responseHeaders;
    char* _responseBuffer = nullptr;
    size_t _responseBufferCapacity = 0;
    size_t _responseDataLength = 0;
    std::string _responseCookies;
    // Taken from the settings at start; the worker's while it runs.
    size_t _maxResponseSize = 0;
    size_t _maxDecodedSize = 0;
    size_t _headerBytes = 0;
    bool _overLimit = false;
    std::atomic<double> _dltotal{0};
    std::atomic<double> _dlnow{0};
    std::atomic<double> _ultotal{0};
    std::atomic<double> _ulnow{0};
};

} // namespace extra
} // namespace cocos2d
