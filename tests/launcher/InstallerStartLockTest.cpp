// The launchers' start lock beside another launcher that holds it while it
// replaces the lock file again and again.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "launcher/InstallerFiles.h"
#include "support/TempDir.h"

namespace {

// flock'ed file at `path`, made anew; -1 when it cannot be.
int LockedNewFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

// Another launcher holds the start lock and replaces its file every 50 ms
// (the new file held before the old one is let go): a launch waits its bound
// in all (10 s; 2 s here), not its bound anew at each replacement, then goes
// on without it, saying so.
TEST(InstallerStartLockTest, TheWaitIsOneBoundInAllHoweverOftenTheFileIsReplaced)
{
    TempDir temp;
    const std::string root = temp.path() + "/";
    const std::string path = root + CInstallerStartLock::FormatLockName();
    std::atomic<bool> stop{false};
    std::atomic<int> holding{-1};  // -1 not yet, 0 failed, 1 held
    std::thread holder([&] {
        int held = LockedNewFile(path);
        holding = held >= 0 ? 1 : 0;
        // At most 25 s: a launch that waits longer is told apart by its time.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(25);
        while (held >= 0 && !stop && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const int next = LockedNewFile(path + ".next");
            if (next < 0 || ::rename((path + ".next").c_str(), path.c_str()) != 0)
                break;
            ::close(held);
            held = next;
        }
        ::unlink(path.c_str());
        ::close(held);
    });
    while (holding < 0)
        std::this_thread::yield();
    if (holding == 0) {
        holder.join();
        FAIL() << "cannot hold " << path;
    }

    ::testing::internal::CaptureStderr();
    const auto began = std::chrono::steady_clock::now();
    { CInstallerStartLock lock(root, 2000); }
    const auto waited = std::chrono::steady_clock::now() - began;
    const std::string err = ::testing::internal::GetCapturedStderr();
    stop = true;
    holder.join();

    EXPECT_GE(waited, std::chrono::seconds(2));
    EXPECT_LT(waited, std::chrono::seconds(20)) << "2 s in all";
    EXPECT_NE(err.find("-----Wendrel: another launcher has held " + path +
                       " for 2 s; going on without it, two launchers may start installers together----"),
              std::string::npos)
        << err;
}
