#include "engine/network/HttpClient.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <curl/curl.h>

#include "curl/CurlTransfers.h"
#include "engine/base/EngineServices.h"
#include "engine/base/Log.h"
#include "engine/base/Scheduler.h"

namespace cocos2d {
namespace network {

namespace {

HttpClient* g_httpClient = nullptr;

// The program's end stops the client's workers, should nobody have
// destroyed it (a script that calls os.exit).
void stopWorkersAtExit()
{
    if (g_httpClient)
        g_httpClient->stopWorkers();
}

constexpr const char* kAllowedProtocols = "http,https";
constexpr long kMaxRedirects = 5;

// What a transfer received so far, within the request's bound.
struct BoundedBytes
{
    std::vector<char> bytes;
    size_t limit = 0; // 0: none
    bool overflowed = false;
};

size_t appendBounded(char* data, size_t size, size_t count, void* userData)
{
    auto* target = static_cast<BoundedBytes*>(userData);
    const size_t total = size * count;
    if (target->limit != 0 && total > target->limit - target->bytes.size()) {
        target->overflowed = true;
        return 0; // libcurl ends the transfer with a write error
    }
    target->bytes.insert(target->bytes.end(), data, data + total);
    return total;
}

// What may stop a running transfer: the client's shutdown, or the request
// cancelled by its owner.
struct StopSignals
{
    const std::atomic<bool>* clientStopping;
    const HttpRequest* request;
};

int abortWhenAsked(void* userData, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* stop = static_cast<const StopSignals*>(userData);
    return stop->clientStopping->load() || stop->request->isCancelled() ? 1 : 0;
}

void setBody(CURL* curl, HttpRequest* request)
{
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request->getRequestDataSize()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request->getRequestData() ? request->getRequestData() : "");
}

// False for a request of no known type whose method name cannot be sent: it
// is refused rather than sent as some other request.
bool setMethod(CURL* curl, HttpRequest* request)
{
    switch (request->getRequestType()) {
    case HttpRequest::Type::GET:
        return true;
    case HttpRequest::Type::POST:
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        setBody(curl, request);
        return true;
    case HttpRequest::Type::PUT:
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "PUT");
        setBody(curl, request);
        return true;
    case HttpRequest::Type::DELETE:
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "DELETE");
        return true;
    case HttpRequest::Type::UNKNOWN:
        break;
    }
    const std::string& name = request->getRequestMethodName();
    if (!HttpClient::isMethodName(name))
        return false;
    if (name == "HEAD") {
        // libcurl would otherwise wait for a body that never comes.
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
        return true;
    }
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, name.c_str());
    // Its body, even an empty one: a Content-Length tells the server there is
    // nothing more to wait for.
    setBody(curl, request);
    return true;
}

} // namespace

// The answers that workers have finished, waiting for the main thread.
// Each is handed to the main thread as a function of its own, so that the
// scheduler's budget counts answers and an answer finished during a frame
// waits for a later one.
struct HttpClient::Outbox
{
    struct Ready
    {
        uint64_t ticket;
        HttpResponse* response;
    };
    HttpClient* client;
    std::mutex mutex;
    std::deque<Ready> ready; // under mutex, in the order handed
    uint64_t nextTicket = 0; // under mutex
    bool open = true;        // main thread only
};

namespace {

// What taking an answer costs the main thread: its body, as its request says.
size_t costOf(HttpResponse* response)
{
    const std::vector<char>* body = response->getResponseData();
    const HttpRequest* request = response->getHttpRequest();
    return (body ? body->size() : 0) * (request ? request->getDeliveryCostPerByte() : 1);
}

// An answer that will never reach its callback: the callback goes first,
// since what it holds may hold the request in turn (a script's request
// object holds itself until its answer comes), then the answer.
void dropUndelivered(HttpResponse* response)
{
    if (HttpRequest* request = response->getHttpRequest())
        request->setResponseCallback(nullptr);
    response->release();
}

} // namespace

bool HttpClient::isMethodName(const std::string& name)
{
    if (name.empty())
        return false;
    for (unsigned char c : name) {
        if (std::isalnum(c) == 0 && std::strchr("!#$%&'*+-.^_`|~", c) == nullptr)
            return false;
    }
    return true;
}

HttpClient* HttpClient::getInstance()
{
    if (g_httpClient == nullptr)
        g_httpClient = new HttpClient();
    return g_httpClient;
}

void HttpClient::destroyInstance()
{
    HttpClient* client = g_httpClient;
    g_httpClient = nullptr;
    delete client;
}

HttpClient::HttpClient() : _scheduler(services::scheduler()), _outbox(std::make_shared<Outbox>())
{
    _outbox->client = this;
    static std::once_flag curlReady;
    std::call_once(curlReady, [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        curl_transfers::joinAtExit(stopWorkersAtExit);
    });
    _scheduler->retain();
}

void HttpClient::stopWorkers()
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _stopping = true;
        _abort.store(true);
    }
    _wake.notify_all();
    // A transfer sees the abort at once, not at its next poll.
    curl_transfers::wakeTransfers();
    if (_worker.joinable())
        _worker.join();
    // Transfers still queued end at once: the abort flag stops them.
    _immediates.stop();
}

HttpClient::~HttpClient()
{
    stopWorkers();
    for (HttpResponse* response : _pending)
        dropUndelivered(response);
    _pending.clear();
    std::deque<Outbox::Ready> undelivered;
    {
        std::lock_guard<std::mutex> lock(_outbox->mutex);
        _outbox->open = false;
        undelivered.swap(_outbox->ready);
    }
    for (const Outbox::Ready& waiting : undelivered)
        dropUndelivered(waiting.response);
    // Their functions would find nothing: they leave the queue now.
    _scheduler->removeFunctionsHandedBy(_outbox.get());
    _scheduler->release();
}

void HttpClient::setSSLVerification(const std::string& caFile)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _caFile = caFile;
}

void HttpClient::send(HttpRequest* request)
{
    if (request == nullptr)
        return;
    followCurrentScheduler();
    // Made here, on the main thread: reference counts are not thread-safe.
    auto* response = new HttpResponse(request);
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _pending.push_back(response);
        if (!_worker.joinable())
            _worker = std::thread(&HttpClient::workerLoop, this);
    }
    _wake.notify_one();
}

void HttpClient::sendImmediate(HttpRequest* request)
{
    if (request == nullptr)
        return;
    followCurrentScheduler();
    auto* response = new HttpResponse(request);
    const bool started = _immediates.run([this, response] {
        perform(response);
        deliverLater(response);
    });
    if (!started) {
        response->setErrorBuffer("no thread to run the transfer");
        deliverLater(response);
    }
}

void HttpClient::followCurrentScheduler()
{
    Scheduler* current = services::scheduler();
    Scheduler* previous = nullptr;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (current == _scheduler)
            return;
        current->retain();
        previous = _scheduler;
        _scheduler = current;
        // Answers handed to the previous one follow on this one, each again
        // as a function of its own; one that the previous scheduler still
        // delivers is not delivered twice.
        std::lock_guard<std::mutex> outboxLock(_outbox->mutex);
        for (const Outbox::Ready& waiting : _outbox->ready)
            handOver(waiting.ticket, costOf(waiting.response));
    }
    // No worker can reach the previous scheduler any more: they post under
    // the lock.
    previous->release();
}

void HttpClient::handOver(uint64_t ticket, size_t cost)
{
    std::shared_ptr<Outbox> outbox = _outbox;
    _scheduler->performFunctionInCocosThread([outbox, ticket] { deliver(outbox, ticket); }, cost, outbox.get());
}

void HttpClient::deliverLater(HttpResponse* response)
{
    // Under both locks: answers are handed in the order they are queued.
    std::lock_guard<std::mutex> lock(_mutex);
    std::lock_guard<std::mutex> outboxLock(_outbox->mutex);
    const uint64_t ticket = _outbox->nextTicket++;
    _outbox->ready.push_back({ticket, response});
    handOver(ticket, costOf(response));
}

void HttpClient::deliver(const std::shared_ptr<Outbox>& outbox, uint64_t ticket)
{
    HttpResponse* response = nullptr;
    {
        std::lock_guard<std::mutex> lock(outbox->mutex);
        for (auto it = outbox->ready.begin(); it != outbox->ready.end(); ++it) {
            if (it->ticket == ticket) {
                response = it->response;
                outbox->ready.erase(it);
                break;
            }
        }
    }
    if (response == nullptr)
        return; // delivered already, or dropped with the client
    HttpRequest* request = response->getHttpRequest();
    // A callback may destroy the client: later answers are then dropped.
    if (!outbox->open) {
        dropUndelivered(response);
        return;
    }
    if (request && request->getCallback())
        request->getCallback()(outbox->client, response);
    response->release();
}

void HttpClient::workerLoop()
{
    for (;;) {
        HttpResponse* response = nullptr;
        {
            std::unique_lock<std::mutex> lock(_mutex);
            _wake.wait(lock, [this] { return _stopping || !_pending.empty(); });
            if (_stopping)
                return;
            response = _pending.front();
            _pending.pop_front();
        }
        perform(response);
        deliverLater(response);
    }
}

void HttpClient::perform(HttpResponse* response)
{
    HttpRequest* request = response->getHttpRequest();
    if (_abort.load()) {
        // Still waiting for a worker when the client went away.
        response->setErrorBuffer("the HTTP client was shut down");
        return;
    }
    if (request->isCancelled()) {
        response->setErrorBuffer("the request was cancelled");
        return;
    }
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        response->setErrorBuffer("curl_easy_init failed");
        return;
    }
    std::string caFile;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        caFile = _caFile;
    }
    char errorBuffer[CURL_ERROR_SIZE] = {0};
    BoundedBytes body;
    BoundedBytes header;
    body.limit = header.limit = request->getMaxResponseSize();
    curl_slist* headers = nullptr;
    for (const std::string& line : request->getHeaders())
        headers = curl_slist_append(headers, line.c_str());

    curl_easy_setopt(curl, CURLOPT_URL, request->getUrl());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(_timeoutForConnect.load()));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(_timeoutForRead.load()));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBounded);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, appendBounded);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &header);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, abortWhenAsked);
    StopSignals stop{&_abort, request};
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &stop);
    if (headers)
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    if (!setMethod(curl, request)) {
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);
        response->setErrorBuffer("request method refused");
        return;
    }

    const CURLcode code = curl_easy_perform(curl);
    const std::string refused = curl_transfers::certificateFailure(curl, code, errorBuffer);
    if (!refused.empty())
        log("-----HttpClient: %s----", refused.c_str());
    long status = -1;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);

    response->setResponseCode(status);
    if (body.overflowed || header.overflowed) {
        char text[96];
        std::snprintf(text, sizeof text, "response larger than %zu bytes", request->getMaxResponseSize());
        // Without its query, where sessions and tokens travel.
        const std::string url(request->getUrl());
        log("-----HttpClient: %s refused: %s----", url.substr(0, url.find_first_of("?#")).c_str(), text);
        response->setErrorBuffer(text);
        return;
    }
    response->setResponseData(std::move(body.bytes));
    response->setResponseHeader(std::move(header.bytes));
    if (code != CURLE_OK) {
        response->setErrorBuffer(errorBuffer[0] ? errorBuffer : curl_easy_strerror(code));
        return;
    }
    response->setCompleted(true);
    if (status < 200 || status > 299) {
        char text[64];
        std::snprintf(text, sizeof text, "HTTP status %ld", status);
        response->setErrorBuffer(text);
        return;
    }
    response->setSucceed(true);
}

} // namespace network
} // namespace cocos2d
