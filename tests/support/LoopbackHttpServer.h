#pragma once

// A small HTTP or HTTPS server on 127.0.0.1 (cpp-httplib) for tests: each
// path answers with a fixed status, body and content type set by the test. It
// runs on its own thread from construction to destruction and records the
// request targets (path and query) it saw, and for each request its method,
// headers, body and form parts. GET, HEAD (headers only), POST, PUT, PATCH
// and DELETE are answered alike. The HTTPS form presents a
// self-signed certificate for 127.0.0.1, made at start, that a client trusts
// only when given it (certificatePem()). An answer may also repeat its body
// without end, for tests of bounded transfers.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Response;
}

class LoopbackHttpServer {
public:
    struct Answer {
        int status = 200;
        std::string body;
        std::string contentType = "application/json";
        std::string location; // sent as the Location header when not empty
        // Sent chunked, over and over, until the client goes away.
        bool endless = false;
        std::vector<std::pair<std::string, std::string>> headers = {}; // more response headers
        // When above 0 the body goes out in `chunks` pieces with this pause
        // before each; a client that goes away ends the answer early.
        int chunkDelayMilliseconds = 0;
        int chunks = 1;
        // The body is the moment it is answered instead (WallClockStamp.h).
        bool stampedBody = false;
    };

    struct FormPart {
        std::string name;
        std::string filename;
        std::string contentType;
        std::string content;
    };

    struct Received {
        std::string method;
        std::string path;
        std::string body; // empty for multipart forms: see parts
        std::vector<std::pair<std::string, std::string>> headers;
        std::vector<FormPart> parts;
        // The first value of a header, "" when absent (names compare as written).
        std::string header(const std::string& name) const;
    };

    enum class Scheme { Http, Https };

    // `threads`: how many requests it serves at once; 0 for cpp-httplib's
    // default (at least 8), more for tests that hold many answers open.
    explicit LoopbackHttpServer(Scheme scheme = Scheme::Http, size_t threads = 0);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    bool ok() const { return _port > 0; }
    uint16_t port() const { return static_cast<uint16_t>(_port); }
    // "http(s)://127.0.0.1:<port><path>"
    std::string url(const std::string& path) const;
    // The HTTPS server's certificate in PEM form ("" for HTTP).
    const std::string& certificatePem() const { return _certificatePem; }

    // Paths without an answer get 404.
    void answer(const std::string& path, const Answer& answer);
    // Called on a server thread with the target (path and query) of each
    // request as it arrives, before it is answered: for a test that tells
    // another process what the server saw.
    void onRequest(std::function<void(const std::string& target)> seen);
    std::vector<std::string> requests() const;
    // Answers sent in pieces that ended early because their client closed
    // the connection.
    int answersCutShort() const { return _answersCutShort.load(); }
    std::vector<Received> received() const;
    // The method, body and header fields of the last request.
    std::string lastMethod() const;
    std::string lastBody() const;
    std::vector<std::pair<std::string, std::string>> lastHeaders() const;

private:
    static void setEndless(httplib::Response& response, const Answer& answer);

    Scheme _scheme;
    std::string _certificatePem;
    std::unique_ptr<httplib::Server> _server;
    std::thread _thread;
    int _port = -1;
    mutable std::mutex _mutex;
    std::map<std::string, Answer> _answers;
    std::function<void(const std::string&)> _onRequest;
    std::vector<std::string> _requests;
    std::vector<Received> _received;
    std::string _lastMethod;
    std::string _lastBody;
    std::vector<std::pair<std::string, std::string>> _lastHeaders;
    std::atomic<int> _answersCutShort{0};
};
