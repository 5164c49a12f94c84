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
#include "support/WaitUntil.h"

// Fixtures of the updater tests: zip packages made with minizip, a loopback
// HTTP server with the answers a package server can give, and polling.

struct ZipEntry {
    std::string name;
    std::string data;
    uint32_t unixMode = 0; // goes to the high half of the external attributes
    // Stored as is with this size and CRC-32 in its records, whatever the data.
    bool claims = false;
    uint32_t claimedSize = 0;
    uint32_t claimedCrc = 0;
};

// The CRC-32 a zip record carries for `data`.
uint32_t Crc32(const std::string& data);

// Writes a zip with the entries, in order, to `path` and returns its bytes.
std::string WriteZip(const std::string& path, const std::vector<ZipEntry>& entries);

std::string ReadFileBytes(const std::string& path);
// `size` bytes that deflate poorly, so the package is as large as asked.
std::string PseudoRandomBytes(size_t size, uint32_t seed);
// Every path below `root` (files, folders and links), relative, sorted.
std::vector<std::string> ListTree(const std::string& root);

// An unpacking of `zipPath` into `storage` in a child process, held there
// once its unpacking folder is made, until it is killed (at the latest when
// this object goes).
class HeldUnpacking {
public:
    HeldUnpacking(const std::string& zipPath, const std::string& storage);
    ~HeldUnpacking() { Kill(); }
    HeldUnpacking(const HeldUnpacking&) = delete;
    HeldUnpacking& operator=(const HeldUnpacking&) = delete;

    // False when the child did not get that far.
    bool Held() const { return _pid > 0; }
    // SIGKILL, as a user's kill -9, and reaped.
    void Kill();

private:
    pid_t _pid = -1;
};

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
