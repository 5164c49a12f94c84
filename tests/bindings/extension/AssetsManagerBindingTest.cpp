// The assets manager from Lua against a loopback HTTP server: a new version
// is downloaded, unpacked into the storage folder, put first among the
// search paths and reported; failures report the engine's error codes, and
// a package naming a file outside the storage folder is refused whole.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>

#include <minizip/zip.h>

#include "AssetsParticlesFixture.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/extension/assets/AssetsManager.h"
#include "engine/platform/FileUtils.h"
#include "script/ScriptHandlerMgr.h"
#include "files/FolderTransaction.h"
#include "files/Folders.h"
#include "support/FileSizeLimit.h"
#include "support/LogCapture.h"
#include "support/LoopbackHttpServer.h"
#include "support/StoppedUpdate.h"

namespace bindingtest {
namespace {

namespace fs = std::filesystem;

std::string zipOf(const TempDir& dir, const std::vector<std::pair<std::string, std::string>>& entries)
{
    const std::string path = dir.file("made.zip");
    zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    for (const auto& [name, data] : entries) {
        zip_fileinfo info = {};
        zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                            Z_DEFAULT_COMPRESSION);
        zipWriteInFileInZip(zip, data.data(), static_cast<unsigned>(data.size()));
        zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class AssetsManagerBindingTest : public AssetsParticlesTest
{
protected:
    void SetUp() override
    {
        AssetsParticlesTest::SetUp();
        ASSERT_TRUE(server.ok());
        storage = dir.file("storage");
        fs::create_directories(storage);
        setString("versionUrl", server.url("/version"));
        setString("packageUrl", server.url("/package.zip"));
        setString("storage", storage);
        searchPaths = cocos2d::FileUtils::getInstance()->getSearchPaths();
    }

    void TearDown() override
    {
        run("if manager then manager:release() manager = nil end");
        cocos2d::FileUtils::getInstance()->setSearchPaths(searchPaths);
        AssetsParticlesTest::TearDown();
    }

    void serve(const std::string& path, int status, const std::string& body)
    {
        LoopbackHttpServer::Answer answer;
        answer.status = status;
        answer.body = body;
        answer.contentType = "application/octet-stream";
        server.answer(path, answer);
    }

    // Starts an update from Lua and answers the reports once one ends it.
    std::string updateAndWait()
    {
        run(R"(
            reports = {}
            if not manager then
                manager = cc.AssetsManager:new(packageUrl, versionUrl, storage)
                manager:retain()
            end
            local function note(text) reports[#reports + 1] = text end
            manager:setDelegate(function(percent) if percent == 100 then note("progress 100") end end, 0)
            manager:setDelegate(function(...) note("success " .. select("#", ...)) end, 1)
            manager:setDelegate(function(code) note("error " .. code) end, 2)
            manager:update())");
        // Progress may come first; success or an error ends the update.
        pumpUntil([&] { return run("return (reports[#reports] or 'progress'):find('progress') == nil") == "true"; });
        const std::string text = run("return table.concat(reports, ', ')");
        return text.size() >= 2 ? text.substr(1, text.size() - 2) : text; // without the quotes
    }

    TempDir dir;
    LoopbackHttpServer server;
    std::string storage;
    std::vector<std::string> searchPaths;
};

TEST_F(AssetsManagerBindingTest, NewVersionIsUnpackedPutFirstAmongSearchPathsAndReported)
{
    serve("/version", 200, "2.0.1\n");
    serve("/package.zip", 200, zipOf(dir, {{"res/", ""}, {"res/hello.txt", "hello"}}));

    EXPECT_EQ(updateAndWait(), "progress 100, success 0");
    std::ifstream unpacked(storage + "/res/hello.txt");
    std::string text;
    unpacked >> text;
    EXPECT_EQ(text, "hello");
    EXPECT_EQ(cocos2d::FileUtils::getInstance()->getSearchPaths().front(), storage + "/");
    EXPECT_EQ(run("return manager:getVersion()"), "\"2.0.1\"");

    // The same version again is no news; after deleteVersion it is.
    EXPECT_EQ(updateAndWait(), "error 2");
    run("manager:deleteVersion()");
    EXPECT_EQ(updateAndWait(), "progress 100, success 0");
}

TEST_F(AssetsManagerBindingTest, TheScriptDelegateStaysWhateverTheManagersUserObjectBecomes)
{
    serve("/version", 404, "");
    run(R"(
        manager = cc.AssetsManager:new(packageUrl, versionUrl, storage)
        manager:retain()
        manager:setDelegate(function() end, 2)
        manager:setUserObject(cc.Node:create())
        collectgarbage())");
    cocos2d::PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(updateAndWait(), "error 1");
    run("manager:setUserObject(nil) collectgarbage()");
    EXPECT_EQ(updateAndWait(), "error 1");
}

TEST_F(AssetsManagerBindingTest, FailuresReportTheirErrorCodesAndLeaveTheStorageFolderAlone)
{
    struct Case
    {
        const char* name;
        int versionStatus;
        int packageStatus;
        std::string package;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"version file missing", 404, 200, zipOf(dir, {{"a.txt", "a"}}), "error 1"},
        {"package missing", 200, 404, "", "error 1"},
        {"damaged package", 200, 200, std::string("PK\3\4 not really a zip at all"), "progress 100, error 3"},
        {"entry outside the storage folder", 200, 200, zipOf(dir, {{"../escaped.txt", "x"}}), "progress 100, error 3"},
        {"absolute entry", 200, 200, zipOf(dir, {{"/tmp/escaped.txt", "x"}}), "progress 100, error 3"},
    };
    for (const Case& c : cases) {
        serve("/version", c.versionStatus, "7");
        serve("/package.zip", c.packageStatus, c.package);
        EXPECT_EQ(updateAndWait(), c.expected) << c.name;
        EXPECT_FALSE(fs::exists(dir.file("escaped.txt"))) << c.name;
        EXPECT_TRUE(fs::is_empty(storage)) << c.name;
        EXPECT_EQ(run("return manager:getVersion()"), "\"\"") << c.name;
    }
}

TEST_F(AssetsManagerBindingTest, ASlowVersionFileNeverStopsFramesAndEndsInANetworkErrorAfterTheStall)
{
    // A byte a second, for twenty seconds.
    LoopbackHttpServer::Answer trickle;
    trickle.body = "2.0.1" + std::string(15, '\n');
    trickle.chunks = 20;
    trickle.chunkDelayMilliseconds = 1000;
    server.answer("/version", trickle);
    serve("/package.zip", 200, zipOf(dir, {{"a.txt", "a"}}));
    auto* slow = share("slow", new cocos2d::extension::AssetsManager(server.url("/package.zip").c_str(),
                                                                      server.url("/version").c_str(), storage.c_str()),
                       "cc.AssetsManager");
    slow->release();
    slow->setStallTimeout(2);
    run(R"(
        reports = {}
        slow:setDelegate(function(code) reports[#reports + 1] = "error " .. code end, 2)
        slow:setDelegate(function() reports[#reports + 1] = "success" end, 1))");

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    run("slow:update()");
    // An update that waited for its transfer would be answered on the first
    // frame after it.
    int framesBeforeTheReport = 0;
    ASSERT_TRUE(pumpUntil([&] {
        if (run("return #reports") != "0")
            return true;
        ++framesBeforeTheReport;
        return false;
    }));
    const auto reported = Clock::now();

    EXPECT_GE(framesBeforeTheReport, 2) << "update waits for no transfer, and frames went on meanwhile";
    EXPECT_GE(reported - start, std::chrono::seconds(2)) << "the stall timeout passed first";
    EXPECT_EQ(run("return table.concat(reports, ', ')"), "\"error 1\"");
    EXPECT_TRUE(fs::is_empty(storage));
    EXPECT_EQ(server.requests(), (std::vector<std::string>{"/version"}));
}

TEST_F(AssetsManagerBindingTest, ThePackageWaitsInsideTheStorageFolderAndNothingIsEverMadeBesideIt)
{
    // What an interrupted run left in the work folder goes.
    const std::string work = storage + "/.assets-work";
    fs::create_directories(work + "/.unpacking-x1y2z3");
    std::ofstream(work + "/package.zip") << "the start of an older package";
    serve("/version", 200, "3");
    LoopbackHttpServer::Answer package;
    package.body = zipOf(dir, {{"res/", ""}, {"res/b.txt", "b"}});
    package.contentType = "application/octet-stream";
    package.chunks = 4;
    package.chunkDelayMilliseconds = 100;
    server.answer("/package.zip", package);

    // Watched every frame while the update runs: the storage folder's
    // parent holds only what the test made there.
    std::set<std::string> besideStorage;
    bool sawThePackageInside = false;
    run(R"(
        reports = {}
        manager = cc.AssetsManager:new(packageUrl, versionUrl, storage)
        manager:retain()
        manager:setDelegate(function(code) reports[#reports + 1] = "error " .. code end, 2)
        manager:setDelegate(function() reports[#reports + 1] = "success" end, 1)
        manager:update())");
    ASSERT_TRUE(pumpUntil([&] {
        for (const auto& entry : fs::directory_iterator(dir.path()))
            besideStorage.insert(entry.path().filename().string());
        // The download may still sit in the writer's buffer (an empty file);
        // the older package's text is not it.
        std::ifstream partial(work + "/package.zip", std::ios::binary);
        char first = 0;
        const bool isTheNewPackage = partial && (!partial.get(first) || first == 'P');
        sawThePackageInside = sawThePackageInside || isTheNewPackage;
        return run("return #reports") != "0";
    }));

    EXPECT_EQ(run("return table.concat(reports, ', ')"), "\"success\"");
    // Only the storage folder's lock, while the update holds it.
    EXPECT_EQ(besideStorage, (std::set<std::string>{".storage.update-lock", "made.zip", "storage"}));
    std::set<std::string> besideAfter;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        besideAfter.insert(entry.path().filename().string());
    EXPECT_EQ(besideAfter, (std::set<std::string>{"made.zip", "storage"}));
    EXPECT_TRUE(sawThePackageInside);
    EXPECT_FALSE(fs::exists(work));
    std::ifstream unpacked(storage + "/res/b.txt");
    std::string text;
    unpacked >> text;
    EXPECT_EQ(text, "b");
}

// The functions a script gave setDelegate belong to that manager: once it is
// gone they are let go, and whatever object the allocator later puts at the
// address of its delegate reports to nothing of them.
TEST_F(AssetsManagerBindingTest, AManagersDelegateFunctionsGoWithItAndNeverAnswerALaterObjectAtItsAddress)
{
    auto* first = new cocos2d::extension::AssetsManager(server.url("/package.zip").c_str(),
                                                         server.url("/version").c_str(), storage.c_str());
    object_to_luaval(L, "cc.AssetsManager", first);
    lua_setglobal(L, "first");
    run(R"(
        reports = {}
        letGo = setmetatable({}, {__mode = "k"})
        for n, name in pairs({[0] = "progress", "success", "error"}) do
            local report = function() reports[#reports + 1] = "the first manager's " .. name end
            letGo[report] = name
            first:setDelegate(report, n)
        end)");
    void* delegate = dynamic_cast<void*>(first->getDelegate());
    ASSERT_NE(delegate, nullptr);
    run("first = nil");
    lua_gc(L, LUA_GCCOLLECT, 0);
    first->release();

    // What a later delegate at the same address reports through.
    const std::vector<cocos2d::handler_type> types = {cocos2d::handler_type::ASSETSMANAGER_PROGRESS,
                                                      cocos2d::handler_type::ASSETSMANAGER_SUCCESS,
                                                      cocos2d::handler_type::ASSETSMANAGER_ERROR};
    for (const cocos2d::handler_type type : types) {
        EXPECT_EQ(cocos2d::ScriptHandlerMgr::getInstance()->getObjectHandler(delegate, type), 0)
            << static_cast<int>(type);
        int value = 100;
        cocos2d::script_object_data report(delegate, &value);
        engine->handleEvent(type, &report);
    }
    EXPECT_EQ(run("return table.concat(reports, ', ')"), "\"\"");
    EXPECT_EQ(run("collectgarbage() local kept = {} for _, name in pairs(letGo) do kept[#kept + 1] = name end "
                  "table.sort(kept) return table.concat(kept, ', ')"),
              "\"\"");
}

// A delegate function that drops the last hold on its manager as it hears
// the report: the manager and its delegate go, the function with them, and
// frames go on.
TEST_F(AssetsManagerBindingTest, ADelegateFunctionThatReleasesItsManagerEndsItCleanly)
{
    serve("/version", 404, "");
    run(R"(
        reports = {}
        letGo = setmetatable({}, {__mode = "k"})
        local m = cc.AssetsManager:new(packageUrl, versionUrl, storage)
        m:retain()
        local onError = function(code) reports[#reports + 1] = "error " .. code m:release() end
        letGo[onError] = true
        m:setDelegate(onError, 2)
        m:update())");
    cocos2d::PoolManager::getInstance()->getCurrentPool()->clear(); // the script's hold is the last
    ASSERT_TRUE(pumpUntil([&] { return run("return #reports") != "0"; }));
    for (int frame = 0; frame < 3; ++frame)
        cocos2d::Director::getInstance()->getScheduler()->update(0.016f);
    EXPECT_EQ(run("return table.concat(reports, ', ')"), "\"error 1\"");
    EXPECT_EQ(run("collectgarbage() return next(letGo) == nil"), "true");
}

// A disk that fills up (a file-size limit here) as the new version is noted:
// the update reports error 0 (the file cannot be created) and the old
// version stays whole, its files too; with room, the same update completes.
TEST_F(AssetsManagerBindingTest, AFullDiskWhileTheVersionIsKeptReportsErrorZeroAndKeepsTheOldVersion)
{
    serve("/version", 200, "2.0.1");
    serve("/package.zip", 200, zipOf(dir, {{"a.txt", "a"}}));
    ASSERT_EQ(updateAndWait(), "progress 100, success 0");

    const std::string longVersion = "3." + std::string(2500, '9'); // longer than the limit, the package shorter
    serve("/version", 200, longVersion);
    serve("/package.zip", 200, zipOf(dir, {{"b.txt", "b"}}));
    std::string reports;
    {
        ScopedFileSizeLimit full(1000);
        ASSERT_TRUE(full.active());
        reports = updateAndWait();
    }
    EXPECT_EQ(reports, "progress 100, error 0");
    EXPECT_FALSE(fs::exists(storage + "/b.txt")) << "the package's files stay out with their version";
    std::ifstream kept(storage + "/.version", std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>()), "2.0.1");

    EXPECT_EQ(updateAndWait(), "progress 100, success 0");
    EXPECT_EQ(run("return #manager:getVersion()"), std::to_string(longVersion.size()));
}

// What the storage folder holds but the work folder, which a run cut short
// leaves inside it until the next update.
stopped_update::Contents contentsBesideTheWorkFolder(const std::string& storage)
{
    stopped_update::Contents contents = stopped_update::contentsOf(storage);
    for (auto it = contents.begin(); it != contents.end();)
        it = it->first.rfind(cocos2d::extension::AssetsManager::kWorkFolderName, 0) == 0 ? contents.erase(it)
                                                                                          : std::next(it);
    return contents;
}

// An update stopped after each of its file steps in turn (a child exits
// there, as a kill would leave it), then the program's start on the folder,
// then the next update: the files and the version in ".version" always
// agree, the new version is never taken back once whole, and nothing but the
// work folder is left over.
TEST_F(AssetsManagerBindingTest, AnUpdateStoppedAfterAnyFileStepKeepsItsVersionAndFilesTogether)
{
    if (test_child::inChild()) {
        stopped_update::runChildPart([] {
            auto* manager = new cocos2d::extension::AssetsManager(test_child::value("package").c_str(),
                                                                  test_child::value("version").c_str(),
                                                                  test_child::value("storage").c_str());
            manager->update();
            while (manager->isUpdating())
                usleep(1000);
            manager->release(); // its worker joined before the child ends
            return true;
        });
    }
    using stopped_update::Contents;
    using stopped_update::Outcome;
    const Contents old = {{".version", "1"}, {"a.txt", "1a"}, {"keep.txt", "kept"}};
    const Contents newer = {{".version", "2"},      {"a.txt", "2a"},        {"c", "<folder>"},
                            {"c/d.txt", "2d"},      {"keep.txt", "kept"}};
    const Contents newest = stopped_update::overlaid(newer, {{".version", "3"}, {"a.txt", "3a"}, {"e.txt", "3e"}});
    const std::vector<std::pair<std::string, Contents>> versions = {
        {"old", old}, {"new", newer}, {"newest", newest}};
    const std::string secondPackage = zipOf(dir, {{"a.txt", "2a"}, {"c/", ""}, {"c/d.txt", "2d"}});
    const std::string thirdPackage = zipOf(dir, {{"a.txt", "3a"}, {"e.txt", "3e"}});
    TempDir writable;
    const std::string record = writable.file(files::kStorageRecordFileName);
    const std::string versionUrl = server.url("/version");
    const std::string packageUrl = server.url("/package.zip");

    Outcome outcome = Outcome::Stopped;
    for (int step = 1; outcome == Outcome::Stopped && !HasFailure(); ++step) {
        SCOPED_TRACE("stopped after step " + std::to_string(step));
        run("if manager then manager:release() manager = nil end");
        ASSERT_TRUE(files::removeDirectory(storage));
        for (const auto& [path, bytes] : old)
            dir.write("storage/" + path, bytes);
        std::remove(record.c_str());
        serve("/version", 200, "2");
        serve("/package.zip", 200, secondPackage);
        outcome = stopped_update::runStoppedAfter(
            step, record, false, {{"package", packageUrl}, {"version", versionUrl}, {"storage", storage}},
            [&] { return stopped_update::versionOf(contentsBesideTheWorkFolder(storage), versions) == "new"; });
        ASSERT_NE(outcome, Outcome::Failed);
        const std::string left = stopped_update::versionOf(contentsBesideTheWorkFolder(storage), versions);

        files::Report mends; // the next start
        files::mendRecordedStorageFolders(files::Transactions{nullptr, record}, mends);
        const std::string started = stopped_update::versionOf(contentsBesideTheWorkFolder(storage), versions);
        ASSERT_TRUE(started == "old" || started == "new") << started << " (left " << left << ")";
        if (left == "new") {
            EXPECT_EQ(started, "new") << "a whole new version is never taken back";
        }
        std::vector<std::string> beside;
        for (const auto& entry : fs::directory_iterator(dir.path()))
            beside.push_back(entry.path().filename().string());
        std::sort(beside.begin(), beside.end());
        EXPECT_EQ(beside, (std::vector<std::string>{"made.zip", "storage"}))
            << "nothing is left beside the storage folder";

        // The next update builds on the version the start found.
        const bool onNew = started == "new";
        serve("/version", 200, onNew ? "3" : "2");
        serve("/package.zip", 200, onNew ? thirdPackage : secondPackage);
        EXPECT_EQ(updateAndWait(), "progress 100, success 0");
        EXPECT_EQ(stopped_update::wholeVersionOf(storage, versions), onNew ? "newest" : "new");
    }
    EXPECT_EQ(outcome, Outcome::Finished);
}

// Two updates of one storage folder at once, the first in another process:
// the second is refused with error 0 while the first holds the folder, the
// first ends wholly its version, and a lone update afterwards wholly the
// newest one.
TEST_F(AssetsManagerBindingTest, OneUpdateOfAStorageFolderRunsAtATime)
{
    if (test_child::inChild()) {
        runUpdateChild([this] {
            bool ended = false;
            bool succeeded = false;
            auto* manager = cocos2d::extension::AssetsManager::create(
                test_child::value("package").c_str(), test_child::value("version").c_str(),
                test_child::value("storage").c_str(), [&](int) { ended = true; }, nullptr,
                [&] { ended = succeeded = true; });
            manager->update();
            pumpUntil([&] { return ended; }, std::chrono::seconds(80));
            cocos2d::PoolManager::getInstance()->getCurrentPool()->clear(); // its worker joined before the child ends
            return succeeded;
        });
    }
    const std::vector<std::pair<std::string, stopped_update::Contents>> versions = {
        {"second", {{".version", "2"}, {"a.txt", "2a"}}},
        {"third", {{".version", "3"}, {"a.txt", "3a"}, {"b.txt", "3b"}}}};
    const std::string thirdPackage = zipOf(dir, {{"a.txt", "3a"}, {"b.txt", "3b"}});
    serve("/version", 200, "2");
    serve("/package.zip", 200, zipOf(dir, {{"a.txt", "2a"}}));
    const std::string versionUrl = server.url("/version");
    const std::string packageUrl = server.url("/package.zip");

    // The first update, in a child, waits for its package.
    std::unique_ptr<HeldAnswer> held = std::make_unique<HeldAnswer>(server, "/package.zip");
    const pid_t first = startUpdateChild({{"package", packageUrl}, {"version", versionUrl}, {"storage", storage}});
    ASSERT_GT(first, 0);
    ASSERT_TRUE(held->waitUntilAsked());

    // Meanwhile the server names the third version, and this process's update is refused.
    serve("/version", 200, "3");
    LogCapture log;
    EXPECT_EQ(updateAndWait(), "error 0");
    EXPECT_TRUE(log.contains("-----Updater: " + storage + "/: another update of the storage folder is running----"))
        << "the one refusal line of every updater";
    held.reset();
    EXPECT_EQ(exitCodeOf(first), 0) << "the first update finishes";
    EXPECT_EQ(stopped_update::wholeVersionOf(storage, versions), "second");

    // Alone, the refused manager brings the folder to the newest version.
    serve("/package.zip", 200, thirdPackage);
    EXPECT_EQ(updateAndWait(), "progress 100, success 0");
    EXPECT_EQ(stopped_update::wholeVersionOf(storage, versions), "third");
}

// A stored version is read as the server's is: blanks, a newline or a CRLF
// around it do not count, so the same version is no news and nothing is
// downloaded.
TEST_F(AssetsManagerBindingTest, TheStoredVersionIsTrimmedLikeTheServers)
{
    serve("/version", 200, "2");
    serve("/package.zip", 200, zipOf(dir, {{"a.txt", "2a"}}));
    for (const std::string stored : {"2\n", "2\r\n", " \t2 \n"}) {
        SCOPED_TRACE(::testing::PrintToString(stored));
        dir.write("storage/.version", stored);
        EXPECT_EQ(updateAndWait(), "error 2");
        EXPECT_EQ(run("return manager:checkUpdate()"), "false");
        EXPECT_EQ(run("return manager:getVersion()"), "\"2\"");
        EXPECT_FALSE(fs::exists(storage + "/a.txt"));
    }
    const std::vector<std::string> asked = server.requests();
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "/package.zip"), 0) << "no package fetched";
}

// The first update of a fresh install makes the whole storage path.
TEST_F(AssetsManagerBindingTest, AFreshInstallMakesTheWholeStoragePath)
{
    serve("/version", 200, "2");
    serve("/package.zip", 200, zipOf(dir, {{"a.txt", "2a"}}));
    const std::string deep = dir.file("a/b/storage/");
    setString("storage", deep);
    EXPECT_EQ(updateAndWait(), "progress 100, success 0");
    EXPECT_EQ(stopped_update::wholeVersionOf(deep, {{"new", {{".version", "2"}, {"a.txt", "2a"}}}}), "new");
}

// An update killed while its package downloads leaves its work folder in the
// storage folder, on the scripts' search path: the next start clears it.
TEST_F(AssetsManagerBindingTest, TheNextStartClearsWhatAKilledUpdateLeftInTheStorageFolder)
{
    if (test_child::inChild()) {
        runUpdateChild([] {
            cocos2d::engineServices().updates = files::Transactions{nullptr, test_child::value("record")};
            auto* manager = new cocos2d::extension::AssetsManager(test_child::value("package").c_str(),
                                                                  test_child::value("version").c_str(),
                                                                  test_child::value("storage").c_str());
            manager->update();
            pause(); // killed while the package is asked for
            return false;
        });
    }
    dir.write("storage/.version", "1");
    dir.write("storage/a.txt", "1a");
    serve("/version", 200, "2");
    serve("/package.zip", 200, zipOf(dir, {{"a.txt", "2a"}}));
    TempDir writable;
    const std::string record = writable.file(files::kStorageRecordFileName);
    const std::string versionUrl = server.url("/version");
    const std::string packageUrl = server.url("/package.zip");
    auto held = std::make_unique<HeldAnswer>(server, "/package.zip");
    const pid_t child = startUpdateChild(
        {{"package", packageUrl}, {"version", versionUrl}, {"storage", storage}, {"record", record}});
    ASSERT_GT(child, 0);
    ASSERT_TRUE(held->waitUntilAsked());
    ASSERT_TRUE(fs::exists(storage + "/.assets-work"));
    ::kill(child, SIGKILL);
    EXPECT_EQ(exitCodeOf(child), -1);
    held.reset();

    files::Report mends; // the next start
    EXPECT_TRUE(files::mendRecordedStorageFolders(files::Transactions{nullptr, record}, mends))
        << mends.failureText();
    EXPECT_EQ(stopped_update::wholeVersionOf(storage, {{"old", {{".version", "1"}, {"a.txt", "1a"}}}}), "old");
    EXPECT_FALSE(fs::exists(record));
}

TEST_F(AssetsManagerBindingTest, ConstructorFactoryAndAccessorForms)
{
    runRows({
        {"local m = cc.AssetsManager:new('p') return m:getPackageUrl(), m:getVersionFileUrl(), m:getStoragePath()",
         "\"p\", nil, nil"},
        {"return cc.AssetsManager:new('a', 'b', 'c', 'd')",
         "error: cc.AssetsManager:AssetsManager has wrong number of arguments: 4, was expecting 0 \n"},
        {"return cc.AssetsManager:new({})", "error: invalid arguments in function 'lua_cocos2dx_extension_AssetsManager_constructor'"},
        {"return cc.AssetsManager:create('p', 'v', 's', 1, 2)",
         "error: cc.AssetsManager:create has wrong number of arguments: 5, was expecting 6\n "},
        {"local m = cc.AssetsManager:create('p', 'v', 's', 1, {}, nil) return tolua.type(m), m:getStoragePath()",
         "\"cc.AssetsManager\", \"s\""},
        {"local m = cc.AssetsManager:new() m:setConnectionTimeout(4294967295) m:setPackageUrl(5) "
         "return m:getConnectionTimeout(), m:getPackageUrl()",
         "4294967295, \"5\""},
        {"return cc.AssetsManager:new():setDelegate(print)",
         "error: cc.AssetsManager:setDelegate has wrong number of arguments: 1, was expecting 2\n"},
    });
}

TEST_F(AssetsManagerBindingTest, OneLuaDelegateServesEveryHandlerOfAManager)
{
    auto* manager = share("m", new cocos2d::extension::AssetsManager(), "cc.AssetsManager");
    manager->release();
    run("calls = {} m:setDelegate(function(p) calls[#calls + 1] = 'progress ' .. p end, 0) "
        "m:setDelegate(function(c) calls[#calls + 1] = 'error ' .. c end, 2) "
        "m:setDelegate(function(...) calls[#calls + 1] = 'success ' .. select('#', ...) end, 1)");
    auto* delegate = manager->getDelegate();
    ASSERT_NE(delegate, nullptr);
    EXPECT_EQ(manager->getUserObject(), dynamic_cast<cocos2d::Ref*>(delegate));
    delegate->onProgress(42);
    delegate->onError(cocos2d::extension::AssetsManager::ErrorCode::UNCOMPRESS);
    delegate->onSuccess();
    EXPECT_EQ(run("return table.concat(calls, ', ')"), "\"progress 42, error 3, success 0\"");
    // A function given later for one report replaces only that one.
    run("m:setDelegate(function(p) calls[#calls + 1] = 'again ' .. p end, 0)");
    EXPECT_EQ(manager->getDelegate(), delegate);
    delegate->onProgress(7);
    EXPECT_EQ(run("return calls[#calls]"), "\"again 7\"");
}

} // namespace
} // namespace bindingtest
