#include "files/FolderTransaction.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <system_error>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/AtomicFileWrite.h"
#include "files/FileDescriptor.h"
#include "files/Interrupted.h"
#include "files/Folders.h"
#include "files/MergeJournal.h"
#include "files/OwnFile.h"
#include "files/Paths.h"
#include "files/StorageLock.h"
#include "files/StorageRecord.h"

namespace files {

// What one call works with: the disk operations and the report.
struct Run {
    FileSystem& disk;
    Report& report;

    // `done`, with the step told when it is.
    bool stepped(bool done, FileStep step, const std::string& path)
    {
        if (done)
            disk.stepDone(step, path);
        return done;
    }
    // Flushes a folder's entries to the disk; a refusal is reported.
    bool syncFolder(const std::string& path)
    {
        return stepped(files::syncFolder(path, &report), FileStep::Synced, path);
    }
    // Replaces a file through the atomic write, which syncs it and its
    // folder: both steps told.
    bool writeFile(const std::string& path, const std::string& text)
    {
        if (!writeFileAtomically(path, text.data(), text.size(), &report))
            return false;
        disk.stepDone(FileStep::Written, path);
        const size_t slash = path.rfind('/');
        disk.stepDone(FileStep::Synced, slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash));
        return true;
    }
    // False, with the failure reported and errno kept.
    bool fail(const std::string& what, int error)
    {
        report.fail(what, error);
        errno = error;
        return false;
    }
};

namespace {

// nftw takes no context: the paths found, per thread.
thread_local std::vector<std::string>* t_foundPaths = nullptr;

int collectTreeEntry(const char* path, const struct stat* info, int type, struct FTW*)
{
    if (type == FTW_DP || (type == FTW_F && S_ISREG(info->st_mode)))
        t_foundPaths->push_back(path);
    return type == FTW_DNR || type == FTW_NS ? 1 : 0;
}

// Calls `act` with every path, from several threads at once (kAtOnce in
// flight): the disk and the file system's journal take a batch of syncs (or
// of removals) in one flush, where one after another each waits for a flush
// of its own. The index of the first path `act` failed on (false, errno
// set), paths.size() when none, and its errno.
constexpr size_t kAtOnce = 16;

template <typename Act>
size_t forEachAtOnce(const std::vector<std::string>& paths, Act act, int& failure)
{
    std::atomic<size_t> next{0};
    std::atomic<size_t> failedAt{paths.size()};
    std::atomic<int> error{0};
    auto work = [&] {
        for (size_t i; (i = next++) < paths.size();) {
            if (act(paths[i]))
                continue;
            size_t none = paths.size();
            if (failedAt.compare_exchange_strong(none, i))
                error = errno;
        }
    };
    std::vector<std::thread> helpers;
    for (size_t i = 1; i < std::min(kAtOnce, paths.size()); ++i) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break; // no more threads: fewer at once
        }
    }
    work();
    for (std::thread& helper : helpers)
        helper.join();
    failure = error.load();
    return failedAt.load();
}

// Syncs every path to the disk, many at once (forEachAtOnce), and tells each
// step, in the order given, once all are done. False, the first failure
// reported, when one failed (the others are synced all the same).
bool syncAll(Run& run, const std::vector<std::string>& paths)
{
    int failure = 0;
    const size_t failedAt = forEachAtOnce(
        paths,
        [](const std::string& path) {
            // The update's own tree; still, nothing in it may hold the
            // open for ever (a FIFO).
            FileDescriptor fd(retryInterrupted(
                [&] { return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }));
            return fd.valid() && retryInterrupted([&] { return ::fsync(fd.get()); }) == 0;
        },
        failure);
    if (failedAt != paths.size())
        return run.fail("cannot sync " + paths[failedAt] + " to the disk", failure);
    for (const std::string& path : paths)
        run.disk.stepDone(FileStep::Synced, path);
    return true;
}

// nftw takes no context: the folders found, per thread.
thread_local std::vector<std::string>* t_foundFolders = nullptr;

int collectRemovedEntry(const char* path, const struct stat*, int type, struct FTW*)
{
    (type == FTW_DP ? t_foundFolders : t_foundPaths)->push_back(path);
    return 0;
}

// nftw takes no context: the walk's disk, the visit it hands each entry to,
// and the error of a look the disk failed, per thread.
thread_local FileSystem* t_walkDisk = nullptr;
thread_local int (*t_walkVisit)(const char*, const struct stat*, int, struct FTW*) = nullptr;
thread_local int t_walkLookError = 0;

int walkEntry(const char* path, const struct stat* info, int type, struct FTW* at)
{
    // Each folder's listing is a look of the disk's (a signal's EINTR is
    // asked again, as at every look).
    if (type == FTW_DP || type == FTW_D || type == FTW_DNR) {
        int error;
        while ((error = t_walkDisk->lookError(FileLook::List, path)) == EINTR) {
        }
        if (error != 0) {
            t_walkLookError = error;
            return -1;
        }
    }
    return t_walkVisit(path, info, type, at);
}

// Walks the tree at `root` deepest first, links never followed, handing
// each entry to `visit`, its looks asked of `disk` first. A walk cut by a
// signal is walked again from the start, `restart` first. False with errno
// when a look failed or `visit` stopped the walk.
bool walkTree(FileSystem& disk, const std::string& root,
              int (*visit)(const char*, const struct stat*, int, struct FTW*), const std::function<void()>& restart)
{
    for (;;) {
        int error;
        while ((error = disk.lookError(FileLook::Open, root)) == EINTR) {
        }
        if (error != 0) {
            errno = error;
            return false;
        }
        t_walkDisk = &disk;
        t_walkVisit = visit;
        t_walkLookError = 0;
        errno = 0;
        const int walked = ::nftw(root.c_str(), walkEntry, 16, FTW_DEPTH | FTW_PHYS);
        error = t_walkLookError != 0 ? t_walkLookError : errno;
        t_walkDisk = nullptr;
        t_walkVisit = nullptr;
        if (walked == 0)
            return true;
        if (error != EINTR) {
            errno = error != 0 ? error : EIO;
            return false;
        }
        restart();
    }
}

// Removes the folder at `root` with what it holds (links removed, never
// followed), its files many at once (forEachAtOnce: one after another, the
// thousands of old files a merge replaced took seconds), then its folders,
// deepest first, each listing a look of `disk`'s. True when it is gone;
// false with errno when it is not, or a look at it failed (nothing removed).
bool removeFolderManyAtOnce(FileSystem& disk, const std::string& root)
{
    std::vector<std::string> files;
    std::vector<std::string> folders;
    t_foundPaths = &files;
    t_foundFolders = &folders;
    const bool walked = walkTree(disk, root, collectRemovedEntry, [&] {
        files.clear();
        folders.clear();
    });
    const int walkError = errno;
    t_foundPaths = nullptr;
    t_foundFolders = nullptr;
    // A folder that is not there is removed; one a look failed at is left
    // for a later try.
    if (!walked && walkError != ENOENT) {
        errno = walkError;
        return false;
    }
    int failure = 0;
    forEachAtOnce(
        files,
        [](const std::string& path) {
            return retryInterrupted([&] { return ::unlink(path.c_str()); }) == 0 || errno == ENOENT;
        },
        failure);
    for (const std::string& folder : folders)
        retryInterrupted([&] { return ::rmdir(folder.c_str()); });
    // Whatever is left, and the answer; why a file stayed says more than
    // that its folder was not empty.
    if (removeDirectory(root))
        return true;
    if (failure != 0)
        errno = failure;
    return false;
}

// Syncs every file and folder of the tree at `root` to the disk (see
// syncAll), folders told after what they hold.
bool syncStagedTree(Run& run, const std::string& root)
{
    std::vector<std::string> paths;
    t_foundPaths = &paths;
    const bool listed = walkTree(run.disk, root, collectTreeEntry, [&] { paths.clear(); });
    const int error = errno;
    t_foundPaths = nullptr;
    if (!listed)
        return run.fail("cannot sync " + root + " to the disk", error);
    return syncAll(run, paths);
}

// The folder holding `folder` ("." for a bare name, "/" at the root).
std::string parentOf(const std::string& folder)
{
    const size_t slash = folder.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : folder.substr(0, slash);
}

// " (<path> is owned by ... with mode ...)" for a refusal's line, or "".
// Keeps errno: it is built beside the errno of the call that failed, in an
// order the language leaves open.
std::string ownedBy(const std::string& path)
{
    const int error = errno;
    const std::string owner = ownerOfRefusal(path);
    errno = error;
    return owner.empty() ? owner : " (" + owner + ")";
}

// The looks that decide what a start or an update does are asked of the
// disk operations first, which may fail one as a failing disk would. A look
// that fails otherwise than "not there" tells nothing: what rests on it
// waits for a later look.
// A look cut by a signal is no answer: it is asked again.
bool lookAllowed(FileSystem& disk, FileLook look, const std::string& path)
{
    int error;
    while ((error = disk.lookError(look, path)) == EINTR) {
    }
    if (error != 0)
        errno = error;
    return error == 0;
}

int openLooking(FileSystem& disk, int folderFd, const std::string& name, int flags)
{
    return retryInterrupted([&] {
        return lookAllowed(disk, FileLook::Open, name) ? ::openat(folderFd, name.c_str(), flags | O_CLOEXEC) : -1;
    });
}

enum class Presence { There, Missing, CannotTell };

// Whether `name` is in the folder `folderFd` (links not followed); errno
// kept when CannotTell.
Presence presenceAt(FileSystem& disk, int folderFd, const std::string& name, struct stat* info = nullptr)
{
    struct stat ignored;
    if (retryInterrupted([&] {
            return lookAllowed(disk, FileLook::State, name)
                ? ::fstatat(folderFd, name.c_str(), info ? info : &ignored, AT_SYMLINK_NOFOLLOW)
                : -1;
        }) == 0)
        return Presence::There;
    return errno == ENOENT ? Presence::Missing : Presence::CannotTell;
}

// Opens the folder at `path` for listing, through the disk's looks; an
// open cut by a signal is asked again. Null with errno when it cannot.
DIR* openListing(FileSystem& disk, const std::string& path)
{
    DIR* listing = nullptr;
    retryInterrupted(
        [&] { return lookAllowed(disk, FileLook::Open, path) && (listing = ::opendir(path.c_str())) ? 0 : -1; });
    return listing;
}

// Lists the folder at `path` through the disk's looks: `act` with each
// entry's name. False with errno when it could not be listed whole (`act`
// has had what was found); a folder that is not there holds nothing. A
// listing cut by a signal is listed again from the start, its names handed
// on once it is whole.
bool listFolder(FileSystem& disk, const std::string& path, const std::function<void(const char*)>& act)
{
    std::vector<std::string> names;
    int error;
    do {
        DIR* listing = openListing(disk, path);
        if (!listing)
            return errno == ENOENT;
        names.clear();
        for (;;) {
            errno = 0;
            const dirent* entry = lookAllowed(disk, FileLook::List, path) ? ::readdir(listing) : nullptr;
            if (!entry)
                break;
            names.emplace_back(entry->d_name);
        }
        error = errno;
        ::closedir(listing);
    } while (error == EINTR);
    for (const std::string& name : names)
        act(name.c_str());
    errno = error;
    return error == 0;
}

std::string nameOf(const std::string& folder)
{
    const size_t slash = folder.rfind('/');
    return slash == std::string::npos ? folder : folder.substr(slash + 1);
}

// The hidden folders a transaction makes beside `storage`:
// ".<name>.unpacking-XXXXXX" (a folder replacing it whole),
// ".<name>.merging-XXXXXX" (one being merged into the folder) and
// ".<name>.aside-XXXXXX" (the old folder, while a new one takes its place
// where folders cannot be exchanged); inside a work folder the same without
// "<name>". A long name is cut as hiddenNameBeside cuts it.
constexpr char kUnpackingKind[] = "unpacking";
constexpr char kMergingKind[] = "merging";
constexpr char kAsideKind[] = "aside";
// A merge whose journal cannot be read, kept for a look.
constexpr char kSetAsideKind[] = "set-aside";

// The mkdtemp pattern of a work folder of `kind` beside the folder named `name`
// ("" for one inside a work folder), cut to fit a folder entry.
std::string workFolderPattern(const std::string& name, const char* kind)
{
    const std::string suffix = std::string(".") + kind + "-XXXXXX";
    return name.empty() ? suffix : hiddenNameBeside(name, suffix);
}

bool isWorkFolderName(const std::string& entry, const std::string& pattern)
{
    const size_t fixed = pattern.size() - 6; // without the "XXXXXX"
    return entry.size() == pattern.size() && entry.compare(0, fixed, pattern, 0, fixed) == 0;
}

// A merge's work folder holds the staged files ("tree"), the storage
// folder's files they replace ("old"), and, from before the first file moves
// until the last one has, the list of its steps ("journal"), so that a run
// killed half-way can be finished or undone.
constexpr char kMergeTree[] = "tree";
constexpr char kMergeBackup[] = "old";
constexpr char kMergeJournal[] = "journal";

// Files are read in blocks of this size.
constexpr size_t kReadBlockSize = 8192;

// Adds the work folders of `kind` in `parent` made for the folder named
// `name` ("" for those inside a work folder) to `found`, without following
// links. False with errno, and `failedAt` the path, when one could not be
// looked at (what was found is added all the same): a folder it hides may
// hold a merge cut short.
bool workFoldersIn(FileSystem& disk, const std::string& parent, const std::string& name, const char* kind,
                   std::vector<std::string>& found, std::string& failedAt)
{
    const std::string pattern = workFolderPattern(name, kind);
    std::vector<std::string> named;
    const std::string prefix = parent == "/" ? "" : parent;
    if (!listFolder(disk, parent, [&](const char* entry) {
            if (isWorkFolderName(entry, pattern))
                named.push_back(prefix + "/" + entry);
        })) {
        failedAt = parent;
        return false;
    }
    for (const std::string& path : named) {
        struct stat info;
        const Presence presence = presenceAt(disk, AT_FDCWD, path, &info);
        if (presence == Presence::CannotTell) {
            failedAt = path;
            return false;
        }
        if (presence == Presence::There && S_ISDIR(info.st_mode))
            found.push_back(path);
    }
    return true;
}

// A new, empty, hidden folder inside `parent`; "" when none can be made.
std::string makeFolderIn(const std::string& parent, const char* kind)
{
    std::string pattern = parent + "/" + workFolderPattern("", kind);
    return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

// Makes a new folder at `pattern`, its "XXXXXX" end replaced by a fresh
// name, as mkdtemp does but with `mode` (the umask applied, as to any
// made folder) instead of 0700. False with errno.
bool makeUniqueFolder(std::string& pattern, mode_t mode)
{
    static const char kNameChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 random(std::random_device{}() ^ uint64_t(::getpid()) << 32 ^
                                        uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()));
    const size_t start = pattern.size() - 6;
    for (int attempt = 0; attempt < 100; ++attempt) {
        for (size_t i = start; i < pattern.size(); ++i)
            pattern[i] = kNameChars[random() % (sizeof(kNameChars) - 1)];
        if (retryInterrupted([&] { return ::mkdir(pattern.c_str(), mode); }) == 0)
            return true;
        if (errno != EEXIST)
            return false;
    }
    return false;
}

// A new, empty, hidden folder beside `folder` (same parent, so it can be
// renamed into its place), private to its owner (0700), or with `mode` when
// it is to become a folder of its own (0755 as any made folder, not 0700);
// "" when none can be made.
std::string makeFolderBeside(const std::string& folder, const char* kind, mode_t mode = 0700)
{
    const size_t slash = folder.rfind('/');
    const std::string parent = slash == std::string::npos ? "." : folder.substr(0, slash);
    // An empty parent is the root.
    std::string pattern = parent + "/" + workFolderPattern(nameOf(folder), kind);
    if (mode == 0700)
        return ::mkdtemp(pattern.data()) ? pattern : std::string();
    return makeUniqueFolder(pattern, mode) ? pattern : std::string();
}

// Lists the steps that move every entry below `fromFd` into `toFd` (-1: not
// there yet), folders before what they hold. Folders are merged, files
// replace files; anything else in the way (a link, a file where a folder
// goes or the reverse, a name outside isPathInside) refuses the whole merge
// before anything moved.
bool planMerge(Run& run, int fromFd, int toFd, const std::string& prefix, std::vector<MergeStep>& steps)
{
    DIR* listing = ::fdopendir(::fcntl(fromFd, F_DUPFD_CLOEXEC, 0));
    if (!listing)
        return run.fail("cannot list the staged files", errno);
    bool planned = true;
    for (;;) {
        // A listing cut by a failed read would leave files out of the merge.
        errno = 0;
        const dirent* entry = ::readdir(listing);
        if (!entry) {
            if (errno != 0)
                planned = run.fail("cannot list the staged files in " + prefix, errno);
            break;
        }
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        const std::string path = prefix + name;
        // The journal names only paths inside their folder: a step it could
        // not read back is never taken.
        if (!isPathInside(path)) {
            planned = run.fail(path + " cannot move into the storage folder", EINVAL);
            break;
        }
        struct stat info;
        struct stat existing;
        if (retryInterrupted([&] { return ::fstatat(fromFd, name, &info, AT_SYMLINK_NOFOLLOW); }) != 0) {
            planned = run.fail("cannot plan the move of " + path, errno);
            break;
        }
        const bool exists =
            toFd >= 0 && retryInterrupted([&] { return ::fstatat(toFd, name, &existing, AT_SYMLINK_NOFOLLOW); }) == 0;
        if (toFd >= 0 && !exists && errno != ENOENT) {
            planned = run.fail("cannot plan the move of " + path, errno);
            break;
        }
        if (S_ISREG(info.st_mode) && (!exists || S_ISREG(existing.st_mode))) {
            steps.push_back({exists ? 'r' : 'n', path});
            continue;
        }
        if (!S_ISDIR(info.st_mode) || (exists && !S_ISDIR(existing.st_mode))) {
            planned = run.fail(path + " in the storage folder is in the way of the update", EEXIST);
            break;
        }
        if (!exists)
            steps.push_back({'d', path});
        const auto openFolder = [name](int folderFd) {
            return retryInterrupted(
                [&] { return ::openat(folderFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
        };
        FileDescriptor from(openFolder(fromFd));
        FileDescriptor to(exists ? openFolder(toFd) : -1);
        if (!from.valid() || (exists && !to.valid())) {
            planned = run.fail("cannot plan the move of " + path, errno);
            break;
        }
        if (!planMerge(run, from.get(), to.get(), path + "/", steps)) {
            planned = false;
            break;
        }
    }
    const int error = errno;
    ::closedir(listing);
    errno = error;
    return planned;
}

// The folder holding `path` below `rootFd` (never through a link), and its last name.
struct PlaceBelow {
    FileDescriptor folder;
    std::string name;
};

bool openPlaceBelow(int rootFd, const std::string& path, bool createFolders, PlaceBelow& place)
{
    const std::vector<std::string> components = pathComponents(path);
    if (components.empty())
        return false;
    place.folder.reset(openFolderBelow(rootFd, components, components.size() - 1, createFolders));
    place.name = components.back();
    return place.folder.valid();
}

// openPlaceBelow of what is there, through the disk's looks: Missing when a
// folder on the way is not there.
Presence lookUpPlaceBelow(FileSystem& disk, int rootFd, const std::string& path, PlaceBelow& place)
{
    const std::vector<std::string> components = pathComponents(path);
    if (components.empty()) {
        errno = EINVAL;
        return Presence::CannotTell;
    }
    place.folder.reset(::fcntl(rootFd, F_DUPFD_CLOEXEC, 0));
    for (size_t i = 0; i + 1 < components.size() && place.folder.valid(); ++i)
        place.folder.reset(openLooking(disk, place.folder.get(), components[i], O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
    place.name = components.back();
    if (place.folder.valid())
        return Presence::There;
    return errno == ENOENT || errno == ENOTDIR ? Presence::Missing : Presence::CannotTell;
}

// Whether `path` below `rootFd` is there, each look through the disk.
Presence presenceBelow(FileSystem& disk, int rootFd, const std::string& path, struct stat* info = nullptr)
{
    PlaceBelow place;
    const Presence folder = lookUpPlaceBelow(disk, rootFd, path, place);
    return folder == Presence::There ? presenceAt(disk, place.folder.get(), place.name, info) : folder;
}

bool existsAt(int folderFd, const std::string& name, struct stat* info = nullptr)
{
    struct stat ignored;
    return retryInterrupted(
               [&] { return ::fstatat(folderFd, name.c_str(), info ? info : &ignored, AT_SYMLINK_NOFOLLOW); }) == 0;
}

// Moves a file into a place that must still be free.
bool moveIntoFreePlace(int fromFd, const std::string& fromName, int toFd, const std::string& toName)
{
    if (retryInterrupted(
            [&] { return ::renameat2(fromFd, fromName.c_str(), toFd, toName.c_str(), RENAME_NOREPLACE); }) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    if (existsAt(toFd, toName)) { // a file system without the flag
        errno = EEXIST;
        return false;
    }
    return retryInterrupted([&] { return ::renameat(fromFd, fromName.c_str(), toFd, toName.c_str()); }) == 0;
}

// A merge's folders, open, and the paths its steps are told by.
struct MergeFolders {
    FileDescriptor tree;
    FileDescriptor backup;
    FileDescriptor storage;
    std::string treePath;
    std::string backupPath;
    std::string storagePath;
    // False with errno, `failedAt` the folder that could not be opened.
    bool open(FileSystem& disk, const std::string& workFolder, const std::string& storageFolder,
              std::string& failedAt)
    {
        treePath = workFolder + "/" + kMergeTree;
        backupPath = workFolder + "/" + kMergeBackup;
        storagePath = storageFolder;
        const struct {
            FileDescriptor& fd;
            const std::string& path;
            int flags;
        } folders[] = {{tree, treePath, O_NOFOLLOW}, {backup, backupPath, O_NOFOLLOW}, {storage, storagePath, 0}};
        for (const auto& folder : folders) {
            folder.fd.reset(openLooking(disk, AT_FDCWD, folder.path, O_RDONLY | O_DIRECTORY | folder.flags));
            if (!folder.fd.valid()) {
                failedAt = folder.path;
                return false;
            }
        }
        return true;
    }
};

bool applyMergeStep(Run& run, const MergeFolders& folders, const MergeStep& step)
{
    const std::string targetPath = folders.storagePath + "/" + step.path;
    PlaceBelow target;
    if (!openPlaceBelow(folders.storage.get(), step.path, false, target))
        return false;
    if (step.kind == 'd')
        return run.stepped(
            retryInterrupted([&] { return ::mkdirat(target.folder.get(), target.name.c_str(), 0755); }) == 0,
            FileStep::MadeFolder, targetPath);
    PlaceBelow source;
    if (!openPlaceBelow(folders.tree.get(), step.path, false, source))
        return false;
    if (step.kind == 'n')
        return run.stepped(moveIntoFreePlace(source.folder.get(), source.name, target.folder.get(), target.name),
                           FileStep::Moved, targetPath);
    const std::string backupPath = folders.backupPath + "/" + step.path;
    PlaceBelow backup;
    if (!openPlaceBelow(folders.backup.get(), step.path, true, backup))
        return false;
    // The old file is kept under a second name, then the new one takes its
    // place in one rename: a reader never finds the name missing.
    if (run.stepped(retryInterrupted([&] {
                        return ::linkat(target.folder.get(), target.name.c_str(), backup.folder.get(),
                                        backup.name.c_str(), 0);
                    }) == 0,
                    FileStep::Linked, backupPath))
        return run.stepped(retryInterrupted([&] {
                               return ::renameat(source.folder.get(), source.name.c_str(), target.folder.get(),
                                                 target.name.c_str());
                           }) == 0,
                           FileStep::Moved, targetPath);
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK)
        return false;
    // A file system without hard links: the old file steps aside first.
    return run.stepped(moveIntoFreePlace(target.folder.get(), target.name, backup.folder.get(), backup.name),
                       FileStep::Moved, backupPath) &&
           run.stepped(moveIntoFreePlace(source.folder.get(), source.name, target.folder.get(), target.name),
                       FileStep::Moved, targetPath);
}

// A look that failed, for the line that tells it: what was looked at and
// the error of that look.
struct FailedLook {
    std::string path;
    int error = 0;
    bool set(const std::string& what)
    {
        path = what;
        error = errno;
        return false;
    }
};

enum class StepsDone { All, NotAll, CannotTell };

// Whether every step is done: each folder made, each file gone from the
// tree and in its place in the storage folder. The first step found not
// done answers NotAll; a look that failed before, CannotTell.
StepsDone mergeStepsDone(FileSystem& disk, const MergeFolders& folders, const std::vector<MergeStep>& steps,
                         FailedLook& failed)
{
    for (const MergeStep& step : steps) {
        struct stat placed;
        const Presence target = presenceBelow(disk, folders.storage.get(), step.path, &placed);
        if (target == Presence::CannotTell) {
            failed.set(folders.storagePath + "/" + step.path);
            return StepsDone::CannotTell;
        }
        if (target == Presence::Missing || (step.kind == 'd') != S_ISDIR(placed.st_mode) ||
            (step.kind != 'd' && !S_ISREG(placed.st_mode)))
            return StepsDone::NotAll;
        if (step.kind == 'd')
            continue;
        const Presence source = presenceBelow(disk, folders.tree.get(), step.path);
        if (source == Presence::CannotTell) {
            failed.set(folders.treePath + "/" + step.path);
            return StepsDone::CannotTell;
        }
        if (source == Presence::There)
            return StepsDone::NotAll;
    }
    return StepsDone::All;
}

// Syncs the storage folders whose entries the steps changed, so that they are
// on the disk before the journal that tells of the steps goes.
bool syncStorageFolders(Run& run, const std::string& storage, const std::vector<MergeStep>& steps)
{
    std::set<std::string> changed;
    for (const MergeStep& step : steps) {
        const size_t slash = step.path.rfind('/');
        changed.insert(slash == std::string::npos ? std::string() : step.path.substr(0, slash));
        if (step.kind == 'd')
            changed.insert(step.path);
    }
    std::vector<std::string> paths;
    for (const std::string& folder : changed) {
        const std::string path = folder.empty() ? storage : storage + "/" + folder;
        // A folder an undo removed is gone from its parent, which is synced.
        const Presence presence = folder.empty() ? Presence::There : presenceAt(run.disk, AT_FDCWD, path);
        if (presence == Presence::CannotTell)
            return run.fail("cannot check " + path + " to sync it to the disk", errno);
        if (presence == Presence::There)
            paths.push_back(path);
    }
    return syncAll(run, paths);
}

// Puts the storage folder back as it was before the steps, from the last
// step to the first: a replaced file whose old one waits in the backup goes
// back (a rename onto the same file, not yet replaced, changes nothing), a
// new file that left the tree is removed, a made folder is removed when
// empty. Safe to repeat after it was cut short itself. False when a file
// could not be put back, or a look it rests on failed (`failed` says the
// first, with the error of that call): those wait for a later undo.
bool undoMergeSteps(FileSystem& disk, const MergeFolders& folders, const std::vector<MergeStep>& steps,
                    FailedLook& failed)
{
    // Each step is undone on what its own looks found: one that could not
    // be looked at or put back waits, the others go back.
    bool undone = true;
    auto fail = [&](const std::string& path) {
        if (undone)
            failed.set(path);
        undone = false;
    };
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
        const std::string targetPath = folders.storagePath + "/" + step->path;
        PlaceBelow target;
        const Presence targetFolder = lookUpPlaceBelow(disk, folders.storage.get(), step->path, target);
        if (targetFolder == Presence::CannotTell) {
            fail(targetPath);
            continue;
        }
        if (step->kind == 'd') {
            // Kept when not empty; its parent gone, so is it.
            if (targetFolder == Presence::There)
                retryInterrupted([&] { return ::unlinkat(target.folder.get(), target.name.c_str(), AT_REMOVEDIR); });
            continue;
        }
        if (step->kind == 'r') {
            const std::string backupPath = folders.backupPath + "/" + step->path;
            PlaceBelow backup;
            Presence old = lookUpPlaceBelow(disk, folders.backup.get(), step->path, backup);
            if (old == Presence::There)
                old = presenceAt(disk, backup.folder.get(), backup.name);
            if (old == Presence::CannotTell) {
                fail(backupPath);
            } else if (old == Presence::There) {
                if (targetFolder == Presence::Missing)
                    errno = ENOENT;
                const auto putBack = [&] {
                    return ::renameat(backup.folder.get(), backup.name.c_str(), target.folder.get(),
                                      target.name.c_str());
                };
                if (targetFolder == Presence::Missing || retryInterrupted(putBack) != 0)
                    fail(targetPath);
            } // else the old file never left
            continue;
        }
        const Presence source = presenceBelow(disk, folders.tree.get(), step->path);
        if (source == Presence::CannotTell) {
            fail(folders.treePath + "/" + step->path);
            continue;
        }
        if (source == Presence::There || targetFolder == Presence::Missing)
            continue; // it never moved
        struct stat moved;
        const Presence arrived = presenceAt(disk, target.folder.get(), target.name, &moved);
        if (arrived == Presence::CannotTell ||
            (arrived == Presence::There && S_ISREG(moved.st_mode) &&
             retryInterrupted([&] { return ::unlinkat(target.folder.get(), target.name.c_str(), 0); }) != 0))
            fail(targetPath);
    }
    return undone;
}

// The bytes of a file the programs wrote, each look through the disk,
// opened the one way (openOwnFile) for `owner`; `read` false with errno when
// it could not be read whole, `refused` (when given) naming what stands at
// the path when it is no such file.
std::string readWholeFile(FileSystem& disk, const std::string& path, bool* read, FileOwner owner = FileOwner::Anyone,
                          std::string* refused = nullptr)
{
    std::string text;
    *read = false;
    std::string refusal;
    FileDescriptor file(openOwnFile(path, O_RDONLY, owner, refusal, 0, &disk));
    if (refused)
        *refused = refusal;
    if (!file.valid())
        return text;
    char block[kReadBlockSize];
    for (;;) {
        const ssize_t got = retryInterrupted(
            [&] { return lookAllowed(disk, FileLook::Read, path) ? ::read(file.get(), block, sizeof(block)) : -1; });
        if (got < 0)
            return text;
        if (got == 0)
            break;
        text.append(block, size_t(got));
    }
    *read = true;
    return text;
}

// Moves the work folder of a merge that cannot be mended out of the way of
// every later update, kept beside the storage folder for a look: said in
// one note. False when it cannot be moved.
bool setAside(Run& run, const std::string& workFolder, const std::string& storage, const std::string& why)
{
    const std::string aside = makeFolderBeside(storage, kSetAsideKind);
    if (aside.empty() || retryInterrupted([&] { return ::rename(workFolder.c_str(), aside.c_str()); }) != 0) {
        const int error = errno;
        if (!aside.empty())
            retryInterrupted([&] { return ::rmdir(aside.c_str()); });
        return run.fail("cannot set aside the merge cut short in " + workFolder + " (" + why + ")", error);
    }
    run.syncFolder(parentOf(storage));
    run.report.note("set aside the merge cut short in " + workFolder + " as " + aside + ": " + why +
                    "; " + storage + " may hold files of two versions");
    return true;
}

// Finishes or undoes the merge a killed run left in `workFolder`, if its
// journal says it had begun: finished when every step was done (the new
// version is whole, and readers may have used it already), undone otherwise.
// True when the storage folder holds one version whole. `journalLeft` is
// set when it does, but the journal could not be removed (reported): the
// work folder then stays as it is, for a later start to mend again, and no
// merge goes on top of it meanwhile.
bool mendInterruptedMerge(Run& run, const std::string& workFolder, const std::string& storage, bool& journalLeft)
{
    journalLeft = false;
    // Every look below that fails keeps the journal for a later start: a
    // guess would undo a finished merge, or finish a cut one.
    const std::string journalPath = workFolder + "/" + kMergeJournal;
    struct stat journalInfo;
    switch (presenceAt(run.disk, AT_FDCWD, journalPath, &journalInfo)) {
    case Presence::Missing:
        return true; // nothing had moved yet
    case Presence::CannotTell:
        // A journal this user may not look for may tell of files moved.
        return run.fail("cannot check the merge cut short in " + workFolder + ownedBy(journalPath), errno);
    case Presence::There:
        break;
    }
    // Only a journal this program wrote is read: anything else in its place
    // is set aside, as one that is damaged.
    if (!S_ISREG(journalInfo.st_mode))
        return setAside(run, workFolder, storage, "its journal is not a file");
    bool read = false;
    const std::string journal = readWholeFile(run.disk, journalPath, &read);
    if (!read)
        return run.fail("cannot read " + journalPath + ", the journal of a merge cut short" + ownedBy(journalPath),
                        errno);
    std::vector<MergeStep> steps;
    if (!decodeJournal(journal, steps))
        return setAside(run, workFolder, storage, "its journal is damaged");
    MergeFolders folders;
    std::string unopened;
    if (!folders.open(run.disk, workFolder, storage, unopened))
        return run.fail("cannot open " + unopened + " to mend the merge cut short in " + workFolder, errno);
    FailedLook failed;
    const StepsDone done = mergeStepsDone(run.disk, folders, steps, failed);
    if (done == StepsDone::CannotTell)
        return run.fail("cannot check " + failed.path + " to mend the merge cut short in " + workFolder,
                        failed.error);
    if (done == StepsDone::NotAll && !undoMergeSteps(run.disk, folders, steps, failed))
        return run.fail("cannot undo the merge cut short in " + workFolder + " at " + failed.path,
                        failed.error);
    // Once the journal is gone nothing tells of the merge: what changed is
    // on the disk first.
    if (!syncStorageFolders(run, storage, steps))
        return false;
    const std::string mended =
        std::string(done == StepsDone::All ? "finished" : "undid") + " the merge cut short in " + workFolder;
    if (retryInterrupted([&] { return ::unlink(journalPath.c_str()); }) != 0 && errno != ENOENT) {
        // Mending it again finds the same: a later start does, and removes it.
        journalLeft = true;
        run.fail(mended + "; " + storage + " holds its " + (done == StepsDone::All ? "new" : "old") +
                     " version whole, but its journal stays for a later start: cannot remove " + journalPath,
                 errno);
        return true;
    }
    run.report.note(mended);
    return true;
}

// Removes what ended runs left beside `storage` (and in `workFolder`, when
// given), finishing or undoing first a merge that was cut short; the caller
// holds the exclusive lock. False when a cut merge could not be undone, or
// a folder that may hold one could not be looked at (told which): it stays
// for a later try. `cleared` (when given) is false as well when a folder
// left with nothing to mend in it could not be removed (told with the
// removal's error), or a mended merge's journal could not be (`journalLeft`,
// when given, then set too): the storage folder is whole, but a later start
// clears it.
bool removeDeadWorkFolders(Run& run, const std::string& storage, const std::string& workFolder, bool* cleared = nullptr,
                           bool* journalLeft = nullptr)
{
    if (cleared)
        *cleared = true;
    if (journalLeft)
        *journalLeft = false;
    const std::string name = nameOf(storage);
    bool undone = true;
    std::vector<std::string> merging;
    std::vector<std::string> unpacking;
    std::vector<std::string> aside;
    struct Listing {
        const std::string& folder;
        const std::string& name;
        const char* kind;
        std::vector<std::string>& found;
    };
    const std::string parent = parentOf(storage);
    const std::string inWorkFolder; // its work folders' names hold no storage folder's
    const Listing listings[] = {{parent, name, kMergingKind, merging},
                                {parent, name, kUnpackingKind, unpacking},
                                {parent, name, kAsideKind, aside},
                                {workFolder, inWorkFolder, kMergingKind, merging},
                                {workFolder, inWorkFolder, kUnpackingKind, unpacking}};
    for (const Listing& listing : listings) {
        std::string failedAt;
        if (!listing.folder.empty() &&
            !workFoldersIn(run.disk, listing.folder, listing.name, listing.kind, listing.found, failedAt))
            undone = run.fail("cannot look at " + failedAt + " for an update of " + storage +
                                  " that did not finish" + ownedBy(failedAt),
                              errno);
    }
    for (const std::string& path : aside) {
        // The old folder stepped aside for a new one: with the new one not in
        // (nothing there, or the empty folder a later run made) it goes back.
        if (retryInterrupted([&] { return ::rmdir(storage.c_str()); }) == 0 || errno == ENOENT) {
            if (retryInterrupted([&] { return ::rename(path.c_str(), storage.c_str()); }) != 0) {
                undone = run.fail("cannot put back " + storage + " from " + path, errno);
                continue;
            }
            if (run.syncFolder(parentOf(storage)))
                run.report.note("put back " + storage + ", moved aside by an update that did not finish");
            else
                undone = false;
        } else if (errno == ENOTEMPTY || errno == EEXIST) {
            unpacking.push_back(path); // the new one is in
        } else {
            undone = run.fail("cannot put back " + storage + " from " + path, errno);
        }
    }
    for (const std::string& path : merging) {
        bool leftJournal = false;
        if (!mendInterruptedMerge(run, path, storage, leftJournal)) {
            undone = false;
            continue;
        }
        if (leftJournal) {
            if (cleared)
                *cleared = false;
            if (journalLeft)
                *journalLeft = true;
            continue;
        }
        switch (presenceAt(run.disk, AT_FDCWD, path)) {
        case Presence::There:
            unpacking.push_back(path);
            break;
        case Presence::Missing:
            break; // set aside
        case Presence::CannotTell:
            undone = run.fail("cannot check " + path + ", left by an update that did not finish", errno);
            break;
        }
    }
    for (const std::string& path : unpacking) {
        if (removeFolderManyAtOnce(run.disk, path)) {
            run.report.note("removed " + path + ", left by an earlier update");
            continue;
        }
        run.fail("cannot remove " + path + ", left by an earlier update", errno);
        if (cleared)
            *cleared = false;
    }
    return undone;
}

// Moves every file of `workFolder`'s tree into the storage folder, all or
// nothing: the steps are planned (and refused whole when something is in
// the way), the tree synced to the disk, the steps written to the journal,
// then taken, `lastFile` last; a failed step undoes those before it. A run
// killed meanwhile is finished or undone by the next start
// (removeDeadWorkFolders). False with errno when not merged; `moved` tells
// whether any step was taken, `workFolderRemovable` is false when the
// storage folder could not be put back and the folder still holds what is
// needed to do it later.
bool mergeTree(Run& run, const std::string& workFolder, const std::string& storage, const std::string& lastFile,
               bool& moved, bool& workFolderRemovable)
{
    moved = false;
    workFolderRemovable = true;
    MergeFolders folders;
    std::string unopened;
    if (!createDirectory(workFolder + "/" + kMergeBackup) || !folders.open(run.disk, workFolder, storage, unopened))
        return run.fail("cannot open the folders of a merge in " + workFolder, errno);
    std::vector<MergeStep> steps;
    if (!planMerge(run, folders.tree.get(), folders.storage.get(), "", steps))
        return false;
    std::stable_partition(steps.begin(), steps.end(), [&](const MergeStep& step) { return step.path != lastFile; });
    const std::string journal = encodeJournal(steps);
    const std::string journalPath = workFolder + "/" + kMergeJournal;
    // What the journal lists is on the disk before it, and it (with its
    // folder, which the atomic write syncs) before the first move.
    if (!syncStagedTree(run, workFolder + "/" + kMergeTree) ||
        !run.writeFile(journalPath, journal))
        return false;
    for (const MergeStep& step : steps) {
        if (applyMergeStep(run, folders, step)) {
            moved = true;
            continue;
        }
        const int error = errno;
        run.report.fail("cannot move " + step.path + " into the storage folder", error);
        FailedLook failed;
        if (undoMergeSteps(run.disk, folders, steps, failed) && syncStorageFolders(run, storage, steps)) {
            retryInterrupted([&] { return ::unlink(journalPath.c_str()); });
        } else {
            workFolderRemovable = false;
            if (!failed.path.empty())
                run.report.note("cannot put " + failed.path + " back yet (" + std::strerror(failed.error) +
                                "); the next start does");
        }
        errno = error;
        return false;
    }
    // Every file is in. Once the journal is gone nothing tells of the merge,
    // so the folders that changed are on the disk first.
    syncStorageFolders(run, storage, steps);
    // The commit is in: the merge is done whatever becomes of its journal,
    // which, left, has the next start find every step done and remove it.
    if (!run.stepped(retryInterrupted([&] { return ::unlink(journalPath.c_str()); }) == 0, FileStep::Removed,
                     journalPath) &&
        errno != ENOENT)
        run.report.note("cannot remove " + journalPath + " (" + std::strerror(errno) +
                        "); every file moved in, and it goes with its folder or at the next start");
    return true;
}

// Puts the staged folder in the storage folder's place (the old contents
// end up at `staged`, which the caller removes). The staged folders are
// synced to the disk before, the swap after.
bool putInPlace(Run& run, const std::string& staged, const std::string& storage)
{
    if (!syncStagedTree(run, staged))
        return false;
    // The locks of updates running in nested folders stay with their paths:
    // carried in before the swap, and once more after it for any taken meanwhile.
    carryStorageLocks(storage, staged);
    if (run.stepped(run.disk.exchange(staged, storage) == 0, FileStep::Moved, storage)) {
        carryStorageLocks(staged, storage);
        run.syncFolder(parentOf(storage));
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS)
        return run.fail("cannot put " + staged + " in the place of " + storage, errno);
    // A file system without exchange: the old folder steps aside first; a
    // run killed before the new one is in gets it back at the next start
    // (removeDeadWorkFolders).
    const std::string aside = makeFolderBeside(storage, kAsideKind);
    if (aside.empty())
        return run.fail("cannot make a folder beside " + storage, errno);
    if (!run.stepped(retryInterrupted([&] { return ::rename(storage.c_str(), aside.c_str()); }) == 0, FileStep::Moved,
                     aside)) {
        const int error = errno;
        retryInterrupted([&] { return ::rmdir(aside.c_str()); });
        return run.fail("cannot move " + storage + " aside", error);
    }
    if (!run.stepped(retryInterrupted([&] { return ::rename(staged.c_str(), storage.c_str()); }) == 0, FileStep::Moved,
                     storage)) {
        const int error = errno;
        retryInterrupted([&] { return ::rename(aside.c_str(), storage.c_str()); });
        return run.fail("cannot put " + staged + " in the place of " + storage, error);
    }
    carryStorageLocks(aside, storage);
    run.syncFolder(parentOf(storage));
    // The new version is in: the old one goes where the caller removes it,
    // or is removed here.
    if (retryInterrupted([&] { return ::rename(aside.c_str(), staged.c_str()); }) != 0 &&
        !removeFolderManyAtOnce(run.disk, aside))
        run.report.note("put the new version of " + storage + " in place, but cannot remove the old one in " + aside +
                        " (" + std::strerror(errno) + "); a later start removes it");
    return true;
}

// Guards every change of a record file: within this process, and across
// processes through a lock file beside it (the record itself is replaced
// by each write).
struct RecordLock {
    RecordLock(const std::string& recordFile, int waitMilliseconds, FileSystem* disk = nullptr)
        : inProcess(processMutex()), acrossProcesses(recordFile + ".lock", waitMilliseconds, LockFileOwner::Anyone, disk)
    {
    }
    bool held() const { return acrossProcesses.held(); }
    static std::mutex& processMutex()
    {
        static std::mutex* const mutex = new std::mutex();
        return *mutex;
    }
    std::lock_guard<std::mutex> inProcess;
    FileLock acrossProcesses;
};

// Moves what stands at the record's path but is no file (a folder, a link)
// out of the way, kept beside it for a look and told in one note: the
// programs only ever write a file there. False when it cannot be moved.
bool setAsideRecord(Run& run, const std::string& path, bool folder)
{
    std::string aside = path + ".set-aside-XXXXXX";
    const int made = folder ? (::mkdtemp(aside.data()) ? 0 : -1) : ::mkstemp(aside.data());
    if (made < 0)
        return run.fail("cannot set aside " + path + ", which is not a record this program writes", errno);
    if (!folder)
        ::close(made);
    if (retryInterrupted([&] { return ::rename(path.c_str(), aside.c_str()); }) != 0) {
        const int error = errno;
        retryInterrupted([&] { return ::remove(aside.c_str()); });
        return run.fail("cannot set aside " + path + ", which is not a record this program writes", error);
    }
    run.report.note("set aside " + path + " as " + aside + ": it is not a record this program writes");
    return true;
}

// The folders a record names; false when it is there but cannot be read or
// is damaged (reported). What is no record is set aside only by a holder of
// the record's lock (`locked`).
bool readRecord(Run& run, const std::string& path, std::vector<RecordedFolder>& folders, bool locked = true)
{
    struct stat info;
    const Presence presence = presenceAt(run.disk, AT_FDCWD, path, &info);
    if (presence == Presence::CannotTell)
        return run.fail("cannot check " + path + ownedBy(path), errno);
    if (presence == Presence::There && !S_ISREG(info.st_mode)) {
        folders.clear();
        if (!locked)
            return run.fail(path + " is not a record this program writes; it is set aside once its lock is free", 0);
        return setAsideRecord(run, path, S_ISDIR(info.st_mode));
    }
    bool read = false;
    const std::string text = readWholeFile(run.disk, path, &read);
    if (!read)
        return errno == ENOENT || run.fail("cannot read " + path + ownedBy(path), errno);
    if (!decodeRecord(text, folders)) {
        folders.clear();
        return run.fail(path + " is damaged", 0);
    }
    return true;
}

bool writeRecord(Run& run, const std::string& path, const std::vector<RecordedFolder>& folders)
{
    if (folders.empty())
        return retryInterrupted([&] { return ::unlink(path.c_str()); }) == 0 || errno == ENOENT ||
            run.fail("cannot remove " + path, errno);
    const std::string text = encodeRecord(folders);
    return run.writeFile(path, text);
}

// Writes the storage folder down, before a merge's first move, for the next
// start to mend should the merge be cut short. Not written down, the merge
// still goes on (the next update of the folder mends it): told as a note.
// But behind anything other than a file at the record's lock path (a FIFO, a
// link, a folder) no update goes on: false, reported.
bool recordStorageFolder(Run& run, const std::string& recordFile, const std::string& storage,
                         const std::string& workFolder)
{
    if (recordFile.empty())
        return true;
    // Written down as resolved, as the transaction and the lock know it: a
    // work folder inside the storage folder is then seen to be inside.
    auto recorded = [](const std::string& path) {
        const std::string resolved = resolvedPath(path);
        return plainAbsolutePath(resolved.empty() ? path : resolved);
    };
    const RecordedFolder folder{recorded(storage), workFolder.empty() ? "" : recorded(workFolder)};
    Report reading;
    Report recording;
    Run quiet{run.disk, recording};
    RecordLock lock(recordFile, kShortLockWaitMilliseconds);
    if (lock.held()) {
        std::vector<RecordedFolder> folders;
        Run readingRun{run.disk, reading};
        // A damaged record is written anew; one that cannot be read now
        // is kept, with every folder it names.
        if (!readRecord(readingRun, recordFile, folders) && reading.error != 0)
            quiet.fail("cannot read " + recordFile, reading.error);
        else if (std::find(folders.begin(), folders.end(), folder) != folders.end())
            return true;
        else {
            folders.push_back(folder);
            writeRecord(quiet, recordFile, folders);
        }
    } else {
        const std::string refused = lock.acrossProcesses.refusedFile();
        // What stands there is no lock file of ours (one of another user's
        // that this user may not open is): nothing can be written down.
        if (!refused.empty() && lock.acrossProcesses.error() != EACCES)
            return run.fail("cannot write " + folder.storage + " down in " + recordFile +
                                ", so its update does not go on (cannot lock " + recordFile + ": " + refused + ")",
                            lock.acrossProcesses.systemError());
        quiet.fail("cannot lock " + recordFile + (refused.empty() ? "" : " (" + refused + ")"),
                   lock.acrossProcesses.systemError());
    }
    for (const std::string& note : reading.notes)
        run.report.note(note);
    if (recording.failed())
        run.report.note("cannot write " + folder.storage + " down in " + recordFile +
                        "; a start cannot mend a merge cut short there (" + recording.failureText() + ")");
    else if (reading.failed())
        run.report.note("wrote " + recordFile + " anew with " + folder.storage + " alone (" + reading.failureText() +
                        ")");
    return true;
}

// True when a merge into `storage` is moving its files in, or was cut short
// while it did: its journal is there from before its first move until after
// its last. A journal this user may not look for counts as there.
// A folder that could not be looked in counts as holding one.
bool mergeMoving(FileSystem& disk, const std::string& storage, const std::string& workFolder)
{
    std::vector<std::string> merging;
    std::string failedAt;
    if (!workFoldersIn(disk, parentOf(storage), nameOf(storage), kMergingKind, merging, failedAt) ||
        (!workFolder.empty() && !workFoldersIn(disk, workFolder, "", kMergingKind, merging, failedAt)))
        return true;
    for (const std::string& path : merging)
        if (presenceAt(disk, AT_FDCWD, path + "/" + kMergeJournal) != Presence::Missing)
            return true;
    return false;
}

// True when an ended run may have left `folder` in two versions: a merge's
// journal, or the old folder stepped aside for a new one (or a folder that
// could not be looked in).
bool mayBeMixed(FileSystem& disk, const RecordedFolder& folder)
{
    std::vector<std::string> aside;
    std::string failedAt;
    return mergeMoving(disk, folder.storage, folder.work) ||
           !workFoldersIn(disk, parentOf(folder.storage), nameOf(folder.storage), kAsideKind, aside, failedAt) ||
           !aside.empty();
}

// The file beside `storage` that names the package an update of it
// downloads.
std::string packageNoteOf(const std::string& storage)
{
    return parentOf(storage) + "/" + hiddenNameBeside(nameOf(storage), ".update-package");
}

// Removes the package a killed update of `storage` downloaded, and the note
// naming it; the caller holds the folder's update lock. Only a note of this
// user's is read, and only the file it names that is this user's regular
// file is removed: a note planted in a shared folder, or one naming a file
// the update never wrote, leaves it in place with a note. False, reported
// with the failing call's error, when the note could not be read or removed
// or the package could not be checked or removed: the record keeps the
// folder for a later start.
bool removeLeftPackage(Run& run, const std::string& storage)
{
    const std::string note = packageNoteOf(storage);
    // What a writer of the note killed mid-write left beside it.
    removeTemporariesLeftFor(note, &run.disk);
    bool read = false;
    std::string refused;
    const std::string package = readWholeFile(run.disk, note, &read, FileOwner::ThisUser, &refused);
    if (!read) {
        const int error = errno;
        if (error == ENOENT)
            return true;
        if (error == EPERM && !refused.empty()) {
            // Not ours to read nor to remove (another user's file, a FIFO, a
            // link, a socket): nothing of ours is left to clear.
            run.report.note("left " + note + " and what it names in place: " + refused);
            return true;
        }
        return run.fail("cannot read " + note + (refused.empty() ? ownedBy(note) : " (" + refused + ")"), error);
    }
    struct stat info;
    const Presence presence =
        isPlainAbsolutePath(package) ? presenceAt(run.disk, AT_FDCWD, package, &info) : Presence::Missing;
    if (presence == Presence::CannotTell)
        return run.fail("cannot check " + package + ", downloaded by an update that did not finish", errno);
    if (presence == Presence::There && (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid())) {
        run.report.note("left " + package + " in place: " + describeFile(package, info) +
                        (S_ISREG(info.st_mode) ? ", not this user's" : ", not a regular file") +
                        ", not the package an update of " + storage + " downloaded");
    } else if (presence == Presence::There) {
        if (retryInterrupted([&] { return ::unlink(package.c_str()); }) == 0)
            run.report.note("removed " + package + ", downloaded by an update that did not finish");
        else if (errno != ENOENT)
            return run.fail("cannot remove " + package + ", downloaded by an update that did not finish", errno);
    }
    if (retryInterrupted([&] { return ::unlink(note.c_str()); }) != 0 && errno != ENOENT)
        return run.fail("cannot remove " + note, errno);
    return true;
}

// True when `folder` can be listed, or is gone (nothing in it to look at).
bool listable(FileSystem& disk, const std::string& folder)
{
    DIR* listing = openListing(disk, folder);
    if (!listing)
        return errno == ENOENT;
    ::closedir(listing);
    return true;
}

// The start's one bound on waiting, however many folders and locks it waits
// for: it begins at the first wait, and each wait is told first while any of
// it is left.
struct StartWait {
    using Clock = std::chrono::steady_clock;
    int bound;
    const std::function<void(const std::string&)>& tell;
    bool begun = false;
    Clock::time_point giveUp{};

    Clock::time_point begin(const std::string& why)
    {
        if (!begun)
            giveUp = Clock::now() + std::chrono::milliseconds(bound);
        begun = true;
        if (tell && Clock::now() < giveUp)
            tell(why);
        return giveUp;
    }
};

// A work folder inside its storage folder belongs to that folder's updates
// alone: what a dead one left there goes whole.
bool isOwnWorkFolder(const RecordedFolder& folder)
{
    return !folder.work.empty() && folder.work.compare(0, folder.storage.size() + 1, folder.storage + "/") == 0;
}

} // namespace

// Every transaction holds a shared lock on the storage folder's parent while
// its folders beside the storage folder exist, and whoever holds the
// exclusive lock knows that each such folder there was left by a run that
// has ended (the lock goes with its process, however that ends).
struct StorageParentLock {
    StorageParentLock(const std::string& storage, FileSystem& disk)
        : fd(openLooking(disk, AT_FDCWD, parentOf(storage), O_RDONLY | O_DIRECTORY)), openError(fd.valid() ? 0 : errno)
    {
    }
    bool opened() const { return fd.valid(); }
    // What asking for the exclusive lock at once found: a run holding its
    // share (Busy), or no answer at all (Failed, errno why: the parent
    // could not be opened, or the disk failed the call), which tells
    // nothing of the runs beside.
    enum class Exclusive { Taken, Busy, Failed };
    Exclusive tryExclusive()
    {
        if (!fd.valid()) {
            errno = openError;
            return Exclusive::Failed;
        }
        if (retryInterrupted([&] { return ::flock(fd.get(), LOCK_EX | LOCK_NB); }) == 0)
            return Exclusive::Taken;
        return errno == EWOULDBLOCK ? Exclusive::Busy : Exclusive::Failed;
    }
    // The exclusive lock, waited for until `giveUp`. False with errno
    // (EWOULDBLOCK when the wait ran out).
    bool exclusiveBy(std::chrono::steady_clock::time_point giveUp)
    {
        for (;;) {
            const Exclusive taken = tryExclusive();
            if (taken == Exclusive::Taken)
                return true;
            if (taken == Exclusive::Failed)
                return false;
            if (std::chrono::steady_clock::now() >= giveUp) {
                errno = EWOULDBLOCK;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // The exclusive lock is held only while a run cleans the parent: waited
    // for, but not without bound. False with errno when not shared.
    bool share()
    {
        if (!fd.valid()) {
            errno = openError;
            return false;
        }
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(kShortLockWaitMilliseconds);
        while (retryInterrupted([&] { return ::flock(fd.get(), LOCK_SH | LOCK_NB); }) != 0) {
            if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= giveUp)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    FileDescriptor fd;
    int openError;
};

namespace {

// JournalLeft: whole, but a mended merge's journal stays (no update goes on
// top of it).
enum class Leftovers { Whole, NotMended, Busy, JournalLeft };

// Mends what ended runs left beside `storage` (and in `workFolder`) before
// an update goes on. The updates of folders beside it share the parent's
// lock while they run: with it busy, a folder an ended run may have left in
// two versions is Busy (no update goes on top of a cut merge, whose undo
// would then take the new files back; told why), any other is Whole.
Leftovers mendBeforeUpdate(Run& run, StorageParentLock& lock, const std::string& storage,
                           const std::string& workFolder)
{
    switch (lock.tryExclusive()) {
    case StorageParentLock::Exclusive::Taken: {
        // No update on top of a journal left: mended again, it would take
        // the new files back.
        bool journalLeft = false;
        if (!removeDeadWorkFolders(run, storage, workFolder, nullptr, &journalLeft))
            return Leftovers::NotMended;
        return journalLeft ? Leftovers::JournalLeft : Leftovers::Whole;
    }
    case StorageParentLock::Exclusive::Failed:
        // Whether an update runs beside is not known: what ended runs left
        // stays for a later start, said.
        run.fail("cannot lock the folder holding " + storage + " to clear what ended updates left there", errno);
        return Leftovers::NotMended;
    case StorageParentLock::Exclusive::Busy:
        break;
    }
    if (!mayBeMixed(run.disk, RecordedFolder{storage, workFolder}))
        return Leftovers::Whole;
    run.fail("a merge cut short in " + storage + " is mended only once the update beside it ends", EWOULDBLOCK);
    return Leftovers::Busy;
}

} // namespace

FolderTransaction::FolderTransaction(const std::string& storage, Kind kind, const std::string& workFolder,
                                     const Transactions& transactions, Report& report)
    : _storage(withoutTrailingSlashes(storage)), _kind(kind), _workFolder(withoutTrailingSlashes(workFolder)),
      _transactions(transactions), _report(report)
{
}

FolderTransaction::~FolderTransaction()
{
    if (!_folder.empty() && _removable)
        removeFolderManyAtOnce(_transactions.disk(), _folder);
}

bool FolderTransaction::begin()
{
    Run run{_transactions.disk(), _report};
    if (_storage.empty())
        return run.fail("no storage folder", ENOENT);
    if (!createDirectory(_storage))
        return run.fail("cannot create the storage folder " + _storage, errno);
    // The folder a link names is updated, beside itself; the link stays a link.
    const std::string resolved = resolvedPath(_storage);
    if (resolved.empty())
        return run.fail("cannot resolve the storage folder " + _storage, errno);
    _storage = resolved;
    // Held to the end: no other run takes this run's folders for dead ones.
    _lock = std::make_unique<StorageParentLock>(_storage, run.disk);
    // A merge cut short that is still to be undone: no other goes on top of it
    // (a folder replacing it whole may, once it could be looked at).
    const bool merge = _kind == Kind::Merge;
    const Leftovers left = mendBeforeUpdate(run, *_lock, _storage, merge ? _workFolder : "");
    if (left == Leftovers::Busy || left == Leftovers::JournalLeft || (left == Leftovers::NotMended && merge))
        return false;
    if (!_lock->share())
        return run.fail("cannot lock the folder holding " + _storage, errno);
    // Written down before its folder is made: a run killed before its
    // commit leaves a folder the next start finds and clears.
    if (!record(run))
        return false;
    // The staged folder becomes the storage folder: made as any folder is.
    if (!merge)
        _folder = makeFolderBeside(_storage, kUnpackingKind, 0755);
    else
        _folder = _workFolder.empty() ? makeFolderBeside(_storage, kMergingKind) : makeFolderIn(_workFolder, kMergingKind);
    if (_folder.empty())
        return run.fail("cannot create a folder to stage the update in", errno);
    _staging = merge ? _folder + "/" + kMergeTree : _folder;
    if (_incoming.empty() && !createDirectory(_staging))
        return run.fail("cannot create a folder to stage the update in", errno);
    return true;
}

bool FolderTransaction::beginWith(const std::string& incoming)
{
    _kind = Kind::Merge;
    const std::string folder = withoutTrailingSlashes(incoming);
    if (folder.empty())
        return Run{_transactions.disk(), _report}.fail("no folder to merge", ENOENT);
    _incoming = folder;
    if (!begin())
        return false;
    Run run{_transactions.disk(), _report};
    if (!run.stepped(retryInterrupted([&] { return ::rename(_incoming.c_str(), _staging.c_str()); }) == 0,
                     FileStep::Moved, _staging)) {
        _incoming.clear(); // nothing left it
        return run.fail("cannot move " + folder + " in place to merge", errno);
    }
    return true;
}

bool FolderTransaction::record(Run& run)
{
    if (_recorded)
        return true;
    _recorded = true;
    return recordStorageFolder(run, _transactions.recordFile, _storage, _kind == Kind::Merge ? _workFolder : "");
}

void FolderTransaction::stagedFileWritten(const std::string& path)
{
    _transactions.disk().stepDone(FileStep::Written, path);
}

bool FolderTransaction::commit(const std::string& lastFile)
{
    Run run{_transactions.disk(), _report};
    if (_staging.empty())
        return run.fail("the update was not begun", EINVAL);
    if (!record(run))
        return false;
    if (_kind == Kind::ReplaceWhole) {
        if (!putInPlace(run, _staging, _storage))
            return false;
        // The old version, now where the staged one was, goes. The update is
        // in whatever becomes of it: one that stays is said, and a later
        // start removes it.
        if (!removeFolderManyAtOnce(run.disk, _folder))
            run.report.note("put the new version of " + _storage + " in place, but cannot remove the old one in " +
                            _folder + " (" + std::strerror(errno) + "); a later start removes it");
        _folder.clear();
        return true;
    }
    bool moved = false;
    if (mergeTree(run, _folder, _storage, lastFile, moved, _removable))
        return true;
    const int error = errno;
    // Nothing moved: the staged files wait where the next attempt looks.
    if (!moved && !_incoming.empty() &&
        run.stepped(retryInterrupted([&] { return ::rename(_staging.c_str(), _incoming.c_str()); }) == 0,
                    FileStep::Moved, _incoming))
        run.report.note("kept the staged files in " + _incoming + " for the next attempt");
    errno = error;
    return false;
}

bool mergeInto(const std::string& incomingFolder, const std::string& storagePath, const std::string& lastFile,
               const Transactions& transactions, Report& report)
{
    FolderTransaction transaction(storagePath, FolderTransaction::Kind::Merge, "", transactions, report);
    return transaction.beginWith(incomingFolder) && transaction.commit(lastFile);
}

bool recordStorageFolder(const std::string& storagePath, const std::string& workFolder,
                         const Transactions& transactions, Report& report)
{
    Run run{transactions.disk(), report};
    return recordStorageFolder(run, transactions.recordFile, withoutTrailingSlashes(storagePath),
                        withoutTrailingSlashes(workFolder));
}

bool removeLeftovers(const std::string& storagePath, const std::string& workFolder, const Transactions& transactions,
                     Report& report)
{
    std::string storage = withoutTrailingSlashes(storagePath);
    if (storage.empty())
        return true;
    // Where the transactions of the folder a link names make their folders.
    const std::string resolved = resolvedPath(storage);
    if (!resolved.empty())
        storage = resolved;
    Run run{transactions.disk(), report};
    StorageParentLock parentLock(storage, run.disk);
    return mendBeforeUpdate(run, parentLock, storage, withoutTrailingSlashes(workFolder)) == Leftovers::Whole;
}

bool mendRecordedStorageFolders(const Transactions& transactions, Report& report,
                                const std::function<void(const std::string&)>& beforeWaiting, int waitMilliseconds)
{
    const std::string& path = transactions.recordFile;
    Run run{transactions.disk(), report};
    struct stat recordInfo;
    if (path.empty())
        return true;
    if (!lookAllowed(run.disk, FileLook::State, path) ||
        retryInterrupted([&] { return ::lstat(path.c_str(), &recordInfo); }) != 0) {
        // No record, nor a folder it could be in (none made yet, or a
        // writable path that is a file): nothing to mend.
        if (errno == ENOTDIR)
            return true;
        if (errno != ENOENT)
            return run.fail("cannot check " + path + ownedBy(path), errno);
        // What a writer of the record killed before it wrote anything down
        // left: its lock file (gone as the lock is let go) and temporaries.
        if (presenceAt(run.disk, AT_FDCWD, path + ".lock") == Presence::There) {
            RecordLock takenAndLetGo(path, 0, &run.disk);
        }
        removeTemporariesLeftFor(path, &run.disk);
        return true;
    }
    removeTemporariesLeftFor(path, &run.disk);
    std::vector<RecordedFolder> folders;
    {
        // Not waited for: every write replaces the record whole, so a read
        // without its lock (held by a process stopped, say, or a lock file
        // this user may not open) finds one version of it, and a merge still
        // writing itself down has moved nothing yet.
        RecordLock lock(path, 0, &run.disk);
        if (!readRecord(run, path, folders, lock.held()))
            return false; // kept: nothing it names is touched
    }
    std::vector<RecordedFolder> mended;
    bool whole = true;
    StartWait wait{waitMilliseconds, beforeWaiting};
    auto cannotLockParent = [&run](const RecordedFolder& folder) {
        return run.fail("cannot lock " + parentOf(folder.storage) + " to mend what an update of " + folder.storage +
                            " left",
                        errno);
    };
    for (const RecordedFolder& folder : folders) {
        auto update = std::make_unique<StorageUpdateLock>(folder.storage, false, &run.disk);
        auto running = [&] { return !update->held() && update->error() == EWOULDBLOCK; };
        // Scripts read the folder once this returns: one whose files are
        // moving in now is waited for, but not without bound.
        if (running() && mergeMoving(run.disk, folder.storage, folder.work)) {
            const auto giveUp =
                wait.begin("waiting for an update of " + folder.storage + " to finish moving its files in");
            while (running() && mergeMoving(run.disk, folder.storage, folder.work)) {
                if (std::chrono::steady_clock::now() >= giveUp) {
                    run.report.note("gave up waiting for an update of " + folder.storage +
                                    " to finish moving its files in; its scripts may read files of two versions");
                    whole = false;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                update = std::make_unique<StorageUpdateLock>(folder.storage, false, &run.disk);
            }
        }
        if (running())
            continue; // its own run mends what it leaves
        StorageParentLock parentLock(folder.storage, run.disk);
        if (!parentLock.opened()) {
            // A folder whose parent is gone has nothing left to mend.
            if (errno == ENOENT || errno == ENOTDIR)
                mended.push_back(folder);
            else
                whole = run.fail("cannot check " + folder.storage + " for an update left unfinished" +
                                     ownedBy(parentOf(folder.storage)),
                                 errno);
            continue;
        }
        // A work folder this user may not look in may hide a merge cut short.
        if (!folder.work.empty() && !listable(run.disk, folder.work)) {
            whole = run.fail("cannot check " + folder.work + " for a merge cut short in " + folder.storage +
                                 ownedBy(folder.work),
                             errno);
            continue;
        }
        // The updates of folders beside it share the parent's lock while they
        // run: a folder an ended run may have left in two versions is mended
        // once they let go, within the start's bound.
        const StorageParentLock::Exclusive exclusive = parentLock.tryExclusive();
        if (exclusive == StorageParentLock::Exclusive::Failed) {
            whole = cannotLockParent(folder);
            continue;
        }
        if (exclusive == StorageParentLock::Exclusive::Busy) {
            if (!mayBeMixed(run.disk, folder))
                continue; // whole; the next start looks again
            const auto giveUp = wait.begin("waiting for an update beside " + folder.storage +
                                           " to finish, to mend a merge cut short there");
            if (!parentLock.exclusiveBy(giveUp)) {
                if (errno != EWOULDBLOCK) {
                    whole = cannotLockParent(folder);
                    continue;
                }
                run.report.note("gave up waiting for an update beside " + folder.storage +
                                " to finish; a merge cut short there could not be mended, and its scripts may read "
                                "files of two versions");
                whole = false;
                continue;
            }
        }
        bool cleared = true;
        if (!removeDeadWorkFolders(run, folder.storage, folder.work, &cleared)) {
            whole = false;
            continue;
        }
        // What an update keeps outside its transaction's folders (its lock
        // file, package and note, its work folder inside the storage folder)
        // is cleared by the holder of its lock alone. A lock that cannot be
        // taken (for any reason but a running update) keeps the folder in the
        // record, for a later start to clear.
        if (!update->held()) {
            // The refusal ends in the error's text, which the report adds.
            std::string refusal = update->refusal();
            const std::string reason = std::string(": ") + std::strerror(update->error());
            if (refusal.size() > reason.size() && refusal.compare(refusal.size() - reason.size(), reason.size(), reason) == 0)
                refusal.resize(refusal.size() - reason.size());
            run.fail("cannot clear what an update of " + folder.storage + " left: " + refusal, update->error());
            continue;
        }
        if (!cleared)
            continue;
        const Presence ownWork =
            update->held() && isOwnWorkFolder(folder) ? presenceAt(run.disk, AT_FDCWD, folder.work) : Presence::Missing;
        if (ownWork == Presence::CannotTell) {
            whole = run.fail("cannot check " + folder.work + ", which an update that did not finish may have left",
                             errno);
            continue;
        }
        if (ownWork == Presence::There) {
            if (!removeDirectory(folder.work)) {
                run.fail("cannot remove " + folder.work + ", left by an update that did not finish", errno);
                continue;
            }
            run.report.note("removed " + folder.work + ", left by an update that did not finish");
        }
        // The folder is whole: a package that could not be checked or
        // removed keeps it in the record, nothing more.
        if (!removeLeftPackage(run, folder.storage))
            continue;
        mended.push_back(folder);
    }
    if (mended.empty())
        return whole;
    // Folders other runs wrote down meanwhile stay. Not waited for either:
    // not rewritten, the record only has the next start look at mended
    // folders again.
    RecordLock lock(path, 0, &run.disk);
    std::vector<RecordedFolder> left;
    if (lock.held() && readRecord(run, path, left)) {
        for (const RecordedFolder& folder : mended)
            left.erase(std::remove(left.begin(), left.end(), folder), left.end());
        writeRecord(run, path, left);
    }
    return whole;
}

void recordPackageFile(const std::string& storagePath, const std::string& packageFile,
                       const Transactions& transactions, Report& report)
{
    std::string storage = withoutTrailingSlashes(storagePath);
    const std::string resolved = resolvedPath(storage);
    if (!resolved.empty())
        storage = resolved;
    const std::string note = packageNoteOf(storage);
    if (packageFile.empty()) {
        if (retryInterrupted([&] { return ::unlink(note.c_str()); }) != 0 && errno != ENOENT)
            report.note("cannot remove " + note + ": " + std::strerror(errno));
        return;
    }
    Report writing;
    Run run{transactions.disk(), writing};
    if (!run.writeFile(note, plainAbsolutePath(packageFile)))
        report.note("cannot write down the package " + packageFile + "; a start cannot remove it after a kill (" +
                    writing.failureText() + ")");
}

} // namespace files
