#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <filesystem>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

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

// The id of a process that has ended (and was reaped).
pid_t EndedProcess()
{
    const pid_t child = ::fork();
    if (child == 0)
        _exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// A write clears what killed writers of its own file left beside it, and
// nothing else: whatever else is named like a temporary (a player's
// "notes.txt.tmp-<n>-1" or ".cache.tmp-<n>-0", another file's leftovers)
// stays whole, also when a later write of another file in that folder
// comes. A long name's temporaries are its own cut name with its digest;
// another long name cut alike is another file's.
TEST(AtomicFileWriteTest, AWriteClearsOnlyItsOwnFilesLeftovers)
{
    TempDir temp;
    const std::string ended = std::to_string(EndedProcess());
    const std::string longName = std::string(240, 'l') + ".xml";
    const std::string otherLongName = std::string(240, 'l') + ".dat";
    const struct {
        std::string name;
        bool kept;
    } entries[] = {
        {"notes.txt.tmp-" + ended + "-1", true},
        {"thesis.odt.tmp-" + ended + "-1", true},
        {"draft.tmp-" + ended + "-2", true},
        {".cache.tmp-" + ended + "-0", true},
        {".settings.xml.bak.tmp-" + ended + "-0", true},
        {".old-settings.xml.tmp-" + ended + "-0", true},
        {files::hiddenNameBeside(otherLongName, ".tmp-" + ended + "-0"), true},
        {".settings.xml.tmp-1-0", true}, // a live writer's
        {".settings.xml.tmp-" + ended + "-0", false},
        {"settings.xml.tmp-" + ended + "-1", false}, // as earlier versions named them
        {files::hiddenNameBeside(longName, ".tmp-" + ended + "-7"), false},
    };
    for (const auto& entry : entries)
        temp.write(entry.name, "the bytes of " + entry.name);

    for (const std::string& name : {std::string("settings.xml"), longName, std::string("another.txt")}) {
        files::Report report;
        EXPECT_TRUE(files::writeFileAtomically(temp.file(name), "new", 3, &report)) << report.failureText();
        EXPECT_EQ(ReadAll(temp.file(name)), "new");
    }

    for (const auto& entry : entries) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(std::filesystem::exists(temp.file(entry.name)), entry.kept);
        if (entry.kept) {
            EXPECT_EQ(ReadAll(temp.file(entry.name)), "the bytes of " + entry.name);
        }
    }
}

// A failed write names the call that failed with its file, besides the
// file it could not write: the temporary's open, its sync, its rename, the
// folder's sync. No temporary is left.
TEST(AtomicFileWriteTest, AFailureNamesTheCallThatFailed)
{
    TempDir temp;
    temp.write("a folder/inside.txt", "x");
    const std::string temporary = "\\.[a-z .]+\\.tmp-[0-9]+-[0-9]+";
    struct Case {
        const char* what;
        std::string path;
        bool folderSync; // the sync refused is the folder's, not the file's
        int refusedSync;
        int error;
        std::string call; // a regular expression
    };
    const Case cases[] = {
        {"the temporary's open", temp.file("missing/a.txt"), false, 0, ENOENT,
         "open " + temp.file("missing/") + temporary},
        {"the file's sync", temp.file("a.txt"), false, EIO, EIO, "fsync " + temp.path() + "/" + temporary},
        {"the rename", temp.file("a folder"), false, 0, EISDIR,
         "rename " + temp.path() + "/" + temporary + " to " + temp.file("a folder")},
        {"the folder's sync", temp.file("b.txt"), true, EIO, EIO, "fsync " + temp.path()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        files::Report report;
        std::function<int(int)> refusal = [&c](int fd) {
            struct stat info;
            return ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) == c.folderSync ? c.refusedSync : 0;
        };
        g_syncRefusal.store(&refusal);
        EXPECT_FALSE(files::writeFileAtomically(c.path, "new", 3, &report));
        g_syncRefusal.store(nullptr);
        EXPECT_EQ(report.error, c.error);
        EXPECT_TRUE(std::regex_match(report.call, std::regex(c.call))) << report.call << "\n" << c.call;
        for (const auto& entry : std::filesystem::directory_iterator(temp.path()))
            EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
    }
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
