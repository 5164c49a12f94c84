// The program's start mending what updates left, beside what other
// processes do meanwhile: their updates of folders beside, a holder of the
// record's lock stopped, lock files and folders of another user. Updates
// run in child processes, paused or killed between two of their steps.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "files/FolderTransaction.h"
#include "files/StorageLock.h"
#include "files/StorageRecord.h"
#include "support/AsPlayer.h"
#include "support/PausedUpdate.h"
#include "support/QuietFork.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace start_mend {

using as_player::asPlayer;
using paused_update::PausedUpdate;
using paused_update::exitOf;
using Files = std::map<std::string, std::string>;
using Clock = std::chrono::steady_clock;

Files filesBelow(const std::string& root)
{
    Files files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        files[fs::relative(entry.path(), root).string()] =
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
}

void writeFiles(const TempDir& temp, const std::string& folder, const Files& files)
{
    for (const auto& [path, bytes] : files)
        temp.write(folder + "/" + path, bytes);
}

// What a start answered, as one text: "whole" or "not whole", then its
// failure and notes, one a line.
std::string startAnswer(bool whole, const files::Report& report)
{
    std::string text = whole ? "whole" : "not whole";
    if (report.failed())
        text += "\nfailure: " + report.failureText();
    for (const std::string& note : report.notes)
        text += "\nnote: " + note;
    return text;
}

std::string canonical(const std::string& path)
{
    return fs::weakly_canonical(path).string();
}


// A merge of `d/w2` killed half-way while another process's update of the
// folder beside it, `d/w0`, stands still holding its share of `d`'s lock:
// the start waits for that update (saying so) and then mends `w2`, or, when
// it does not end within the start's bound, says that `w2` could not be
// mended; never silence over a folder of two versions.
TEST(StartMendTest, AStartDuringAnUpdateBesideAKilledMergeMendsItOrSaysItCouldNot)
{
    const Files oldFiles = {{"a.lua", "1"}, {"b.lua", "1"}, {"v", "1"}};
    const Files newFiles = {{"a.lua", "2"}, {"b.lua", "2"}, {"v", "2"}};
    for (const bool siblingEnds : {true, false}) {
        SCOPED_TRACE(siblingEnds ? "the update beside ends meanwhile" : "the update beside stays");
        TempDir temp;
        TempDir writable;
        const std::string record = writable.file(files::kStorageRecordFileName);
        const std::string w2 = temp.file("d/w2");
        writeFiles(temp, "d/w2", oldFiles);
        writeFiles(temp, "d/w0", {{"a", "old"}});
        writeFiles(temp, "w2-in", newFiles);
        PausedUpdate cut;
        ASSERT_TRUE(cut.merge(temp.file("w2-in"), w2, "", record));
        EXPECT_EQ(cut.finish(true), -1) << "killed after its first file moved in";
        PausedUpdate sibling;
        ASSERT_TRUE(sibling.replace(temp.file("d/w0"), record));

        std::vector<std::string> told;
        files::Report report;
        const bool whole = files::mendRecordedStorageFolders(
            files::Transactions{nullptr, record}, report,
            [&](const std::string& why) {
                told.push_back(why);
                if (siblingEnds)
                    sibling.goOn();
            },
            // Ample for the update beside to end on a loaded machine; short
            // where it is waited for in vain.
            siblingEnds ? 120000 : 3000);
        const Files seen = filesBelow(w2);
        EXPECT_EQ(sibling.finish(false), 0);

        EXPECT_EQ(told, std::vector<std::string>{"waiting for an update beside " + canonical(w2) +
                                                 " to finish, to mend a merge cut short there"});
        EXPECT_FALSE(report.failed()) << report.failureText();
        if (siblingEnds) {
            EXPECT_TRUE(whole) << startAnswer(whole, report);
            EXPECT_EQ(seen, oldFiles) << "the scripts read one version";
            ASSERT_FALSE(report.notes.empty());
            EXPECT_EQ(report.notes[0].rfind("undid the merge cut short in ", 0), 0u) << report.notes[0];
        } else {
            EXPECT_FALSE(whole) << startAnswer(whole, report);
            EXPECT_EQ(report.notes,
                      std::vector<std::string>{"gave up waiting for an update beside " + canonical(w2) +
                                               " to finish; a merge cut short there could not be mended, and its "
                                               "scripts may read files of two versions"});
            files::Report next;
            EXPECT_TRUE(files::mendRecordedStorageFolders(files::Transactions{nullptr, record}, next))
                << startAnswer(false, next);
            EXPECT_EQ(filesBelow(w2), oldFiles) << "the next start mends it";
        }
        EXPECT_EQ(filesBelow(temp.file("d/w0")), (Files{{"a", "new"}}));
    }
}

// A process stopped while it holds the record's lock, a merge cut short by
// a kill and another paused half-way: the start mends the cut one at once,
// waits for the paused one at most its bound (one bound in all, not one per
// lock), says why before it waits and that it gave up after, and no failure.
TEST(StartMendTest, AStartBehindAStoppedHolderOfTheRecordsLockWaitsOneBoundInAll)
{
    // Long beside what mending the cut merge takes, even on a loaded machine.
    constexpr int kBoundMilliseconds = 8000;
    TempDir temp;
    TempDir writable;
    const std::string record = writable.file(files::kStorageRecordFileName);
    const Files oldFiles = {{"a", "1"}, {"b", "1"}, {"v", "1"}};
    const Files newFiles = {{"a", "2"}, {"b", "2"}, {"v", "2"}};
    // In folders of their own: the paused merge keeps the start from
    // mending anything beside it.
    for (const char* name : {"p/paused", "c/cut"}) {
        writeFiles(temp, name, oldFiles);
        writeFiles(temp, std::string(name) + "-in", newFiles);
    }
    PausedUpdate paused;
    ASSERT_TRUE(paused.merge(temp.file("p/paused-in"), temp.file("p/paused"), "", record));
    PausedUpdate cut;
    ASSERT_TRUE(cut.merge(temp.file("c/cut-in"), temp.file("c/cut"), "", record));
    EXPECT_EQ(cut.finish(true), -1);

    const pid_t holder = forkWhenQuiet();
    if (holder == 0) {
        files::FileLock lock(record + ".lock", 0);
        if (!lock.held())
            _exit(1);
        ::raise(SIGSTOP);
        _exit(0);
    }
    ASSERT_GT(holder, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(holder, &status, WUNTRACED), holder);
    ASSERT_TRUE(WIFSTOPPED(status)) << "the holder stopped with the record's lock";

    std::vector<std::string> told;
    files::Report report;
    const auto began = Clock::now();
    const bool whole = files::mendRecordedStorageFolders(
        files::Transactions{nullptr, record}, report, [&](const std::string& why) { told.push_back(why); },
        kBoundMilliseconds);
    const auto waited = Clock::now() - began;
    const Files cutSeen = filesBelow(temp.file("c/cut"));
    ::kill(holder, SIGKILL);
    ::waitpid(holder, &status, 0);
    EXPECT_EQ(paused.finish(false), 0);

    EXPECT_GE(waited, std::chrono::milliseconds(kBoundMilliseconds)) << "the paused merge is waited for";
    EXPECT_LT(waited, std::chrono::milliseconds(2 * kBoundMilliseconds)) << "one bound for the start in all";
    EXPECT_FALSE(whole);
    EXPECT_FALSE(report.failed()) << report.failureText();
    EXPECT_EQ(told, std::vector<std::string>{"waiting for an update of " + canonical(temp.file("p/paused")) +
                                             " to finish moving its files in"});
    EXPECT_EQ(cutSeen, oldFiles) << "the cut merge is mended";
    const std::string gaveUp = "gave up waiting for an update of " + canonical(temp.file("p/paused")) +
                               " to finish moving its files in; its scripts may read files of two versions";
    EXPECT_NE(std::find(report.notes.begin(), report.notes.end(), gaveUp), report.notes.end())
        << startAnswer(whole, report);
    EXPECT_EQ(std::count_if(report.notes.begin(), report.notes.end(),
                            [](const std::string& note) { return note.rfind("undid the merge cut short in ", 0) == 0; }),
              1)
        << startAnswer(whole, report);
}

// Nothing to mend, and no line: the record's lock file left by root with
// mode 0600 (the player cannot open it), a writable path that is a file or
// runs through one.
TEST(StartMendTest, AStartWithNothingToMendSaysNothingOfWhatItCannotLockOrReach)
{
    {
        TempDir temp;
        const std::string file = temp.write("writable", "a file, not a folder");
        for (const std::string& record : {file + "/" + files::kStorageRecordFileName,
                                          file + "/below/" + files::kStorageRecordFileName}) {
            SCOPED_TRACE(record);
            files::Report report;
            const bool whole = files::mendRecordedStorageFolders(files::Transactions{nullptr, record}, report);
            EXPECT_EQ(startAnswer(whole, report), "whole");
        }
    }

    TempDir temp;
    const std::string storage = temp.file("storage");
    const std::string record = temp.file(files::kStorageRecordFileName);
    writeFiles(temp, "storage", {{"a", "1"}});
    temp.write(files::kStorageRecordFileName, files::encodeRecord({{canonical(storage), ""}}));
    const std::string lockFile = temp.write(std::string(files::kStorageRecordFileName) + ".lock", "");
    ASSERT_EQ(::chmod(lockFile.c_str(), 0600), 0);
    for (const std::string& path : {temp.path(), storage, storage + "/a", record})
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    const std::string answer = asPlayer([&] {
        files::Report report;
        const bool whole = files::mendRecordedStorageFolders(files::Transactions{nullptr, record}, report);
        return startAnswer(whole, report);
    });
    if (answer == "skip")
        GTEST_SKIP() << "needs root to leave a lock file the player cannot open";
    EXPECT_EQ(answer, "whole") << "behind a lock file of root's with mode 0600";

    // A merge, which must change the record, says what is in its way.
    temp.write("incoming/a", "2");
    ASSERT_EQ(::chown(temp.file("incoming").c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(temp.file("incoming/a").c_str(), 65534, 65534), 0);
    const std::string merged = asPlayer([&] {
        files::Report report;
        const files::Transactions transactions{nullptr, record};
        const bool whole = files::mergeInto(temp.file("incoming"), storage, "", transactions, report);
        return startAnswer(whole, report);
    });
    EXPECT_EQ(merged, "whole\nnote: cannot write " + canonical(storage) + " down in " + record +
                          "; a start cannot mend a merge cut short there (cannot lock " + record + " (" + lockFile +
                          " is owned by root (uid 0) with mode 0600): Permission denied)");
}

// A merge cut short by a kill whose journal the player may not look at (its
// work folder is another user's, mode 0700) or read (another user's journal
// of mode 0600): the start says it cannot check it and who owns what is in
// the way, instead of taking it for "nothing moved" and saying nothing over
// a folder of two versions, or setting the journal aside for good; the
// journal stays where it was.
TEST(StartMendTest, AStartSaysItCannotCheckAMergeHiddenInAnotherUsersFolder)
{
    struct Case {
        const char* name;
        const char* workFolder; // "" for beside the storage folder
        mode_t workMode;
        mode_t journalMode; // 0: as the merge wrote it
        const char* failure;
        const char* owned;
    };
    const Case cases[] = {
        {"work folder of mode 0700", "work", 0700, 0, "cannot check ", " with mode 0700): Permission denied"},
        {"work folder of mode 0755", "work", 0755, 0, "cannot check ", " with mode 0700): Permission denied"},
        {"beside the storage folder", "", 0, 0, "cannot check ", " with mode 0700): Permission denied"},
        {"a journal of mode 0600", "work", 0755, 0600, "cannot read ", " with mode 0600): Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to leave folders of another user";
        TempDir temp;
        const std::string storage = temp.file("storage");
        const std::string record = temp.file(files::kStorageRecordFileName);
        const std::string work = *c.workFolder ? temp.file(c.workFolder) : "";
        writeFiles(temp, "storage", {{"a", "1"}, {"b", "1"}, {"v", "1"}});
        writeFiles(temp, "incoming", {{"a", "2"}, {"b", "2"}, {"v", "2"}});
        if (!work.empty())
            fs::create_directories(work);
        PausedUpdate cut;
        ASSERT_TRUE(cut.merge(temp.file("incoming"), storage, work, record));
        EXPECT_EQ(cut.finish(true), -1);
        std::vector<std::string> journals;
        for (const auto& entry : fs::directory_iterator(work.empty() ? temp.path() : work))
            if (fs::exists(entry.path() / "journal"))
                journals.push_back((entry.path() / "journal").string());
        ASSERT_EQ(journals.size(), 1u);
        const std::string journal = filesBelow(fs::path(journals[0]).parent_path().string())["journal"];
        if (c.journalMode) { // in a merge folder the player may look in
            ASSERT_EQ(::chmod(journals[0].c_str(), c.journalMode), 0);
            ASSERT_EQ(::chmod(fs::path(journals[0]).parent_path().c_str(), 0755), 0);
        }
        if (!work.empty()) {
            ASSERT_EQ(::chmod(work.c_str(), c.workMode), 0);
        }
        // The player's own: the folders the start looks in and the record.
        for (const std::string& path : {temp.path(), storage, record})
            ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);

        const std::string answer = asPlayer([&] {
            files::Report report;
            const bool whole = files::mendRecordedStorageFolders(files::Transactions{nullptr, record}, report);
            return startAnswer(whole, report);
        });
        EXPECT_EQ(answer.rfind(std::string("not whole\nfailure: ") + c.failure, 0), 0u) << answer;
        EXPECT_NE(answer.find(std::string(" is owned by root (uid 0)") + c.owned), std::string::npos) << answer;
        std::ifstream kept(journals[0], std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), std::istreambuf_iterator<char>()), journal)
            << "the journal stays for a later start";
    }
}

// A merge of `d/w2` killed half-way while an update of `d/w0` beside it runs
// (holding its share of `d`'s lock): a new update of `w2` (a merge, or a
// new folder in its place) is refused with a reason, instead of going on
// top of the cut merge, whose undo would later take its files back. Once
// the update beside ends, the cut merge is mended and the update goes on.
TEST(StartMendTest, AnUpdateKeepsOffAKilledMergeWhileAnUpdateBesideRuns)
{
    using Kind = files::FolderTransaction::Kind;
    const Files oldFiles = {{"a.lua", "1"}, {"b.lua", "1"}, {"v", "1"}};
    const Files newFiles = {{"a.lua", "2"}, {"b.lua", "2"}, {"v", "2"}};
    const Files newestFiles = {{"a.lua", "3"}, {"b.lua", "3"}, {"v", "3"}};
    for (const Kind kind : {Kind::Merge, Kind::ReplaceWhole}) {
        SCOPED_TRACE(kind == Kind::Merge ? "a merge" : "a new folder in its place");
        TempDir temp;
        TempDir writable;
        const std::string record = writable.file(files::kStorageRecordFileName);
        const files::Transactions transactions{nullptr, record};
        const std::string w2 = temp.file("d/w2");
        writeFiles(temp, "d/w2", oldFiles);
        writeFiles(temp, "d/w0", {{"a", "old"}});
        writeFiles(temp, "w2-in", newFiles);
        PausedUpdate cut;
        ASSERT_TRUE(cut.merge(temp.file("w2-in"), w2, "", record));
        EXPECT_EQ(cut.finish(true), -1);
        PausedUpdate sibling;
        ASSERT_TRUE(sibling.replace(temp.file("d/w0"), record));

        auto update = [&](files::Report& report) {
            files::FolderTransaction transaction(w2, kind, "", transactions, report);
            if (!transaction.begin())
                return false;
            for (const auto& [path, bytes] : newestFiles)
                std::ofstream(transaction.staging() + "/" + path) << bytes;
            return transaction.commit("v");
        };
        files::Report refused;
        EXPECT_FALSE(update(refused)) << "went on top of the cut merge";
        EXPECT_EQ(refused.failureText(), "a merge cut short in " + canonical(w2) +
                                             " is mended only once the update beside it ends: " +
                                             std::strerror(EWOULDBLOCK));
        EXPECT_EQ(sibling.finish(false), 0);

        files::Report start;
        EXPECT_TRUE(files::mendRecordedStorageFolders(transactions, start)) << startAnswer(false, start);
        EXPECT_EQ(filesBelow(w2), oldFiles);
        files::Report later;
        EXPECT_TRUE(update(later)) << later.failureText();
        EXPECT_EQ(filesBelow(w2), newestFiles);
        files::Report next;
        EXPECT_TRUE(files::mendRecordedStorageFolders(transactions, next)) << startAnswer(false, next);
        EXPECT_EQ(filesBelow(w2), newestFiles) << "nothing is taken back";
    }
}


// Fails the n-th look at the disk (from 1) with one error, once (EMFILE
// only where a file is opened, as the system does); every other look goes
// to the disk.
class FailingLookFileSystem : public files::FileSystem
{
public:
    FailingLookFileSystem(int failAt, int error) : _left(failAt), _error(error) {}
    int lookError(files::FileLook look, const std::string& path) override
    {
        if ((_error == EMFILE && look != files::FileLook::Open) || --_left != 0)
            return 0;
        failedPath = path;
        return _error;
    }
    bool failed() const { return _left <= 0; }
    std::string failedPath;

private:
    int _left;
    int _error;
};

// Ends the process right after the step of `kind` at a path ending in `end`.
class KillingFileSystem : public files::FileSystem
{
public:
    KillingFileSystem(files::FileStep kind, std::string end) : _kind(kind), _end(std::move(end)) {}
    void stepDone(files::FileStep step, const std::string& path) override
    {
        if (step == _kind && path.size() >= _end.size() &&
            path.compare(path.size() - _end.size(), _end.size(), _end) == 0)
            _exit(3);
    }

private:
    files::FileStep _kind;
    std::string _end;
};

void copyTree(const std::string& from, const std::string& to)
{
    for (const auto& entry : fs::directory_iterator(to))
        fs::remove_all(entry.path());
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

// A merge killed after its last move (only its journal left) or just before
// it (the old commit file linked aside, the new one not in), then a start
// that meets one failed look (EIO, or EMFILE at an open) at each of its looks
// in turn: it never takes the failure for an answer. It finishes or undoes
// as the disk truly says, or it says which look failed with that look's
// error and keeps the journal and the record for the next start, which then
// mends the folder to one version. A finished merge never goes back to the
// old version.
TEST(StartMendTest, AStartThatCannotLookNeverGuessesWhatACutMergeDid)
{
    const Files oldFiles = {{"a", "1"}, {"d/f", "1"}, {"v", "1"}};
    const Files newFiles = {{"a", "2"}, {"d/f", "2"}, {"n/g", "2"}, {"v", "2"}};
    Files merged = oldFiles;
    for (const auto& [path, bytes] : newFiles)
        merged[path] = bytes;
    struct Cut {
        const char* name;
        files::FileStep step;
        const char* pathEnd;
        const Files& mended; // what the folder holds once mended
    };
    const Cut cuts[] = {{"killed after its last move", files::FileStep::Moved, "/storage/v", merged},
                        {"killed before its last move", files::FileStep::Linked, "/old/v", oldFiles}};
    for (const Cut& cut : cuts) {
        TempDir temp;
        TempDir writable;
        const std::string storage = temp.file("storage");
        const std::string record = writable.file(files::kStorageRecordFileName);
        writeFiles(temp, "storage", oldFiles);
        writeFiles(temp, "incoming", newFiles);
        const pid_t child = forkWhenQuiet();
        if (child == 0) {
            KillingFileSystem killing(cut.step, cut.pathEnd);
            files::Report report;
            files::mergeInto(temp.file("incoming"), storage, "v", files::Transactions{&killing, record}, report);
            _exit(0);
        }
        ASSERT_EQ(exitOf(child, 60), 3) << cut.name;
        TempDir pristine;
        TempDir pristineRecord;
        copyTree(temp.path(), pristine.path());
        copyTree(writable.path(), pristineRecord.path());
        const Files cutFiles = filesBelow(storage);

        for (const int error : {EIO, EMFILE}) {
            int looks = 0;
            for (int failAt = 1;; ++failAt) {
                SCOPED_TRACE(std::string(cut.name) + ", " + std::strerror(error) + " at look " +
                             std::to_string(failAt));
                ASSERT_LT(failAt, 1000);
                copyTree(pristine.path(), temp.path());
                copyTree(pristineRecord.path(), writable.path());
                FailingLookFileSystem failing(failAt, error);
                files::Report report;
                const bool whole = files::mendRecordedStorageFolders(files::Transactions{&failing, record}, report);
                if (!failing.failed())
                    break; // every look was failed once
                ++looks;
                const Files seen = filesBelow(storage);
                const std::string answer = startAnswer(whole, report) + "\nfailed look: " + failing.failedPath;
                if (whole) {
                    EXPECT_EQ(seen, cut.mended) << answer;
                } else {
                    EXPECT_EQ(report.error, error) << "the failed look's error: " << answer;
                    EXPECT_TRUE(fs::exists(record)) << "the record is kept: " << answer;
                }
                if (cut.mended == merged) {
                    EXPECT_EQ(seen, merged) << "never back to the old version: " << answer;
                }
                if (whole)
                    continue; // mended already
                files::Report next;
                EXPECT_TRUE(files::mendRecordedStorageFolders(files::Transactions{nullptr, record}, next))
                    << answer << "\nthe next start: " << startAnswer(false, next);
                EXPECT_EQ(filesBelow(storage), cut.mended) << answer;
            }
            EXPECT_GT(looks, 10) << "every look of the start was failed once";
        }
        EXPECT_NE(cutFiles, oldFiles);
    }
}


// A merge cut short after a new file moved into a new folder of root's,
// mended by the player, who may not remove that file: the start says why the
// undo stopped, with the error of the removal that failed (not that of a
// later step's folder left because it was not empty), and the next start
// with the rights mends it.
TEST(StartMendTest, AnUndoThatCannotRemoveAFileSaysWhyWithThatRemovalsError)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to leave a folder the player may not change";
    const Files oldFiles = {{"a", "1"}, {"v", "1"}};
    TempDir temp;
    const std::string storage = temp.file("storage");
    const std::string record = temp.file(files::kStorageRecordFileName);
    writeFiles(temp, "storage", oldFiles);
    writeFiles(temp, "incoming", {{"a", "2"}, {"n/g", "2"}, {"v", "2"}});
    const pid_t child = forkWhenQuiet();
    if (child == 0) {
        KillingFileSystem killing(files::FileStep::Moved, "/storage/n/g");
        files::Report report;
        files::mergeInto(temp.file("incoming"), storage, "v", files::Transactions{&killing, record}, report);
        _exit(0);
    }
    ASSERT_EQ(exitOf(child, 60), 3);
    // All the player's but the folder the merge made.
    for (const auto& entry : fs::recursive_directory_iterator(temp.path()))
        if (entry.path() != storage + "/n")
            ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0) << entry.path();
    ASSERT_EQ(::chown(temp.path().c_str(), 65534, 65534), 0);

    const std::string answer = asPlayer([&] {
        files::Report report;
        const bool whole = files::mendRecordedStorageFolders(files::Transactions{nullptr, record}, report);
        return startAnswer(whole, report);
    });
    EXPECT_EQ(answer.rfind("not whole\nfailure: cannot undo the merge cut short in ", 0), 0u) << answer;
    EXPECT_NE(answer.find(" at " + canonical(storage) + "/n/g: " + std::strerror(EACCES)), std::string::npos)
        << answer;

    files::Report report;
    EXPECT_TRUE(files::mendRecordedStorageFolders(files::Transactions{nullptr, record}, report))
        << startAnswer(false, report);
    EXPECT_EQ(filesBelow(storage), oldFiles);
}


// Fails the first listing look inside a folder whose path holds `part`,
// once, with one error.
class FailingListingFileSystem : public files::FileSystem
{
public:
    FailingListingFileSystem(std::string part, int error) : _part(std::move(part)), _error(error) {}
    int lookError(files::FileLook look, const std::string& path) override
    {
        if (failed || look != files::FileLook::List || path.find(_part) == std::string::npos)
            return 0;
        failed = true;
        return _error;
    }
    bool failed = false;

private:
    std::string _part;
    int _error;
};

// A merge killed after its last move, finished by the start, which then
// removes its work folder: the removal's listing is a look of the disk's. A
// signal there (EINTR) is asked again and the folder goes; an EIO there
// keeps the folder and the record, said with that error, and the next
// start clears them.
TEST(StartMendTest, ALeftoverFoldersRemovalLooksThroughTheDisk)
{
    const Files oldFiles = {{"a", "1"}, {"v", "1"}};
    const Files newFiles = {{"a", "2"}, {"n/g", "2"}, {"v", "2"}};
    for (const int error : {EINTR, EIO}) {
        SCOPED_TRACE(std::strerror(error));
        TempDir temp;
        const std::string storage = temp.file("storage");
        const std::string record = temp.file(files::kStorageRecordFileName);
        writeFiles(temp, "storage", oldFiles);
        writeFiles(temp, "incoming", newFiles);
        const pid_t child = forkWhenQuiet();
        if (child == 0) {
            KillingFileSystem killing(files::FileStep::Moved, "/storage/v");
            files::Report report;
            files::mergeInto(temp.file("incoming"), storage, "v", files::Transactions{&killing, record}, report);
            _exit(0);
        }
        ASSERT_EQ(exitOf(child, 60), 3);

        FailingListingFileSystem failing(".storage.merging-", error);
        files::Report report;
        EXPECT_TRUE(files::mendRecordedStorageFolders(files::Transactions{&failing, record}, report))
            << startAnswer(false, report);
        EXPECT_TRUE(failing.failed) << "the removal listed the folder through the disk: " << startAnswer(true, report);
        EXPECT_EQ(filesBelow(storage), newFiles);
        std::vector<std::string> beside;
        for (const auto& entry : fs::directory_iterator(temp.path()))
            if (entry.path().filename().string().rfind(".storage.merging-", 0) == 0)
                beside.push_back(entry.path().string());
        if (error == EINTR) {
            EXPECT_FALSE(report.failed()) << startAnswer(true, report);
            EXPECT_TRUE(beside.empty()) << startAnswer(true, report);
            EXPECT_FALSE(fs::exists(record));
            continue;
        }
        ASSERT_EQ(beside.size(), 1u) << startAnswer(true, report);
        EXPECT_EQ(report.failure, "cannot remove " + fs::canonical(beside[0]).string() + ", left by an earlier update");
        EXPECT_EQ(report.error, EIO);
        EXPECT_TRUE(fs::exists(record)) << "kept for the next start";
        files::Report next;
        EXPECT_TRUE(files::mendRecordedStorageFolders(files::Transactions{nullptr, record}, next))
            << startAnswer(false, next);
        EXPECT_FALSE(next.failed()) << startAnswer(true, next);
        EXPECT_FALSE(fs::exists(beside[0]));
        EXPECT_FALSE(fs::exists(record));
        EXPECT_EQ(filesBelow(storage), newFiles);
    }
}

// A merge killed before its last move, then a start that meets one signal
// (EINTR) at each of its looks in turn: every look is asked again, and the
// start undoes the merge and clears it as one that met no signal does.
TEST(StartMendTest, AStartMeetingASignalAtAnyLookGoesOnAsWithout)
{
    const Files oldFiles = {{"a", "1"}, {"d/f", "1"}, {"v", "1"}};
    TempDir temp;
    const std::string storage = temp.file("storage");
    const std::string record = temp.file("writable/" + std::string(files::kStorageRecordFileName));
    writeFiles(temp, "storage", oldFiles);
    writeFiles(temp, "incoming", {{"a", "2"}, {"d/f", "2"}, {"n/g", "2"}, {"v", "2"}});
    fs::create_directories(temp.file("writable"));
    const pid_t child = forkWhenQuiet();
    if (child == 0) {
        KillingFileSystem killing(files::FileStep::Linked, "/old/v");
        files::Report report;
        files::mergeInto(temp.file("incoming"), storage, "v", files::Transactions{&killing, record}, report);
        _exit(0);
    }
    ASSERT_EQ(exitOf(child, 60), 3);
    TempDir pristine;
    copyTree(temp.path(), pristine.path());
    int looks = 0;
    for (int failAt = 1;; ++failAt) {
        SCOPED_TRACE("EINTR at look " + std::to_string(failAt));
        ASSERT_LT(failAt, 1000);
        copyTree(pristine.path(), temp.path());
        FailingLookFileSystem failing(failAt, EINTR);
        files::Report report;
        const bool whole = files::mendRecordedStorageFolders(files::Transactions{&failing, record}, report);
        if (!failing.failed())
            break; // every look met one signal
        ++looks;
        const std::string answer = startAnswer(whole, report) + "\nlook: " + failing.failedPath;
        EXPECT_TRUE(whole) << answer;
        EXPECT_FALSE(report.failed()) << answer;
        EXPECT_EQ(filesBelow(storage), oldFiles) << answer;
        EXPECT_EQ(fs::exists(record), false) << answer;
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(temp.path()))
            left.push_back(entry.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"storage", "writable"})) << answer;
    }
    EXPECT_GT(looks, 10) << "every look of the start met one signal";
}

} // namespace start_mend
