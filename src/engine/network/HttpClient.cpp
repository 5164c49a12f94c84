#include "engine/network/HttpClient.h"

#include <cstdio>
#include <mutex>

#include <curl/curl.h>

#include "engine/base/Director.h"
#include "engine/base/Scheduler.h"

namespace cocos2d {
namespace network {

namespace {

HttpClient* g_httpClient = nullptr;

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

int abortWhenAsked(void* userData, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<std::atomic<bool>*>(userData)->load() ? 1 : 0;
}

void setMethod(CURL* curl, HttpRequest* request)
{
    const HttpRequest::Type type = request->getRequestType();
    const bool hasBody = type == HttpRequest::Type::POST || type == HttpRequest::Type::PUT;
    if (type == HttpRequest::Type::POST)
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
    else if (type == HttpRequest::Type::PUT)
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "PUT");
    else if (type == HttpRequest::Type::DELETE)
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "DELETE");
    if (hasBody) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request->getRequestDataSize()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request->getRequestData() ? request->getRequestData() : "");
    }
}

} // namespace

// Hands one response to the main thread; releases it whether or not it was
// delivered.
struct HttpClient::Delivery
{
    Delivery(HttpClient* client, HttpResponse* response, std::shared_ptr<bool> alive)
        : client(client), response(response), alive(std::move(alive))
    {
    }
    ~Delivery() { response->release(); }
    Delivery(const Delivery&) = delete;
    Delivery& operator=(const Delivery&) = delete;

    void deliver()
    {
        if (!*alive)
            return;
        HttpRequest* request = response->getHttpRequest();
        if (request && request->getCallback())
            request->getCallback()(client, response);
    }

    HttpClient* client;
    HttpResponse* response;
    std::shared_ptr<bool> alive;
};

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

HttpClient::HttpClient()
    : _scheduler(Director::getInstance()->getScheduler()), _alive(std::make_shared<bool>(true))
{
    static std::once_flag curlReady;
    std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    _scheduler->retain();
}

HttpClient::~HttpClient()
{
    *_alive = false;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _stopping = true;
        _abort.store(true);
    }
    _wake.notify_all();
    if (_worker.joinable())
        _worker.join();
    std::vector<Immediate> immediates;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        immediates.swap(_immediates);
    }
    for (Immediate& immediate : immediates)
        immediate.thread.join();
    for (HttpResponse* response : _pending)
        response->release();
    _pending.clear();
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
    auto* response = new HttpResponse(request);
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard<std::mutex> lock(_mutex);
    // Threads that finished are joined here, so that they do not pile up.
    for (auto it = _immediates.begin(); it != _immediates.end();) {
        if (it->done->load()) {
            it->thread.join();
            it = _immediates.erase(it);
        } else {
            ++it;
        }
    }
    _immediates.push_back({std::thread([this, response, done] {
                               perform(response);
                               deliverLater(response);
                               done->store(true);
                           }),
                           done});
}

void HttpClient::deliverLater(HttpResponse* response)
{
    auto delivery = std::make_shared<Delivery>(this, response, _alive);
    _scheduler->performFunctionInCocosThread([delivery] { delivery->deliver(); });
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
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &_abort);
    if (headers)
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    setMethod(curl, request);

    const CURLcode code = curl_easy_perform(curl);
    long status = -1;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);

    response->setResponseCode(status);
    if (body.overflowed || header.overflowed) {
        char text[96];
        std::snprintf(text, sizeof text, "response larger than %zu bytes", request->getMaxResponseSize());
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
