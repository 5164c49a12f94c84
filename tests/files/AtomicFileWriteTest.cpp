#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "files/AtomicFileWrite.h"
#include "support/FileSizeLimit.h"
#include "support/SyncWatcher.h"
#include "support/TempDir.h"

namespace {

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Refuses the syncs of folders while it lives.
class FolderSyncsRefused
{
public:
    explicit FolderSyncsRefused(int error)
        : _refusal([error](int fd) {
              struct stat info;
              return ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) ? error : 0;
          })
    {
        g_syncRefusal.store(&_refusal);
    }
    ~FolderSyncsRefused() { g_syncRefusal.store(nullptr); }

private:
    std::function<int(int)> _refusal;
};

// The write's every failure reaches its caller with the system's reason,
// the folder's sync too: the file is in place then, but not yet safe from a
// power loss, so the caller hears of it instead of syncing again.
TEST(AtomicFileWriteTest, EveryFailureIsReportedWithTheSystemsReason)
{
    TempDir temp;
    temp.write("kept.txt", "old");
    struct Case {
        const char* what;
        std::string path;
        int refusedFolderSync;
        std::string failure;
        std::string leftBytes; // what the path holds afterwards ("-" for nothing)
    };
    const Case cases[] = {
        {"no name", temp.path() + "/", 0, "cannot write " + temp.path() + "/: " + std::strerror(EISDIR), "-"},
        {"no folder", temp.file("missing/a.txt"), 0,
         "cannot write " + temp.file("missing/a.txt") + ": " + std::strerror(ENOENT), "-"},
        {"folder sync refused", temp.file("kept.txt"), EIO,
         temp.file("kept.txt") + " is written, but its folder cannot be synced: " + std::strerror(EIO), "new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        files::Report report;
        bool written = false;
        {
            FolderSyncsRefused refused(c.refusedFolderSync);
            written = files::writeFileAtomically(c.path, "new", 3, &report);
        }
        EXPECT_FALSE(written);
        EXPECT_EQ(report.failureText(), c.failure);
        if (c.leftBytes != "-")
            EXPECT_EQ(ReadAll(c.path), c.leftBytes);
    }
    files::Report report;
    EXPECT_TRUE(files::writeFileAtomically(temp.file("kept.txt"), "newer", 5, &report));
    EXPECT_FALSE(report.failed());
    EXPECT_EQ(ReadAll(temp.file("kept.txt")), "newer");
}

// Every byte goes out or the call says why, and how far the file got: a
// writer that shows progress counts only what reached the disk.
TEST(WriteAllTest, WritesEveryByteOrSaysHowFarItGot)
{
    TempDir temp;
    const std::string bytes(100000, 'b');
    struct Case {
        rlim_t limit;
        bool whole;
        size_t written;
    };
    const Case cases[] = {{RLIM_INFINITY, true, bytes.size()}, {65536, false, 65536}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        const std::string path = temp.file("file");
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        size_t written = 0;
        bool whole = false;
        int error = 0;
        {
            ScopedFileSizeLimit limit(c.limit);
            whole = files::writeAll(fd, bytes.data(), bytes.size(), &written);
            error = errno;
        }
        ::close(fd);
        EXPECT_EQ(whole, c.whole);
        EXPECT_EQ(written, c.written);
        if (!c.whole) {
            EXPECT_EQ(error, EFBIG);
        }
        struct stat info;
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(size_t(info.st_size), c.written);
    }
}

} // namespace
