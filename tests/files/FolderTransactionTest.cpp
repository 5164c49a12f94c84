#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "files/FolderTransaction.h"
#include "files/Folders.h"
#include "files/StorageLock.h"
#include "support/FolderEntries.h"
#include "support/QuietFork.h"
#include "support/SyncWatcher.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

using namespace std::string_literals;

std::string BytesOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every path below a folder with its bytes ("<folder>", "<link>" for what is
// neither a file nor a folder); empty when the folder is missing.
using Tree = std::map<std::string, std::string>;

Tree TreeOf(const std::string& root)
{
    Tree tree;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string path = fs::relative(it->path(), root).string();
        const fs::file_status status = it->symlink_status();
        tree[path] = fs::is_directory(status) ? "<folder>" : fs::is_regular_file(status) ? BytesOf(it->path()) : "<link>";
    }
    return tree;
}

void WriteTree(const TempDir& temp, const std::string& folder, const Tree& tree)
{
    fs::create_directories(temp.file(folder));
    for (const auto& [path, bytes] : tree)
        if (bytes == "<folder>")
            fs::create_directories(temp.file(folder + "/" + path));
        else
            temp.write(folder + "/" + path, bytes);
}

const Tree kOld = {{"v.txt", "1"}, {"d", "<folder>"}, {"d/f", "1"}, {"keep", "k"}};
const Tree kStaged = {{"v.txt", "2"}, {"d", "<folder>"}, {"d/f", "2"}, {"n", "<folder>"}, {"n/g", "2"}};

Tree Overlaid(Tree tree, const Tree& over)
{
    for (const auto& [path, bytes] : over)
        tree[path] = bytes;
    return tree;
}

// A merge refused before its first move (something of the storage folder is
// in the way, or a staged name is not one the journal takes) leaves the staged files where the next attempt finds them, and
// the storage folder as it was.
TEST(FolderTransactionTest, AMergeFailingBeforeItsFirstMoveKeepsTheStagedFiles)
{
    struct Case {
        const char* what;
        Tree storage;
        Tree staged;
    };
    const Case cases[] = {
        {"a folder where a file goes", Overlaid(kOld, {{"n/g", "<folder>"}}), kStaged},
        {"a file where a folder goes", Overlaid(kOld, {{"n", "old"}}), kStaged},
        {"a name its journal could not read back", kOld, Overlaid(kStaged, {{"n/a\\b", "2"}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir temp;
        WriteTree(temp, "storage", c.storage);
        WriteTree(temp, ".storage.incoming", c.staged);
        const Tree before = TreeOf(temp.file("storage"));
        files::Report report;
        EXPECT_FALSE(files::mergeInto(temp.file(".storage.incoming"), temp.file("storage"), "v.txt",
                                      files::Transactions{}, report));
        EXPECT_TRUE(report.failed());
        EXPECT_EQ(TreeOf(temp.file(".storage.incoming")), c.staged);
        EXPECT_EQ(TreeOf(temp.file("storage")), before);
        EXPECT_EQ(entryNamesIn(temp.path()), (std::vector<std::string>{".storage.incoming", "storage"}));
    }
}

// A journal is read at the start, before any script, and names what the
// start moves or removes. One it cannot read (naming a path outside the
// storage folder, a step of a kind it does not know, or no file at all) is
// set aside whole beside the storage folder, kept for a look and named in one
// note; nothing it names is touched, and it blocks no later update.
TEST(FolderTransactionTest, AStartSetsAsideAJournalItCannotRead)
{
    const std::string cases[] = {"n../victim\0"s, "nd/../../victim\0"s, "d../empty\0"s, "xunknown\0"s, "<folder>"};
    for (const std::string& journal : cases) {
        SCOPED_TRACE(journal);
        TempDir temp;
        WriteTree(temp, "storage", kOld);
        temp.write("victim", "mine");
        fs::create_directories(temp.file("empty"));
        const std::string work = temp.file(".storage.merging-abcdef");
        fs::create_directories(work + "/tree");
        fs::create_directories(work + "/old");
        if (journal == "<folder>")
            fs::create_directories(work + "/journal");
        else // a step not done yet: the start would undo every step
            temp.write(".storage.merging-abcdef/journal", journal + "nmissing\0"s);
        files::Report report;
        EXPECT_TRUE(files::removeLeftovers(temp.file("storage"), "", files::Transactions{}, report));
        EXPECT_FALSE(report.failed()) << report.failureText();
        EXPECT_EQ(BytesOf(temp.file("victim")), "mine");
        EXPECT_TRUE(fs::is_directory(temp.file("empty")));
        EXPECT_EQ(TreeOf(temp.file("storage")), kOld);
        const std::vector<std::string> beside = entryNamesIn(temp.path());
        ASSERT_EQ(beside.size(), 4u);
        const std::string aside = beside[0];
        EXPECT_EQ(aside.rfind(".storage.set-aside-", 0), 0u) << aside;
        EXPECT_EQ(TreeOf(temp.file(aside)).count("journal"), 1u) << "kept for a later look";
        ASSERT_EQ(report.notes.size(), 1u);
        EXPECT_NE(report.notes[0].find(temp.file(aside)), std::string::npos) << report.notes[0];

        WriteTree(temp, "incoming", kStaged);
        files::Report merging;
        EXPECT_TRUE(files::mergeInto(temp.file("incoming"), temp.file("storage"), "", files::Transactions{}, merging))
            << merging.failureText();
        EXPECT_EQ(TreeOf(temp.file("storage")), Overlaid(kOld, kStaged));
    }
}

// A record naming anything but plain absolute folders is refused whole at
// the start, and kept.
TEST(FolderTransactionTest, AStartRefusesARecordNamingOtherThanPlainAbsoluteFolders)
{
    TempDir temp;
    const std::string cases[] = {"storage\0\0"s, temp.file("x/../storage") + "\0\0"s, temp.file("storage") + "\0"s};
    for (const std::string& record : cases) {
        SCOPED_TRACE(record);
        temp.write("record", record);
        files::Report report;
        EXPECT_FALSE(files::mendRecordedStorageFolders(files::Transactions{nullptr, temp.file("record")}, report));
        EXPECT_EQ(report.failure, temp.file("record") + " is damaged");
        EXPECT_EQ(BytesOf(temp.file("record")), record);
    }
}

// A storage path that is a link: replacing the folder whole, or merging into
// it, acts on the folder the link names, beside that folder, and the link
// stays a link (with and without exchanging two folders in one rename).
TEST(FolderTransactionTest, AnUpdateThroughALinkActsOnTheFolderItNames)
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
    struct Case {
        const char* what;
        files::FolderTransaction::Kind kind;
        files::FileSystem* disk;
        Tree expected;
    };
    const Case cases[] = {{"replaced whole", files::FolderTransaction::Kind::ReplaceWhole, nullptr, kStaged},
                          {"replaced whole without exchange", files::FolderTransaction::Kind::ReplaceWhole,
                           &noExchange, kStaged},
                          {"merged", files::FolderTransaction::Kind::Merge, nullptr, Overlaid(kOld, kStaged)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir temp;
        WriteTree(temp, "data/storage", kOld);
        fs::create_directories(temp.file("links"));
        fs::create_directory_symlink(temp.file("data/storage"), temp.file("links/storage"));
        WriteTree(temp, "incoming", kStaged);
        const files::Transactions transactions{c.disk, ""};
        files::Report report;
        bool done = false;
        {
            files::FolderTransaction update(temp.file("links/storage"), c.kind, "", transactions, report);
            if (c.kind == files::FolderTransaction::Kind::Merge) {
                done = update.beginWith(temp.file("incoming")) && update.commit("v.txt");
            } else if (update.begin()) {
                fs::remove(update.staging());
                fs::rename(temp.file("incoming"), update.staging());
                done = update.commit();
            }
        }
        ASSERT_TRUE(done) << report.failureText();
        EXPECT_TRUE(fs::is_symlink(temp.file("links/storage"))) << "the link stays a link";
        EXPECT_EQ(entryNamesIn(temp.file("links")), std::vector<std::string>{"storage"});
        EXPECT_EQ(entryNamesIn(temp.file("data")), std::vector<std::string>{"storage"});
        EXPECT_EQ(TreeOf(temp.file("data/storage")), c.expected);
    }
}

// What a transaction removes (the old folder a new one replaced, the old
// files a merge replaced, what a dead run left beside the folder) goes with
// its links, never through them: what they name stays.
TEST(FolderTransactionTest, WhatATransactionRemovesGoesWithoutFollowingItsLinks)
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
    const Tree outside = {{"keep", "k"}, {"d", "<folder>"}, {"d/keep", "k"}};
    enum class Way { ReplacedWhole, ReplacedWholeWithoutExchange, Merged, LeftByADeadRun };
    for (const Way way : {Way::ReplacedWhole, Way::ReplacedWholeWithoutExchange, Way::Merged, Way::LeftByADeadRun}) {
        SCOPED_TRACE(int(way));
        TempDir temp;
        WriteTree(temp, "outside", outside);
        WriteTree(temp, "storage", kOld);
        const std::string holding = way == Way::LeftByADeadRun ? temp.file(".storage.unpacking-dead01") : temp.file("storage");
        fs::create_directories(holding + "/many");
        for (int i = 0; i < 40; ++i)
            temp.write(fs::relative(holding, temp.path()).string() + "/many/f" + std::to_string(i), "old");
        fs::create_directory_symlink(temp.file("outside/d"), holding + "/many/folder-link");
        fs::create_symlink(temp.file("outside/keep"), holding + "/many/file-link");
        files::Report report;
        if (way == Way::LeftByADeadRun) {
            EXPECT_TRUE(files::removeLeftovers(temp.file("storage"), "", files::Transactions{}, report));
        } else if (way == Way::Merged) {
            // The merge replaces the old files: they wait in its folder, which goes at the end.
            Tree staged = kStaged;
            for (int i = 0; i < 40; ++i)
                staged["many/f" + std::to_string(i)] = "new";
            WriteTree(temp, "incoming", staged);
            EXPECT_TRUE(files::mergeInto(temp.file("incoming"), temp.file("storage"), "v.txt", files::Transactions{},
                                         report));
        } else {
            const files::Transactions transactions{way == Way::ReplacedWhole ? nullptr : &noExchange, ""};
            files::FolderTransaction transaction(temp.file("storage"), files::FolderTransaction::Kind::ReplaceWhole, "",
                                                 transactions, report);
            ASSERT_TRUE(transaction.begin());
            WriteTree(temp, fs::relative(transaction.staging(), temp.path()).string(), kStaged);
            EXPECT_TRUE(transaction.commit());
        }
        EXPECT_FALSE(report.failed()) << report.failureText();
        EXPECT_EQ(TreeOf(temp.file("outside")), outside);
        std::vector<std::string> beside = entryNamesIn(temp.path());
        EXPECT_EQ(beside, (std::vector<std::string>{"outside", "storage"}));
    }
}

// Watches the real syncs of the files and folders below a staging folder,
// and the steps of the transaction, in the order they happen. A sync below
// the staging folder waits (at most until a deadline shared by all) until a
// second one is in flight beside it, so that syncs made one after another
// show as never more than one at once.
class SyncedBeforeMoved : public files::FileSystem
{
public:
    SyncedBeforeMoved()
        : _watch([this](int fd) { synced(fd); }), _deadline(std::chrono::steady_clock::now() + std::chrono::seconds(10))
    {
        g_syncWatcher.store(&_watch);
    }
    ~SyncedBeforeMoved() override { g_syncWatcher.store(nullptr); }
    void watch(const std::string& staging)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _staging = fs::canonical(staging).string();
    }
    void stepDone(files::FileStep step, const std::string& path) override
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (step == files::FileStep::Moved || step == files::FileStep::Linked || step == files::FileStep::MadeFolder)
            _events.push_back("moved " + path);
    }
    // The paths below the staging folder ("" for itself) synced before the
    // first move that followed `from` events.
    std::set<std::string> syncedBeforeTheFirstMoveAfter(size_t from)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        std::set<std::string> synced;
        for (size_t i = 0; i < _events.size(); ++i) {
            if (_events[i].rfind("moved ", 0) == 0 && i >= from)
                break;
            if (_events[i].rfind("synced ", 0) == 0)
                synced.insert(_events[i].substr(7));
        }
        return synced;
    }
    size_t eventCount()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _events.size();
    }
    int mostAtOnce() const { return _mostAtOnce.load(); }

private:
    void synced(int fd)
    {
        char target[4096];
        const ssize_t length = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof(target) - 1);
        const std::string path(target, length > 0 ? size_t(length) : 0);
        std::unique_lock<std::mutex> lock(_mutex);
        if (_staging.empty() || (path != _staging && path.rfind(_staging + "/", 0) != 0))
            return;
        _events.push_back("synced " + path.substr(std::min(path.size(), _staging.size() + 1)));
        const int atOnce = ++_inFlight;
        _mostAtOnce = std::max(_mostAtOnce.load(), atOnce);
        _changed.notify_all();
        _changed.wait_until(lock, _deadline, [this] { return _mostAtOnce.load() > 1; });
        --_inFlight;
    }

    std::function<void(int)> _watch;
    std::chrono::steady_clock::time_point _deadline;
    std::mutex _mutex;
    std::condition_variable _changed;
    std::string _staging;
    std::vector<std::string> _events;
    int _inFlight = 0;
    std::atomic<int> _mostAtOnce{0};
};

// Every staged file and folder is on the disk (a real sync of each) before
// the first file moves into the storage folder or the staged folder takes its
// place, merged or replaced whole; the syncs are in flight several at once,
// not one after another.
TEST(FolderTransactionTest, EveryStagedFileIsSyncedBeforeTheFirstMoveSeveralAtOnce)
{
    Tree staged = kStaged;
    for (int i = 0; i < 40; ++i)
        staged["n/many" + std::to_string(i)] = "2";
    Tree expected = staged;
    expected[""] = "<folder>";
    for (const auto kind : {files::FolderTransaction::Kind::Merge, files::FolderTransaction::Kind::ReplaceWhole}) {
        const bool merge = kind == files::FolderTransaction::Kind::Merge;
        SCOPED_TRACE(merge ? "merged" : "replaced whole");
        TempDir temp;
        WriteTree(temp, "storage", kOld);
        WriteTree(temp, "incoming", staged);
        SyncedBeforeMoved watching;
        const files::Transactions transactions{&watching, ""};
        files::Report report;
        files::FolderTransaction transaction(temp.file("storage"), kind, "", transactions, report);
        if (merge) {
            ASSERT_TRUE(transaction.beginWith(temp.file("incoming"))) << report.failureText();
        } else {
            ASSERT_TRUE(transaction.begin()) << report.failureText();
            fs::remove(transaction.staging());
            fs::rename(temp.file("incoming"), transaction.staging());
        }
        watching.watch(transaction.staging());
        const size_t committing = watching.eventCount();
        ASSERT_TRUE(transaction.commit("v.txt")) << report.failureText();

        std::set<std::string> wanted;
        for (const auto& entry : expected)
            wanted.insert(entry.first);
        EXPECT_EQ(watching.syncedBeforeTheFirstMoveAfter(committing), wanted);
        EXPECT_GT(watching.mostAtOnce(), 1) << "syncs in flight at once";
        EXPECT_EQ(TreeOf(temp.file("storage")), merge ? Overlaid(kOld, staged) : staged);
    }
}

// Ends the process after the n-th step that changes the disk, as a kill
// between that step and the next would.
class StoppingFileSystem : public files::FileSystem
{
public:
    StoppingFileSystem(int stopAfter, bool exchangeRefused) : _left(stopAfter), _exchangeRefused(exchangeRefused) {}
    void stepDone(files::FileStep step, const std::string&) override
    {
        if (step != files::FileStep::Synced && --_left == 0)
            _exit(3);
    }
    int exchange(const std::string& from, const std::string& to) override
    {
        if (!_exchangeRefused)
            return files::FileSystem::exchange(from, to);
        errno = EINVAL;
        return -1;
    }

private:
    int _left;
    bool _exchangeRefused;
};

// An update stopped after any of its steps (a forked child, its disk
// operations handed in), then the next start mends what the record names:
// the storage folder holds the old version whole or the new one whole, and
// nothing is left beside it.
TEST(FolderTransactionTest, AnUpdateStoppedAfterAnyStepIsMendedByTheNextStart)
{
    struct Kind {
        const char* what;
        files::FolderTransaction::Kind kind;
        bool exchangeRefused;
    };
    const Kind kinds[] = {{"merged", files::FolderTransaction::Kind::Merge, false},
                          {"replaced whole", files::FolderTransaction::Kind::ReplaceWhole, false},
                          {"replaced whole without exchange", files::FolderTransaction::Kind::ReplaceWhole, true}};
    for (const Kind& kind : kinds) {
        const bool merge = kind.kind == files::FolderTransaction::Kind::Merge;
        const Tree newer = merge ? Overlaid(kOld, kStaged) : kStaged;
        bool finished = false;
        for (int step = 1; !finished; ++step) {
            SCOPED_TRACE(std::string(kind.what) + ", stopped after step " + std::to_string(step));
            ASSERT_LT(step, 100);
            TempDir temp;
            TempDir writable;
            const std::string record = writable.file(files::kStorageRecordFileName);
            WriteTree(temp, "storage", kOld);
            if (merge)
                WriteTree(temp, ".storage.incoming", kStaged);
            const pid_t child = forkWhenQuiet();
            if (child == 0) {
                StoppingFileSystem stopping(step, kind.exchangeRefused);
                const files::Transactions transactions{&stopping, record};
                files::Report report;
                files::FolderTransaction transaction(temp.file("storage"), kind.kind, "", transactions, report);
                bool done = false;
                if (merge) {
                    done = transaction.beginWith(temp.file(".storage.incoming")) && transaction.commit("v.txt");
                } else if (transaction.begin()) {
                    for (const auto& [path, bytes] : kStaged) {
                        const std::string target = transaction.staging() + "/" + path;
                        if (bytes == "<folder>")
                            fs::create_directories(target);
                        else
                            std::ofstream(target, std::ios::binary) << bytes;
                    }
                    done = transaction.commit();
                }
                _exit(done ? 0 : 1);
            }
            ASSERT_GT(child, 0);
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            ASSERT_TRUE(WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 3))
                << "exit " << WEXITSTATUS(status);

            files::Report report;
            EXPECT_TRUE(files::mendRecordedStorageFolders(files::Transactions{nullptr, record}, report))
                << report.failureText();
            EXPECT_FALSE(report.failed()) << "a start that mended says no failure: " << report.failureText();
            const Tree left = TreeOf(temp.file("storage"));
            EXPECT_TRUE(left == kOld || left == newer);
            if (finished) {
                EXPECT_EQ(left, newer);
            }
            EXPECT_FALSE(fs::exists(record)) << "nothing is left to mend";
            std::vector<std::string> beside = entryNamesIn(temp.path());
            beside.erase(std::remove(beside.begin(), beside.end(), ".storage.incoming"), beside.end());
            EXPECT_EQ(beside, std::vector<std::string>{"storage"});
        }
    }
}

} // namespace
