// One HTTPRequest transfer of a 20 MB body over loopback (worker thread,
// frame polling on the main thread, the response buffer growing in 32 KiB
// steps, at least doubling) against plain libcurl loops on the calling
// thread, in the same run: into a string that grows as data arrive (the
// plain loop), and into a string reserved up front (the best case: its
// pages stay mapped from one transfer to the next, while every HTTPRequest
// fills fresh pages of its own). Ratios of times: min, median and max of
// nine repetitions.

#include <benchmark/benchmark.h>

#include <curl/curl.h>

#include <chrono>
#include <string>
#include <thread>

#include "BenchRatios.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/2d/Director.h"
#include "engine/base/Scheduler.h"
#include "extensions/network/HTTPRequest.h"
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

size_t appendToString(char* data, size_t size, size_t count, void* out)
{
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

void plainLibcurl(benchmark::State& state, bool reserved)
{
    const std::string url = server().url("/body");
    for (auto _ : state) {
        std::string body;
        if (reserved)
            body.reserve(kBodySize);
        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendToString);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
        curl_easy_perform(curl);
        curl_easy_cleanup(curl);
        if (body.size() != kBodySize)
            state.SkipWithError("short body");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBodySize));
}

void BM_PlainLibcurl(benchmark::State& state) { plainLibcurl(state, false); }
void BM_PlainLibcurlReserved(benchmark::State& state) { plainLibcurl(state, true); }

#define HTTP_BENCHMARK(name)                                                                              \
    BENCHMARK(name)                                                                                       \
        ->Repetitions(9)                                                                                  \
        ->ComputeStatistics("min", bench::fastest)                                                        \
        ->ComputeStatistics("max", bench::slowest)                                                        \
        ->ReportAggregatesOnly(true)                                                                      \
        ->Unit(benchmark::kMillisecond)                                                                   \
        ->UseRealTime()
HTTP_BENCHMARK(BM_PlainLibcurl);
HTTP_BENCHMARK(BM_PlainLibcurlReserved);
HTTP_BENCHMARK(BM_HTTPRequest);

} // namespace

int main(int argc, char** argv)
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter({{"BM_HTTPRequest", "BM_PlainLibcurl"}, {"BM_HTTPRequest", "BM_PlainLibcurlReserved"}},
                                  {"min", "median", "max"});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
