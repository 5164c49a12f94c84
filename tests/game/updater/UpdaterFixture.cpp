/*
 * Runs an HTTP server on a loopback port in a thread of its own and answers each registered path
 * in one chosen way, from a whole package to a connection that hangs. The constructor returns only
 * once the server runs; a test then registers paths and can ask how often each was requested.
 * Handlers run on the server's threads, so the path list and the release flag are shared under one
 * mutex. Stop frees held answers before it joins the thread.
 */
#include "UpdaterFixture.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>


PackageServer::PackageServer()
{
    // Records a request before its answer begins, so a stalled path shows up in RequestCount while
    // it still hangs. Unhandled lets the routing go on to the path's own handler.
    _server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
        std::lock_guard<std::mutex> lock(_mutex);
        _paths.push_back(request.path);
        return httplib::Server::HandlerResponse::Unhandled;
    });
    _port = _server.bind_to_any_port("127.0.0.1");
    if (_port <= 0)
        throw std::runtime_error("cannot bind a loopback port");
    _thread = std::thread([this] { _server.listen_after_bind(); });
    if (!waitUntil([this] { return _server.is_running(); }))
        throw std::runtime_error("loopback server did not start");
}

PackageServer::~PackageServer()
{
    Stop();
}

void PackageServer::Stop()
{
    // Held answers are let go first, since the join would otherwise wait for a handler that may
    // sleep up to 30 s. A second call, as from the destructor after a test's own Stop, finds no
    // joinable thread.
    Release();
    _server.stop();
    if (_thread.joinable())
        _thread.join();
}

std::string PackageServer::Url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(_port) + path;
}

void PackageServer::Serve(const std::string& path, const std::string& body)
{
    _server.Get(path, [body](const httplib::Request&, httplib::Response& response) {
        response.set_content(body, "application/zip");
    });
}

void PackageServer::Status(const std::string& path, int status)
{
    _server.Get(path, [status](const httplib::Request&, httplib::Response& response) {
        response.status = status;
        response.set_content("PK\x03\x04 not the package", "text/plain");
    });
}

void PackageServer::Redirect(const std::string& path, const std::string& target)
{
    _server.Get(path, [this, target](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(Url(target));
    });
}

void PackageServer::Trickle(const std::string& path, const std::string& body, size_t pieces)
{
    _server.Get(path, [body, pieces](const httplib::Request&, httplib::Response& response) {
        // The division rounds down, so a rest makes more parts than asked for: 10 bytes in 4
        // pieces go out as five parts of 2. The floor of 1 keeps a body shorter than `pieces`
        // moving; `pieces` must not be 0.
        const size_t piece = std::max<size_t>(1, body.size() / pieces);
        response.set_content_provider(body.size(), "application/zip",
                                      [body, piece](size_t offset, size_t, httplib::DataSink& sink) {
                                          std::this_thread::sleep_for(std::chrono::milliseconds(2));
                                          sink.write(body.data() + offset, std::min(piece, body.size() - offset));
                                          return true;
                                      });
    });
}

void PackageServer::DropAfter(const std::string& path, const std::string& body, size_t sent)
{
    _server.Get(path, [body, sent](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(body.size(), "application/zip",
                                      [body, sent](size_t, size_t, httplib::DataSink& sink) {
                                          sink.write(body.data(), sent);
                                          return false; // closes the connection
                                      });
    });
}

void PackageServer::Stall(const std::string& path, size_t announced)
{
    _server.Get(path, [this, announced](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(announced, "application/zip", [this](size_t, size_t, httplib::DataSink& sink) {
            sink.write("P", 1);
            // The wait gives the mutex up, so other requests are still recorded; a Release before
            // this point ends it at once.
            std::unique_lock<std::mutex> lock(_mutex);
            _released.wait_for(lock, std::chrono::seconds(30), [this] { return _isReleased; });
            return false;
        });
    });
}

void PackageServer::Crawl(const std::string& path, size_t announced)
{
    _server.Get(path, [this, announced](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(announced, "application/zip", [this](size_t, size_t, httplib::DataSink& sink) {
            std::unique_lock<std::mutex> lock(_mutex);
            if (_released.wait_for(lock, std::chrono::milliseconds(500), [this] { return _isReleased; }))
                return false;
            // A write that blocks must not keep the mutex from Release and the request list. A
            // failed write ends the answer once the client has gone.
            lock.unlock();
            return sink.write("P", 1);
        });
    });
}

void PackageServer::Release()
{
    std::lock_guard<std::mutex> lock(_mutex);
    _isReleased = true;
    _released.notify_all();
}

size_t PackageServer::RequestCount(const std::string& path)
{
    std::lock_guard<std::mutex> lock(_mutex);
    return size_t(std::count(_paths.begin(), _paths.end(), path));
}
