#include "files/AtomicFileWrite.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

#include "files/Interrupted.h"

namespace files {

namespace {

std::atomic<unsigned long> g_temporaryCount{0};

struct SplitPath
{
    std::string folder; // "." for a bare name
    std::string name;
};

SplitPath splitPath(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// FNV-1a: names cut alike stay apart; nothing here needs more.
std::string digestOf(const std::string& text)
{
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text)
        hash = (hash ^ c) * 1099511628211ull;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return hex;
}

// The process id in a temporary name ".<name>.tmp-<pid>-<count>" (or, as
// earlier versions named them, "<name>.tmp-<pid>-<count>"), or 0.
pid_t writerOfTemporary(const char* entry)
{
    const char* marker = std::strstr(entry, ".tmp-");
    if (marker == nullptr || marker == entry)
        return 0;
    // The last marker: a file's own name may hold one.
    for (const char* next; (next = std::strstr(marker + 1, ".tmp-")) != nullptr;)
        marker = next;
    const char* digits = marker + 5;
    char* end = nullptr;
    errno = 0;
    const long pid = std::strtol(digits, &end, 10);
    if (errno != 0 || end == digits || *end != '-' || pid <= 0 || pid != static_cast<pid_t>(pid))
        return 0;
    const char* count = end + 1;
    std::strtoul(count, &end, 10);
    if (end == count || *end != '\0')
        return 0;
    return static_cast<pid_t>(pid);
}

// The writer's process id when `entry` is a temporary that a writer of the
// file `name` made (".<name>.tmp-<pid>-<count>", a long name cut as
// hiddenNameBeside cuts it, or "<name>.tmp-<pid>-<count>" as earlier
// versions named them), else 0: whatever else looks like a temporary (the
// player's "thesis.odt.tmp-999999-1" beside "settings.xml") is no leftover
// of this file's.
pid_t writerOfTemporaryOf(const std::string& entry, const std::string& name)
{
    const pid_t writer = writerOfTemporary(entry.c_str());
    if (writer <= 0)
        return 0;
    const std::string stem = entry.substr(0, entry.rfind(".tmp-"));
    if (stem == name || stem == "." + name)
        return writer;
    const std::string digest = "-" + digestOf(name);
    if (stem.size() <= digest.size() + 1 || stem[0] != '.' ||
        stem.compare(stem.size() - digest.size(), digest.size(), digest) != 0)
        return 0;
    const size_t kept = stem.size() - 1 - digest.size();
    return kept < name.size() && name.compare(0, kept, stem, 1, kept) == 0 ? writer : 0;
}

// Removes the temporary `entry` (of the folder `folderFd`, or a path) when
// it is a regular file whose writer is gone (a live writer's file is never touched,
// whoever it is).
void removeIfWriterIsGone(int folderFd, const std::string& entry, pid_t writer)
{
    struct stat info;
    if (retryInterrupted([&] { return ::fstatat(folderFd, entry.c_str(), &info, AT_SYMLINK_NOFOLLOW); }) == 0 &&
        S_ISREG(info.st_mode) && ::kill(writer, 0) != 0 && errno == ESRCH)
        retryInterrupted([&] { return ::unlinkat(folderFd, entry.c_str(), 0); });
}

} // namespace

void removeTemporariesLeftFor(const std::string& path, FileSystem* disk)
{
    FileSystem& looks = disk ? *disk : realFileSystem();
    // A look cut by a signal is asked again; one that fails leaves the
    // temporaries for a later start.
    auto allowed = [&looks](FileLook look, const std::string& at) {
        return retryInterrupted([&] {
                   errno = looks.lookError(look, at);
                   return errno == 0 ? 0 : -1;
               }) == 0;
    };
    const SplitPath split = splitPath(path);
    DIR* folder = nullptr;
    retryInterrupted([&] {
        if (!allowed(FileLook::Open, split.folder))
            return 0;
        folder = ::opendir(split.folder.c_str());
        return folder ? 0 : -1;
    });
    if (!folder)
        return;
    const pid_t self = ::getpid();
    while (const dirent* entry = allowed(FileLook::List, split.folder) ? ::readdir(folder) : nullptr) {
        const pid_t writer = writerOfTemporaryOf(entry->d_name, split.name);
        if (writer > 0 && writer != self)
            removeIfWriterIsGone(::dirfd(folder), entry->d_name, writer);
    }
    ::closedir(folder);
}

namespace {

// What killed writers left in each folder written this run: the folder is
// listed at its first write (a listing costs in proportion to what it
// holds, and a folder of files written often, user defaults beside
// thousands of assets, would pay it on every write), and each temporary
// found goes at the first write of its own file. By name and identity: a
// folder made anew where a removed one was may reuse its number.
class LeftTemporaries
{
public:
    // The temporaries of other processes' writers of `name` found in the
    // folder, taken out of the list: each is looked at once a run.
    std::vector<std::pair<std::string, pid_t>> takeThoseOf(const std::string& folderPath, const std::string& name)
    {
        struct stat info;
        if (retryInterrupted([&] { return ::stat(folderPath.c_str(), &info); }) != 0)
            return {}; // the write fails on its own
        const Key key{folderPath, info.st_dev, info.st_ino};
        std::vector<std::string> listed;
        if (!known(key))
            listed = temporariesIn(folderPath);
        std::lock_guard<std::mutex> lock(_mutex);
        std::vector<std::string>& left = _byFolder.emplace(key, std::move(listed)).first->second;
        std::vector<std::pair<std::string, pid_t>> own;
        for (auto entry = left.begin(); entry != left.end();) {
            const pid_t writer = writerOfTemporaryOf(*entry, name);
            if (writer <= 0) {
                ++entry;
                continue;
            }
            own.emplace_back(std::move(*entry), writer);
            entry = left.erase(entry);
        }
        return own;
    }

private:
    using Key = std::tuple<std::string, dev_t, ino_t>;

    bool known(const Key& key)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _byFolder.count(key) != 0;
    }

    // Every entry named as a temporary of another process's.
    static std::vector<std::string> temporariesIn(const std::string& folderPath)
    {
        std::vector<std::string> found;
        DIR* folder = nullptr;
        retryInterrupted([&] { return (folder = ::opendir(folderPath.c_str())) ? 0 : -1; });
        if (!folder)
            return found;
        const pid_t self = ::getpid();
        while (const dirent* entry = ::readdir(folder)) {
            const pid_t writer = writerOfTemporary(entry->d_name);
            if (writer > 0 && writer != self)
                found.emplace_back(entry->d_name);
        }
        ::closedir(folder);
        return found;
    }

    std::mutex _mutex;
    std::map<Key, std::vector<std::string>> _byFolder;
};

// Removes what killed writers of the file `name` left in its folder, at the
// first write of that file this run.
void removeTemporariesOfDeadWritersOf(const SplitPath& split)
{
    static LeftTemporaries* const left = new LeftTemporaries();
    for (const auto& [entry, writer] : left->takeThoseOf(split.folder, split.name))
        removeIfWriterIsGone(AT_FDCWD, split.folder + "/" + entry, writer);
}

// Creates a temporary that no other writer uses; -1 with errno on failure.
int createTemporary(const SplitPath& split, std::string* temporary)
{
    const std::string marker = ".tmp-" + std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < 16; ++attempt) {
        *temporary = split.folder + "/" +
                     hiddenNameBeside(split.name, marker + std::to_string(g_temporaryCount.fetch_add(1)));
        const int fd =
            retryInterrupted([&] { return ::open(temporary->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); });
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Syncs the folder at `path`; false with errno and `call` naming the call
// that failed.
bool syncFolderNaming(const std::string& path, std::string& call)
{
    const int fd = retryInterrupted([&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) {
        call = "open " + path;
        return false;
    }
    const bool synced = retryInterrupted([&] { return ::fsync(fd); }) == 0;
    const int reason = errno;
    ::close(fd);
    if (!synced)
        call = "fsync " + path;
    errno = reason;
    return synced;
}

} // namespace

bool syncFolder(const std::string& path, Report* report)
{
    std::string call;
    const bool synced = syncFolderNaming(path, call);
    const int reason = errno;
    if (!synced && report)
        report->fail("cannot sync " + path + " to the disk", reason, call);
    errno = reason;
    return synced;
}

bool writeFileAtomically(const std::string& path, const void* bytes, size_t size, Report* report)
{
    // A name is needed: a temporary is made from it.
    if (path.empty() || path.back() == '/') {
        if (report)
            report->fail("cannot write " + path, path.empty() ? ENOENT : EISDIR);
        return false;
    }
    const SplitPath split = splitPath(path);
    removeTemporariesOfDeadWritersOf(split);

    std::string temporary;
    const int fd = createTemporary(split, &temporary);
    if (fd < 0) {
        if (report)
            report->fail("cannot write " + path, errno, "open " + temporary);
        return false;
    }
    // Each step names its call should it fail.
    std::string call;
    const auto step = [&call](bool done, const std::string& named) {
        if (!done)
            call = named;
        return done;
    };
    // The file the player or a script made private stays private.
    struct stat existing;
    bool ok = true;
    if (retryInterrupted([&] { return ::stat(path.c_str(), &existing); }) == 0 && S_ISREG(existing.st_mode))
        ok = step(retryInterrupted([&] { return ::fchmod(fd, existing.st_mode & 07777); }) == 0, "fchmod " + temporary);
    ok = ok && step(writeAll(fd, bytes, size), "write " + temporary) &&
        step(retryInterrupted([&] { return ::fsync(fd); }) == 0, "fsync " + temporary);
    int reason = ok ? 0 : errno;
    // Never asked again: the descriptor is gone whatever close answered.
    if (::close(fd) != 0 && ok) {
        ok = false;
        reason = errno;
        call = "close " + temporary;
    }
    if (ok &&
        !step(retryInterrupted([&] { return ::rename(temporary.c_str(), path.c_str()); }) == 0,
              "rename " + temporary + " to " + path)) {
        ok = false;
        reason = errno;
    }
    if (!ok) {
        retryInterrupted([&] { return ::unlink(temporary.c_str()); });
        if (report)
            report->fail("cannot write " + path, reason, call);
        return false;
    }
    // Once renamed, the file's new name is on the disk only when its folder is.
    if (syncFolderNaming(split.folder, call))
        return true;
    if (report)
        report->fail(path + " is written, but its folder cannot be synced", errno, call);
    return false;
}

std::string hiddenNameBeside(const std::string& name, const std::string& suffix)
{
    const size_t room = NAME_MAX - 1 - suffix.size();
    if (name.size() <= room)
        return "." + name + suffix;
    const std::string digest = "-" + digestOf(name);
    size_t kept = room > digest.size() ? room - digest.size() : 0;
    // Cut at the start of a character, never inside one.
    while (kept > 0 && (static_cast<unsigned char>(name[kept]) & 0xC0) == 0x80)
        --kept;
    return "." + name.substr(0, kept) + digest + suffix;
}

bool writeAll(int fd, const void* bytes, size_t size, size_t* written)
{
    const char* next = static_cast<const char*>(bytes);
    size_t done = 0;
    bool whole = true;
    while (done < size) {
        const ssize_t n = retryInterrupted([&] { return ::write(fd, next + done, size - done); });
        if (n == 0)
            errno = ENOSPC; // nothing taken and no reason given: no room left
        if (n <= 0) {
            whole = false;
            break;
        }
        done += size_t(n);
    }
    if (written)
        *written = done;
    return whole;
}

} // namespace files
