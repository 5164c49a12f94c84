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

// The start lock's folder is one for every launch of the user, whatever its
// environment: "<home>/.cache/Wendrel/", made 0700 by the launcher, so a
// runtime folder or a cache folder named or not, and a ~/.cache others may
// write in, all lead to the same lock. A Wendrel folder that is not the
// user's own (others may write in it, a link) is refused, saying why.
TEST(InstallerStartLockTest, ItsFolderIsTheSameForEveryLaunchOfTheUser)
{
    TempDir temp;
    const std::string runtime = temp.path() + "/runtime";
    const std::string cacheHome = temp.path() + "/cache";
    const std::string home = temp.path() + "/home";
    const std::string cache = home + "/.cache";
    const std::string folder = cache + "/Wendrel";
    ASSERT_EQ(::mkdir(home.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(cacheHome.c_str(), 0700), 0);
    struct Case {
        const char* name;
        bool runtimeFolder;  // XDG_RUNTIME_DIR set
        bool cacheHomeSet;   // XDG_CACHE_HOME set
        mode_t cacheMode;    // of ~/.cache; 0: missing
        const char* wendrel; // what is at ~/.cache/Wendrel first: "", "folder 0777", "link"
        std::string why;     // the start of the refusal; "" when the folder is taken
    };
    const Case cases[] = {
        {"a runtime folder", true, false, 0, "", ""},
        {"no runtime folder", false, false, 0, "", ""},
        {"a cache folder named", true, true, 0, "", ""},
        {"a cache folder named, no runtime folder", false, true, 0, "", ""},
        {"a ~/.cache others of its group may write in", false, false, 0775, "", ""},
        {"a ~/.cache anyone may write in", true, false, 0777, "", ""},
        {"a Wendrel folder others may write in", false, false, 0700, "folder 0777", folder + " is a folder owned by "},
        {"a link at the Wendrel folder", false, false, 0700, "link", folder + " is a symbolic link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(cache);
        if (c.cacheMode != 0) {
            ASSERT_EQ(::mkdir(cache.c_str(), 0700), 0);
            ASSERT_EQ(::chmod(cache.c_str(), c.cacheMode), 0);
        }
        if (std::string(c.wendrel) == "folder 0777") {
            ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
            ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
        } else if (std::string(c.wendrel) == "link") {
            ASSERT_EQ(::symlink(runtime.c_str(), folder.c_str()), 0);
        }
        ScopedVariable runtimeVariable("XDG_RUNTIME_DIR", c.runtimeFolder ? runtime.c_str() : nullptr);
        ScopedVariable cacheVariable("XDG_CACHE_HOME", c.cacheHomeSet ? cacheHome.c_str() : nullptr);
        ScopedVariable homeVariable("HOME", home.c_str());

        std::string why;
        const std::string found = GetStartLockFolder(&why);

        if (c.why.empty()) {
            EXPECT_EQ(found, folder + "/") << why;
            EXPECT_EQ(launcher_test::ModeOf(folder), 0700u);
            if (c.cacheMode == 0) {
                EXPECT_EQ(launcher_test::ModeOf(cache), 0700u) << "a cache folder it made";
            }
        } else {
            EXPECT_EQ(found, "");
            EXPECT_EQ(why.rfind(c.why, 0), 0u) << why;
        }
    }
}

// When the start lock's folder cannot be had, the line names the lock file
// with its folder, so the user knows where to look.
TEST(InstallerStartLockTest, TheLineOfALockNotTakenNamesItsFolder)
{
    TempDir temp;
    const std::string home = temp.path() + "/home";
    const std::string cache = home + "/.cache";
    const std::string lock = cache + "/Wendrel/" + CInstallerStartLock::FormatLockName();
    ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
    const struct {
        const char* name;
        const char* cache;   // what is at ~/.cache: "file", or "link" (a folder with a link at Wendrel)
        std::string refusal; // the start of what the line says in brackets
    } cases[] = {
        {"a file at ~/.cache", "file", "mkdir " + cache + "/Wendrel: " + std::strerror(ENOTDIR)},
        {"a link at the Wendrel folder", "link", cache + "/Wendrel is a symbolic link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(cache);
        if (std::string(c.cache) == "file") {
            launcher_test::WriteFile(cache, "");
        } else {
            ASSERT_EQ(::mkdir(cache.c_str(), 0700), 0);
            ASSERT_EQ(::symlink(temp.path().c_str(), (cache + "/Wendrel").c_str()), 0);
        }
        ScopedVariable homeVariable("HOME", home.c_str());

        ::testing::internal::CaptureStderr();
        bool held;
        {
            CInstallerStartLock startLock;
            held = startLock.Held();
        }
        const std::string err = ::testing::internal::GetCapturedStderr();

        EXPECT_FALSE(held);
        EXPECT_NE(err.find("-----Wendrel: cannot lock " + lock + " (" + c.refusal), std::string::npos) << err;
    }
}
