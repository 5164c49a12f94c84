// HttpClient's immediate transfers: each on a thread of its own, answered
// on the main thread through the scheduler, whatever the status.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/Director.h"
#include "engine/base/Scheduler.h"
#include "engine/network/HttpClient.h"
#include "support/LoopbackHttpServer.h"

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
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (answers.size() < 2 && std::chrono::steady_clock::now() < deadline) {
        cocos2d::Director::getInstance()->getScheduler()->update(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::sort(answers.begin(), answers.end());
    EXPECT_EQ(answers, (std::vector<std::string>{"200 alpha", "404 not found"}));
    HttpClient::destroyInstance();
}
