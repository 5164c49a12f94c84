// FileUtils' writes replace a file whole: a writer killed at any moment
// leaves the old file or the new one, and a write that cannot be done says
// why in one log line and leaves the old file as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "engine/platform/FileUtils.h"
#include "support/FileSizeLimit.h"
#include "support/KilledWriter.h"
#include "support/QuietFork.h"
#include "support/LogCapture.h"
#include "support/SyncWatcher.h"
#include "support/TempDir.h"

using cocos2d::FileUtils;

namespace {

// Reads with a plain stream and not through FileUtils, so a fault in the code under test cannot
// hide itself in the check. Bytes are kept as they are, zeros and newlines included. A file that
// cannot be opened reads as an empty string, the same as an empty file.
std::string bytesOfWrittenFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The folder iterator promises no order, hence the sort before comparing with a written-out list.
// Hidden names are listed too, so a temporary whose name starts with a dot shows up. A folder that
// does not exist throws.
std::vector<std::string> namesInFolder(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// What one write answered and what it logged, in one shape whether it ran in this process or in a
// child.
struct WriteAttempt
{
    bool written = false;
    std::vector<std::string> logLines;
};

// Root writes into any folder, so a folder that is not writable is tried as
// an ordinary user then: in a child that gives up root, answering through a pipe.
WriteAttempt attemptWriteWithoutRoot(const std::function<bool()>& write)
{
    // The default, not written and no lines, is also what a failed pipe() returns. The caller
    // expects one log line, so such an attempt fails its check instead of passing unnoticed.
    WriteAttempt attempt;
    if (geteuid() != 0) {
        LogCapture log;
        attempt.written = write();
        attempt.logLines = log.lines();
        return attempt;
    }
    int answer[2];
    if (pipe(answer) != 0)
        return attempt;
    const pid_t child = forkWhenQuiet();
    if (child == 0) {
        close(answer[0]);
        const uid_t nobody = 65534;
        // The groups and the group id go first: after setuid() the process no longer has the right
        // to change them. If any step fails the child exits without an answer, and the parent
        // parses the empty text as not written with no lines.
        if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)
            _exit(2);
        // The answer is one text: "written" or "refused" on the first line, then the log lines,
        // each after a newline. The inner block ends the log capture before the answer is sent.
        std::string text;
        {
            LogCapture log;
            text = write() ? "written" : "refused";
            for (const std::string& line : log.lines())
                text += "\n" + line;
        }
        // The leading :: is needed because the parameter named write hides the system call.
        // _exit() then ends the child without running the exit handlers and static destructors it
        // inherited from the test program.
        const bool sent = ::write(answer[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        _exit(sent ? 0 : 1);
    }
    // The parent has to drop its own copy of the write end: while one is open, read() below never
    // reports the end of the answer and the loop would wait forever.
    close(answer[1]);
    std::string text;
    char buffer[4096];
    // Zero means the child has closed its end. An interrupted read is tried again, and any other
    // error stops the loop with what has arrived so far.
    for (ssize_t got; (got = read(answer[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        text.append(buffer, static_cast<size_t>(got));
    }
    close(answer[0]);
    int status = 0;
    // The child is waited for after the pipe is drained. In the other order a child with an answer
    // larger than the pipe holds would block in its write while the parent blocks here.
    waitpid(child, &status, 0);
    size_t start = 0;
    // Splits the answer at newlines. For "refused\nx" the first round takes bytes 0 to 6 as the
    // verdict and goes on at 8, the second pushes "x", and the start after it lies beyond the text
    // and ends the loop.
    for (size_t end; start <= text.size(); start = end + 1) {
        end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (start == 0)
            attempt.written = text.substr(0, end) == "written";
        else
            attempt.logLines.push_back(text.substr(start, end - start));
    }
    return attempt;
}

// gtest builds a new fixture for each test, so each has its own TempDir, while the FileUtils
// instance is one for the whole process.
class FileUtilsWriteTest : public ::testing::Test
{
protected:
    FileUtils* files = FileUtils::getInstance();
    TempDir dir;
};

TEST_F(FileUtilsWriteTest, AWriterKilledAtAnyPointLeavesTheOldOrTheNewFileWhole)
{
    const std::string path = dir.write("save.dat", "the player's old save");
    // Big enough that a write takes a while, each one its own length.
    const std::string first = "first:" + std::string(300000, 'a');
    // The two texts differ in letter and length (300,006 and 200,007 bytes), so a cut one, or a
    // mix of both, equals neither.
    const std::string second = "second:" + std::string(200000, 'b');
    // The first function is the writer's work, with odd turns writing one text and even turns the
    // other. The second judges what a kill left behind. The old save is a valid result too, since
    // a writer may die before its first write is complete.
    const KilledWriterRuns runs = killWriterAtRandomPoints(
        [&](int turn) { files->writeStringToFile(turn % 2 ? first : second, path); },
        [&]() -> ::testing::AssertionResult {
            const std::string left = bytesOfWrittenFile(path);
            if (left == "the player's old save" || left == first || left == second)
                return ::testing::AssertionSuccess();
            return ::testing::AssertionFailure() << "left " << left.size() << " bytes, starting \""
                                                 << left.substr(0, 16) << "\"";
        });
    // Guards against a run with so few kills that passing would say little.
    EXPECT_GE(runs.trials, 10);

    // What the killed writers left beside the file goes with the next write.
    EXPECT_TRUE(files->writeStringToFile("after", path));
    EXPECT_EQ(bytesOfWrittenFile(path), "after");
    EXPECT_EQ(namesInFolder(dir.path()), std::vector<std::string>{"save.dat"});
}

TEST_F(FileUtilsWriteTest, EveryWriteReplacesTheFileKeepingItsPermissionsAndLeavesNothingBeside)
{
    // At 24 bytes the old text is longer than the "new" written first, so a write over it in place
    // without truncation would leave a visible tail.
    const std::string path = dir.write("save.dat", "an older and longer text");
    // 0600 is stricter than what a newly created file gets under the common umask of 022 (0644),
    // so a replacement that does not take over the old permissions is noticed.
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    const cocos2d::ValueMap dictionary = {{"level", cocos2d::Value(3)}};
    const cocos2d::ValueVector vector = {cocos2d::Value("one")};
    // The zero at the start shows that the length decides how much is written, not a terminator as
    // in a C string.
    unsigned char raw[] = {0, 1, 2, 0xff};
    cocos2d::Data data;
    data.copy(raw, sizeof raw);
    const std::vector<std::pair<const char*, std::function<bool()>>> writes = {
        {"string", [&] { return files->writeStringToFile("new", path); }},
        {"empty string", [&] { return files->writeStringToFile("", path); }},
        {"data", [&] { return files->writeDataToFile(data, path); }},
        {"value map", [&] { return files->writeValueMapToFile(dictionary, path); }},
        {"value map (old name)", [&] { return files->writeToFile(dictionary, path); }},
        {"value vector", [&] { return files->writeValueVectorToFile(vector, path); }},
    };
    // The writes run in list order on the same path, each replacing what the one before it left.
    // The value vector has to stay last, because the read after the loop expects it.
    for (const auto& [name, write] : writes) {
        ASSERT_TRUE(write()) << name;
        struct stat written;
        ASSERT_EQ(stat(path.c_str(), &written), 0) << name;
        // The mask drops the file type from st_mode and keeps the permission, set-id and sticky
        // bits.
        EXPECT_EQ(written.st_mode & 07777, 0600u) << name;
        EXPECT_EQ(namesInFolder(dir.path()), std::vector<std::string>{"save.dat"}) << name;
    }
    EXPECT_EQ(files->getValueVectorFromFile(path).size(), 1u); // the last write, whole
}

TEST_F(FileUtilsWriteTest, WhileThreadsWriteTheFileAReaderOnlyEverSeesAWholeOne)
{
    // Entry 0 is the file's first text, and entries 1 to 4 belong to one writer thread each. The
    // list is complete before the threads start and only read afterwards, so it needs no lock.
    std::vector<std::string> contents = {"the first text"};
    const std::string path = dir.write("shared.dat", contents[0]);
    for (char c : {'w', 'x', 'y', 'z'})
        contents.push_back(std::string(1, c) + std::string(100000 + 1000 * (c - 'w'), c));
    std::atomic<int> failed{0};
    // Starts at the number of writers. Each counts itself out when done, which is how the reading
    // loop learns when to stop.
    std::atomic<int> running{4};
    std::vector<std::thread> writers;
    for (size_t i = 1; i < contents.size(); ++i)
        writers.emplace_back([&, i] {
            for (int turn = 0; turn < 20; ++turn)
                if (!files->writeStringToFile(contents[i], path))
                    ++failed;
            --running;
        });
    std::string cut;
    // Reads without pause while writers are at work. The first text that is not one of the known
    // five is kept for the message and ends the loop.
    while (running.load() > 0 && cut.empty()) {
        const std::string seen = bytesOfWrittenFile(path);
        if (std::find(contents.begin(), contents.end(), seen) == contents.end())
            cut = seen;
    }
    // The threads use locals of this test by reference, so they are joined before anything is
    // judged or leaves scope.
    for (std::thread& writer : writers)
        writer.join();
    EXPECT_TRUE(cut.empty()) << "read " << cut.size() << " bytes, starting \"" << cut.substr(0, 16) << "\"";
    EXPECT_EQ(failed.load(), 0);
    // Which thread writes last is open, so any of the known texts is right, as long as it is
    // whole.
    EXPECT_NE(std::find(contents.begin(), contents.end(), bytesOfWrittenFile(path)), contents.end());
    EXPECT_EQ(namesInFolder(dir.path()), std::vector<std::string>{"shared.dat"});
}

TEST_F(FileUtilsWriteTest, AWriteThatCannotBeDoneSaysWhyOnceAndLeavesTheOldFile)
{
    dir.write("plain.txt", "a file, not a folder");
    std::filesystem::create_directory(dir.file("folder"));
    dir.write("locked/save.dat", "the player's old save");
    struct FailingWriteCase
    {
        const char* what;
        std::string path;
        // The errno value expected for the failure; strerror() turns it into the end of the
        // expected log line.
        int reason;
        // Set where the refusal rests on permissions, which do not hold root back.
        bool asOrdinaryUser;
    };
    const std::vector<FailingWriteCase> cases = {
        {"missing parent", dir.file("missing/save.dat"), ENOENT, false},
        {"parent is a file", dir.file("plain.txt/save.dat"), ENOTDIR, false},
        {"a folder in the way", dir.file("folder"), EISDIR, false},
        {"folder not writable", dir.file("locked/save.dat"), EACCES, true},
    };
    // Not writable for an ordinary user, who may still write the file itself:
    // replacing it whole is what cannot be done.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    // 0555 lets others list and enter the folder but not create, rename or remove entries in it,
    // and replacing a file whole needs just that.
    ASSERT_EQ(chmod(dir.file("locked").c_str(), 0555), 0);
    // As root, the writing child becomes user 65534, so the file is handed to that user. Otherwise
    // the test's own user writes, and the mode alone is enough.
    if (geteuid() == 0)
        ASSERT_EQ(chown(dir.file("locked/save.dat").c_str(), 65534, 65534), 0);
    else
        ASSERT_EQ(chmod(dir.file("locked/save.dat").c_str(), 0666), 0);

    const cocos2d::ValueMap dictionary = {{"level", cocos2d::Value(3)}};
    unsigned char raw[] = {1, 2, 3};
    cocos2d::Data data;
    data.copy(raw, sizeof raw);
    for (const FailingWriteCase& c : cases) {
        // Built anew for each case, since the functions refer to that case's path.
        const std::vector<std::pair<const char*, std::function<bool()>>> writes = {
            {"string", [&] { return files->writeStringToFile("new", c.path); }},
            {"data", [&] { return files->writeDataToFile(data, c.path); }},
            {"value map", [&] { return files->writeValueMapToFile(dictionary, c.path); }},
        };
        for (const auto& [name, write] : writes) {
            const std::string label = std::string(c.what) + ", " + name;
            WriteAttempt attempt;
            if (c.asOrdinaryUser) {
                attempt = attemptWriteWithoutRoot(write);
            } else {
                LogCapture log;
                attempt.written = write();
                attempt.logLines = log.lines();
            }
            EXPECT_FALSE(attempt.written) << label;
            // Comparing the whole list checks the count as well as the wording: a second line, or
            // none, fails too.
            EXPECT_EQ(attempt.logLines,
                      std::vector<std::string>{"cocos2d: cannot write " + c.path + ": " + std::strerror(c.reason)})
                << label;
        }
    }
    EXPECT_EQ(bytesOfWrittenFile(dir.file("locked/save.dat")), "the player's old save");
    EXPECT_EQ(namesInFolder(dir.file("locked")), std::vector<std::string>{"save.dat"});
    EXPECT_TRUE(namesInFolder(dir.file("folder")).empty());
    EXPECT_EQ(bytesOfWrittenFile(dir.file("plain.txt")), "a file, not a folder");
    EXPECT_EQ(namesInFolder(dir.path()), (std::vector<std::string>{"folder", "locked", "plain.txt"}));
    // An ordinary user could not delete save.dat from the folder while it lacks write permission,
    // so it is given back for the clean-up.
    chmod(dir.file("locked").c_str(), 0755);
}

TEST_F(FileUtilsWriteTest, AWriteCutShortByAFullDiskLeavesTheOldFile)
{
    const std::string path = dir.write("save.dat", "the player's old save");
    const std::string bigger(8000, 'n');
    LogCapture log;
    // Starts as true so that the refusal checked below can only come from the write's own answer.
    bool written = true;
    {
        // 8,000 bytes are written against a limit of 1,000, so the write breaks off partway. The
        // error is EFBIG, as for any file grown past its size limit; a disk that is really full
        // would give ENOSPC. The block lifts the limit before the results are read.
        ScopedFileSizeLimit fullAfter(1000);
        ASSERT_TRUE(fullAfter.active());
        written = files->writeStringToFile(bigger, path);
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(bytesOfWrittenFile(path), "the player's old save");
    EXPECT_EQ(namesInFolder(dir.path()), std::vector<std::string>{"save.dat"});
    EXPECT_EQ(log.lines(), std::vector<std::string>{"cocos2d: cannot write " + path + ": " + std::strerror(EFBIG)});
}

// Names up to the longest a folder entry may be (255 bytes) are written like
// any other, however long the temporary's name would be after them.
TEST_F(FileUtilsWriteTest, NamesOfUpToTwoHundredAndFiftyFiveBytesAreWritten)
{
    // A temporary's name adds a dot, ".tmp-", the process id and a counter. With a five-digit id,
    // 245 bytes would become 258, over the limit of 255. The last name is 251 letters and one
    // three-byte character, 254 bytes in all.
    const std::vector<std::string> names = {std::string(245, 'n'), std::string(250, 'n'), std::string(255, 'n'),
                                            // Cut inside a character when its temporary is named.
                                            std::string(251, 'n') + "\xe8\xbf\x9b"};
    for (const std::string& name : names) {
        // A new folder for each name, so that the listing must hold this name and nothing else.
        TempDir folder;
        const std::string path = folder.file(name);
        const std::string label = std::to_string(name.size()) + " bytes";
        LogCapture log;
        EXPECT_TRUE(files->writeStringToFile("first", path)) << label;
        EXPECT_TRUE(files->writeStringToFile("second", path)) << label;
        EXPECT_EQ(bytesOfWrittenFile(path), "second") << label;
        EXPECT_EQ(namesInFolder(folder.path()), std::vector<std::string>{name}) << label;
        // The message is put together only when the check fails, so front() is not reached on an
        // empty list.
        EXPECT_TRUE(log.lines().empty()) << label << ": " << log.lines().front();
    }
    LogCapture log;
    // One byte over the limit: the file's own name is refused by the system, whatever its
    // temporary is called.
    const std::string tooLong = dir.file(std::string(256, 'n'));
    EXPECT_FALSE(files->writeStringToFile("x", tooLong));
    EXPECT_EQ(log.lines(), std::vector<std::string>{"cocos2d: cannot write " + tooLong + ": " + std::strerror(ENAMETOOLONG)});
    EXPECT_TRUE(namesInFolder(dir.path()).empty());
}

// A power loss right after a write leaves the new file whole: its bytes
// reach the disk before it takes the file's name, and the folder holding
// the new name reaches the disk before the write returns.
TEST_F(FileUtilsWriteTest, TheBytesAreSyncedBeforeTheRenameAndTheFolderAfterIt)
{
    const std::string path = dir.write("save.dat", "old");
    struct stat folder;
    ASSERT_EQ(stat(dir.path().c_str(), &folder), 0);
    std::vector<std::string> syncs; // what was synced, and what the path held then
    // Runs at each sync while it is installed. It tells the folder by its inode and a file by its
    // size, and reads the path at that moment, which shows whether the rename has already
    // happened.
    std::function<void(int)> watcher = [&](int fd) {
        struct stat synced;
        if (fstat(fd, &synced) != 0)
            return;
        const std::string what = S_ISDIR(synced.st_mode) ? (synced.st_ino == folder.st_ino ? "the folder" : "a folder")
                                                         : "a file of " + std::to_string(synced.st_size) + " bytes";
        syncs.push_back(what + " while the path held \"" + bytesOfWrittenFile(path) + "\"");
    };
    // The global points at a local of this test, so it is cleared right after the write, before
    // the local goes out of scope.
    g_syncWatcher = &watcher;
    const bool written = files->writeStringToFile("the new save", path);
    g_syncWatcher = nullptr;
    EXPECT_TRUE(written);
    // "the new save" is 12 bytes. The first entry still sees "old" at the path and the second sees
    // the new text, which fixes the order: sync the file, rename it, sync the folder.
    EXPECT_EQ(syncs, (std::vector<std::string>{"a file of 12 bytes while the path held \"old\"",
                                               "the folder while the path held \"the new save\""}));
}

// Counts how often a folder itself is listed while this watch lives: opened
// and then read (an open to sync it reads nothing).
class FolderListingCount
{
public:
    // Non-blocking, so that reading an empty queue returns at once instead of waiting for the next
    // event.
    explicit FolderListingCount(const std::string& folder) : _fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        _watching = _fd >= 0 && inotify_add_watch(_fd, folder.c_str(), IN_OPEN | IN_ACCESS) >= 0;
    }
    ~FolderListingCount()
    {
        if (_fd >= 0)
            close(_fd);
    }
    // Must be true for the count to mean anything: without a watch no events arrive and the count
    // stays 0.
    bool watching() const { return _watching; }
    // Takes the events queued since the last call and adds to a running total, so it may be called
    // repeatedly. An open seen in one call still pairs with a read seen in the next.
    int listingsSoFar()
    {
        // Aligned for inotify_event because the events are read in place from the raw bytes.
        alignas(inotify_event) char buffer[65536];
        for (ssize_t got; (got = read(_fd, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                // The watched folder, not an entry of it.
                if ((event->mask & IN_ISDIR) != 0 && event->len == 0) {
                    // The first read after an open counts, further reads of the same listing do
                    // not: open, read, read gives 1. An open with no read after it adds nothing.
                    if ((event->mask & IN_OPEN) != 0)
                        _opened = true;
                    else if (_opened && (event->mask & IN_ACCESS) != 0) {
                        _opened = false;
                        ++_listings;
                    }
                }
                // Events vary in size: len is the length of the name that follows the fixed part,
                // padding included.
                at += sizeof(inotify_event) + event->len;
            }
        }
        return _listings;
    }

private:
    int _fd;
    bool _watching = false;
    bool _opened = false;
    int _listings = 0;
};

TEST_F(FileUtilsWriteTest, WritesIntoAFolderOfManyFilesListItOncePerRunAndStillClearDeadWritersLeftovers)
{
    for (int i = 0; i < 500; ++i)
        dir.write("asset" + std::to_string(i) + ".png", "");
    // Temporaries of a writer of a file written below that has ended.
    const pid_t ended = fork();
    if (ended == 0)
        _exit(0);
    ASSERT_GT(ended, 0);
    // Until it is waited for, an ended child keeps its process id and still looks present to a
    // check by id.
    waitpid(ended, nullptr, 0);
    // Named as now, hidden, and as earlier versions named them.
    const std::string deadTemporary = dir.write(".save3.dat.tmp-" + std::to_string(ended) + "-0", "cut");
    const std::string olderDeadTemporary = dir.write("save3.dat.tmp-" + std::to_string(ended) + "-1", "cut");
    // The id in this name must belong to a running process other than this one: 1, or 2 when this
    // test is itself process 1.
    const std::string liveTemporary = dir.write("save3.dat.tmp-" + std::to_string(getpid() == 1 ? 2 : 1) + "-0", "x");
    // Named like one, but no file written here is its own: the player's.
    const std::string playersFile = dir.write("other.dat.tmp-" + std::to_string(ended) + "-1", "the player's");

    // The watch starts after the folder is filled, so the set-up is not counted.
    FolderListingCount listings(dir.path());
    ASSERT_TRUE(listings.watching());
    // Two writes a turn, 80 in all, over eleven names. save3.dat is first written in turn 3, as
    // the eighth write. With one listing allowed, that listing has to serve all eleven names,
    // whichever write makes it.
    for (int turn = 0; turn < 40; ++turn) {
        ASSERT_TRUE(files->writeStringToFile("turn " + std::to_string(turn), dir.file("UserDefault.xml")));
        ASSERT_TRUE(files->writeStringToFile("x", dir.file("save" + std::to_string(turn % 10) + ".dat")));
    }
    EXPECT_LE(listings.listingsSoFar(), 1) << "80 writes into one folder";
    EXPECT_FALSE(std::filesystem::exists(deadTemporary));
    EXPECT_FALSE(std::filesystem::exists(olderDeadTemporary));
    EXPECT_TRUE(std::filesystem::exists(liveTemporary)) << "a live process's file is never touched";
    EXPECT_EQ(files->getStringFromFile(playersFile), "the player's");
    EXPECT_EQ(bytesOfWrittenFile(dir.file("UserDefault.xml")), "turn 39");
}

// A folder is removed with what it holds, and a link in it or at the path
// itself is removed, never followed, even when the path ends in "/".
TEST_F(FileUtilsWriteTest, RemovingAFolderNeverFollowsALink)
{
    // Each round builds the tree and both links anew, since the round before removed them.
    for (const std::string path : {"tree", "tree/", "alias", "alias/"}) {
        SCOPED_TRACE(path);
        dir.write("outside/keep.txt", "keep");
        dir.write("tree/a/file.txt", "x");
        std::filesystem::create_directory_symlink(dir.file("outside"), dir.file("tree/a/link"));
        std::filesystem::create_directory_symlink(dir.file("outside"), dir.file("alias"));
        EXPECT_TRUE(files->removeDirectory(dir.file(path)));
        // symlink_status() looks at the link itself, where a plain exists() would follow it. Five
        // characters turn "alias/" into "alias", because a trailing slash would make the system
        // follow the link; "tree" and "tree/" stay as they are.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir.file(path.substr(0, 5)))));
        EXPECT_EQ(files->getStringFromFile(dir.file("outside/keep.txt")), "keep");
        // Removes whichever of the two this round did not name. Neither call follows a link or
        // fails when nothing is there.
        std::filesystem::remove_all(dir.file("tree"));
        std::filesystem::remove(dir.file("alias"));
    }
    EXPECT_FALSE(files->removeDirectory(dir.file("missing")));
}

} // namespace
