#include "launcher/InstallerFiles.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>

#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <utility>

#include "encoding/Hex.h"
#include "files/AtomicFileWrite.h"
#include "files/FileDescriptor.h"
#include "files/Interrupted.h"
#include "files/Folders.h"
#include "files/OwnFile.h"
#include "files/Paths.h"
#include "files/StorageLock.h"
#include "launcher/WendrelTexts.h"

extern char** environ;

namespace {

constexpr size_t kMaxPackageName = 64;
constexpr size_t kSha256HexLength = 64;
constexpr char kDigestFragment[] = "sha256=";
constexpr char kPrivateFolderTemplate[] = "Wendrel-XXXXXX";
constexpr char kTempFileSuffix[] = ".tmp";
constexpr char kInstallerProcessFile[] = "installer.pid";
// Locked by the run that made the folder for as long as that run lives; the
// lock goes with the process however it ends, so a free lock means a dead run.
constexpr char kOwnerLockFile[] = "wendrel.lock";
constexpr int kFolderAttempts = 5;
// Held while a launcher looks for a running installer and starts its own,
// in a folder of its own in the user's cache folder.
constexpr char kStartLockFormat[] = "Wendrel-start-%u.lock";
constexpr char kStartLockFolder[] = "Wendrel";
constexpr char kCannotLockLine[] = "-----Wendrel: cannot lock %s (%s), two launchers may start installers together----";
// A note of a private folder in the start lock's folder: "folder-XXXXXX".
constexpr char kNotePrefix[] = "folder-";
constexpr int kNoteAttempts = 100;
// The largest process id Linux hands out (PID_MAX_LIMIT).
constexpr long kMaxProcessId = 4194304;

bool IsPackageChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

// Notes the failed call with the error number it left in errno, which stays.
void NoteFailure(files::Report* failure, const std::string& what)
{
    const int error = errno;
    if (failure)
        failure->fail(what, error);
    errno = error;
}

int LookAt(const std::string& path, struct stat* info)
{
    return files::retryInterrupted([&] { return ::lstat(path.c_str(), info); });
}

int TryLock(int fd, int operation)
{
    return files::retryInterrupted([&] { return ::flock(fd, operation | LOCK_NB); });
}

// The owner locks this process holds, by folder.
std::mutex g_ownerLocksMutex;
std::map<std::string, int> g_ownerLocks;

// Links a new, already locked file in at `path`: made unnamed (O_TMPFILE),
// locked, then given its name, so that nobody ever sees the file free while
// its maker lives. The descriptor, or -1 with errno.
int CreateLockedFile(const std::string& folder, const std::string& path)
{
    int fd = files::retryInterrupted([&] { return ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600); });
    if (fd >= 0) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        const auto named = [&] { return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW); };
        if (TryLock(fd, LOCK_EX) == 0 && files::retryInterrupted(named) == 0)
            return fd;
        ::close(fd);
    }
    struct stat info;
    if (LookAt(folder, &info) != 0 || !S_ISDIR(info.st_mode)) {
        errno = ENOENT;  // the folder went away meanwhile
        return -1;
    }
    // A file system without unnamed files (or no /proc): made, then locked.
    fd = OpenOwnFile(path, O_RDWR | O_CREAT | O_EXCL, nullptr);
    if (fd < 0)
        return -1;
    if (TryLock(fd, LOCK_EX) != 0) {
        const int error = errno;
        files::retryInterrupted([&] { return ::unlink(path.c_str()); });
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// Errno, 0 when this process now holds the folder's owner lock.
int TakeOwnership(const std::string& folder)
{
    const int fd = CreateLockedFile(folder, folder + kOwnerLockFile);
    if (fd < 0)
        return errno;
    std::lock_guard<std::mutex> lock(g_ownerLocksMutex);
    g_ownerLocks[folder] = fd;
    return 0;
}

void ReleaseOwnership(const std::string& folder)
{
    std::lock_guard<std::mutex> lock(g_ownerLocksMutex);
    auto it = g_ownerLocks.find(folder);
    if (it == g_ownerLocks.end())
        return;
    ::close(it->second);
    g_ownerLocks.erase(it);
}

// True when the folder's maker is gone: its lock file is there and free. A
// folder without one (being made, or by an older launcher) is not known dead.
// The lock is taken and dropped again here; the caller removes the folder.
bool OwnerHasEnded(const std::string& folder)
{
    files::FileDescriptor lock(OpenOwnFile(folder + kOwnerLockFile, O_RDONLY, nullptr));
    return lock.valid() && TryLock(lock.get(), LOCK_EX) == 0;
}

// True while the run that made the folder holds its owner lock.
bool OwnerRuns(const std::string& folder)
{
    files::FileDescriptor lock(OpenOwnFile(folder + kOwnerLockFile, O_RDONLY, nullptr));
    return lock.valid() && TryLock(lock.get(), LOCK_SH) != 0 && errno == EWOULDBLOCK;
}

// What /proc/<pid>/stat says of a process: its state (its first thread's),
// its start time (clock ticks after boot), which tells it from a later
// process given the same id, and how many of its threads have not ended.
// False when there is no such process (or no /proc).
bool ReadProcessStat(pid_t pid, char* state, unsigned long long* startTime, long* threads = nullptr)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    files::FileDescriptor stat(files::retryInterrupted([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }));
    if (!stat.valid())
        return false;
    char text[1024];
    const ssize_t n = files::retryInterrupted([&] { return ::read(stat.get(), text, sizeof(text) - 1); });
    if (n <= 0)
        return false;
    // "<pid> (<name>) <state> <ppid> ... <starttime> ...": the name may hold
    // anything, the state follows its last ')', the start time is the 20th
    // field from the state on.
    const std::string line(text, static_cast<size_t>(n));
    const size_t nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos || nameEnd + 2 >= line.size())
        return false;
    *state = line[nameEnd + 2];
    size_t at = nameEnd + 2;
    for (int field = 0; field < 19 && at != std::string::npos; ++field) {
        at = line.find(' ', at + 1);
        // The thread count is the 18th field from the state on.
        if (field == 16 && threads)
            *threads = at == std::string::npos ? 0 : std::strtol(line.c_str() + at + 1, nullptr, 10);
    }
    *startTime = at == std::string::npos ? 0 : std::strtoull(line.c_str() + at + 1, nullptr, 10);
    return true;
}

// True once the recorded process has ended: gone, a zombie (ended, its
// parent yet to reap it; kill() still reaches one), or its id now names a
// process started at another time. A start time of 0 (a record without one)
// is not compared. Its first thread may end before the others: the process
// runs, and holds what it has open, until its last thread has ended.
bool ProcessHasEnded(pid_t pid, unsigned long long recordedStart)
{
    if (::kill(pid, 0) != 0 && errno != EPERM)
        return true;
    char state = 0;
    unsigned long long startTime = 0;
    long threads = 0;
    if (!ReadProcessStat(pid, &state, &startTime, &threads)) // gone meanwhile, or no /proc: kill() has the last word
        return ::kill(pid, 0) != 0 && errno == ESRCH;
    if (recordedStart != 0 && startTime != recordedStart)
        return true;
    return (state == 'Z' || state == 'X') && threads <= 1;
}

}  // namespace

bool IsValidPackageName(const std::string& name)
{
    if (name.empty() || name.size() > kMaxPackageName || name == "." || name == "..")
        return false;
    for (char c : name) {
        if (!IsPackageChar(c))
            return false;
    }
    return true;
}

bool SplitInstallerUrl(const std::string& url, std::string* address, std::string* sha256)
{
    size_t hash = url.find('#');
    *address = url.substr(0, hash);
    sha256->clear();
    if (hash == std::string::npos)
        return true;
    std::string fragment = url.substr(hash + 1);
    if (fragment.compare(0, sizeof(kDigestFragment) - 1, kDigestFragment) != 0)
        return true;
    std::string digest = fragment.substr(sizeof(kDigestFragment) - 1);
    if (digest.size() != kSha256HexLength)
        return false;
    for (char& c : digest) {
        if (c >= 'A' && c <= 'F')
            c = static_cast<char>(c - 'A' + 'a');
        else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    *sha256 = digest;
    return true;
}

bool IsValidInstallerRequest(const std::string& url, const std::string& package)
{
    std::string address;
    std::string digest;
    return !url.empty() && SplitInstallerUrl(url, &address, &digest) && IsValidPackageName(package);
}

std::string GetTempRoot()
{
    const char* root = std::getenv("TMPDIR");
    std::string folder = (root && root[0] == '/') ? root : "/tmp";
    if (folder.back() != '/')
        folder += '/';
    return folder;
}

bool CreatePrivateFolder(const std::string& root, std::string* folder)
{
    // An empty folder is removed by any later start (a run killed before its
    // lock file was in leaves one): a run whose new folder went that way
    // makes another.
    for (int attempt = 0; attempt < kFolderAttempts; ++attempt) {
        std::string path = root + kPrivateFolderTemplate;
        if (!::mkdtemp(&path[0]))  // mode 0700
            return false;
        const int error = TakeOwnership(path + '/');
        if (error == 0) {
            *folder = path + '/';
            return true;
        }
        files::retryInterrupted([&] { return ::rmdir(path.c_str()); });
        if (error != ENOENT) {
            errno = error;
            return false;
        }
    }
    errno = ENOENT;
    return false;
}

bool CreateUniqueTempFile(const std::string& folder, const char* prefix, std::string* path)
{
    std::string name;
    // Each try from the pattern: a failed one may have filled in its "XXXXXX".
    const int fd = files::retryInterrupted([&] {
        name = folder + prefix + "XXXXXX" + kTempFileSuffix;
        return ::mkostemps(&name[0], sizeof(kTempFileSuffix) - 1, O_CLOEXEC);
    });
    if (fd < 0)
        return false;
    ::close(fd);
    *path = name;
    return true;
}

int OpenOwnFile(const std::string& path, int flags, files::Report* failure, mode_t mode)
{
    std::string refused;
    const char* call = "open";
    const int fd =
        files::openOwnFile(path, flags, files::FileOwner::ThisUser, refused, static_cast<int>(mode), nullptr, &call);
    if (fd >= 0 || !failure)
        return fd;
    const int error = errno;
    if (error == EPERM && !refused.empty())
        failure->fail(refused, 0); // what stands there is the reason, not the error number
    else if (error == EACCES && !refused.empty())
        failure->fail("open " + path + " (" + refused + ")", error);
    else if (!refused.empty())
        failure->fail(refused + ", not a regular file", 0); // a link, a socket, a FIFO the open refused
    else
        failure->fail(std::string(call) + " " + path, error);
    errno = error;
    return -1;
}

bool SomethingStandsAt(const std::string& path)
{
    files::Report failure;
    files::FileDescriptor file(OpenOwnFile(path, O_RDONLY, &failure));
    return file.valid() || (failure.failed() && failure.error == 0);
}

long long RegularFileSize(const std::string& path)
{
    struct stat info;
    if (LookAt(path, &info) != 0 || !S_ISREG(info.st_mode))
        return -1;
    return static_cast<long long>(info.st_size);
}

bool Sha256OfFile(const std::string& path, std::string* hex, files::Report* failure)
{
    files::FileDescriptor file(OpenOwnFile(path, O_RDONLY, failure));
    if (file.get() < 0)
        return false;
    const auto digestFailed = [&] {
        if (failure)
            failure->fail("the SHA-256 of " + path + " could not be computed", 0);
        return false;
    };
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return digestFailed();
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[1 << 20]);
    for (;;) {
        const ssize_t n = files::retryInterrupted([&] { return ::read(file.get(), buffer.get(), 1 << 20); });
        if (n < 0) {
            NoteFailure(failure, "read " + path);
            return false;
        }
        if (n == 0)
            break;
        if (EVP_DigestUpdate(context.get(), buffer.get(), static_cast<size_t>(n)) != 1)
            return digestFailed();
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        return digestFailed();
    *hex = encoding::lowerHex(digest, length);
    return true;
}

int HoldInstaller(const std::string& path, const std::vector<std::string>& args, CHeldInstaller* held,
                  files::Report* failure)
{
    {
        files::FileDescriptor file(OpenOwnFile(path, O_RDONLY, failure));
        if (file.get() < 0)
            return errno;
        if (files::retryInterrupted([&] { return ::fchmod(file.get(), 0700); }) != 0) {
            NoteFailure(failure, "fchmod " + path);
            return errno;
        }
    }
    // Everything the new process needs is made before it exists: between its
    // start and its exec it may only make async-signal-safe calls.
    std::vector<std::string> strings;
    strings.push_back(path);
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : strings)
        argv.push_back(&s[0]);
    argv.push_back(nullptr);
    struct sigaction defaultAction;
    std::memset(&defaultAction, 0, sizeof(defaultAction));
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    int go[2];
    int report[2];
    if (::pipe2(go, O_CLOEXEC) != 0) {
        NoteFailure(failure, "pipe2");
        return errno;
    }
    if (::pipe2(report, O_CLOEXEC) != 0) {
        NoteFailure(failure, "pipe2");
        const int error = errno;
        ::close(go[0]);
        ::close(go[1]);
        return error;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(go[1]);
        ::close(report[0]);
        // A session of its own: closing the terminal does not end it. The
        // launcher ignores SIGXFSZ for itself; the installer starts with the default.
        ::setsid();
        ::sigaction(SIGXFSZ, &defaultAction, nullptr);
        char byte = 0;
        const ssize_t n = files::retryInterrupted([&] { return ::read(go[0], &byte, 1); });
        if (n != 1)
            ::_exit(127);  // the launcher ended before it noted this process: nothing runs
        // An argument vector, no shell: nothing in the address or the name is interpreted.
        ::execve(path.c_str(), argv.data(), environ);
        const int error = errno;
        ssize_t ignored = ::write(report[1], &error, sizeof(error));
        (void)ignored;
        ::_exit(127);
    }
    const int forkError = errno;
    ::close(go[0]);
    ::close(report[1]);
    if (pid < 0) {
        ::close(go[1]);
        ::close(report[0]);
        if (failure)
            failure->fail("fork", forkError);
        return forkError;
    }
    held->path = path;
    held->pid = pid;
    held->goFd = go[1];
    held->reportFd = report[0];
    return 0;
}

int ReleaseInstaller(CHeldInstaller* held, files::Report* failure)
{
    ssize_t n = files::retryInterrupted([&] { return ::write(held->goFd, "g", 1); });
    int error = n == 1 ? 0 : errno;
    if (error != 0 && failure)
        failure->fail("write to the process held to run " + held->path, error);
    ::close(held->goFd);
    held->goFd = -1;
    if (error == 0) {
        // Closed by the exec; an error number when the exec failed.
        int execError = 0;
        n = files::retryInterrupted([&] { return ::read(held->reportFd, &execError, sizeof(execError)); });
        if (n == static_cast<ssize_t>(sizeof(execError))) {
            error = execError;
            if (failure)
                failure->fail("execve " + held->path, error);
        }
    }
    ::close(held->reportFd);
    held->reportFd = -1;
    if (error != 0)
        ::waitpid(held->pid, nullptr, 0);
    return error;
}

void CancelHeldInstaller(CHeldInstaller* held)
{
    if (held->goFd >= 0)
        ::close(held->goFd);  // the process reads the end and leaves without running anything
    if (held->reportFd >= 0)
        ::close(held->reportFd);
    held->goFd = held->reportFd = -1;
    if (held->pid > 0)
        ::waitpid(held->pid, nullptr, 0);
}

int StartInstaller(const std::string& folder, const std::string& path, const std::vector<std::string>& args,
                   pid_t* pid, files::Report* failure)
{
    CHeldInstaller held;
    if (int error = HoldInstaller(path, args, &held, failure))
        return error;
    // The record is there before the installer can run: a launcher killed at
    // any step leaves either no installer or one whose folder is known live.
    if (!RecordInstallerProcess(folder, held.pid, failure)) {
        const int error = errno != 0 ? errno : EIO;
        CancelHeldInstaller(&held);
        return error;
    }
    if (int error = ReleaseInstaller(&held, failure))
        return error;
    *pid = held.pid;
    return 0;
}

bool RecordInstallerProcess(const std::string& folder, pid_t pid, files::Report* failure)
{
    // With the process's start time, so that a later process given the same
    // id is not taken for the installer.
    std::string text = std::to_string(pid);
    char state = 0;
    unsigned long long startTime = 0;
    if (ReadProcessStat(pid, &state, &startTime) && startTime != 0)
        text += ' ' + std::to_string(startTime);
    text += '\n';
    // Written atomically: a record cut short, by a kill or a power loss,
    // would keep the folder for ever.
    files::Report report;
    if (!files::writeFileAtomically(folder + kInstallerProcessFile, text.data(), text.size(), &report)) {
        // The call that failed, with its file: the write, its sync, its rename.
        if (failure)
            failure->fail(report.call.empty() ? report.failure : report.call, report.error);
        errno = report.error;
        return false;
    }
    // From now on the installer's process decides when the folder may go.
    files::retryInterrupted([&] { return ::unlink((folder + kOwnerLockFile).c_str()); });
    ReleaseOwnership(folder);
    return true;
}

namespace {

// A decimal number as the launcher writes it: digits only, no leading zero,
// at most `maxDigits` of them.
bool ParseDecimal(const std::string& text, size_t maxDigits, unsigned long long* value)
{
    if (text.empty() || text.size() > maxDigits || text[0] == '0')
        return false;
    unsigned long long result = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        result = result * 10 + static_cast<unsigned long long>(c - '0');
    }
    *value = result;
    return true;
}

} // namespace

bool ParseInstallerRecord(const std::string& text, pid_t* pid, unsigned long long* startTime)
{
    // "<pid> <start time>\n" as RecordInstallerProcess writes it, or
    // "<pid>\n" as it writes it without /proc (and as earlier launchers did).
    std::string line = text;
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    const size_t space = line.find(' ');
    unsigned long long id = 0;
    unsigned long long start = 0;
    if (!ParseDecimal(line.substr(0, space), 7, &id) || id > static_cast<unsigned long long>(kMaxProcessId))
        return false;
    // Clock ticks after boot: 19 digits last longer than any machine.
    if (space != std::string::npos && !ParseDecimal(line.substr(space + 1), 19, &start))
        return false;
    *pid = static_cast<pid_t>(id);
    *startTime = start;
    return true;
}

namespace {

// The notes this process made, by folder.
std::mutex g_notesMutex;
std::map<std::string, std::string> g_notes;

// Whether `text` names a private folder as the launcher makes them: an
// absolute path ending in "/Wendrel-XXXXXX/".
bool IsPrivateFolderPath(const std::string& text)
{
    const size_t nameLength = sizeof(kPrivateFolderTemplate) - 1;
    const size_t prefixLength = nameLength - 6;
    if (text.size() < nameLength + 2 || text[0] != '/' || text.back() != '/')
        return false;
    const size_t nameStart = text.size() - 1 - nameLength;
    if (text[nameStart - 1] != '/' || text.compare(nameStart, prefixLength, kPrivateFolderTemplate, prefixLength) != 0)
        return false;
    for (size_t i = nameStart + prefixLength; i < text.size() - 1; ++i) {
        const char c = text[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

} // namespace

bool NotePrivateFolder(const std::string& notes, const std::string& folder, std::string* why)
{
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<size_t> letter(0, sizeof(kLetters) - 2);
    for (int attempt = 0; attempt < kNoteAttempts; ++attempt) {
        std::string note = notes + kNotePrefix;
        for (int i = 0; i < 6; ++i)
            note += kLetters[letter(random)];
        if (files::retryInterrupted([&] { return ::symlink(folder.c_str(), note.c_str()); }) == 0) {
            std::lock_guard<std::mutex> lock(g_notesMutex);
            g_notes[folder] = note;
            return true;
        }
        if (errno != EEXIST) {
            *why = "symlink " + note + ": " + std::strerror(errno);
            return false;
        }
    }
    *why = "symlink " + notes + kNotePrefix + "XXXXXX: " + std::strerror(EEXIST);
    return false;
}

void RemovePrivateFolder(const std::string& folder)
{
    const bool removed = files::removeDirectory(folder);
    ReleaseOwnership(folder);
    std::lock_guard<std::mutex> lock(g_notesMutex);
    auto it = g_notes.find(folder);
    if (it == g_notes.end())
        return;
    // A note whose folder is still there keeps it known; a later start removes both.
    if (removed)
        files::retryInterrupted([&] { return ::unlink(it->second.c_str()); });
    g_notes.erase(it);
}

namespace {

enum class RecordLook { Missing, Read, NotOurs, CannotTell };

// The recorded installer process of a private folder. A record that is not
// there, or is no file this user's launcher writes (a link, a folder, a
// FIFO, a socket, another user's file, empty, garbled), is told apart from
// one that could not be read (a disk error, no descriptor left): that one
// says nothing of its installer (`error` says why).
RecordLook ReadRecord(const std::string& folder, pid_t* pid, unsigned long long* startTime, int* error)
{
    const std::string path = folder + kInstallerProcessFile;
    std::string refused;
    files::FileDescriptor record(files::openOwnFile(path, O_RDONLY, files::FileOwner::ThisUser, refused));
    if (!record.valid()) {
        *error = errno;
        if (*error == ENOENT)
            return RecordLook::Missing;
        if (*error == EACCES) {
            // Another user's file this user may not read: never a record of ours.
            struct stat info;
            return LookAt(path, &info) == 0 && info.st_uid != ::geteuid() ? RecordLook::NotOurs
                                                                          : RecordLook::CannotTell;
        }
        // What stands there is no regular file of this user's (refused, or
        // the open itself refused a link or a socket).
        return refused.empty() && *error != ELOOP ? RecordLook::CannotTell : RecordLook::NotOurs;
    }
    char text[64];
    const ssize_t n = files::retryInterrupted([&] { return ::read(record.get(), text, sizeof(text)); });
    if (n < 0) {
        *error = errno;
        return RecordLook::CannotTell;
    }
    return n > 0 && ParseInstallerRecord(std::string(text, static_cast<size_t>(n)), pid, startTime)
               ? RecordLook::Read
               : RecordLook::NotOurs;
}

// One walk over the private folders of earlier runs. Each folder is visited
// once, however many ways lead to it; the first look that failed is kept
// (the call with its file, and the error number): what it would have shown
// is not known.
class CFolderWalk {
public:
    // `removeStaleNotes`: a note whose folder is gone (or is no private
    // folder of this user's) is removed.
    explicit CFolderWalk(bool removeStaleNotes) : m_removeStaleNotes(removeStaleNotes) {}

    // Calls `visit(folder, note)` with each private folder of this user's
    // that a note in `notes` names, then with each under `root` (note "").
    template <typename Visit>
    void Walk(const std::string& root, const std::string& notes, Visit visit)
    {
        if (!notes.empty()) {
            for (const std::string& name : List(notes)) {
                if (name.compare(0, sizeof(kNotePrefix) - 1, kNotePrefix) == 0)
                    VisitNote(notes + name, visit);
            }
        }
        for (const std::string& name : List(root)) {
            // Only names made as the launcher makes them ("Wendrel-" and six
            // letters or digits): a player's "Wendrel-my.bak" is no folder of ours.
            if (!IsPrivateFolderPath(root + name + '/'))
                continue;
            const std::string folder = root + name;
            struct stat info;
            if (LookAt(folder, &info) != 0) {
                if (errno != ENOENT) // removed meanwhile by another start: nothing to tell
                    Fail("lstat " + folder, errno);
                continue;
            }
            // Only our own private folders, never a link someone put there.
            if (IsOwnPrivateFolder(info) && FirstVisit(info))
                visit(folder + '/', std::string());
        }
    }

    bool Failed() const { return m_error != 0; }
    // "<call> <file>: <the system's reason>".
    std::string FailureText() const { return m_failedCall + ": " + std::strerror(m_error); }

private:
    void Fail(const std::string& call, int error)
    {
        if (m_error == 0) {
            m_failedCall = call;
            m_error = error;
        }
    }

    static bool IsOwnPrivateFolder(const struct stat& info)
    {
        return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 0077) == 0;
    }

    bool FirstVisit(const struct stat& info) { return m_seen.insert({info.st_dev, info.st_ino}).second; }

    // The names in a folder. A folder that is not there (or is no folder)
    // holds none; one that cannot be listed, or whose listing breaks off,
    // is a failed look.
    std::vector<std::string> List(const std::string& folder)
    {
        std::vector<std::string> names;
        DIR* opened = nullptr;
        files::retryInterrupted([&] { return (opened = ::opendir(folder.c_str())) ? 0 : -1; });
        if (!opened) {
            if (errno != ENOENT && errno != ENOTDIR)
                Fail("opendir " + folder, errno);
            return names;
        }
        const auto closeDir = [](DIR* d) { ::closedir(d); };
        std::unique_ptr<DIR, decltype(closeDir)> dir(opened, closeDir);
        for (;;) {
            errno = 0;
            const dirent* entry = ::readdir(dir.get());
            if (entry) {
                names.emplace_back(entry->d_name);
                continue;
            }
            if (errno == EINTR)
                continue; // the listing goes on where it was cut
            if (errno != 0)
                Fail("readdir " + folder, errno);
            return names;
        }
    }

    template <typename Visit>
    void VisitNote(const std::string& note, Visit visit)
    {
        char text[PATH_MAX];
        const ssize_t n = files::retryInterrupted([&] { return ::readlink(note.c_str(), text, sizeof(text)); });
        if (n < 0) {
            // Gone meanwhile, or no note of ours (a file, not a link): nothing to tell.
            if (errno != ENOENT && errno != EINVAL)
                Fail("readlink " + note, errno);
            return;
        }
        const std::string folder(text, static_cast<size_t>(n));
        // A note names a folder that is gone, or that is no private folder
        // of this user's (another took its name): it is stale.
        bool stale = !IsPrivateFolderPath(folder);
        struct stat info;
        if (!stale) {
            // Without its last '/', so that a link there is looked at, not followed.
            const std::string path = files::withoutTrailingSlashes(folder);
            if (LookAt(path, &info) == 0) {
                stale = !IsOwnPrivateFolder(info);
            } else if (errno == ENOENT) {
                stale = true;
            } else {
                Fail("lstat " + path, errno);
                return;
            }
        }
        if (stale) {
            if (m_removeStaleNotes)
                files::retryInterrupted([&] { return ::unlink(note.c_str()); });
            return;
        }
        if (FirstVisit(info))
            visit(folder, note);
    }

    const bool m_removeStaleNotes;
    std::set<std::pair<dev_t, ino_t>> m_seen;
    std::string m_failedCall;
    int m_error = 0;
};

}  // namespace

void RemoveFinishedFolders(const std::string& root, const std::string& notes)
{
    CFolderWalk walk(true);
    walk.Walk(root, notes, [](const std::string& folder, const std::string& note) {
        pid_t pid = 0;
        unsigned long long startTime = 0;
        int error = 0;
        bool removed = false;
        switch (ReadRecord(folder, &pid, &startTime, &error)) {
        case RecordLook::Read:
            if (ProcessHasEnded(pid, startTime)) {
                RemovePrivateFolder(folder);
                removed = true;
            }
            break;  // else the installer still runs
        case RecordLook::CannotTell:
            // Its installer may run: the folder stays until a start can tell.
            WendrelLog("-----Wendrel: cannot read %s%s (%s); keeping %s until it can tell whether its installer "
                       "runs----",
                       folder.c_str(), kInstallerProcessFile, std::strerror(error), folder.c_str());
            break;
        case RecordLook::NotOurs:
            // The launcher writes its record whole (atomically): one empty,
            // garbled or not a file was never a launcher's, and no installer
            // of ours is known by it. Unless a live run still owns the folder,
            // it goes, said in one line, instead of being kept for ever.
            if (OwnerRuns(folder))
                break;
            WendrelLog("-----Wendrel: removing %s, whose %s is not a record this launcher wrote----", folder.c_str(),
                       kInstallerProcessFile);
            RemovePrivateFolder(folder);
            removed = true;
            break;
        case RecordLook::Missing:
            // No installer started from it: the run that made it may have been killed.
            if (OwnerHasEnded(folder)) {
                RemovePrivateFolder(folder);
                removed = true;
            } else {
                // Only an empty one: killed before its lock file was in.
                removed = files::retryInterrupted([&] { return ::rmdir(folder.c_str()); }) == 0;
            }
            break;
        }
        struct stat info;
        if (removed && !note.empty() && LookAt(files::withoutTrailingSlashes(folder), &info) != 0 && errno == ENOENT)
            files::retryInterrupted([&] { return ::unlink(note.c_str()); });
    });
    if (walk.Failed())
        WendrelLog("-----Wendrel: cannot look for the folders of earlier runs: %s; what it could not see stays until "
                   "a start can look----",
                   walk.FailureText().c_str());
}

EarlierInstaller LookForEarlierInstaller(const std::string& root, const std::string& notes)
{
    EarlierInstaller found = EarlierInstaller::None;
    CFolderWalk walk(false);
    walk.Walk(root, notes, [&found](const std::string& folder, const std::string&) {
        pid_t pid = 0;
        unsigned long long startTime = 0;
        int error = 0;
        if (found == EarlierInstaller::Runs)
            return;
        switch (ReadRecord(folder, &pid, &startTime, &error)) {
        case RecordLook::Read:
            if (!ProcessHasEnded(pid, startTime))
                found = EarlierInstaller::Runs;
            return;
        case RecordLook::CannotTell:
            WendrelLog("-----Wendrel: cannot read %s%s (%s); no installer is started while it cannot tell whether the "
                       "one started from %s runs----",
                       folder.c_str(), kInstallerProcessFile, std::strerror(error), folder.c_str());
            found = EarlierInstaller::CannotTell;
            return;
        case RecordLook::NotOurs:
        case RecordLook::Missing:
            return;
        }
    });
    if (found == EarlierInstaller::Runs || !walk.Failed())
        return found;
    WendrelLog("-----Wendrel: cannot look for an installer of an earlier launch: %s; no installer is started while it "
               "cannot tell whether one runs----",
               walk.FailureText().c_str());
    return EarlierInstaller::CannotTell;
}

namespace {

// True when `folder` is a folder of this user's in which no one else has the
// `othersMay` rights; else `why` says what it is.
bool IsOwnFolder(const std::string& folder, mode_t othersMay, std::string* why)
{
    struct stat info;
    // Never through a link: one planted there would lead anywhere.
    if (LookAt(folder, &info) != 0) {
        *why = "lstat " + folder + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & othersMay) == 0)
        return true;
    *why = files::describeFile(folder, info) + ", not a folder only this user may write in";
    return false;
}

// The user's home: $HOME, else the one the user database names.
std::string HomeFolder()
{
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return home;
    struct passwd entry;
    struct passwd* found = nullptr;
    std::vector<char> buffer(4096);
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return found->pw_dir;
    return "";
}

std::string CacheFolder(const std::string& home)
{
    return files::withoutTrailingSlashes(home) + "/.cache";
}

} // namespace

std::string StartLockFolderName()
{
    const std::string home = HomeFolder();
    return (home.empty() ? std::string("~/.cache") : CacheFolder(home)) + "/" + kStartLockFolder + "/";
}

std::string GetStartLockFolder(std::string* why)
{
    // Neither $XDG_RUNTIME_DIR nor $XDG_CACHE_HOME: a launch from a desktop
    // and one from a shell without them must meet at the same lock.
    const std::string home = HomeFolder();
    if (home.empty()) {
        *why = "no home folder is known";
        return "";
    }
    const std::string cache = CacheFolder(home);
    if (files::retryInterrupted([&] { return ::mkdir(cache.c_str(), 0700); }) != 0 && errno != EEXIST) {
        *why = "mkdir " + cache + ": " + std::strerror(errno);
        return "";
    }
    // A folder of its own in it: whoever else may write in ~/.cache, no one
    // else may write in this one.
    const std::string folder = files::withoutTrailingSlashes(StartLockFolderName());
    if (files::retryInterrupted([&] { return ::mkdir(folder.c_str(), 0700); }) != 0 && errno != EEXIST) {
        *why = "mkdir " + folder + ": " + std::strerror(errno);
        return "";
    }
    return IsOwnFolder(folder, 0022, why) ? folder + '/' : "";
}

CInstallerStartLock::CInstallerStartLock()
{
    std::string why;
    const std::string folder = GetStartLockFolder(&why);
    if (folder.empty())
        WendrelLog(kCannotLockLine, (StartLockFolderName() + FormatLockName()).c_str(), why.c_str());
    else
        Take(folder, kWaitMilliseconds);
}

CInstallerStartLock::CInstallerStartLock(const std::string& folder, int waitMilliseconds)
{
    Take(folder, waitMilliseconds);
}

void CInstallerStartLock::Take(const std::string& folder, int waitMilliseconds)
{
    const std::string path = folder + FormatLockName();
    m_lock = std::make_unique<files::FileLock>(path, waitMilliseconds, files::LockFileOwner::ThisUser);
    // Held by another launcher only while it starts its installer: one
    // stopped or hung meanwhile is waited for, but not for ever.
    if (m_lock->error() == EWOULDBLOCK)
        WendrelLog("-----Wendrel: another launcher has held %s for %g s; going on without it, two launchers may "
                   "start installers together----",
                   path.c_str(), waitMilliseconds / 1000.0);
    else if (!m_lock->held())
        WendrelLog(kCannotLockLine, path.c_str(), m_lock->refusal().c_str());
}

// Let go of by the lock itself: removed, unlocked (the held installer shares
// the description until its exec), closed.
CInstallerStartLock::~CInstallerStartLock() = default;

bool CInstallerStartLock::Held() const
{
    return m_lock && m_lock->held();
}

std::string CInstallerStartLock::FormatLockName()
{
    return FormatText(kStartLockFormat, static_cast<unsigned>(::getuid()));
}
