#include "engine/network/transfer/PackageUnpacker.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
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
#include "engine/platform/AtomicFileWrite.h"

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

std::atomic<FileStepHook> g_fileStepHook{nullptr};
std::atomic<bool> g_exchangeRefused{false};

void ReportStep(FileStep step, const std::string& path)
{
    if (const FileStepHook hook = g_fileStepHook.load())
        hook(step, path);
}

// `done`, with the step reported when it is.
bool Stepped(bool done, FileStep step, const std::string& path)
{
    if (done)
        ReportStep(step, path);
    return done;
}

// Flushes a folder's entries to the disk; a refusal is logged with its reason.
bool SyncFolder(const std::string& path)
{
    FileDescriptor folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid() && Stepped(::fsync(folder.get()) == 0, FileStep::Synced, path))
        return true;
    cocos2d::log("-----Updater: cannot sync %s to the disk: %s----", path.c_str(), std::strerror(errno));
    return false;
}

int SyncTreeFolder(const char* path, const struct stat*, int type, struct FTW*)
{
    return (type != FTW_DP || SyncFolder(path)) ? 0 : 1;
}

// Syncs every folder of the tree at `root`, deepest first (its files were
// synced as they were written).
bool SyncFolderTree(const std::string& root)
{
    return ::nftw(root.c_str(), SyncTreeFolder, 16, FTW_DEPTH | FTW_PHYS) == 0;
}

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
bool CopyCurrentEntry(cocos2d::unzFile zip, int rootFd, const std::string& rootPath, const std::string& entryName,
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
    // On the disk, and closed without a late write error, before it can be
    // moved into the storage folder.
    if (::fsync(target.get()) != 0 || ::close(target.release()) != 0) {
        systemError = errno;
        return false;
    }
    ReportStep(FileStep::Synced, rootPath + "/" + entryName);
    budget.remainingBytes -= copied;
    return true;
}

bool IsSymbolicLinkEntry(const cocos2d::unz_file_info& info)
{
    // Unix modes travel in the high half of the external attributes.
    return ((info.external_fa >> 16) & S_IFMT) == S_IFLNK;
}

// Unpacks the current entry of `zip` below `rootFd` (the folder `rootPath`).
bool UnpackCurrentEntry(cocos2d::unzFile zip, int rootFd, const std::string& rootPath, UnpackBudget& budget,
                        const std::atomic<bool>* cancel)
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
    const bool copied = CopyCurrentEntry(zip, rootFd, rootPath, entryName, info, budget, cancel, systemError);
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

// The hidden folders an unpacking makes beside `storage`:
// ".<name>.unpacking-XXXXXX" (a package unpacked whole),
// ".<name>.merging-XXXXXX" (one being merged into the folder) and
// ".<name>.aside-XXXXXX" (the old folder, while a package unpacked whole takes
// its place where folders cannot be exchanged); inside a work folder the same
// without "<name>". A long name is cut as hiddenNameBeside cuts it.
constexpr char kUnpackingKind[] = "unpacking";
constexpr char kMergingKind[] = "merging";
constexpr char kAsideKind[] = "aside";

// The mkdtemp pattern of a work folder of `kind` beside the folder named `name`
// ("" for one inside a work folder), cut to fit a folder entry.
std::string WorkFolderPattern(const std::string& name, const char* kind)
{
    const std::string suffix = std::string(".") + kind + "-XXXXXX";
    return name.empty() ? suffix : cocos2d::hiddenNameBeside(name, suffix);
}

bool IsWorkFolderName(const std::string& entry, const std::string& pattern)
{
    const size_t fixed = pattern.size() - 6; // without the "XXXXXX"
    return entry.size() == pattern.size() && entry.compare(0, fixed, pattern, 0, fixed) == 0;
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
    bool opened() const { return _fd.valid(); }
    bool tryExclusive() { return _fd.valid() && ::flock(_fd.get(), LOCK_EX | LOCK_NB) == 0; }
    void share()
    {
        while (_fd.valid() && ::flock(_fd.get(), LOCK_SH) != 0 && errno == EINTR) {
        }
    }

private:
    FileDescriptor _fd;
};

// A merge's work folder holds the unpacked files ("tree"), the storage
// folder's files they replace ("old"), and, from before the first file moves
// until the last one has, the list of its steps ("journal"), so that a run
// killed half-way can be finished or undone.
constexpr char kMergeTree[] = "tree";
constexpr char kMergeBackup[] = "old";
constexpr char kMergeJournal[] = "journal";

bool MendInterruptedMerge(const std::string& workFolder, const std::string& storage);

// The work folders of `kind` in `parent` made for the folder named `name`
// ("" for those inside a work folder), without following links.
std::vector<std::string> WorkFoldersIn(const std::string& parent, const std::string& name, const char* kind)
{
    const std::string pattern = WorkFolderPattern(name, kind);
    std::vector<std::string> found;
    DIR* listing = ::opendir(parent.c_str());
    if (!listing)
        return found;
    while (const dirent* entry = ::readdir(listing)) {
        struct stat info;
        const std::string path = (parent == "/" ? "" : parent) + "/" + entry->d_name;
        if (IsWorkFolderName(entry->d_name, pattern) && ::lstat(path.c_str(), &info) == 0 &&
            S_ISDIR(info.st_mode))
            found.push_back(path);
    }
    ::closedir(listing);
    return found;
}

// Removes what ended runs left beside `storage` (and in `workFolder`, when
// given), finishing or undoing first a merge that was cut short; the caller
// holds the exclusive lock. False when a cut merge could not be undone (its
// folder stays for a later try).
bool RemoveDeadWorkFolders(const std::string& storage, const std::string& workFolder)
{
    const std::string name = NameOf(storage);
    std::vector<std::string> merging = WorkFoldersIn(ParentOf(storage), name, kMergingKind);
    std::vector<std::string> unpacking = WorkFoldersIn(ParentOf(storage), name, kUnpackingKind);
    if (!workFolder.empty()) {
        for (const std::string& path : WorkFoldersIn(workFolder, "", kMergingKind))
            merging.push_back(path);
        for (const std::string& path : WorkFoldersIn(workFolder, "", kUnpackingKind))
            unpacking.push_back(path);
    }
    bool undone = true;
    for (const std::string& path : WorkFoldersIn(ParentOf(storage), name, kAsideKind)) {
        // The old folder stepped aside for a package: with the package not in
        // (nothing there, or the empty folder a later run made) it goes back.
        if (::rmdir(storage.c_str()) == 0 || errno == ENOENT) {
            if (::rename(path.c_str(), storage.c_str()) == 0 && SyncFolder(ParentOf(storage))) {
                cocos2d::log("-----Updater: put back %s, moved aside by an unpacking that did not finish----",
                             storage.c_str());
                continue;
            }
        } else if (errno == ENOTEMPTY || errno == EEXIST) {
            unpacking.push_back(path); // the package is in
            continue;
        }
        cocos2d::log("-----Updater: cannot put back %s from %s: %s----", storage.c_str(), path.c_str(),
                     std::strerror(errno));
        undone = false;
    }
    for (const std::string& path : merging) {
        if (MendInterruptedMerge(path, storage))
            unpacking.push_back(path);
        else
            undone = false;
    }
    for (const std::string& path : unpacking) {
        if (RemoveDirectory(path))
            cocos2d::log("-----Updater: removed %s, left by an unpacking that did not finish----", path.c_str());
    }
    return undone;
}

// A new, empty, hidden folder inside `parent`; "" when none can be made.
std::string MakeFolderIn(const std::string& parent, const char* kind)
{
    std::string pattern = parent + "/" + WorkFolderPattern("", kind);
    return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

// A new, empty, hidden folder beside `folder` (same parent, so it can be
// renamed into its place); "" when none can be made.
std::string MakeFolderBeside(const std::string& folder, const char* kind = kUnpackingKind)
{
    const size_t slash = folder.rfind('/');
    const std::string parent = slash == std::string::npos ? "." : folder.substr(0, slash);
    // An empty parent is the root.
    std::string pattern = parent + "/" + WorkFolderPattern(NameOf(folder), kind);
    return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

// One step of a merge: a folder made in the storage folder ('d'), a file
// moved in where none was ('n'), or one replacing the file there ('r').
struct MergeStep {
    char kind;
    std::string path; // relative, "/"-separated
};

// Lists the steps that move every entry below `fromFd` into `toFd` (-1: not
// there yet), folders before what they hold. Folders are merged, files
// replace files; anything else in the way (a link, a file where a folder
// goes or the reverse) refuses the whole merge before anything moved.
bool PlanMerge(int fromFd, int toFd, const std::string& prefix, std::vector<MergeStep>& steps)
{
    DIR* listing = ::fdopendir(::fcntl(fromFd, F_DUPFD_CLOEXEC, 0));
    if (!listing)
        return false;
    bool planned = true;
    while (const dirent* entry = ::readdir(listing)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        const std::string path = prefix + name;
        struct stat info;
        struct stat existing;
        if (::fstatat(fromFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            planned = false;
            break;
        }
        const bool exists = toFd >= 0 && ::fstatat(toFd, name, &existing, AT_SYMLINK_NOFOLLOW) == 0;
        if (toFd >= 0 && !exists && errno != ENOENT) {
            planned = false;
            break;
        }
        if (S_ISREG(info.st_mode) && (!exists || S_ISREG(existing.st_mode))) {
            steps.push_back({exists ? 'r' : 'n', path});
            continue;
        }
        if (!S_ISDIR(info.st_mode) || (exists && !S_ISDIR(existing.st_mode))) {
            cocos2d::log("-----Updater: %s in the storage folder is in the way of the package----", path.c_str());
            errno = EEXIST;
            planned = false;
            break;
        }
        if (!exists)
            steps.push_back({'d', path});
        FileDescriptor from(::openat(fromFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        FileDescriptor to(exists ? ::openat(toFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1);
        if (!from.valid() || (exists && !to.valid()) || !PlanMerge(from.get(), to.get(), path + "/", steps)) {
            planned = false;
            break;
        }
    }
    const int error = errno;
    ::closedir(listing);
    errno = error;
    return planned;
}

std::string EncodeJournal(const std::vector<MergeStep>& steps)
{
    std::string text;
    for (const MergeStep& step : steps) {
        text += step.kind;
        text += step.path;
        text += '\0'; // entry names hold no zero byte
    }
    return text;
}

bool DecodeJournal(const std::string& text, std::vector<MergeStep>& steps)
{
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\0', start);
        if (end == std::string::npos || end - start < 2)
            return false;
        const char kind = text[start];
        if (kind != 'd' && kind != 'n' && kind != 'r')
            return false;
        steps.push_back({kind, text.substr(start + 1, end - start - 1)});
        start = end + 1;
    }
    return true;
}

// The folder holding `path` below `rootFd` (never through a link), and its last name.
struct PlaceBelow {
    FileDescriptor folder;
    std::string name;
};

bool OpenPlaceBelow(int rootFd, const std::string& path, bool createFolders, PlaceBelow& place)
{
    const std::vector<std::string> components = PathComponents(path);
    if (components.empty())
        return false;
    place.folder.reset(OpenFolderBelow(rootFd, components, components.size() - 1, createFolders));
    place.name = components.back();
    return place.folder.valid();
}

bool ExistsAt(int folderFd, const std::string& name, struct stat* info = nullptr)
{
    struct stat ignored;
    return ::fstatat(folderFd, name.c_str(), info ? info : &ignored, AT_SYMLINK_NOFOLLOW) == 0;
}

// Moves a file into a place that must still be free.
bool MoveIntoFreePlace(int fromFd, const std::string& fromName, int toFd, const std::string& toName)
{
    if (::renameat2(fromFd, fromName.c_str(), toFd, toName.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    if (ExistsAt(toFd, toName)) { // a file system without the flag
        errno = EEXIST;
        return false;
    }
    return ::renameat(fromFd, fromName.c_str(), toFd, toName.c_str()) == 0;
}

// A merge's folders, open, and the paths its steps are reported by.
struct MergeFolders {
    FileDescriptor tree;
    FileDescriptor backup;
    FileDescriptor storage;
    std::string backupPath;
    std::string storagePath;
    bool open(const std::string& workFolder, const std::string& storageFolder)
    {
        backupPath = workFolder + "/" + kMergeBackup;
        storagePath = storageFolder;
        tree.reset(::open((workFolder + "/" + kMergeTree).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        backup.reset(::open(backupPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        storage.reset(::open(storagePath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        return tree.valid() && backup.valid() && storage.valid();
    }
};

bool ApplyMergeStep(const MergeFolders& folders, const MergeStep& step)
{
    const std::string targetPath = folders.storagePath + "/" + step.path;
    PlaceBelow target;
    if (!OpenPlaceBelow(folders.storage.get(), step.path, false, target))
        return false;
    if (step.kind == 'd')
        return Stepped(::mkdirat(target.folder.get(), target.name.c_str(), 0755) == 0, FileStep::MadeFolder,
                       targetPath);
    PlaceBelow source;
    if (!OpenPlaceBelow(folders.tree.get(), step.path, false, source))
        return false;
    if (step.kind == 'n')
        return Stepped(MoveIntoFreePlace(source.folder.get(), source.name, target.folder.get(), target.name),
                       FileStep::Moved, targetPath);
    const std::string backupPath = folders.backupPath + "/" + step.path;
    PlaceBelow backup;
    if (!OpenPlaceBelow(folders.backup.get(), step.path, true, backup))
        return false;
    // The old file is kept under a second name, then the new one takes its
    // place in one rename: a reader never finds the name missing.
    if (Stepped(::linkat(target.folder.get(), target.name.c_str(), backup.folder.get(), backup.name.c_str(), 0) == 0,
                FileStep::Linked, backupPath))
        return Stepped(::renameat(source.folder.get(), source.name.c_str(), target.folder.get(),
                                  target.name.c_str()) == 0,
                       FileStep::Moved, targetPath);
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK)
        return false;
    // A file system without hard links: the old file steps aside first.
    return Stepped(MoveIntoFreePlace(target.folder.get(), target.name, backup.folder.get(), backup.name),
                   FileStep::Moved, backupPath) &&
           Stepped(MoveIntoFreePlace(source.folder.get(), source.name, target.folder.get(), target.name),
                   FileStep::Moved, targetPath);
}

// True when every step is done: each folder made, each file gone from the
// tree and in its place in the storage folder.
bool MergeStepsDone(const MergeFolders& folders, const std::vector<MergeStep>& steps)
{
    for (const MergeStep& step : steps) {
        PlaceBelow target;
        struct stat placed;
        if (!OpenPlaceBelow(folders.storage.get(), step.path, false, target) ||
            !ExistsAt(target.folder.get(), target.name, &placed))
            return false;
        if (step.kind == 'd') {
            if (!S_ISDIR(placed.st_mode))
                return false;
            continue;
        }
        PlaceBelow source;
        if (!S_ISREG(placed.st_mode) || !OpenPlaceBelow(folders.tree.get(), step.path, false, source) ||
            ExistsAt(source.folder.get(), source.name))
            return false;
    }
    return true;
}

// Syncs the storage folders whose entries the steps changed, so that they are
// on the disk before the journal that tells of the steps goes.
void SyncStorageFolders(const std::string& storage, const std::vector<MergeStep>& steps)
{
    std::set<std::string> changed;
    for (const MergeStep& step : steps) {
        const size_t slash = step.path.rfind('/');
        changed.insert(slash == std::string::npos ? std::string() : step.path.substr(0, slash));
        if (step.kind == 'd')
            changed.insert(step.path);
    }
    for (const std::string& folder : changed)
        SyncFolder(folder.empty() ? storage : storage + "/" + folder);
}

// Puts the storage folder back as it was before the steps, from the last
// step to the first: a replaced file whose old one waits in the backup goes
// back (a rename onto the same file, not yet replaced, changes nothing), a
// new file that left the tree is removed, a made folder is removed when
// empty. Safe to repeat after it was cut short itself. False when a file
// could not be put back.
bool UndoMergeSteps(int treeFd, int backupFd, int storageFd, const std::vector<MergeStep>& steps)
{
    bool undone = true;
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
        PlaceBelow target;
        const bool targetOpen = OpenPlaceBelow(storageFd, step->path, false, target);
        if (step->kind == 'd') {
            if (targetOpen)
                ::unlinkat(target.folder.get(), target.name.c_str(), AT_REMOVEDIR); // kept when not empty
            continue;
        }
        if (step->kind == 'r') {
            PlaceBelow backup;
            if (!OpenPlaceBelow(backupFd, step->path, false, backup) || !ExistsAt(backup.folder.get(), backup.name))
                continue; // the old file never left
            if (!targetOpen || ::renameat(backup.folder.get(), backup.name.c_str(), target.folder.get(),
                                          target.name.c_str()) != 0)
                undone = false;
            continue;
        }
        PlaceBelow source;
        if (OpenPlaceBelow(treeFd, step->path, false, source) && ExistsAt(source.folder.get(), source.name))
            continue; // it never moved
        struct stat moved;
        if (targetOpen && ExistsAt(target.folder.get(), target.name, &moved) && S_ISREG(moved.st_mode) &&
            ::unlinkat(target.folder.get(), target.name.c_str(), 0) != 0)
            undone = false;
    }
    return undone;
}

std::string ReadWholeFile(const std::string& path, bool* read)
{
    std::string text;
    *read = false;
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!file.valid())
        return text;
    char block[kCopyBlockSize];
    for (;;) {
        const ssize_t got = ::read(file.get(), block, sizeof(block));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return text;
        if (got == 0)
            break;
        text.append(block, size_t(got));
    }
    *read = true;
    return text;
}

// Finishes or undoes the merge a killed run left in `workFolder`, if its
// journal says it had begun: finished when every step was done (the new
// version is whole, and readers may have used it already), undone otherwise.
// True when the storage folder holds one version whole.
bool MendInterruptedMerge(const std::string& workFolder, const std::string& storage)
{
    const std::string journalPath = workFolder + "/" + kMergeJournal;
    if (!ExistsAt(AT_FDCWD, journalPath))
        return true; // nothing had moved yet
    bool read = false;
    std::vector<MergeStep> steps;
    const std::string journal = ReadWholeFile(journalPath, &read);
    MergeFolders folders;
    if (!read || !DecodeJournal(journal, steps) || !folders.open(workFolder, storage)) {
        cocos2d::log("-----Updater: cannot read the merge cut short in %s: %s----", workFolder.c_str(),
                     std::strerror(errno));
        return false;
    }
    const bool done = MergeStepsDone(folders, steps);
    if (!done && !UndoMergeSteps(folders.tree.get(), folders.backup.get(), folders.storage.get(), steps)) {
        cocos2d::log("-----Updater: cannot undo the merge cut short in %s: %s----", workFolder.c_str(),
                     std::strerror(errno));
        return false;
    }
    SyncStorageFolders(storage, steps);
    ::unlink(journalPath.c_str());
    cocos2d::log("-----Updater: %s the merge cut short in %s----", done ? "finished" : "undid", workFolder.c_str());
    return true;
}

// Moves every file of `workFolder`'s tree into the storage folder, all or
// nothing: the steps are planned (and refused whole when something is in
// the way), the tree synced to the disk, the steps written to the journal,
// then taken, `lastFile` last; a failed step undoes those before it. A run
// killed meanwhile is finished or undone by the next start
// (RemoveDeadWorkFolders). False with errno when not merged;
// `workFolderRemovable` is false when the storage folder could not be put
// back and the folder still holds what is needed to do it later.
bool MergeTree(const std::string& workFolder, const std::string& storage, const std::string& lastFile,
               bool& workFolderRemovable)
{
    workFolderRemovable = true;
    MergeFolders folders;
    if (!CreateDirectory(workFolder + "/" + kMergeBackup) || !folders.open(workFolder, storage))
        return false;
    std::vector<MergeStep> steps;
    if (!PlanMerge(folders.tree.get(), folders.storage.get(), "", steps))
        return false; // errno: why
    std::stable_partition(steps.begin(), steps.end(), [&](const MergeStep& step) { return step.path != lastFile; });
    const std::string journal = EncodeJournal(steps);
    const std::string journalPath = workFolder + "/" + kMergeJournal;
    // What the journal lists is on the disk before it, and it before the first move.
    if (!SyncFolderTree(workFolder + "/" + kMergeTree) ||
        !Stepped(cocos2d::writeFileAtomically(journalPath, journal.data(), journal.size()), FileStep::Written,
                 journalPath) ||
        !SyncFolder(workFolder))
        return false;
    for (const MergeStep& step : steps) {
        if (ApplyMergeStep(folders, step))
            continue;
        const int error = errno;
        cocos2d::log("-----Updater: cannot move %s into the storage folder: %s----", step.path.c_str(),
                     std::strerror(error));
        if (UndoMergeSteps(folders.tree.get(), folders.backup.get(), folders.storage.get(), steps)) {
            SyncStorageFolders(storage, steps);
            ::unlink(journalPath.c_str());
        } else {
            workFolderRemovable = false;
        }
        errno = error;
        return false;
    }
    // Every file is in. Once the journal is gone nothing tells of the merge,
    // so the folders that changed are on the disk first.
    SyncStorageFolders(storage, steps);
    return Stepped(::unlink(journalPath.c_str()) == 0, FileStep::Removed, journalPath) || errno == ENOENT;
}

// Puts the unpacked folder in the storage folder's place (the old contents
// end up at `unpacked`, which the caller removes). The unpacked folders are
// synced to the disk before, the swap after.
bool PutInPlace(const std::string& unpacked, const std::string& storage)
{
    if (!SyncFolderTree(unpacked))
        return false;
    const bool refused = g_exchangeRefused.load();
    if (!refused &&
        Stepped(::renameat2(AT_FDCWD, unpacked.c_str(), AT_FDCWD, storage.c_str(), RENAME_EXCHANGE) == 0,
                FileStep::Moved, storage)) {
        SyncFolder(ParentOf(storage));
        return true;
    }
    if (!refused && errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without exchange: the old folder steps aside first; a
    // run killed before the new one is in gets it back at the next start
    // (RemoveDeadWorkFolders).
    const std::string aside = MakeFolderBeside(storage, kAsideKind);
    if (aside.empty())
        return false;
    if (!Stepped(::rename(storage.c_str(), aside.c_str()) == 0, FileStep::Moved, aside)) {
        const int error = errno;
        ::rmdir(aside.c_str());
        errno = error;
        return false;
    }
    if (!Stepped(::rename(unpacked.c_str(), storage.c_str()) == 0, FileStep::Moved, storage)) {
        const int error = errno;
        ::rename(aside.c_str(), storage.c_str());
        errno = error;
        return false;
    }
    SyncFolder(ParentOf(storage));
    return ::rename(aside.c_str(), unpacked.c_str()) == 0 || RemoveDirectory(aside);
}

// A storage folder that merges began in, with the folder their work folders
// are made in ("" when beside the storage folder).
struct RecordedFolder {
    std::string storage;
    std::string work;
    bool operator==(const RecordedFolder& other) const { return storage == other.storage && work == other.work; }
};

// Guards the record file's path and every change of the file in this process.
std::mutex& RecordMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::string& RecordFile()
{
    static std::string path;
    return path;
}

// Each folder as "<storage>\0<work>\0" (paths hold no zero byte).
std::vector<RecordedFolder> ReadRecord(const std::string& path)
{
    bool read = false;
    const std::string text = ReadWholeFile(path, &read);
    std::vector<RecordedFolder> folders;
    for (size_t start = 0;;) {
        const size_t storageEnd = text.find('\0', start);
        const size_t workEnd = storageEnd == std::string::npos ? storageEnd : text.find('\0', storageEnd + 1);
        if (workEnd == std::string::npos)
            return folders;
        folders.push_back(
            {text.substr(start, storageEnd - start), text.substr(storageEnd + 1, workEnd - storageEnd - 1)});
        start = workEnd + 1;
    }
}

bool WriteRecord(const std::string& path, const std::vector<RecordedFolder>& folders)
{
    if (folders.empty())
        return ::unlink(path.c_str()) == 0 || errno == ENOENT;
    std::string text;
    for (const RecordedFolder& folder : folders) {
        text += folder.storage + '\0';
        text += folder.work + '\0';
    }
    return Stepped(cocos2d::writeFileAtomically(path, text.data(), text.size()), FileStep::Written, path) &&
           SyncFolder(ParentOf(path));
}

// The start may run in another current folder than the update did.
std::string AbsolutePath(const std::string& path)
{
    if (path.empty() || path[0] == '/')
        return path;
    char current[4096];
    return ::getcwd(current, sizeof(current)) ? std::string(current) + "/" + path : path;
}

// Writes the storage folder down, before a merge's first move, for the next
// start to mend should the merge be cut short.
void RecordStorageFolder(const std::string& storage, const std::string& workFolder)
{
    std::lock_guard<std::mutex> lock(RecordMutex());
    const std::string& path = RecordFile();
    if (path.empty())
        return;
    std::vector<RecordedFolder> folders = ReadRecord(path);
    const RecordedFolder folder{AbsolutePath(storage), AbsolutePath(workFolder)};
    if (std::find(folders.begin(), folders.end(), folder) != folders.end())
        return;
    folders.push_back(folder);
    if (!WriteRecord(path, folders))
        cocos2d::log("-----Updater: cannot write %s down in %s; a start cannot mend a merge cut short there----",
                     folder.storage.c_str(), path.c_str());
}

// Unpacks every entry of `zip` into the folder `rootFd` (at `rootPath`).
bool UnpackEntries(cocos2d::unzFile zip, uLong entryCount, int rootFd, const std::string& rootPath,
                   uint64_t maxUnpackedBytes, const std::atomic<bool>* cancel)
{
    UnpackBudget budget{maxUnpackedBytes};
    for (uLong i = 0; i < entryCount; ++i) {
        if (Cancelled(cancel) || !UnpackCurrentEntry(zip, rootFd, rootPath, budget, cancel))
            return false;
        if (i + 1 < entryCount && cocos2d::unzGoToNextFile(zip) != UNZ_OK) {
            cocos2d::log("-----Updater: cannot move to the next zip entry----");
            return false;
        }
    }
    return true;
}

// Moves the commit file in among the unpacked files (`rootFd`, at `rootPath`),
// over an entry of the same name.
bool AddCommitFile(int rootFd, const std::string& rootPath, const CommitFile& commit)
{
    const std::string target = rootPath + "/" + commit.name;
    if (commit.name.find_first_of("/\\") != std::string::npos ||
        !IsSafeEntryName(commit.name.c_str(), commit.name.size())) {
        cocos2d::log("-----Updater: %s cannot be a commit file's name----", commit.name.c_str());
        return false;
    }
    if (!Stepped(::renameat(AT_FDCWD, commit.path.c_str(), rootFd, commit.name.c_str()) == 0, FileStep::Moved,
                 target)) {
        cocos2d::log("-----Updater: cannot move %s to %s: %s----", commit.path.c_str(), target.c_str(),
                     std::strerror(errno));
        return false;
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
            const std::atomic<bool>* cancel, uint64_t maxUnpackedBytes, const std::string& workFolder,
            const CommitFile& commit)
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
    const std::string work = WithoutTrailingSeparators(workFolder);
    // Held to the end: no other run takes this run's folders for dead ones.
    StorageParentLock parentLock(storage);
    // A merge cut short that is still to be undone: no other goes on top of it
    // (a package replacing the folder whole may).
    if (parentLock.tryExclusive() && !RemoveDeadWorkFolders(storage, reset ? "" : work) && !reset)
        return false;
    parentLock.share();
    std::string unpacked;
    if (reset)
        unpacked = MakeFolderBeside(storage);
    else
        unpacked = work.empty() ? MakeFolderBeside(storage, kMergingKind) : MakeFolderIn(work, kMergingKind);
    const std::string tree = reset ? unpacked : unpacked + "/" + kMergeTree;
    FileDescriptor root((unpacked.empty() || !CreateDirectory(tree))
                            ? -1
                            : ::open(tree.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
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
    done = done && UnpackEntries(zip.get(), global.number_entry, root.get(), tree, maxUnpackedBytes, cancel);
    if (done && !commit.name.empty())
        done = AddCommitFile(root.get(), tree, commit);
    root.reset();
    bool removable = true;
    if (done)
        RecordStorageFolder(storage, reset ? "" : work);
    if (done && !(reset ? PutInPlace(unpacked, storage) : MergeTree(unpacked, storage, commit.name, removable))) {
        cocos2d::log("-----Updater: cannot move the unpacked package into the storage folder: %s----",
                     std::strerror(errno));
        done = false;
    }
    if (removable)
        RemoveDirectory(unpacked);
    if (done && onState)
        onState(3);
    return done;
}

bool MergeInto(const std::string& incomingFolder, const std::string& storagePath, const std::string& lastFile)
{
    const std::string storage = WithoutTrailingSeparators(storagePath);
    const std::string incoming = WithoutTrailingSeparators(incomingFolder);
    if (storage.empty() || incoming.empty() || !CreateDirectory(storage)) {
        cocos2d::log("-----Updater: cannot create the storage folder: %s----", std::strerror(errno));
        return false;
    }
    StorageParentLock parentLock(storage);
    if (parentLock.tryExclusive() && !RemoveDeadWorkFolders(storage, ""))
        return false;
    parentLock.share();
    const std::string work = MakeFolderBeside(storage, kMergingKind);
    const std::string tree = work + "/" + kMergeTree;
    bool removable = true;
    if (!work.empty())
        RecordStorageFolder(storage, "");
    const bool merged = !work.empty() && Stepped(::rename(incoming.c_str(), tree.c_str()) == 0, FileStep::Moved, tree) &&
                        MergeTree(work, storage, lastFile, removable);
    if (!merged)
        cocos2d::log("-----Updater: cannot move %s into the storage folder: %s----", incoming.c_str(),
                     std::strerror(errno));
    if (!work.empty() && removable)
        RemoveDirectory(work);
    return merged;
}

bool RemoveLeftovers(const std::string& storagePath, const std::string& workFolder)
{
    const std::string storage = WithoutTrailingSeparators(storagePath);
    if (storage.empty())
        return true;
    StorageParentLock parentLock(storage);
    return !parentLock.tryExclusive() || RemoveDeadWorkFolders(storage, WithoutTrailingSeparators(workFolder));
}

void SetStorageRecordFile(const std::string& path)
{
    std::lock_guard<std::mutex> lock(RecordMutex());
    RecordFile() = path;
}

bool MendRecordedStorageFolders()
{
    std::lock_guard<std::mutex> lock(RecordMutex());
    const std::string& path = RecordFile();
    if (path.empty())
        return true;
    const std::vector<RecordedFolder> folders = ReadRecord(path);
    std::vector<RecordedFolder> left;
    for (const RecordedFolder& folder : folders) {
        StorageParentLock parentLock(folder.storage);
        // A folder whose parent is gone has nothing left to mend.
        if (parentLock.opened() && !(parentLock.tryExclusive() && RemoveDeadWorkFolders(folder.storage, folder.work)))
            left.push_back(folder);
    }
    if (left.size() != folders.size() && !WriteRecord(path, left))
        cocos2d::log("-----Updater: cannot rewrite %s: %s----", path.c_str(), std::strerror(errno));
    return left.empty();
}

void SetFileStepHook(FileStepHook hook)
{
    g_fileStepHook.store(hook);
}

void SetFolderExchangeRefused(bool refused)
{
    g_exchangeRefused.store(refused);
}

StorageUpdateLock::StorageUpdateLock(const std::string& storagePath)
{
    const std::string storage = WithoutTrailingSeparators(storagePath);
    if (storage.empty()) {
        _error = EINVAL;
        return;
    }
    FileDescriptor folder(CreateDirectory(storage) ? ::open(storage.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                                   : -1);
    if (!folder.valid()) {
        _error = errno;
        return;
    }
    int locked;
    while ((locked = ::flock(folder.get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (locked != 0) {
        _error = errno;
        return;
    }
    _fd = folder.release();
}

StorageUpdateLock::~StorageUpdateLock()
{
    if (_fd >= 0)
        ::close(_fd);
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
