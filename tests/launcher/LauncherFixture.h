// Helpers of the launcher tests: a temporary folder, a loopback HTTP server
// with the reply shapes a download meets, and polling with a deadline.
#pragma once

#include <httplib.h>

#include "support/Sha256Hex.h"
#include "support/WaitUntil.h"

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace launcher_test {

using namespace std::chrono_literals;

// A folder under /tmp, removed with everything in it at the end.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& Path() const { return m_path; }  // no trailing '/'
    // Every file and folder below, relative, sorted.
    std::vector<std::string> List() const;

private:
    std::string m_path;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
bool FileExists(const std::string& path);
// The permission bits of what is at the path (a link's own); 0 when nothing is.
mode_t ModeOf(const std::string& path);
// Deterministic bytes that differ at every offset modulo a prime.
std::string MakeBody(size_t size);
// A shell script that records its argv (one per line) into $WENDREL_TEST_RECORD,
// and before that the mask of the signals it started with ignored (hex, as
// /proc shows it) into $WENDREL_TEST_RECORD.ignored; padded with comment
// lines of the word to the given size.
std::string MakeStubInstaller(size_t paddedSize, const std::string& paddingWord = "padding");
// Gone, or ended (every thread of it) and not yet reaped; also for a process
// that is not our child.
bool ProcessEnded(int pid);
// A shell script that appends its process id to $WENDREL_TEST_RECORD.started
// and keeps running until $WENDREL_TEST_RECORD.release exists (at most 30 s);
// padded to the given size.
std::string MakeWaitingInstaller(size_t paddedSize);
// The strong ETag the loopback server gives a body.
std::string ETagOf(const std::string& body);

// An HTTP server on 127.0.0.1 (any free port). Routes are added before Start.
// Handlers that hold a reply open wait until Release (or the server's end).
class LoopbackServer {
public:
    struct SeenRequest {
        std::string path;
        httplib::Headers headers;
        std::string Header(const std::string& name) const;
        bool HasHeader(const std::string& name) const { return headers.count(name) > 0; }
    };

    LoopbackServer();
    ~LoopbackServer();

    void Start();
    int Port() const { return m_port; }
    std::string Url(const std::string& path) const;

    std::vector<SeenRequest> Requests();
    size_t RequestCount();
    // Called on the server's thread for every request, before its handler.
    void OnRequest(std::function<void(const SeenRequest&)> hook) { m_onRequest = std::move(hook); }
    void Release();

    // 200 with the body and its ETag; a "Range: bytes=N-" request gets 206 and
    // the rest, unless its If-Range names another version.
    void ServeFile(const std::string& path, const std::string& body);
    // 200 with the whole body and its ETag, whatever the request's range.
    void ServeIgnoringRange(const std::string& path, const std::string& body);
    // One version of a file as a server holds it for a while.
    struct FileVersion {
        std::string body;
        std::string etag;          // sent when not empty
        std::string lastModified;  // sent when not empty
        // A whole-file reply announces the length, sends this many bytes and closes.
        size_t cutAfter = std::string::npos;
        // A range is served whatever If-Range says (a server that ignores it).
        bool ignoresIfRange = false;
    };
    // Request n gets version n (the last one from then on). A range is served
    // only while If-Range names this version's ETag, or its Last-Modified
    // where it has no ETag; otherwise the whole file.
    void ServeVersions(const std::string& path, const std::vector<FileVersion>& versions);
    // Chunked, so the reply has no length.
    void ServeChunked(const std::string& path, const std::string& body);
    void ServeStatus(const std::string& path, int status);
    // Announces the whole length, sends the first bytes, closes the connection.
    void ServeCutShort(const std::string& path, const std::string& body, size_t sent);
    // First request: announces the whole length, sends the first bytes and holds
    // the reply until Release. Later requests: like ServeFile.
    void ServeStalledOnce(const std::string& path, const std::string& body, size_t sent);
    // 206 whose Content-Range starts at the given offset, whatever was asked.
    void ServeWrongRange(const std::string& path, const std::string& body, size_t start);
    // Announces a length of 3,000,000,000 bytes.
    void ServeHugeLength(const std::string& path);
    void ServeRedirect(const std::string& path, const std::string& target);
    // Announces 1 GiB and sends 1 KiB blocks, about one a millisecond, until Release.
    void ServeEndlessStream(const std::string& path);

private:
    bool WaitReleased(std::chrono::milliseconds limit);

    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    std::mutex m_mutex;
    std::condition_variable m_releasedChanged;
    bool m_bReleased = false;
    std::vector<SeenRequest> m_requests;
    std::function<void(const SeenRequest&)> m_onRequest;
};

// A port on 127.0.0.1 that refuses connections: bound, never listening.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    int Port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

}  // namespace launcher_test
