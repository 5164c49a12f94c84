/*
 * Runs one HTTP transfer per request on a shared pool of worker threads and reports the outcome on
 * the main thread. The setters prepare a curl handle until start() hands the request to a worker;
 * from then on the handle belongs to runTransfer, which frees it and ends in finishTransfer. Two
 * atomics link the threads: _state holds the outcome that scripts see, _transferState whether a
 * worker still uses the object (0 not started, 1 running, 2 ended). update() polls _state and
 * sends the events; checkTransferDone then waits for the worker and drops the reference taken by
 * start().
 */
#include "extensions/http/HTTPRequest.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>

#include "curl/CurlTransfers.h"
#include "engine/2d/Director.h"
#include "engine/base/Log.h"
#include "engine/base/Scheduler.h"
#include "engine/platform/LoggedFileWrite.h"
#include "engine/network/TransferWorkers.h"
#include "script/LuaCallback.h"
#include "script/LuaEngine.h"

namespace cocos2d {
namespace extra {

namespace {

constexpr const char* kAllowedProtocols = "http,https";
constexpr size_t kBufferStep = 32768;
constexpr long kDefaultTimeoutSeconds = 10;

// libcurl's global set-up is not thread-safe: it runs once, on the main
// thread, before the first worker can start.
void initialiseCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A byte count for the event table: truncated, and held to the int range
// (a cast of a larger double would be undefined).
int eventInt(double value)
{
    // NaN fails this test as well and gives 0. Otherwise 1536.9 becomes 1536 and 3000000000
    // becomes INT_MAX.
    if (!(value > 0))
        return 0;
    return value < static_cast<double>(INT_MAX) ? static_cast<int>(value) : INT_MAX;
}

// Set while stopTransfers ends every transfer.
std::atomic<bool> g_stoppingTransfers{false};

// The workers all requests share. At exit they are stopped like at
// shutdown, should nobody have done so.
struct SharedWorkers
{
    network::TransferWorkers workers{"HTTPRequest", HTTPRequest::kTransferWorkers, HTTPRequest::kKeptWorkers};
    ~SharedWorkers()
    {
        // The flag comes before stop(), so running transfers give up at their next progress
        // callback and waiting ones do not begin; otherwise stop() would meet transfers that run
        // their full time.
        g_stoppingTransfers.store(true);
        workers.stop();
    }
};

network::TransferWorkers& transferWorkers()
{
    static SharedWorkers shared;
    return shared.workers;
}

// Main thread: the requests whose transfer holds a reference on them. The
// frame after a worker ends gives it back (checkTransferDone); at the
// program's end, when no frame comes, endTransfers does.
std::set<HTTPRequest*>& requestsHeldByTransfers()
{
    static std::set<HTTPRequest*> held;
    return held;
}

} // namespace

HTTPRequest* HTTPRequest::createWithUrl(int listener, const char* url, int method)
{
    auto* request = new HTTPRequest();
    return autoreleaseIfInitialised(request, request->init(listener, nullptr, url, method));
}

HTTPRequest* HTTPRequest::createWithUrl(HTTPRequestObserver* observer, const char* url, int method)
{
    auto* request = new HTTPRequest();
    return autoreleaseIfInitialised(request, request->init(0, observer, url, method));
}

bool HTTPRequest::init(int listener, HTTPRequestObserver* observer, const char* url, int method)
{
    // Stored before curl can fail, so the destructor releases the listener even for a request that
    // never got a handle. 0 means no listener.
    _listener = listener;
    _observer = observer;
    initialiseCurlOnce();
    _curl = curl_easy_init();
    if (!_curl)
        return false;
    curl_easy_setopt(_curl, CURLOPT_URL, url ? url : "");
    curl_easy_setopt(_curl, CURLOPT_USERAGENT, "libcurl");
    curl_easy_setopt(_curl, CURLOPT_CONNECTTIMEOUT, kDefaultTimeoutSeconds);
    curl_easy_setopt(_curl, CURLOPT_TIMEOUT, kDefaultTimeoutSeconds);
    // Without this libcurl may use signals for timeouts during name resolution, which does not
    // work in a program with several threads.
    curl_easy_setopt(_curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(_curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(_curl, CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
    // Redirects are followed and have a protocol list of their own; without it a Location header
    // could lead to a scheme that the first URL may not use.
    curl_easy_setopt(_curl, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
    curl_easy_setopt(_curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(_curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (method == kCCHTTPRequestMethodPOST) {
        curl_easy_setopt(_curl, CURLOPT_POST, 1L);
        // An empty body is set at once, because a POST without data makes libcurl ask its read
        // callback for the body, by default from standard input. The size comes first, as
        // COPYPOSTFIELDS copies according to it.
        curl_easy_setopt(_curl, CURLOPT_POSTFIELDSIZE, 0L);
        curl_easy_setopt(_curl, CURLOPT_COPYPOSTFIELDS, "");
    }
    return true;
}

HTTPRequest::~HTTPRequest()
{
    _state.store(kCCHTTPRequestStateCleared);
    std::free(_responseBuffer);
    if (_curl)
        curl_easy_cleanup(_curl);
    if (_form)
        curl_mime_free(_form);
    binding_support::releaseHandler(_listener);
}

bool HTTPRequest::configurable(const char* operation) const
{
    // The order of the test matters: once _transferState is 1 the worker owns _curl and sets it to
    // null, so the pointer may be read only while the state is 0. The setters and start() all pass
    // through here, which makes a request good for a single transfer.
    if (_transferState.load(std::memory_order_acquire) == 0 && _curl)
        return true;
    cocos2d::log("HTTPRequest::%s after start is ignored", operation);
    return false;
}

void HTTPRequest::setRequestUrl(const char* url)
{
    if (!configurable("setRequestUrl"))
        return;
    _url = url ? url : "";
    curl_easy_setopt(_curl, CURLOPT_URL, _url.c_str());
}

void HTTPRequest::addRequestHeader(const char* header)
{
    if (header && configurable("addRequestHeader"))
        _headers.emplace_back(header);
}

void HTTPRequest::addPOSTValue(const char* key, const char* value)
{
    if (key && configurable("addPOSTValue"))
        _postFields[key] = value ? value : "";
}

void HTTPRequest::setPOSTData(const char* data, size_t length)
{
    if (!configurable("setPOSTData"))
        return;
    // Raw data replaces the form values collected so far, even when data is null or empty and no
    // new body follows. Values added later win again, since runTransfer builds its body from them
    // last.
    _postFields.clear();
    if (!data)
        return;
    if (length == 0)
        length = std::strlen(data);
    if (length == 0)
        return;
    // POSTFIELDS keeps only the pointer, so the bytes live in the member _postData and must not
    // change until the transfer ends.
    _postData.assign(data, length);
    curl_easy_setopt(_curl, CURLOPT_POST, 1L);
    curl_easy_setopt(_curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(length));
    curl_easy_setopt(_curl, CURLOPT_POSTFIELDS, _postData.data());
}

void HTTPRequest::addFormContents(const char* name, const char* value)
{
    if (!name || !value || !configurable("addFormContents"))
        return;
    if (!_form)
        _form = curl_mime_init(_curl);
    curl_mimepart* part = curl_mime_addpart(_form);
    curl_mime_name(part, name);
    curl_mime_data(part, value, CURL_ZERO_TERMINATED);
}

void HTTPRequest::addFormFile(const char* name, const char* filePath, const char* contentType)
{
    // libcurl refuses a part without a content type: such a part stays out.
    if (!name || !filePath || !contentType || !configurable("addFormFile"))
        return;
    if (!_form)
        _form = curl_mime_init(_curl);
    curl_mimepart* part = curl_mime_addpart(_form);
    curl_mime_name(part, name);
    curl_mime_filedata(part, filePath);
    curl_mime_type(part, contentType);
}

void HTTPRequest::setCookieString(const char* cookies)
{
    if (configurable("setCookieString"))
        curl_easy_setopt(_curl, CURLOPT_COOKIE, cookies ? cookies : "");
}

void HTTPRequest::setAcceptEncoding(int acceptEncoding)
{
    if (!configurable("setAcceptEncoding"))
        return;
    const char* encoding = "identity";
    if (acceptEncoding == kCCHTTPRequestAcceptEncodingGzip)
        encoding = "gzip";
    else if (acceptEncoding == kCCHTTPRequestAcceptEncodingDeflate)
        encoding = "deflate";
    curl_easy_setopt(_curl, CURLOPT_ACCEPT_ENCODING, encoding);
}

void HTTPRequest::setTimeout(int seconds)
{
    if (!configurable("setTimeout"))
        return;
    // The same number bounds the connecting phase and the whole transfer. For libcurl a total of 0
    // means no limit.
    curl_easy_setopt(_curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(seconds));
    curl_easy_setopt(_curl, CURLOPT_TIMEOUT, static_cast<long>(seconds));
}

void HTTPRequest::stopTransfers()
{
    // Set before the wake-up, so that a woken transfer finds the flag in its progress callback and
    // aborts. It is cleared after stop(), or later transfers would end as aborted without
    // beginning.
    g_stoppingTransfers.store(true);
    // A transfer sees the stop at once, not at its next poll.
    curl_transfers::wakeTransfers();
    transferWorkers().stop();
    g_stoppingTransfers.store(false);
}

void HTTPRequest::endTransfers()
{
    stopTransfers();
    // Every worker has ended, and no frame comes to end their requests: the
    // references their transfers held go now, with no final event.
    std::set<HTTPRequest*> held;
    // The set is emptied by a swap first because releaseTransferReference erases from it, which
    // would invalidate the iterator of a loop over the live set.
    held.swap(requestsHeldByTransfers());
    for (HTTPRequest* request : held)
        request->releaseTransferReference();
}

void HTTPRequest::releaseTransferReference()
{
    // Done while the pointer is still valid: release() below can delete the request, so it is the
    // last statement and nothing may touch a member after it.
    requestsHeldByTransfers().erase(this);
    // The scheduler holds no reference on its targets.
    if (Director::hasInstance())
        Director::getInstance()->getScheduler()->unscheduleAllForTarget(this);
    release();
}

bool HTTPRequest::start()
{
    if (!configurable("start"))
        return false;
    _maxResponseSize = s_maxResponseSize;
    _maxDecodedSize = s_maxDecodedSize;
    // Both states are set before the worker can run; set afterwards, they could overwrite the end
    // that a fast worker had already stored.
    _state.store(kCCHTTPRequestStateInProgress, std::memory_order_release);
    _transferState.store(1, std::memory_order_release);
    retain(); // dropped by checkTransferDone once the worker has ended
    requestsHeldByTransfers().insert(this);

    curl_easy_setopt(_curl, CURLOPT_HTTP_CONTENT_DECODING, 1L);
    curl_easy_setopt(_curl, CURLOPT_WRITEFUNCTION, appendResponseData);
    curl_easy_setopt(_curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(_curl, CURLOPT_HEADERFUNCTION, appendResponseHeader);
    curl_easy_setopt(_curl, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(_curl, CURLOPT_XFERINFOFUNCTION, onTransferProgress);
    curl_easy_setopt(_curl, CURLOPT_XFERINFODATA, this);
    // libcurl leaves the progress callback off by default; without it neither cancel() nor a stop
    // would end a running transfer.
    curl_easy_setopt(_curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(_curl, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(_curl, CURLOPT_MAXREDIRS, s_maxRedirects);
    curl_easy_setopt(_curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(_maxResponseSize));

    // The reference taken above keeps the object alive until the worker ends.
    if (!transferWorkers().run([this] { runTransfer(); })) {
        cocos2d::log("HTTPRequest: no thread could start to run the transfer");
        // The failure takes the ordinary way: update() finds the failed state and reports it, and
        // checkTransferDone drops the reference. start() therefore still returns true.
        finishTransfer(CURLE_FAILED_INIT, "the transfer thread could not start");
    }
    Director::getInstance()->getScheduler()->scheduleUpdate(this, 0, false);
    return true;
}

void HTTPRequest::cancel()
{
    _observer = nullptr;
    int expected = kCCHTTPRequestStateIdle;
    // Only an idle or running request can be cancelled; a final state stays. The atomic exchange
    // settles the race with finishTransfer on the worker. _cancelled is set just for a transfer
    // under way, so that update() reports "cancelled" even after the worker has replaced the
    // state. The worker itself goes on until its next progress callback. The observer was dropped
    // above and hears nothing more.
    if (!_state.compare_exchange_strong(expected, kCCHTTPRequestStateCancelled)) {
        expected = kCCHTTPRequestStateInProgress;
        if (_state.compare_exchange_strong(expected, kCCHTTPRequestStateCancelled))
            _cancelled = true;
    }
}

void HTTPRequest::runTransfer()
{
    std::string body;
    if (!_postFields.empty()) {
        for (const auto& field : _postFields) {
            char* key = curl_easy_escape(_curl, field.first.data(), static_cast<int>(field.first.size()));
            char* value = curl_easy_escape(_curl, field.second.data(), static_cast<int>(field.second.size()));
            // A field with key "q" and value "a b" adds "q=a%20b&" to the body.
            if (key && value)
                body.append(key).append("=").append(value).append("&");
            curl_free(key);
            curl_free(value);
        }
        curl_easy_setopt(_curl, CURLOPT_POST, 1L);
        // The size set for raw POST data must not govern this body.
        curl_easy_setopt(_curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(_curl, CURLOPT_COPYPOSTFIELDS, body.c_str());
    }
    curl_slist* headers = nullptr;
    for (const std::string& line : _headers)
        headers = curl_slist_append(headers, line.c_str());
    if (_form)
        curl_easy_setopt(_curl, CURLOPT_MIMEPOST, _form);
    // libcurl copies neither this list nor the error buffer set below, so both have to last until
    // the handle is cleaned up.
    curl_easy_setopt(_curl, CURLOPT_HTTPHEADER, headers);

    char errorBuffer[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(_curl, CURLOPT_ERRORBUFFER, errorBuffer);
    // Transfers still waiting at shutdown do not begin.
    const CURLcode code =
        g_stoppingTransfers.load() ? CURLE_ABORTED_BY_CALLBACK : curl_easy_perform(_curl);
    const std::string refused = curl_transfers::certificateFailure(_curl, code, errorBuffer);
    if (!refused.empty())
        cocos2d::log("HTTPRequest: %s", refused.c_str());

    // Status and cookies are read from the handle, so they have to be fetched before
    // curl_easy_cleanup.
    curl_easy_getinfo(_curl, CURLINFO_RESPONSE_CODE, &_responseCode);
    curl_slist* cookies = nullptr;
    if (curl_easy_getinfo(_curl, CURLINFO_COOKIELIST, &cookies) == CURLE_OK && cookies) {
        _responseCookies.clear();
        for (curl_slist* line = cookies; line; line = line->next)
            _responseCookies.append(line->data).append("\n");
        curl_slist_free_all(cookies);
    }
    curl_easy_cleanup(_curl);
    _curl = nullptr;
    if (_form) {
        curl_mime_free(_form);
        _form = nullptr;
    }
    curl_slist_free_all(headers);
    endTransfer(code);
}

void HTTPRequest::endTransfer(CURLcode code)
{
    if (_overLimit || code == CURLE_FILESIZE_EXCEEDED) {
        // What arrived is a part only, of something too large to keep: its
        // status goes with it.
        cocos2d::log("HTTPRequest: the response passed its cap (%zu bytes received, %zu decoded); the transfer failed",
                     _maxResponseSize, _maxDecodedSize);
        _responseCode = 0;
        std::free(_responseBuffer);
        _responseBuffer = nullptr;
        _responseBufferCapacity = 0;
        _responseDataLength = 0;
        std::vector<std::string>().swap(_responseHeaders);
    }
    finishTransfer(code, code != CURLE_OK ? curl_easy_strerror(code) : "");
}

// Feeds a ready-made reply through the same callbacks as a real transfer, on the calling thread.
// It takes no reference and schedules no update(), so no event follows. True means that the reply
// was processed, not that it was accepted: one that passes the caps ends in the failed state.
bool HTTPRequest::receiveReply(long responseCode, const std::vector<std::string>& headerLines,
                               const std::vector<std::string>& bodyPieces)
{
    if (!configurable("receiveReply"))
        return false;
    _maxResponseSize = s_maxResponseSize;
    _maxDecodedSize = s_maxDecodedSize;
    _state.store(kCCHTTPRequestStateInProgress, std::memory_order_release);
    _transferState.store(1, std::memory_order_release);
    // libcurl stops at the first callback that takes less than it was given.
    CURLcode code = CURLE_OK;
    for (const std::string& line : headerLines) {
        std::string copy = line;
        if (appendResponseHeader(copy.data(), 1, copy.size(), this) != copy.size()) {
            code = CURLE_WRITE_ERROR;
            break;
        }
    }
    for (size_t i = 0; code == CURLE_OK && i < bodyPieces.size(); ++i) {
        std::string copy = bodyPieces[i];
        if (appendResponseData(copy.data(), 1, copy.size(), this) != copy.size())
            code = CURLE_WRITE_ERROR;
    }
    _responseCode = responseCode;
    endTransfer(code);
    return true;
}

void HTTPRequest::finishTransfer(int errorCode, const std::string& message)
{
    // Code and message are written before the release stores, so a thread that sees the final
    // state through an acquire load also sees them and the response. _transferState goes last: at
    // 2 the main thread may drop its reference, after which the worker must not touch the object.
    _errorCode = errorCode;
    _errorMessage = message;
    // The final state replaces "in progress" and a cancel alike: a worker
    // that outlives a cancel stores how its transfer really ended.
    _state.store(errorCode != 0 ? kCCHTTPRequestStateFailed : kCCHTTPRequestStateCompleted,
                 std::memory_order_release);
    _transferState.store(2, std::memory_order_release);
}

size_t HTTPRequest::appendResponseData(char* data, size_t size, size_t count, void* self)
{
    auto* request = static_cast<HTTPRequest*>(self);
    const size_t n = size * count;
    // Subtracting instead of adding avoids an overflow, and the difference cannot wrap, because
    // the stored length never exceeds the cap. With a cap of 100 and 90 bytes held, 10 more fit
    // and 11 are refused.
    if (n > request->_maxDecodedSize - request->_responseDataLength) {
        request->_overLimit = true;
        return 0; // libcurl ends the transfer with a write error
    }
    const size_t needed = request->_responseDataLength + n + 1;
    if (request->_responseBufferCapacity < needed) {
        // Whole 32 KiB steps, at least doubling: a large body costs a few
        // reallocations, not one per step.
        const size_t wanted = std::max(needed, request->_responseBufferCapacity * 2);
        // A first piece of 1000 bytes needs 1001 and gets 32768. With 32000 bytes held, another
        // 1000 need 33001; doubling asks for 65536, which is already two whole steps.
        const size_t capacity = (wanted + kBufferStep - 1) / kBufferStep * kBufferStep;
        char* grown = static_cast<char*>(std::realloc(request->_responseBuffer, capacity));
        if (!grown)
            return 0; // libcurl ends the transfer with a write error
        request->_responseBuffer = grown;
        request->_responseBufferCapacity = capacity;
    }
    std::memcpy(request->_responseBuffer + request->_responseDataLength, data, n);
    request->_responseDataLength += n;
    // Keeps the buffer a C string, as getResponseString needs; the + 1 in `needed` reserves the
    // byte, and the length does not count it.
    request->_responseBuffer[request->_responseDataLength] = '\0';
    return n;
}

size_t HTTPRequest::appendResponseHeader(char* data, size_t size, size_t count, void* self)
{
    auto* request = static_cast<HTTPRequest*>(self);
    const size_t n = size * count;
    // Header bytes are summed over all responses of the transfer, those of redirects included, and
    // held to the cap for received bytes.
    request->_headerBytes += n;
    if (request->_headerBytes > request->_maxResponseSize) {
        request->_overLimit = true;
        return 0;
    }
    request->_responseHeaders.emplace_back(data, n);
    return n;
}

int HTTPRequest::onTransferProgress(void* self, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                                    curl_off_t ulnow)
{
    auto* request = static_cast<HTTPRequest*>(self);
    request->_dltotal.store(static_cast<double>(dltotal), std::memory_order_relaxed);
    request->_dlnow.store(static_cast<double>(dlnow), std::memory_order_relaxed);
    request->_ultotal.store(static_cast<double>(ultotal), std::memory_order_relaxed);
    request->_ulnow.store(static_cast<double>(ulnow), std::memory_order_relaxed);
    // Bytes as they came over the wire, before any decoding.
    if (dlnow > 0 && static_cast<size_t>(dlnow) > request->_maxResponseSize) {
        request->_overLimit = true;
        return 1;
    }
    if (g_stoppingTransfers.load())
        return 1;
    return request->_state.load(std::memory_order_acquire) == kCCHTTPRequestStateCancelled ? 1 : 0;
}

void HTTPRequest::update(float)
{
    const int state = _state.load(std::memory_order_acquire);
    if (state == kCCHTTPRequestStateInProgress) {
        if (_listener != 0)
            sendEvent("progress", true);
        return;
    }
    Scheduler* scheduler = Director::getInstance()->getScheduler();
    // Ends the calls of update(), so the final event is sent once. The state may be "cancelled"
    // while the worker still runs; checkTransferDone, tried every frame, keeps the reference until
    // the worker has ended. That reference also keeps the object alive through the callbacks
    // below.
    scheduler->unscheduleAllForTarget(this);
    if (_transferState.load(std::memory_order_acquire) != 0)
        scheduler->schedule(CC_SCHEDULE_SELECTOR(HTTPRequest::checkTransferDone), this, 0, false);
    if (_observer) {
        if (state == kCCHTTPRequestStateCompleted)
            _observer->onRequestCompleted(this);
        else
            _observer->onRequestFailed(this);
    }
    if (_listener != 0) {
        const char* name = "unknown";
        if (state == kCCHTTPRequestStateCompleted)
            name = "completed";
        else if (state == kCCHTTPRequestStateCancelled)
            name = "cancelled";
        else if (state == kCCHTTPRequestStateFailed)
            name = "failed";
        // The worker may have stored how its transfer ended before this
        // frame: a cancel is still what the listener hears.
        if (_cancelled)
            name = "cancelled";
        sendEvent(name, false);
    }
}

void HTTPRequest::sendEvent(const char* name, bool withProgress)
{
    script_value_dict event;
    event["name"] = script_value::fromString(name);
    if (withProgress) {
        // Here "total" carries the size libcurl expects, 0 while it is unknown, and "dltotal" the
        // bytes received so far.
        event["total"] = script_value::fromInt(eventInt(_dltotal.load(std::memory_order_relaxed)));
        event["dltotal"] = script_value::fromInt(eventInt(_dlnow.load(std::memory_order_relaxed)));
    }
    event["request"] = script_value::fromObject(this, kLuaType);
    LuaStack* stack = LuaEngine::getInstance()->getLuaStack();
    stack->clean();
    stack->pushValueDict(event);
    stack->executeFunctionByHandler(_listener, 1);
}

void HTTPRequest::checkTransferDone(float)
{
    if (_transferState.load(std::memory_order_acquire) == 1)
        return;
    releaseTransferReference();
}

std::string HTTPRequest::getResponseHeadersString() const
{
    std::string all;
    if (!responseReady())
        return all;
    for (const std::string& line : _responseHeaders)
        all += line;
    return all;
}

std::string HTTPRequest::getResponseString() const
{
    return responseReady() && _responseBuffer ? std::string(_responseBuffer) : std::string();
}

// The caller owns the copy and releases it with free(). Null with length 0 covers a response that
// is not ready, an empty body and failed memory.
void* HTTPRequest::getResponseData(size_t* length) const
{
    *length = 0;
    if (!responseReady() || !_responseBuffer || _responseDataLength == 0)
        return nullptr;
    void* copy = std::malloc(_responseDataLength);
    if (copy) {
        std::memcpy(copy, _responseBuffer, _responseDataLength);
        *length = _responseDataLength;
    }
    return copy;
}

int HTTPRequest::saveResponseData(const char* path) const
{
    if (!path) {
        cocos2d::log("HTTPRequest::saveResponseData: cannot write %s", "(no path)");
        return 0;
    }
    // Replaced whole, so a script never reads back a file cut short.
    const size_t length = getResponseDataLength();
    // An empty body is written as well but answers 0, like a failed write.
    return cocos2d::writeFileAtomically(path, getResponseDataBytes(), length) ? static_cast<int>(length) : 0;
}

} // namespace extra
} // namespace cocos2d
