// One HTTPRequest transfer of a 20 MB body over loopback (worker thread,
// frame polling on the main thread, the response buffer growing in 32 KiB
// steps, at least doubling) against a plain libcurl loop on the calling
// thread, in the same run, written as a careful programmer writes it: a
// fresh string for each transfer, reserved to the reply's Content-Length
// when the headers are in, so the body is copied once. Ratios of times:
// min, median and max of nine repetitions.

#include <benchmark/benchmark.h>

#include <curl/curl.h>

#include <chrono>
#include <string>
#include <thread>

#include "BenchRatios.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/2d/Director.h"
#include "engine/base/Scheduler.h"
#include "extensions/http/HTTPRequest.h"
#include "support/LoopbackHttpServer.h"

using cocos2d::extra::HTTPRequest;

namespace {

constexpr size_t kBodySize = 20u << 20;

LoopbackHttpServer& server()
{
    static LoopbackHttpServer* loopback = [] {
        auto* s = new LoopbackHttpServer();
        s->answer("/body", {200, std::string(kBodySize, 'b'), "application/octet-stream", ""});
        return s;
    }();
    return *loopback;
}

// One frame as the director's loop runs it, for the request's updates.
void frame()
{
    cocos2d::Director::getInstance()->getScheduler()->update(0.001f);
    cocos2d::PoolManager::getInstance()->getCurrentPool()->clear();
}

void BM_HTTPRequest(benchmark::State& state)
{
    const std::string url = server().url("/body");
    // The body is larger than the default cap on a response.
    HTTPRequest::setMaxResponseSize(kBodySize);
    for (auto _ : state) {
        HTTPRequest* request = HTTPRequest::createWithUrl(static_cast<cocos2d::extra::HTTPRequestObserver*>(nullptr),
                                                          url.c_str(), cocos2d::extra::kCCHTTPRequestMethodGET);
        request->retain();
        request->start();
        while (request->getTransferState() != 2 || request->getState() == cocos2d::extra::kCCHTTPRequestStateInProgress) {
            frame();
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        frame(); // the final update
        if (request->getResponseDataLength() != kBodySize)
            state.SkipWithError("short body");
        request->release();
        frame(); // checkTransferDone drops the last reference
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBodySize));
}

struct Reply
{
    CURL* curl = nullptr;
    std::string body;
};

// Reserves the whole body on its first bytes (the headers are in by then),
// then appends.
size_t appendToReservedBody(char* data, size_t size, size_t count, void* out)
{
    auto* reply = static_cast<Reply*>(out);
    if (reply->body.empty()) {
        curl_off_t length = -1;
        if (curl_easy_getinfo(reply->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0)
            reply->body.reserve(static_cast<size_t>(length));
    }
    reply->body.append(data, size * count);
    return size * count;
}

void BM_PlainLibcurl(benchmark::State& state)
{
    const std::string url = server().url("/body");
    for (auto _ : state) {
        Reply reply;
        reply.curl = curl_easy_init();
        curl_easy_setopt(reply.curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(reply.curl, CURLOPT_WRITEFUNCTION, appendToReservedBody);
        curl_easy_setopt(reply.curl, CURLOPT_WRITEDATA, &reply);
        curl_easy_perform(reply.curl);
        curl_easy_cleanup(reply.curl);
        if (reply.body.size() != kBodySize)
            state.SkipWithError("short body");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBodySize));
}

#define HTTP_BENCHMARK(name)                                                                              \
    BENCHMARK(name)                                                                                       \
        ->MeasureProcessCPUTime()                                                                         \
        ->Repetitions(9)                                                                                  \
        ->ComputeStatistics("min", bench::fastest)                                                        \
        ->ComputeStatistics("max", bench::slowest)                                                        \
        ->ReportAggregatesOnly(true)                                                                      \
        ->Unit(benchmark::kMillisecond)                                                                   \
        ->UseRealTime()
HTTP_BENCHMARK(BM_PlainLibcurl);
HTTP_BENCHMARK(BM_HTTPRequest);

} // namespace

int main(int argc, char** argv)
{
    cocos2d::Director::handServicesDown();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return bench::runInterleaved(argc, argv, {{"BM_HTTPRequest", "BM_PlainLibcurl"}});
}
