/*
 * Drives cc.HTTPRequest from Lua, and in places from C++, against an HTTP server on the loopback,
 * and checks what the server received, which events the listener heard and what the request then
 * answers. A transfer runs on a worker thread, while its events reach the listener when a frame
 * runs, so the tests pump frames until a condition holds. Most tests keep the request in the Lua
 * global `request`, which the fixture's helpers and teardown rely on. The caps on size and
 * redirects are static settings shared by all requests, so tests that change them put the defaults
 * back. States appear as numbers: 3 is completed, 4 cancelled and 5 failed.
 */
#include "ExtensionsFixture.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "extensions/http/HTTPRequest.h"
#include "support/FileSizeLimit.h"
#include "support/LogCapture.h"
#include "support/LuaMemoryHeld.h"
#include "support/LoopbackHttpServer.h"
#include "support/ProcessMemory.h"
#include "support/ProcessThreads.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"
#include "support/StoredFunctions.h"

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
    // The address keeps port 0, so bind() has the system pick a free port, and getsockname() reads
    // back which one. Closing the socket without ever listening leaves a port that refuses
    // connections.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    // The port is stored in network byte order and has to be swapped for use in a URL.
    return ntohs(address.sin_port);
}

// `size` zero bytes in gzip form: about a thousandth of their size.
std::string gzippedZeros(size_t size)
{
    z_stream stream{};
    // 15 asks for the largest window, and adding 16 makes zlib write a gzip header and trailer
    // instead of its own, as "Content-Encoding: gzip" needs.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    const std::string zeros(1 << 20, '\0');
    std::string out;
    char buffer[1 << 16];
    // One block of 1 MiB is fed again and again, so a gigabyte of input never stands in memory.
    // For a size of 100000 there is a single pass with avail_in = 100000.
    for (size_t done = 0; done < size; done += zeros.size()) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        stream.avail_in = static_cast<uInt>(std::min(zeros.size(), size - done));
        // Only the last block may carry Z_FINISH, which writes the gzip trailer; without it the
        // stream would be cut short, and sent earlier it would end the stream before all the input
        // was in.
        const int flush = done + zeros.size() >= size ? Z_FINISH : Z_NO_FLUSH;
        // A full output buffer means deflate() may hold more, so it is called again until it
        // leaves room to spare. At that point the block's input is used up too.
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof buffer;
            deflate(&stream, flush);
            out.append(buffer, sizeof buffer - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return out;
}

// Gives each test its own server and a fresh Lua listener. A test leaves its request in the global
// `request`, or sets it to nil; a request it retained must be released before the test ends, or
// the wait in TearDown() runs to its time limit.
class HTTPRequestTest : public ExtensionsTest
{
protected:
    void SetUp() override
    {
        ExtensionsTest::SetUp();
        // Without a working server each later step would only run into a timeout, so the test
        // stops here.
        ASSERT_TRUE(server.ok());
        ASSERT_EQ("", run(kListenerSource));
    }

    // Once the native request is gone, calling getState on its Lua handle raises an error, which
    // pcall turns into false. That is how this wait, and the same one inside the tests, sees that
    // a request has ended.
    void TearDown() override
    {
        // Every request is gone before the next test: released once its
        // worker has ended, so no worker outlives the test.
        EXPECT_TRUE(waitFor("request == nil or not pcall(request.getState, request)"));
        run("request = nil");
        ExtensionsTest::TearDown();
    }

    // Runs frames until the Lua condition holds; false after thirty seconds, a
    // bound for a hang only: a loaded sanitizer run takes more than five to
    // draw the 16 MiB a capped transfer reads.
    bool waitFor(const std::string& condition)
    {
        // A frame runs before each check, so events that are due reach the listener first. The
        // condition has to evaluate to the boolean true: any other truthy value prints differently
        // and keeps the wait going.
        return waitUntil(
            [&] {
                frame();
                return eval(condition) == "true";
            },
            std::chrono::seconds(30), std::chrono::milliseconds(5));
    }

    // Starts `request` made by the chunk and waits for its final event.
    void startAndFinish(const std::string& chunk)
    {
        // The chunk sets the global `request` and must not start it, since start() is added here.
        // The line break keeps the call apart from whatever the chunk ends with.
        ASSERT_EQ("", run(chunk + "\nrequest:start()"));
        // Any last event other than "progress" counts as the end, whether completed, failed or
        // cancelled, and whichever request sent it. Tests with several cases clear `events` in
        // their chunk so that they look at their own request's events.
        ASSERT_TRUE(waitFor("#events > 0 and events[#events].name ~= 'progress'")) << eval("summary()");
    }

    std::string url(const std::string& path) { return server.url(path); }

    // GoogleTest builds a new fixture for each test, so answers and recorded requests don't carry
    // over and tests can expect absolute counts. It is destroyed after TearDown(), when the wait
    // there is over.
    LoopbackHttpServer server;
};

TEST_F(HTTPRequestTest, GetCompletesWithTheResponse)
{
    server.answer("/hello", {200, "hi there", "text/plain", ""});
    startAndFinish("request = cc.HTTPRequest:createWithUrl(listener, '" + url("/hello") + "')");
    // In order: the final event, that it carries the same request object, state 3, the status, the
    // body, its 8 bytes, and no error.
    EXPECT_EQ("\"completed\",true,3,200,\"hi there\",8,0,\"\"",
              eval("events[#events].name, events[#events].request == request, request:getState(), "
                   "request:getResponseStatusCode(), request:getResponseString(), request:getResponseDataLength(), "
                   "request:getErrorCode(), request:getErrorMessage()"));
    EXPECT_EQ("true", eval("request:getResponseHeadersString():find('HTTP/1.1 200', 1, true) == 1"));
    // The getter is pinned to an empty string, although this request was made with a URL.
    EXPECT_EQ("\"\"", eval("request:getRequestUrl()"));
    ASSERT_EQ(1u, server.received().size());
    EXPECT_EQ("GET", server.received()[0].method);
    EXPECT_EQ("libcurl", server.received()[0].header("User-Agent"));
}

// Large answers read again and again, none of what is read kept: Lua's
// memory for them stays within the README's bound, as for XHR answers.
TEST_F(HTTPRequestTest, LargeAnswersReadAgainAndAgainKeepLuasMemoryBounded)
{
    ASSERT_EQ("", run(kMostHeldSource));
    ASSERT_EQ("", run("answered = {} reads = 0"));
    constexpr int kAnswers = 24;
    for (int i = 0; i < kAnswers; ++i) {
        // Answers that differ: equal texts would be one string in Lua.
        const std::string path = "/megabyte" + std::to_string(i);
        // The number keeps eight digits for all 24 values of i, and with the 2^20 - 8 letters
        // after it each body is exactly 1 MiB.
        server.answer(path, {200, std::to_string(10000000 + i) + std::string((1u << 20) - 8, 'x'), "text/plain", ""});
        startAndFinish("request = cc.HTTPRequest:createWithUrl(listener, '" + url(path) + "')");
        ASSERT_EQ("200", eval("request:getResponseStatusCode()")) << path;
        // Kept past its frame, as a game keeping a finished request does.
        ASSERT_EQ("", run("request:retain() answered[#answered + 1] = request"));
    }
    // Both getters are measured, since each hands the body to Lua as a string. The counter moves
    // to the next of the 24 requests on each read: a count of 1 picks the second, 23 the last, and
    // 24 the first again.
    for (const char* read : {"getResponseData", "getResponseString"}) {
        std::string why;
        EXPECT_TRUE(heldWithinReadmeLuaBound(
            eval(std::string("mostHeld(function() reads = reads + 1 return answered[reads % #answered + 1]:") + read +
                 "() end, 200)"),
            1024, why))
            << read << ": " << why;
    }
    // Undoes the retain() of each request. The last one is still in `request`, and TearDown()
    // waits for it to go away.
    run("for _, r in ipairs(answered) do r:release() end answered, reads, mostHeld = nil");
}

// Adding a value turns a request made as GET into a POST. The values are sent sorted by key and
// not in the order they were added, a space becomes %20, and each pair is followed by '&', the
// last one too.
TEST_F(HTTPRequestTest, PostValuesMakeAnEscapedBodyInKeyOrder)
{
    server.answer("/form", {200, "ok", "text/plain", ""});
    startAndFinish("request = cc.HTTPRequest:createWithUrl(listener, '" + url("/form") +
                   "', cc.kCCHTTPRequestMethodGET)\n"
                   "request:addPOSTValue('b', 'x y') request:addPOSTValue('a', '1')");
    ASSERT_EQ(1u, server.received().size());
    EXPECT_EQ("POST", server.received()[0].method);
    EXPECT_EQ("a=1&b=x%20y&", server.received()[0].body);
}

// The later of setPOSTData and addPOSTValue decides the body, and an empty setPOSTData discards
// values added before it. With neither, the POST goes out with an empty body.
TEST_F(HTTPRequestTest, PostBodiesFollowTheLastSetting)
{
    struct Case
    {
        const char* configure;
        // A std::string with an explicit length, because the raw body holds a zero byte: 3 + 1 + 4
        // = 8 bytes.
        std::string body;
    };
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
        // The server's record grows with each case, so the newest entry is the one to look at.
        const auto received = server.received();
        ASSERT_FALSE(received.empty());
        EXPECT_EQ("POST", received.back().method) << c.configure;
        EXPECT_EQ(c.body, received.back().body) << c.configure;
        // TearDown() waits only for the request left in `request`, so each earlier one has to be
        // seen gone before the next case overwrites the global.
        ASSERT_TRUE(waitFor("not pcall(request.getState, request)"));
    }
}

// Four parts are added but three arrive. Leaving out the content type means
// application/octet-stream, while passing an explicit nil for it drops the part altogether.
TEST_F(HTTPRequestTest, FormPartsCarryFilesAndContents)
{
    TempDir dir;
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
    ASSERT_EQ(3u, received[0].parts.size());
    // Looked up by name, so the check doesn't depend on the order in which the parts arrive.
    std::map<std::string, LoopbackHttpServer::FormPart> parts;
    for (const auto& part : received[0].parts)
        parts[part.name] = part;
    EXPECT_EQ(std::string("file\0bytes", 10), parts["file"].content);
    // The server sees just the last component of the path, not the temporary folder.
    EXPECT_EQ("upload.bin", parts["file"].filename);
    EXPECT_EQ("application/octet-stream", parts["file"].contentType);
    EXPECT_EQ("image/png", parts["typed"].contentType);
    EXPECT_EQ("value", parts["field"].content);
}

// The cookie set on the request goes out as the Cookie header. Cookies the server sets are read
// back as lines of tab-separated fields, name and value last, each ended by a line break.
TEST_F(HTTPRequestTest, CookiesGoOutAndComeBack)
{
    LoopbackHttpServer::Answer answer{200, "ok", "text/plain", ""};
    answer.headers = {{"Set-Cookie", "sid=abc123; Path=/"}};
    server.answer("/cookie", answer);
    startAndFinish("request = cc.HTTPRequest:createWithUrl(listener, '" + url("/cookie") + "')\n"
                   "request:setCookieString('name=value')");
    EXPECT_EQ("name=value", server.received()[0].header("Cookie"));
    EXPECT_EQ("true,true", eval("request:getCookieString():find('sid\\tabc123\\n', 1, true) ~= nil, "
                                "request:getCookieString():sub(-1) == '\\n'"));
}

// The status and body are those of the last response, but the header text holds the headers of
// each response in the order received: the 302 at its very start, the 200 further on.
TEST_F(HTTPRequestTest, RedirectsAreFollowedAndEveryResponseHeaderKept)
{
    server.answer("/old", {302, "", "text/plain", "/new"});
    server.answer("/new", {200, "moved here", "text/plain", ""});
    startAndFinish("request = cc.HTTPRequest:createWithUrl(listener, '" + url("/old") + "')");
    EXPECT_EQ("\"completed\",200,\"moved here\"",
              eval("events[#events].name, request:getResponseStatusCode(), request:getResponseString()"));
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
        // Rows that expect an error code, the ones with "true" in their text, must also come with
        // a message.
        if (std::string(c.expected).find("true") != std::string::npos) {
            EXPECT_NE("\"\"", eval("request:getErrorMessage()")) << c.url;
        }
    }
}

TEST_F(HTTPRequestTest, ZeroBytesEndTheStringButNotTheData)
{
    server.answer("/nul", {200, std::string("ab\0cd", 5), "application/octet-stream", ""});
    startAndFinish("request = cc.HTTPRequest:createWithUrl(listener, '" + url("/nul") + "')");
    // getResponseString stops at the first zero byte and gives two of the five bytes; binary
    // answers have to be read with getResponseData.
    EXPECT_EQ("\"ab\",\"ab\\0cd\",5", eval("request:getResponseString(), request:getResponseData(), "
                                           "request:getResponseDataLength()"));
    TempDir dir;
    // The result is the number of bytes saved, and 0 when the file can't be created.
    EXPECT_EQ("5,0", eval("request:saveResponseData('" + dir.file("saved.bin") + "'), "
                          "request:saveResponseData('" + dir.file("no/such/folder/x") + "')"));
}

TEST_F(HTTPRequestTest, SavingTheResponseReplacesTheFileWholeOrNotAtAll)
{
    const std::string body(8000, 'r');
    server.answer("/big", {200, body, "application/octet-stream", ""});
    startAndFinish("request = cc.HTTPRequest:createWithUrl(listener, '" + url("/big") + "')");
    TempDir dir;
    const std::string saved = dir.write("saved.bin", "the old file");
    {
        // The disk fills up half-way: the old file stays as it was.
        LogCapture log;
        // The limit of 1000 is well below the 8000-byte body, so the write fails part of the way
        // through. It holds until the end of this block, and the save below runs without it.
        ScopedFileSizeLimit fullAfter(1000);
        ASSERT_TRUE(fullAfter.active());
        EXPECT_EQ("0", eval("request:saveResponseData('" + saved + "')"));
        // The failed save is logged once, besides returning 0.
        EXPECT_EQ(log.lines().size(), 1u);
    }
    std::ifstream before(saved, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(before), {}), "the old file");
    EXPECT_EQ("8000", eval("request:saveResponseData('" + saved + "')"));
    std::ifstream after(saved, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(after), {}), body);
    // One entry in the folder means that neither the failed nor the successful save left a
    // temporary file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST_F(HTTPRequestTest, ProgressEventsComeEveryFrameUntilTheEnd)
{
    // The body goes out in five pieces with a 40 ms pause, so the transfer spans several frames
    // and has progress to report.
    LoopbackHttpServer::Answer slow{200, std::string(5000, 'p'), "text/plain", ""};
    slow.chunkDelayMilliseconds = 40;
    slow.chunks = 5;
    server.answer("/slow", slow);
    startAndFinish("request = cc.HTTPRequest:createWithUrl(listener, '" + url("/slow") + "')");
    EXPECT_EQ("\"progress,completed\"", eval("summary()"));
    // Nothing has arrived at the first event, so its dltotal is 0. Each event before the last must
    // carry a numeric total, at most 5000 bytes received, and the request itself.
    EXPECT_EQ("true,0,true", eval("#events > 3, events[1].dltotal, (function() "
                                  "for i = 1, #events - 1 do local e = events[i] "
                                  "if type(e.total) ~= 'number' or e.dltotal > 5000 or e.request ~= request "
                                  "then return false end end return true end)()"));
    // Lua's `and` yields its second operand when the first holds, so the answer is 5000 only if
    // the last progress event had a positive total; otherwise it would be false.
    EXPECT_EQ("5000", eval("events[#events - 1].total > 0 and #request:getResponseData()"));
}

TEST_F(HTTPRequestTest, CancelSendsCancelledOnTheNextFrameAndNothingAfter)
{
    LoopbackHttpServer::Answer slow{200, std::string(2000, 's'), "text/plain", ""};
    slow.chunkDelayMilliseconds = 200;
    slow.chunks = 10;
    server.answer("/slow", slow);
    ASSERT_EQ("", run("request = cc.HTTPRequest:createWithUrl(listener, '" + url("/slow") + "') request:start()"));
    ASSERT_TRUE(waitFor("#events > 0"));
    // retain() keeps the request readable after its transfer has ended. cancelledAt notes how many
    // events had been heard, so the cancel's own event must be number cancelledAt + 1.
    ASSERT_EQ("", run("request:retain() request:cancel() cancelledAt = #events"));
    frame();
    // Cancelled until the worker ends, then how the transfer ended (an
    // aborted transfer fails); the worker may end before this frame.
    EXPECT_EQ("\"cancelled\",true", eval("events[cancelledAt + 1].name, "
                                        "request:getState() == 4 or request:getState() == 5"));
    // State 4 lasts only until the worker stops. The frames after it give a stray "failed" or
    // progress event the chance to show up, and the count below proves that none did.
    ASSERT_TRUE(waitFor("request:getState() ~= 4"));
    for (int i = 0; i < 5; ++i)
        frame();
    EXPECT_EQ("5,true", eval("request:getState(), #events == cancelledAt + 1"));
    run("request:release()");
}

// The worker may store how its aborted transfer ended before the next frame
// runs: the listener still hears "cancelled", whenever the cancel came.
TEST_F(HTTPRequestTest, ACancelAlwaysReportsCancelledEvenWhenTheWorkerEndsFirst)
{
    // Twenty pieces 20 ms apart leave time to cancel in the middle of the transfer.
    LoopbackHttpServer::Answer slow{200, std::string(4000, 's'), "text/plain", ""};
    slow.chunkDelayMilliseconds = 20;
    slow.chunks = 20;
    server.answer("/slow", slow);
    // Whole in one piece after a pause: a transfer that may well complete
    // before it sees the cancel.
    LoopbackHttpServer::Answer late{200, "late", "text/plain", ""};
    late.chunkDelayMilliseconds = 50;
    server.answer("/late", late);
    struct Case
    {
        const char* path;
        bool afterFirstProgress; // else at once after start, before any frame
    };
    // Three moments for the cancel: in the middle of a transfer, before its first frame, and
    // before an answer that may arrive whole despite the cancel.
    const Case cases[] = {{"/slow", true}, {"/slow", false}, {"/late", false}};
    // Which side comes first depends on thread timing, so the three cases are repeated 16 times to
    // meet both orders.
    for (int trial = 0; trial < 16; ++trial) {
        for (const Case& c : cases) {
            const std::string cancel = "request:cancel() cancelledAt = #events";
            // For a cancel at once, the call is appended to the same chunk as start(), so no frame
            // can run between the two.
            ASSERT_EQ("", run("events = {} request = cc.HTTPRequest:createWithUrl(listener, '" + url(c.path) +
                              "') request:retain() request:start()" + (c.afterFirstProgress ? "" : " " + cancel)));
            if (c.afterFirstProgress) {
                ASSERT_TRUE(waitFor("#events > 0")) << c.path;
                ASSERT_EQ("", run(cancel));
            }
            // No frame until the worker has ended: its own end is stored first.
            const bool ended = waitUntil([&] { return eval("request:getState() ~= 4") == "true"; },
                                         std::chrono::seconds(30), std::chrono::milliseconds(1));
            ASSERT_TRUE(ended) << c.path;
            frame();
            // Exactly one event may follow the cancel. The `and` yields nil instead of a Lua error
            // if none came.
            EXPECT_EQ("\"cancelled\",1", eval("events[cancelledAt + 1] and events[cancelledAt + 1].name, "
                                               "#events - cancelledAt"))
                << c.path << " trial " << trial;
            for (int i = 0; i < 3; ++i)
                frame();
            EXPECT_EQ("1", eval("#events - cancelledAt")) << c.path << " trial " << trial;
            run("request:release()");
            ASSERT_TRUE(waitFor("not pcall(request.getState, request)"));
        }
    }
}

// Each case puts one of the two caps a single byte below the 5000-byte body and leaves the other
// ample. The request then fails with an empty body, no headers, status 0 and one log line, instead
// of handing over a shortened answer.
TEST_F(HTTPRequestTest, AResponsePastACapFailsWithoutAStatusAndSaysSoOnce)
{
    using cocos2d::extra::HTTPRequest;
    server.answer("/body", {200, std::string(5000, 'b'), "application/octet-stream", ""});
    struct Case
    {
        size_t received;
        size_t decoded;
    };
    const Case cases[] = {{4999, 32u << 20}, {16u << 20, 4999}};
    for (const Case& c : cases) {
        LogCapture log;
        HTTPRequest::setMaxResponseSize(c.received);
        HTTPRequest::setMaxDecodedSize(c.decoded);
        startAndFinish("events = {} request = cc.HTTPRequest:createWithUrl(listener, '" + url("/body") + "')");
        // The caps are static, so they go back to their defaults before anything else starts. An
        // ASSERT that fails in startAndFinish() returns from that helper only, so this still runs.
        HTTPRequest::setMaxResponseSize(16u << 20);
        HTTPRequest::setMaxDecodedSize(32u << 20);
        EXPECT_EQ("\"failed\",5,0,0,\"\"", eval("events[#events].name, request:getState(), "
                                                "request:getResponseStatusCode(), request:getResponseDataLength(), "
                                                "request:getResponseHeadersString()"))
            << c.received << " " << c.decoded;
        // Other lines may be logged as well; only those about the cap are counted, and a single
        // one is allowed however many pieces arrive after it.
        int capLines = 0;
        for (const std::string& line : log.lines())
            capLines += line.find("the response passed its cap") != std::string::npos ? 1 : 0;
        EXPECT_EQ(1, capLines) << c.received << " " << c.decoded;
        ASSERT_TRUE(waitFor("not pcall(request.getState, request)"));
    }
}

// An answer without end, a small one that unpacks to a gigabyte and a redirect to itself must each
// stop on their own, with an error code and none of the data kept.
TEST_F(HTTPRequestTest, HostileAnswersEndInFailedWithMemoryBoundedAndNothingKept)
{
    LoopbackHttpServer::Answer endless{200, std::string(64 * 1024, 'e'), "application/octet-stream", ""};
    endless.endless = true;
    server.answer("/endless", endless);
    // A gigabyte of zeros in one megabyte.
    LoopbackHttpServer::Answer bomb{200, gzippedZeros(size_t(1) << 30), "application/octet-stream", ""};
    bomb.headers = {{"Content-Encoding", "gzip"}};
    // Checks the test's own input: the compressed body must be small enough to pass the received
    // cap of 16 MiB, so that it is the decoded size that ends the transfer.
    ASSERT_LT(bomb.body.size(), 1200u * 1024);
    server.answer("/bomb", bomb);
    server.answer("/loop", {302, "", "text/plain", "/loop"});
    struct Case
    {
        const char* path;
        const char* configure;
    };
    const Case cases[] = {
        {"/endless", ""},
        {"/bomb", "request:setAcceptEncoding(cc.kCCHTTPRequestAcceptEncodingGzip)"},
        {"/loop", ""},
    };
    for (const Case& c : cases) {
        // The peak never falls, so the difference shows how much this case pushed it up. The limit
        // of 160 * 1024 kilobytes is 160 MiB, far below the gigabyte that /bomb unpacks to.
        const long peakBefore = PeakResidentKilobytes();
        startAndFinish("events = {} request = cc.HTTPRequest:createWithUrl(listener, '" + url(c.path) + "')\n" +
                       c.configure);
        EXPECT_EQ("\"failed\",5,true,0,\"\",\"\"",
                  eval("events[#events].name, request:getState(), request:getErrorCode() ~= 0, "
                       "request:getResponseDataLength(), request:getResponseString(), request:getResponseData()"))
            << c.path;
        EXPECT_LT(PeakResidentKilobytes() - peakBefore, 160 * 1024) << c.path;
        ASSERT_TRUE(waitFor("not pcall(request.getState, request)"));
    }
    const auto requests = server.requests();
    // With the default of 10 redirects, the first request and those it may follow make at most 11.
    EXPECT_LE(std::count(requests.begin(), requests.end(), "/loop"), 11);
}

TEST_F(HTTPRequestTest, TheCapsAreSettingsTakenAtStart)
{
    using cocos2d::extra::HTTPRequest;
    // These defaults are the values that the tests put back by hand after changing them, so a new
    // default has to be changed there too.
    EXPECT_EQ(16u << 20, HTTPRequest::getMaxResponseSize());
    EXPECT_EQ(32u << 20, HTTPRequest::getMaxDecodedSize());
    EXPECT_EQ(10, HTTPRequest::getMaxRedirects());
    server.answer("/body", {200, std::string(5000, 'b'), "application/octet-stream", ""});
    LoopbackHttpServer::Answer zipped{200, gzippedZeros(100000), "application/octet-stream", ""};
    zipped.headers = {{"Content-Encoding", "gzip"}};
    server.answer("/zipped", zipped);
    server.answer("/r2", {302, "", "text/plain", "/r1"});
    server.answer("/r1", {302, "", "text/plain", "/end"});
    server.answer("/end", {200, "end", "text/plain", ""});
    struct Case
    {
        const char* path;
        size_t received;
        size_t decoded;
        long redirects;
        const char* expected; // final event, data length
    };
    // The caps are inclusive: 5000 decoded bytes pass a cap of 5000 and fail at 4999. The zipped
    // body is tiny on the wire but decodes to 100000 bytes, so only the decoded cap tells its two
    // rows apart. /r2 needs two redirects, to /r1 and then /end, whose body is 3 bytes long.
    const Case cases[] = {
        {"/body", 6000, 5000, 10, "\"completed\",5000"},
        {"/body", 4999, 32u << 20, 10, "\"failed\",0"}, // the body alone is past it
        {"/body", 6000, 4999, 10, "\"failed\",0"},
        {"/zipped", 6000, 100000, 10, "\"completed\",100000"},
        {"/zipped", 6000, 99999, 10, "\"failed\",0"},
        {"/r2", 6000, 6000, 2, "\"completed\",3"},
        {"/r2", 6000, 6000, 1, "\"failed\",0"},
    };
    for (const Case& c : cases) {
        // Set before start(), which is when a request takes them over.
        HTTPRequest::setMaxResponseSize(c.received);
        HTTPRequest::setMaxDecodedSize(c.decoded);
        HTTPRequest::setMaxRedirects(c.redirects);
        startAndFinish("events = {} request = cc.HTTPRequest:createWithUrl(listener, '" + url(c.path) + "')\n"
                       "request:setAcceptEncoding(cc.kCCHTTPRequestAcceptEncodingGzip)");
        // A request already started keeps the caps it started with.
        HTTPRequest::setMaxResponseSize(16u << 20);
        HTTPRequest::setMaxDecodedSize(32u << 20);
        HTTPRequest::setMaxRedirects(10);
        EXPECT_EQ(c.expected, eval("events[#events].name, request:getResponseDataLength()"))
            << c.path << " " << c.received << " " << c.decoded << " " << c.redirects;
        ASSERT_TRUE(waitFor("not pcall(request.getState, request)"));
    }
}

TEST_F(HTTPRequestTest, StoppingTransfersEndsThemAndLaterRequestsRunAgain)
{
    using cocos2d::extra::HTTPRequest;
    LoopbackHttpServer::Answer slow{200, std::string(1000, 's'), "text/plain", ""};
    slow.chunkDelayMilliseconds = 300;
    slow.chunks = 20;
    server.answer("/slow", slow);
    server.answer("/quick", {200, "quick", "text/plain", ""});
    // More than there are workers: some wait their turn when the stop comes.
    ASSERT_EQ("", run("requests = {} for i = 1, 12 do requests[i] = cc.Network:createHTTPRequest(listener, '" +
                      url("/slow") + "', cc.kCCHTTPRequestMethodGET) requests[i]:retain() end"));
    frame();
    // The states are read right after this call with no frame between, so requests that were
    // running and those still waiting must both be failed by the time it returns.
    HTTPRequest::stopTransfers();
    EXPECT_EQ("12", eval("(function() local n = 0 for _, r in ipairs(requests) do "
                         "if r:getState() == 5 then n = n + 1 end end return n end)()"));
    // The script lets go of its references before the final events are due; the events must come
    // all the same.
    ASSERT_EQ("", run("for i = 1, 12 do requests[i]:release() end requests = nil"));
    for (int i = 0; i < 3; ++i)
        frame(); // their "failed" events
    // The summary folds repeated names, so twelve requests read as a single "progress,failed". A
    // "completed" among them would show.
    EXPECT_EQ("\"progress,failed\"", eval("summary()"));
    // Stopping is not final: a request made afterwards still finds a worker.
    startAndFinish("events = {} request = cc.HTTPRequest:createWithUrl(listener, '" + url("/quick") + "')");
    EXPECT_EQ("\"completed\",\"quick\"", eval("events[#events].name, request:getResponseString()"));
}

// The program's end: no frame comes after it, so the reference a transfer
// holds on its request goes with the end, not with a later frame; nothing
// else holds these requests once the frame's pool is drained. No final
// event reaches a listener.
TEST_F(HTTPRequestTest, EndingTransfersGivesBackWhatTheyHeldWithoutAFrame)
{
    using cocos2d::extra::HTTPRequest;
    LoopbackHttpServer::Answer endless{200, "e", "text/plain", ""};
    endless.endless = true;
    server.answer("/endless", endless);
    // More than there are workers: some are still waiting when the end comes.
    ASSERT_EQ("", run("requests = {} for i = 1, 12 do requests[i] = "
                      "cc.HTTPRequest:createWithUrl(listener, '" + url("/endless") + "') requests[i]:start() end"));
    frame(); // the pool lets go of them: their transfers alone hold them
    // Counts the handles whose native request still exists. No retain() was called on them, so the
    // count drops as soon as their transfers let go.
    const std::string stillThere = "(function() local n = 0 for i = 1, 12 do "
                                   "if pcall(requests[i].getState, requests[i]) then n = n + 1 end "
                                   "end return n end)()";
    const std::string onlyProgress = "(function() for _, event in ipairs(events) do "
                                     "if event.name ~= 'progress' then return false end end return true end)()";
    ASSERT_EQ("12", eval(stillThere));
    // The count must be 0 directly after this call, before the next frame.
    HTTPRequest::endTransfers();
    EXPECT_EQ("0", eval(stillThere));
    frame(); // nothing of theirs is left to run
    EXPECT_EQ("true", eval(onlyProgress)) << eval("summary()");
    run("requests = nil");
}

TEST_F(HTTPRequestTest, ACompletedRequestHasItsResponseAsSoonAsItsStateSaysSo)
{
    using cocos2d::extra::HTTPRequest;
    server.answer("/body", {200, "the body", "text/plain", ""});
    // Guards an order across threads: the worker has to store the response before it publishes the
    // completed state. Two hundred rounds give a wrong order the chance to show.
    for (int i = 0; i < 200; ++i) {
        HTTPRequest* request = HTTPRequest::createWithUrl(0, url("/body").c_str(), 0);
        // Keeps the request alive for the reads below; the release() at the end of the round
        // matches it.
        request->retain();
        request->start();
        // No frames: the state is read the moment the worker publishes it.
        while (request->getState() == cocos2d::extra::kCCHTTPRequestStateInProgress)
            ;
        ASSERT_EQ(cocos2d::extra::kCCHTTPRequestStateCompleted, request->getState());
        ASSERT_EQ("the body", request->getResponseString()) << i;
        ASSERT_EQ(200, request->getResponseStatusCode()) << i;
        // The request may read as completed a little before the transfer itself reaches state 2,
        // so this waits for that before frames run and the reference is dropped.
        while (request->getTransferState() != 2)
            std::this_thread::yield();
        frame();
        frame();
        request->release();
    }
}

TEST_F(HTTPRequestTest, ManyRequestsShareABoundedSetOfWorkers)
{
    LoopbackHttpServer::Answer slow{200, "slow answer", "text/plain", ""};
    slow.chunkDelayMilliseconds = 20;
    slow.chunks = 2;
    server.answer("/slow", slow);
    // One answer first: the server has all its threads then.
    startAndFinish("request = cc.HTTPRequest:createWithUrl(listener, '" + url("/slow") + "')");
    // Taken after one full exchange, so that the server's own threads are already in the count and
    // not blamed on the requests.
    const int threadsBefore = ProcessThreadCount();
    // A request counts only if its event says completed and its body is right, so a mixed-up or
    // lost answer keeps the count below 100. createHTTPRequest starts the request itself.
    ASSERT_EQ("", run("completed = 0 requests = {}\n"
                      "local function count(event) if event.name == 'completed' and "
                      "event.request:getResponseString() == 'slow answer' then completed = completed + 1 end end\n"
                      "for i = 1, 100 do requests[i] = cc.Network:createHTTPRequest(count, '" + url("/slow") +
                      "', cc.kCCHTTPRequestMethodGET) requests[i]:retain() end"));
    int mostThreads = threadsBefore;
    framesUntil([&] { return eval("completed") == "100"; },
                [&] {
                    // Sampled before each frame, while the requests are competing for workers,
                    // because the largest number counts and not the final one.
                    mostThreads = std::max(mostThreads, ProcessThreadCount());
                    frame();
                },
                std::chrono::seconds(20));
    EXPECT_EQ("100", eval("completed"));
    // A hundred requests may add no more threads than there are workers; a thread for each request
    // would go far past that.
    EXPECT_LE(mostThreads - threadsBefore, static_cast<int>(cocos2d::extra::HTTPRequest::kTransferWorkers));
    ASSERT_EQ("", run("for i = 1, 100 do requests[i]:release() end requests = nil"));
    for (int i = 0; i < 5; ++i)
        frame();
}

TEST_F(HTTPRequestTest, ANonFunctionListenerGetsNoEventsButTheRequestRuns)
{
    server.answer("/quiet", {200, "quiet", "text/plain", ""});
    // 42 is no function, so nothing is ever added to `events`. The test has to watch the state
    // instead, and retain() keeps the request readable once it has finished.
    ASSERT_EQ("", run("request = cc.HTTPRequest:createWithUrl(42, '" + url("/quiet") + "') request:retain() "
                      "request:start()"));
    ASSERT_TRUE(waitFor("request:getState() == 3"));
    EXPECT_EQ("0,\"quiet\"", eval("#events, request:getResponseString()"));
    run("request:release()");
}

TEST_F(HTTPRequestTest, RequestHeadersAndAcceptEncodingReachTheServer)
{
    server.answer("/h", {200, "ok", "text/plain", ""});
    // Headers are passed whole, as "Name: value". The 7 is not a known encoding, and the server
    // must then see "identity".
    startAndFinish("request = cc.HTTPRequest:createWithUrl(listener, '" + url("/h") + "')\n"
                   "request:addRequestHeader('X-One: 1') request:addRequestHeader('X-Two: 2')\n"
                   "request:setAcceptEncoding(7) request:setTimeout(5)");
    const auto received = server.received();
    EXPECT_EQ("1", received[0].header("X-One"));
    EXPECT_EQ("2", received[0].header("X-Two"));
    EXPECT_EQ("identity", received[0].header("Accept-Encoding"));
}

TEST_F(HTTPRequestTest, NetworkAnswersFixedValuesAndStartsRequests)
{
    server.answer("/n", {200, "ok", "text/plain", ""});
    // The answers are constants and don't depend on the machine's network, so the host name here
    // needs no lookup.
    EXPECT_EQ("true,true,true,0", eval("cc.Network:isLocalWiFiAvailable(), cc.Network:isInternetConnectionAvailable(), "
                                       "cc.Network:isHostNameReachable('example.org'), "
                                       "cc.Network:getInternetConnectionStatus()"));
    // Started: in progress, or already completed when the worker was quick
    // on the loopback (the state follows the worker, not the frames).
    EXPECT_EQ("true", eval("request:getState() == 2 or request:getState() == 3",
                           "request = cc.Network:createHTTPRequest(listener, '" + url("/n") +
                               "', cc.kCCHTTPRequestMethodGET)"));
    ASSERT_TRUE(waitFor("#events > 0 and events[#events].name == 'completed'"));
    // The server has seen one request, so the reachability questions above sent nothing to it.
    EXPECT_EQ(std::vector<std::string>{"/n"}, server.requests());
}

TEST_F(HTTPRequestTest, AnUnstartedRequestIsGoneAfterTheFrameAndRefused)
{
    // Neither started nor retained, the request is held only by the frame's pool, and the next
    // frame lets it go.
    ASSERT_EQ("", run("request = cc.HTTPRequest:createWithUrl(listener, '" + url("/x") + "')"));
    EXPECT_EQ("0", eval("request:getState()"));
    frame();
    // A handle that outlives its request raises a Lua error naming the function, instead of
    // reaching freed memory. A plain table passed as the request gets the same kind of error.
    EXPECT_EQ("false,\"invalid 'cobj' in function 'lua_extra_HTTPRequest_getState'\"",
              eval("pcall(request.getState, request)"));
    EXPECT_EQ("false,\"invalid 'cobj' in function 'lua_extra_HTTPRequest_start'\"",
              eval("pcall(cc.HTTPRequest.start, {})"));
    run("request = nil");
}

// Made in a coroutine that is gone before the answer, the listener hears
// every event on the main state; its id goes with the request.
TEST_F(HTTPRequestTest, AListenerMadeInAGoneCoroutineHearsTheEndAndGoesWithItsRequest)
{
    server.answer("/co", {200, "from afar", "text/plain", ""});
    ASSERT_EQ("", run(stored_functions::kDefineCount));
    // The count of stored functions before the listener is made; the checks below look at the
    // difference from it.
    ASSERT_EQ("", run("before = functions()"));
    // The listener is a new function that passes events on to the global one, so it has to be
    // stored separately. The coroutine is dropped and collected before the request is started.
    startAndFinish("local co = coroutine.create(function() "
                   "request = cc.HTTPRequest:createWithUrl(function(e) listener(e) end, '" + url("/co") + "') end) "
                   "assert(coroutine.resume(co)) co = nil collectgarbage('collect')");
    // The difference is 1 while the request lives, for its listener, and back to 0 once it is
    // gone.
    EXPECT_EQ("\"completed\",\"from afar\",1", eval("events[#events].name, request:getResponseString(), "
                                                     "functions() - before"));
    ASSERT_TRUE(waitFor("not pcall(request.getState, request)"));
    EXPECT_EQ("0", eval("functions() - before", "collectgarbage('collect')"));
    run("request = nil");
}

// Once a request has ended, start() returns false, cancel() leaves the state at 3 and a new URL
// has no effect. The server's count of one shows that nothing more was sent.
TEST_F(HTTPRequestTest, StartTwiceAndLateConfigurationAreRefused)
{
    server.answer("/once", {200, "ok", "text/plain", ""});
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
    // Each call adds an entry, so a notification sent twice would show up as well as a missing
    // one.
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
    // The last row cancels right after start() and expects silence: unlike a Lua listener, which
    // hears "cancelled", a native observer is told nothing.
    const Case cases[] = {
        {url("/native"), false, {"completed"}},
        {"http://127.0.0.1:" + std::to_string(closedPort()) + "/", false, {"failed"}},
        {url("/native"), true, {}},
    };
    for (const Case& c : cases) {
        RecordingObserver observer;
        // The request gets a plain pointer to an observer on this loop's stack, so the transfer
        // has to be over and its events delivered before the round ends.
        HTTPRequest* request = HTTPRequest::createWithUrl(&observer, c.url.c_str(), cocos2d::extra::kCCHTTPRequestMethodPOST);
        request->retain();
        request->addPOSTValue("usage", "1");
        request->start();
        if (c.cancel)
            request->cancel();
        framesUntil([&] { return request->getTransferState() == 2; }, [this] { frame(); }, std::chrono::seconds(2));
        // Gives the final notification time to arrive, and a second one the chance to show up.
        for (int i = 0; i < 3; ++i)
            frame();
        EXPECT_EQ(c.heard, observer.heard) << c.url;
        // Cancelling clears the observer pointer, which is why that row hears nothing; a normal
        // end leaves it in place.
        EXPECT_EQ(c.cancel ? nullptr : &observer, request->getObserver()) << c.url;
        request->release();
    }
}

} // namespace
