/*
 * Reads zip archives through minizip, either from a file or from a private copy of bytes in
 * memory. Opening walks the archive once and builds an index of names, positions and sizes; later
 * lookups use the index and jump straight to the entry. A read checks the declared size first,
 * then inflates and accepts the data only if the length and CRC agree. Index lookups, reads and
 * name iteration take the same mutex, because they share one minizip handle, one index and one
 * cursor. A failed index closes the archive.
 */
#include "engine/base/ZipFile.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>

namespace cocos2d {

namespace {

constexpr uLong kMaxNameLength = 65535;
// Deflate never expands data more than about 1032 times; a size claiming
// more than this of its compressed bytes is a damaged or hostile record.
constexpr ZPOS64_T kMaxInflateRatio = 1032;
// Flat allowance on top of the ratio: an entry with 10 compressed bytes may declare up to 10 *
// 1032 + 1024 = 11344.
constexpr ZPOS64_T kInflateSlack = 1024;
// unzReadCurrentFile takes an unsigned count.
constexpr size_t kMaxReadCount = size_t(1) << 30;

// In-memory archive stream for minizip's I/O callbacks.
struct MemoryStream
{
    // Borrowed from Impl::buffer, not owned.
    const unsigned char* bytes = nullptr;
    ZPOS64_T size = 0;
    ZPOS64_T position = 0;
};

voidpf ZCALLBACK memOpen(voidpf opaque, const void* /*filename*/, int mode)
{
    // Accepts read mode only. The opaque pointer is the MemoryStream itself and is returned as the
    // handle that the other callbacks receive.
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
    // Reads are cut at the end of the data: with size 100 and position 90, a request for 32 bytes
    // copies 10 and reports 10.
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
    // Written to avoid overflow: once offset <= size is known, size - offset cannot wrap, and the
    // second test then bounds the sum. With size 100 and position 90, a relative seek of 10 lands
    // on the end and 11 is refused.
    if (offset > stream->size || base > stream->size - offset)
        return -1;
    stream->position = base + offset;
    return 0;
}

int ZCALLBACK memClose(voidpf, voidpf)
{
    // Nothing to free, as the stream and its bytes belong to Impl.
    return 0;
}

int ZCALLBACK memError(voidpf, voidpf)
{
    return 0;
}

struct EntryInfo
{
    // Lets inflate() return to the entry without searching the archive by name.
    unz64_file_pos position;
    ZPOS64_T uncompressedSize;
    ZPOS64_T compressedSize;
};

} // namespace

struct ZipFile::Impl
{
    // Held for a whole read, because the handle has a single current entry that a second reader
    // would move.
    std::mutex mutex;
    unzFile file = nullptr;
    // Must not change while the archive is open, since stream points into it.
    std::vector<unsigned char> buffer; // archive bytes when opened from memory
    MemoryStream stream;
    std::string filter;
    std::vector<std::string> names; // archive order
    std::unordered_map<std::string, EntryInfo> entries;
    // Index in names of the name last handed out; equal to names.size() once iteration has run
    // past the end.
    size_t cursor = 0;

    ~Impl()
    {
        // Runs before the members are destroyed, so closing can still use stream and buffer.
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
        // memOpen ignores the file name; the data comes from the stream passed as opaque.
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
        // An archive reported as having no entries is a success with an empty index.
        if (status == UNZ_END_OF_LIST_OF_FILE)
            return true;
        std::vector<char> name;
        while (status == UNZ_OK) {
            unz_file_info64 info;
            // The first call learns the name's length, and the second fetches the name into a
            // buffer with one extra byte for the terminator.
            if (unzGetCurrentFileInfo64(file, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
                return false;
            if (info.size_filename == 0 || info.size_filename > kMaxNameLength)
                return false;
            name.assign(info.size_filename + 1, '\0');
            if (unzGetCurrentFileInfo64(file, &info, name.data(), static_cast<uLong>(name.size()), nullptr, 0,
                                        nullptr, 0) != UNZ_OK)
                return false;
            // Built from the recorded length, so a zero byte inside a name does not cut it short.
            std::string entryName(name.data(), info.size_filename);
            // The filter is a prefix: "res/" keeps "res/a.png" and skips "readme". An empty filter
            // keeps all entries.
            if (filter.empty() || entryName.compare(0, filter.size(), filter) == 0) {
                EntryInfo entry;
                if (unzGetFilePos64(file, &entry.position) != UNZ_OK)
                    return false;
                entry.uncompressedSize = info.uncompressed_size;
                entry.compressedSize = info.compressed_size;
                // If a name occurs twice, the first entry wins and the name is listed once.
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

    // The declared size of an entry that may be read within `maxSize`.
    const EntryInfo* readable(const std::string& fileName, size_t maxSize) const
    {
        auto it = entries.find(fileName);
        // Entries hidden by the filter are not in the index, so they count as absent here.
        if (!file || it == entries.end())
            return nullptr;
        const EntryInfo& entry = it->second;
        // Checked before any memory is set aside for the entry. Passing the maxSize test also
        // means the size fits in size_t for the casts that follow.
        if (entry.uncompressedSize > maxSize ||
            entry.uncompressedSize > entry.compressedSize * kMaxInflateRatio + kInflateSlack)
            return nullptr;
        return &entry;
    }

    // Inflates the entry into `target`, which holds its declared size; true
    // when exactly that many bytes came and their CRC matched.
    bool inflate(const EntryInfo& entry, unsigned char* target)
    {
        // A local copy, as minizip takes a non-const pointer and the index entry is const.
        unz64_file_pos position = entry.position;
        if (unzGoToFilePos64(file, &position) != UNZ_OK || unzOpenCurrentFile(file) != UNZ_OK)
            return false;
        const size_t expected = static_cast<size_t>(entry.uncompressedSize);
        size_t filled = 0;
        while (filled < expected) {
            // The result comes back as an int, so large entries are read in pieces of at most 1
            // GiB, which fits. An entry of size 0 skips the loop and is judged by the close alone.
            const size_t want = std::min(expected - filled, kMaxReadCount);
            const int got = unzReadCurrentFile(file, target + filled, static_cast<unsigned>(want));
            // Zero means the data ended early and a negative value is an error; either way filled
            // falls short of expected.
            if (got <= 0)
                break;
            filled += static_cast<size_t>(got);
        }
        // minizip stops at the declared size and checks the CRC on closing
        // once that many bytes were read.
        const bool closed = unzCloseCurrentFile(file) == UNZ_OK;
        return filled == expected && closed;
    }
};

ZipFile::ZipFile() : _impl(new Impl()) {}

ZipFile::ZipFile(const std::string& zipFile, const std::string& filter) : _impl(new Impl())
{
    _impl->filter = filter;
    // A file that cannot be opened gives a null handle, which readIndex() rejects. The constructor
    // reports nothing itself, so callers check isOpen().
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
        // The bytes are copied, so the caller may free its own buffer once this returns.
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
    // Rebuilds the whole index and restarts name iteration. On failure the archive is closed, so
    // later lookups find nothing.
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

unsigned char* ZipFile::getFileData(const std::string& fileName, ssize_t* size, size_t maxSize)
{
    // Set before any early return, so a failed call reports size 0.
    if (size)
        *size = 0;
    std::lock_guard<std::mutex> lock(_impl->mutex);
    const EntryInfo* entry = _impl->readable(fileName, maxSize);
    if (!entry)
        return nullptr;
    const size_t length = static_cast<size_t>(entry->uncompressedSize);
    // One spare byte keeps empty entries a valid, terminated buffer.
    auto* buffer = static_cast<unsigned char*>(std::malloc(length + 1));
    if (!buffer)
        return nullptr;
    if (!_impl->inflate(*entry, buffer)) {
        std::free(buffer);
        return nullptr;
    }
    // The terminator is not counted in *size. The buffer comes from malloc, so the caller has to
    // release it with free().
    buffer[length] = 0;
    if (size)
        *size = static_cast<ssize_t>(length);
    return buffer;
}

bool ZipFile::getFileData(const std::string& fileName, std::vector<unsigned char>* out, size_t maxSize)
{
    if (!out)
        return false;
    // Cleared first, so a refused entry or a failed allocation leaves the vector empty rather than
    // holding old data.
    out->clear();
    std::lock_guard<std::mutex> lock(_impl->mutex);
    const EntryInfo* entry = _impl->readable(fileName, maxSize);
    if (!entry)
        return false;
    try {
        out->resize(static_cast<size_t>(entry->uncompressedSize));
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!_impl->inflate(*entry, out->data())) {
        // Drops bytes already inflated, so a partial or corrupt entry does not reach the caller.
        out->clear();
        return false;
    }
    return true;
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
    // With names a and b, getFirstFilename() gives a, the next call gives b, and the one after
    // sets the cursor to 2 and returns an empty string, as do further calls. Empty marks the end
    // without ambiguity because readIndex() refuses entries with empty names. Call
    // getFirstFilename() first: the cursor starts at 0, so beginning here would skip a.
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
