// cc.XMLHttpRequest on the real Lua state against a loopback HTTP server.

#include <gtest/gtest.h>

#include "bindings/network/LuaMinXmlHttpRequest.h"
#include "engine/2d/Director.h"
#include "engine/network/HttpClient.h"
#include "support/LogCapture.h"
#include "support/LoopbackHttpServer.h"
#include "support/LuaMemoryHeld.h"
#include "support/ProcessMemory.h"
#include "support/WaitUntil.h"
#include "bindings/network/NetworkFixture.h"

namespace {

// Opens and sends one request; `done` becomes the handler's argument.
const char kRequest[] = R"lua(
done = nil
xhr = cc.XMLHttpRequest:new()
xhr:registerScriptHandler(function(s) done = s end)
xhr:open(METHOD, URL)
)lua";

class XMLHttpRequestBindingTest : public networktest::NetworkBindingTest
{
protected:
    void SetUp() override
    {
        NetworkBindingTest::SetUp();
        ASSERT_TRUE(server.ok());
        server.answer("/text", {200, "hello world", "text/plain", ""});
        server.answer("/data.json", {200, R"({"a":1})", "application/json", ""});
        server.answer("/bytes", {200, std::string("\x00\xff", 2), "application/octet-stream", ""});
        server.answer("/empty", {204, "", "text/plain", ""});
        server.answer("/to-file", {302, "", "text/plain", "file:///etc/hostname"});
        server.answer("/to-text", {302, "", "text/plain", server.url("/text")});
    }

    void TearDown() override
    {
        run("xhr = nil");
        NetworkBindingTest::TearDown();
    }

    // Sends `method` to the path (with the optional Lua snippet run before
    // send, and the body expression) and waits for the handler.
    std::string fetch(const std::string& method, const std::string& url, const std::string& before = "",
                      const std::string& body = "")
    {
        setGlobal("METHOD", method);
        setGlobal("URL", url);
        std::string code = std::string(kRequest) + before + "\nxhr:send(" + body + ")";
        const std::string result = run(code);
        if (!result.empty())
            return result;
        if (!pumpUntil("done ~= nil"))
            return "no answer";
        return run("return xhr.readyState, xhr.status, xhr.statusText, xhr.responseText");
    }

    LoopbackHttpServer server;
};

} // namespace

TEST_F(XMLHttpRequestBindingTest, AnswersOfEveryKind)
{
    struct Case
    {
        const char* method;
        std::string path;
        const char* expected; // readyState, status, statusText, responseText
    };
    const Case cases[] = {
        {"GET", "/text", R"(4, 200, "200 OK\13", "hello world")"},
        {"GET", "/missing", R"(4, 404, "404 Not Found\13", "not found")"},
        {"GET", "/empty", R"(4, 204, "204 No Content\13", "")"},
        {"DELETE", "/text", R"(4, 200, "200 OK\13", "hello world")"},
        {"GET", "/to-text", R"(4, 200, "200 OK\13", "hello world")"},
        // Redirects and URLs outside http and https are refused: no answer.
        {"GET", "/to-file", R"(1, 0, "", "")"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fetch(c.method, server.url(c.path)), c.expected) << c.path;
    EXPECT_EQ(fetch("GET", "file:///etc/hostname"), R"(1, 0, "", "")");
    EXPECT_EQ(run("return done"), R"("")"); // the handler's one argument
}

TEST_F(XMLHttpRequestBindingTest, ResponseTypesAndHeaders)
{
    ASSERT_EQ(fetch("GET", server.url("/data.json")), R"(4, 200, "200 OK\13", "{\"a\":1}")");
    EXPECT_EQ(run("return xhr.responseType, xhr.response"), R"(4, "{\"a\":1}")");
    EXPECT_EQ(run("return xhr:getResponseHeader('Content-Type'), xhr:getResponseHeader('content-type')"),
              R"(" application/json\13", nil)");
    EXPECT_EQ(run("return xhr:getAllResponseHeaders():find('\\nContent-Type:  application/json\\r\\n', 1, true) ~= nil"),
              "true");

    ASSERT_EQ(fetch("GET", server.url("/bytes"), "xhr.responseType = 1"), "4, 200, \"200 OK\\13\", \"\\0\xFF\"");
    EXPECT_EQ(run("return xhr.response"), "{0,255}");
    // Read inside a coroutine, the bytes are answered to the coroutine.
    EXPECT_EQ(run("local co = coroutine.create(function() local bytes = xhr.response coroutine.yield(bytes) "
                  "return xhr.response, xhr.responseText end) "
                  "local _, first = coroutine.resume(co) return first, select(2, coroutine.resume(co))"),
              "{0,255}, {0,255}, \"\\0\xFF\"");

    // Before any answer: nothing for the typed forms, the text for the rest.
    EXPECT_EQ(run("local x = cc.XMLHttpRequest:new() x.responseType = 4 local a = x.response "
                  "x.responseType = 0 return a, x.response, x.readyState, x.status, x.withCredentials, x.timeout"),
              R"(nil, "", 0, 0, true, 0)");
    EXPECT_EQ(run("local x = cc.XMLHttpRequest:new() x.timeout = 2.5 x.withCredentials = nil "
                  "return x.timeout, x.withCredentials"),
              "2, false");
}

// Large answers read again and again, none of what is read kept: Lua's
// memory for them stays within the README's bound.
TEST_F(XMLHttpRequestBindingTest, LargeAnswersReadAgainAndAgainKeepLuasMemoryBounded)
{
    ASSERT_EQ(run(kMostHeldSource), "");
    globals.insert(globals.end(), {"mostHeld", "answered", "reads"});
    // Answers that differ: equal texts would be one string in Lua.
    constexpr int kAnswers = 24;
    run("answered = {}");
    for (int i = 0; i < kAnswers; ++i) {
        const std::string path = "/megabyte" + std::to_string(i);
        server.answer(path, {200, std::to_string(10000000 + i) + std::string((1u << 20) - 8, 'x'), "text/plain", ""});
        ASSERT_EQ(fetch("GET", server.url(path)).substr(0, 7), "4, 200,") << path;
        run("answered[#answered + 1] = xhr");
    }
    server.answer("/128k", {200, std::string(128u << 10, 'y'), "application/octet-stream", ""});
    ASSERT_EQ(fetch("GET", server.url("/128k"), "xhr.responseType = 1").substr(0, 7), "4, 200,");

    struct Case
    {
        const char* read;
        double kilobytesInLua; // an array buffer is a table of 8 bytes an entry
    };
    const Case cases[] = {
        {"answered[reads % #answered + 1].responseText", 1024},
        {"answered[reads % #answered + 1].response", 1024},
        {"xhr.response", 1024}, // the array buffer of 128 KiB
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_TRUE(heldWithinReadmeLuaBound(
            run(std::string("reads = 0 return mostHeld(function() reads = reads + 1 return ") + c.read + " end, 200)"),
            c.kilobytesInLua, why))
            << c.read << ": " << why;
    }
    run("answered = nil");
}

TEST_F(XMLHttpRequestBindingTest, BodiesGoOnlyWithPostAndPut)
{
    ASSERT_EQ(fetch("POST", server.url("/text"), "", "'name=x&y=\\0z'"), R"(4, 200, "200 OK\13", "hello world")");
    EXPECT_EQ(server.lastMethod(), "POST");
    EXPECT_EQ(server.lastBody(), std::string("name=x&y=\0z", 11));
    ASSERT_EQ(fetch("GET", server.url("/text"), "", "'ignored'"), R"(4, 200, "200 OK\13", "hello world")");
    EXPECT_EQ(server.lastMethod(), "GET");
    EXPECT_EQ(server.lastBody(), "");
}

TEST_F(XMLHttpRequestBindingTest, OtherMethodsGoOutAsGivenOrAreRefused)
{
    struct Case
    {
        const char* method;
        const char* body;
        const char* sent;     // the method the server sees, "" when nothing may reach it
        const char* sentBody; // the body the server sees
        const char* expected; // readyState, status, statusText, responseText
    };
    const Case cases[] = {
        {"PATCH", "'patched=1'", "PATCH", "patched=1", R"(4, 200, "200 OK\13", "hello world")"},
        {"PATCH", "", "PATCH", "", R"(4, 200, "200 OK\13", "hello world")"},
        // Headers only: a body given to HEAD is not sent, and none comes back.
        {"HEAD", "'ignored'", "HEAD", "", R"(4, 200, "200 OK\13", "")"},
        {"post", "'lower=1'", "POST", "lower=1", R"(4, 200, "200 OK\13", "hello world")"},
        // Not a method a request line can carry: refused with the error event.
        {"GET /x HTTP/1.1\r\nX-Smuggled: 1\r\n", "", "", "", R"(1, 0, "", "")"},
        {"", "", "", "", R"(1, 0, "", "")"},
    };
    for (const Case& c : cases) {
        const size_t before = server.received().size();
        LogCapture log;
        EXPECT_EQ(fetch(c.method, server.url("/text"), "", c.body), c.expected) << c.method;
        const auto received = server.received();
        if (c.sent[0] == '\0') {
            EXPECT_EQ(received.size(), before) << c.method;
            EXPECT_TRUE(log.contains("-----XMLHttpRequest: method refused: ")) << c.method;
            continue;
        }
        ASSERT_EQ(received.size(), before + 1) << c.method;
        EXPECT_EQ(received.back().method, c.sent);
        EXPECT_EQ(received.back().body, c.sentBody) << c.method;
    }
    // A refused method leaves the object usable.
    EXPECT_EQ(fetch("GET", server.url("/text")), R"(4, 200, "200 OK\13", "hello world")");
}

TEST_F(XMLHttpRequestBindingTest, AnEndlessBodyEndsInTheErrorEventWithMemoryBounded)
{
    LoopbackHttpServer::Answer endless{200, std::string(64 * 1024, 'e'), "application/octet-stream", ""};
    endless.endless = true;
    server.answer("/endless", endless);
    const long peakBefore = PeakResidentKilobytes();
    EXPECT_EQ(fetch("GET", server.url("/endless")), R"(1, 0, "", "")");
    EXPECT_EQ(run("return #xhr.responseText, xhr.response"), R"(0, "")");
    EXPECT_LT(PeakResidentKilobytes() - peakBefore, 160 * 1024);

    // The cap is a setting; a body within it is whole.
    const size_t defaultCap = LuaMinXmlHttpRequest::getMaxResponseSize();
    EXPECT_EQ(defaultCap, 16u * 1024 * 1024);
    server.answer("/big", {200, std::string(5000, 'b'), "application/octet-stream", ""});
    LuaMinXmlHttpRequest::setMaxResponseSize(5000);
    EXPECT_EQ(fetch("GET", server.url("/big")), "4, 200, \"200 OK\\13\", \"" + std::string(5000, 'b') + "\"");
    LuaMinXmlHttpRequest::setMaxResponseSize(4999);
    EXPECT_EQ(fetch("GET", server.url("/big")), R"(1, 0, "", "")");
    LuaMinXmlHttpRequest::setMaxResponseSize(defaultCap);
}

TEST_F(XMLHttpRequestBindingTest, AnswersArriveAfterTheDirectorIsMadeAgain)
{
    ASSERT_EQ(fetch("GET", server.url("/text")), R"(4, 200, "200 OK\13", "hello world")");
    for (int round = 0; round < 2; ++round) {
        cocos2d::Director::destroyInstance();
        cocos2d::Director::getInstance();
        EXPECT_EQ(fetch("GET", server.url("/text")), R"(4, 200, "200 OK\13", "hello world")") << round;
    }
}

TEST_F(XMLHttpRequestBindingTest, HeadersJoinAndLineBreaksAreRefused)
{
    LogCapture log;
    ASSERT_EQ(fetch("GET", server.url("/text"),
                    "xhr:setRequestHeader('X-Joined', '1') xhr:setRequestHeader('X-Joined', '2')\n"
                    "xhr:setRequestHeader('X-Evil', 'a\\r\\nX-Injected: yes')\n"
                    "xhr:setRequestHeader('X-Bad\\nName', 'v')"),
              R"(4, 200, "200 OK\13", "hello world")");
    bool joined = false;
    for (const auto& [name, value] : server.lastHeaders()) {
        EXPECT_NE(name, "X-Injected");
        EXPECT_NE(name, "X-Evil");
        joined = joined || (name == "X-Joined" && value == "1,2");
    }
    EXPECT_TRUE(joined);
    EXPECT_TRUE(log.contains("-----XMLHttpRequest: header refused, it holds a line break: X-Evil----"));
}

TEST_F(XMLHttpRequestBindingTest, AbortDropsTheLateAnswer)
{
    setGlobal("METHOD", "GET");
    setGlobal("URL", server.url("/text"));
    ASSERT_EQ(run(kRequest), "");
    lua_getglobal(L, "xhr");
    auto* request = static_cast<LuaMinXmlHttpRequest*>(tolua_tousertype(L, -1, nullptr));
    lua_settop(L, 0);
    ASSERT_NE(request, nullptr);
    const unsigned idle = request->getReferenceCount();
    ASSERT_EQ(run("xhr:send() xhr:abort()"), "");
    EXPECT_EQ(run("return xhr.readyState"), "0");
    // A transfer holds its request until its end (the answer, or the abort)
    // has been handed back on a frame: from then on no answer can come late.
    ASSERT_TRUE(framesUntil([&] { return request->getReferenceCount() == idle; }, [this] { frame(); },
                            std::chrono::seconds(10), std::chrono::milliseconds(1)));
    frames(3);
    // Its transfer stops: the request may not even have gone out.
    EXPECT_LE(server.requests().size(), 1u);
    EXPECT_EQ(run("return done, xhr.readyState, xhr.status, xhr.responseText"), R"(nil, 0, 0, "")");

    // The object can be used again at once.
    ASSERT_EQ(fetch("GET", server.url("/text")), R"(4, 200, "200 OK\13", "hello world")");
}

// The program's end drops an answer no frame took: what the transfer held
// on the object goes with it, and the script's handler is not called.
TEST_F(XMLHttpRequestBindingTest, AnAnswerDroppedAtTheEndGivesBackWhatItsTransferHeld)
{
    LoopbackHttpServer::Answer endless{200, "e", "text/plain", ""};
    endless.endless = true;
    server.answer("/endless", endless);
    setGlobal("METHOD", "GET");
    setGlobal("URL", server.url("/endless"));
    ASSERT_EQ(run(kRequest), "");
    lua_getglobal(L, "xhr");
    auto* request = static_cast<LuaMinXmlHttpRequest*>(tolua_tousertype(L, -1, nullptr));
    lua_settop(L, 0);
    ASSERT_NE(request, nullptr);
    const unsigned idle = request->getReferenceCount();
    ASSERT_EQ(run("xhr:send()"), "");
    EXPECT_EQ(request->getReferenceCount(), idle + 1);
    ASSERT_TRUE(waitUntil([&] { return !server.requests().empty(); }, std::chrono::seconds(10)));
    cocos2d::network::HttpClient::destroyInstance();
    EXPECT_EQ(request->getReferenceCount(), idle);
    EXPECT_EQ(run("return done"), "nil");
}

// A script that gives up slow requests with abort() must not freeze its
// later ones: each aborted transfer ends, so the client's workers are free.
TEST_F(XMLHttpRequestBindingTest, AbortedSlowRequestsStopTheirTransfersAndHoldUpNoLaterRequest)
{
    const size_t workers = cocos2d::network::HttpClient::kImmediateWorkers;
    // Every worker busy with a slow reply: the server serves them all at once.
    LoopbackHttpServer slow(LoopbackHttpServer::Scheme::Http, workers + 2);
    ASSERT_TRUE(slow.ok());
    LoopbackHttpServer::Answer trickle{200, std::string(1200 * 1024, 't'), "application/octet-stream", ""};
    trickle.chunks = 600;
    trickle.chunkDelayMilliseconds = 100; // a minute to send it all
    slow.answer("/slow", trickle);
    setGlobal("SLOW", slow.url("/slow"));
    ASSERT_EQ(run("heard = 0 slowOnes = {}\n"
                  "for i = 1, " + std::to_string(workers) + " do\n"
                  "  local x = cc.XMLHttpRequest:new()\n"
                  "  x:registerScriptHandler(function() heard = heard + 1 end)\n"
                  "  x:open('GET', SLOW) x:send() slowOnes[i] = x\n"
                  "end"),
              "");
    // Every slow reply has begun before the script gives up on it.
    ASSERT_TRUE(waitUntil([&] { return slow.requests().size() == workers; }));
    ASSERT_EQ(run("for _, x in ipairs(slowOnes) do x:abort() end slowOnes = nil"), "");

    EXPECT_EQ(fetch("GET", server.url("/text")), R"(4, 200, "200 OK\13", "hello world")");
    // The server saw each slow client go, long before its reply could end.
    EXPECT_TRUE(waitUntil([&] { return slow.answersCutShort() == static_cast<int>(workers); }))
        << slow.answersCutShort();
    frames(5);
    EXPECT_EQ(run("return heard"), "0");
}

TEST_F(XMLHttpRequestBindingTest, AResponsePastTheCapIsTheErrorEventAndOneLogLine)
{
    LoopbackHttpServer::Answer tallHeaders{200, "small", "text/plain", ""};
    tallHeaders.headers = {{"X-Tall", std::string(6000, 'h')}};
    server.answer("/tall", tallHeaders);
    server.answer("/big", {200, std::string(5000, 'b'), "application/octet-stream", ""});
    const size_t defaultCap = LuaMinXmlHttpRequest::getMaxResponseSize();
    for (const char* path : {"/big", "/tall"}) {
        LogCapture log;
        LuaMinXmlHttpRequest::setMaxResponseSize(4999);
        const std::string answer = fetch("GET", server.url(path) + "?token=secret");
        LuaMinXmlHttpRequest::setMaxResponseSize(defaultCap);
        EXPECT_EQ(answer, R"(1, 0, "", "")") << path;
        const std::string line = "-----HttpClient: " + server.url(path) + " refused: response larger than 4999 bytes----";
        int matching = 0;
        for (const std::string& logged : log.lines())
            matching += logged.find(line) != std::string::npos ? 1 : 0;
        EXPECT_EQ(matching, 1) << path << (log.lines().empty() ? "" : "\n" + log.lines().back());
        for (const std::string& logged : log.lines())
            EXPECT_EQ(logged.find("secret"), std::string::npos) << logged;
    }
}

TEST_F(XMLHttpRequestBindingTest, SecondSendWhileInFlightIsRefused)
{
    LogCapture log;
    setGlobal("METHOD", "GET");
    setGlobal("URL", server.url("/text"));
    ASSERT_EQ(run(std::string(kRequest) + "xhr:send() xhr:send()"), "");
    EXPECT_TRUE(log.contains("-----XMLHttpRequest: send refused, a request is still in flight----"));
    ASSERT_TRUE(pumpUntil("done ~= nil"));
    frames(20);
    EXPECT_EQ(server.requests().size(), 1u);
    // Answered, it may be sent again.
    run("done = nil xhr:open('GET', URL) xhr:send()");
    ASSERT_TRUE(pumpUntil("done ~= nil"));
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(XMLHttpRequestBindingTest, WrongArgumentCounts)
{
    struct Case
    {
        const char* code;
        const char* expected;
    };
    const Case cases[] = {
        {"return cc.XMLHttpRequest:new(1)", "error: XMLHttpRequest has wrong number of arguments: 1, was expecting 0 \n"},
        {"return cc.XMLHttpRequest:new():open('GET')",
         "error: 'open' function of XMLHttpRequest wrong number of arguments: 1, was expecting 2\n"},
        {"return cc.XMLHttpRequest:new():setRequestHeader('a')",
         "error: 'setRequestHeader' function of XMLHttpRequest wrong number of arguments: 1, was expecting 2\n"},
        {"return cc.XMLHttpRequest:new():getAllResponseHeaders(1)",
         "error: 'getAllResponseHeaders' function of XMLHttpRequest wrong number of arguments: 1, was expecting 0\n"},
        {"return cc.XMLHttpRequest:new():getResponseHeader()",
         "error: 'getResponseHeader' function of XMLHttpRequest wrong number of arguments: 0, was expecting 1\n"},
        {"return cc.XMLHttpRequest:new():registerScriptHandler()",
         "error: 'registerScriptHandler' function of XMLHttpRequest wrong number of arguments: 0, was expecting 1\n"},
        {"return cc.XMLHttpRequest:new():unregisterScriptHandler(1)",
         "error: 'unregisterScriptHandler' function of XMLHttpRequest wrong number of arguments: 1, was expecting 0\n"},
        {"local x = cc.XMLHttpRequest:new() x:abort(1) return x.readyState", "0"},
        {"local x = cc.XMLHttpRequest:new() x:open('Post', 'http://127.0.0.1:1/a.json', true) "
         "return x.readyState, x.responseType",
         "1, 4"},
        {"local x = cc.XMLHttpRequest:new() x:open('GET', '.json') return x.responseType", "0"},
        {"return cc.XMLHttpRequest:new():getAllResponseHeaders()", R"("")"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.code), c.expected) << c.code;
}

namespace {

// A method called on an object of another class is refused before it
// reaches the engine; before, the object was read as a request.
TEST_F(XMLHttpRequestBindingTest, MethodsRefuseAReceiverOfAnotherClass)
{
    struct Case
    {
        const char* call;
        const char* binding;
    };
    const Case cases[] = {
        {"getAllResponseHeaders(other)", "lua_XMLHttpRequest_getAllResponseHeaders"},
        {"getResponseHeader(other, 'a')", "lua_XMLHttpRequest_getResponseHeader"},
        {"setRequestHeader(other, 'a', 'b')", "lua_XMLHttpRequest_setRequestHeader"},
        {"open(other, 'GET', 'x')", "lua_XMLHttpRequest_open"},
    };
    run("other = cc.WebSocket:create('ws://127.0.0.1:1/')");
    for (const Case& c : cases)
        EXPECT_EQ(run(std::string("return cc.XMLHttpRequest.") + c.call),
                  std::string("error: invalid 'cobj' in function '") + c.binding + "'")
            << c.call;
    run("other:close() other = nil");
}

} // namespace
