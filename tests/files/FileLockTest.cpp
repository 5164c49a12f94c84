// The one rule every lock file is taken by (open, lock, check the path still
// names the file, else again), beside holders that replace the file, and
// the nested storage locks a swap of their parent carries along.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "files/FileDescriptor.h"
#include "files/FolderTransaction.h"
#include "files/StorageLock.h"
#include "support/PausedUpdate.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace file_lock_test {

// A holder that keeps the lock file at `path` held while it replaces it
// again and again: each round a new file is locked and renamed over the
// path before the old one is let go, so the path always names a held file.
// A round ends only once a waiter opened the new file (seen through
// inotify): every replacement is one the waiter met.
class ReplacingHolder
{
public:
    explicit ReplacingHolder(std::string path) : _path(std::move(path)), _watch(::inotify_init1(IN_CLOEXEC)) {}

    // Takes the first file, watched for the waiter's open.
    bool take()
    {
        _held.reset(lockedFile(_path));
        return _held.valid() && (_watched = ::inotify_add_watch(_watch.get(), _path.c_str(), IN_OPEN)) >= 0;
    }
    // True once the waiter opened the file the path names (other events, as
    // the end of an earlier watch, are passed over).
    bool waiterOpened()
    {
        bool opened = false;
        pollfd ready{_watch.get(), POLLIN, 0};
        alignas(inotify_event) char events[4096];
        // Generous: the waiter opens at once, on a machine at any load.
        while (!opened && ::poll(&ready, 1, 60000) == 1) {
            const ssize_t got = ::read(_watch.get(), events, sizeof events);
            for (ssize_t at = 0; got > 0 && at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                opened = opened || (event->wd == _watched && (event->mask & IN_OPEN) != 0);
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
            if (got <= 0)
                break;
        }
        ::inotify_rm_watch(_watch.get(), _watched);
        return opened;
    }
    // One replacement, the new file watched before the old one is let go.
    bool replace()
    {
        const std::string next = _path + ".next";
        files::FileDescriptor file(lockedFile(next));
        if (!file.valid() || ::rename(next.c_str(), _path.c_str()) != 0 ||
            (_watched = ::inotify_add_watch(_watch.get(), _path.c_str(), IN_OPEN)) < 0)
            return false;
        _held.reset(file.release());
        return true;
    }
    // Lets go as a holder does: the file removed, then unlocked.
    void letGo()
    {
        ::unlink(_path.c_str());
        _held.reset();
    }

private:
    static int lockedFile(const std::string& path)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    std::string _path;
    files::FileDescriptor _watch;
    files::FileDescriptor _held;
    int _watched = -1;
};

// A waiter beside a holder that replaces the lock file more often than the
// tries a lock makes without a wait (eight), within the waiter's wait: the
// waiter keeps trying and takes the lock once the holder lets go, instead of
// giving up while its wait still runs.
TEST(FileLockTest, AWaiterBesideAHolderReplacingTheFileTakesItOnceLetGo)
{
    constexpr int kReplacements = 12;
    TempDir temp;
    const std::string path = temp.file("record.lock");
    ReplacingHolder holder(path);
    ASSERT_TRUE(holder.take());
    std::promise<int> taken;
    auto outcome = taken.get_future();
    std::thread waiter([&] {
        files::FileLock lock(path, 120000);
        taken.set_value(lock.held() ? 0 : lock.error());
    });
    int met = 0;
    while (holder.waiterOpened() && met < kReplacements &&
           outcome.wait_for(std::chrono::seconds(0)) != std::future_status::ready && holder.replace())
        ++met;
    holder.letGo();
    waiter.join();
    EXPECT_EQ(met, kReplacements) << "the waiter met every replacement";
    EXPECT_EQ(outcome.get(), 0) << "0: taken once let go; EWOULDBLOCK: given up while its wait ran";
}

// A file system that cannot exchange two folders in one rename.
class NoExchange : public files::FileSystem
{
public:
    int exchange(const std::string&, const std::string&) override
    {
        errno = EINVAL;
        return -1;
    }
};

// An update of `<root>/upd` that puts in its place a version holding only
// `b` (through `disk`, the real one for nullptr); "" once committed, else why not.
std::string swapInVersionWithoutSub(const std::string& root, files::FileSystem* disk)
{
    files::Report report;
    const files::Transactions transactions{disk, ""};
    files::StorageUpdateLock outerLock(root + "/upd");
    files::FolderTransaction swap(root + "/upd", files::FolderTransaction::Kind::ReplaceWhole, "", transactions,
                                  report);
    if (!outerLock.held())
        return "cannot lock upd: " + outerLock.refusal();
    if (!swap.begin())
        return "cannot begin: " + report.failureText();
    std::ofstream(swap.staging() + "/b") << "2";
    if (!swap.commit())
        return "cannot commit: " + report.failureText();
    return "";
}

// This process holds the lock of `<root>/upd/sub/sub2` while `swap` puts a
// version of `upd` without `sub/` in its place: the lock outlives the swap
// (the folders on its way are made for it), so a second update of the
// nested folder is refused; a lock file no one holds is not carried.
void expectNestedLockOutlivesSwap(const std::string& root, const std::function<std::string()>& swap)
{
    const std::string inner = root + "/upd/sub/sub2";
    fs::create_directories(inner);
    fs::create_directories(root + "/upd/gone");
    std::ofstream(inner + "/a") << "1";
    std::ofstream(root + "/upd/gone/.left.update-lock"); // its holder ended long ago
    auto innerLock = std::make_unique<files::StorageUpdateLock>(inner);
    ASSERT_TRUE(innerLock->held()) << innerLock->refusal();

    ASSERT_EQ(swap(), "");

    {
        files::StorageUpdateLock second(inner);
        EXPECT_FALSE(second.held()) << "a second update of the nested folder beside the first";
        EXPECT_EQ(second.error(), EWOULDBLOCK) << second.refusal();
    }
    EXPECT_FALSE(fs::exists(root + "/upd/gone")) << "a lock no one holds is not carried";
    innerLock.reset();
    EXPECT_TRUE(files::StorageUpdateLock(inner).held());
    EXPECT_EQ(fs::exists(root + "/upd/sub/.sub2.update-lock"), false) << "let go, the lock file is removed";
    EXPECT_EQ(std::ifstream(root + "/upd/b").get(), '2');
}

// An update of `upd/sub/sub2` holds its lock while `upd` is swapped for a
// version without `sub/` (by an exchange, or by moving the old one aside
// where folders cannot be exchanged).
TEST(FileLockTest, ANestedLockOutlivesASwapOfItsParentForAVersionWithoutItsFolder)
{
    NoExchange noExchange;
    for (files::FileSystem* disk : {static_cast<files::FileSystem*>(nullptr),
                                    static_cast<files::FileSystem*>(&noExchange)}) {
        SCOPED_TRACE(disk ? "moved aside" : "exchanged");
        TempDir temp;
        expectNestedLockOutlivesSwap(temp.path(), [&] { return swapInVersionWithoutSub(temp.path(), disk); });
    }
}

// Output and exit status of a shell command.
std::string commandOutput(const std::string& command, int* status)
{
    std::string output;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) {
        *status = -1;
        return "cannot run " + command;
    }
    char buffer[512];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    *status = ::pclose(pipe);
    return output;
}

// A btrfs file system on a loop device, mounted for the test's life; why
// not, where it cannot be made or mounted here.
class BtrfsDisk
{
public:
    BtrfsDisk()
    {
        const std::string image = _temp.file("disk.img");
        fs::create_directories(mountPoint());
        std::ofstream{image};
        if (::truncate(image.c_str(), 256 << 20) != 0) { // sparse: a few MB are written
            _whyNot = "cannot make " + image + ": " + std::strerror(errno);
            return;
        }
        int status = 0;
        const std::string made = commandOutput("mkfs.btrfs -q " + image, &status);
        if (status != 0) {
            _whyNot = "mkfs.btrfs (of btrfs-progs) cannot make a file system: " + made;
            return;
        }
        const std::string mounted = commandOutput("mount -o loop " + image + " " + mountPoint(), &status);
        if (status != 0) {
            _whyNot = "cannot mount a loop device: " + mounted;
            return;
        }
        _mounted = true;
    }
    ~BtrfsDisk()
    {
        if (_mounted && ::umount2(mountPoint().c_str(), 0) != 0)
            ::umount2(mountPoint().c_str(), MNT_DETACH);
    }
    BtrfsDisk(const BtrfsDisk&) = delete;
    BtrfsDisk& operator=(const BtrfsDisk&) = delete;

    const std::string& whyNot() const { return _whyNot; }
    std::string mountPoint() const { return _temp.file("mounted"); }

private:
    TempDir _temp;
    std::string _whyNot;
    bool _mounted = false;
};

// The same on btrfs, whose files have other device numbers than the
// kernel's list of locks gives them.
TEST(FileLockTest, ANestedLockOutlivesASwapOfItsParentOnBtrfs)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a loop device";
    BtrfsDisk disk;
    if (!disk.whyNot().empty())
        GTEST_SKIP() << disk.whyNot();
    expectNestedLockOutlivesSwap(disk.mountPoint(),
                                 [&] { return swapInVersionWithoutSub(disk.mountPoint(), nullptr); });
}

// Runs `part` in a process of a PID namespace of its own, with its own
// /proc (as in a container or a sandbox, which shows no process outside
// it); its exit status, or -1.
int exitInOwnPidNamespace(const std::function<int()>& part)
{
    const pid_t child = forkWhenQuiet();
    if (child == 0) {
        if (::unshare(CLONE_NEWPID | CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit(100);
        const pid_t first = ::fork(); // the namespace's first process
        if (first == 0) {
            if (::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
                ::_exit(101);
            ::_exit(part());
        }
        ::_exit(first > 0 ? paused_update::exitOf(first, 60) & 0xff : 102);
    }
    return child > 0 ? paused_update::exitOf(child, 90) : -1;
}

// The same with the swap made in a PID namespace of its own (a sandboxed
// program), where the locks of processes outside are not listed.
TEST(FileLockTest, ANestedLockOutlivesASwapMadeInAnotherPidNamespace)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a PID namespace and mount its /proc";
    if (const int status = exitInOwnPidNamespace([] { return 0; }); status != 0)
        GTEST_SKIP() << "cannot make a PID namespace with its own /proc here (" << status << ")";
    TempDir temp;
    expectNestedLockOutlivesSwap(temp.path(), [&] {
        std::string failure;
        const int status = exitInOwnPidNamespace([&] {
            const std::string why = swapInVersionWithoutSub(temp.path(), nullptr);
            std::ofstream(temp.file("swap-failure")) << why;
            return why.empty() ? 0 : 1;
        });
        std::ifstream written(temp.file("swap-failure"));
        std::getline(written, failure);
        ::unlink(temp.file("swap-failure").c_str());
        return status == 0 ? std::string()
                           : "the swap in its own namespace ended " + std::to_string(status) + ": " + failure;
    });
}

// "root (uid 0)": the owner as the lines name it.
std::string ownerNamed(uid_t uid)
{
    const passwd* entry = ::getpwuid(uid);
    return (entry ? std::string(entry->pw_name) + " " : "") + "(uid " + std::to_string(uid) + ")";
}

// A FIFO at a lock file's path (one any user may make where a lock file
// goes) holds no one: each lock refuses it at once, within its wait, in a
// line naming it, its owner and its mode, instead of an open that waits
// for a writer for ever.
TEST(FileLockTest, AFifoAtALocksPathIsRefusedAtOnceAndNamed)
{
    TempDir temp;
    const std::string storage = temp.file("storage");
    const std::string record = temp.file(files::kStorageRecordFileName);
    struct Case
    {
        const char* name;
        std::string path;
        std::function<std::string()> lock; // what the user is told
    };
    const Case cases[] = {
        {"a storage folder's lock", temp.file(".storage.update-lock"),
         [&] {
             files::StorageUpdateLock lock(storage);
             return lock.held() ? "held" : lock.refusal();
         }},
        {"the lock of the record of storage folders", record + ".lock",
         [&] {
             temp.write("incoming/a", "1");
             files::Report report;
             const bool merged = files::mergeInto(temp.file("incoming"), storage, "",
                                                  files::Transactions{nullptr, record}, report);
             std::string notes;
             for (const std::string& note : report.notes)
                 notes += note + "\n";
             return (merged ? "" : "not merged: " + report.failureText() + "\n") + notes;
         }},
        {"a lock waited for", temp.file("waited.lock"),
         [&] {
             files::FileLock lock(temp.file("waited.lock"), 20000);
             return lock.held() ? "held" : lock.refusal();
         }},
        {"a lock of this user's own", temp.file("own.lock"),
         [&] {
             files::FileLock lock(temp.file("own.lock"), 20000, files::LockFileOwner::ThisUser);
             return lock.held() ? "held" : lock.refusal();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(storage);
        ASSERT_EQ(::mkfifo(c.path.c_str(), 0600), 0);
        ASSERT_EQ(::chmod(c.path.c_str(), 0644), 0);
        std::promise<std::string> told;
        auto refusal = told.get_future();
        std::thread taker([&] { told.set_value(c.lock()); });
        // Generous: the bound of the longest wait (30 s) on a loaded machine.
        const bool refused = refusal.wait_for(std::chrono::seconds(90)) == std::future_status::ready;
        if (!refused) // a writer lets a taker stuck in its open go on
            files::FileDescriptor writer(::open(c.path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
        taker.join();
        EXPECT_TRUE(refused) << "the taker waited for a writer of the FIFO";
        EXPECT_NE(refusal.get().find(c.path + " is a FIFO owned by " + ownerNamed(::geteuid()) +
                                     " with mode 0644, not a regular file"),
                  std::string::npos);
        ::unlink(c.path.c_str());
    }
}

// A storage folder's lock file another user left (not held), which the
// player may not open (mode 0600): the update is refused in a line naming
// its owner and mode, not with a bare "Permission denied". Run as root,
// the update runs as "nobody" in a child, since root may open any file.
TEST(FileLockTest, AStorageLockAnotherUserLeftThatThePlayerMayNotOpenIsNamed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to leave a lock file of another user";
    constexpr uid_t kNobody = 65534;
    TempDir temp;
    const std::string storage = temp.file("storage");
    fs::create_directories(storage);
    const std::string lockFile = temp.write(".storage.update-lock", "");
    ASSERT_EQ(::chmod(lockFile.c_str(), 0600), 0);
    // The folders are the player's; the lock file stays root's.
    ASSERT_EQ(::chown(temp.path().c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chown(storage.c_str(), kNobody, kNobody), 0);
    int told[2];
    ASSERT_EQ(::pipe(told), 0);
    const pid_t child = forkWhenQuiet();
    if (child == 0) {
        ::close(told[0]);
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
            ::setresuid(kNobody, kNobody, kNobody) != 0)
            _exit(10);
        if (::access(storage.c_str(), W_OK) != 0)
            _exit(11); // the temporary folder is out of the player's reach
        files::StorageUpdateLock lock(storage);
        const std::string refusal = lock.held() ? "held" : lock.refusal();
        _exit(::write(told[1], refusal.data(), refusal.size()) == ssize_t(refusal.size()) ? 0 : 12);
    }
    ASSERT_GT(child, 0);
    ::close(told[1]);
    std::string refusal;
    char buffer[512];
    for (ssize_t n; (n = ::read(told[0], buffer, sizeof buffer)) > 0;)
        refusal.append(buffer, size_t(n));
    ::close(told[0]);
    const int exit = paused_update::exitOf(child, 20);
    if (exit == 11)
        GTEST_SKIP() << "the player cannot reach " << temp.path();
    ASSERT_EQ(exit, 0);
    EXPECT_EQ(refusal, "cannot lock the storage folder: " + lockFile +
                           " is owned by root (uid 0) with mode 0600: Permission denied");
    EXPECT_TRUE(fs::exists(lockFile)) << "another user's file is left where it is";
}

} // namespace file_lock_test
