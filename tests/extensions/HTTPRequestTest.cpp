/*
 * Drives the HTTP request binding against a server on the loopback address, mostly from Lua and at
 * the end from C++, and checks both what the server received and what the caller sees. A typical
 * test sets the server's answer, runs a chunk that keeps its request in the Lua global `request`,
 * then runs director frames until the Lua global `events` or the request's state shows the
 * outcome. Since the Lua state outlives a test, SetUp resets `events` and TearDown waits until the
 * request is gone. A test that retains its request must therefore release it before it ends.
 */
#include "ExtensionsFixture.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "extensions/network/HTTPRequest.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempDir.h"

using extensiontest::ExtensionsTest;

namespace {

// The listener keeps every event; summary() collapses repeated names, so a
// run of progress events reads "progress".
constexpr const char* kListenerSource = R"lua(
  events = {}
  function listener(event) events[#events + 1] = event end
  function summary()
    local names = {}
    for _, event in ipairs(events) do
      if names[#names] ~= event.name then names[#names + 1] = event.name end
    end
    return table.concat(names, ",")
  end
)lua";

// A port on 127.0.0.1 where nothing listens.
int closedPort()
{
    // The port stays 0 from the empty braces, which asks the kernel for any free port at bind;
    // getsockname then reads back the number it chose. The socket never listens and is closed at
    // once, so a connection to the port is refused.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // getsockname reads this as the room available and overwrites it with the size used, so it has
    // to be set beforehand.
    socklen_t length = sizeof(address);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    // The socket API keeps ports in network byte order; the URLs built from this need the host's
    // number.
    return ntohs(address.sin_port);
}

class HTTPRequestTest : public ExtensionsTest
{
protected:
    // The base class goes first because run() needs the Lua state it fetches. Loading the listener
    // source again gives each test a new, empty `events`.
    void SetUp() override
    {
        ExtensionsTest::SetUp();
        ASSERT_TRUE(server.ok());
        ASSERT_EQ("", run(kListenerSource));
    }

    void TearDown() override
    {
        // Every request is gone before the next test: released once its
        // worker has ended, so no worker outlives the test.
        EXPECT_TRUE(waitFor("request == nil or not pcall(request.getState, request)"));
        // Clears the global so that a later test that never sets `request` passes the nil check
        // above at once.
        run("request = nil");
        ExtensionsTest::TearDown();
    }

    // Runs frames until the Lua condition holds; false after five seconds.
    bool waitFor(const std::string& condition)
    {
        // A steady clock keeps the five seconds right even if the system time is changed
        // meanwhile.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            frame();
            // The condition must give the boolean true. A Lua error reads as "error: ..." here, so
            // it counts as not yet true and ends in the timeout.
            if (eval(condition) == "true")
                return true;
            // Leaves time for the request's worker and the server to make progress between frames.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Starts `request` made by the chunk and waits for its final event.
    void startAndFinish(const std::string& chunk)
    {
        // The chunk must assign the global `request`, as the line added here starts that one. A
        // failed ASSERT leaves this helper, not the test that called it.
        ASSERT_EQ("", run(chunk + "\nrequest:start()"));
        // Any event not named "progress" counts as final. `events` is not emptied here, so a test
        // that calls this in a loop has to reset it in its chunk, or the previous request's final
        // event would end the wait at once.
        ASSERT_TRUE(waitFor("#events > 0 and events[#events].name ~= 'progress'")) << eval("summary()");
    }

    std::string url(const std::string& path) { return server.url(path); }

    // The test framework builds a new fixture object for each test, so received() starts empty and
    // the counts below cover one test alone. The server is destroyed after TearDown has waited for
    // the request.
    LoopbackHttpServer server;
};

TEST_F(HTTPRequestTest, GetCompletesWithTheResponse)
{
    server.answer("/hello", {200, "hi there", "text/plain", ""});
    // The request is not retained, yet the checks below can still use it: no frame runs between
    // the final event and them.
    startAndFinish("request = cc.HTTPRequest:createWithUrl(listener, '" + url("/hello") + "')");
    EXPECT_EQ("\"completed\",true,3,200,\"hi there\",8,0,\"\"",
              eval("events[#events].name, events[#events].request == request, request:getState(), "
                   "request:getResponseStatusCode(), request:getResponseString(), request:getResponseDataLength(), "
                   "request:getErrorCode(), request:getErrorMessage()"));
    // The last argument makes this a plain search, so the dot is not a pattern character; the
    // result 1 means the headers begin with the status line.
    EXPECT_EQ("true", eval("request:getResponseHeadersString():find('HTTP/1.1 200', 1, true) == 1"));
    EXPECT_EQ("\"\"", eval("request:getRequestUrl()"));
    ASSERT_EQ(1u, server.received().size());
    EXPECT_EQ("GET", server.received()[0].method);
    EXPECT_EQ("libcurl", server.received()[0].header("User-Agent"));
}

TEST_F(HTTPRequestTest, PostValuesMakeAnEscapedBodyInKeyOrder)
{
    server.answer("/form", {200, "ok", "text/plain", ""});
    // The request is created as a GET on purpose: adding a POST value turns it into a POST.
    startAndFinish("request = cc.HTTPRequest:createWithUrl(listener, '" + url("/form") +
                   "', cc.kCCHTTPRequestMethodGET)\n"
                   "request:addPOSTValue('b', 'x y') request:addPOSTValue('a', '1')");
    ASSERT_EQ(1u, server.received().size());
    EXPECT_EQ("POST", server.received()[0].method);
    // The values were added as b, then a, but come out sorted by key. Each pair ends in an
    // ampersand, the last one too, and the blank in 'x y' becomes %20.
    EXPECT_EQ("a=1&b=x%20y&", server.received()[0].body);
}

TEST_F(HTTPRequestTest, PostBodiesFollowTheLastSetting)
{
    struct Case
    {
        const char* configure;
        std::string body;
    };
    // The second body is 3 + 1 + 4 = 8 bytes with a zero byte inside, so its length is given; a
    // plain C string would end after "raw". The last two cases set both kinds of body, and the
    // later call wins.
    const Case cases[] = {
        {"", ""},
        {"request:setPOSTData('raw\\0data')", std::string("raw\0data", 8)},
        // A long raw body first: its size must not govern the values' body.
        {"request:setPOSTData(string.rep('z', 100)) request:addPOSTValue('k', 'v')", "k=v&"},
        {"request:addPOSTValue('k', 'v') request:setPOSTData('')", ""},
    };
    for (const Case& c : cases) {
        server.answer("/post", {200, "ok", "text/plain", ""});
        startAndFinish("events = {} request = cc.HTTPRequest:createWithUrl(listener, '" + url("/post") +
                       "', cc.kCCHTTPRequestMethodPOST)\n" + c.configure);
        const auto received = server.received();
        // The server keeps the requests of earlier cases, so the one just sent is the last.
        ASSERT_FALSE(received.empty());
        EXPECT_EQ("POST", received.back().method) << c.configure;
        EXPECT_EQ(c.body, received.back().body) << c.configure;
        // TearDown looks only at the request the global holds at the end, so each case waits for
        // its own to go before the next replaces it.
        ASSERT_TRUE(waitFor("not pcall(request.getState, request)"));
    }
}

TEST_F(HTTPRequestTest, FormPartsCarryFilesAndContents)
{
    TempDir dir;
    // 4 + 1 + 5 = 10 bytes; the zero byte shows that the upload does not stop at the end of a C
    // string.
    const std::string path = dir.write("upload.bin", std::string("file\0bytes", 10));
    server.answer("/upload", {200, "ok", "text/plain", ""});
    startAndFinish("request = cc.HTTPRequest:createWithUrl(listener, '" + url("/upload") +
                   "', cc.kCCHTTPRequestMethodPOST)\n"
                   "request:addFormFile('file', '" + path + "')\n"
                   "request:addFormFile('typed', '" + path + "', 'image/png')\n"
                   "request:addFormFile('dropped', '" + path + "', nil)\n"
                   "request:addFormContents('field', 'value')");
    const auto received = server.received();
    ASSERT_EQ(1u, received.size());
    // Four parts are added but three arrive: a file whose content type is given as an explicit nil
    // is left out, while leaving the argument off sends the file with a default type.
    ASSERT_EQ(3u, received[0].parts.size());
    std::map<std::string, LoopbackHttpServer::FormPart> parts;
    // Looking parts up by name keeps the checks independent of the order they arrive in.
    for (const auto& part : received[0].parts)
        parts[part.name] = part;
    EXPECT_EQ(std::string("file\0bytes", 10), parts["file"].content);
    EXPECT_EQ("upload.bin", parts["file"].filename);
    EXPECT_EQ("application/octet-stream", parts["file"].contentType);
    EXPECT_EQ("image/png", parts["typed"].contentType);
    EXPECT_EQ("value", parts["field"].content);
}

TEST_F(HTTPRequestTest, CookiesGoOutAndComeBack)
{
    LoopbackHttpServer::Answer answer{200, "ok", "text/plain", ""};
    answer.headers = {{"Set-Cookie", "sid=abc123; Path=/"}};
    server.answer("/cookie", answer);
    startAndFinish("request = cc.HTTPRequest:createWithUrl(listener, '" + url("/cookie") + "')\n"
                   "request:setCookieString('name=value')");
    EXPECT_EQ("name=value", server.received()[0].header("Cookie"));
    // The string read back holds the server's cookies as tab-separated lines, each closed by a
    // newline, so "sid=abc123" shows up as sid, a tab, abc123 at the end of a line.
    EXPECT_EQ("true,true", eval("request:getCookieString():find('sid\\tabc123\\n', 1, true) ~= nil, "
                                "request:getCookieString():sub(-1) == '\\n'"));
}

TEST_F(HTTPRequestTest, RedirectsAreFollowedAndEveryResponseHeaderKept)
{
    // The fourth field is the redirect's target; the other answers leave it empty.
    server.answer("/old", {302, "", "text/plain", "/new"});
    server.answer("/new", {200, "moved here", "text/plain", ""});
    startAndFinish("request = cc.HTTPRequest:createWithUrl(listener, '" + url("/old") + "')");
    EXPECT_EQ("\"completed\",200,\"moved here\"",
              eval("events[#events].name, request:getResponseStatusCode(), request:getResponseString()"));
    // Headers of both responses are kept in order of arrival: the 302 line opens the text and the
    // 200 line comes later. The body is the last response's alone.
    EXPECT_EQ("true", eval("(function(h) local a = h:find('HTTP/1.1 302', 1, true) "
                           "local b = h:find('HTTP/1.1 200', 1, true) return a == 1 and b ~= nil and b > a end)"
                           "(request:getResponseHeadersString())"));
}

TEST_F(HTTPRequestTest, FinalStatesFollowTheTransferResult)
{
    struct Case
    {
        std::string url;
        const char* expected; // final event name, state, status, error code is not 0
    };
    // An HTTP error status is still a completed transfer: 404 gives state 3 and error code 0.
    // Without an HTTP response the request fails with state 5, status 0 and a nonzero error code.
    const Case cases[] = {
        {url("/missing"), "\"completed\",3,404,false"},
        {"http://127.0.0.1:" + std::to_string(closedPort()) + "/", "\"failed\",5,0,true"},
        {"file:///etc/hostname", "\"failed\",5,0,true"},
        {"", "\"failed\",5,0,true"},
    };
    for (const Case& c : cases) {
        startAndFinish("events = {} request = cc.HTTPRequest:createWithUrl(listener, '" + c.url + "')");
        EXPECT_EQ(c.expected, eval("events[#events].name, request:getState(), request:getResponseStatusCode(), "
                                   "request:getErrorCode() ~= 0"))
            << c.url;
        // Only the error code column can read "true", so this picks the failing cases, which must
        // also carry a message.
        if (std::string(c.expected).find("true") != std::string::npos) {
            EXPECT_NE("\"\"", eval("request:getErrorMessage()")) << c.url;
        }
    }
}

TEST_F(HTTPRequestTest, ZeroBytesEndTheStringButNotTheData)
{
    server.answer("/nul", {200, std::string("ab\0cd", 5), "application/octet-stream", ""});
    startAndFinish("request = cc.HTTPRequest:createWithUrl(listener, '" + url("/nul") + "')");
    // The body is 5 bytes with a zero in third place: the string getter stops after "ab", while
    // the data getter and the length cover all 5.
    EXPECT_EQ("\"ab\",\"ab\\0cd\",5", eval("request:getResponseString(), request:getResponseData(), "
                                           "request:getResponseDataLength()"));
    TempDir dir;
    // The result is the number of bytes written: 5 for the file, 0 when the folder does not exist.
    EXPECT_EQ("5,0", eval("request:saveResponseData('" + dir.file("saved.bin") + "'), "
                          "request:saveResponseData('" + dir.file("no/such/folder/x") + "')"));
}

TEST_F(HTTPRequestTest, ProgressEventsComeEveryFrameUntilTheEnd)
{
    LoopbackHttpServer::Answer slow{200, std::string(5000, 'p'), "text/plain", ""};
    // Five chunks 40 milliseconds apart stretch the transfer over many frames, as waitFor sleeps
    // only 5 milliseconds between them; this is what makes more than 3 events certain enough to
    // check.
    slow.chunkDelayMilliseconds = 40;
    slow.chunks = 5;
    server.answer("/slow", slow);
    startAndFinish("request = cc.HTTPRequest:createWithUrl(listener, '" + url("/slow") + "')");
    EXPECT_EQ("\"progress,completed\"", eval("summary()"));
    // The first event comes before any body data, hence dltotal 0. The loop stops at #events - 1
    // to leave out the final event.
    EXPECT_EQ("true,0,true", eval("#events > 3, events[1].dltotal, (function() "
                                  "for i = 1, #events - 1 do local e = events[i] "
                                  "if type(e.total) ~= 'number' or e.dltotal > 5000 or e.request ~= request "
                                  "then return false end end return true end)()"));
    // In Lua `a and b` gives b when a holds, so 5000 is the data's length, reached only if the
    // last progress event had a total above 0.
    EXPECT_EQ("5000", eval("events[#events - 1].total > 0 and #request:getResponseData()"));
}

TEST_F(HTTPRequestTest, CancelSendsCancelledOnTheNextFrameAndNothingAfter)
{
    LoopbackHttpServer::Answer slow{200, std::string(2000, 's'), "text/plain", ""};
    // Ten chunks 200 milliseconds apart take about two seconds, so the transfer is still running
    // when the cancel comes.
    slow.chunkDelayMilliseconds = 200;
    slow.chunks = 10;
    server.answer("/slow", slow);
    ASSERT_EQ("", run("request = cc.HTTPRequest:createWithUrl(listener, '" + url("/slow") + "') request:start()"));
    ASSERT_TRUE(waitFor("#events > 0"));
    // The retain keeps the object readable after its transfer has ended. cancelledAt notes how
    // many events came before, so the next one must be the cancellation.
    ASSERT_EQ("", run("request:retain() request:cancel() cancelledAt = #events"));
    frame();
    EXPECT_EQ("\"cancelled\",4", eval("events[cancelledAt + 1].name, request:getState()"));
    // State 4 lasts until the transfer has wound down and then becomes 5. The further frames give
    // a late event the chance to show up, and the count proves that none did.
    ASSERT_TRUE(waitFor("request:getState() ~= 4"));
    for (int i = 0; i < 5; ++i)
        frame();
    EXPECT_EQ("5,true", eval("request:getState(), #events == cancelledAt + 1"));
    run("request:release()");
}

TEST_F(HTTPRequestTest, ANonFunctionListenerGetsNoEventsButTheRequestRuns)
{
    server.answer("/quiet", {200, "quiet", "text/plain", ""});
    // With no events to wait for, startAndFinish cannot be used; the test polls the state instead,
    // and needs the retain to read it after the end.
    ASSERT_EQ("", run("request = cc.HTTPRequest:createWithUrl(42, '" + url("/quiet") + "') request:retain() "
                      "request:start()"));
    ASSERT_TRUE(waitFor("request:getState() == 3"));
    EXPECT_EQ("0,\"quiet\"", eval("#events, request:getResponseString()"));
    run("request:release()");
}

TEST_F(HTTPRequestTest, RequestHeadersAndAcceptEncodingReachTheServer)
{
    server.answer("/h", {200, "ok", "text/plain", ""});
    startAndFinish("request = cc.HTTPRequest:createWithUrl(listener, '" + url("/h") + "')\n"
                   "request:addRequestHeader('X-One: 1') request:addRequestHeader('X-Two: 2')\n"
                   "request:setAcceptEncoding(7) request:setTimeout(5)");
    const auto received = server.received();
    EXPECT_EQ("1", received[0].header("X-One"));
    EXPECT_EQ("2", received[0].header("X-Two"));
    // The setter takes a number, and 7 reaches the server as "identity".
    EXPECT_EQ("identity", received[0].header("Accept-Encoding"));
}

TEST_F(HTTPRequestTest, NetworkAnswersFixedValuesAndStartsRequests)
{
    server.answer("/n", {200, "ok", "text/plain", ""});
    EXPECT_EQ("true,true,true,0", eval("cc.Network:isLocalWiFiAvailable(), cc.Network:isInternetConnectionAvailable(), "
                                       "cc.Network:isHostNameReachable('example.org'), "
                                       "cc.Network:getInternetConnectionStatus()"));
    // Creation and query share one chunk, so no frame runs between them. State 2 instead of an
    // unstarted request's 0 shows that createHTTPRequest starts the request itself, so the test
    // must not.
    EXPECT_EQ("2", eval("request:getState()", "request = cc.Network:createHTTPRequest(listener, '" + url("/n") +
                                                  "', cc.kCCHTTPRequestMethodGET)"));
    ASSERT_TRUE(waitFor("#events > 0 and events[#events].name == 'completed'"));
}

TEST_F(HTTPRequestTest, AnUnstartedRequestIsGoneAfterTheFrameAndRefused)
{
    ASSERT_EQ("", run("request = cc.HTTPRequest:createWithUrl(listener, '" + url("/x") + "')"));
    EXPECT_EQ("0", eval("request:getState()"));
    // Nothing retains the request and it was never started, so the frame's autorelease pool frees
    // it. The Lua value remains, but each call on it is refused with an error.
    frame();
    EXPECT_EQ("false,\"invalid 'cobj' in function 'lua_extra_HTTPRequest_getState'\"",
              eval("pcall(request.getState, request)"));
    // A plain table in place of the object is refused the same way.
    EXPECT_EQ("false,\"invalid 'cobj' in function 'lua_extra_HTTPRequest_start'\"",
              eval("pcall(cc.HTTPRequest.start, {})"));
    run("request = nil");
}

TEST_F(HTTPRequestTest, StartTwiceAndLateConfigurationAreRefused)
{
    server.answer("/once", {200, "ok", "text/plain", ""});
    // The retain lets the finished request take the calls below. None of them may send anything,
    // which the single received request confirms at the end.
    startAndFinish("request = cc.HTTPRequest:createWithUrl(listener, '" + url("/once") + "') request:retain()");
    EXPECT_EQ("false", eval("request:start()"));
    EXPECT_EQ("3", eval("request:getState()", "request:cancel()")); // a cancel after the end changes nothing
    run("request:setRequestUrl('http://127.0.0.1:1/') request:release()");
    EXPECT_EQ(1u, server.received().size());
}

// A native observer hears the end of its request; a cancel silences it.
class RecordingObserver : public cocos2d::extra::HTTPRequestObserver
{
public:
    void onRequestCompleted(cocos2d::extra::HTTPRequest*) override { heard.push_back("completed"); }
    void onRequestFailed(cocos2d::extra::HTTPRequest*) override { heard.push_back("failed"); }
    std::vector<std::string> heard;
};

TEST_F(HTTPRequestTest, NativeObserversHearCompletionAndFailure)
{
    using cocos2d::extra::HTTPRequest;
    server.answer("/native", {200, "ok", "text/plain", ""});
    struct Case
    {
        std::string url;
        bool cancel;
        std::vector<std::string> heard;
    };
    const Case cases[] = {
        {url("/native"), false, {"completed"}},
        {"http://127.0.0.1:" + std::to_string(closedPort()) + "/", false, {"failed"}},
        {url("/native"), true, {}},
    };
    for (const Case& c : cases) {
        // Declared inside the loop but before the request, so it lives until after the release
        // below and starts each case with an empty record.
        RecordingObserver observer;
        HTTPRequest* request = HTTPRequest::createWithUrl(&observer, c.url.c_str(), cocos2d::extra::kCCHTTPRequestMethodPOST);
        // The object comes autoreleased, and the frames below empty the pool; the retain keeps it
        // for the checks.
        request->retain();
        request->addPOSTValue("usage", "1");
        request->start();
        if (c.cancel)
            request->cancel();
        // At most 1000 rounds with a 2 millisecond sleep, so a stuck request ends the wait after
        // two seconds or a little more instead of hanging the test.
        for (int i = 0; i < 1000 && request->getTransferState() != 2; ++i) {
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // A few more frames let a late or repeated notification show up in the record.
        for (int i = 0; i < 3; ++i)
            frame();
        EXPECT_EQ(c.heard, observer.heard) << c.url;
        // A cancel also detaches the observer, while a request that ran to its end keeps it.
        EXPECT_EQ(c.cancel ? nullptr : &observer, request->getObserver()) << c.url;
        request->release();
    }
}

} // namespace
