#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// One libcurl easy transfer, made and cleaned up within the call, with peer
// and host verification on for https. HTTP statuses outside 2xx count as
// failures and their bodies are not handed on as data.
namespace updater_transfer {

struct Request {
    std::string url;
    long connectTimeoutSeconds = 0; // 0: libcurl's default
    long timeoutMilliseconds = 0;   // whole transfer; 0: no limit
    long stallTimeoutSeconds = 0;   // slower than stallBytesPerSecond this long ends it; 0: no limit
    long stallBytesPerSecond = 1;
    bool freshConnect = false;
    // Receives the body; returning false stops the transfer.
    std::function<bool(const char* data, size_t size)> onData;
    // Expected total (0 while unknown) and bytes so far; false stops it.
    std::function<bool(int64_t total, int64_t now)> onProgress;
    // Why onData or onProgress stopped the transfer (a full disk, say); when
    // not empty, the failure's log line names it.
    std::function<std::string()> stopReason;
    // Set by the transfer's owner as it goes away (the program ending, say):
    // a transfer ended meanwhile was cancelled, and its line says so rather
    // than that it failed. May be null.
    const std::atomic<bool>* cancel = nullptr;
};

enum class Outcome {
    NoHandle,  // libcurl gave no easy handle
    Failed,    // the transfer failed, was stopped, or the status was not 2xx
    Completed,
};

Outcome Perform(const Request& request);

// True for "https://" URLs (any case).
bool IsHttps(const std::string& url);

} // namespace updater_transfer

// SHA-256 of a byte stream, fed as it arrives.
class Sha256Stream {
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream&) = delete;
    Sha256Stream& operator=(const Sha256Stream&) = delete;

    void Update(const void* data, size_t size);
    // Lower-case hex of everything fed; the stream cannot be fed afterwards.
    std::string FinishHex();

    // True for 64 hex digits.
    static bool IsHexDigest(const std::string& text);
    // Case-insensitive comparison of two hex digests.
    static bool SameDigest(const std::string& a, const std::string& b);

private:
    struct Impl;
    Impl* _impl;
};
