#include "LoopbackHttpServer.h"

#include <chrono>

#include <httplib.h>

#include "TestCertificate.h"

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

LoopbackHttpServer::LoopbackHttpServer(Scheme scheme)
    : _scheme(scheme)
    , _server(scheme == Scheme::Https ? MakeTlsServer(_certificatePem) : std::make_unique<httplib::Server>())
{
    if (!_server || !_server->is_valid())
        return;
    const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        std::string target = request.path;
        if (!request.params.empty()) {
            char separator = '?';
            for (const auto& [name, value] : request.params) {
                target += separator + name + "=" + value;
                separator = '&';
            }
        }
        std::lock_guard<std::mutex> lock(_mutex);
        _requests.push_back(target);
        _lastMethod = request.method;
        _lastBody = request.body;
        _lastHeaders.clear();
        for (const auto& [name, value] : request.headers)
            _lastHeaders.emplace_back(name, value);
        const auto found = _answers.find(request.path);
        if (found == _answers.end()) {
            response.status = 404;
            response.set_content("not found", "text/plain");
            return;
        }
        response.status = found->second.status;
        response.set_content(found->second.body, found->second.contentType.c_str());
        if (!found->second.location.empty())
            response.set_header("Location", found->second.location);
    };
    _server->Get(".*", handler);
    _server->Post(".*", handler);
    _server->Put(".*", handler);
    _server->Delete(".*", handler);
    _port = _server->bind_to_any_port("127.0.0.1");
    if (_port > 0) {
        _thread = std::thread([this] { _server->listen_after_bind(); });
        // stop() only ends a server that is already running.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!_server->is_running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    if (!_server)
        return;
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

std::vector<std::string> LoopbackHttpServer::requests() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _requests;
}

std::string LoopbackHttpServer::lastMethod() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _lastMethod;
}

std::string LoopbackHttpServer::lastBody() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _lastBody;
}

std::vector<std::pair<std::string, std::string>> LoopbackHttpServer::lastHeaders() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _lastHeaders;
}
