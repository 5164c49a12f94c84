#include "engine/base/ZipFile.h"

#include <minizip/unzip.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>

namespace cocos2d {

namespace {

// Entries larger than this are refused: a damaged header must not make us
// allocate arbitrary amounts.
constexpr ZPOS64_T kMaxEntrySize = 1ull << 30;
constexpr uLong kMaxNameLength = 65535;
constexpr size_t kReadChunk = 64 * 1024;

// In-memory archive stream for minizip's I/O callbacks.
struct MemoryStream
{
    const unsigned char* bytes = nullptr;
    ZPOS64_T size = 0;
    ZPOS64_T position = 0;
};

voidpf ZCALLBACK memOpen(voidpf opaque, const void* /*filename*/, int mode)
{
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ)
        return nullptr;
    auto* stream = static_cast<MemoryStream*>(opaque);
    stream->position = 0;
    return stream;
}

uLong ZCALLBACK memRead(voidpf /*opaque*/, voidpf handle, void* buf, uLong size)
{
    auto* stream = static_cast<MemoryStream*>(handle);
    if (!stream || stream->position >= stream->size)
        return 0;
    ZPOS64_T available = stream->size - stream->position;
    uLong count = size < available ? size : static_cast<uLong>(available);
    std::memcpy(buf, stream->bytes + stream->position, count);
    stream->position += count;
    return count;
}

uLong ZCALLBACK memWrite(voidpf, voidpf, const void*, uLong)
{
    return 0;
}

ZPOS64_T ZCALLBACK memTell(voidpf, voidpf handle)
{
    return static_cast<MemoryStream*>(handle)->position;
}

long ZCALLBACK memSeek(voidpf, voidpf handle, ZPOS64_T offset, int origin)
{
    auto* stream = static_cast<MemoryStream*>(handle);
    ZPOS64_T base = 0;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
    case ZLIB_FILEFUNC_SEEK_CUR: base = stream->position; break;
    case ZLIB_FILEFUNC_SEEK_END: base = stream->size; break;
    default: return -1;
    }
    if (offset > stream->size || base > stream->size - offset)
        return -1;
    stream->position = base + offset;
    return 0;
}

int ZCALLBACK memClose(voidpf, voidpf)
{
    return 0;
}

int ZCALLBACK memError(voidpf, voidpf)
{
    return 0;
}

struct EntryInfo
{
    unz64_file_pos position;
    ZPOS64_T uncompressedSize;
};

} // namespace

struct ZipFile::Impl
{
    std::mutex mutex;
    unzFile file = nullptr;
    std::vector<unsigned char> buffer; // archive bytes when opened from memory
    MemoryStream stream;
    std::string filter;
    std::vector<std::string> names; // archive order
    std::unordered_map<std::string, EntryInfo> entries;
    size_t cursor = 0;

    ~Impl()
    {
        if (file)
            unzClose(file);
    }

    bool openMemory()
    {
        stream.bytes = buffer.data();
        stream.size = buffer.size();
        stream.position = 0;
        zlib_filefunc64_def funcs;
        funcs.zopen64_file = memOpen;
        funcs.zread_file = memRead;
        funcs.zwrite_file = memWrite;
        funcs.ztell64_file = memTell;
        funcs.zseek64_file = memSeek;
        funcs.zclose_file = memClose;
        funcs.zerror_file = memError;
        funcs.opaque = &stream;
        file = unzOpen2_64("", &funcs);
        return file != nullptr;
    }

    // Builds the entry index; any unreadable entry header fails the archive.
    bool readIndex()
    {
        names.clear();
        entries.clear();
        cursor = 0;
        if (!file)
            return false;
        int status = unzGoToFirstFile(file);
        if (status == UNZ_END_OF_LIST_OF_FILE)
            return true;
        std::vector<char> name;
        while (status == UNZ_OK) {
            unz_file_info64 info;
            if (unzGetCurrentFileInfo64(file, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
                return false;
            if (info.size_filename == 0 || info.size_filename > kMaxNameLength)
                return false;
            name.assign(info.size_filename + 1, '\0');
            if (unzGetCurrentFileInfo64(file, &info, name.data(), static_cast<uLong>(name.size()), nullptr, 0,
                                        nullptr, 0) != UNZ_OK)
                return false;
            std::string entryName(name.data(), info.size_filename);
            if (filter.empty() || entryName.compare(0, filter.size(), filter) == 0) {
                EntryInfo entry;
                if (unzGetFilePos64(file, &entry.position) != UNZ_OK)
                    return false;
                entry.uncompressedSize = info.uncompressed_size;
                if (entries.emplace(entryName, entry).second)
                    names.push_back(entryName);
            }
            status = unzGoToNextFile(file);
        }
        return status == UNZ_END_OF_LIST_OF_FILE;
    }

    void close()
    {
        if (file)
            unzClose(file);
        file = nullptr;
        names.clear();
        entries.clear();
    }

    bool read(const std::string& fileName, std::vector<unsigned char>* out)
    {
        out->clear();
        auto it = entries.find(fileName);
        if (!file || it == entries.end())
            return false;
        const EntryInfo& entry = it->second;
        if (entry.uncompressedSize > kMaxEntrySize)
            return false;
        unz64_file_pos position = entry.position;
        if (unzGoToFilePos64(file, &position) != UNZ_OK)
            return false;
        if (unzOpenCurrentFile(file) != UNZ_OK)
            return false;
        // Memory follows the data actually inflated, not the declared size,
        // which a damaged header may inflate; the two must agree in the end.
        const size_t expected = static_cast<size_t>(entry.uncompressedSize);
        bool ok = true;
        try {
            std::vector<unsigned char> chunk(kReadChunk);
            out->reserve(expected < kReadChunk ? expected : kReadChunk);
            while (true) {
                int got = unzReadCurrentFile(file, chunk.data(), static_cast<unsigned>(chunk.size()));
                if (got <= 0) {
                    ok = got == 0 && out->size() == expected;
                    break;
                }
                if (static_cast<size_t>(got) > expected - out->size()) {
                    ok = false;
                    break;
                }
                out->insert(out->end(), chunk.data(), chunk.data() + got);
            }
        } catch (const std::bad_alloc&) {
            ok = false;
        }
        // Reports a CRC mismatch once the whole entry was read.
        if (unzCloseCurrentFile(file) != UNZ_OK)
            ok = false;
        if (!ok)
            out->clear();
        return ok;
    }
};

ZipFile::ZipFile() : _impl(new Impl()) {}

ZipFile::ZipFile(const std::string& zipFile, const std::string& filter) : _impl(new Impl())
{
    _impl->filter = filter;
    _impl->file = unzOpen64(zipFile.c_str());
    if (!_impl->readIndex())
        _impl->close();
}

ZipFile::~ZipFile() = default;

ZipFile* ZipFile::createWithBuffer(const void* buffer, unsigned long size)
{
    if (!buffer || size == 0)
        return nullptr;
    std::unique_ptr<ZipFile> zip(new (std::nothrow) ZipFile());
    if (!zip)
        return nullptr;
    try {
        const auto* bytes = static_cast<const unsigned char*>(buffer);
        zip->_impl->buffer.assign(bytes, bytes + size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (!zip->_impl->openMemory() || !zip->_impl->readIndex())
        return nullptr;
    return zip.release();
}

bool ZipFile::isOpen() const
{
    return _impl->file != nullptr;
}

bool ZipFile::setFilter(const std::string& filter)
{
    std::lock_guard<std::mutex> lock(_impl->mutex);
    _impl->filter = filter;
    if (!_impl->readIndex()) {
        _impl->close();
        return false;
    }
    return true;
}

bool ZipFile::fileExists(const std::string& fileName) const
{
    std::lock_guard<std::mutex> lock(_impl->mutex);
    return _impl->entries.count(fileName) != 0;
}

unsigned char* ZipFile::getFileData(const std::string& fileName, ssize_t* size)
{
    if (size)
        *size = 0;
    std::vector<unsigned char> contents;
    if (!getFileData(fileName, &contents))
        return nullptr;
    // One spare byte keeps empty entries a valid, terminated buffer.
    auto* buffer = static_cast<unsigned char*>(std::malloc(contents.size() + 1));
    if (!buffer)
        return nullptr;
    if (!contents.empty())
        std::memcpy(buffer, contents.data(), contents.size());
    buffer[contents.size()] = 0;
    if (size)
        *size = static_cast<ssize_t>(contents.size());
    return buffer;
}

bool ZipFile::getFileData(const std::string& fileName, std::vector<unsigned char>* out)
{
    if (!out)
        return false;
    std::lock_guard<std::mutex> lock(_impl->mutex);
    return _impl->read(fileName, out);
}

std::string ZipFile::getFirstFilename()
{
    std::lock_guard<std::mutex> lock(_impl->mutex);
    _impl->cursor = 0;
    return _impl->names.empty() ? std::string() : _impl->names[0];
}

std::string ZipFile::getNextFilename()
{
    std::lock_guard<std::mutex> lock(_impl->mutex);
    if (_impl->cursor + 1 >= _impl->names.size()) {
        _impl->cursor = _impl->names.size();
        return std::string();
    }
    return _impl->names[++_impl->cursor];
}

size_t ZipFile::getFileCount() const
{
    std::lock_guard<std::mutex> lock(_impl->mutex);
    return _impl->names.size();
}

} // namespace cocos2d
