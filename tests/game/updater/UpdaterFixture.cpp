#include "UpdaterFixture.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include <minizip/zip.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include "engine/network/transfer/PackageUnpacker.h"

std::string WriteZip(const std::string& path, const std::vector<ZipEntry>& entries)
{
    zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip)
        throw std::runtime_error("cannot create " + path);
    for (const ZipEntry& entry : entries) {
        zip_fileinfo info{};
        info.external_fa = uLong(entry.unixMode) << 16;
        const int method = entry.claims ? 0 : Z_DEFLATED;
        const int level = entry.claims ? 0 : Z_DEFAULT_COMPRESSION;
        if (zipOpenNewFileInZip2(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method, level,
                                 entry.claims ? 1 : 0) != ZIP_OK ||
            zipWriteInFileInZip(zip, entry.data.data(), unsigned(entry.data.size())) != ZIP_OK ||
            (entry.claims ? zipCloseFileInZipRaw(zip, entry.claimedSize, entry.claimedCrc)
                          : zipCloseFileInZip(zip)) != ZIP_OK)
            throw std::runtime_error("cannot add " + entry.name);
    }
    if (zipClose(zip, nullptr) != ZIP_OK)
        throw std::runtime_error("cannot close " + path);
    return ReadFileBytes(path);
}

HeldUnpacking::HeldUnpacking(const std::string& zipPath, const std::string& storage)
{
    int held[2];
    if (pipe(held) != 0)
        return;
    const pid_t child = fork();
    if (child == 0) {
        close(held[0]);
        package_unpacker::Unpack(zipPath, storage, true, [&](int state) {
            if (state != 2)
                return;
            if (write(held[1], "h", 1) != 1)
                _exit(1);
            for (;;)
                pause();
        });
        _exit(1);
    }
    close(held[1]);
    _pid = child;
    pollfd ready{held[0], POLLIN, 0};
    char mark = 0;
    const bool isHeld = child > 0 && poll(&ready, 1, 10000) == 1 && read(held[0], &mark, 1) == 1;
    close(held[0]);
    if (!isHeld)
        Kill();
}

void HeldUnpacking::Kill()
{
    if (_pid <= 0)
        return;
    kill(_pid, SIGKILL);
    waitpid(_pid, nullptr, 0);
    _pid = -1;
}

uint32_t Crc32(const std::string& data)
{
    return uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
}

std::string ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string PseudoRandomBytes(size_t size, uint32_t seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = char(random());
    return bytes;
}

std::vector<std::string> ListTree(const std::string& root)
{
    namespace fs = std::filesystem;
    std::vector<std::string> paths;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        paths.push_back(fs::relative(it->path(), root).string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

PackageServer::PackageServer()
{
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
