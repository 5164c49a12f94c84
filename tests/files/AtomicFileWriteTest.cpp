#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "files/AtomicFileWrite.h"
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

} // namespace
