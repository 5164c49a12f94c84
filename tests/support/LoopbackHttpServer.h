#pragma once

// A small HTTP or HTTPS server on 127.0.0.1 (cpp-httplib) for tests: each
// path answers with a fixed status, body and content type set by the test. It
// runs on its own thread from construction to destruction and records the
// request targets (path and query) it saw. The HTTPS form presents a
// self-signed certificate for 127.0.0.1, made at start, that a client trusts
// only when given it (certificatePem()).

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

class LoopbackHttpServer {
public:
    struct Answer {
        int status = 200;
        std::string body;
        std::string contentType = "application/json";
        std::string location; // sent as the Location header when not empty
    };

    enum class Scheme { Http, Https };

    explicit LoopbackHttpServer(Scheme scheme = Scheme::Http);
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
    std::vector<std::string> requests() const;
    // The method, body and header fields of the last request (any method
    // but HEAD is answered).
    std::string lastMethod() const;
    std::string lastBody() const;
    std::vector<std::pair<std::string, std::string>> lastHeaders() const;

private:
    Scheme _scheme;
    std::string _certificatePem;
    std::unique_ptr<httplib::Server> _server;
    std::thread _thread;
    int _port = -1;
    mutable std::mutex _mutex;
    std::map<std::string, Answer> _answers;
    std::vector<std::string> _requests;
    std::string _lastMethod;
    std::string _lastBody;
    std::vector<std::pair<std::string, std::string>> _lastHeaders;
};
