#pragma once

// Zip packages made with minizip for the tests of what reads them (the
// package unpacker, the updater, the assets managers), and the trees they
// unpack to.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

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
