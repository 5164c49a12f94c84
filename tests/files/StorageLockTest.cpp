#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "files/FolderTransaction.h"
#include "files/StorageLock.h"
#include "files/StorageRecord.h"
#include "support/QuietFork.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

std::string ContentsOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> EntriesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Every file below a folder with its bytes.
std::map<std::string, std::string> FilesOf(const std::string& root)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), root).string()] = ContentsOf(entry.path().string());
    return files;
}

void WriteFiles(const TempDir& temp, const std::string& folder, const std::map<std::string, std::string>& files)
{
    for (const auto& [path, bytes] : files)
        temp.write(folder + "/" + path, bytes);
}

// The exit status of a child, waited for at most `seconds`; -1 (the child
// killed) when it has not ended by then.
int ExitOf(pid_t child, int seconds)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= giveUp) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool BeginUpdate(const std::string& storage, files::FolderTransaction::Kind kind,
                 std::unique_ptr<files::StorageUpdateLock>& lock, std::unique_ptr<files::FolderTransaction>& transaction,
                 files::Report& report)
{
    static const files::Transactions transactions;
    lock = std::make_unique<files::StorageUpdateLock>(storage);
    transaction = std::make_unique<files::FolderTransaction>(storage, kind, "", transactions, report);
    return lock->held() && transaction->begin();
}

} // namespace

// Updates of `w/` and of `w/sub/` run side by side, whichever began first:
// neither waits for the other nor is refused by it.
TEST(StorageUpdateLockTest, NestedFoldersUpdateSideBySide)
{
    using Kind = files::FolderTransaction::Kind;
    TempDir temp;
    const std::string outer = temp.file("w");
    const std::string inner = temp.file("w/sub");
    fs::create_directories(inner);

    {
        std::unique_ptr<files::StorageUpdateLock> innerLock, outerLock;
        std::unique_ptr<files::FolderTransaction> innerUpdate, outerUpdate;
        files::Report report;
        ASSERT_TRUE(BeginUpdate(inner, Kind::Merge, innerLock, innerUpdate, report)) << report.failureText();
        EXPECT_TRUE(BeginUpdate(outer, Kind::ReplaceWhole, outerLock, outerUpdate, report))
            << "the outer update beside a running inner one: " << outerLock->refusal() << report.failureText();
    }

    std::unique_ptr<files::StorageUpdateLock> outerLock;
    std::unique_ptr<files::FolderTransaction> outerUpdate;
    files::Report report;
    ASSERT_TRUE(BeginUpdate(outer, Kind::Merge, outerLock, outerUpdate, report)) << report.failureText();
    const pid_t child = forkWhenQuiet();
    if (child == 0) {
        std::unique_ptr<files::StorageUpdateLock> innerLock;
        std::unique_ptr<files::FolderTransaction> innerUpdate;
        files::Report innerReport;
        _exit(BeginUpdate(inner, Kind::Merge, innerLock, innerUpdate, innerReport) ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    // Generous: the inner update begins at once, or never when it waits.
    EXPECT_EQ(ExitOf(child, 20), 0) << "the inner update beside a running outer one, in another process";
}

// The lock belongs to the path: a folder swapped into the storage folder's
// place while one update holds the lock is not free for another, and the
// lock leaves nothing behind once let go.
TEST(StorageUpdateLockTest, ASwapLeavesTheLockWithThePath)
{
    TempDir temp;
    const std::string storage = temp.file("storage");
    fs::create_directories(temp.file("fresh"));
    auto holder = std::make_unique<files::StorageUpdateLock>(storage);
    ASSERT_TRUE(holder->held());
    ASSERT_EQ(::renameat2(AT_FDCWD, temp.file("fresh").c_str(), AT_FDCWD, storage.c_str(), RENAME_EXCHANGE), 0);
    {
        files::StorageUpdateLock second(storage);
        EXPECT_FALSE(second.held()) << "a second update of the swapped folder";
        EXPECT_EQ(second.refusal(), "another update of the storage folder is running");
    }
    holder.reset();
    EXPECT_TRUE(files::StorageUpdateLock(storage).held());
    EXPECT_EQ(EntriesIn(temp.path()), (std::vector<std::string>{"fresh", "storage"}));
}

// One holder at a time, whether the other try comes from this process or
// another; the lock goes with its holder.
TEST(StorageUpdateLockTest, OneHolderAtATimeAcrossProcesses)
{
    TempDir temp;
    const std::string storage = temp.file("storage");
    auto first = std::make_unique<files::StorageUpdateLock>(storage);
    ASSERT_TRUE(first->held()) << "the storage folder is made when missing";
    {
        files::StorageUpdateLock second(storage + "/");
        EXPECT_FALSE(second.held());
        EXPECT_EQ(second.error(), EWOULDBLOCK);
    }
    const pid_t child = fork();
    if (child == 0)
        _exit(files::StorageUpdateLock(storage).held() ? 1 : 0);
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another process is kept out too";
    first.reset();
    EXPECT_TRUE(files::StorageUpdateLock(storage).held());
    EXPECT_FALSE(files::StorageUpdateLock(temp.file("missing/storage")).held());
}

// Two processes write storage folders down in one record at once: every
// folder is in it afterwards.
TEST(StorageRecordTest, TwoProcessesRecordingFoldersKeepEveryOne)
{
    constexpr int kProcesses = 2;
    constexpr int kFoldersEach = 20;
    TempDir temp;
    TempDir writable;
    const std::string record = writable.file(files::kStorageRecordFileName);
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    std::vector<pid_t> children;
    for (int process = 0; process < kProcesses; ++process) {
        const std::string parent = "p" + std::to_string(process);
        fs::create_directories(temp.file(parent));
        const pid_t child = forkWhenQuiet();
        if (child == 0) {
            ::close(start[1]);
            char go;
            if (::read(start[0], &go, 1) != 0) // both begin once the pipe closes
                _exit(2);
            const files::Transactions transactions{nullptr, record};
            for (int i = 0; i < kFoldersEach; ++i) {
                const std::string name = parent + "/s" + std::to_string(i);
                temp.write(name + "-in/file", "x");
                files::Report report;
                files::FolderTransaction merge(temp.file(name), files::FolderTransaction::Kind::Merge, "",
                                               transactions, report);
                if (!merge.beginWith(temp.file(name + "-in")) || !report.notes.empty())
                    _exit(1);
            }
            _exit(0);
        }
        ASSERT_GT(child, 0);
        children.push_back(child);
    }
    ::close(start[0]);
    ::close(start[1]);
    for (pid_t child : children)
        EXPECT_EQ(ExitOf(child, 60), 0);

    std::vector<files::RecordedFolder> recorded;
    ASSERT_TRUE(files::decodeRecord(ContentsOf(record), recorded));
    std::vector<std::string> storages, expected;
    for (const files::RecordedFolder& folder : recorded)
        storages.push_back(folder.storage + (folder.work.empty() ? "" : " in " + folder.work));
    for (int process = 0; process < kProcesses; ++process)
        for (int i = 0; i < kFoldersEach; ++i)
            expected.push_back(temp.file("p" + std::to_string(process) + "/s" + std::to_string(i)));
    std::sort(storages.begin(), storages.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(storages, expected);
    EXPECT_EQ(EntriesIn(writable.path()), std::vector<std::string>{files::kStorageRecordFileName});
}

namespace {

// Tells the test, at the merge's first file moved into the storage folder,
// that the merge is half-way, and goes on when the test says so.
class PausingFileSystem : public files::FileSystem
{
public:
    PausingFileSystem(std::string storage, int tell, int resume)
        : _storage(std::move(storage)), _tell(tell), _resume(resume)
    {
    }
    void stepDone(files::FileStep step, const std::string& path) override
    {
        if (_paused || step != files::FileStep::Moved || path.rfind(_storage + "/", 0) != 0)
            return;
        _paused = true;
        char byte = 'm';
        if (::write(_tell, &byte, 1) != 1 || ::read(_resume, &byte, 1) != 1)
            _exit(4);
    }

private:
    std::string _storage;
    int _tell;
    int _resume;
    bool _paused = false;
};

} // namespace

// A program started while another process moves a merge's files into a
// storage folder waits for the move to end, saying why first, and its
// scripts then read the new version whole.
TEST(FolderTransactionTest, AStartDuringAnotherProcesssMergeReadsOneVersion)
{
    const std::map<std::string, std::string> oldFiles = {{"a.lua", "1"}, {"b.lua", "1"}, {"c.lua", "1"}, {"v", "1"}};
    const std::map<std::string, std::string> newFiles = {{"a.lua", "2"}, {"b.lua", "2"}, {"c.lua", "2"}, {"v", "2"}};
    TempDir temp;
    TempDir writable;
    const std::string storage = temp.file("storage");
    const files::Transactions transactions{nullptr, writable.file(files::kStorageRecordFileName)};
    WriteFiles(temp, "storage", oldFiles);
    WriteFiles(temp, "incoming", newFiles);
    int halfWay[2];
    int resume[2];
    ASSERT_EQ(::pipe(halfWay), 0);
    ASSERT_EQ(::pipe(resume), 0);
    const pid_t child = forkWhenQuiet();
    if (child == 0) {
        PausingFileSystem pausing(storage, halfWay[1], resume[0]);
        const files::Transactions childTransactions{&pausing, transactions.recordFile};
        files::StorageUpdateLock lock(storage);
        files::Report report;
        _exit(lock.held() && files::mergeInto(temp.file("incoming"), storage, "v", childTransactions, report) ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    char byte = 0;
    ASSERT_EQ(::read(halfWay[0], &byte, 1), 1) << "the merge reached its first move";

    std::vector<std::string> told;
    files::Report report;
    files::mendRecordedStorageFolders(transactions, report, [&](const std::string& why) {
        told.push_back(why);
        const char go = 'g';
        EXPECT_EQ(::write(resume[1], &go, 1), 1);
    });
    const auto seen = FilesOf(storage);
    if (told.empty()) { // the merge still waits: let it end
        const char go = 'g';
        EXPECT_EQ(::write(resume[1], &go, 1), 1);
    }
    EXPECT_EQ(ExitOf(child, 60), 0);

    EXPECT_EQ(seen, newFiles) << "the start read the storage folder while files moved in";
    EXPECT_EQ(told, std::vector<std::string>{"waiting for an update of " + storage + " to finish moving its files in"});
    EXPECT_FALSE(report.failed()) << report.failureText();
    for (int fd : {halfWay[0], halfWay[1], resume[0], resume[1]})
        ::close(fd);
}
