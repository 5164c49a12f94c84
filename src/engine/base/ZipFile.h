#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace cocos2d {

// Read-only zip archive, from a file or from memory. Damaged archives and
// entries fail cleanly: open gives isOpen() false, reads give null/false.
class ZipFile
{
public:
    // Opens the archive at `zipFile`; only entries whose names start with
    // `filter` are listed.
    explicit ZipFile(const std::string& zipFile, const std::string& filter = std::string());
    ~ZipFile();
    ZipFile(const ZipFile&) = delete;
    ZipFile& operator=(const ZipFile&) = delete;

    // Copies `size` bytes of an archive; null when they are not a readable archive.
    static ZipFile* createWithBuffer(const void* buffer, unsigned long size);

    bool isOpen() const;
    // Re-reads the entry list with a new name prefix.
    bool setFilter(const std::string& filter);
    bool fileExists(const std::string& fileName) const;
    // An entry larger than this is refused unless the caller states its own
    // bound: resources and script chunks are far smaller.
    static constexpr size_t kDefaultMaxEntrySize = size_t(64) << 20;

    // Entry contents in a malloc'ed buffer (free() it); null and *size 0 on
    // failure. An entry is inflated straight into the buffer returned, and
    // one whose size exceeds `maxSize` (or what its compressed data could
    // ever hold) is refused before anything is allocated.
    unsigned char* getFileData(const std::string& fileName, ssize_t* size, size_t maxSize = kDefaultMaxEntrySize);
    bool getFileData(const std::string& fileName, std::vector<unsigned char>* out,
                     size_t maxSize = kDefaultMaxEntrySize);
    // Entry names in archive order; "" past the end.
    std::string getFirstFilename();
    std::string getNextFilename();
    size_t getFileCount() const;

    struct Impl;

private:
    ZipFile();
    std::unique_ptr<Impl> _impl;
};

} // namespace cocos2d
