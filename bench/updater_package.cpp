// Update package download and unpacking over loopback HTTP.
//
// Pairs to compare (the same 20 MB package, 20 entries of 1 MB):
//   BM_PlainCurlAndMinizip     libcurl to a file, then every entry copied out with minizip (baseline)
//   BM_UpdaterJob              Updater::update: download with progress messages, unpack, frames pumped
//   BM_UpdaterJobWithSha256    the same with the package's SHA-256 checked while it downloads
// and (a package of 3,000 small files, 400 KB, in 30 folders, merged over the
// version before it):
//   BM_PlainExtractSyncingEachFile  libcurl to a file, then every entry copied
//                                   out with minizip and synced to the disk as
//                                   it is written (baseline: the direct durable way)
//   BM_UpdaterMergeOfSmallFiles     Updater::update without reset: download,
//                                   unpack, everything on the disk, then moved in

#include <benchmark/benchmark.h>

#include "BenchRatios.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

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

// Measures a whole update, from HTTP request to unpacked files, for the updater and for
// hand-written libcurl and minizip code. A fixture built on first use makes both packages, serves
// them from a thread in this process and owns the scratch folder that the benchmarks share. The
// plain path downloads and unpacks on the calling thread. The updater path starts a job and pumps
// the scheduler until the job is no longer busy, then checks the last entry on the disk. Because
// the download file and the storage folder are shared, the benchmarks must run one at a time.
constexpr size_t kEntries = 20;
constexpr size_t kEntryBytes = 1 << 20;
constexpr size_t kSmallFolders = 30;
constexpr size_t kSmallFilesPerFolder = 100;
// Integer division: 400,000 / 3,000 gives 133 bytes a file, so the contents add up to 399,000
// bytes before zipping.
constexpr size_t kSmallFileBytes = 400 * 1000 / (kSmallFolders * kSmallFilesPerFolder);

// Writes a zip of `entries` (name, bytes; a name ending in "/" is a folder).
void WriteZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries)
{
    zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    for (const auto& [name, bytes] : entries) {
        zip_fileinfo info{};
        // Level 1 is deflate's fastest setting, which keeps building the package short; the zeroed
        // info leaves the entry without a real date.
        zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 1);
        zipWriteInFileInZip(zip, bytes.data(), unsigned(bytes.size()));
        zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);
}

std::string ReadWhole(const std::string& path)
{
    // The string is sized from the file first so that one fread can fill it, then cut to the count
    // actually read.
    std::string bytes(fs::file_size(path), '\0');
    std::FILE* file = std::fopen(path.c_str(), "rb");
    const size_t read = std::fread(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    bytes.resize(read);
    return bytes;
}

// A package, its server and a scratch folder, shared by all runs.
struct Fixture {
    Fixture()
    {
        // The process id in the name keeps two benchmark processes running at once out of each
        // other's files.
        folder = fs::temp_directory_path() / ("orvane-bench-updater-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        const std::string zipPath = (folder / "built.zip").string();
        zipFile zip = zipOpen(zipPath.c_str(), APPEND_STATUS_CREATE);
        // A fixed seed gives the same package contents in every process, so runs can be compared.
        // The small files draw from the same generator afterwards, so changing the large entries
        // changes them too.
        std::mt19937 random(5);
        std::string entry(kEntryBytes, '\0');
        for (size_t i = 0; i < kEntries; ++i) {
            // Random bytes hardly compress, so the zip stays close to 20 MB and the download
            // carries its full weight.
            for (char& byte : entry)
                byte = char(random());
            zip_fileinfo info{};
            const std::string name = "entry" + std::to_string(i) + ".bin";
            zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 1);
            zipWriteInFileInZip(zip, entry.data(), unsigned(entry.size()));
            zipCloseFileInZip(zip);
        }
        zipClose(zip, nullptr);
        package = ReadWhole(zipPath);

        std::vector<std::pair<std::string, std::string>> small;
        // Inside this loop folder is the index and hides the member of the same name; after the
        // loop the name means the scratch path again.
        for (size_t folder = 0; folder < kSmallFolders; ++folder) {
            const std::string name = "scripts" + std::to_string(folder) + "/";
            // The folder's own entry goes in ahead of its files, because PlainUnzip creates
            // folders only from such entries and could not open a file in a folder that does not
            // exist yet.
            small.emplace_back(name, "");
            for (size_t i = 0; i < kSmallFilesPerFolder; ++i) {
                std::string bytes(kSmallFileBytes, '-');
                for (char& byte : bytes)
                    byte = char('a' + random() % 26);
                small.emplace_back(name + "f" + std::to_string(i) + ".lua", bytes);
            }
        }
        const std::string smallPath = (folder / "small.zip").string();
        WriteZip(smallPath, small);
        smallFiles = ReadWhole(smallPath);

        unsigned char digest[SHA256_DIGEST_LENGTH];
        SHA256(reinterpret_cast<const unsigned char*>(package.data()), package.size(), digest);
        // Two lower-case hex digits a byte, high half first: 0xA7 gives index 10, 'a', then index
        // 7, '7'. The 32 bytes become 64 characters.
        for (unsigned char byte : digest) {
            static const char kHex[] = "0123456789abcdef";
            sha256 += kHex[byte >> 4];
            sha256 += kHex[byte & 0xF];
        }

        // The handlers capture this and read the package strings from the server's threads. That
        // needs no lock because the strings are complete before listening starts and are not
        // changed later, but the fixture must stay at one address.
        server.Get("/package.zip", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(package, "application/zip");
        });
        server.Get("/small-files.zip", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(smallFiles, "application/zip");
        });
        // Binding to a free port before the thread starts means the port is already known when
        // url() is first called.
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        // Waits until the server is really running, so that the first download does not race its
        // start.
        while (!server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Fixture()
    {
        // The order matters: stop makes listen_after_bind return, join then waits for the thread,
        // since destroying a joinable std::thread ends the process, and only after that is the
        // scratch folder deleted.
        server.stop();
        thread.join();
        fs::remove_all(folder);
    }

    std::string url(const char* path = "/package.zip") const
    {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }
    std::string packageFile() const { return (folder / "download.zip").string(); }
    std::string storage() const { return (folder / "storage").string(); }

    fs::path folder;
    std::string package;
    std::string smallFiles;
    // Digest of the large package alone, which is why the merge of small files runs without it.
    std::string sha256;
    httplib::Server server;
    std::thread thread;
    int port = 0;
};

Fixture& SharedFixture()
{
    // Built on the first call and kept until the process exits. The benchmarks call this ahead of
    // their timed loops, so making the packages is not measured.
    static Fixture fixture;
    return fixture;
}

bool SyncFolder(const std::string& path)
{
    // Syncing a directory's descriptor is what puts the names in it on the disk; O_DIRECTORY makes
    // the open fail for anything that is not a folder.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    return synced;
}

size_t WriteToFile(char* data, size_t size, size_t count, void* file)
{
    // libcurl expects the number of bytes taken and aborts the transfer on any other number, while
    // fwrite counts items, hence the multiplication.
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
    // Closing flushes what stdio still buffers, so the archive is whole on return and PlainUnzip
    // can open it by path.
    std::fclose(file);
    return done;
}

// Copies every entry out; with `syncEach`, each file is synced to the disk
// as it is written and every folder once it is whole.
bool PlainUnzip(const std::string& zipPath, const fs::path& storage, bool syncEach = false)
{
    fs::create_directories(storage);
    unzFile zip = unzOpen(zipPath.c_str());
    if (!zip)
        return false;
    std::vector<char> block(8192);
    // An archive without entries fails here, so the loop is skipped and only the storage folder is
    // left.
    bool ok = unzGoToFirstFile(zip) == UNZ_OK;
    while (ok) {
        char name[512];
        unz_file_info info;
        unzGetCurrentFileInfo(zip, &info, name, sizeof(name), nullptr, 0, nullptr, 0);
        const std::string entry = name;
        if (!entry.empty() && entry.back() == '/') {
            fs::create_directories(storage / entry);
            // This branch skips the step at the loop's end, so it has to advance by itself or the
            // same folder entry would come round for ever.
            ok = unzGoToNextFile(zip) == UNZ_OK;
            continue;
        }
        unzOpenCurrentFile(zip);
        std::FILE* out = std::fopen((storage / name).c_str(), "wb");
        int read;
        // A result of 0 is the end of the entry and a negative one an error; both stop the
        // copying.
        while ((read = unzReadCurrentFile(zip, block.data(), unsigned(block.size()))) > 0)
            std::fwrite(block.data(), 1, size_t(read), out);
        if (syncEach)
            ::fsync(::fileno(out));
        std::fclose(out);
        unzCloseCurrentFile(zip);
        ok = unzGoToNextFile(zip) == UNZ_OK;
    }
    unzClose(zip);
    // Folders come after the whole extraction, when all the names they will hold exist; syncing
    // one earlier would miss files added to it later.
    if (syncEach)
        for (const auto& entry : fs::recursive_directory_iterator(storage))
            if (entry.is_directory())
                SyncFolder(entry.path().string());
    // The recursive iterator visits what lies below storage but not storage itself, so the top
    // folder is synced here and its result becomes the answer.
    return !syncEach || SyncFolder(storage.string());
}

void BM_PlainCurlAndMinizip(benchmark::State& state)
{
    Fixture& fixture = SharedFixture();
    for (auto _ : state) {
        // Clearing the old files is timed on purpose: the updater job it is compared with is asked
        // to reset its storage as well.
        fs::remove_all(fixture.storage());
        if (!PlainDownload(fixture.url(), fixture.packageFile()) ||
            !PlainUnzip(fixture.packageFile(), fixture.storage()))
            state.SkipWithError("plain download or unzip failed");
    }
    // Counts the zipped size, the bytes that cross the connection, not the unpacked size.
    state.SetBytesProcessed(int64_t(state.iterations() * fixture.package.size()));
}

void BM_PlainExtractSyncingEachFile(benchmark::State& state)
{
    Fixture& fixture = SharedFixture();
    for (auto _ : state) {
        // Storage is not cleared here, so from the second pass on the files are written over those
        // of the pass before, as in the merge it is the baseline for.
        if (!PlainDownload(fixture.url("/small-files.zip"), fixture.packageFile()) ||
            !PlainUnzip(fixture.packageFile(), fixture.storage(), true))
            state.SkipWithError("plain download or unzip failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations() * fixture.smallFiles.size()));
}

// One update job after another, the frames pumped; `smallFiles` merges the
// package of small files over the version before it.
void RunUpdaterJobs(benchmark::State& state, bool withSha256, bool smallFiles = false)
{
    Fixture& fixture = SharedFixture();
    cocos2d::Scheduler* scheduler = cocos2d::Director::getInstance()->getScheduler();
    Updater updater;
    // The names follow from the constants: scripts29/f99.lua or entry19.bin, the entry written
    // last into its zip and so a sign that unpacking got to the end.
    const std::string lastEntry =
        smallFiles ? fixture.storage() + "/scripts" + std::to_string(kSmallFolders - 1) + "/f" +
                         std::to_string(kSmallFilesPerFolder - 1) + ".lua"
                   : fixture.storage() + "/entry" + std::to_string(kEntries - 1) + ".bin";
    const uintmax_t lastEntryBytes = smallFiles ? kSmallFileBytes : kEntryBytes;
    const std::string url = fixture.url(smallFiles ? "/small-files.zip" : "/package.zip");
    for (auto _ : state) {
        // The fourth argument asks for a reset: true for the large package, false for the small
        // files so that they are merged over what is there.
        updater.update(url.c_str(), fixture.packageFile().c_str(), fixture.storage().c_str(), !smallFiles,
                       withSha256 ? fixture.sha256 : std::string());
        while (updater.isBusy()) {
            scheduler->update(1.0f / 60); // the pump, as the frames would run it
            // The short sleep keeps this waiting thread from adding a full core to the measured
            // CPU time. The price is that the end of a job may be noticed some 200 µs late, little
            // against a job of milliseconds.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (!fs::exists(lastEntry) || fs::file_size(lastEntry) != lastEntryBytes)
            state.SkipWithError("the updater did not unpack the package");
    }
    state.SetBytesProcessed(int64_t(state.iterations() * (smallFiles ? fixture.smallFiles : fixture.package).size()));
    // 200 steps of 1/60 s are about 3.3 s of scheduler time, run untimed so that callbacks still
    // pending can finish while the updater exists.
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

void BM_UpdaterMergeOfSmallFiles(benchmark::State& state)
{
    RunUpdaterJobs(state, false, true);
}

} // namespace

// Part of the work happens off the calling thread, so wall time decides and the CPU figure covers
// the whole process, the HTTP server's thread included.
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
UPDATER_BENCHMARK(BM_PlainExtractSyncingEachFile);
UPDATER_BENCHMARK(BM_UpdaterMergeOfSmallFiles);

int main(int argc, char** argv)
{
    cocos2d::Director::handServicesDown();
    // Each pair names the measured benchmark first and its baseline second. The strings must match
    // the registered function names, so renaming a function means changing them here too.
    return bench::runInterleaved(argc, argv,
                                 {{"BM_UpdaterJob", "BM_PlainCurlAndMinizip"},
                                  {"BM_UpdaterJobWithSha256", "BM_PlainCurlAndMinizip"},
                                  {"BM_UpdaterMergeOfSmallFiles", "BM_PlainExtractSyncingEachFile"}});
}
