#include "engine/network/transfer/PackageUnpacker.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>

#include "engine/base/Log.h"
#include "engine/base/Unzip.h"

namespace package_unpacker {
namespace {

// Owns a file descriptor.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : _fd(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return _fd; }
    bool valid() const { return _fd >= 0; }
    int release()
    {
        const int fd = _fd;
        _fd = -1;
        return fd;
    }
    void reset(int fd = -1)
    {
        if (_fd >= 0)
            ::close(_fd);
        _fd = fd;
    }

private:
    int _fd;
};

// Owns an open archive.
class ZipReader {
public:
    explicit ZipReader(const std::string& path) : _file(cocos2d::unzOpen(path.c_str())) {}
    ~ZipReader()
    {
        if (_file)
            cocos2d::unzClose(_file);
    }
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    cocos2d::unzFile get() const { return _file; }

private:
    cocos2d::unzFile _file;
};

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

bool Cancelled(const std::atomic<bool>* cancel)
{
    return cancel && cancel->load();
}

// The non-empty, non-"." components of a name split at "/".
std::vector<std::string> PathComponents(const std::string& name)
{
    std::vector<std::string> components;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        std::string component = name.substr(start, end - start);
        if (!component.empty() && component != ".")
            components.push_back(std::move(component));
        start = end + 1;
    }
    return components;
}

// Opens the folder made of the first `count` components below `rootFd`,
// creating each one first when `create` is set. No component is followed
// through a link, so a link planted inside the storage folder cannot lead a
// write outside it. -1 on failure.
int OpenFolderBelow(int rootFd, const std::vector<std::string>& components, size_t count, bool create)
{
    FileDescriptor current(::fcntl(rootFd, F_DUPFD_CLOEXEC, 0));
    for (size_t i = 0; i < count && current.valid(); ++i) {
        if (create && ::mkdirat(current.get(), components[i].c_str(), 0755) != 0 && errno != EEXIST)
            return -1;
        current.reset(::openat(current.get(), components[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return current.release(); // -1 when a step failed
}

// False with errno set when the bytes could not all be written.
bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written == 0)
            errno = EIO;
        if (written <= 0)
            return false;
        data += written;
        size -= size_t(written);
    }
    return true;
}

// What the entries written so far may still add up to.
struct UnpackBudget {
    uint64_t remainingBytes;
};

// Copies the open current entry of `zip` to the file `entryName` below
// `rootFd`, checking its bytes against the size and CRC-32 its directory
// record declares: minizip checks the CRC only when the data ran to the
// declared size, so a record claiming more than the data holds would pass.
// When the system refused a step, `systemError` is its error number.
bool CopyCurrentEntry(cocos2d::unzFile zip, int rootFd, const std::string& entryName,
                      const cocos2d::unz_file_info& info, UnpackBudget& budget, const std::atomic<bool>* cancel,
                      int& systemError)
{
    if (info.uncompressed_size > budget.remainingBytes) {
        cocos2d::log("-----Updater: the package unpacks to more than its limit----");
        return false;
    }
    const std::vector<std::string> components = PathComponents(entryName);
    if (components.empty())
        return false;
    FileDescriptor folder(OpenFolderBelow(rootFd, components, components.size() - 1, false));
    if (!folder.valid()) {
        systemError = errno;
        return false;
    }
    FileDescriptor target(::openat(folder.get(), components.back().c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!target.valid()) {
        systemError = errno;
        return false;
    }
    std::vector<char> block(kCopyBlockSize);
    uint64_t copied = 0;
    uLong crc = ::crc32(0L, Z_NULL, 0);
    for (;;) {
        if (Cancelled(cancel))
            return false;
        const int read = cocos2d::unzReadCurrentFile(zip, block.data(), unsigned(block.size()));
        if (read < 0)
            return false;
        if (read == 0)
            break;
        copied += uint64_t(read);
        if (copied > info.uncompressed_size)
            break; // more data than declared: refused below
        crc = ::crc32(crc, reinterpret_cast<const Bytef*>(block.data()), uInt(read));
        if (!WriteAll(target.get(), block.data(), size_t(read))) {
            systemError = errno;
            return false;
        }
    }
    if (copied != info.uncompressed_size || crc != info.crc) {
        cocos2d::log("-----Updater: a zip entry differs from its size or CRC----");
        return false;
    }
    budget.remainingBytes -= copied;
    return true;
}

bool IsSymbolicLinkEntry(const cocos2d::unz_file_info& info)
{
    // Unix modes travel in the high half of the external attributes.
    return ((info.external_fa >> 16) & S_IFMT) == S_IFLNK;
}

// Unpacks the current entry of `zip` below `rootFd`.
bool UnpackCurrentEntry(cocos2d::unzFile zip, int rootFd, UnpackBudget& budget, const std::atomic<bool>* cancel)
{
    char name[kEntryNameBufferSize];
    cocos2d::unz_file_info info;
    if (cocos2d::unzGetCurrentFileInfo(zip, &info, name, sizeof(name), nullptr, 0, nullptr, 0) != UNZ_OK) {
        cocos2d::log("-----Updater: cannot read a zip entry----");
        return false;
    }
    // A name that does not fit the buffer arrives cut: check the full length.
    if (info.size_filename >= sizeof(name) || !IsSafeEntryName(name, info.size_filename) ||
        IsSymbolicLinkEntry(info)) {
        cocos2d::log("-----Updater: unsafe zip entry refused----");
        return false;
    }
    const std::string entryName(name, info.size_filename);
    if (entryName.back() == '/') {
        const std::vector<std::string> components = PathComponents(entryName);
        FileDescriptor folder(OpenFolderBelow(rootFd, components, components.size(), true));
        if (!folder.valid())
            cocos2d::log("-----Updater: cannot create a folder of the package: %s----", std::strerror(errno));
        return folder.valid();
    }
    if (cocos2d::unzOpenCurrentFile(zip) != UNZ_OK) {
        cocos2d::log("-----Updater: cannot open a zip entry----");
        return false;
    }
    int systemError = 0;
    const bool copied = CopyCurrentEntry(zip, rootFd, entryName, info, budget, cancel, systemError);
    // Closing checks the entry's CRC once it was read whole.
    const bool intact = cocos2d::unzCloseCurrentFile(zip) == UNZ_OK;
    if (systemError != 0)
        cocos2d::log("-----Updater: cannot unpack a zip entry: %s----", std::strerror(systemError));
    else if (!copied || !intact)
        cocos2d::log("-----Updater: cannot unpack a zip entry----");
    return copied && intact;
}

int RemoveTreeEntry(const char* path, const struct stat*, int, struct FTW*)
{
    ::remove(path); // a leftover shows in the final check
    return 0;
}

std::string WithoutTrailingSeparators(std::string path)
{
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    return path;
}

// The folder holding `folder` ("." for a bare name, "/" at the root).
std::string ParentOf(const std::string& folder)
{
    const size_t slash = folder.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : folder.substr(0, slash);
}

std::string NameOf(const std::string& folder)
{
    const size_t slash = folder.rfind('/');
    return slash == std::string::npos ? folder : folder.substr(slash + 1);
}

// The hidden folders an unpacking makes beside `storage`: ".<name>.unpacking-XXXXXX".
bool IsUnpackingFolderName(const std::string& entry, const std::string& storageName)
{
    const std::string prefix = "." + storageName + ".unpacking-";
    return entry.size() == prefix.size() + 6 && entry.compare(0, prefix.size(), prefix) == 0;
}

// Every unpacking holds a shared lock on the storage folder's parent while its
// folders beside the storage folder exist, and whoever holds the exclusive
// lock knows that each such folder there was left by a run that has ended
// (the lock goes with its process, however that ends).
class StorageParentLock {
public:
    explicit StorageParentLock(const std::string& storage)
        : _fd(::open(ParentOf(storage).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
    }
    bool tryExclusive() { return _fd.valid() && ::flock(_fd.get(), LOCK_EX | LOCK_NB) == 0; }
    void share()
    {
        while (_fd.valid() && ::flock(_fd.get(), LOCK_SH) != 0 && errno == EINTR) {
        }
    }

private:
    FileDescriptor _fd;
};

// Removes the unpacking folders an ended run left beside `storage`; the
// caller holds the exclusive lock.
void RemoveDeadUnpackingFolders(const std::string& storage)
{
    const std::string parent = ParentOf(storage);
    const std::string name = NameOf(storage);
    DIR* listing = ::opendir(parent.c_str());
    if (!listing)
        return;
    std::vector<std::string> dead;
    while (const dirent* entry = ::readdir(listing)) {
        struct stat info;
        const std::string path = (parent == "/" ? "" : parent) + "/" + entry->d_name;
        if (IsUnpackingFolderName(entry->d_name, name) && ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            dead.push_back(path);
    }
    ::closedir(listing);
    for (const std::string& path : dead) {
        if (RemoveDirectory(path))
            cocos2d::log("-----Updater: removed %s, left by an unpacking that did not finish----", path.c_str());
    }
}

// A new, empty, hidden folder inside `parent`; "" when none can be made.
std::string MakeFolderIn(const std::string& parent)
{
    std::string pattern = parent + "/.unpacking-XXXXXX";
    return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

// A new, empty, hidden folder beside `folder` (same parent, so it can be
// renamed into its place); "" when none can be made.
std::string MakeFolderBeside(const std::string& folder)
{
    const size_t slash = folder.rfind('/');
    const std::string parent = slash == std::string::npos ? "." : folder.substr(0, slash);
    const std::string name = slash == std::string::npos ? folder : folder.substr(slash + 1);
    std::string pattern = parent + "/." + name + ".unpacking-XXXXXX"; // an empty parent is the root
    return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

// Moves every entry of the folder `fromFd` into the folder `toFd`: folders
// are merged (never through a link), files replace files of the same name.
bool MergeFolder(int fromFd, int toFd)
{
    DIR* listing = ::fdopendir(::fcntl(fromFd, F_DUPFD_CLOEXEC, 0));
    if (!listing)
        return false;
    bool merged = true;
    while (const dirent* entry = ::readdir(listing)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        struct stat info;
        if (::fstatat(fromFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            merged = false;
            break;
        }
        if (!S_ISDIR(info.st_mode)) {
            // A link in the storage folder is neither written through nor replaced.
            struct stat existing;
            const bool isLink = ::fstatat(toFd, name, &existing, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(existing.st_mode);
            if (isLink || ::renameat(fromFd, name, toFd, name) != 0) {
                merged = false;
                break;
            }
            continue;
        }
        if (::mkdirat(toFd, name, 0755) != 0 && errno != EEXIST) {
            merged = false;
            break;
        }
        FileDescriptor from(::openat(fromFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        FileDescriptor to(::openat(toFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!from.valid() || !to.valid() || !MergeFolder(from.get(), to.get())) {
            merged = false;
            break;
        }
    }
    ::closedir(listing);
    return merged;
}

// Puts the unpacked folder in the storage folder's place (the old contents
// end up at `unpacked`, which the caller removes), or moves its files into
// the storage folder.
bool PutInPlace(const std::string& unpacked, const std::string& storage, bool reset)
{
    if (reset) {
        if (::renameat2(AT_FDCWD, unpacked.c_str(), AT_FDCWD, storage.c_str(), RENAME_EXCHANGE) == 0)
            return true;
        if (errno != EINVAL && errno != ENOSYS)
            return false;
        // A file system without exchange: the old folder steps aside first.
        const std::string aside = MakeFolderBeside(storage);
        if (aside.empty() || ::rename(storage.c_str(), aside.c_str()) != 0)
            return false;
        if (::rename(unpacked.c_str(), storage.c_str()) != 0) {
            const int error = errno;
            ::rename(aside.c_str(), storage.c_str());
            errno = error;
            return false;
        }
        return ::rename(aside.c_str(), unpacked.c_str()) == 0 || RemoveDirectory(aside);
    }
    FileDescriptor from(::open(unpacked.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    FileDescriptor to(::open(storage.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return from.valid() && to.valid() && MergeFolder(from.get(), to.get());
}

// Unpacks every entry of `zip` into the folder `rootFd`.
bool UnpackEntries(cocos2d::unzFile zip, uLong entryCount, int rootFd, uint64_t maxUnpackedBytes,
                   const std::atomic<bool>* cancel)
{
    UnpackBudget budget{maxUnpackedBytes};
    for (uLong i = 0; i < entryCount; ++i) {
        if (Cancelled(cancel) || !UnpackCurrentEntry(zip, rootFd, budget, cancel))
            return false;
        if (i + 1 < entryCount && cocos2d::unzGoToNextFile(zip) != UNZ_OK) {
            cocos2d::log("-----Updater: cannot move to the next zip entry----");
            return false;
        }
    }
    return true;
}

} // namespace

bool IsSafeEntryName(const char* name, size_t length)
{
    if (!name || length == 0 || length >= kEntryNameBufferSize)
        return false;
    if (std::memchr(name, '\0', length))
        return false;
    if (IsSeparator(name[0]))
        return false;
    if (length >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':')
        return false;
    size_t start = 0;
    for (size_t i = 0; i <= length; ++i) {
        if (i == length || IsSeparator(name[i])) {
            if (i - start == 2 && name[start] == '.' && name[start + 1] == '.')
                return false;
            start = i + 1;
        }
    }
    return true;
}

bool Unpack(const std::string& zipPath, const std::string& storagePath, bool reset, const StateCallback& onState,
            const std::atomic<bool>* cancel, uint64_t maxUnpackedBytes, const std::string& workFolder)
{
    if (storagePath.empty()) {
        cocos2d::log("-----Updater: empty storage path----");
        return false;
    }
    const std::string storage = WithoutTrailingSeparators(storagePath);
    if (storage.empty() || !CreateDirectory(storage)) {
        cocos2d::log("-----Updater: cannot create the storage folder: %s----", std::strerror(errno));
        return false;
    }

    ZipReader zip(zipPath);
    if (!zip.get()) {
        cocos2d::log("-----Updater: cannot open the package as a zip----");
        return false;
    }
    cocos2d::unz_global_info global;
    if (cocos2d::unzGetGlobalInfo(zip.get(), &global) != UNZ_OK) {
        cocos2d::log("-----Updater: cannot read the package's zip directory----");
        return false;
    }
    // Held to the end: no other run takes this run's folders for dead ones.
    StorageParentLock parentLock(storage);
    if (parentLock.tryExclusive())
        RemoveDeadUnpackingFolders(storage);
    parentLock.share();
    const std::string unpacked = !reset && !workFolder.empty() ? MakeFolderIn(WithoutTrailingSeparators(workFolder))
                                                               : MakeFolderBeside(storage);
    FileDescriptor root(unpacked.empty() ? -1 : ::open(unpacked.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid()) {
        cocos2d::log("-----Updater: cannot create a folder to unpack into: %s----", std::strerror(errno));
        if (!unpacked.empty())
            RemoveDirectory(unpacked);
        return false;
    }
    if (onState)
        onState(2);
    bool done = global.number_entry != 0;
    if (!done)
        cocos2d::log("-----Updater: the package holds no entry----");
    done = done && UnpackEntries(zip.get(), global.number_entry, root.get(), maxUnpackedBytes, cancel);
    root.reset();
    if (done && !PutInPlace(unpacked, storage, reset)) {
        cocos2d::log("-----Updater: cannot move the unpacked package into the storage folder: %s----",
                     std::strerror(errno));
        done = false;
    }
    RemoveDirectory(unpacked);
    if (done && onState)
        onState(3);
    return done;
}

void RemoveLeftovers(const std::string& storagePath)
{
    const std::string storage = WithoutTrailingSeparators(storagePath);
    if (storage.empty())
        return;
    StorageParentLock parentLock(storage);
    if (parentLock.tryExclusive())
        RemoveDeadUnpackingFolders(storage);
}

bool RemoveDirectory(const std::string& path)
{
    // Without its trailing "/" a link is seen as a link, not as its target.
    const std::string target = WithoutTrailingSeparators(path);
    if (target.empty())
        return false; // never the file-system root
    struct stat info;
    if (::lstat(target.c_str(), &info) != 0)
        return errno == ENOENT;
    if (S_ISDIR(info.st_mode))
        ::nftw(target.c_str(), RemoveTreeEntry, 16, FTW_DEPTH | FTW_PHYS);
    else
        ::unlink(target.c_str());
    return ::lstat(target.c_str(), &info) != 0 && errno == ENOENT;
}

bool CreateDirectory(const std::string& path)
{
    if (path.empty())
        return false;
    if (::mkdir(path.c_str(), 0755) == 0)
        return true;
    struct stat info;
    return errno == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace package_unpacker
