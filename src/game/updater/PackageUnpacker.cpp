/*
 * Unpacks a zip archive into a storage folder and offers the folder removal and creation this
 * needs. Unpack prepares the folder, opens the archive and a descriptor of the folder, then walks
 * the entries in archive order. Each entry's name and type are checked before anything is written
 * for it, and folders and files are then opened step by step relative to the folder's descriptor.
 * The first failure or a cancel ends the run, and what was already written stays in place. Small
 * owner classes close the archive and the descriptors on every return path.
 */
#include "game/updater/PackageUnpacker.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/base/Log.h"
#include "engine/base/Unzip.h"

namespace package_unpacker {
namespace {

// Owns a file descriptor.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : _fd(fd) {}
    ~FileDescriptor() { reset(); }
    // A copy would close the same number twice, the second time perhaps hitting a file opened in
    // between.
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return _fd; }
    bool valid() const { return _fd >= 0; }
    // Hands the descriptor to the caller, who must close it; the destructor then has nothing left
    // to do.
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
    // A failed open leaves a null handle, which Unpack tests through get() and the destructor
    // skips.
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

// The backslash counts too, although POSIX treats it as an ordinary character, so names written
// with either separator face the same checks.
bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

// A null flag means that the run cannot be cancelled.
bool Cancelled(const std::atomic<bool>* cancel)
{
    return cancel && cancel->load();
}

// The non-empty, non-"." components of a name split at "/".
std::vector<std::string> PathComponents(const std::string& name)
{
    std::vector<std::string> components;
    size_t start = 0;
    // "a//./b/" yields "a" and "b". A ".." would be kept, so names must have passed
    // IsSafeEntryName first.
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
    // Works on a duplicate, so the caller's rootFd stays open. With a count of 0 the duplicate
    // itself is the result.
    FileDescriptor current(::fcntl(rootFd, F_DUPFD_CLOEXEC, 0));
    for (size_t i = 0; i < count && current.valid(); ++i) {
        if (create && ::mkdirat(current.get(), components[i].c_str(), 0755) != 0 && errno != EEXIST)
            return -1;
        // openat runs before reset closes the parent, because arguments are evaluated first. A
        // failed open stores -1, which ends the loop.
        current.reset(::openat(current.get(), components[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return current.release(); // -1 when a step failed
}

bool WriteAll(int fd, const char* data, size_t size)
{
    // write may take only part of the data: if 4 of 10 bytes go out, the next round offers the
    // other 6. A result of 0 counts as failure, so the loop cannot spin without progress.
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= size_t(written);
    }
    return true;
}

// Copies the open current entry of `zip` to the file `entryName` below `rootFd`.
bool CopyCurrentEntry(cocos2d::unzFile zip, int rootFd, const std::string& entryName,
                      const std::atomic<bool>* cancel)
{
    const std::vector<std::string> components = PathComponents(entryName);
    if (components.empty())
        return false;
    // Parent folders are not created here. They must already exist, for instance from a folder
    // entry that came earlier in the archive.
    FileDescriptor folder(OpenFolderBelow(rootFd, components, components.size() - 1, false));
    if (!folder.valid())
        return false;
    FileDescriptor target(::openat(folder.get(), components.back().c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!target.valid())
        return false;
    std::vector<char> block(kCopyBlockSize);
    for (;;) {
        // Tested before each block, so a cancel also takes effect in the middle of a large entry.
        if (Cancelled(cancel))
            return false;
        const int read = cocos2d::unzReadCurrentFile(zip, block.data(), unsigned(block.size()));
        if (read < 0)
            return false;
        if (read == 0)
            return true;
        if (!WriteAll(target.get(), block.data(), size_t(read)))
            return false;
    }
}

// For example, attributes of 0xA1FF0000 shift down to 0xA1FF, whose type bits 0xA000 mark a link.
bool IsSymbolicLinkEntry(const cocos2d::unz_file_info& info)
{
    // Unix modes travel in the high half of the external attributes.
    return ((info.external_fa >> 16) & S_IFMT) == S_IFLNK;
}

// Unpacks the current entry of `zip` below `rootFd`.
bool UnpackCurrentEntry(cocos2d::unzFile zip, int rootFd, const std::atomic<bool>* cancel)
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
    // Built from the checked length; back() below is valid because an empty name was refused
    // above.
    const std::string entryName(name, info.size_filename);
    // A trailing "/" marks a folder entry, which has no data to copy. The folder and its missing
    // parents are created.
    if (entryName.back() == '/') {
        const std::vector<std::string> components = PathComponents(entryName);
        FileDescriptor folder(OpenFolderBelow(rootFd, components, components.size(), true));
        if (!folder.valid())
            cocos2d::log("-----Updater: cannot create a folder of the package----");
        return folder.valid();
    }
    if (cocos2d::unzOpenCurrentFile(zip) != UNZ_OK) {
        cocos2d::log("-----Updater: cannot open a zip entry----");
        return false;
    }
    // The result is kept rather than returned at once, so that the entry is closed after a failed
    // copy too.
    const bool copied = CopyCurrentEntry(zip, rootFd, entryName, cancel);
    // Closing checks the entry's CRC once it was read whole.
    const bool intact = cocos2d::unzCloseCurrentFile(zip) == UNZ_OK;
    if (!copied || !intact)
        cocos2d::log("-----Updater: cannot unpack a zip entry----");
    return copied && intact;
}

// Returning 0 keeps nftw going after a failed removal, so one stubborn file does not stop the rest
// from being removed.
int RemoveTreeEntry(const char* path, const struct stat*, int, struct FTW*)
{
    ::remove(path); // a leftover shows in the final check
    return 0;
}

std::string WithoutTrailingSeparators(std::string path)
{
    // "a/b//" becomes "a/b", and "/" becomes empty, which RemoveDirectory refuses.
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

bool IsSafeEntryName(const char* name, size_t length)
{
    if (!name || length == 0 || length >= kEntryNameBufferSize)
        return false;
    // An embedded null would cut the name when it is used as a C string, so the path opened would
    // differ from the one checked.
    if (std::memchr(name, '\0', length))
        return false;
    if (IsSeparator(name[0]))
        return false;
    // Refuses a drive prefix such as "C:".
    if (length >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':')
        return false;
    size_t start = 0;
    // Runs one step past the end so that the last component is checked too; the length test comes
    // first, so name[length] is not read. In "a/../b" the component from 2 to 4 is "..", which
    // refuses the name, while "a..b" passes.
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
            const std::atomic<bool>* cancel)
{
    if (storagePath.empty()) {
        cocos2d::log("-----Updater: empty storage path----");
        return false;
    }
    if (reset)
        RemoveDirectory(storagePath);
    // The result is not tested here; if the folder is missing, opening it further down fails.
    CreateDirectory(storagePath);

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
    // Entries are opened relative to this descriptor, so they land in this very folder even if its
    // path is renamed meanwhile.
    FileDescriptor root(::open(storagePath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid()) {
        cocos2d::log("-----Updater: cannot open the storage folder----");
        return false;
    }
    // Reported once both archive and folder are open, and before the entry count is tested, so an
    // empty package reports 2 and then fails.
    if (onState)
        onState(2);
    if (global.number_entry == 0) {
        cocos2d::log("-----Updater: the package holds no entry----");
        return false;
    }
    for (uLong i = 0; i < global.number_entry; ++i) {
        if (Cancelled(cancel) || !UnpackCurrentEntry(zip.get(), root.get(), cancel))
            return false;
        // Opening the archive already selects the first entry, so the move comes after the work.
        // It is skipped after the last entry, where it would report the end of the list as an
        // error: 3 entries need 2 moves.
        if (i + 1 < global.number_entry && cocos2d::unzGoToNextFile(zip.get()) != UNZ_OK) {
            cocos2d::log("-----Updater: cannot move to the next zip entry----");
            return false;
        }
    }
    if (onState)
        onState(3);
    return true;
}

bool RemoveDirectory(const std::string& path)
{
    // Without its trailing "/" a link is seen as a link, not as its target.
    const std::string target = WithoutTrailingSeparators(path);
    if (target.empty())
        return false; // never the file-system root
    struct stat info;
    // A path that does not exist counts as removed.
    if (::lstat(target.c_str(), &info) != 0)
        return errno == ENOENT;
    if (S_ISDIR(info.st_mode))
        ::nftw(target.c_str(), RemoveTreeEntry, 16, FTW_DEPTH | FTW_PHYS);
    else
        ::unlink(target.c_str());
    // Success is judged by the path being gone, not by the results of the single removals.
    return ::lstat(target.c_str(), &info) != 0 && errno == ENOENT;
}

bool CreateDirectory(const std::string& path)
{
    if (path.empty())
        return false;
    // Creates one level only; the parent must exist.
    if (::mkdir(path.c_str(), 0755) == 0)
        return true;
    struct stat info;
    // errno is compared before stat can change it. As stat follows links, a link to a folder is
    // accepted, while a regular file at the path is a failure.
    return errno == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace package_unpacker
