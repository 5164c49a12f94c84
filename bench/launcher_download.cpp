// The launcher's download of a 256 MiB installer over loopback to disk, with
// every progress message handled by the dialog as on its UI thread, and with
// the SHA-256 check before the start, served by a sendfile server.
// Baselines, in the same run (repetitions interleaved), code below:
// - PlainCurlSeconds: one libcurl easy transfer of the same reply into a
//   file through a 256 KiB stdio buffer (what any downloader does at least);
// - the same, then the file's SHA-256 read back in 1 MiB pieces with
//   OpenSSL's EVP interface (the verifying launcher's baseline);
// - whole processes: `curl -s -o <file> <url>` then `sha256sum <file>`.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchRatios.h"

#include "launcher/InetFile.h"
#include "launcher/InstallerFiles.h"
#include "launcher/WendrelApp.h"
#include "launcher/WendrelDlg.h"

// POSIX leaves this declaration to the program. RunProgram passes it on, so the child processes
// inherit this environment.
extern char** environ;

namespace {

// 268435456 bytes, which still fits in an int; LauncherSeconds relies on that when it compares
// m_nPosition.
constexpr size_t kInstallerSize = 256u << 20;
using Clock = std::chrono::steady_clock;

// The installer, written once to a file in `folder`.
std::string WriteInstaller(const std::string& folder)
{
    // Zeros with every 61st byte set to the low eight bits of i * 7, for example 427 - 256 = 171
    // at index 61. The content is the same in every run.
    std::string bytes(kInstallerSize, '\0');
    for (size_t i = 0; i < bytes.size(); i += 61)
        bytes[i] = static_cast<char>(i * 7);
    // The name is appended directly, so folder must end with a separator.
    const std::string path = folder + "served.bin";
    FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    return path;
}

// Serves the installer file with sendfile(2), one connection at a time
// ("Connection: close"), honouring "Range: bytes=N-": the kernel copies the
// bytes, so the server is never what limits a transfer.
class SendfileServer {
public:
    // Port 0 in the zeroed address lets the kernel choose a free port, and getsockname reads back
    // which one. The socket is listening before the thread starts, so a client that connects as
    // soon as the constructor returns waits in the backlog instead of being refused.
    explicit SendfileServer(const std::string& path) : m_path(path)
    {
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        listen(m_listen, 8);
        m_thread = std::thread([this] { Run(); });
    }
    // The order matters: shutdown wakes the thread blocked in accept4, which then fails and ends
    // Run. The descriptor is closed after the join, so its number cannot be reused while the
    // thread may still pass it to accept4. A transfer under way is finished before the join
    // returns.
    ~SendfileServer()
    {
        shutdown(m_listen, SHUT_RDWR);
        m_thread.join();
        close(m_listen);
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/installer"; }

private:
    void Run()
    {
        for (;;) {
            // Any accept error ends the loop, and this is also how the destructor stops the
            // thread.
            const int client = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return;
            Answer(client);
            close(client);
        }
    }

    void Answer(int client)
    {
        std::string request;
        char buffer[4096];
        // The request may arrive in several pieces, so reading goes on until the blank line that
        // ends the headers, or until 64 KiB have been collected.
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
            const ssize_t n = recv(client, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            request.append(buffer, static_cast<size_t>(n));
        }
        off_t offset = 0;
        const size_t range = request.find("Range: bytes=");
        // 13 is the length of "Range: bytes=". The number ends at the dash, so "bytes=100-" gives
        // offset 100, and any end position after the dash is ignored.
        if (range != std::string::npos)
            offset = static_cast<off_t>(std::strtoull(request.c_str() + range + 13, nullptr, 10));
        // The clamp keeps the subtraction below from wrapping. Offset 100 leaves 268435356 bytes
        // and is announced as "bytes 100-268435455/268435456", the last position being inclusive.
        offset = std::min<off_t>(offset, static_cast<off_t>(kInstallerSize));
        const size_t remaining = kInstallerSize - static_cast<size_t>(offset);
        std::string head = range == std::string::npos ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 206 Partial Content\r\n";
        head += "Content-Type: application/octet-stream\r\nConnection: close\r\nContent-Length: " +
                std::to_string(remaining) + "\r\n";
        if (range != std::string::npos)
            head += "Content-Range: bytes " + std::to_string(offset) + "-" + std::to_string(kInstallerSize - 1) + "/" +
                    std::to_string(kInstallerSize) + "\r\n";
        head += "\r\n";
        if (send(client, head.data(), head.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(head.size()))
            return;
        // A HEAD request gets the same headers, Content-Length included, but no body.
        if (request.compare(0, 5, "HEAD ") == 0)
            return;
        const int file = open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
        for (size_t left = remaining; left > 0 && file >= 0;) {
            // One call may send less than asked, so the loop counts down what is left. sendfile
            // advances offset itself and leaves the file's own position alone.
            const ssize_t sent = sendfile(client, file, &offset, left);
            if (sent <= 0)
                break;
            left -= static_cast<size_t>(sent);
        }
        if (file >= 0)
            close(file);
    }

    std::string m_path;
    int m_listen = -1;
    int m_port = 0;
    // Must be joined before it is destroyed, or the program terminates; the destructor does so.
    std::thread m_thread;
};

// A view without a screen: the dialog's own handling of progress is measured, but no painting.
// Message boxes are answered with IDOK at once, so nothing waits for a user.
class NullView : public IWendrelView {
public:
    void ExchangeTexts(const std::string&, const std::string&, const std::string&) override {}
    int MessageBox(const std::string&, const std::string&, UINT) override { return IDOK; }
    void NotifyIcon(UINT, const NOTIFYICONDATA&) override {}
    void PaintBar(const CBarPaint&) override {}
    bool PollClose() override { return false; }
    void Close() override {}
};

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// libcurl compares the result with the number of bytes it offered and aborts the transfer when
// they differ, so a short write to disk stops the download.
size_t WriteToFile(char* data, size_t size, size_t count, void* file)
{
    return std::fwrite(data, size, count, static_cast<FILE*>(file)) * size;
}

// Returns the time of the transfer and the closing of the file. MeasureDownload ignores this value
// and times the whole call, so opening the file and setting up the handle count there too.
double PlainCurlSeconds(const std::string& url, const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    // The buffer has to be set before the first write to the stream.
    std::setvbuf(file, nullptr, _IOFBF, 256 * 1024);
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 256L * 1024);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteToFile);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
    Clock::time_point start = Clock::now();
    curl_easy_perform(curl);
    // Closed inside the timed part, because up to 256 KiB may still be in the stdio buffer.
    std::fclose(file);
    double seconds = Seconds(start);
    curl_easy_cleanup(curl);
    return seconds;
}

// Runs one download through the launcher's own classes and returns its seconds. The application,
// dialog and window are built before the clock starts. The job is declared last and so destroyed
// first, while the window it points to still exists.
double LauncherSeconds(const std::string& url, const std::string& localPath, bool verify)
{
    CWendrelApp app;
    NullView view;
    CWendrelDlg dlg(app, view);
    CMessageWindow window;
    CInetFile job;
    job.m_strUrl = url;
    job.m_strLocalPath = localPath;
    job.m_hNotifyWnd = &window;
    Clock::time_point start = Clock::now();
    job.Restart();
    // This thread plays the dialog's UI thread.
    for (;;) {
        MSG msg;
        // A second without a message just leads to another wait; the loop is left on
        // WM_DOWNLOAD_DONE alone. Messages other than the two handled below are dropped.
        if (window.GetMessage(&msg, std::chrono::seconds(1)) != GetMessageResult::kMessage)
            continue;
        if (msg.message == WM_DOWNLOAD_PROGRESS)
            dlg.OnDownloadProgress(msg.wParam, msg.lParam);
        else if (msg.message == WM_DOWNLOAD_DONE)
            break;
    }
    // Comes before the target file is hashed and m_nPosition is read.
    job.Wait();
    // The check counts as part of the measured time. The digest is not compared with anything
    // here; what matters is the cost of computing it.
    if (verify) {
        std::string digest;
        Sha256OfFile(job.GetTargetPath(), &digest);
        benchmark::DoNotOptimize(digest);
    }
    double seconds = Seconds(start);
    // A wrong length is reported on stderr, but the time is still returned and counted.
    if (job.m_nPosition != static_cast<int>(kInstallerSize))
        std::fprintf(stderr, "download incomplete: %d bytes\n", job.m_nPosition);
    return seconds;
}

// The file's SHA-256 as a plain program computes it.
void ReferenceSha256(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
    std::vector<unsigned char> piece(1u << 20);
    size_t n;
    // The whole file takes 256 reads of 1 MiB. If it could not be opened, the loop is skipped and
    // the digest is that of empty input.
    while (file && (n = std::fread(piece.data(), 1, piece.size(), file)) > 0)
        EVP_DigestUpdate(context, piece.data(), n);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, digest, &length);
    EVP_MD_CTX_free(context);
    if (file)
        std::fclose(file);
    benchmark::DoNotOptimize(digest);
}

// Runs a program to its end; its output goes to /dev/null.
bool RunProgram(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    // The pointers borrow the strings in argv, which stay alive until the child has been waited
    // for. The cast is needed because posix_spawnp takes non-const pointers.
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 1 alone is redirected, so error messages still appear on stderr.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // posix_spawnp returns an error number, and waitpid is reached only when that is zero. The
    // result is true only for a normal exit with status 0; death by a signal counts as failure.
    return spawned == 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One served installer and a private folder for the whole run.
struct Setup
{
    // The steps depend on each other: libcurl is initialised before any handle or thread exists,
    // the folder before the installer is written into it, and the file before the server that
    // sends it.
    Setup()
    {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        CreatePrivateFolder(GetTempRoot(), &folder);
        server = std::make_unique<SendfileServer>(WriteInstaller(folder));
    }
    std::string folder;
    std::unique_ptr<SendfileServer> server;
};

Setup& TheSetup()
{
    // Made when the first benchmark asks for it, outside the measured seconds, and shared by all
    // later ones, so the 256 MiB file is written once.
    static Setup setup;
    return setup;
}

// Each launcher variant has a baseline doing the same work, without or with the hash. The process
// pair is a second baseline for the verified one.
enum class Kind { kLauncher, kLauncherVerified, kPlainCurl, kPlainCurlSha256, kCurlAndSha256sumProcesses };

// Runs one kind of download per iteration and hands its seconds to the benchmark. Files are
// removed outside the measured part, so the next iteration does not find the previous download.
void MeasureDownload(benchmark::State& state, Kind kind)
{
    Setup& setup = TheSetup();
    const std::string url = setup.server->Url();
    const std::string path = setup.folder + "XmlBENCH.tmp";
    bench::ChildrenCpuTime children(state);
    for (auto _ : state) {
        double seconds = 0;
        if (kind == Kind::kLauncher || kind == Kind::kLauncherVerified) {
            seconds = LauncherSeconds(url, path, kind == Kind::kLauncherVerified);
            ::unlink((path + ".update").c_str());
        } else if (kind == Kind::kCurlAndSha256sumProcesses) {
            // Includes starting both programs. They run one after the other, and sha256sum is not
            // started if curl fails.
            const Clock::time_point start = Clock::now();
            if (!RunProgram({"curl", "-s", "-o", path, url}) || !RunProgram({"sha256sum", path}))
                state.SkipWithError("curl or sha256sum failed");
            seconds = Seconds(start);
        } else {
            const Clock::time_point start = Clock::now();
            PlainCurlSeconds(url, path);
            if (kind == Kind::kPlainCurlSha256)
                ReferenceSha256(path);
            seconds = Seconds(start);
        }
        ::unlink(path.c_str());
        // Required by UseManualTime in the macro below: this value is the iteration's time, not
        // what the loop itself took.
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kInstallerSize));
}

void BM_LauncherDownload(benchmark::State& s) { MeasureDownload(s, Kind::kLauncher); }
void BM_LauncherDownloadSha256(benchmark::State& s) { MeasureDownload(s, Kind::kLauncherVerified); }
void BM_PlainCurlDownload(benchmark::State& s) { MeasureDownload(s, Kind::kPlainCurl); }
void BM_PlainCurlDownloadSha256(benchmark::State& s) { MeasureDownload(s, Kind::kPlainCurlSha256); }
void BM_CurlThenSha256sumProcesses(benchmark::State& s) { MeasureDownload(s, Kind::kCurlAndSha256sumProcesses); }
// Fixed counts, since one transfer is long enough to measure: 3 iterations in 3 repetitions make 9
// downloads, or 2304 MiB, per benchmark.
#define DOWNLOAD_BENCHMARK(name)                                                                                \
    BENCHMARK(name)->MeasureProcessCPUTime()->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3)->ComputeStatistics( \
        "min", bench::fastest)->ComputeStatistics("max", bench::slowest)
DOWNLOAD_BENCHMARK(BM_LauncherDownload);
DOWNLOAD_BENCHMARK(BM_LauncherDownloadSha256);
DOWNLOAD_BENCHMARK(BM_PlainCurlDownload);
DOWNLOAD_BENCHMARK(BM_PlainCurlDownloadSha256);
DOWNLOAD_BENCHMARK(BM_CurlThenSha256sumProcesses);

} // namespace

// The baseline stands first in each pair, so a ratio above 1 means the launcher was faster: 300 ms
// against 250 ms gives 1.2. The verified launcher appears twice, against the in-process baseline
// and against the two programs.
int main(int argc, char** argv)
{
    // Throughput ratios: baseline time / launcher time (>= 0.95 is the goal).
    return bench::runInterleaved(argc, argv,
                                 {{"BM_PlainCurlDownload", "BM_LauncherDownload"},
                                  {"BM_PlainCurlDownloadSha256", "BM_LauncherDownloadSha256"},
                                  {"BM_CurlThenSha256sumProcesses", "BM_LauncherDownloadSha256"}});
}
