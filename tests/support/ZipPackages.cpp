/*
 * Writes zip packages, honest or with false records, and reads back files and folder trees for
 * comparison. It can also freeze an unpacking midway: a forked child runs the unpacker, reports
 * over a pipe when it reaches the wanted state, then sleeps until the parent kills it.
 */
#include "support/ZipPackages.h"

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
#include "support/QuietFork.h"

std::string WriteZip(const std::string& path, const std::vector<ZipEntry>& entries)
{
    zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip)
        throw std::runtime_error("cannot create " + path);
    for (const ZipEntry& entry : entries) {
        zip_fileinfo info{};
        info.external_fa = uLong(entry.unixMode) << 16;
        // An entry with claims is written raw with method 0, so minizip takes the size and CRC
        // given at closing instead of computing them.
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
    const pid_t child = forkWhenQuiet();
    if (child == 0) {
        close(held[0]);
        package_unpacker::Unpack(zipPath, storage, true, [&](int state) {
            if (state != 2)
                return;
            if (write(held[1], "h", 1) != 1)
                _exit(1);
            // Never returning from the callback keeps Unpack from going any further.
            for (;;)
                pause();
        });
        // Reached when Unpack returns without state 2; _exit skips the exit handlers inherited
        // from the parent.
        _exit(1);
    }
    // With the parent's write end closed, a child that dies early ends the pipe: read then returns
    // 0 and the unpacking counts as not held.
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
    // Makes a repeated call harmless, and keeps -1 from kill, which would signal every process it
    // may reach.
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

// A file that cannot be opened gives an empty string, not an error.
std::string ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string PseudoRandomBytes(size_t size, uint32_t seed)
{
    // The standard fixes this generator's sequence, so a seed gives the same bytes on every run.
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
    // A missing root gives an empty list, and an error midway ends the walk with the paths found
    // so far.
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        paths.push_back(fs::relative(it->path(), root).string());
    std::sort(paths.begin(), paths.end());
    return paths;
}
