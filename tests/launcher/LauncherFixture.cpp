#include "LauncherFixture.h"

#include <arpa/inet.h>
#include <signal.h>
#include <ftw.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace launcher_test {

namespace {

// A non-zero return ends the nftw walk, so an entry that cannot be removed leaves those after it
// in place.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*)
{
    ::chmod(path, 0700);
    return ::remove(path);
}

// nftw gives its callback no pointer of the caller's, so List passes the vector and the root's
// length through these two. Two threads must not call List at once.
std::vector<std::string>* g_listing = nullptr;
size_t g_rootLength = 0;

int CollectEntry(const char* path, const struct stat*, int, struct FTW*)
{
    std::string entry(path);
    // The root itself is visited too and skipped here. The + 1 drops the slash: below a root of 24
    // characters, a path ending in "/a/b" is cut from 25 and gives "a/b".
    if (entry.size() > g_rootLength)
        g_listing->push_back(entry.substr(g_rootLength + 1));
    return 0;
}

}  // namespace

TempFolder::TempFolder()
{
    // A writable array, because mkdtemp puts the chosen name over the X's.
    char pattern[] = "/tmp/wendrel-test-XXXXXX";
    if (!::mkdtemp(pattern))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempFolder::~TempFolder()
{
    ::nftw(m_path.c_str(), &RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::vector<std::string> TempFolder::List() const
{
    std::vector<std::string> entries;
    g_listing = &entries;
    g_rootLength = m_path.size();
    ::nftw(m_path.c_str(), &CollectEntry, 16, FTW_PHYS);
    g_listing = nullptr;
    std::sort(entries.begin(), entries.end());
    return entries;
}

// Reads to the end of the stream without asking for a size, as /proc files report 0. A file that
// cannot be opened gives an empty string, just as an empty one does.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

mode_t ModeOf(const std::string& path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// lstat looks at the link itself, so a dangling link counts as existing.
bool FileExists(const std::string& path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

std::string MakeBody(size_t size)
{
    std::string body(size, '\0');
    // 31 and 251 share no factor, so a full run of 251 bytes holds each value from 0 to 250 once,
    // and i / 251 shifts the next run by one: offsets 0 and 1 give 0 and 31, offsets 251 and 252
    // give 1 and 32. The pattern repeats after 251 * 251 = 63001 bytes.
    for (size_t i = 0; i < size; ++i)
        body[i] = static_cast<char>((i * 31 + i / 251) % 251);
    return body;
}

std::string MakeStubInstaller(size_t paddedSize, const std::string& paddingWord)
{
    // The arguments go to a .tmp file that is renamed last, so whoever waits for the record finds
    // it whole.
    std::string script =
        "#!/bin/sh\n"
        "{ printf '%s\\n' \"$0\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$WENDREL_TEST_RECORD.tmp\"\n"
        "sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status > \"$WENDREL_TEST_RECORD.ignored\"\n"
        "mv \"$WENDREL_TEST_RECORD.tmp\" \"$WENDREL_TEST_RECORD\"\n"
        "exit 0\n";
    std::string line = "#";
    for (int i = 0; i < 8; ++i)
        line += " " + paddingWord;
    line += "\n";
    // The padding follows exit 0 and is added in whole lines (66 bytes with the default word), so
    // the result may pass paddedSize by less than one line.
    while (script.size() < paddedSize)
        script += line;
    return script;
}

bool ProcessEnded(int pid)
{
    // Signal 0 only checks that the process exists. EPERM means it does but may not be signalled,
    // so ESRCH alone counts as gone.
    if (::kill(pid, 0) != 0 && errno == ESRCH)
        return true;
    // "<pid> (<name>) <state> ...": the state is its first thread's, which
    // may end before the others (a forked process's ThreadSanitizer thread,
    // say); the process holds what it has open until its last thread ended,
    // and the thread count is the 18th field from the state on.
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    // The name may hold spaces and brackets itself, so the last ')' ends it: in "42 (a) b) S 1"
    // the state is S. An empty read, as when the process vanishes after the check above, gives
    // false.
    const size_t nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos || nameEnd + 2 >= stat.size())
        return false;
    size_t at = nameEnd + 2;
    // Starting on the state as field 1, 17 steps from space to space end just before field 18.
    for (int field = 0; field < 17 && at != std::string::npos; ++field)
        at = stat.find(' ', at + 1);
    const long threads = at == std::string::npos ? 0 : std::strtol(stat.c_str() + at + 1, nullptr, 10);
    return (stat[nameEnd + 2] == 'Z' || stat[nameEnd + 2] == 'X') && threads <= 1;
}

std::string MakeWaitingInstaller(size_t paddedSize)
{
    // Appending lets several copies with the same record each leave a line; 300 rounds of 0.1 s
    // bound the wait.
    std::string script =
        "#!/bin/sh\n"
        "echo $$ >> \"$WENDREL_TEST_RECORD.started\"\n"
        "i=0\n"
        "while [ ! -e \"$WENDREL_TEST_RECORD.release\" ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done\n"
        "exit 0\n";
    while (script.size() < paddedSize)
        script += "# waiting installer\n";
    return script;
}

std::string ETagOf(const std::string& body)
{
    return "\"" + Sha256Hex(body).substr(0, 16) + "\"";
}

namespace {

// Serves a range only while If-Range still names the version served.
void HonourIfRange(const httplib::Request& req, const std::string& etag, const std::string& lastModified)
{
    if (!req.has_header("If-Range"))
        return;
    const std::string named = req.get_header_value("If-Range");
    const std::string& current = etag.empty() ? lastModified : etag;
    // The library looks at the ranges after the handler returns, so clearing them makes it send
    // the whole body with 200. The comparison is on exact text, quotes included.
    if (named != current)
        const_cast<httplib::Request&>(req).ranges.clear();
}

}  // namespace

std::string LoopbackServer::SeenRequest::Header(const std::string& name) const
{
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

LoopbackServer::LoopbackServer()
{
    m_server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
        SeenRequest seen{req.path, req.headers};
        {
            // The lock ends before the hook runs: the mutex is not recursive, so a hook calling
            // Requests or Release would deadlock. The hook is read unlocked and has to be set
            // before Start.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_requests.push_back(seen);
        }
        if (m_onRequest)
            m_onRequest(seen);
        return httplib::Server::HandlerResponse::Unhandled;
    });
}

LoopbackServer::~LoopbackServer()
{
    // Must come first, or a handler sleeping in WaitReleased would hold up the join, for as long
    // as 30 s.
    Release();
    m_server.stop();
    if (m_thread.joinable())
        m_thread.join();
}

void LoopbackServer::Start()
{
    // Binding before the thread starts lets a failure be thrown to the caller.
    m_port = m_server.bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("cannot bind a loopback port");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    if (!waitUntil([this] { return m_server.is_running(); }))
        throw std::runtime_error("loopback server did not start");
}

std::string LoopbackServer::Url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

std::vector<LoopbackServer::SeenRequest> LoopbackServer::Requests()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

size_t LoopbackServer::RequestCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests.size();
}

void LoopbackServer::Release()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Stays set, so later waits return at once. Setting it under the mutex keeps a waiter from
    // missing the notification between its check and its sleep.
    m_bReleased = true;
    m_releasedChanged.notify_all();
}

bool LoopbackServer::WaitReleased(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_releasedChanged.wait_for(lock, limit, [this] { return m_bReleased; });
}

void LoopbackServer::ServeFile(const std::string& path, const std::string& body)
{
    // The library answers a range request with 206 and Content-Range itself.
    ServeVersions(path, {FileVersion{body, ETagOf(body)}});
}

void LoopbackServer::ServeIgnoringRange(const std::string& path, const std::string& body)
{
    m_server.Get(path, [body](const httplib::Request& req, httplib::Response& res) {
        const_cast<httplib::Request&>(req).ranges.clear();
        res.set_header("ETag", ETagOf(body));
        res.set_content(body, "application/octet-stream");
    });
}

void LoopbackServer::ServeVersions(const std::string& path, const std::vector<FileVersion>& versions)
{
    // A handler must be copyable and an atomic is not, so copies share one counter, which requests
    // on several threads may raise.
    auto served = std::make_shared<std::atomic<size_t>>(0);
    m_server.Get(path, [versions, served](const httplib::Request& req, httplib::Response& res) {
        // With two versions, three requests get versions 0, 1 and 1. The list must not be empty,
        // as size() - 1 would wrap round.
        const FileVersion& version = versions[std::min(served->fetch_add(1), versions.size() - 1)];
        if (!version.etag.empty())
            res.set_header("ETag", version.etag);
        if (!version.lastModified.empty())
            res.set_header("Last-Modified", version.lastModified);
        if (!version.ignoresIfRange)
            HonourIfRange(req, version.etag, version.lastModified);
        // Tested after HonourIfRange, so a range it has just refused is cut like any whole-file
        // reply. The default npos is never below the body's size and cuts nothing.
        if (version.cutAfter < version.body.size() && req.ranges.empty()) {
            const std::string body = version.body;
            const size_t sent = version.cutAfter;
            res.set_content_provider(body.size(), "application/octet-stream",
                                     [body, sent](size_t, size_t, httplib::DataSink& sink) {
                                         sink.write(body.data(), sent);
                                         return false;  // the connection closes early
                                     });
            return;
        }
        res.set_content(version.body, "application/octet-stream");
    });
}

void LoopbackServer::ServeChunked(const std::string& path, const std::string& body)
{
    m_server.Get(path, [body](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream", [body](size_t offset, httplib::DataSink& sink) {
            // Called again with the offset reached so far: 7000 bytes go out as 3000, 3000 and
            // 1000, and the call at 7000 ends the reply.
            if (offset >= body.size()) {
                sink.done();
                return true;
            }
            size_t piece = std::min<size_t>(3000, body.size() - offset);
            return sink.write(body.data() + offset, piece);
        });
    });
}

void LoopbackServer::ServeStatus(const std::string& path, int status)
{
    m_server.Get(path, [status](const httplib::Request&, httplib::Response& res) {
        res.status = status;
        res.set_content("no such file", "text/plain");
    });
}

void LoopbackServer::ServeCutShort(const std::string& path, const std::string& body, size_t sent)
{
    m_server.Get(path, [body, sent](const httplib::Request&, httplib::Response& res) {
        // sent must not exceed the body's size, as the write reads that many bytes from it. No
        // ETag is sent, so the client has none to name in If-Range.
        res.set_content_provider(body.size(), "application/octet-stream",
                                 [body, sent](size_t, size_t, httplib::DataSink& sink) {
                                     sink.write(body.data(), sent);
                                     return false;  // the connection closes early
                                 });
    });
}

void LoopbackServer::ServeStalledOnce(const std::string& path, const std::string& body, size_t sent)
{
    auto served = std::make_shared<std::atomic<int>>(0);
    m_server.Get(path, [this, body, sent, served](const httplib::Request& req, httplib::Response& res) {
        res.set_header("ETag", ETagOf(body));
        if (served->fetch_add(1) > 0) {
            HonourIfRange(req, ETagOf(body), "");
            res.set_content(body, "application/octet-stream");
            return;
        }
        const_cast<httplib::Request&>(req).ranges.clear();
        res.set_content_provider(body.size(), "application/octet-stream",
                                 [this, body, sent](size_t, size_t, httplib::DataSink& sink) {
                                     sink.write(body.data(), sent);
                                     // Holds a library thread until Release or the limit. Either
                                     // way the connection then closes without the rest of the
                                     // body.
                                     WaitReleased(30s);
                                     return false;
                                 });
    });
}

void LoopbackServer::ServeWrongRange(const std::string& path, const std::string& body, size_t start)
{
    m_server.Get(path, [body, start](const httplib::Request& req, httplib::Response& res) {
        // With no ranges left, the status and Content-Range set here stand. For 100 bytes and
        // start 10 the header says "bytes 10-99/100" and 90 bytes follow. The body must not be
        // empty, nor start lie past its end, where substr throws.
        const_cast<httplib::Request&>(req).ranges.clear();
        res.status = 206;
        res.set_header("Content-Range", "bytes " + std::to_string(start) + "-" + std::to_string(body.size() - 1) + "/" +
                                            std::to_string(body.size()));
        res.set_content(body.substr(start), "application/octet-stream");
    });
}

void LoopbackServer::ServeHugeLength(const std::string& path)
{
    m_server.Get(path, [](const httplib::Request&, httplib::Response& res) {
        // More than a signed 32-bit integer can hold (2147483647).
        res.set_content_provider(3000000000ULL, "application/octet-stream",
                                 [](size_t, size_t, httplib::DataSink& sink) {
                                     sink.write("0123456789", 10);
                                     return false;
                                 });
    });
}

void LoopbackServer::ServeRedirect(const std::string& path, const std::string& target)
{
    m_server.Get(path, [target](const httplib::Request&, httplib::Response& res) { res.set_redirect(target); });
}

void LoopbackServer::ServeEndlessStream(const std::string& path)
{
    m_server.Get(path, [this](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(1ULL << 30, "application/octet-stream",
                                 [this](size_t, size_t, httplib::DataSink& sink) {
                                     static const std::string block(1024, 's');
                                     // Both the pace and the stop signal: 1 GiB is 1048576 blocks,
                                     // so at 1 ms or more each the stream lasts over 17 minutes
                                     // unless released.
                                     if (WaitReleased(1ms))
                                         return false;
                                     return sink.write(block.data(), block.size());
                                 });
    });
}

RefusingPort::RefusingPort()
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // Port 0 in the zeroed address lets the kernel choose, and getsockname reads the choice back.
    // The socket stays open so that the port remains taken until the destructor.
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot bind a loopback port");
    m_port = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

}  // namespace launcher_test
