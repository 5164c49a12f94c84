// The launcher's download of a 256 MiB installer over loopback to disk, with
// every progress message handled by the dialog as on its UI thread, and with
// the SHA-256 check before the start. Baseline: a plain libcurl transfer of the
// same reply to a buffered file, measured in the same iteration.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "launcher/InetFile.h"
#include "launcher/InstallerFiles.h"
#include "launcher/WendrelApp.h"
#include "launcher/WendrelDlg.h"

namespace {

constexpr size_t kInstallerSize = 256u << 20;
constexpr size_t kServePiece = 1u << 20;
using Clock = std::chrono::steady_clock;

const std::string& InstallerBytes()
{
    static const std::string bytes = [] {
        std::string b(kInstallerSize, '\0');
        for (size_t i = 0; i < b.size(); i += 61)
            b[i] = static_cast<char>(i * 7);
        return b;
    }();
    return bytes;
}

class LoopbackInstallerServer {
public:
    LoopbackInstallerServer()
    {
        m_server.Get("/installer", [](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(kInstallerSize, "application/octet-stream",
                                     [](size_t offset, size_t length, httplib::DataSink& sink) {
                                         return sink.write(InstallerBytes().data() + offset, std::min(length, kServePiece));
                                     });
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::yield();
    }
    ~LoopbackInstallerServer()
    {
        m_server.stop();
        m_thread.join();
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/installer"; }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
};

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

size_t WriteToFile(char* data, size_t size, size_t count, void* file)
{
    return std::fwrite(data, size, count, static_cast<FILE*>(file)) * size;
}

double PlainCurlSeconds(const std::string& url, const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    std::setvbuf(file, nullptr, _IOFBF, 256 * 1024);
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 256L * 1024);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteToFile);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
    Clock::time_point start = Clock::now();
    curl_easy_perform(curl);
    std::fclose(file);
    double seconds = Seconds(start);
    curl_easy_cleanup(curl);
    return seconds;
}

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
        if (window.GetMessage(&msg, std::chrono::seconds(1)) != GetMessageResult::kMessage)
            continue;
        if (msg.message == WM_DOWNLOAD_PROGRESS)
            dlg.OnDownloadProgress(msg.wParam, msg.lParam);
        else if (msg.message == WM_DOWNLOAD_DONE)
            break;
    }
    job.Wait();
    if (verify) {
        std::string digest;
        Sha256OfFile(job.GetTargetPath(), &digest);
        benchmark::DoNotOptimize(digest);
    }
    double seconds = Seconds(start);
    if (job.m_nPosition != static_cast<int>(kInstallerSize))
        std::fprintf(stderr, "download incomplete: %d bytes\n", job.m_nPosition);
    return seconds;
}

void BM_InstallerDownload(benchmark::State& state)
{
    const bool verify = state.range(0) != 0;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    InstallerBytes();
    LoopbackInstallerServer server;
    std::string folder;
    CreatePrivateFolder(GetTempRoot(), &folder);
    const std::string localPath = folder + "XmlBENCH.tmp";
    const std::string baselinePath = folder + "baseline.bin";
    double launcherTotal = 0;
    double baselineTotal = 0;
    for (auto _ : state) {
        baselineTotal += PlainCurlSeconds(server.Url(), baselinePath);
        ::unlink(baselinePath.c_str());
        double seconds = LauncherSeconds(server.Url(), localPath, verify);
        ::unlink((localPath + ".update").c_str());
        launcherTotal += seconds;
        state.SetIterationTime(seconds);
    }
    ::rmdir(folder.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kInstallerSize));
    state.counters["vs_plain_curl"] = launcherTotal / baselineTotal;
    state.SetLabel(verify ? "download + sha256 check" : "download");
}

BENCHMARK(BM_InstallerDownload)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
