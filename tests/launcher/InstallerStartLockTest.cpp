// The launchers' start lock beside another launcher that holds it while it
// replaces the lock file again and again, and the folder it is kept in.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "LauncherFixture.h"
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

namespace {

// Sets an environment variable (unsets it for nullptr) for one scope.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : m_name(name)
    {
        const char* old = std::getenv(name);
        m_had = old != nullptr;
        if (old)
            m_old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedVariable()
    {
        if (m_had)
            ::setenv(m_name, m_old.c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had = false;
    std::string m_old;
};

}  // namespace

// The start lock's folder is one only this user may write in: the runtime
// folder when it is the user's with mode 0700, else the cache folder (made
// 0700 when missing), never one another user owns or others may write in.
TEST(InstallerStartLockTest, ItsFolderIsOneOnlyThisUserMayWriteIn)
{
    TempDir temp;
    const std::string runtime = temp.path() + "/runtime";
    const std::string cache = temp.path() + "/cache";
    const std::string home = temp.path() + "/home";
    ASSERT_EQ(::mkdir(home.c_str(), 0755), 0);
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* name;
        mode_t runtimeMode;  // 0: no XDG_RUNTIME_DIR
        bool runtimeOfAnotherUser;
        bool cacheHome;      // XDG_CACHE_HOME set, else $HOME/.cache
        mode_t cacheMode;    // 0: missing
        std::string folder;  // "" for none
    };
    const Case cases[] = {
        {"the runtime folder", 0700, false, true, 0, runtime + "/"},
        {"a runtime folder others may use", 0755, false, true, 0, cache + "/"},
        {"another user's runtime folder", 0700, true, true, 0, cache + "/"},
        {"no runtime folder, no cache home", 0, false, false, 0, home + "/.cache/"},
        {"a cache folder of this user's", 0, false, true, 0755, cache + "/"},
        {"a cache folder others may write in", 0, false, true, 0777, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.runtimeOfAnotherUser && !root)
            continue;  // only root makes another user's folder
        std::filesystem::remove_all(runtime);
        std::filesystem::remove_all(cache);
        std::filesystem::remove_all(home + "/.cache");
        if (c.runtimeMode != 0) {
            ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
            ASSERT_EQ(::chmod(runtime.c_str(), c.runtimeMode), 0);
            if (c.runtimeOfAnotherUser) {
                ASSERT_EQ(::chown(runtime.c_str(), 65534, 65534), 0);
            }
        }
        if (c.cacheMode != 0) {
            ASSERT_EQ(::mkdir(cache.c_str(), 0700), 0);
            ASSERT_EQ(::chmod(cache.c_str(), c.cacheMode), 0);
        }
        ScopedVariable runtimeVariable("XDG_RUNTIME_DIR", c.runtimeMode != 0 ? runtime.c_str() : nullptr);
        ScopedVariable cacheVariable("XDG_CACHE_HOME", c.cacheHome ? cache.c_str() : nullptr);
        ScopedVariable homeVariable("HOME", home.c_str());

        std::string why;
        const std::string folder = GetStartLockFolder(&why);

        EXPECT_EQ(folder, c.folder) << why;
        if (c.folder.empty()) {
            EXPECT_EQ(why.rfind(cache + " is a folder owned by ", 0), 0u) << why;
            const std::string end = " with mode 0777, not a folder only this user may write in";
            EXPECT_TRUE(why.size() > end.size() && why.compare(why.size() - end.size(), end.size(), end) == 0)
                << why;
        } else if (c.cacheMode == 0 && c.folder != runtime + "/") {
            EXPECT_EQ(launcher_test::ModeOf(c.folder), 0700u) << "a cache folder it made";
        }
    }
}
