/*
 * Exercises file lookup, whole-file reads, property lists and zip archives against real files in
 * temporary folders. The file tests work on one shared FileUtils instance, so a fixture points it
 * at a fresh folder before a test and puts its state back afterwards. The zip tests write archives
 * with minizip, then compare what ZipFile returns, from whole, cut or altered bytes, with the
 * entries that went in. Raw buffers from getFileData belong to the test and are released with
 * free.
 */
#include <gtest/gtest.h>
#include <minizip/zip.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <thread>

#include <unistd.h>

#include "engine/base/ZipFile.h"
#include "engine/platform/FileUtils.h"
#include "support/LogCapture.h"
#include "support/NamedPipe.h"
#include "support/ProcessMemory.h"
#include "support/TempDir.h"

using namespace cocos2d;

namespace {

// A path that cannot be opened gives an empty string, the same as an empty file, so callers must
// check separately that the file was written.
std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Restores the shared FileUtils state after each test.
class FileUtilsTest : public ::testing::Test
{
protected:
    // The old state is saved before anything is replaced, since TearDown has nothing else to
    // restore it from. With the root moved to the temporary folder and the search paths emptied,
    // relative names in a test resolve inside that folder.
    void SetUp() override
    {
        fu = FileUtils::getInstance();
        savedRoot = fu->getDefaultResourceRootPath();
        savedPaths = fu->getSearchPaths();
        savedWritable = fu->getWritablePath();
        fu->setDefaultResourceRootPath(dir.path());
        fu->setSearchPaths({});
    }
    void TearDown() override
    {
        fu->setDefaultResourceRootPath(savedRoot);
        fu->setSearchPaths(savedPaths);
        fu->setWritablePath(savedWritable);
        // The resolution order and the name dictionary are not saved in SetUp; they go back to
        // empty, whatever they held before the test.
        fu->setSearchResolutionsOrder({});
        fu->setFilenameLookupDictionary({});
    }

    // Made anew for each test, and destroyed with the fixture after TearDown, when the shared
    // instance no longer points into it.
    TempDir dir;
    FileUtils* fu = nullptr;
    std::string savedRoot, savedWritable;
    std::vector<std::string> savedPaths;
};

struct ZipEntry
{
    std::string name;
    std::string contents;
    // False stores the bytes as they are (method 0); true compresses them with deflate.
    bool deflate;
};

// Builds a real zip archive with minizip's writer and returns its bytes.
std::string makeZip(const TempDir& dir, const std::vector<ZipEntry>& entries)
{
    // The name is fixed, so a second call with the same folder replaces the first archive, and a
    // test can open the file itself as archive.zip.
    std::string path = dir.file("archive.zip");
    zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    EXPECT_NE(nullptr, zf);
    for (const ZipEntry& e : entries) {
        zip_fileinfo info{};
        EXPECT_EQ(ZIP_OK, zipOpenNewFileInZip64(zf, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                                e.deflate ? Z_DEFLATED : 0, Z_DEFAULT_COMPRESSION, 0));
        // An empty entry is only opened and closed, which leaves a valid entry of zero bytes.
        if (!e.contents.empty()) {
            EXPECT_EQ(ZIP_OK, zipWriteInFileInZip(zf, e.contents.data(), static_cast<unsigned>(e.contents.size())));
        }
        EXPECT_EQ(ZIP_OK, zipCloseFileInZip(zf));
    }
    // Closing writes the central directory, so the bytes can be read back only after it.
    EXPECT_EQ(ZIP_OK, zipClose(zf, nullptr));
    return readAll(path);
}

std::string repeated(const std::string& piece, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// One stored entry, one deflated (200 lines of 12 bytes, 2,400 in all) and one empty. The order
// matters: the archive-order test expects these names in this sequence, and the on-disk test
// compares against the first.
const std::vector<ZipEntry> kEntries = {
    {"main.lua", "print('hello')", false},
    {"src/app.lua", repeated("local x = 1\n", 200), true},
    {"empty.txt", "", false},
};

// Sets ok from the pointer rather than the text, because a failed read and an empty entry both
// return an empty string. An empty entry therefore has to come back as a non-null buffer of size 0
// to count as read.
std::string readEntry(ZipFile& zip, const std::string& name, bool* ok)
{
    ssize_t size = -1;
    unsigned char* bytes = zip.getFileData(name, &size);
    *ok = bytes != nullptr;
    std::string out = bytes ? std::string(reinterpret_cast<char*>(bytes), static_cast<size_t>(size)) : std::string();
    free(bytes);
    return out;
}

} // namespace

TEST_F(FileUtilsTest, SearchPathsAreTriedInOrderAndRootStaysLast)
{
    dir.write("first/shared.txt", "first");
    dir.write("second/shared.txt", "second");
    dir.write("second/only.txt", "only");
    dir.write("rootfile.txt", "root");
    // One relative and one absolute path: the relative one is expected back joined to the root,
    // both with a closing slash, and the root itself appended as the last place to look.
    fu->setSearchPaths({"first", dir.file("second")});

    std::vector<std::string> expected{dir.file("first/"), dir.file("second/"), dir.path() + "/"};
    EXPECT_EQ(expected, fu->getSearchPaths());
    EXPECT_EQ(dir.file("first/shared.txt"), fu->fullPathForFilename("shared.txt"));
    EXPECT_EQ("only", fu->getStringFromFile("only.txt"));
    EXPECT_EQ("root", fu->getStringFromFile("rootfile.txt"));

    // The flag puts the path in front, so "second" now wins over "first" for shared.txt although
    // it was already in the list.
    fu->addSearchPath("second", true);
    EXPECT_EQ("second", fu->getStringFromFile("shared.txt"));
    EXPECT_EQ(dir.file("second/"), fu->getSearchPaths().front());
}

TEST_F(FileUtilsTest, ResolutionOrdersComeBeforeThePlainFolder)
{
    dir.write("res/hd/img.txt", "hd");
    dir.write("res/img.txt", "sd");
    fu->setSearchPaths({"res"});
    // Read once before the order is set, so the same name has already been resolved to the plain
    // folder; the change must still take effect on the next lookup.
    EXPECT_EQ("sd", fu->getStringFromFile("img.txt"));
    fu->setSearchResolutionsOrder({"hd"});
    EXPECT_EQ("hd", fu->getStringFromFile("img.txt"));
}

TEST_F(FileUtilsTest, MissingFilesGiveEmptyResultsAndALogLine)
{
    LogCapture capture;
    EXPECT_EQ("", fu->fullPathForFilename("nope.txt"));
    EXPECT_FALSE(fu->isFileExist("nope.txt"));
    // Starts at a value no failure returns, so the 0 below proves the call wrote it. The two ways
    // of asking differ: a failed read sets the size to 0, while getFileSize answers -1.
    ssize_t size = 123;
    EXPECT_EQ(nullptr, fu->getFileData("nope.txt", "rb", &size));
    EXPECT_EQ(0, size);
    EXPECT_TRUE(fu->getDataFromFile("nope.txt").isNull());
    EXPECT_EQ(-1, fu->getFileSize("nope.txt"));
    EXPECT_TRUE(capture.contains("nope.txt"));
}

// Opening a named pipe for reading normally blocks until something opens it for writing, so a
// reader that does not check the file's kind first would hang here.
TEST_F(FileUtilsTest, APipeInAFilesPlaceIsRefusedWithoutWaitingForAWriter)
{
    const std::string pipe = dir.file("settings.json");
    ASSERT_TRUE(makeNamedPipe(pipe));
    const struct
    {
        const char* reader;
        std::function<bool()> readsNothing;
    } cases[] = {
        {"getDataFromFile", [&] { return fu->getDataFromFile(pipe).isNull(); }},
        {"getStringFromFile", [&] { return fu->getStringFromFile(pipe).empty(); }},
        {"getFileData", [&] { return fu->getFileData(pipe, "rb", nullptr) == nullptr; }},
        {"getValueMapFromFile", [&] { return fu->getValueMapFromFile(pipe).empty(); }},
        {"getValueVectorFromFile", [&] { return fu->getValueVectorFromFile(pipe).empty(); }},
    };
    for (const auto& c : cases) {
        // A new capture for each reader, so each must log the pipe's path itself and cannot pass
        // on an earlier one's line.
        LogCapture capture;
        bool nothing = false;
        EXPECT_TRUE(returnsWithoutWaitingOnPipes([&] { nothing = c.readsNothing(); }, {pipe})) << c.reader;
        EXPECT_TRUE(nothing) << c.reader;
        EXPECT_TRUE(capture.contains(pipe)) << c.reader << ": " << ::testing::PrintToString(capture.lines());
    }
    EXPECT_FALSE(fu->isFileExist(pipe));
}

TEST_F(FileUtilsTest, ReadsBinaryFilesWhole)
{
    // The length is given because the text holds a zero byte; without it the string would end
    // after "a". The \r\n pair would show any newline translation.
    std::string bytes("a\0b\r\nc", 6);
    dir.write("bin.dat", bytes);
    ssize_t size = 0;
    unsigned char* data = fu->getFileData("bin.dat", "rb", &size);
    ASSERT_NE(nullptr, data);
    EXPECT_EQ(bytes, std::string(reinterpret_cast<char*>(data), static_cast<size_t>(size)));
    free(data);
    EXPECT_EQ(bytes, fu->getDataFromFile(dir.file("bin.dat")).toString());
    EXPECT_EQ(6, fu->getFileSize("bin.dat"));
    EXPECT_TRUE(fu->isFileExist("bin.dat"));
    EXPECT_TRUE(fu->isFileExist(dir.file("bin.dat")));
    EXPECT_FALSE(fu->isFileExist(dir.path())); // a folder is not a file
}

TEST_F(FileUtilsTest, WholeFileReadsRefuseFilesAboveTheLimitWithALogLine)
{
    // Sparse files: their size costs no disk.
    const std::string below = dir.file("at-the-limit.bin");
    const std::string above = dir.file("above-the-limit.bin");
    dir.write("at-the-limit.bin", "");
    dir.write("above-the-limit.bin", "");
    // Extends the empty file to exactly the limit, 134217728 bytes (128 MiB); the other gets one
    // byte more, so the two lie on either side of the bound.
    ASSERT_EQ(0, truncate(below.c_str(), FileUtils::kMaxWholeFileBytes));
    ASSERT_EQ(0, truncate(above.c_str(), FileUtils::kMaxWholeFileBytes + 1));
    {
        LogCapture capture;
        ssize_t size = 123;
        EXPECT_EQ(nullptr, fu->getFileData("above-the-limit.bin", "rb", &size));
        EXPECT_EQ(0, size);
        EXPECT_TRUE(fu->getDataFromFile(above).isNull());
        EXPECT_TRUE(fu->getStringFromFile(above).empty());
        EXPECT_TRUE(capture.contains("above-the-limit.bin is 134217729 bytes, more than the 134217728 a whole-file "
                                     "read takes"));
    }
    // The limit itself is allowed: a file of exactly that size is read whole.
    const Data whole = fu->getDataFromFile("at-the-limit.bin");
    EXPECT_EQ(FileUtils::kMaxWholeFileBytes, whole.getSize());
}

TEST_F(FileUtilsTest, WritablePathAndFileSystemOperations)
{
    fu->setWritablePath(dir.path());
    EXPECT_EQ(dir.path() + "/", fu->getWritablePath());

    std::string nested = dir.file("a/b/c");
    EXPECT_TRUE(fu->createDirectory(nested));
    EXPECT_TRUE(fu->isDirectoryExist(nested));
    EXPECT_TRUE(fu->writeStringToFile("text", nested + "/f.txt"));
    EXPECT_TRUE(fu->renameFile(nested, "f.txt", "g.txt"));
    EXPECT_EQ("text", fu->getStringFromFile(nested + "/g.txt"));
    EXPECT_TRUE(fu->removeFile(nested + "/g.txt"));
    EXPECT_FALSE(fu->removeFile(nested + "/g.txt"));
    // The folder still holds b/c, so this passes only if removal goes down through the subfolders.
    EXPECT_TRUE(fu->removeDirectory(dir.file("a")));
    EXPECT_FALSE(fu->isDirectoryExist(dir.file("a")));
    EXPECT_FALSE(fu->writeStringToFile("x", dir.file("missing/dir/file")));
}

TEST_F(FileUtilsTest, ValueMapsRoundTripThroughPropertyLists)
{
    // Covers characters that XML must escape, each scalar type, and a map nested in a list, so
    // both the writer and the parser have to recurse.
    ValueMap map{{"name", Value("a<b&c")},
                 {"count", Value(3)},
                 {"ratio", Value(0.5)},
                 {"on", Value(true)},
                 {"list", Value(ValueVector{Value("x"), Value(ValueMap{{"k", Value(1)}})})}};
    std::string path = dir.file("data.plist");
    ASSERT_TRUE(fu->writeToFile(map, path));
    ValueMap back = fu->getValueMapFromFile(path);
    EXPECT_EQ("a<b&c", back["name"].asString());
    EXPECT_EQ(3, back["count"].asInt());
    EXPECT_DOUBLE_EQ(0.5, back["ratio"].asDouble());
    EXPECT_TRUE(back["on"].asBool());
    ASSERT_EQ(2u, back["list"].asValueVector().size());
    EXPECT_EQ(1, back["list"].asValueVector()[1].asValueMap().at("k").asInt());

    // The string tag is never closed; a parse failure must give an empty map, not the part read so
    // far.
    const std::string broken = "<plist><dict><key>a</key><string>x</dict>";
    EXPECT_TRUE(fu->getValueMapFromData(broken.data(), static_cast<int>(broken.size())).empty());
}

TEST_F(FileUtilsTest, LookupsFromWorkerThreadsWhileSearchPathsChange)
{
    dir.write("res/file.txt", "x");
    fu->setSearchPaths({"res"});
    std::atomic<bool> stop{false};
    std::atomic<int> found{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < 3; ++i)
        workers.emplace_back([&] {
            while (!stop)
                if (fu->getStringFromFile(dir.file("res/file.txt")) == "x" && fu->isFileExist("file.txt") &&
                    fu->isDirectoryExist("res") && !fu->fullPathFromRelativeFile("a.png", "/x/b.png").empty())
                    ++found;
        });
    // Keep changing the paths and the name map until the workers have done real work.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Runs until the workers have completed 200 full rounds or ten seconds pass. "res" is in each
    // list set here, so file.txt stays reachable; a round with a failed lookup is not counted
    // rather than reported. The turns alternate between adding "more" in front and at the end, and
    // between two names for a.png.
    for (int i = 0; found < 200 && std::chrono::steady_clock::now() < deadline; ++i) {
        fu->setSearchPaths({"res", "other"});
        fu->addSearchPath("more", i % 2 == 0);
        fu->setFilenameLookupDictionary(ValueMap{{"a.png", Value(i % 2 ? "c.png" : "d.png")}});
        fu->purgeCachedEntries();
    }
    fu->setFilenameLookupDictionary(ValueMap());
    // The workers use this function's locals by reference, so they are stopped and joined before
    // it returns.
    stop = true;
    for (auto& w : workers)
        w.join();
    // Running into the deadline shows up here, as a count below 200.
    EXPECT_GE(found.load(), 200);
}

TEST(ZipFileTest, ReadsEntriesFromMemoryInArchiveOrder)
{
    TempDir dir;
    std::string bytes = makeZip(dir, kEntries);
    std::unique_ptr<ZipFile> zip(ZipFile::createWithBuffer(bytes.data(), bytes.size()));
    ASSERT_NE(nullptr, zip);
    EXPECT_EQ("main.lua", zip->getFirstFilename());
    EXPECT_EQ("src/app.lua", zip->getNextFilename());
    EXPECT_EQ("empty.txt", zip->getNextFilename());
    EXPECT_EQ("", zip->getNextFilename());
    // Asked again past the end, the listing stays at the end instead of starting over.
    EXPECT_EQ("", zip->getNextFilename());

    for (const ZipEntry& e : kEntries) {
        bool ok = false;
        EXPECT_EQ(e.contents, readEntry(*zip, e.name, &ok)) << e.name;
        EXPECT_TRUE(ok) << e.name;
    }
    // Starts true, so only the failed read can make it false.
    bool ok = true;
    readEntry(*zip, "absent", &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(zip->fileExists("src/app.lua"));
    // Only names beginning with "src/" remain after this, one of the three, and main.lua is hidden
    // although it is still in the archive.
    EXPECT_TRUE(zip->setFilter("src/"));
    EXPECT_EQ(1u, zip->getFileCount());
    EXPECT_FALSE(zip->fileExists("main.lua"));
}

TEST(ZipFileTest, OpensArchivesOnDiskThroughFileUtils)
{
    TempDir dir;
    // The returned bytes are not needed; the call is made for the archive.zip it leaves in the
    // folder.
    makeZip(dir, kEntries);
    ssize_t size = 0;
    unsigned char* data = FileUtils::getInstance()->getFileDataFromZip(dir.file("archive.zip"), "main.lua", &size);
    ASSERT_NE(nullptr, data);
    EXPECT_EQ(kEntries[0].contents, std::string(reinterpret_cast<char*>(data), static_cast<size_t>(size)));
    free(data);
    EXPECT_FALSE(ZipFile(dir.file("missing.zip")).isOpen());
}

TEST(ZipFileTest, NotAnArchiveAndEmptyBuffersAreRefused)
{
    const std::string junk = "this is not a zip archive at all";
    EXPECT_EQ(nullptr, ZipFile::createWithBuffer(junk.data(), junk.size()));
    // A null buffer with a length and a real buffer without one are separate cases, and each must
    // be refused by itself.
    EXPECT_EQ(nullptr, ZipFile::createWithBuffer(nullptr, 10));
    EXPECT_EQ(nullptr, ZipFile::createWithBuffer(junk.data(), 0));
}

TEST(ZipFileTest, TruncatedArchivesNeverCrashAndNeverYieldWrongData)
{
    TempDir dir;
    std::string bytes = makeZip(dir, kEntries);
    // Tries each proper prefix, from one byte to one short of the whole. Refusing to open and
    // failing to read are both accepted; the one thing ruled out is a read that reports success
    // with different contents.
    for (size_t cut = 1; cut < bytes.size(); ++cut) {
        std::unique_ptr<ZipFile> zip(ZipFile::createWithBuffer(bytes.data(), cut));
        if (!zip)
            continue;
        for (const ZipEntry& e : kEntries) {
            bool ok = false;
            std::string got = readEntry(*zip, e.name, &ok);
            if (ok) {
                EXPECT_EQ(e.contents, got) << "cut " << cut;
            }
        }
    }
}

TEST(ZipFileTest, CorruptedBytesNeverCrashAndDamagedEntriesFail)
{
    TempDir dir;
    std::string bytes = makeZip(dir, kEntries);
    for (size_t pos = 0; pos < bytes.size(); ++pos) {
        std::string damaged = bytes;
        // The mask is not zero, so the byte always changes: 'P' (0x50) becomes 0x0A. One byte is
        // altered at a time, on a fresh copy.
        damaged[pos] = static_cast<char>(damaged[pos] ^ 0x5A);
        std::unique_ptr<ZipFile> zip(ZipFile::createWithBuffer(damaged.data(), damaged.size()));
        if (!zip)
            continue;
        // Walks the names the damaged archive itself lists, since the damage may have hit a name.
        // An entry whose name matches none of the originals is still read but has nothing to be
        // compared with.
        for (std::string name = zip->getFirstFilename(); !name.empty(); name = zip->getNextFilename()) {
            bool ok = false;
            std::string got = readEntry(*zip, name, &ok);
            for (const ZipEntry& e : kEntries) {
                if (ok && e.name == name) {
                    EXPECT_EQ(e.contents, got) << "byte " << pos;
                }
            }
        }
    }
}

TEST(ZipFileTest, HugeDeclaredSizeIsRefused)
{
    TempDir dir;
    // Past the entry limit, far beyond the real data, one byte more and one less.
    for (uint32_t declared : {0xFFFFFFFFu, 0x20000000u, 4u, 2u}) {
        for (bool compressed : {false, true}) {
            SCOPED_TRACE(std::to_string(declared) + (compressed ? " deflated" : " stored"));
            std::string bytes = makeZip(dir, {{"a.txt", "abc", compressed}});
            // Central directory entry: uncompressed size sits 24 bytes after its signature.
            size_t central = bytes.find(std::string("PK\x01\x02", 4));
            ASSERT_NE(std::string::npos, central);
            // Writes the size low byte first, as zip stores it: 4 becomes 04 00 00 00. The real
            // contents are 3 bytes, so 4 and 2 are each wrong by one.
            for (int i = 0; i < 4; ++i)
                bytes[central + 24 + i] = static_cast<char>((declared >> (8 * i)) & 0xFF);
            std::unique_ptr<ZipFile> zip(ZipFile::createWithBuffer(bytes.data(), bytes.size()));
            // The archive must still open, as only one entry's size is wrong; the refusal belongs
            // to reading that entry.
            ASSERT_NE(nullptr, zip);
            bool ok = true;
            readEntry(*zip, "a.txt", &ok);
            EXPECT_FALSE(ok);
        }
    }
}

TEST(ZipFileTest, EntriesAreBoundByWhatTheCallerNeeds)
{
    TempDir dir;
    const std::string contents = repeated("0123456789", 1000);
    std::string bytes = makeZip(dir, {{"a.txt", contents, true}});
    std::unique_ptr<ZipFile> zip(ZipFile::createWithBuffer(bytes.data(), bytes.size()));
    ASSERT_NE(nullptr, zip);
    ssize_t size = -1;
    // The contents are 10,000 bytes and the bound 9,999, so the read is refused; below, a bound of
    // exactly 10,000 is enough.
    EXPECT_EQ(nullptr, zip->getFileData("a.txt", &size, contents.size() - 1));
    EXPECT_EQ(0, size);
    // Filled beforehand to show that a refused read empties the vector instead of leaving old
    // bytes in it.
    std::vector<unsigned char> out{1, 2, 3};
    EXPECT_FALSE(zip->getFileData("a.txt", &out, contents.size() - 1));
    EXPECT_TRUE(out.empty());
    ASSERT_TRUE(zip->getFileData("a.txt", &out, contents.size()));
    EXPECT_EQ(contents, std::string(out.begin(), out.end()));
}

TEST(ZipFileTest, LargeEntryIsInflatedOnceWithoutASecondCopy)
{
    // 96 MiB of zeros deflate to about 100 kB: a small archive, a large entry.
    TempDir dir;
    const size_t entrySize = size_t(96) << 20;
    {
        zipFile zf = zipOpen64(dir.file("big.zip").c_str(), APPEND_STATUS_CREATE);
        ASSERT_NE(nullptr, zf);
        zip_fileinfo info{};
        ASSERT_EQ(ZIP_OK, zipOpenNewFileInZip64(zf, "big.bin", &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                                Z_BEST_SPEED, 0));
        // Written as 96 blocks of 1 MiB, so the test itself never holds the whole entry before the
        // measurement.
        const std::string block(1 << 20, '\0');
        for (size_t written = 0; written < entrySize; written += block.size())
            ASSERT_EQ(ZIP_OK, zipWriteInFileInZip(zf, block.data(), static_cast<unsigned>(block.size())));
        ASSERT_EQ(ZIP_OK, zipCloseFileInZip(zf));
        ASSERT_EQ(ZIP_OK, zipClose(zf, nullptr));
    }
    ZipFile zip(dir.file("big.zip"));
    ASSERT_TRUE(zip.isOpen());
    ssize_t size = 0;
    // Without an explicit bound, 96 MiB is too much; the caller has to ask for it, as the next
    // read does.
    EXPECT_EQ(nullptr, zip.getFileData("big.bin", &size)) << "past the default bound";

    // Taken after the archive is written and the refused read is done, so that memory they used is
    // not counted as growth.
    const long before = PeakResidentKilobytes();
    unsigned char* data = zip.getFileData("big.bin", &size, entrySize);
    ASSERT_NE(nullptr, data);
    const long grownKilobytes = PeakResidentKilobytes() - before;
    EXPECT_EQ(static_cast<ssize_t>(entrySize), size);
    // The three bytes joined by "or" give 0 only if all of them are 0, checking the start, middle
    // and end of the entry.
    EXPECT_EQ(0, data[0] | data[entrySize / 2] | data[entrySize - 1]);
    // Freed only after the peak was read, so the growth includes the returned buffer. The limit is
    // 98,304 kB and a quarter, 122,880 kB; two copies would need 196,608.
    free(data);
    // One copy of the entry and some slack; never a second copy or a doubling buffer.
    EXPECT_LT(grownKilobytes, static_cast<long>(entrySize / 1024 * 5 / 4));
}
