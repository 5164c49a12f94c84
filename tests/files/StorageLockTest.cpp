#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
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

#include "files/FileDescriptor.h"
#include "files/FolderTransaction.h"
#include "files/StorageLock.h"
#include "files/StorageRecord.h"
#include "support/FolderEntries.h"
#include "support/PausedUpdate.h"
#include "support/QuietFork.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

std::string ContentsOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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
    EXPECT_EQ(paused_update::exitOf(child, 20), 0) << "the inner update beside a running outer one, in another process";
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
    EXPECT_EQ(entryNamesIn(temp.path()), (std::vector<std::string>{"fresh", "storage"}));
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

// Every spelling of one storage folder takes one lock: through a link to
// it, through a link to its parent, with a trailing "/." or "/", with a
// ".." on the way. While one spelling holds it, every other is refused, in
// this process and in another.
TEST(StorageUpdateLockTest, EverySpellingOfOneFolderTakesOneLock)
{
    TempDir temp;
    fs::create_directories(temp.file("real/storage"));
    fs::create_directories(temp.file("other"));
    fs::create_directory_symlink(temp.file("real/storage"), temp.file("link"));
    fs::create_directory_symlink("real", temp.file("parent"));
    const std::vector<std::string> spellings = {
        temp.file("real/storage"), temp.file("link"),        temp.file("real/storage/."),
        temp.file("link/"),        temp.file("link/."),      temp.file("parent/storage"),
        temp.file("other/../real/storage")};
    for (const std::string& holding : spellings) {
        SCOPED_TRACE("held as " + holding);
        auto holder = std::make_unique<files::StorageUpdateLock>(holding);
        ASSERT_TRUE(holder->held()) << holder->refusal();
        for (const std::string& other : spellings) {
            files::StorageUpdateLock second(other);
            EXPECT_FALSE(second.held()) << "a second update as " << other;
            EXPECT_EQ(second.error(), EWOULDBLOCK) << other;
        }
        const pid_t child = fork();
        if (child == 0) {
            for (const std::string& other : spellings)
                if (files::StorageUpdateLock(other).held())
                    _exit(1);
            _exit(0);
        }
        ASSERT_GT(child, 0);
        EXPECT_EQ(paused_update::exitOf(child, 20), 0) << "another process is refused under every spelling";
        holder.reset();
        EXPECT_EQ(entryNamesIn(temp.file("real")), std::vector<std::string>{"storage"}) << "nothing left behind";
    }
    EXPECT_TRUE(fs::is_symlink(temp.file("link")));
}

namespace {

// A file system that cannot exchange two folders in one rename.
class NoExchangeFileSystem : public files::FileSystem
{
public:
    int exchange(const std::string&, const std::string&) override
    {
        errno = EINVAL;
        return -1;
    }
};

} // namespace

// An update of `upd/sub` holds its lock while an update of `upd` puts a new
// folder in `upd`'s place (by an exchange, or by moving the old one aside
// where folders cannot be exchanged): a third update of `upd/sub` is still
// refused, and the lock is free and gone once its holder lets go.
TEST(StorageUpdateLockTest, ANestedFoldersLockOutlivesASwapOfItsParent)
{
    NoExchangeFileSystem noExchange;
    for (files::FileSystem* disk : {static_cast<files::FileSystem*>(nullptr),
                                    static_cast<files::FileSystem*>(&noExchange)}) {
        SCOPED_TRACE(disk ? "moved aside" : "exchanged");
        TempDir temp;
        const std::string outer = temp.file("upd");
        const std::string inner = temp.file("upd/sub");
        temp.write("upd/sub/a", "1");
        auto innerLock = std::make_unique<files::StorageUpdateLock>(inner);
        ASSERT_TRUE(innerLock->held());

        const files::Transactions transactions{disk, ""};
        files::Report report;
        {
            files::StorageUpdateLock outerLock(outer);
            files::FolderTransaction swap(outer, files::FolderTransaction::Kind::ReplaceWhole, "", transactions,
                                          report);
            ASSERT_TRUE(outerLock.held() && swap.begin()) << report.failureText();
            fs::create_directories(swap.staging() + "/sub");
            std::ofstream(swap.staging() + "/sub/a") << "2";
            ASSERT_TRUE(swap.commit()) << report.failureText();
        }
        {
            files::StorageUpdateLock third(inner);
            EXPECT_FALSE(third.held()) << "a third update of the nested folder beside the first";
            EXPECT_EQ(third.error(), EWOULDBLOCK);
        }
        innerLock.reset();
        EXPECT_TRUE(files::StorageUpdateLock(inner).held());
        EXPECT_EQ(entryNamesIn(outer), std::vector<std::string>{"sub"});
        EXPECT_EQ(ContentsOf(inner + "/a"), "2");
    }
}

// A lock file another user left in the player's folder, or one the player
// may not write, locks as any other: the update runs, and another is still
// refused meanwhile. Run as root, the update runs as "nobody" in a child,
// since root may open any file.
TEST(StorageUpdateLockTest, ALockFileNotWritableByThePlayerStillLocks)
{
    TempDir temp;
    const std::string storage = temp.file("storage");
    fs::create_directories(storage);
    const std::string lockFile = temp.write(".storage.update-lock", "");
    ASSERT_EQ(::chmod(lockFile.c_str(), 0444), 0);
    const bool asRoot = ::geteuid() == 0;
    constexpr uid_t kNobody = 65534;
    if (asRoot) {
        // The folders are the player's ("nobody"); the lock file stays root's.
        ASSERT_EQ(::chown(temp.path().c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(::chown(storage.c_str(), kNobody, kNobody), 0);
    }
    const pid_t child = fork();
    if (child == 0) {
        if (asRoot && (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
                       ::setresuid(kNobody, kNobody, kNobody) != 0))
            _exit(10);
        if (::access(storage.c_str(), W_OK) != 0)
            _exit(11); // the temporary folder is out of the player's reach
        int exit = 0;
        {
            files::StorageUpdateLock lock(storage);
            if (!lock.held())
                exit = lock.error() == EACCES ? 2 : 3;
            else if (files::StorageUpdateLock(storage).held())
                exit = 4;
        }
        _exit(exit);
    }
    ASSERT_GT(child, 0);
    const int exit = paused_update::exitOf(child, 20);
    if (exit == 11)
        GTEST_SKIP() << "the player cannot reach " << temp.path();
    EXPECT_EQ(exit, 0) << "2: refused as not writable, 3: refused otherwise, 4: taken twice";
    EXPECT_FALSE(fs::exists(lockFile)) << "let go, the lock file is removed";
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
        EXPECT_EQ(paused_update::exitOf(child, 60), 0);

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
    EXPECT_EQ(entryNamesIn(writable.path()), std::vector<std::string>{files::kStorageRecordFileName});
}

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
        // Paused at the merge's first file moved into the storage folder.
        paused_update::PausingFileSystem pausing(files::FileStep::Moved, fs::weakly_canonical(storage).string() + "/",
                                                 halfWay[1], resume[0]);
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
    EXPECT_EQ(paused_update::exitOf(child, 60), 0);

    EXPECT_EQ(seen, newFiles) << "the start read the storage folder while files moved in";
    EXPECT_EQ(told, std::vector<std::string>{"waiting for an update of " + storage + " to finish moving its files in"});
    EXPECT_FALSE(report.failed()) << report.failureText();
    for (int fd : {halfWay[0], halfWay[1], resume[0], resume[1]})
        ::close(fd);
}

namespace {

// A merge of `incoming` into `storage` in a child process, paused at its
// first file moved into the storage folder; the test goes on once it is there.
struct PausedMerge {
    pid_t child = -1;
    int halfWay[2] = {-1, -1};
    int resume[2] = {-1, -1};

    bool start(const std::string& incoming, const std::string& storage, const std::string& record)
    {
        if (::pipe(halfWay) != 0 || ::pipe(resume) != 0)
            return false;
        child = forkWhenQuiet();
        if (child == 0) {
            // Paused at the merge's first file moved into the storage folder.
        paused_update::PausingFileSystem pausing(files::FileStep::Moved, fs::weakly_canonical(storage).string() + "/",
                                                 halfWay[1], resume[0]);
            const files::Transactions transactions{&pausing, record};
            files::StorageUpdateLock lock(storage);
            files::Report report;
            _exit(lock.held() && files::mergeInto(incoming, storage, "v", transactions, report) ? 0 : 1);
        }
        char byte = 0;
        return child > 0 && ::read(halfWay[0], &byte, 1) == 1;
    }
    // Lets the merge go on, or kills it where it stands.
    int finish(bool kill)
    {
        if (kill)
            ::kill(child, SIGKILL);
        const char go = 'g';
        if (!kill && ::write(resume[1], &go, 1) != 1)
            return -2;
        return paused_update::exitOf(child, 60);
    }
    ~PausedMerge()
    {
        for (int fd : {halfWay[0], halfWay[1], resume[0], resume[1]})
            if (fd >= 0)
                ::close(fd);
    }
};

} // namespace

// A merge that makes a folder, killed after its first file moved in: the
// next start undoes it and says what it did, and no failure (the folder
// it made is gone, and nothing asks to sync it).
TEST(FolderTransactionTest, AStartThatUndidAKilledMergeSaysNoFailure)
{
    const std::map<std::string, std::string> oldFiles = {{"a.lua", "1"}, {"v", "1"}};
    const std::map<std::string, std::string> newFiles = {{"新/a.lua", "2"}, {"新/b.lua", "2"}, {"v", "2"}};
    TempDir temp;
    TempDir writable;
    const std::string storage = temp.file("res");
    const files::Transactions transactions{nullptr, writable.file(files::kStorageRecordFileName)};
    WriteFiles(temp, "res", oldFiles);
    WriteFiles(temp, "incoming", newFiles);
    PausedMerge merge;
    ASSERT_TRUE(merge.start(temp.file("incoming"), storage, transactions.recordFile));
    ASSERT_TRUE(fs::exists(storage + "/新")) << "killed once its folder is made";
    EXPECT_EQ(merge.finish(true), -1);

    files::Report report;
    EXPECT_TRUE(files::mendRecordedStorageFolders(transactions, report));
    EXPECT_FALSE(report.failed()) << report.failureText();
    ASSERT_EQ(report.notes.size(), 2u) << ::testing::PrintToString(report.notes);
    EXPECT_EQ(report.notes[0].rfind("undid the merge cut short in ", 0), 0u) << report.notes[0];
    EXPECT_EQ(FilesOf(storage), oldFiles);
    EXPECT_EQ(entryNamesIn(temp.path()), (std::vector<std::string>{"res"}));
    EXPECT_FALSE(fs::exists(transactions.recordFile));
}

// Nothing recorded, and no writable folder at all yet (a first start): the
// start has nothing to mend and says nothing.
TEST(FolderTransactionTest, AStartWithoutARecordOrAWritableFolderSaysNothing)
{
    TempDir writable;
    for (const std::string& record : {writable.file(files::kStorageRecordFileName),
                                      writable.file("missing/") + files::kStorageRecordFileName}) {
        SCOPED_TRACE(record);
        files::Report report;
        EXPECT_TRUE(files::mendRecordedStorageFolders(files::Transactions{nullptr, record}, report));
        EXPECT_FALSE(report.failed()) << report.failureText();
        EXPECT_TRUE(report.notes.empty()) << ::testing::PrintToString(report.notes);
    }
    EXPECT_TRUE(entryNamesIn(writable.path()).empty());
}

// A merge over a damaged record writes it anew, and says so: not that it
// could not write it.
TEST(StorageRecordTest, AMergeOverADamagedRecordSaysItWroteItAnew)
{
    TempDir temp;
    TempDir writable;
    const std::string record = writable.write(files::kStorageRecordFileName, "no record of ours");
    temp.write("incoming/a", "2");
    files::Report report;
    ASSERT_TRUE(files::mergeInto(temp.file("incoming"), temp.file("storage"), "", files::Transactions{nullptr, record},
                                 report))
        << report.failureText();
    ASSERT_EQ(report.notes.size(), 1u) << ::testing::PrintToString(report.notes);
    EXPECT_EQ(report.notes[0], "wrote " + record + " anew with " + fs::weakly_canonical(temp.file("storage")).string() +
                                   " alone (" + record + " is damaged)");
    std::vector<files::RecordedFolder> recorded;
    EXPECT_TRUE(files::decodeRecord(ContentsOf(record), recorded));
}

// Two storage folders, each with a merge of another process paused half-way:
// the start waits at most the README's 30 s for both together, then says it
// gave up on each, with no system error, and that their scripts may read
// two versions.
TEST(FolderTransactionTest, AStartWaitsForPausedMergesAtMostThirtySecondsInAll)
{
    TempDir temp;
    TempDir writable;
    const files::Transactions transactions{nullptr, writable.file(files::kStorageRecordFileName)};
    PausedMerge merges[2];
    std::vector<std::string> storages;
    for (int i = 0; i < 2; ++i) {
        const std::string name = "s" + std::to_string(i);
        WriteFiles(temp, name, {{"a", "1"}, {"b", "1"}, {"v", "1"}});
        WriteFiles(temp, name + "-in", {{"a", "2"}, {"b", "2"}, {"v", "2"}});
        storages.push_back(temp.file(name));
        ASSERT_TRUE(merges[i].start(temp.file(name + "-in"), storages.back(), transactions.recordFile));
    }
    files::Report report;
    std::vector<std::string> told;
    const auto began = std::chrono::steady_clock::now();
    EXPECT_FALSE(files::mendRecordedStorageFolders(transactions, report,
                                                   [&](const std::string& why) { told.push_back(why); }));
    const auto waited = std::chrono::steady_clock::now() - began;
    for (PausedMerge& merge : merges)
        EXPECT_EQ(merge.finish(false), 0);

    EXPECT_LT(waited, std::chrono::seconds(40)) << "30 s for the start as a whole, not for each folder";
    EXPECT_FALSE(report.failed()) << report.failureText();
    std::vector<std::string> expected;
    for (const std::string& storage : storages)
        expected.push_back("gave up waiting for an update of " + fs::weakly_canonical(storage).string() +
                           " to finish moving its files in; its scripts may read files of two versions");
    EXPECT_EQ(report.notes, expected);
    EXPECT_EQ(told.size(), 1u) << ::testing::PrintToString(told);
}

// What stands at the record's path but is no file the programs write (a
// folder, a link) is set aside beside it with one note, at the start or at
// a merge, and refuses nothing: the merge is written down in a record of
// its own, and the next start says nothing.
TEST(StorageRecordTest, AFolderOrALinkInTheRecordsPlaceIsSetAsideWithOneNote)
{
    for (const bool atStart : {true, false}) {
        for (const char* kind : {"folder", "link"}) {
            SCOPED_TRACE(std::string(kind) + (atStart ? ", found by the start" : ", found by a merge"));
            TempDir temp;
            TempDir writable;
            const std::string record = writable.file(files::kStorageRecordFileName);
            if (std::string(kind) == "folder")
                fs::create_directories(record + "/inside");
            else
                fs::create_symlink(temp.file("elsewhere"), record);
            const files::Transactions transactions{nullptr, record};
            files::Report report;
            if (atStart) {
                EXPECT_TRUE(files::mendRecordedStorageFolders(transactions, report));
            } else {
                temp.write("incoming/a", "2");
                EXPECT_TRUE(files::mergeInto(temp.file("incoming"), temp.file("storage"), "", transactions, report));
            }
            EXPECT_FALSE(report.failed()) << report.failureText();
            ASSERT_EQ(report.notes.size(), 1u) << ::testing::PrintToString(report.notes);
            EXPECT_EQ(report.notes[0].rfind("set aside " + record + " as " + record + ".set-aside-", 0), 0u)
                << report.notes[0];
            const std::vector<std::string> entries = entryNamesIn(writable.path());
            ASSERT_EQ(entries.size(), atStart ? 1u : 2u) << ::testing::PrintToString(entries);
            EXPECT_EQ(entries.back().rfind(std::string(files::kStorageRecordFileName) + ".set-aside-", 0), 0u);

            files::Report next;
            EXPECT_TRUE(files::mendRecordedStorageFolders(transactions, next));
            EXPECT_FALSE(next.failed()) << next.failureText();
            EXPECT_TRUE(next.notes.empty()) << ::testing::PrintToString(next.notes);
        }
    }
}

// A storage folder reached through a link is written down as the folder it
// names, with its work folder inside it: a dead update's work folder there is
// then cleared by the next start.
TEST(StorageRecordTest, AFolderReachedThroughALinkIsWrittenDownAsTheFolderItNames)
{
    TempDir temp;
    TempDir writable;
    const std::string record = writable.file(files::kStorageRecordFileName);
    fs::create_directories(temp.file("real/storage/.work/left"));
    fs::create_directory_symlink(temp.file("real/storage"), temp.file("link"));
    const files::Transactions transactions{nullptr, record};
    files::Report report;
    files::recordStorageFolder(temp.file("link"), temp.file("link/.work"), transactions, report);
    EXPECT_TRUE(report.notes.empty()) << ::testing::PrintToString(report.notes);
    std::vector<files::RecordedFolder> recorded;
    ASSERT_TRUE(files::decodeRecord(ContentsOf(record), recorded));
    const std::string real = fs::canonical(temp.file("real/storage")).string();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].storage, real);
    EXPECT_EQ(recorded[0].work, real + "/.work");

    EXPECT_TRUE(files::mendRecordedStorageFolders(transactions, report)) << report.failureText();
    EXPECT_FALSE(fs::exists(temp.file("real/storage/.work"))) << "the dead update's work folder goes";
}

namespace {

// At the first open of `lockFile` takes the shared lock a check of the locks
// nested in a folder being swapped takes on it, and lets it go once the
// taker has met it (its first try failed): an update of that nested folder
// starts in that very moment.
class NestedLockCheckAtFirstOpen : public files::FileSystem
{
public:
    explicit NestedLockCheckAtFirstOpen(std::string lockFile) : _lockFile(std::move(lockFile)) {}
    int lookError(files::FileLook look, const std::string& path) override
    {
        if (path != _lockFile)
            return 0;
        if (look == files::FileLook::Open && !checkHeld) {
            _check.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
            checkHeld = _check.valid() && ::flock(_check.get(), LOCK_SH | LOCK_NB) == 0;
        } else if (look == files::FileLook::Lock && ++lockTries == 2) {
            _check.reset(); // the check ends
        }
        return 0;
    }
    bool checkHeld = false;
    int lockTries = 0;

private:
    std::string _lockFile;
    files::FileDescriptor _check;
};

} // namespace

// An update of a nested folder starting while a check of the nested locks
// (an update of a folder above swapping it) holds its brief shared lock
// waits that moment out: it is not refused as if another update ran.
TEST(StorageUpdateLockTest, AnUpdateStartingDuringANestedLockCheckIsNotRefused)
{
    TempDir temp;
    const std::string storage = temp.file("w/sub");
    fs::create_directories(storage);
    const std::string lockFile = files::storageLockFile(fs::canonical(storage).string());
    temp.write(fs::relative(lockFile, temp.path()).string(), "");
    NestedLockCheckAtFirstOpen disk(lockFile);
    files::StorageUpdateLock lock(storage, false, &disk);
    ASSERT_TRUE(disk.checkHeld) << "the check held its shared lock at the first try";
    EXPECT_GE(disk.lockTries, 2) << "the update met the check's lock";
    EXPECT_TRUE(lock.held()) << lock.refusal();
}

// What stands at the record's lock path but is no lock file (a FIFO, a
// folder): no update goes on that could not be written down. The merge is
// refused with a line naming what stands there, before anything moved.
TEST(StorageRecordTest, AnOddFileAtTheRecordsLockPathRefusesTheMerge)
{
    struct Case {
        const char* name;
        const char* says;
    };
    const Case cases[] = {{"a FIFO", " is a FIFO owned by "}, {"a folder", " is a folder owned by "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir temp;
        TempDir writable;
        const std::string storage = temp.file("storage");
        const std::string record = writable.file(files::kStorageRecordFileName);
        const std::string lockFile = record + ".lock";
        if (std::string(c.name) == "a FIFO")
            ASSERT_EQ(::mkfifo(lockFile.c_str(), 0644), 0);
        else
            fs::create_directories(lockFile);
        temp.write("storage/a", "1");
        temp.write("incoming/a", "2");
        files::Report report;
        EXPECT_FALSE(files::mergeInto(temp.file("incoming"), storage, "", files::Transactions{nullptr, record}, report));
        EXPECT_EQ(report.failure.rfind("cannot write " + fs::canonical(storage).string() + " down in " + record +
                                           ", so its update does not go on (cannot lock " + record + ": " +
                                           lockFile + c.says,
                                       0),
                  0u)
            << report.failureText();
        EXPECT_EQ(ContentsOf(storage + "/a"), "1");
        EXPECT_EQ(ContentsOf(temp.file("incoming/a")), "2") << "the staged files wait for the next attempt";
        EXPECT_FALSE(fs::exists(record));
    }
}
