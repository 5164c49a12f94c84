#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <sys/types.h>

#include "support/Sha256Hex.h"
#include "support/ZipPackages.h"
#include "support/WaitUntil.h"

// Fixtures of the updater tests: a loopback HTTP server with the answers a
// package server can give, and polling (zip packages: support/ZipPackages.h).

class PackageServer {
public:
    PackageServer();
    ~PackageServer();

    std::string Url(const std::string& path) const;
    int Port() const { return _port; }

    void Serve(const std::string& path, const std::string& body);
    void Status(const std::string& path, int status);
    void Redirect(const std::string& path, const std::string& target);
    // Sends the body with its length in `pieces` parts, a short pause between.
    void Trickle(const std::string& path, const std::string& body, size_t pieces);
    // Announces the whole length, sends `sent` bytes, then closes.
    void DropAfter(const std::string& path, const std::string& body, size_t sent);
    // Announces the length, sends one byte, then waits until released.
    void Stall(const std::string& path, size_t announced);
    // Announces the length, then sends a byte every half second (2 bytes a
    // second, above any stall rule's floor) until released or the client goes.
    void Crawl(const std::string& path, size_t announced);
    void Release();
    size_t RequestCount(const std::string& path);

    void Stop();

private:
    httplib::Server _server;
    std::thread _thread;
    int _port = 0;
    std::mutex _mutex;
    std::condition_variable _released;
    bool _isReleased = false;
    std::vector<std::string> _paths;
};
