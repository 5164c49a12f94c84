/*
 * Runs a cpp-httplib server on its own thread and answers from a map of prepared answers keyed by
 * path. The constructor installs one handler for the five registered methods, binds a free port
 * and starts the thread. The handler records the request, then sends a 404, an endless body, a
 * whole body or a paced one. One mutex guards the answers, the callback and the records, so a test
 * can use them while requests are being served.
 */
#include "LoopbackHttpServer.h"

#include <algorithm>
#include <chrono>

#include <httplib.h>

#include "TestCertificate.h"
#include "WallClockStamp.h"
#include "support/WaitUntil.h"

namespace {

// A server for HTTPS with a fresh self-signed certificate; its PEM goes to
// `pem`.
std::unique_ptr<httplib::Server> MakeTlsServer(std::string& pem)
{
    TestCertificate certificate;
    if (!certificate.make())
        return nullptr;
    pem = certificate.pem;
    // The server takes its own references to both.
    return std::unique_ptr<httplib::Server>(new httplib::SSLServer(certificate.certificate.get(), certificate.key.get()));
}

} // namespace

// `_certificatePem` is declared before `_server`, so it already exists when MakeTlsServer writes
// into it from the initializer list. If setup fails, the constructor returns with `_port` at -1
// and ok() is false.
LoopbackHttpServer::LoopbackHttpServer(Scheme scheme, size_t threads)
    : _scheme(scheme)
    , _server(scheme == Scheme::Https ? MakeTlsServer(_certificatePem) : std::make_unique<httplib::Server>())
{
    if (!_server || !_server->is_valid())
        return;
    // The pool is created when listening starts, so the factory must be in place before the thread
    // below runs.
    if (threads > 0)
        _server->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        std::string target = request.path;
        // Params are decoded and sorted by name, so "/a?y=2&x=1" is recorded as "/a?x=1&y=2".
        if (!request.params.empty()) {
            char separator = '?';
            for (const auto& [name, value] : request.params) {
                target += separator + name + "=" + value;
                separator = '&';
            }
        }
        Received received;
        received.method = request.method;
        received.path = request.path;
        received.body = request.body;
        for (const auto& [name, value] : request.headers)
            received.headers.emplace_back(name, value);
        for (const auto& [name, file] : request.files)
            received.parts.push_back({file.name, file.filename, file.content_type, file.content});
        // Copied under the lock but called outside it: the callback may then use requests() or
        // answer() without deadlocking on the mutex. The current request is not recorded yet at
        // that point.
        std::function<void(const std::string&)> seen;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            seen = _onRequest;
        }
        if (seen)
            seen(target);
        // Held to the end of the handler, because `answer` below refers into the map, which
        // answer() can overwrite from the test's thread.
        std::lock_guard<std::mutex> lock(_mutex);
        _requests.push_back(target);
        _received.push_back(std::move(received));
        const auto found = _answers.find(request.path);
        if (found == _answers.end()) {
            response.status = 404;
            response.set_content("not found", "text/plain");
            return;
        }
        const Answer& answer = found->second;
        response.status = answer.status;
        if (!answer.location.empty())
            response.set_header("Location", answer.location);
        for (const auto& [name, value] : answer.headers)
            response.set_header(name, value);
        if (answer.endless) {
            setEndless(response, answer);
            return;
        }
        if (answer.chunkDelayMilliseconds <= 0) {
            response.set_content(answer.stampedBody ? wallClockStamp() : answer.body, answer.contentType.c_str());
            return;
        }
        const size_t pieces = answer.chunks > 0 ? size_t(answer.chunks) : 1;
        // Rounds up: 10 bytes in 4 pieces gives (10 + 3) / 4 = 3, sent as 3, 3, 3 and 1. Rounding
        // can also yield fewer pieces than asked: 10 bytes in 6 gives size 2 and 5 writes.
        const size_t pieceSize = (answer.body.size() + pieces - 1) / pieces;
        const std::chrono::milliseconds pause(answer.chunkDelayMilliseconds);
        // The provider runs after the handler has returned and released the lock, so it owns a
        // copy of the body, and the counter it raises is atomic.
        response.set_content_provider(
            answer.body.size(), answer.contentType.c_str(),
            [this, body = answer.body, pieceSize, pause](size_t offset, size_t, httplib::DataSink& sink) {
                // The pause occupies a pool thread, so `threads` limits how many paced answers can
                // progress together.
                std::this_thread::sleep_for(pause);
                const size_t length = std::min(pieceSize, body.size() - offset);
                if (sink.is_writable() && sink.write(body.data() + offset, length))
                    return true;
                _answersCutShort.fetch_add(1);
                return false;
            });
    };
    _server->Get(".*", handler);
    _server->Post(".*", handler);
    _server->Put(".*", handler);
    _server->Delete(".*", handler);
    _server->Patch(".*", handler);
    // Binding happens before the thread starts, so url() has its port once the constructor
    // returns.
    _port = _server->bind_to_any_port("127.0.0.1");
    if (_port > 0) {
        _thread = std::thread([this] { _server->listen_after_bind(); });
        // stop() only ends a server that is already running.
        waitUntil([this] { return _server->is_running(); }, std::chrono::seconds(5), std::chrono::milliseconds(1));
    }
}

void LoopbackHttpServer::setEndless(httplib::Response& response, const Answer& answer)
{
    // An empty body becomes one space, so that each write sends something and the transfer grows.
    const std::string body = answer.body.empty() ? std::string(1, ' ') : answer.body;
    response.set_chunked_content_provider(answer.contentType, [body](size_t, httplib::DataSink& sink) {
        return sink.write(body.data(), body.size()); // false once the client has gone
    });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    if (!_server)
        return;
    // listen_after_bind() returns only after the stop, so joining first would wait forever.
    _server->stop();
    if (_thread.joinable())
        _thread.join();
}

std::string LoopbackHttpServer::url(const std::string& path) const
{
    return std::string(_scheme == Scheme::Https ? "https" : "http") + "://127.0.0.1:" + std::to_string(_port) + path;
}

void LoopbackHttpServer::answer(const std::string& path, const Answer& answer)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _answers[path] = answer;
}

void LoopbackHttpServer::onRequest(std::function<void(const std::string& target)> seen)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _onRequest = std::move(seen);
}

std::vector<LoopbackHttpServer::Received> LoopbackHttpServer::received() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _received;
}

std::string LoopbackHttpServer::Received::header(const std::string& name) const
{
    for (const auto& [key, value] : headers)
        if (key == name)
            return value;
    return "";
}

std::vector<std::string> LoopbackHttpServer::requests() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _requests;
}

std::string LoopbackHttpServer::lastMethod() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _received.empty() ? std::string() : _received.back().method;
}

std::string LoopbackHttpServer::lastBody() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _received.empty() ? std::string() : _received.back().body;
}

std::vector<std::pair<std::string, std::string>> LoopbackHttpServer::lastHeaders() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _received.empty() ? std::vector<std::pair<std::string, std::string>>() : _received.back().headers;
}
