// The manifest-driven assets manager from Lua against a loopback HTTP
// server: its events in the engine's codes reach a script listener, changed
// assets are downloaded and checked against their MD5, the server's manifest
// becomes the local one, and failures are reported per asset.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "AssetsParticlesFixture.h"
#include "engine/extension/assets/AssetsManagerEx.h"
#include "engine/platform/FileUtils.h"
#include "support/FileSizeLimit.h"
#include "support/LogCapture.h"
#include "support/LoopbackHttpServer.h"
#include "support/SmallDisk.h"
#include "files/FolderTransaction.h"
#include "files/Folders.h"
#include "files/StorageLock.h"
#include "support/StoppedUpdate.h"

namespace bindingtest {
namespace {

// MD5 of "alpha" and of "beta".
const char kAlphaMd5[] = "2c1743a391305fbf367df8e4f069f9f9";
const char kBetaMd5[] = "987bcab01b929eb2c07877b224215c92";

std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every path below `root`, relative, sorted.
std::vector<std::string> treeOf(const std::string& root)
{
    std::vector<std::string> paths;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        paths.push_back(std::filesystem::relative(it->path(), root).string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

class AssetsManagerExBindingTest : public AssetsParticlesTest
{
protected:
    void SetUp() override
    {
        AssetsParticlesTest::SetUp();
        ASSERT_TRUE(server.ok());
        searchPaths = cocos2d::FileUtils::getInstance()->getSearchPaths();
        setString("localManifest", dir.write("local.manifest", manifest("1", "{}")));
        setString("storage", dir.file("storage"));
        serveText("/res/a.txt", "alpha");
        serveText("/res/b.txt", "beta");
    }

    void TearDown() override
    {
        dropManager();
        cocos2d::FileUtils::getInstance()->setSearchPaths(searchPaths);
        AssetsParticlesTest::TearDown();
    }

    // The next runUntil makes a manager anew.
    void dropManager()
    {
        run("if am then am:release() am = nil end "
            "if listener then cc.Director:getInstance():getEventDispatcher():removeEventListener(listener) end "
            "listener = nil");
    }

    std::string manifest(const std::string& version, const std::string& assets) const
    {
        return "{\"packageUrl\": \"" + server.url("/") + "\", \"remoteManifestUrl\": \"" +
               server.url("/project.manifest") + "\", \"version\": \"" + version + "\", \"assets\": " + assets +
               ", \"searchPaths\": [\"res/\"]}";
    }

    void serveText(const std::string& path, const std::string& body, int status = 200)
    {
        LoopbackHttpServer::Answer answer;
        answer.status = status;
        answer.body = body;
        answer.contentType = "text/plain";
        server.answer(path, answer);
    }

    // Runs `call` ("update" or "checkUpdate") and answers the events' codes
    // and asset ids once one of the `last` codes came.
    std::string runUntil(const std::string& call, const std::string& last)
    {
        begin(call);
        return eventsUntil(last);
    }

    // Runs `call` without waiting for its events.
    void begin(const std::string& call)
    {
        run("events = {} messages = {} if not am then am = cc.AssetsManagerEx:create(localManifest, storage) am:retain() "
            "listener = cc.EventListenerAssetsManagerEx:create(am, function(e) "
            "events[#events + 1] = e:getEventCode() .. (e:getAssetId() ~= '' and ' ' .. e:getAssetId() or '') "
            "messages[#messages + 1] = e:getMessage() "
            "lastEvent = tolua.type(e) end) "
            "cc.Director:getInstance():getEventDispatcher():addEventListenerWithFixedPriority(listener, 1) end "
            "am:" + call + "()");
    }

    // The events' codes and asset ids so far, once one of the `last` codes came.
    std::string eventsUntil(const std::string& last)
    {
        pumpUntil([&] { return run("for _, e in ipairs(events) do if (' " + last +
                                   " '):find(' ' .. e .. ' ', 1, true) then return true end end return false") ==
                               "true"; });
        const std::string text = run("return table.concat(events, ', ')");
        return text.substr(1, text.size() - 2);
    }

    TempDir dir;
    LoopbackHttpServer server;
    std::vector<std::string> searchPaths;
};

TEST_F(AssetsManagerExBindingTest, ChangedAssetsAreDownloadedCheckedAndTheManifestKept)
{
    const std::string assets = std::string("{\"res/a.txt\": {\"md5\": \"") + kAlphaMd5 + "\"}, \"res/b.txt\": {\"md5\": \"" +
                               kBetaMd5 + "\"}}";
    serveText("/project.manifest", manifest("2", assets));

    EXPECT_EQ(runUntil("checkUpdate", "3 4 1 2"), "3");
    EXPECT_EQ(run("return am:getState(), am:getRemoteManifest():getVersion(), am:getLocalManifest():getVersion()"),
              "7, \"2\", \"1\"");
    EXPECT_EQ(runUntil("update", "8 9"), "6 res/a.txt, 5 res/a.txt, 6 res/b.txt, 5 res/b.txt, 8");
    EXPECT_EQ(run("return lastEvent, am:getState(), am:getLocalManifest():getVersion(), "
                  "am:getLocalManifest():getSearchPaths()"),
              "\"cc.EventAssetsManagerEx\", 9, \"2\", {\"res/\"}");
    std::ifstream file(dir.file("storage/res/b.txt"));
    std::string text;
    file >> text;
    EXPECT_EQ(text, "beta");
    EXPECT_EQ(cocos2d::FileUtils::getInstance()->getSearchPaths().front(), dir.file("storage/"));
    EXPECT_TRUE(std::filesystem::exists(dir.file("storage/project.manifest")));

    // A manager made later starts from the kept manifest: nothing to do.
    run("am:release() am = nil cc.Director:getInstance():getEventDispatcher():removeEventListener(listener)");
    EXPECT_EQ(runUntil("update", "4 8 9"), "4");
}

// The first update of a fresh install makes the whole storage path.
TEST_F(AssetsManagerExBindingTest, AFreshInstallMakesTheWholeStoragePath)
{
    serveText("/project.manifest", manifest("2", "{\"res/a.txt\": {}}"));
    setString("storage", dir.file("a/b/storage/"));
    EXPECT_EQ(runUntil("update", "8 9"), "6 res/a.txt, 5 res/a.txt, 8");
    EXPECT_EQ(fileBytes(dir.file("a/b/storage/res/a.txt")), "alpha");
}

// An asset's arrival is two events; a listener that lets go of the manager
// at the first hears no second from it, and the update ends quietly.
TEST_F(AssetsManagerExBindingTest, AListenerReleasingTheManagerAtAnAssetsFirstEventHearsNothingMoreFromIt)
{
    serveText("/project.manifest", manifest("2", std::string("{\"res/a.txt\": {\"md5\": \"") + kAlphaMd5 + "\"}}"));
    run(R"(
        events = {}
        gone = setmetatable({}, {__mode = "v"})
        am = cc.AssetsManagerEx:create(localManifest, storage)
        am:retain()
        gone[1] = am
        listener = cc.EventListenerAssetsManagerEx:create(am, function(e)
            events[#events + 1] = e:getEventCode()
            if am and e:getEventCode() == 6 then -- an asset arrived
                am:release()
                am = nil
                collectgarbage()
            end
        end)
        cc.Director:getInstance():getEventDispatcher():addEventListenerWithFixedPriority(listener, 1)
        am:update())");
    globals.insert(globals.end(), {"events", "gone"});
    cocos2d::PoolManager::getInstance()->getCurrentPool()->clear(); // the script's hold is the last
    ASSERT_TRUE(pumpUntil([&] { return run("return #events") != "0"; }));
    for (int frame = 0; frame < 5; ++frame)
        cocos2d::Director::getInstance()->getScheduler()->update(0.016f);
    EXPECT_EQ(run("return table.concat(events, ', ')"), "\"6\"");
    EXPECT_EQ(run("collectgarbage() return gone[1] == nil or tolua.isnull(gone[1])"), "true");
}

TEST_F(AssetsManagerExBindingTest, TheListenersFunctionGoesWithTheListener)
{
    const auto heldFunctions = [this] {
        return run("local n = 0 for _ in pairs(debug.getregistry()['" TOLUA_REFID_FUNCTION_MAPPING
                   "']) do n = n + 1 end return n");
    };
    const std::string before = heldFunctions();
    run("am = cc.AssetsManagerEx:create(localManifest, storage) am:retain() "
        "cc.EventListenerAssetsManagerEx:create(am, function() end)");
    EXPECT_NE(heldFunctions(), before) << "the function is held while the listener lives";
    cocos2d::PoolManager::getInstance()->getCurrentPool()->clear(); // the unkept listener goes
    EXPECT_EQ(heldFunctions(), before);
}

TEST_F(AssetsManagerExBindingTest, FailuresAreReportedInTheEngineCodes)
{
    struct Case
    {
        const char* name;
        std::string remote;
        int status;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"manifest missing", "", 404, "1"},
        {"manifest damaged", "{\"version\": ", 200, "2"},
        {"asset with another MD5", manifest("2", std::string("{\"res/a.txt\": {\"md5\": \"") + kBetaMd5 + "\"}}"),
         200, "7 res/a.txt, 9"},
        {"asset missing", manifest("2", "{\"res/c.txt\": {}}"), 200, "7 res/c.txt, 9"},
        {"asset outside the storage folder", manifest("2", "{\"../escaped.txt\": {}}"), 200, "7 ../escaped.txt, 9"},
    };
    for (const Case& c : cases) {
        serveText("/project.manifest", c.remote, c.status);
        EXPECT_EQ(runUntil("update", "1 2 8 9"), c.expected) << c.name;
        EXPECT_EQ(run("return am:getState()"), "10") << c.name;
        EXPECT_FALSE(std::filesystem::exists(dir.file("escaped.txt"))) << c.name;
        EXPECT_FALSE(std::filesystem::exists(dir.file("storage/res/a.txt"))) << c.name;
    }
    runRows({
        {"return cc.EventListenerAssetsManagerEx:create(am)",
         "error: create has wrong number of arguments: 1, was expecting 2 \n"},
        {"local m = cc.AssetsManagerEx:create('missing.manifest', storage) "
         "return m:getLocalManifest():isLoaded(), m:getLocalManifest():getSearchPaths(), m:getStoragePath()",
         "false, {}, \"" + dir.file("storage/") + "\""},
        {"return cc.AssetsManagerEx:create('x')",
         "error: cc.AssetsManagerEx:create has wrong number of arguments: 1, was expecting 2\n "},
    });
}

// One asset of an update missing on the server: the assets that did arrive
// wait beside the storage folder, which stays at the old version whole; the
// retry fetches only what is still missing and moves everything in at once.
TEST_F(AssetsManagerExBindingTest, AMissingAssetLeavesTheStorageFolderAsItWasAndARetryCompletesIt)
{
    dir.write("storage/keep.txt", "version 1");
    const std::string assets = std::string("{\"res/a.txt\": {\"md5\": \"") + kAlphaMd5 + "\"}, \"res/c.txt\": {}}";
    serveText("/project.manifest", manifest("2", assets));
    serveText("/res/c.txt", "", 404);

    EXPECT_EQ(runUntil("update", "8 9"), "6 res/a.txt, 5 res/a.txt, 7 res/c.txt, 9");
    EXPECT_EQ(treeOf(dir.file("storage")), std::vector<std::string>{"keep.txt"});
    EXPECT_EQ(run("return am:getState(), am:getLocalManifest():getVersion()"), "10, \"1\"");

    serveText("/res/c.txt", "gamma");
    EXPECT_EQ(runUntil("downloadFailedAssets", "8 9"), "6 res/a.txt, 5 res/a.txt, 6 res/c.txt, 5 res/c.txt, 8");
    EXPECT_EQ(treeOf(dir.file("storage")),
              (std::vector<std::string>{"keep.txt", "project.manifest", "res", "res/a.txt", "res/c.txt"}));
    EXPECT_EQ(fileBytes(dir.file("storage/res/a.txt")), "alpha");
    EXPECT_EQ(fileBytes(dir.file("storage/res/c.txt")), "gamma");
    const std::vector<std::string> requests = server.requests();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "/res/a.txt"), 1) << "what arrived is kept";
    EXPECT_EQ(treeOf(dir.path()), (std::vector<std::string>{"local.manifest", "storage", "storage/keep.txt",
                                                             "storage/project.manifest", "storage/res",
                                                             "storage/res/a.txt", "storage/res/c.txt"}))
        << "nothing is left beside the storage folder";
}

// A disk that fills up (a file-size limit here) while an asset or the
// manifest is written: the update fails, the storage folder keeps the old
// asset and manifest whole, and the next update on a roomy disk completes.
TEST_F(AssetsManagerExBindingTest, AFullDiskFailsTheUpdateAndLeavesTheOldAssetAndManifest)
{
    const std::string oldAssets = std::string("{\"res/a.txt\": {\"md5\": \"") + kAlphaMd5 + "\"}}";
    serveText("/project.manifest", manifest("2", oldAssets));
    ASSERT_EQ(runUntil("update", "8 9"), "6 res/a.txt, 5 res/a.txt, 8");
    const std::string oldManifest = fileBytes(dir.file("storage/project.manifest"));

    // Small enough to wait in a stream's buffer until it is closed; no MD5
    // given: always fetched.
    const std::string bigAsset(800, 'z');
    const std::string newManifest = manifest("3", "{\"res/a.txt\": {}}");
    ASSERT_LT(newManifest.size(), 400u);
    serveText("/project.manifest", newManifest);
    serveText("/res/a.txt", bigAsset);
    struct Case
    {
        const char* what;
        rlim_t limit;
        const char* events;
    };
    // The manifest first: once it waits for a retry, it is not written again.
    const std::vector<Case> cases = {
        {"the manifest", 100, "9"},
        {"the asset", 400, "7 res/a.txt, 9"},
    };
    for (const Case& c : cases) {
        std::string events;
        {
            ScopedFileSizeLimit full(c.limit);
            ASSERT_TRUE(full.active());
            events = runUntil("update", "8 9");
        }
        EXPECT_EQ(events, c.events) << c.what;
        EXPECT_EQ(fileBytes(dir.file("storage/res/a.txt")), "alpha") << c.what;
        EXPECT_EQ(fileBytes(dir.file("storage/project.manifest")), oldManifest) << c.what;
        EXPECT_EQ(run("return am:getState(), am:getLocalManifest():getVersion()"), "10, \"2\"") << c.what;
    }
    EXPECT_EQ(runUntil("update", "8 9"), "6 res/a.txt, 5 res/a.txt, 8");
    EXPECT_EQ(fileBytes(dir.file("storage/res/a.txt")), bigAsset);
    EXPECT_EQ(fileBytes(dir.file("storage/project.manifest")), newManifest);
}

// A disk that fills up during an update: what arrived waits beside the
// storage folder. A retry on the full disk gets as far as the first asset
// still missing, and once a little room is made (less than the manifest
// takes: nothing that arrived is written again) it completes.
TEST_F(AssetsManagerExBindingTest, AFullDiskKeepsWhatArrivedAndARetryCompletesOnceRoomIsMade)
{
    ScopedSmallDisk disk(dir.file("disk"), 256 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "no small disk can be mounted here: " << disk.why();
    const uint64_t block = disk.blockSize();
    setString("storage", dir.file("disk/storage"));
    dir.write("disk/storage/keep.txt", "version 1");
    std::string remote = manifest("2", std::string("{\"res/a.txt\": {\"md5\": \"") + kAlphaMd5 +
                                           "\"}, \"res/b.txt\": {}}");
    remote.insert(remote.size() - 1, ", \"notes\": \"" + std::string(8 * block, 'n') + "\"");
    serveText("/project.manifest", remote);
    const std::string beta(block / 2, 'b');
    serveText("/res/b.txt", beta);

    ASSERT_GT(disk.fill(), 16);
    disk.makeRoom(9 + 1); // the manifest and res/a.txt; res/b.txt does not fit
    EXPECT_EQ(runUntil("update", "8 9"), "6 res/a.txt, 5 res/a.txt, 7 res/b.txt, 9");
    // The asset's event names it and why it could not be written.
    EXPECT_EQ(run("return messages[3]"),
              "\"cannot write the asset res/b.txt: " + std::string(std::strerror(ENOSPC)) + "\"");
    EXPECT_EQ(treeOf(dir.file("disk/storage")), std::vector<std::string>{"keep.txt"});
    EXPECT_EQ(runUntil("downloadFailedAssets", "8 9"), "6 res/a.txt, 5 res/a.txt, 7 res/b.txt, 9")
        << "the retry on the full disk";

    disk.makeRoom(3);
    EXPECT_EQ(runUntil("downloadFailedAssets", "8 9"), "6 res/a.txt, 5 res/a.txt, 6 res/b.txt, 5 res/b.txt, 8");
    EXPECT_EQ(treeOf(dir.file("disk/storage")),
              (std::vector<std::string>{"keep.txt", "project.manifest", "res", "res/a.txt", "res/b.txt"}));
    EXPECT_TRUE(fileBytes(dir.file("disk/storage/res/b.txt")) == beta);
    EXPECT_TRUE(fileBytes(dir.file("disk/storage/project.manifest")) == remote);
    const std::vector<std::string> requests = server.requests();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "/res/a.txt"), 1) << "what arrived is kept";
}

// A disk that fills up at the move step, once every asset is staged (the
// merge's journal cannot be written): the staged assets wait where the next
// attempt finds them, and once room is made the retry downloads none of
// them again.
TEST_F(AssetsManagerExBindingTest, AFullDiskAtTheMoveKeepsEveryStagedAssetForTheRetry)
{
    ScopedSmallDisk disk(dir.file("disk"), 256 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "no small disk can be mounted here: " << disk.why();
    setString("storage", dir.file("disk/storage"));
    dir.write("disk/storage/keep.txt", "version 1");
    constexpr int kAssets = 7;
    std::string assets = "{";
    for (int i = 0; i < kAssets; ++i) {
        const std::string id = "res/" + std::to_string(i) + ".txt";
        serveText("/" + id, "asset " + std::to_string(i));
        assets += std::string(i ? ", " : "") + "\"" + id + "\": {}";
    }
    const std::string remote = manifest("2", assets + "}");
    serveText("/project.manifest", remote);

    ASSERT_GT(disk.fill(), 16);
    disk.makeRoom(1 + kAssets); // the manifest and every asset, not the journal
    const std::string failed = runUntil("update", "8 9");
    EXPECT_EQ(failed.substr(failed.size() - 3), ", 9") << failed;
    EXPECT_EQ(failed.find("7 "), std::string::npos) << "every asset arrived: " << failed;
    EXPECT_EQ(treeOf(dir.file("disk/storage")), std::vector<std::string>{"keep.txt"});

    disk.makeRoom(2);
    const std::string retried = runUntil("downloadFailedAssets", "8 9");
    EXPECT_EQ(retried.substr(retried.size() - 3), ", 8") << retried;
    EXPECT_EQ(fileBytes(dir.file("disk/storage/project.manifest")), remote);
    const std::vector<std::string> requests = server.requests();
    for (int i = 0; i < kAssets; ++i) {
        const std::string id = "res/" + std::to_string(i) + ".txt";
        EXPECT_EQ(fileBytes(dir.file("disk/storage/" + id)), "asset " + std::to_string(i));
        EXPECT_EQ(std::count(requests.begin(), requests.end(), "/" + id), 1) << id << " was downloaded again";
    }
}

// An update the server withdraws (its manifest back at the version in
// place) leaves nothing waiting: what was kept for a retry gives its room back.
TEST_F(AssetsManagerExBindingTest, AStagedUpdateTheServerWithdrewGivesItsRoomBack)
{
    serveText("/project.manifest", manifest("2", std::string("{\"res/a.txt\": {\"md5\": \"") + kAlphaMd5 +
                                                     "\"}, \"res/c.txt\": {}}"));
    serveText("/res/c.txt", "", 404);
    ASSERT_EQ(runUntil("update", "8 9"), "6 res/a.txt, 5 res/a.txt, 7 res/c.txt, 9");
    ASSERT_TRUE(std::filesystem::exists(dir.file(".storage.incoming/res/a.txt")));

    serveText("/project.manifest", manifest("1", "{}"));
    EXPECT_EQ(runUntil("update", "4 8 9"), "4");
    EXPECT_FALSE(std::filesystem::exists(dir.file(".storage.incoming")));
}

// Every transfer of an update over plain http is one line in all.
TEST_F(AssetsManagerExBindingTest, PlainHttpIsSaidOnceAnUpdate)
{
    std::string assets = "{";
    for (int i = 0; i < 5; ++i) {
        const std::string name = "res/" + std::to_string(i) + ".txt";
        serveText("/" + name, "asset " + std::to_string(i));
        assets += std::string(i ? ", " : "") + "\"" + name + "\": {}";
    }
    assets += "}";
    LogCapture log;
    for (const char* version : {"2", "3"}) {
        serveText("/project.manifest", manifest(version, assets));
        ASSERT_EQ(runUntil("update", "8 9").substr(0, 15), "6 res/0.txt, 5 ") << version;
        EXPECT_EQ(run("return am:getState()"), "9") << version;
    }
    std::vector<std::string> plain;
    for (const std::string& line : log.lines())
        if (line.find("is plain http") != std::string::npos)
            plain.push_back(line);
    const std::string said = "AssetsManagerEx: " + server.url("/project.manifest") +
                             " is plain http; its content is not protected in transit";
    EXPECT_EQ(plain, (std::vector<std::string>{said, said}));
}

// A storage folder of the longest names a folder entry takes still gets
// what arrives staged beside it.
TEST_F(AssetsManagerExBindingTest, AStorageFolderOfTwoHundredAndFiftyBytesHasItsAssetsStaged)
{
    setString("storage", dir.file(std::string(250, 's')));
    serveText("/project.manifest", manifest("2", std::string("{\"res/a.txt\": {\"md5\": \"") + kAlphaMd5 + "\"}}"));
    EXPECT_EQ(runUntil("update", "8 9").substr(0, 26), "6 res/a.txt, 5 res/a.txt, ");
}

// An update stopped after each of its file steps in turn (a child exits
// there, as a kill would leave it), then the program's start, which mends the
// folders merges wrote down, then the next update: the storage folder holds
// the old version whole or the new one whole, never the old again once the
// new was whole, and "already up to date" is answered only over the new
// version whole, with nothing left beside the folder; the stored manifest is
// the new one only over the new version whole. Stopped before its last
// step, the journal's removal, with no start between: the next manager finds
// the new version whole and leaves nothing beside it either.
TEST_F(AssetsManagerExBindingTest, AnUpdateStoppedAfterAnyFileStepIsWholeAtTheNextStartAndAfterTheNextUpdate)
{
    if (test_child::inChild()) {
        stopped_update::runChildPart([] {
            auto* manager = new cocos2d::extension::AssetsManagerEx(test_child::value("manifest"),
                                                                    test_child::value("storage"));
            manager->update();
            while (manager->isBusy())
                usleep(1000);
            manager->release(); // its worker joined before the child ends
            return true;
        });
    }
    using stopped_update::Contents;
    using stopped_update::Outcome;
    // Most assets beside the manifest: a folder lists its files in an order
    // of the file system's own, which must not decide when the manifest moves.
    Contents old;
    Contents newer = {{"more", "<folder>"}, {"more/b.txt", "2:b"}};
    std::string oldAssets;
    std::string newAssets = "\"more/b.txt\": {}";
    serveText("/more/b.txt", "2:b");
    for (int i = 0; i < 5; ++i) {
        const std::string id = "a" + std::to_string(i) + ".txt";
        oldAssets += (i == 0 ? "\"" : ", \"") + id + "\": {}";
        newAssets += ", \"" + id + "\": {}";
        old[id] = "1:" + std::to_string(i);
        newer[id] = "2:" + std::to_string(i);
        serveText("/" + id, newer[id]);
    }
    old["project.manifest"] = manifest("1", "{" + oldAssets + "}");
    newer["project.manifest"] = manifest("2", "{" + newAssets + "}");
    serveText("/project.manifest", newer["project.manifest"]);
    const std::vector<std::pair<std::string, Contents>> versions = {{"old", old}, {"new", newer}};
    const std::string storage = dir.file("storage");
    const std::string localManifest = dir.file("local.manifest");
    TempDir writable;
    const std::string record = writable.file(files::kStorageRecordFileName);

    // Stops a run from the old version after `step`; what it left.
    auto stopAfter = [&](int step, Outcome& outcome) {
        dropManager();
        EXPECT_TRUE(files::removeDirectory(storage));
        for (const auto& [path, bytes] : old)
            if (bytes != "<folder>")
                dir.write("storage/" + path, bytes);
        std::remove(record.c_str());
        outcome = stopped_update::runStoppedAfter(
            step, record, false, {{"manifest", localManifest}, {"storage", storage}},
            [&] { return stopped_update::wholeVersionOf(storage, versions) == "new"; });
        EXPECT_NE(outcome, Outcome::Failed);
        const std::string left = stopped_update::wholeVersionOf(storage, versions);
        if (fileBytes(storage + "/project.manifest") == newer["project.manifest"]) {
            EXPECT_EQ(left, "new") << "the stored manifest tells of the new version only once it is whole";
        }
        return left;
    };
    // The next update, from a new manager: always the new version whole.
    auto expectTheNextUpdateWhole = [&](const std::string& left) {
        const std::string events = runUntil("update", "4 8 9");
        EXPECT_TRUE(events == "4" || (events.size() > 3 && events.compare(events.size() - 3, 3, ", 8") == 0))
            << events;
        EXPECT_EQ(stopped_update::wholeVersionOf(storage, versions), "new") << events;
        if (left == "new") {
            EXPECT_EQ(events, "4") << "a whole new version is never taken back";
        }
        std::vector<std::string> beside;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            beside.push_back(entry.path().filename().string());
        std::sort(beside.begin(), beside.end());
        EXPECT_EQ(beside, (std::vector<std::string>{"local.manifest", "storage"}))
            << "nothing is left beside the storage folder";
    };

    Outcome outcome = Outcome::Stopped;
    int step = 0;
    while (outcome == Outcome::Stopped && !HasFailure()) {
        ++step;
        SCOPED_TRACE("stopped after step " + std::to_string(step));
        const std::string left = stopAfter(step, outcome);
        files::Report mends; // the next start
        files::mendRecordedStorageFolders(files::Transactions{nullptr, record}, mends);
        const std::string started = stopped_update::wholeVersionOf(storage, versions);
        ASSERT_TRUE(started == "old" || started == "new") << started << " (left " << left << ")";
        if (left == "new") {
            EXPECT_EQ(started, "new") << "a whole new version is never taken back";
        }
        expectTheNextUpdateWhole(left);
    }
    ASSERT_EQ(outcome, Outcome::Finished);

    // The last step removes the journal; the one before it, without a start.
    SCOPED_TRACE("stopped before the journal's removal");
    const std::string left = stopAfter(step - 2, outcome);
    EXPECT_EQ(outcome, Outcome::Stopped);
    EXPECT_EQ(left, "new");
    expectTheNextUpdateWhole(left);
}

} // namespace
} // namespace bindingtest

namespace bindingtest {
namespace {

// Two updates of one storage folder at once, the first in another process:
// the second is refused with a message while the first holds the folder, the
// first ends wholly its version, and a lone update afterwards wholly the
// newest one.
TEST_F(AssetsManagerExBindingTest, OneUpdateOfAStorageFolderRunsAtATimeAndTheFolderEndsWhollyOneVersion)
{
    if (test_child::inChild()) {
        runUpdateChild([this] {
            auto* manager = new cocos2d::extension::AssetsManagerEx(test_child::value("manifest"),
                                                                    test_child::value("storage"));
            manager->update();
            using State = cocos2d::extension::AssetsManagerEx::State;
            pumpUntil([&] { return !manager->isBusy() && manager->getState() != State::UPDATING; },
                      std::chrono::seconds(80));
            const bool upToDate = manager->getState() == State::UP_TO_DATE;
            manager->release(); // its worker joined before the child ends
            return upToDate;
        });
    }
    using stopped_update::Contents;
    auto versioned = [&](const std::string& version, const std::vector<std::string>& ids) {
        std::string assets;
        for (const std::string& id : ids) {
            assets += (assets.empty() ? "\"" : ", \"") + id + "\": {}";
            serveText("/v" + version + "/" + id, version + ":" + id);
        }
        return "{\"packageUrl\": \"" + server.url("/v" + version + "/") + "\", \"remoteManifestUrl\": \"" +
               server.url("/project.manifest") + "\", \"version\": \"" + version + "\", \"assets\": {" + assets +
               "}}";
    };
    const std::string second = versioned("2", {"a.txt", "slow.txt"});
    const std::string third = versioned("3", {"a.txt", "b.txt", "slow.txt"});
    const Contents secondWhole = {{"project.manifest", second}, {"a.txt", "2:a.txt"}, {"slow.txt", "2:slow.txt"}};
    const Contents thirdWhole = {
        {"project.manifest", third}, {"a.txt", "3:a.txt"}, {"b.txt", "3:b.txt"}, {"slow.txt", "3:slow.txt"}};
    const std::vector<std::pair<std::string, Contents>> versions = {{"second", secondWhole}, {"third", thirdWhole}};
    const std::string storage = dir.file("storage");
    const std::string localManifest = dir.file("local.manifest");
    serveText("/project.manifest", second);

    // The first update, in a child, waits for its slow asset.
    HeldAnswer held(server, "/v2/slow.txt");
    const pid_t first = startUpdateChild({{"manifest", localManifest}, {"storage", storage}});
    ASSERT_GT(first, 0);
    ASSERT_TRUE(held.waitUntilAsked());

    // Meanwhile the server offers the third version, and this process's update is refused.
    serveText("/project.manifest", third);
    LogCapture log;
    EXPECT_EQ(runUntil("update", "8 9"), "7, 9");
    EXPECT_TRUE(log.contains("-----Updater: " + storage + "/: another update of the storage folder is running----"))
        << "the one refusal line of every updater";
    EXPECT_EQ(run("return messages[1], messages[2]"),
              "\"another update of the storage folder is running\", \"another update of the storage folder is "
              "running\"");
    held.release();
    EXPECT_EQ(exitCodeOf(first), 0) << "the first update finishes";
    EXPECT_EQ(stopped_update::wholeVersionOf(storage, versions), "second");

    // Alone, the refused manager brings the folder to the newest version.
    const std::string events = runUntil("update", "8 9");
    EXPECT_EQ(events.substr(events.size() - 3), ", 8") << events;
    EXPECT_EQ(stopped_update::wholeVersionOf(storage, versions), "third");
}

// Asset names are paths, not URLs: what a URL's path cannot hold is encoded
// on the way to the server, which finds the asset under its own name.
TEST_F(AssetsManagerExBindingTest, AssetsWhoseNamesAURLCannotHoldAreFetched)
{
    const std::vector<std::string> names = {"a b.lua", "scripts/\xc3\xa9t\xc3\xa9.lua", "100%.txt", "what?.txt",
                                            "part#2.txt", "plain-name_1.txt"};
    std::string assets;
    for (const std::string& name : names) {
        assets += (assets.empty() ? "\"" : ", \"") + name + "\": {}";
        serveText("/" + name, "bytes of " + name);
    }
    serveText("/project.manifest", manifest("2", "{" + assets + "}"));

    std::string expected; // assets come in the order of their names
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    for (const std::string& name : sorted)
        expected += "6 " + name + ", 5 " + name + ", ";
    EXPECT_EQ(runUntil("update", "8 9"), expected + "8");
    for (const std::string& name : names)
        EXPECT_EQ(fileBytes(dir.file("storage/" + name)), "bytes of " + name) << name;
}

// A manager that read the stored manifest before another one updated the
// folder compares the server's manifest with what the folder now holds: an
// asset back at the MD5 it had before is fetched again.
TEST_F(AssetsManagerExBindingTest, AnUpdateComparesWithTheManifestTheFolderHoldsNowNotTheOneReadAtTheStart)
{
    const std::string storage = dir.file("storage");
    auto withAsset = [&](const std::string& version, const char* md5) {
        return manifest(version, std::string("{\"res/a.txt\": {\"md5\": \"") + md5 + "\"}}");
    };
    // Both managers start from the first version, with res/a.txt "alpha".
    dir.write("storage/res/a.txt", "alpha");
    dir.write("storage/project.manifest", withAsset("1", kAlphaMd5));
    run("late = cc.AssetsManagerEx:create(localManifest, storage) late:retain()");

    // Another manager takes the folder to the second version ("beta") ...
    serveText("/res/a.txt", "beta");
    serveText("/project.manifest", withAsset("2", kBetaMd5));
    EXPECT_EQ(runUntil("update", "8 9"), "6 res/a.txt, 5 res/a.txt, 8");
    EXPECT_EQ(fileBytes(storage + "/res/a.txt"), "beta");

    // ... and the late one to the third, where the asset is "alpha" again.
    dropManager();
    run("am = late late = nil");
    serveText("/res/a.txt", "alpha");
    serveText("/project.manifest", withAsset("3", kAlphaMd5));
    run("listener = cc.EventListenerAssetsManagerEx:create(am, function(e) "
        "events[#events + 1] = e:getEventCode() .. (e:getAssetId() ~= '' and ' ' .. e:getAssetId() or '') end) "
        "cc.Director:getInstance():getEventDispatcher():addEventListenerWithFixedPriority(listener, 1)");
    EXPECT_EQ(runUntil("update", "8 9"), "6 res/a.txt, 5 res/a.txt, 8");
    EXPECT_EQ(fileBytes(storage + "/res/a.txt"), "alpha");
    EXPECT_EQ(fileBytes(storage + "/project.manifest"), withAsset("3", kAlphaMd5));
}

} // namespace
// A c_update swap of the storage folder's parent while the update's assets
// arrive takes the staged ones away (the new parent holds none of them):
// the update fails with a message instead of moving in what arrived after
// the swap without the manifest, and the storage folder stays the swap's.
TEST_F(AssetsManagerExBindingTest, ASwapOfTheParentWhileAssetsArriveFailsTheUpdate)
{
    const std::string storage = dir.file("w/sub");
    setString("storage", storage);
    std::string assets;
    for (const char* id : {"a1", "a2", "a3", "a4", "a5"}) {
        assets += std::string(assets.empty() ? "" : ", ") + "\"" + id + "\": {}";
        serveText(std::string("/") + id, id);
    }
    serveText("/project.manifest", manifest("2", "{" + assets + "}"));
    HeldAnswer held(server, "/a4");
    begin("update");
    ASSERT_TRUE(held.waitUntilAsked());

    const files::Transactions transactions{nullptr, ""};
    files::Report report;
    {
        files::StorageUpdateLock parentLock(dir.file("w"));
        files::FolderTransaction swap(dir.file("w"), files::FolderTransaction::Kind::ReplaceWhole, "", transactions,
                                      report);
        ASSERT_TRUE(parentLock.held() && swap.begin()) << report.failureText();
        std::filesystem::create_directories(swap.staging() + "/sub");
        std::ofstream(swap.staging() + "/sub/keep.txt") << "swapped";
        ASSERT_TRUE(swap.commit()) << report.failureText();
    }
    held.release();

    EXPECT_EQ(eventsUntil("8 9"), "6 a1, 5 a1, 6 a2, 5 a2, 6 a3, 5 a3, 6 a4, 5 a4, 6 a5, 5 a5, 9");
    EXPECT_EQ(run("return messages[#messages], am:getLocalManifest():getVersion()"),
              "\"the staged files went missing before they moved in\", \"1\"");
    EXPECT_EQ(treeOf(storage), std::vector<std::string>{"keep.txt"});
}

// A storage folder named with a trailing "/." stages its update beside the
// folder it names, not inside it (on the search path, where an interrupted
// update would stay for ever).
TEST_F(AssetsManagerExBindingTest, AStorageFolderNamedThroughDotStagesBesideIt)
{
    setString("storage", dir.file("w") + "/.");
    serveText("/project.manifest", manifest("2", "{\"res/a.txt\": {}, \"res/c.txt\": {}}"));
    serveText("/res/c.txt", "", 404);

    EXPECT_EQ(runUntil("update", "8 9"), "6 res/a.txt, 5 res/a.txt, 7 res/c.txt, 9");
    EXPECT_EQ(treeOf(dir.file("w")), std::vector<std::string>{}) << "nothing staged inside the storage folder";
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.file(".w.incoming/res/a.txt")));

    serveText("/res/c.txt", "gamma");
    EXPECT_EQ(runUntil("update", "8 9"), "6 res/a.txt, 5 res/a.txt, 6 res/c.txt, 5 res/c.txt, 8");
    const std::vector<std::string> requests = server.requests();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "/res/a.txt"), 1) << "what arrived is kept beside";
    EXPECT_EQ(treeOf(dir.file("w")),
              (std::vector<std::string>{"project.manifest", "res", "res/a.txt", "res/c.txt"}));
    EXPECT_FALSE(std::filesystem::exists(dir.file(".w.incoming")));
}

} // namespace bindingtest
