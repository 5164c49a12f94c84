#include "engine/network/transfer/PackageUnpacker.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>

#include "engine/base/EngineServices.h"
#include "engine/base/Log.h"
#include "engine/base/Unzip.h"
#include "files/AtomicFileWrite.h"
#include "files/FileDescriptor.h"
#include "files/FolderTransaction.h"
#include "files/Folders.h"
#include "files/Interrupted.h"
#include "files/OwnFile.h"
#include "files/Paths.h"

namespace package_unpacker {
namespace {

using files::FileDescriptor;

// The package opened as a zip. It is first opened as every file the
// program wrote itself is (no link followed, no FIFO waited on, a regular
// file), then read as a zip through that very descriptor; failure() says
// why when get() is null.
class ZipReader {
public:
    explicit ZipReader(const std::string& path)
    {
        std::string refused;
        FileDescriptor package(files::openOwnFile(path, O_RDONLY, files::FileOwner::Anyone, refused));
        if (!package.valid()) {
            _failure = "cannot open the package " + path + ": " + files::ownFileRefusal(refused, errno);
            return;
        }
        errno = 0;
        _file = cocos2d::unzOpen(("/proc/self/fd/" + std::to_string(package.get())).c_str());
        if (!_file)
            _failure = errno == EMFILE || errno == ENFILE || errno == ENOMEM
                          ? "cannot open the package " + path + ": " + std::strerror(errno)
                          : "cannot open the package as a zip";
    }
    ~ZipReader()
    {
        if (_file)
            cocos2d::unzClose(_file);
    }
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    cocos2d::unzFile get() const { return _file; }
    const std::string& failure() const { return _failure; }

private:
    cocos2d::unzFile _file = nullptr;
    std::string _failure;
};

bool Cancelled(const std::atomic<bool>* cancel)
{
    return cancel && cancel->load();
}

// A cancel (the program ending) is no failure of the package.
void LogStopped()
{
    cocos2d::log("-----Updater: unpacking stopped: the update was cancelled----");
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
bool CopyCurrentEntry(cocos2d::unzFile zip, int rootFd, files::FolderTransaction& transaction, const std::string& entryName,
                      const cocos2d::unz_file_info& info, UnpackBudget& budget, const std::atomic<bool>* cancel,
                      int& systemError)
{
    if (info.uncompressed_size > budget.remainingBytes) {
        cocos2d::log("-----Updater: the package unpacks to more than its limit----");
        return false;
    }
    const std::vector<std::string> components = files::pathComponents(entryName);
    if (components.empty())
        return false;
    FileDescriptor folder(files::openFolderBelow(rootFd, components, components.size() - 1, false));
    if (!folder.valid()) {
        systemError = errno;
        return false;
    }
    FileDescriptor target(files::retryInterrupted([&] {
        return ::openat(folder.get(), components.back().c_str(),
                        O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    }));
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
        if (!files::writeAll(target.get(), block.data(), size_t(read))) {
            systemError = errno;
            return false;
        }
    }
    if (copied != info.uncompressed_size || crc != info.crc) {
        cocos2d::log("-----Updater: a zip entry differs from its size or CRC----");
        return false;
    }
    // Its way to the disk starts now, while the next entries are unpacked;
    // the transaction syncs every staged file before it moves any (one sync
    // per file here, in turn, would wait for the disk 3,000 times for 3,000
    // files). Closed without a late write error.
    ::sync_file_range(target.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    if (::close(target.release()) != 0) {
        systemError = errno;
        return false;
    }
    transaction.stagedFileWritten(transaction.staging() + "/" + entryName);
    budget.remainingBytes -= copied;
    return true;
}

bool IsSymbolicLinkEntry(const cocos2d::unz_file_info& info)
{
    // Unix modes travel in the high half of the external attributes.
    return ((info.external_fa >> 16) & S_IFMT) == S_IFLNK;
}

// Unpacks the current entry of `zip` below `rootFd` (the folder `rootPath`).
bool UnpackCurrentEntry(cocos2d::unzFile zip, int rootFd, files::FolderTransaction& transaction, UnpackBudget& budget,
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
        const std::vector<std::string> components = files::pathComponents(entryName);
        FileDescriptor folder(files::openFolderBelow(rootFd, components, components.size(), true));
        if (!folder.valid())
            cocos2d::log("-----Updater: cannot create a folder of the package: %s----", std::strerror(errno));
        return folder.valid();
    }
    if (cocos2d::unzOpenCurrentFile(zip) != UNZ_OK) {
        cocos2d::log("-----Updater: cannot open a zip entry----");
        return false;
    }
    int systemError = 0;
    const bool copied = CopyCurrentEntry(zip, rootFd, transaction, entryName, info, budget, cancel, systemError);
    // Closing checks the entry's CRC once it was read whole.
    const bool intact = cocos2d::unzCloseCurrentFile(zip) == UNZ_OK;
    if (!copied && Cancelled(cancel))
        LogStopped();
    else if (systemError != 0)
        cocos2d::log("-----Updater: cannot unpack a zip entry: %s----", std::strerror(systemError));
    else if (!copied || !intact)
        cocos2d::log("-----Updater: cannot unpack a zip entry----");
    return copied && intact;
}

const files::Transactions& ProgramTransactions()
{
    return cocos2d::engineServices().updates;
}

// Unpacks every entry of `zip` into the folder `rootFd` (the transaction's staging folder).
bool UnpackEntries(cocos2d::unzFile zip, uLong entryCount, int rootFd, files::FolderTransaction& transaction,
                   uint64_t maxUnpackedBytes, const std::atomic<bool>* cancel)
{
    UnpackBudget budget{maxUnpackedBytes};
    for (uLong i = 0; i < entryCount; ++i) {
        if (Cancelled(cancel)) {
            LogStopped();
            return false;
        }
        if (!UnpackCurrentEntry(zip, rootFd, transaction, budget, cancel))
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
    if (commit.name.find('/') != std::string::npos || !files::isPathInside(commit.name)) {
        cocos2d::log("-----Updater: %s cannot be a commit file's name----", commit.name.c_str());
        return false;
    }
    const auto moved = [&] { return ::renameat(AT_FDCWD, commit.path.c_str(), rootFd, commit.name.c_str()); };
    if (files::retryInterrupted(moved) != 0) {
        cocos2d::log("-----Updater: cannot move %s to %s: %s----", commit.path.c_str(), target.c_str(),
                     std::strerror(errno));
        return false;
    }
    ProgramTransactions().disk().stepDone(files::FileStep::Moved, target);
    return true;
}

} // namespace

bool IsSafeEntryName(const char* name, size_t length)
{
    if (!name || length == 0 || length >= kEntryNameBufferSize)
        return false;
    // A folder entry ends in one "/".
    return files::isPathInside(std::string(name, name[length - 1] == '/' ? length - 1 : length));
}

bool Unpack(const std::string& zipPath, const std::string& storagePath, bool reset, const StateCallback& onState,
            const std::atomic<bool>* cancel, uint64_t maxUnpackedBytes, const std::string& workFolder,
            const CommitFile& commit)
{
    const std::string storage = files::withoutTrailingSlashes(storagePath);
    if (storage.empty()) {
        cocos2d::log("-----Updater: empty storage path----");
        return false;
    }
    ZipReader zip(zipPath);
    if (!zip.get()) {
        cocos2d::log("-----Updater: %s----", zip.failure().c_str());
        return false;
    }
    cocos2d::unz_global_info global;
    if (cocos2d::unzGetGlobalInfo(zip.get(), &global) != UNZ_OK) {
        cocos2d::log("-----Updater: cannot read the package's zip directory----");
        return false;
    }
    files::Report report;
    bool done = false;
    {
        files::FolderTransaction transaction(
            storage, reset ? files::FolderTransaction::Kind::ReplaceWhole : files::FolderTransaction::Kind::Merge,
            reset ? "" : workFolder, ProgramTransactions(), report);
        FileDescriptor root(transaction.begin() ? files::retryInterrupted([&] {
            return ::open(transaction.staging().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        })
                                                : -1);
        if (root.valid()) {
            if (onState)
                onState(2);
            done = global.number_entry != 0;
            if (!done)
                cocos2d::log("-----Updater: the package holds no entry----");
            done = done && UnpackEntries(zip.get(), global.number_entry, root.get(), transaction, maxUnpackedBytes,
                                         cancel);
            if (done && !commit.name.empty())
                done = AddCommitFile(root.get(), transaction.staging(), commit);
            root.reset();
            if (done && !transaction.commit(commit.name)) {
                report.fail("cannot move the unpacked package into the storage folder", report.error);
                done = false;
            }
        } else if (!report.failed()) {
            report.fail("cannot open the folder to unpack into", errno);
        }
    }
    LogReport(report);
    if (done && onState)
        onState(3);
    return done;
}

bool MergeInto(const std::string& incomingFolder, const std::string& storagePath, const std::string& lastFile)
{
    files::Report report;
    const bool merged = files::mergeInto(incomingFolder, storagePath, lastFile, ProgramTransactions(), report);
    LogReport(report);
    return merged;
}

bool RemoveLeftovers(const std::string& storagePath, const std::string& workFolder)
{
    files::Report report;
    const bool removed = files::removeLeftovers(storagePath, workFolder, ProgramTransactions(), report);
    LogReport(report);
    return removed;
}

void LogReport(const files::Report& report)
{
    for (const std::string& note : report.notes)
        cocos2d::log("-----Updater: %s----", note.c_str());
    if (report.failed())
        cocos2d::log("-----Updater: %s----", report.failureText().c_str());
}

void LogRefusal(const std::string& storagePath, const files::StorageUpdateLock& lock)
{
    const std::string folder = files::withoutTrailingSlashes(storagePath) + "/";
    cocos2d::log("-----Updater: %s: %s----", folder.c_str(), lock.refusal().c_str());
}

bool RecordStorageFolder(const std::string& storagePath, const std::string& workFolder)
{
    files::Report report;
    const bool recorded = files::recordStorageFolder(storagePath, workFolder, ProgramTransactions(), report);
    LogReport(report);
    return recorded;
}

void RecordPackageFile(const std::string& storagePath, const std::string& packageFile)
{
    files::Report report;
    files::recordPackageFile(storagePath, packageFile, ProgramTransactions(), report);
    LogReport(report);
}

bool CreateStoragePath(const std::string& storagePath)
{
    std::error_code error;
    std::filesystem::create_directories(files::withoutTrailingSlashes(storagePath), error);
    if (!error)
        return true;
    cocos2d::log("-----Updater: cannot create the storage folder %s: %s----", storagePath.c_str(),
                 error.message().c_str());
    return false;
}

} // namespace package_unpacker
