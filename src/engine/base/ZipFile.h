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
    // Entry contents in a malloc'ed buffer (free() it); null and *size 0 on failure.
    unsigned char* getFileData(const std::string& fileName, ssize_t* size);
    bool getFileData(const std::string& fileName, std::vector<unsigned char>* out);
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
