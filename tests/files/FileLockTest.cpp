// The one rule every lock file is taken by (open, lock, check the path still
// names the file, else again), beside holders that replace the file, and
// the nested storage locks a swap of their parent carries along.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "files/FileDescriptor.h"
#include "files/FolderTransaction.h"
#include "files/StorageLock.h"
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

// An update of `upd/sub/sub2` holds its lock while `upd` is swapped for a
// version without `sub/` (by an exchange, or by moving the old one aside
// where folders cannot be exchanged): the lock outlives the swap (the
// folders on its way are made for it), so a second update of the nested
// folder is refused; a lock file no one holds is not carried.
TEST(FileLockTest, ANestedLockOutlivesASwapOfItsParentForAVersionWithoutItsFolder)
{
    class NoExchange : public files::FileSystem
    {
    public:
        int exchange(const std::string&, const std::string&) override
        {
            errno = EINVAL;
            return -1;
        }
    } noExchange;
    for (files::FileSystem* disk : {static_cast<files::FileSystem*>(nullptr),
                                    static_cast<files::FileSystem*>(&noExchange)}) {
        SCOPED_TRACE(disk ? "moved aside" : "exchanged");
        TempDir temp;
        const std::string outer = temp.file("upd");
        const std::string inner = temp.file("upd/sub/sub2");
        temp.write("upd/sub/sub2/a", "1");
        temp.write("upd/gone/.left.update-lock", ""); // its holder ended long ago
        auto innerLock = std::make_unique<files::StorageUpdateLock>(inner);
        ASSERT_TRUE(innerLock->held());

        files::Report report;
        const files::Transactions transactions{disk, ""};
        {
            files::StorageUpdateLock outerLock(outer);
            files::FolderTransaction swap(outer, files::FolderTransaction::Kind::ReplaceWhole, "", transactions,
                                          report);
            ASSERT_TRUE(outerLock.held() && swap.begin()) << report.failureText();
            std::ofstream(swap.staging() + "/b") << "2";
            ASSERT_TRUE(swap.commit()) << report.failureText();
        }
        {
            files::StorageUpdateLock second(inner);
            EXPECT_FALSE(second.held()) << "a second update of the nested folder beside the first";
            EXPECT_EQ(second.error(), EWOULDBLOCK) << second.refusal();
        }
        EXPECT_FALSE(fs::exists(temp.file("upd/gone"))) << "a lock no one holds is not carried";
        innerLock.reset();
        EXPECT_TRUE(files::StorageUpdateLock(inner).held());
        EXPECT_EQ(fs::exists(temp.file("upd/sub/.sub2.update-lock")), false) << "let go, the lock file is removed";
        EXPECT_EQ(std::ifstream(temp.file("upd/b")).get(), '2');
    }
}

} // namespace file_lock_test
