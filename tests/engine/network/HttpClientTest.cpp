// HttpClient's immediate transfers: run by a bounded set of workers,
// answered on the main thread through the scheduler, whatever the status.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/2d/Director.h"
#include "engine/base/Scheduler.h"
#include "engine/network/HttpClient.h"
#include "support/LoopbackHttpServer.h"
#include "support/ProcessThreads.h"
#include "support/WaitUntil.h"

using cocos2d::network::HttpClient;
using cocos2d::network::HttpRequest;
using cocos2d::network::HttpResponse;

TEST(HttpClientTest, ImmediateRequestsAreAnsweredOnTheMainThread)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.ok());
    server.answer("/a", {200, "alpha", "text/plain", ""});
    const std::thread::id mainThread = std::this_thread::get_id();
    std::vector<std::string> answers;
    for (const char* path : {"/a", "/missing"}) {
        auto* request = new HttpRequest();
        request->setRequestType(HttpRequest::Type::GET);
        request->setUrl(server.url(path));
        request->setResponseCallback([&](HttpClient*, HttpResponse* response) {
            EXPECT_EQ(std::this_thread::get_id(), mainThread);
            const std::vector<char>& body = *response->getResponseData();
            answers.push_back(std::to_string(response->getResponseCode()) + (response->isCompleted() ? " " : " ! ") +
                              std::string(body.begin(), body.end()));
        });
        HttpClient::getInstance()->sendImmediate(request);
        request->release();
    }
    framesUntil([&] { return answers.size() >= 2; },
                [] { cocos2d::Director::getInstance()->getScheduler()->update(0); }, std::chrono::seconds(10),
                std::chrono::milliseconds(1));
    std::sort(answers.begin(), answers.end());
    EXPECT_EQ(answers, (std::vector<std::string>{"200 alpha", "404 not found"}));
    HttpClient::destroyInstance();
}

namespace {

// Runs frames of the director's scheduler until `done` holds; false after
// ten seconds.
template <typename Done>
bool pumpUntil(Done done, int* mostThreads = nullptr)
{
    return framesUntil(
        done,
        [mostThreads] {
            if (mostThreads)
                *mostThreads = std::max(*mostThreads, ProcessThreadCount());
            cocos2d::Director::getInstance()->getScheduler()->update(0);
        },
        std::chrono::seconds(10), std::chrono::milliseconds(1));
}

} // namespace

TEST(HttpClientTest, ManyImmediateRequestsShareABoundedSetOfWorkersThatShutdownJoins)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.ok());
    LoopbackHttpServer::Answer slow{200, "slow answer", "text/plain", ""};
    slow.chunkDelayMilliseconds = 20;
    slow.chunks = 2;
    server.answer("/slow", slow);
    int answered = 0;
    auto countAnswer = [&](HttpClient*, HttpResponse* response) {
        const std::vector<char>& body = *response->getResponseData();
        if (response->isSucceed() && std::string(body.begin(), body.end()) == "slow answer")
            ++answered;
    };
    // One answer first: the server has all its threads then.
    auto* first = new HttpRequest();
    first->setRequestType(HttpRequest::Type::GET);
    first->setUrl(server.url("/slow"));
    first->setResponseCallback(countAnswer);
    HttpClient::getInstance()->sendImmediate(first);
    first->release();
    ASSERT_TRUE(pumpUntil([&] { return answered == 1; }));
    answered = 0;
    const int threadsBefore = ProcessThreadCount();
    int mostThreads = threadsBefore;
    for (int i = 0; i < 100; ++i) {
        auto* request = new HttpRequest();
        request->setRequestType(HttpRequest::Type::GET);
        request->setUrl(server.url("/slow"));
        request->setResponseCallback(countAnswer);
        HttpClient::getInstance()->sendImmediate(request);
        request->release();
        mostThreads = std::max(mostThreads, ProcessThreadCount());
    }
    EXPECT_TRUE(pumpUntil([&] { return answered == 100; }, &mostThreads)) << answered;
    EXPECT_LE(mostThreads - threadsBefore, static_cast<int>(HttpClient::kImmediateWorkers));

    // Transfers still running at shutdown are stopped and their workers
    // joined: none is left behind.
    LoopbackHttpServer::Answer endless{200, "e", "text/plain", ""};
    endless.endless = true;
    server.answer("/endless", endless);
    for (int i = 0; i < 4; ++i) {
        auto* request = new HttpRequest();
        request->setRequestType(HttpRequest::Type::GET);
        request->setUrl(server.url("/endless"));
        request->setMaxResponseSize(1u << 30);
        HttpClient::getInstance()->sendImmediate(request);
        request->release();
    }
    HttpClient::destroyInstance();
    EXPECT_LE(ProcessThreadCount(), threadsBefore);
}

// Answers the client drops at shutdown before the main thread took them
// (still queued, or ended by the stop and waiting for a frame): their
// callbacks are let go uncalled, so what a callback holds goes even while
// its request is held by its owner (a script's request object holds itself
// through its callback until its answer comes, and holds its request).
TEST(HttpClientTest, AnswersDroppedAtShutdownLetGoOfTheirCallbacksUncalled)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.ok());
    LoopbackHttpServer::Answer endless{200, "e", "text/plain", ""};
    endless.endless = true;
    server.answer("/endless", endless);
    auto held = std::make_shared<int>(0);
    int called = 0;
    std::vector<HttpRequest*> owned;
    auto sendHeld = [&](bool immediate) {
        auto* request = new HttpRequest();
        request->setRequestType(HttpRequest::Type::GET);
        request->setUrl(server.url("/endless"));
        request->setMaxResponseSize(1u << 30);
        request->setResponseCallback([held, &called](HttpClient*, HttpResponse*) { ++called; });
        if (immediate)
            HttpClient::getInstance()->sendImmediate(request);
        else
            HttpClient::getInstance()->send(request);
        owned.push_back(request); // its owner keeps it, as a script's object does
    };
    // One queued behind a transfer that never ends; immediate ones running
    // and two waiting for a worker.
    sendHeld(false);
    sendHeld(false);
    for (size_t i = 0; i < HttpClient::kImmediateWorkers + 2; ++i)
        sendHeld(true);
    ASSERT_TRUE(waitUntil([&] { return !server.requests().empty(); }, std::chrono::seconds(10)));
    HttpClient::destroyInstance();
    EXPECT_EQ(called, 0);
    EXPECT_EQ(held.use_count(), 1) << "callbacks still held";
    for (HttpRequest* request : owned) {
        EXPECT_FALSE(request->getCallback());
        request->release();
    }
}

TEST(HttpClientTest, MethodsGoOutAsNamedAndUnnamedOnesAreRefused)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.ok());
    server.answer("/m", {200, "answer", "text/plain", ""});
    struct Case
    {
        HttpRequest::Type type;
        const char* name;
        const char* body;
        const char* expected; // what the callback saw: completed, code and body
        const char* sent;     // method and body the server saw; "" for none
    };
    const Case cases[] = {
        {HttpRequest::Type::POST, "", "p=1", "1 200 answer", "POST p=1"},
        {HttpRequest::Type::UNKNOWN, "PATCH", "x=1", "1 200 answer", "PATCH x=1"},
        {HttpRequest::Type::UNKNOWN, "HEAD", "", "1 200 ", "HEAD "},
        {HttpRequest::Type::UNKNOWN, "", "", "0 -1 ", ""},
        {HttpRequest::Type::UNKNOWN, "GET /evil", "", "0 -1 ", ""},
    };
    for (const Case& c : cases) {
        const size_t before = server.received().size();
        auto* request = new HttpRequest();
        request->setRequestType(c.type);
        request->setRequestMethodName(c.name);
        request->setUrl(server.url("/m"));
        request->setRequestData(c.body, std::strlen(c.body));
        std::string seen;
        request->setResponseCallback([&](HttpClient*, HttpResponse* response) {
            const std::vector<char>& body = *response->getResponseData();
            seen = std::to_string(response->isCompleted()) + " " + std::to_string(response->getResponseCode()) + " " +
                   std::string(body.begin(), body.end());
        });
        HttpClient::getInstance()->sendImmediate(request);
        request->release();
        EXPECT_TRUE(pumpUntil([&] { return !seen.empty(); })) << c.name;
        EXPECT_EQ(seen, c.expected) << c.name;
        const auto received = server.received();
        if (c.sent[0] == '\0') {
            EXPECT_EQ(received.size(), before) << c.name;
        } else {
            ASSERT_EQ(received.size(), before + 1) << c.name;
            EXPECT_EQ(received.back().method + " " + received.back().body, c.sent);
        }
    }
    HttpClient::destroyInstance();
}

// README: what the workers hand the main thread runs within a frame's
// budget, what is left in the next frames, and an answer that comes while a
// frame runs waits for a later one. Each answer is one handed function.
namespace {

cocos2d::Scheduler* frameScheduler()
{
    return cocos2d::Director::getInstance()->getScheduler();
}

HttpRequest* getRequest(const std::string& url, std::function<void(HttpResponse*)> answered)
{
    auto* request = new HttpRequest();
    request->setRequestType(HttpRequest::Type::GET);
    request->setUrl(url);
    request->setMaxResponseSize(64u << 20);
    request->setResponseCallback([answered](HttpClient*, HttpResponse* response) { answered(response); });
    return request;
}

} // namespace

// Small answers cost a frame little (README: 1 KiB a call of its 8 MiB), so
// the 300 that came during a long frame all come in the next one.
TEST(HttpClientTest, AnswersThatCameDuringALongFrameComeInTheNextFrameAndOneComingDuringAFrameWaits)
{
    constexpr int kAnswers = 300;
    LoopbackHttpServer server;
    ASSERT_TRUE(server.ok());
    server.answer("/n", {200, "n", "text/plain", ""});
    server.answer("/late", {200, "late", "text/plain", ""});
    cocos2d::Scheduler* scheduler = frameScheduler();
    // What tests before this one in the process handed and no frame ran is
    // not this test's to count (their order is shuffled).
    scheduler->removeAllFunctionsToBePerformedInCocosThread();
    // The first answer waits for the late one inside its frame, which may take
    // longer than a frame's time share on a slow or sanitized build: this
    // test is about the cost budget, so the time share is out of its way.
    const auto timeShare = scheduler->getQueuedTimePerUpdate();
    scheduler->setQueuedTimePerUpdate(std::chrono::minutes(10));
    std::vector<int> frameOfAnswer;
    int frame = 0;
    int lateFrame = -1;
    bool lateHanded = false;
    for (int i = 0; i < kAnswers; ++i) {
        HttpRequest* request = getRequest(server.url("/n"), [&](HttpResponse* response) {
            EXPECT_TRUE(response->isSucceed());
            frameOfAnswer.push_back(frame);
            if (frameOfAnswer.size() != 1)
                return;
            // The first answer holds its frame until another one has come.
            const size_t before = scheduler->queuedFunctionCount();
            HttpRequest* late = getRequest(server.url("/late"), [&](HttpResponse*) { lateFrame = frame; });
            HttpClient::getInstance()->sendImmediate(late);
            late->release();
            lateHanded = waitUntil([&] { return scheduler->queuedFunctionCount() > before; });
        });
        HttpClient::getInstance()->sendImmediate(request);
        request->release();
    }
    // One long frame: every answer comes before the next.
    ASSERT_TRUE(waitUntil([&] { return scheduler->queuedFunctionCount() >= size_t(kAnswers); }))
        << scheduler->queuedFunctionCount();
    while ((frameOfAnswer.size() < size_t(kAnswers) || lateFrame < 0) && frame < 20) {
        scheduler->update(0);
        ++frame;
    }
    ASSERT_EQ(frameOfAnswer.size(), size_t(kAnswers));
    EXPECT_TRUE(lateHanded);
    std::vector<size_t> perFrame(size_t(frame), 0);
    for (int f : frameOfAnswer)
        ++perFrame[size_t(f)];
    EXPECT_EQ(perFrame[0], size_t(kAnswers));
    // Handed after the 300, it runs after them, in a frame of its own.
    EXPECT_GT(lateFrame, frameOfAnswer.front());
    EXPECT_GE(lateFrame, frameOfAnswer.back());
    scheduler->setQueuedTimePerUpdate(timeShare);
    HttpClient::destroyInstance();
}

// Chains of requests, each sent from its previous answer (a download queue,
// a poll), against a server that answers at once: an answer comes while
// the frame that sent its request runs, so each chain gets at most one
// answer a frame; with large answers the frame's budget of what Lua pays
// (README: 8 MiB, a byte of an array buffer 8) bounds them too.
TEST(HttpClientTest, ChainsOfRequestsSentFromTheirAnswersGetOneAnswerAFrameEach)
{
    constexpr int kChains = 8;
    constexpr size_t kReadmeCostPerFrame = 8u << 20;
    struct Case
    {
        const char* name;
        size_t bodySize;
        int answersPerChain;
        size_t costPerByte; // 8: each becomes a Lua byte table
    };
    const Case cases[] = {{"small answers", 16, 60, 1},
                          {"answers of a mebibyte", 1u << 20, 12, 1},
                          {"array buffers of 512 KiB", 512u << 10, 6, 8}};
    LoopbackHttpServer server;
    ASSERT_TRUE(server.ok());
    for (const Case& c : cases) {
        server.answer("/chain", {200, std::string(c.bodySize, 'a'), "application/octet-stream", ""});
        std::vector<int> answered(kChains, 0);
        std::vector<int> lastFrame(kChains, -1);
        int frame = 0;
        int sameFrameTwice = 0;
        size_t bytesThisFrame = 0;
        size_t mostBytesInAFrame = 0;
        std::function<void(int)> sendNext = [&](int chain) {
            HttpRequest* request = getRequest(server.url("/chain"), [&, chain](HttpResponse* response) {
                EXPECT_EQ(response->getResponseData()->size(), c.bodySize);
                if (lastFrame[size_t(chain)] == frame)
                    ++sameFrameTwice;
                lastFrame[size_t(chain)] = frame;
                bytesThisFrame += response->getResponseData()->size() * c.costPerByte;
                if (++answered[size_t(chain)] == c.answersPerChain)
                    return;
                // The game takes its time with it: the next answer is in
                // before the frame ends.
                const size_t before = frameScheduler()->queuedFunctionCount();
                sendNext(chain);
                EXPECT_TRUE(waitUntil([&] { return frameScheduler()->queuedFunctionCount() > before; }));
            });
            request->setDeliveryCostPerByte(c.costPerByte);
            HttpClient::getInstance()->sendImmediate(request);
            request->release();
        };
        for (int chain = 0; chain < kChains; ++chain)
            sendNext(chain);
        auto allAnswered = [&] {
            return std::all_of(answered.begin(), answered.end(), [&](int n) { return n == c.answersPerChain; });
        };
        ASSERT_TRUE(framesUntil(allAnswered,
                                [&] {
                                    bytesThisFrame = 0;
                                    frameScheduler()->update(0);
                                    mostBytesInAFrame = std::max(mostBytesInAFrame, bytesThisFrame);
                                    ++frame;
                                },
                                std::chrono::seconds(60), std::chrono::milliseconds(1)))
            << c.name;
        EXPECT_EQ(sameFrameTwice, 0) << c.name;
        EXPECT_LE(mostBytesInAFrame, kReadmeCostPerFrame) << c.name;
    }
    HttpClient::destroyInstance();
}

// README: the workers past the kept eight end after their idle time even
// while requests trickle in. As a game does it: a burst of slow requests
// (the server holds each), then one quick request at a steady pace, one
// hundred and fiftieth of the idle time apart (a request every 0.2 s against
// 30 s). The pool is back at the kept workers within the idle time and a few
// seconds of the trickle, counted in its requests.
TEST(HttpClientTest, IdleWorkersPastTheKeptOnesEndWhileRequestsTrickleIn)
{
    constexpr int kSlow = 100;
    constexpr auto kIdleLimit = std::chrono::seconds(3);
    constexpr auto kPace = std::chrono::milliseconds(20);
    constexpr int kTicksIdle = kIdleLimit / kPace;
    constexpr int kTicksMargin = std::chrono::seconds(5) / kPace;
    LoopbackHttpServer server(LoopbackHttpServer::Scheme::Http, 2 * HttpClient::kImmediateWorkers);
    ASSERT_TRUE(server.ok());
    LoopbackHttpServer::Answer slow{200, "slow", "text/plain", ""};
    slow.chunkDelayMilliseconds = 300;
    slow.chunks = 2;
    server.answer("/slow", slow);
    server.answer("/quick", {200, "quick", "text/plain", ""});
    HttpClient::destroyInstance();
    HttpClient* client = HttpClient::getInstance();
    client->setWorkersIdleLimit(kIdleLimit);
    int slowAnswered = 0;
    int quickSent = 0;
    int quickAnswered = 0;
    // Whatever assertion ends the test, answers not taken go uncalled.
    struct DestroyedAtEnd
    {
        ~DestroyedAtEnd() { HttpClient::destroyInstance(); }
    } destroyedAtEnd;
    auto send = [&](const char* path, int* answered) {
        HttpRequest* request = getRequest(server.url(path), [answered](HttpResponse* response) {
            EXPECT_TRUE(response->isSucceed());
            ++*answered;
        });
        client->sendImmediate(request);
        request->release();
    };
    for (int i = 0; i < kSlow; ++i)
        send("/slow", &slowAnswered);
    EXPECT_GT(client->immediateWorkerCount(), HttpClient::kKeptWorkers);

    // The trickle, while the slow ones end and after: a tick is a request
    // and a frame.
    auto tick = [&] {
        send("/quick", &quickAnswered);
        ++quickSent;
        std::this_thread::sleep_for(kPace);
        frameScheduler()->update(0);
    };
    ASSERT_TRUE(waitUntil(
        [&] {
            tick();
            return slowAnswered == kSlow;
        },
        std::chrono::seconds(120), std::chrono::milliseconds(0)))
        << slowAnswered;
    size_t mostWorkersAfter = client->immediateWorkerCount();
    int ticks = 0;
    while (client->immediateWorkerCount() > HttpClient::kKeptWorkers && ticks < kTicksIdle + kTicksMargin) {
        tick();
        ++ticks;
        mostWorkersAfter = std::max(mostWorkersAfter, client->immediateWorkerCount());
    }
    EXPECT_EQ(client->immediateWorkerCount(), HttpClient::kKeptWorkers)
        << "after " << ticks << " requests of the trickle; " << mostWorkersAfter << " workers at most";
    // The kept ones serve the trickle on.
    for (int i = 0; i < 10; ++i)
        tick();
    EXPECT_TRUE(pumpUntil([&] { return quickAnswered == quickSent; })) << quickAnswered << " of " << quickSent;
    EXPECT_EQ(client->immediateWorkerCount(), HttpClient::kKeptWorkers);
}
