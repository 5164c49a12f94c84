#include "launcher/InstallerFiles.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <signal.h>
#include <sys/file.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>

#include "encoding/Hex.h"
#include "files/AtomicFileWrite.h"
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

bool IsPackageChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

// An open descriptor that closes itself.
class CFileDescriptor {
public:
    explicit CFileDescriptor(int fd) : m_fd(fd) {}
    ~CFileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CFileDescriptor(const CFileDescriptor&) = delete;
    CFileDescriptor& operator=(const CFileDescriptor&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

int OpenRegularFile(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return -1;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

// The owner locks this process holds, by folder.
std::mutex g_ownerLocksMutex;
std::map<std::string, int> g_ownerLocks;

void TakeOwnership(const std::string& folder)
{
    const std::string path = folder + kOwnerLockFile;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // An unlocked lock file would read as a dead run: none is better.
        ::unlink(path.c_str());
        ::close(fd);
        return;
    }
    std::lock_guard<std::mutex> lock(g_ownerLocksMutex);
    g_ownerLocks[folder] = fd;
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
    int fd = ::open((folder + kOwnerLockFile).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ended = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return ended;
}

// True once the process has ended: gone, or a zombie (ended, its parent yet
// to reap it; kill() still reaches one).
bool ProcessHasEnded(pid_t pid)
{
    if (::kill(pid, 0) != 0 && errno != EPERM)
        return true;
    CFileDescriptor stat(::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC));
    if (stat.Get() < 0) // gone meanwhile, or no /proc: kill() has the last word
        return ::kill(pid, 0) != 0 && errno == ESRCH;
    char text[512];
    ssize_t n;
    do {
        n = ::read(stat.Get(), text, sizeof(text) - 1);
    } while (n < 0 && errno == EINTR);
    if (n <= 0)
        return false;
    // "<pid> (<name>) <state> ...": the name may hold anything, the state follows its last ')'.
    const std::string line(text, static_cast<size_t>(n));
    const size_t nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos || nameEnd + 2 >= line.size())
        return false;
    const char state = line[nameEnd + 2];
    return state == 'Z' || state == 'X';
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
    std::string path = root + kPrivateFolderTemplate;
    if (!::mkdtemp(&path[0]))  // mode 0700
        return false;
    *folder = path + '/';
    TakeOwnership(*folder);
    return true;
}

bool CreateUniqueTempFile(const std::string& folder, const char* prefix, std::string* path)
{
    std::string name = folder + prefix + "XXXXXX" + kTempFileSuffix;
    int fd = ::mkostemps(&name[0], sizeof(kTempFileSuffix) - 1, O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    *path = name;
    return true;
}

bool OpensForReading(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

long long RegularFileSize(const std::string& path)
{
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return -1;
    return static_cast<long long>(info.st_size);
}

bool Sha256OfFile(const std::string& path, std::string* hex)
{
    CFileDescriptor file(OpenRegularFile(path));
    if (file.Get() < 0)
        return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return false;
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[1 << 20]);
    for (;;) {
        ssize_t n = ::read(file.Get(), buffer.get(), 1 << 20);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        if (EVP_DigestUpdate(context.get(), buffer.get(), static_cast<size_t>(n)) != 1)
            return false;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        return false;
    *hex = encoding::lowerHex(digest, length);
    return true;
}

int StartInstaller(const std::string& path, const std::vector<std::string>& args, pid_t* pid)
{
    {
        CFileDescriptor file(OpenRegularFile(path));
        if (file.Get() < 0)
            return errno;
        if (::fchmod(file.Get(), 0700) != 0)
            return errno;
    }
    std::vector<std::string> strings;
    strings.push_back(path);
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : strings)
        argv.push_back(&s[0]);
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    if (int error = ::posix_spawnattr_init(&attributes))
        return error;
    // The launcher ignores SIGXFSZ for itself; the installer starts with the default.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGXFSZ);
    int error = ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    if (error == 0)
        error = ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF);
    // An argument vector, no shell: nothing in the address or the name is interpreted.
    if (error == 0)
        error = ::posix_spawn(pid, path.c_str(), nullptr, &attributes, argv.data(), environ);
    ::posix_spawnattr_destroy(&attributes);
    return error;
}

void RecordInstallerProcess(const std::string& folder, pid_t pid)
{
    // Written atomically: a record cut short, by a kill or a power loss,
    // would keep the folder for ever.
    const std::string text = std::to_string(pid) + '\n';
    files::Report report;
    if (!files::writeFileAtomically(folder + kInstallerProcessFile, text.data(), text.size(), &report)) {
        WendrelLog("-----Wendrel: %s----", report.failureText().c_str());
        return;
    }
    // From now on the installer's process decides when the folder may go.
    ::unlink((folder + kOwnerLockFile).c_str());
    ReleaseOwnership(folder);
}

void RemovePrivateFolder(const std::string& folder)
{
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    ReleaseOwnership(folder);
}

void RemoveFinishedFolders(const std::string& root)
{
    const auto closeDir = [](DIR* d) { ::closedir(d); };
    std::unique_ptr<DIR, decltype(closeDir)> dir(::opendir(root.c_str()), closeDir);
    if (!dir)
        return;
    const std::string prefix(kPrivateFolderTemplate, sizeof(kPrivateFolderTemplate) - 1 - 6);
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string folder = root + name + '/';
        struct stat info;
        // Only our own private folders, never a link someone put there.
        if (::lstat(folder.substr(0, folder.size() - 1).c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
            info.st_uid != ::getuid() || (info.st_mode & 0077) != 0)
            continue;
        std::ifstream record(folder + kInstallerProcessFile);
        if (!record) {
            // No installer started from it: the run that made it may have been killed.
            if (OwnerHasEnded(folder))
                RemovePrivateFolder(folder);
            continue;
        }
        long pid = 0;
        if (!(record >> pid) || pid <= 0)
            continue;
        if (!ProcessHasEnded(static_cast<pid_t>(pid)))
            continue; // the installer still runs
        RemovePrivateFolder(folder);
    }
}
