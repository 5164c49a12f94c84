/*
 * Builds small zip packages in a temporary folder, unpacks them with the real unpacker and
 * compares what is left on disk, the reported states and the log lines with what each case
 * expects. The fixture holds the package path, the storage path and the sentinel that most tests
 * check after a run. The later tests go beyond plain results: they fork children that hit a
 * file-size limit or are killed, and they record file-system steps to check their order. Loops
 * reuse one fixture, so a case has to rebuild the storage folder and clear the collected states or
 * log wherever it depends on a fresh start.
 */
#include <algorithm>
#include <functional>
#include <iostream>
#include <memory>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include "engine/base/EngineServices.h"
#include "engine/network/transfer/PackageUnpacker.h"
#include "files/Folders.h"
#include "support/QuietFork.h"
#include "files/FileSystem.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/ZipPackages.h"

namespace fs = std::filesystem;
using package_unpacker::IsSafeEntryName;
using package_unpacker::Unpack;

namespace {

// A storage folder with a sentinel folder beside it that no package may touch.
class UnpackTest : public ::testing::Test {
protected:
    // Only the sentinel is written here. Tests that need the storage folder or old files in it
    // before unpacking make them themselves.
    void SetUp() override
    {
        sentinelFile = temp.write("sentinel/keep.txt", "keep");
        // The trailing slash lets tests append an entry name directly, as in storage + "a/b.txt".
        storage = temp.file("storage") + "/";
    }

    // Overwrites the package file on each call, but appends to states without clearing it. A test
    // that checks states after several calls has to clear it before each one.
    bool UnpackEntries(const std::vector<ZipEntry>& entries, bool reset = true)
    {
        WriteZip(package, entries);
        return Unpack(package, storage, reset, [this](int state) { states.push_back(state); });
    }

    // The second check wants exactly three names in the temporary folder, so it also fails on a
    // working folder left behind, hidden or not, and on a storage folder that is missing after a
    // refused package. Call it only once the package has been written and an unpacking was tried.
    void ExpectSentinelUntouched()
    {
        EXPECT_EQ(ListTree(temp.file("sentinel")), std::vector<std::string>{"keep.txt"});
        EXPECT_EQ(ReadFileBytes(sentinelFile), "keep");
        std::vector<std::string> beside;
        for (const auto& entry : fs::directory_iterator(temp.path()))
            beside.push_back(entry.path().filename().string());
        // Directory iteration gives no fixed order, so the names are sorted before they are
        // compared.
        std::sort(beside.begin(), beside.end());
        EXPECT_EQ(beside, (std::vector<std::string>{"package.zip", "sentinel", "storage"}))
            << "nothing may appear beside the storage folder";
    }

    LogCapture log;
    TempDir temp;
    // Initialised from temp, so temp has to stay declared above it.
    std::string package = temp.file("package.zip");
    std::string sentinelFile;
    std::string storage;
    // The states passed to the callback, in order: a successful run gives 2 then 3, while a run
    // that fails on an entry gives 2 alone.
    std::vector<int> states;
};

TEST(EntryNameTest, RefusesNamesLeavingTheFolder)
{
    struct Case {
        std::string name;
        bool safe;
    };
    // Only a whole part equal to "." or ".." is refused, so "..a", "b.." and "..." pass. One
    // trailing slash marks a folder and is accepted, while a second one makes an empty part and is
    // not. Backslashes and drive prefixes are refused whatever system runs the test.
    const std::vector<Case> cases = {
        {"a.txt", true},
        {"a/b/c.txt", true},
        {"a/", true},
        {"..a/b..", true},
        {"a/.../b", true},
        {"", false},
        {"..", false},
        {"../evil", false},
        {"a/../../b", false},
        {"a/..", false},
        {"./a", false},
        {"a//b", false},
        {"a//", false},
        {"a\\b", false},
        {"a\\..\\b", false},
        {"..\\evil", false},
        {"/abs", false},
        {"\\abs", false},
        {"C:x", false},
        {"c:/x", false},
        {std::string(511, 'n'), true}, // fits 512 bytes with its terminator
        {std::string(512, 'n'), false},
        {std::string(600, 'n'), false},
        {std::string("a\0b", 3), false},
    };
    // The length is passed explicitly, so the name with a zero byte is judged on all 3 of its
    // bytes and not as the plain "a" a C string would end at.
    for (const Case& c : cases)
        EXPECT_EQ(IsSafeEntryName(c.name.data(), c.name.size()), c.safe) << "name: " << c.name;
}

// An entry name is outside input: the unpacker takes a name only where it
// means one place below the storage folder on every system, and a package
// with any other fails whole, unpacked or merged, writing nothing.
TEST_F(UnpackTest, EntryNamesAreHeldToTheFilesLayersPathRule)
{
    struct Case {
        std::vector<ZipEntry> entries;
        bool unpacked;
        std::vector<std::string> tree;
    };
    // The empty tree of a refused package also covers the valid entries before the bad one: "a/"
    // comes first in several cases and still must not be left in storage.
    const std::vector<Case> cases = {
        {{{"a/", ""}, {"a/b.txt", "x"}}, true, {"a", "a/b.txt"}},
        {{{"a..b", "x"}, {"...", "x"}}, true, {"...", "a..b"}},
        {{{"a/", ""}, {"a//b.txt", "x"}}, false, {}},
        {{{"./b.txt", "x"}}, false, {}},
        {{{"a/", ""}, {"a/./b.txt", "x"}}, false, {}},
        {{{"a\\b.txt", "x"}}, false, {}},
        {{{"a//", ""}}, false, {}},
        {{{"./", ""}}, false, {}},
        {{{"C:b.txt", "x"}}, false, {}},
        {{{"../b.txt", "x"}}, false, {}},
    };
    for (const bool reset : {true, false}) {
        for (const Case& c : cases) {
            // The offending entry is the last of its package, so its name identifies the case.
            SCOPED_TRACE(c.entries.back().name + (reset ? " unpacked whole" : " merged"));
            // Starting from an empty folder makes the listing below show this package alone, even
            // when merging.
            fs::remove_all(storage);
            fs::create_directories(storage);
            EXPECT_EQ(UnpackEntries(c.entries, reset), c.unpacked);
            EXPECT_EQ(ListTree(storage), c.tree);
            ExpectSentinelUntouched();
        }
    }
}

TEST_F(UnpackTest, FolderEntryThenFileUnpacksBytesIdentically)
{
    const std::string binary = PseudoRandomBytes(50000, 7); // several copy blocks
    ASSERT_TRUE(UnpackEntries({{"a/", ""}, {"a/b.txt", "hello"}, {"root.bin", binary}, {"a/c/", ""}}));
    EXPECT_EQ(ReadFileBytes(storage + "a/b.txt"), "hello");
    EXPECT_EQ(ReadFileBytes(storage + "root.bin"), binary);
    // A folder entry with no file under it still has to produce the folder.
    EXPECT_TRUE(fs::is_directory(storage + "a/c"));
    EXPECT_EQ(states, (std::vector<int>{2, 3}));
    ExpectSentinelUntouched();
}

// A file written beforehand joins the package as its commit, over an entry
// of its name, merged or unpacked whole; one that cannot join fails the
// unpacking and leaves the storage folder as it was.
TEST_F(UnpackTest, ACommitFileJoinsThePackageOrFailsItWhole)
{
    struct Case {
        const char* what;
        std::vector<ZipEntry> entries;
        std::string name;
        bool reset;
        bool unpacked;
    };
    // In the third case the commit file's "2" has to win over the text the package carries under
    // the same name. In the last three the name is taken by a folder, has a folder part, or is
    // "..", and each of these refuses the whole package.
    const std::vector<Case> cases = {
        {"merged", {{"new.txt", "new"}}, ".version", false, true},
        {"unpacked whole", {{"new.txt", "new"}}, ".version", true, true},
        {"over an entry of its name", {{"new.txt", "new"}, {".version", "the package's"}}, ".version", false, true},
        {"where the package has a folder", {{"new.txt", "new"}, {".version/", ""}}, ".version", false, false},
        {"a name with a folder", {{"new.txt", "new"}}, "a/.version", false, false},
        {"a name leaving the folder", {{"new.txt", "new"}}, "..", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(files::removeDirectory(storage));
        temp.write("storage/old.txt", "old");
        // The commit file lies in the working folder inside storage, the same folder that is
        // passed to Unpack below.
        const std::string commit = temp.write("storage/.work/version", "2");
        WriteZip(package, c.entries);
        // The two null arguments are the state callback and the cancel flag. The size limit is
        // given at its default only to reach the working folder and commit parameters behind it.
        EXPECT_EQ(Unpack(package, storage, c.reset, nullptr, nullptr, package_unpacker::kDefaultMaxUnpackedBytes,
                         temp.file("storage/.work"), {commit, c.name}),
                  c.unpacked);
        if (c.unpacked) {
            EXPECT_EQ(ReadFileBytes(storage + c.name), "2");
            EXPECT_EQ(ReadFileBytes(storage + "new.txt"), "new");
            // The old file survives exactly when the package was merged; a reset replaces the
            // folder's contents.
            EXPECT_EQ(fs::exists(storage + "old.txt"), !c.reset);
        } else {
            // After a failure the commit file is still in its place, so it was not used up by the
            // attempt, and new.txt was not moved in.
            EXPECT_EQ(ListTree(storage), (std::vector<std::string>{".work", ".work/version", "old.txt"}));
        }
        ExpectSentinelUntouched();
    }
}

// Parent folders are not created on demand: a package has to list "a/" before "a/b.txt". The
// failure comes after unpacking was announced, so state 2 is reported and 3 is not.
TEST_F(UnpackTest, FileWithoutItsFolderEntryFails)
{
    EXPECT_FALSE(UnpackEntries({{"a/b.txt", "hello"}}));
    EXPECT_EQ(states, std::vector<int>{2});
}

// The order of the two runs matters: the merge first leaves two files, which gives the reset
// something to remove from both the old contents and the earlier package.
TEST_F(UnpackTest, ResetRemovesOldContentsAndNoResetKeepsThem)
{
    temp.write("storage/old.txt", "old");
    ASSERT_TRUE(UnpackEntries({{"new.txt", "new"}}, false));
    EXPECT_EQ(ListTree(storage), (std::vector<std::string>{"new.txt", "old.txt"}));
    ASSERT_TRUE(UnpackEntries({{"newer.txt", "newer"}}, true));
    EXPECT_EQ(ListTree(storage), std::vector<std::string>{"newer.txt"});
}

TEST_F(UnpackTest, UnsafeEntriesFailAndWriteNothingOutside)
{
    // The mode 0120777 marks a symbolic link in Unix terms (type 0120000, permissions 0777), with
    // the entry's data as its target. In the 600-character case a valid entry comes first, so the
    // refusal has to cover a package that began well.
    const std::vector<std::vector<ZipEntry>> packages = {
        {{"../evil", "x"}},
        {{"../sentinel/keep.txt", "overwritten"}},
        {{"/abs", "x"}},
        {{"C:x", "x"}},
        {{"a/", ""}, {"a/../../b", "x"}},
        {{"a/", ""}, {"a\\..\\b", "x"}},
        {{"ok.txt", "x"}, {std::string(600, 'n'), "x"}},
        {{"link", "../sentinel", 0120777}},
        {{"..", ""}, {"../", ""}},
    };
    for (const auto& entries : packages) {
        // Cuts the 600-character name down to something readable in a failure message.
        SCOPED_TRACE(entries.back().name.substr(0, 40));
        states.clear();
        EXPECT_FALSE(UnpackEntries(entries));
        EXPECT_TRUE(log.contains("-----Updater: unsafe zip entry refused----"));
        ExpectSentinelUntouched();
        // is_symlink looks at the link itself and does not follow it, so it would notice a link
        // even if its target did not exist.
        EXPECT_FALSE(fs::is_symlink(storage + "link"));
    }
}

// Both packages are merged, because a reset would replace the folder and the planted link with it.
// Following the link in the first one would put pwn.txt into the sentinel folder, which the last
// check would report.
TEST_F(UnpackTest, LinkInsideStorageIsNotFollowed)
{
    fs::create_directories(storage);
    fs::create_directory_symlink(temp.file("sentinel"), storage + "inside");
    EXPECT_FALSE(UnpackEntries({{"inside/", ""}, {"inside/pwn.txt", "x"}}, false));
    EXPECT_FALSE(UnpackEntries({{"inside", "x"}}, false)) << "a link is not replaced through";
    ExpectSentinelUntouched();
}

TEST_F(UnpackTest, DamagedArchivesFail)
{
    // WriteZip also returns the archive's bytes, from which the damaged variants are made.
    // Pseudo-random content hardly compresses, so the data is long enough for bytes 100 to 139 to
    // fall well inside it.
    const std::string good = WriteZip(package, {{"a.bin", PseudoRandomBytes(20000, 3)}});
    std::string corrupt = good;
    for (size_t i = 100; i < 140; ++i)
        corrupt[i] = char(corrupt[i] ^ 0x5a); // inside the compressed data
    // The archive with no entry is 4 signature bytes and 18 zeros, the 22 bytes of a bare end
    // record. It is well formed but has to fail like the others, so an empty package cannot pass
    // as a successful reset.
    const std::vector<std::string> archives = {
        "",                                // empty file
        good.substr(0, good.size() / 2),   // truncated
        corrupt,
        "PK\x05\x06" + std::string(18, '\0'), // a valid archive with no entry
        "not a zip at all",
    };
    for (size_t i = 0; i < archives.size(); ++i) {
        temp.write("package.zip", archives[i]);
        EXPECT_FALSE(Unpack(package, storage, true, nullptr)) << "archive " << i;
    }
}

// An entry whose records claim another size or CRC than its data holds.
ZipEntry Claiming(const std::string& data, uint32_t size, uint32_t crc)
{
    ZipEntry entry{"lying.txt", data};
    entry.claims = true;
    entry.claimedSize = size;
    entry.claimedCrc = crc;
    return entry;
}

TEST_F(UnpackTest, EntriesDifferingFromTheirRecordsFailAndLeaveTheStorageAsItWas)
{
    const std::string data = "the entry's real bytes";
    const uint32_t size = uint32_t(data.size());
    const uint32_t crc = Crc32(data);
    // The data is 22 bytes long, so size + 100 claims 122. crc ^ 1 flips one bit and therefore
    // differs from the true value whatever that is. The second case has the right CRC, so only a
    // comparison of sizes can catch it.
    const struct {
        const char* what;
        ZipEntry entry;
    } cases[] = {
        {"wrong CRC, size beyond the data", Claiming(data, size + 100, crc ^ 1)},
        {"right CRC, size beyond the data", Claiming(data, size + 100, crc)},
        {"wrong CRC, right size", Claiming(data, size, crc ^ 1)},
    };
    // Written once, before the loops: each of the six failing runs has to leave it for the next.
    temp.write("storage/old.txt", "old");
    for (const auto& c : cases) {
        for (const bool reset : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (reset ? ", reset" : ", merged"));
            states.clear();
            // The sound entry goes first, so a run that moved files in one by one would leave
            // good.txt behind and fail the listing below.
            EXPECT_FALSE(UnpackEntries({{"good.txt", "good"}, c.entry}, reset));
            EXPECT_EQ(states, std::vector<int>{2});
            EXPECT_EQ(ListTree(storage), std::vector<std::string>{"old.txt"});
            EXPECT_EQ(ReadFileBytes(storage + "old.txt"), "old");
            ExpectSentinelUntouched();
        }
    }
    EXPECT_TRUE(log.contains("-----Updater: a zip entry differs from its size or CRC----"));
    // The same helper with true values has to succeed, which shows that the refusals above come
    // from the mismatch and not from the way the entry was built.
    EXPECT_TRUE(UnpackEntries({{"good.txt", "good"}, Claiming(data, size, crc)})) << "an honest stored entry";
    EXPECT_EQ(ReadFileBytes(storage + "lying.txt"), data);
}

TEST_F(UnpackTest, TotalUnpackedSizeIsBoundedByTheStatedLimit)
{
    // Three entries of 40000 bytes make 120000 in total, though none is near the limit alone. The
    // limit 119999 refuses them and 120000 accepts them, so the sum is what counts and a package
    // exactly at the limit passes.
    const std::vector<ZipEntry> entries = {{"a.bin", std::string(40000, 'a')},
                                           {"b.bin", std::string(40000, 'b')},
                                           {"c.bin", std::string(40000, 'c')}};
    WriteZip(package, entries);
    temp.write("storage/old.txt", "old");
    EXPECT_FALSE(Unpack(package, storage, true, nullptr, nullptr, 119999));
    EXPECT_TRUE(log.contains("-----Updater: the package unpacks to more than its limit----"));
    // The limit must not cost the old contents, even though this run was a reset.
    EXPECT_EQ(ListTree(storage), std::vector<std::string>{"old.txt"});
    ExpectSentinelUntouched();
    EXPECT_TRUE(Unpack(package, storage, true, nullptr, nullptr, 120000));
    EXPECT_EQ(ListTree(storage), (std::vector<std::string>{"a.bin", "b.bin", "c.bin"}));
}

TEST_F(UnpackTest, FailedUnpackingLeavesThePreviousStorageFolderIntact)
{
    temp.write("storage/src/main.lua", "v1");
    temp.write("storage/res/big.bin", "old");
    const std::string good = WriteZip(package, {{"src/", ""}, {"src/main.lua", "v2"}, {"x.bin", "x"}});
    std::string truncated = good.substr(0, good.size() - 30); // the directory's end is gone
    for (const bool reset : {true, false}) {
        // Rewritten in each round, since the second half of the loop body overwrites the package.
        temp.write("package.zip", truncated);
        EXPECT_FALSE(Unpack(package, storage, reset, nullptr));
        // The entries before the bad one would replace main.lua and add src/more, so either would
        // show if they reached storage before the whole package was accepted.
        WriteZip(package, {{"src/", ""}, {"src/main.lua", "v2"}, {"src/more/", ""}, {"../evil", "x"}});
        EXPECT_FALSE(Unpack(package, storage, reset, nullptr));
        EXPECT_EQ(ListTree(storage), (std::vector<std::string>{"res", "res/big.bin", "src", "src/main.lua"}));
        EXPECT_EQ(ReadFileBytes(storage + "src/main.lua"), "v1");
        ExpectSentinelUntouched();
    }
}

// A run killed while unpacking leaves its hidden folder beside the storage
// folder; the next start removes it, but only once no run is unpacking there.
TEST_F(UnpackTest, NextStartRemovesWhatAKilledUnpackingLeftButNeverWhileARunLives)
{
    WriteZip(package, {{"a.txt", "a"}});
    auto unpackingFolders = [this] {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(temp.path())) {
            const std::string name = entry.path().filename().string();
            // rfind with position 0 can match only at the start, which makes this a prefix test.
            if (name.rfind(".storage.unpacking-", 0) == 0)
                found.push_back(name);
        }
        return found;
    };
    // A run that lives, then one killed while it did: neither start could
    // tell what was dead.
    HeldUnpacking live(package, storage);
    ASSERT_TRUE(live.Held());
    HeldUnpacking killed(package, storage);
    ASSERT_TRUE(killed.Held());
    killed.Kill();
    ASSERT_EQ(unpackingFolders().size(), 2u);

    EXPECT_TRUE(Unpack(package, storage, true, nullptr));
    // Two and not three: the run that just succeeded has removed its own folder but left both of
    // the others, the dead one included.
    EXPECT_EQ(unpackingFolders().size(), 2u) << "while a run unpacks, no folder is known dead";

    live.Kill();
    EXPECT_TRUE(Unpack(package, storage, true, nullptr));
    // With no run alive, a single start clears both folders.
    EXPECT_TRUE(unpackingFolders().empty());
    EXPECT_EQ(ReadFileBytes(storage + "a.txt"), "a");
    ExpectSentinelUntouched();
}

// A write the system refuses (here past a file-size limit, as on a full disk)
// is logged with the system's reason, and the storage folder stays as it was.
TEST_F(UnpackTest, AFailedWriteNamesTheSystemsReason)
{
    temp.write("storage/old.txt", "old");
    WriteZip(package, {{"big.bin", PseudoRandomBytes(256 * 1024, 7)}});
    // The child's captured log lives in its own memory after the fork, so its lines have to come
    // back through a pipe.
    int lines[2];
    ASSERT_EQ(pipe(lines), 0);
    const pid_t child = forkWhenQuiet();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(lines[0]);
        // By default this signal ends a process that writes past its limit. Ignored, it lets the
        // write fail with EFBIG, which is the error path under test.
        signal(SIGXFSZ, SIG_IGN);
        // 64 KiB against an entry of 256 KiB, so the write fails partway. The limit is set in the
        // child only, after the parent has written the package, and so does not affect the
        // parent's files.
        const rlimit limit{64 * 1024, 64 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        // The child inherits the lines captured before the fork; clearing them leaves only those
        // of its own run.
        log.clear();
        const bool unpacked = Unpack(package, storage, true, nullptr);
        std::string text;
        for (const std::string& line : log.lines())
            text += line + "\n";
        const bool sent = write(lines[1], text.data(), text.size()) == ssize_t(text.size());
        // _exit skips the destructors and exit handlers copied from the parent, which could
        // otherwise remove the temporary folder the parent still needs. The code is 0 only if the
        // unpacking failed and the log was sent whole.
        _exit(!unpacked && sent ? 0 : 1);
    }
    // While the parent holds its own copy of the writing end, the loop below could never see the
    // end of the stream.
    close(lines[1]);
    std::string text;
    char buffer[4096];
    pollfd readable{lines[0], POLLIN, 0};
    ssize_t got = 0;
    // Ends when read returns 0, once the child has closed its end, or when 10 seconds pass with
    // nothing to read.
    while (poll(&readable, 1, 10000) == 1 && (got = read(lines[0], buffer, sizeof(buffer))) > 0)
        text.append(buffer, size_t(got));
    close(lines[0]);
    int status = 0;
    waitpid(child, &status, 0);

    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the unpacking did not fail: " << text;
    EXPECT_NE(text.find("-----Updater: cannot unpack a zip entry: " + std::string(std::strerror(EFBIG)) + "----\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(ListTree(storage), std::vector<std::string>{"old.txt"});
    ExpectSentinelUntouched();
}

// Something in the storage folder that a merged package cannot go over
// refuses the whole merge, whatever order the entries come in: no file of
// the package is moved in.
TEST_F(UnpackTest, AMergeRefusedByWhatIsInTheStorageFolderMovesNothingIn)
{
    struct Case {
        const char* what;
        std::function<void()> makeObstacle;
        std::vector<ZipEntry> entries;
    };
    // Puts nine harmless entries, v.txt and f0 to f7, before the obstructed ones. The rotation in
    // the loop below relies on that count.
    auto packageWith = [](std::vector<ZipEntry> obstructed) {
        std::vector<ZipEntry> entries = {{"v.txt", "2"}};
        for (int i = 0; i < 8; ++i)
            entries.push_back({"f" + std::to_string(i), "new"});
        entries.insert(entries.end(), obstructed.begin(), obstructed.end());
        return entries;
    };
    const std::vector<Case> cases = {
        {"a link named like a file entry",
         [&] { fs::create_symlink(temp.file("sentinel/keep.txt"), storage + "z.txt"); },
         packageWith({{"z.txt", "new"}})},
        {"a link named like a folder entry",
         [&] { fs::create_directory_symlink(temp.file("sentinel"), storage + "z"); },
         packageWith({{"z/", ""}, {"z/a.txt", "new"}})},
        {"a file where a folder goes", [&] { temp.write("storage/z", "old"); },
         packageWith({{"z/", ""}, {"z/a.txt", "new"}})},
        {"a folder where a file goes", [&] { temp.write("storage/z/a.txt", "old"); },
         packageWith({{"z", "new"}})},
    };
    // The obstructed entries last in the package, then first: a folder lists
    // its files in an order of the file system's own.
    for (const Case& c : cases) {
        for (const bool obstructedFirst : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (obstructedFirst ? ", first" : ", last"));
            ASSERT_TRUE(files::removeDirectory(storage));
            temp.write("storage/v.txt", "1");
            temp.write("storage/f0", "old");
            // Runs after the folder has been rebuilt, since each obstacle is placed inside it, and
            // before the listing is taken, so that the obstacle itself has to survive too.
            c.makeObstacle();
            const std::vector<std::string> before = ListTree(storage);
            std::vector<ZipEntry> entries = c.entries;
            // Moves the first nine entries to the end: v.txt, f0 to f7, z/, z/a.txt becomes z/,
            // z/a.txt, v.txt, f0 to f7. A folder entry stays ahead of its file, so the obstacle
            // remains the only reason to fail.
            if (obstructedFirst)
                std::rotate(entries.begin(), entries.begin() + 9, entries.end());
            states.clear();
            EXPECT_FALSE(UnpackEntries(entries, false));
            EXPECT_EQ(ListTree(storage), before);
            // The listing shows names only. v.txt and f0 exist in both versions, so their contents
            // have to be read to see whether one was replaced.
            EXPECT_EQ(ReadFileBytes(storage + "v.txt"), "1");
            EXPECT_EQ(ReadFileBytes(storage + "f0"), "old");
            ExpectSentinelUntouched();
        }
    }
}

// A merging unpacking killed with SIGKILL at a random moment (a child
// process), then the next start: the storage folder holds the old version
// whole or the new one whole, never some of each.
TEST_F(UnpackTest, AMergeKilledAtARandomMomentLeavesTheOldOrTheNewVersionAfterTheNextStart)
{
    // Over a thousand files make the merge long enough for many kills to land inside it. Each file
    // holds its version and number, such as "2:17", so a file swapped with another is noticed as
    // well.
    constexpr int kReplaced = 800;
    constexpr int kAdded = 300;
    auto number = [](int i) { return std::to_string(i); };
    std::vector<ZipEntry> entries = {{"v.txt", "2"}, {"d/", ""}, {"n/", ""}};
    for (int i = 0; i < kReplaced; ++i)
        entries.push_back({"d/f" + number(i), "2:" + number(i)});
    for (int i = 0; i < kAdded; ++i)
        entries.push_back({"n/g" + number(i), "2:" + number(i)});
    WriteZip(package, entries);

    // keep.txt is in no package, so a merge has to preserve it whichever version wins. The folder
    // n is absent here and comes only with the new version.
    auto writeOldVersion = [&] {
        ASSERT_TRUE(files::removeDirectory(storage));
        temp.write("storage/v.txt", "1");
        temp.write("storage/keep.txt", "kept");
        for (int i = 0; i < kReplaced; ++i)
            temp.write("storage/d/f" + number(i), "1:" + number(i));
    };
    // Which version every file holds: "1", "2", or "mixed ..." when they differ.
    auto versionLeft = [&]() -> std::string {
        const std::vector<std::string> tree = ListTree(storage);
        const std::string version = ReadFileBytes(storage + "v.txt");
        // v.txt, keep.txt, d and its files; in the new version n and its files too.
        const size_t expectedSize = version == "2" ? 3 + kReplaced + 1 + kAdded : 3 + kReplaced;
        if (tree.size() != expectedSize)
            return "mixed: " + std::to_string(tree.size()) + " paths beside v.txt " + version;
        if (ReadFileBytes(storage + "keep.txt") != "kept")
            return "mixed: keep.txt lost";
        for (int i = 0; i < kReplaced; ++i)
            if (ReadFileBytes(storage + "d/f" + number(i)) != version + ":" + number(i))
                return "mixed: d/f" + number(i) + " is not of version " + version;
        for (int i = 0; version == "2" && i < kAdded; ++i)
            if (ReadFileBytes(storage + "n/g" + number(i)) != "2:" + number(i))
                return "mixed: n/g" + number(i) + " is not of version 2";
        return version;
    };
    // The child reports success through its exit code. A failed fork returns a negative number,
    // which the callers check before they wait or kill.
    auto startMerge = [&] {
        const pid_t child = forkWhenQuiet();
        if (child == 0)
            _exit(Unpack(package, storage, false, nullptr) ? 0 : 1);
        return child;
    };

    // One whole run shows how long a merge takes here; kills land anywhere in it.
    writeOldVersion();
    const auto start = std::chrono::steady_clock::now();
    const pid_t whole = startMerge();
    ASSERT_GT(whole, 0);
    int status = 0;
    waitpid(whole, &status, 0);
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(versionLeft(), "2");

    // The seed goes into each trial's trace, so the delays of a failed run can be drawn again,
    // though the exact moment of a kill still depends on scheduling.
    const unsigned seed = std::random_device()();
    std::mt19937 random(seed);
    // Delays run from 0 to the measured time, fork included, so some kills may come before the
    // first move and others after the last.
    std::uniform_int_distribution<long> killAfter(0, long(took.count()));
    int oldLeft = 0;
    int newLeft = 0;
    for (int trial = 0; trial < 16; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial) + ", seed " + std::to_string(seed));
        writeOldVersion();
        const pid_t child = startMerge();
        ASSERT_GT(child, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(killAfter(random)));
        // A child that has already finished stays a zombie until waitpid, so its process number
        // cannot belong to another process yet.
        kill(child, SIGKILL);
        // The child has to be gone before the next start is imitated, or its folder would count as
        // one in use.
        waitpid(child, &status, 0);
        package_unpacker::RemoveLeftovers(storage); // the next start
        const std::string left = versionLeft();
        ASSERT_TRUE(left == "1" || left == "2") << left;
        (left == "1" ? oldLeft : newLeft) += 1;
        ExpectSentinelUntouched();
    }
    // The split is printed and not checked, since it depends on timing; a run with only one kind
    // of outcome is no failure.
    std::cout << "[          ] killed merges left the old version " << oldLeft << " times, the new " << newLeft
              << " times (a whole run took " << took.count() << " us)\n";
}

// One list for the whole process, filled by the recording file system and read by the test, which
// clears it before each round.
std::vector<std::pair<files::FileStep, std::string>>& RecordedSteps()
{
    static std::vector<std::pair<files::FileStep, std::string>> steps;
    return steps;
}

// Handed to the program's transactions: writes each step down.
class RecordingFileSystem : public files::FileSystem
{
public:
    void stepDone(files::FileStep step, const std::string& path) override { RecordedSteps().emplace_back(step, path); }
};

// Cuts at the last slash: "x/y/journal" gives "x/y". A path with no slash comes back unchanged.
std::string ParentFolder(const std::string& path)
{
    return path.substr(0, path.rfind('/'));
}

// What the storage folder holds after a power loss rests on the order in
// which its steps reach the disk: every unpacked file and folder is synced
// before the journal is written, the journal's folder before the first move,
// and every storage folder that changed before the journal goes; a package
// that replaces the folder whole is synced before the swap, the swap after.
TEST_F(UnpackTest, EachStepOfAnUpdateIsOnTheDiskBeforeTheStepsThatRestOnIt)
{
    using files::FileStep;
    // Without the trailing slash of storage, because recorded paths are compared for exact
    // equality.
    const std::string storageFolder = temp.file("storage");
    // The position of the first recorded step of one of the kinds whose path passes, or -1.
    auto first = [](const std::vector<FileStep>& kinds, const std::function<bool(const std::string&)>& passes) {
        const auto& steps = RecordedSteps();
        for (size_t i = 0; i < steps.size(); ++i)
            if (std::count(kinds.begin(), kinds.end(), steps[i].first) && passes(steps[i].second))
                return long(i);
        // Callers have to test for -1 before comparing positions, since a missing step would
        // otherwise count as earlier than any other.
        return -1L;
    };
    auto firstAt = [&](FileStep kind, const std::string& path) {
        return first({kind}, [&](const std::string& p) { return p == path; });
    };
    // The kinds of step that change the storage folder during a merge; the last of them bounds
    // when its folders may be synced.
    const std::vector<FileStep> moves = {FileStep::Linked, FileStep::Moved, FileStep::MadeFolder};
    std::vector<ZipEntry> entries = {{"v.txt", "2"}, {"d/", ""}, {"d/f", "2"}, {"n/", ""}, {"n/g", "2"}, {"m/", ""}};
    // Enough files that their syncs are issued from several threads.
    std::vector<std::string> unpackedPaths = {"", "/d", "/n", "/m", "/v.txt", "/d/f", "/n/g"};
    for (int i = 0; i < 40; ++i) {
        entries.push_back({"m/f" + std::to_string(i), "2"});
        unpackedPaths.push_back("/m/f" + std::to_string(i));
    }
    // Static, so the pointer held by the engine services stays valid even when an ASSERT leaves
    // the test before it is reset.
    static RecordingFileSystem recording;
    cocos2d::engineServices().updates.fileSystem = &recording;
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "replaced whole" : "merged");
        ASSERT_TRUE(files::removeDirectory(storage));
        temp.write("storage/v.txt", "1");
        temp.write("storage/d/f", "1");
        // Drops the steps of the previous round and of the preparation, so that positions refer to
        // this run alone.
        RecordedSteps().clear();
        ASSERT_TRUE(UnpackEntries(entries, reset));

        // Where the package was unpacked: the folder its first file was written in.
        const long unpackedFile = first({FileStep::Written}, [&](const std::string& p) {
            return p.size() > 6 && p.compare(p.size() - 6, 6, "/v.txt") == 0;
        });
        ASSERT_GE(unpackedFile, 0);
        const std::string& filePath = RecordedSteps()[size_t(unpackedFile)].second;
        const std::string unpacked = filePath.substr(0, filePath.size() - 6);
        ASSERT_NE(unpacked, storageFolder);
        // A merge works from its journal; a swap is a single move.
        const std::string journal = ParentFolder(unpacked) + "/journal";
        // The point after which storage depends on the unpacked files: the rename onto the storage
        // folder for a swap, the writing of the journal for a merge.
        const long start = reset ? firstAt(FileStep::Moved, storageFolder) : firstAt(FileStep::Written, journal);
        ASSERT_GE(start, 0);
        for (const std::string& path : unpackedPaths) {
            const long synced = firstAt(FileStep::Synced, unpacked + path);
            EXPECT_TRUE(synced >= 0 && synced < start) << "unpacked " << path;
            const long written = firstAt(FileStep::Written, unpacked + path);
            // Selects the 40 files under m. The folder "/m" has only 2 characters and is left out,
            // as it has no write step to find.
            if (path.size() > 2 && path.compare(0, 3, "/m/") == 0) {
                EXPECT_TRUE(written >= 0 && written < synced) << "unpacked " << path << " is synced once written";
            }
        }
        if (reset) {
            // A rename changes the parent's directory, so syncing the moved folder alone would not
            // make the swap last.
            EXPECT_GT(firstAt(FileStep::Synced, temp.path()), start) << "the storage folder's parent";
            continue;
        }
        const long firstMove = first(moves, [](const std::string&) { return true; });
        const long journalSynced = firstAt(FileStep::Synced, ParentFolder(journal));
        // The journal's name has to be on disk before anything moves, or a restart after a power
        // loss might find a half-merged folder and no record of it. If no move was recorded,
        // firstMove is -1 and the check fails.
        EXPECT_TRUE(journalSynced > start && journalSynced < firstMove) << "the journal's folder";
        long lastMove = -1;
        for (size_t i = 0; i < RecordedSteps().size(); ++i)
            if (std::count(moves.begin(), moves.end(), RecordedSteps()[i].first))
                lastMove = long(i);
        const long removed = firstAt(FileStep::Removed, journal);
        // Fails when the journal was never removed as well, since removed is then -1.
        ASSERT_GT(removed, lastMove);
        for (const std::string& folder : {storageFolder, storageFolder + "/d", storageFolder + "/n"}) {
            // This is the first sync of the folder, so one made before the last move fails the
            // check even if another follows.
            const long synced = firstAt(FileStep::Synced, folder);
            EXPECT_TRUE(synced > lastMove && synced < removed) << folder;
        }
    }
    // The services are shared by the whole process, so later tests would go on recording without
    // this.
    cocos2d::engineServices().updates.fileSystem = nullptr;
}

TEST_F(UnpackTest, EmptyStoragePathIsRefused)
{
    WriteZip(package, {{"a.txt", "x"}});
    EXPECT_FALSE(Unpack(package, "", true, nullptr));
    // An empty folder joined with the entry name gives "a.txt" in the working directory, which is
    // where a missing check would write.
    EXPECT_FALSE(fs::exists("a.txt"));
}

// A cancel (the program ending) before the first entry or between two:
// unpacking stops, says so once, and calls it no failure of an entry.
TEST_F(UnpackTest, CancelStopsUnpackingAndSaysSo)
{
    WriteZip(package, {{"a.txt", "x"}, {"b.txt", "y"}});
    struct Case {
        const char* when;
        int cancelAtState; // 2: unpacking starts; -1: from the start
    };
    // Together the cases cover a flag that is already set when Unpack is called and one that the
    // state callback sets during the call.
    for (const Case c : {Case{"from the start", -1}, Case{"as unpacking starts", 2}}) {
        SCOPED_TRACE(c.when);
        // Needed for the exact count below: the line from the first case would otherwise be
        // counted in the second.
        log.clear();
        std::atomic<bool> cancel{c.cancelAtState < 0};
        EXPECT_FALSE(Unpack(package, storage, false, [&](int state) {
            if (state == c.cancelAtState)
                cancel = true;
        }, &cancel));
        const std::vector<std::string> lines = log.lines();
        const std::string stopped = "-----Updater: unpacking stopped: the update was cancelled----";
        EXPECT_EQ(std::count(lines.begin(), lines.end(), stopped), 1);
        // A cancel takes its own path out and must not also be logged as a failed entry.
        EXPECT_FALSE(log.contains("cannot unpack a zip entry"));
        EXPECT_FALSE(fs::exists(storage + "/a.txt"));
    }
}

} // namespace

