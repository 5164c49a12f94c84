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
#include <mutex>
#include <set>
#include <tuple>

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

// A killed writer leaves its temporary behind; its name holds the writer's
// process id, so only those of processes gone are removed (a live writer's
// file is never touched, whoever it is).
void removeTemporariesOfDeadWriters(const std::string& folderPath)
{
    DIR* folder = ::opendir(folderPath.c_str());
    if (!folder)
        return;
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(folder)) {
        const pid_t writer = writerOfTemporary(entry->d_name);
        if (writer <= 0 || writer == self)
            continue;
        struct stat info;
        if (::fstatat(::dirfd(folder), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
            continue;
        if (::kill(writer, 0) != 0 && errno == ESRCH)
            ::unlinkat(::dirfd(folder), entry->d_name, 0);
    }
    ::closedir(folder);
}

} // namespace

void removeTemporariesLeftFor(const std::string& path, FileSystem* disk)
{
    FileSystem& looks = disk ? *disk : realFileSystem();
    // A look cut by a signal is asked again; one that fails leaves the
    // temporaries for a later start.
    auto allowed = [&looks](FileLook look, const std::string& at) {
        int error;
        while ((error = looks.lookError(look, at)) == EINTR) {
        }
        return error == 0;
    };
    const SplitPath split = splitPath(path);
    const std::string hidden = "." + split.name + ".tmp-";
    const std::string plain = split.name + ".tmp-";
    DIR* folder = nullptr;
    while (allowed(FileLook::Open, split.folder) && !(folder = ::opendir(split.folder.c_str())) && errno == EINTR) {
    }
    if (!folder)
        return;
    const pid_t self = ::getpid();
    while (const dirent* entry = allowed(FileLook::List, split.folder) ? ::readdir(folder) : nullptr) {
        const std::string name = entry->d_name;
        const pid_t writer = writerOfTemporary(entry->d_name);
        if (writer <= 0 || writer == self || (name.rfind(hidden, 0) != 0 && name.rfind(plain, 0) != 0))
            continue;
        struct stat info;
        if (::fstatat(::dirfd(folder), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
            ::kill(writer, 0) != 0 && errno == ESRCH)
            ::unlinkat(::dirfd(folder), entry->d_name, 0);
    }
    ::closedir(folder);
}

namespace {

// Listing a folder costs in proportion to what it holds, and a folder full
// of files written often (user defaults beside thousands of assets) would
// pay it on every write: each folder is cleaned at its first write of a run.
bool firstWriteInFolderThisRun(const std::string& folderPath)
{
    struct stat info;
    if (::stat(folderPath.c_str(), &info) != 0)
        return false; // the write fails on its own
    // By name and identity: a folder made anew where a removed one was may
    // reuse its number.
    static std::mutex* const mutex = new std::mutex();
    static auto* const cleaned = new std::set<std::tuple<std::string, dev_t, ino_t>>();
    std::lock_guard<std::mutex> lock(*mutex);
    return cleaned->insert({folderPath, info.st_dev, info.st_ino}).second;
}


// Creates a temporary that no other writer uses; -1 with errno on failure.
int createTemporary(const SplitPath& split, std::string* temporary)
{
    const std::string marker = ".tmp-" + std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < 16; ++attempt) {
        *temporary = split.folder + "/" +
                     hiddenNameBeside(split.name, marker + std::to_string(g_temporaryCount.fetch_add(1)));
        const int fd = ::open(temporary->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

} // namespace

bool syncFolder(const std::string& path, Report* report)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    const int reason = synced ? 0 : errno;
    if (fd >= 0)
        ::close(fd);
    if (!synced && report)
        report->fail("cannot sync " + path + " to the disk", reason);
    errno = reason;
    return synced;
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

bool writeFileAtomically(const std::string& path, const void* bytes, size_t size, Report* report)
{
    // A name is needed: a temporary is made from it.
    if (path.empty() || path.back() == '/') {
        if (report)
            report->fail("cannot write " + path, path.empty() ? ENOENT : EISDIR);
        return false;
    }
    const SplitPath split = splitPath(path);
    if (firstWriteInFolderThisRun(split.folder))
        removeTemporariesOfDeadWriters(split.folder);

    std::string temporary;
    const int fd = createTemporary(split, &temporary);
    if (fd < 0) {
        if (report)
            report->fail("cannot write " + path, errno);
        return false;
    }
    // The file the player or a script made private stays private.
    struct stat existing;
    bool ok = true;
    if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
        ok = ::fchmod(fd, existing.st_mode & 07777) == 0;
    ok = ok && writeAll(fd, bytes, size) && ::fsync(fd) == 0;
    int reason = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        reason = errno;
    }
    if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        reason = errno;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        if (report)
            report->fail("cannot write " + path, reason);
        return false;
    }
    // Once renamed, the file's new name is on the disk only when its folder is.
    if (syncFolder(split.folder))
        return true;
    if (report)
        report->fail(path + " is written, but its folder cannot be synced", errno);
    return false;
}

bool writeAll(int fd, const void* bytes, size_t size, size_t* written)
{
    const char* next = static_cast<const char*>(bytes);
    size_t done = 0;
    bool whole = true;
    while (done < size) {
        const ssize_t n = ::write(fd, next + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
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
