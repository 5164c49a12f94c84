// HttpClient's immediate transfers: run by a bounded set of workers,
// answered on the main thread through the scheduler, whatever the status.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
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
    EXPECT_LE(mostThreads - threadsBefore, 8);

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
