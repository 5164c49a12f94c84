// Update package download and unpacking over loopback HTTP.
//
// Pairs to compare (the same 20 MB package, 20 entries of 1 MB):
//   BM_PlainCurlAndMinizip     libcurl to a file, then every entry copied out with minizip (baseline)
//   BM_UpdaterJob              Updater::update: download with progress messages, unpack, frames pumped
//   BM_UpdaterJobWithSha256    the same with the package's SHA-256 checked while it downloads

#include <benchmark/benchmark.h>

#include "BenchRatios.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>
#include <httplib.h>
#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <openssl/sha.h>

#include "engine/base/AutoreleasePool.h"
#include "engine/2d/Director.h"
#include "engine/base/Scheduler.h"
#include "game/updater/Updater.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kEntries = 20;
constexpr size_t kEntryBytes = 1 << 20;

// A package, its server and a scratch folder, shared by all runs.
struct Fixture {
    Fixture()
    {
        folder = fs::temp_directory_path() / ("orvane-bench-updater-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        const std::string zipPath = (folder / "built.zip").string();
        zipFile zip = zipOpen(zipPath.c_str(), APPEND_STATUS_CREATE);
        std::mt19937 random(5);
        std::string entry(kEntryBytes, '\0');
        for (size_t i = 0; i < kEntries; ++i) {
            for (char& byte : entry)
                byte = char(random());
            zip_fileinfo info{};
            const std::string name = "entry" + std::to_string(i) + ".bin";
            zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 1);
            zipWriteInFileInZip(zip, entry.data(), unsigned(entry.size()));
            zipCloseFileInZip(zip);
        }
        zipClose(zip, nullptr);
        std::FILE* file = std::fopen(zipPath.c_str(), "rb");
        package.resize(fs::file_size(zipPath));
        std::fread(package.data(), 1, package.size(), file);
        std::fclose(file);

        unsigned char digest[SHA256_DIGEST_LENGTH];
        SHA256(reinterpret_cast<const unsigned char*>(package.data()), package.size(), digest);
        for (unsigned char byte : digest) {
            static const char kHex[] = "0123456789abcdef";
            sha256 += kHex[byte >> 4];
            sha256 += kHex[byte & 0xF];
        }

        server.Get("/package.zip", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(package, "application/zip");
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Fixture()
    {
        server.stop();
        thread.join();
        fs::remove_all(folder);
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/package.zip"; }
    std::string packageFile() const { return (folder / "download.zip").string(); }
    std::string storage() const { return (folder / "storage").string(); }

    fs::path folder;
    std::string package;
    std::string sha256;
    httplib::Server server;
    std::thread thread;
    int port = 0;
};

Fixture& SharedFixture()
{
    static Fixture fixture;
    return fixture;
}

size_t WriteToFile(char* data, size_t size, size_t count, void* file)
{
    return std::fwrite(data, size, count, static_cast<std::FILE*>(file)) * size;
}

bool PlainDownload(const std::string& url, const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteToFile);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
    const bool done = curl_easy_perform(curl) == CURLE_OK;
    curl_easy_cleanup(curl);
    std::fclose(file);
    return done;
}

bool PlainUnzip(const std::string& zipPath, const fs::path& storage)
{
    fs::create_directories(storage);
    unzFile zip = unzOpen(zipPath.c_str());
    if (!zip)
        return false;
    std::vector<char> block(8192);
    bool ok = unzGoToFirstFile(zip) == UNZ_OK;
    while (ok) {
        char name[512];
        unz_file_info info;
        unzGetCurrentFileInfo(zip, &info, name, sizeof(name), nullptr, 0, nullptr, 0);
        unzOpenCurrentFile(zip);
        std::FILE* out = std::fopen((storage / name).c_str(), "wb");
        int read;
        while ((read = unzReadCurrentFile(zip, block.data(), unsigned(block.size()))) > 0)
            std::fwrite(block.data(), 1, size_t(read), out);
        std::fclose(out);
        unzCloseCurrentFile(zip);
        ok = unzGoToNextFile(zip) == UNZ_OK;
    }
    unzClose(zip);
    return true;
}

void BM_PlainCurlAndMinizip(benchmark::State& state)
{
    Fixture& fixture = SharedFixture();
    for (auto _ : state) {
        fs::remove_all(fixture.storage());
        if (!PlainDownload(fixture.url(), fixture.packageFile()) ||
            !PlainUnzip(fixture.packageFile(), fixture.storage()))
            state.SkipWithError("plain download or unzip failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations() * fixture.package.size()));
}

void RunUpdaterJobs(benchmark::State& state, bool withSha256)
{
    Fixture& fixture = SharedFixture();
    cocos2d::Scheduler* scheduler = cocos2d::Director::getInstance()->getScheduler();
    Updater updater;
    const std::string lastEntry = fixture.storage() + "/entry" + std::to_string(kEntries - 1) + ".bin";
    for (auto _ : state) {
        updater.update(fixture.url().c_str(), fixture.packageFile().c_str(), fixture.storage().c_str(), true,
                       withSha256 ? fixture.sha256 : std::string());
        while (updater.isBusy()) {
            scheduler->update(1.0f / 60); // the pump, as the frames would run it
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (!fs::exists(lastEntry) || fs::file_size(lastEntry) != kEntryBytes)
            state.SkipWithError("the updater did not unpack the package");
    }
    state.SetBytesProcessed(int64_t(state.iterations() * fixture.package.size()));
    for (int i = 0; i < 200; ++i)
        scheduler->update(1.0f / 60);
    cocos2d::PoolManager::getInstance()->getCurrentPool()->clear();
}

void BM_UpdaterJob(benchmark::State& state)
{
    RunUpdaterJobs(state, false);
}

void BM_UpdaterJobWithSha256(benchmark::State& state)
{
    RunUpdaterJobs(state, true);
}

} // namespace

#define UPDATER_BENCHMARK(name)                                                                                 \
    BENCHMARK(name)                                                                                             \
        ->MeasureProcessCPUTime()                                                                               \
        ->Unit(benchmark::kMillisecond)                                                                         \
        ->UseRealTime()                                                                                         \
        ->Repetitions(5)                                                                                        \
        ->ComputeStatistics("min", bench::fastest)                                                              \
        ->ComputeStatistics("max", bench::slowest)                                                              \
        ->ReportAggregatesOnly(true)
UPDATER_BENCHMARK(BM_PlainCurlAndMinizip);
UPDATER_BENCHMARK(BM_UpdaterJob);
UPDATER_BENCHMARK(BM_UpdaterJobWithSha256);

int main(int argc, char** argv)
{
    cocos2d::Director::handServicesDown();
    return bench::runInterleaved(argc, argv,
                                 {{"BM_UpdaterJob", "BM_PlainCurlAndMinizip"},
                                  {"BM_UpdaterJobWithSha256", "BM_PlainCurlAndMinizip"}});
}
