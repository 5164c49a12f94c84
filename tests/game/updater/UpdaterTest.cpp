/*
 * Drives the updater through its Lua binding against a loopback server and checks what reaches the
 * script handler, the disk and the log. A test registers answers, runs a Lua call and then pumps
 * frames by hand, since events arrive as the scheduler runs, one a frame. The handler writes them
 * to a Lua table, which the tests read back as name:text pairs. Some tests also start this program
 * again as a child, to stop or kill an update part way. The file system, environment and umask
 * that some tests change belong to the whole process, so they are set back.
 */
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cctype>
#include <cstring>
#include <chrono>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "UpdaterFixture.h"
#include "bindings/game/updater_bindings.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/platform/Boxed.h"
#include "engine/2d/Director.h"
#include "engine/base/Scheduler.h"
#include "engine/base/ScriptSupport.h"
#include "engine/network/transfer/PackageUnpacker.h"
#include "files/FolderTransaction.h"
#include "files/Folders.h"
#include "game/updater/Updater.h"
#include "script/LuaEngine.h"
#include "script/LuaStack.h"
#include "script/registry/ObjectRegistry.h"
#include "support/FileSizeLimit.h"
#include "support/LogCapture.h"
#include "support/LoopbackHttpServer.h"
#include "support/ChildProgram.h"
#include "support/ProcessMemory.h"
#include "support/StoppedUpdate.h"
#include "support/TempDir.h"
#include "toluapp/tolua++.h"

extern "C" {
#include <lauxlib.h>
}

namespace fs = std::filesystem;

namespace {

// The event texts reach Lua as "CCString" objects; the deprecated-name
// bindings that give scripts that class are not part of this test program,
// so it gets the one method the handlers use.
int TestGetCString(lua_State* L)
{
    auto* text = static_cast<cocos2d::__String*>(tolua_tousertype(L, 1, nullptr));
    lua_pushstring(L, text ? text->getCString() : "");
    return 1;
}

// tolua_cclass needs the metatable that tolua_usertype made, so the order matters. The null module
// is the global table, and each beginmodule leaves a table on the stack that its endmodule takes
// off.
void RegisterTestStringClass(lua_State* L)
{
    tolua_open(L);
    tolua_usertype(L, "CCString");
    tolua_beginmodule(L, nullptr);
    tolua_cclass(L, "CCString", "CCString", "", nullptr);
    tolua_beginmodule(L, "CCString");
    tolua_function(L, "getCString", TestGetCString);
    tolua_endmodule(L);
    tolua_endmodule(L);
}

// The engine's Lua state with c_update, a loopback package server, a temp
// folder with a sentinel folder beside the storage folder, and a frame
// loop. The Lua global `u` is the updater under test; its handler records
// each event as {name, text, frame}.
class UpdaterTest : public ::testing::Test {
protected:
    // The string class and c_update must be registered before the Lua text at the end, which
    // builds the updater and whose handler calls getCString. A missing value is recorded as 'nil',
    // so that Events never gets a null text from Lua.
    void SetUp() override
    {
        cocos2d::LuaEngine* engine = cocos2d::LuaEngine::getInstance();
        cocos2d::ScriptEngineManager::getInstance()->setScriptEngine(engine);
        L = engine->getLuaStack()->getLuaState();
        RegisterTestStringClass(L);
        lua_updater_register_all(L);
        temp.write("sentinel/keep.txt", "keep");
        Run("__frame = 0; __events = {}\n"
            "function __record(name, value)\n"
            "  __events[#__events + 1] = {name, value and value:getCString() or 'nil', __frame}\n"
            "end\n"
            "u = c_update.Updater:new()\n"
            "u:registerScriptHandler(__record)");
    }

    void TearDown() override
    {
        // Lua runs the finalizer of a userdata in one collection and frees it in the next, hence
        // two. The updater has to go here, before the server and the temporary folders of the
        // fixture do.
        Run("u = nil; collectgarbage(); collectgarbage()");
        server.Stop();
        lua_settop(L, 0);
    }

    // Runs Lua text that must not fail.
    void Run(const std::string& code)
    {
        // A failed assertion leaves only Run, not the test that called it. The stack is emptied
        // afterwards, so a caller cannot keep a value on it across a call.
        ASSERT_EQ(luaL_dostring(L, code.c_str()), 0) << lua_tostring(L, -1);
        lua_settop(L, 0);
    }

    // The error text of Lua text that must fail.
    std::string ErrorOf(const std::string& code)
    {
        if (luaL_dostring(L, code.c_str()) == 0) {
            lua_settop(L, 0);
            return "(no error)";
        }
        std::string error = lua_tostring(L, -1);
        lua_settop(L, 0);
        // Without the position Lua puts in front ("[string ...]:1: ").
        const size_t where = error.find("\"]:1: ");
        // Six characters are cut from the start of the match on: [string "u:update()"]:1: bad has
        // its match at the quote before the bracket and becomes bad. An error without such a
        // position stays as it is.
        if (error.rfind("[string \"", 0) == 0 && where != std::string::npos)
            error.erase(0, where + 6);
        return error;
    }

    // Nothing is escaped, so a quote or a backslash in the text would break the Lua code.
    std::string Quoted(const std::string& text) { return "'" + text + "'"; }

    // Lua text calling u:update with the package URL, file and storage.
    std::string UpdateCall(const std::string& path, const std::string& extra = "")
    {
        // Storage and package are read at each call, so a test may change them first. The extra
        // text begins with its own comma: ", false" gives the reset argument, and a quoted digest
        // may follow it.
        return "u:update(" + Quoted(server.Url(path)) + ", " + Quoted(package) + ", " + Quoted(storage) + extra + ")";
    }

    void Frame()
    {
        // The number goes to Lua before the scheduler runs, so an event of this frame is recorded
        // with it.
        lua_pushinteger(L, ++frame);
        lua_setglobal(L, "__frame");
        // A frame as the director runs it, without drawing.
        cocos2d::Director::getInstance()->getScheduler()->update(1.0f / 60);
        cocos2d::PoolManager::getInstance()->getCurrentPool()->clear();
    }

    // Runs frames until the pred holds, sleeping a little between frames.
    bool FramesUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::seconds(15))
    {
        return waitUntil(
            [&] {
                Frame();
                return pred();
            },
            limit);
    }

    struct Event {
        std::string name;
        std::string text;
        int frame;
        std::string Text() const { return name + ":" + text; }
    };

    std::vector<Event> Events()
    {
        std::vector<Event> events;
        lua_getglobal(L, "__events");
        for (int i = 1; i <= int(lua_objlen(L, -1)); ++i) {
            lua_rawgeti(L, -1, i);
            lua_rawgeti(L, -1, 1);
            lua_rawgeti(L, -2, 2);
            lua_rawgeti(L, -3, 3);
            // The event and its three fields lie on the stack here: the event at -4, the name at
            // -3, the text at -2 and the frame at -1. Popping four leaves the list on top for the
            // next round.
            events.push_back({lua_tostring(L, -3), lua_tostring(L, -2), int(lua_tointeger(L, -1))});
            lua_pop(L, 4);
        }
        lua_pop(L, 1);
        return events;
    }

    // The texts of the events, progress events left out.
    std::vector<std::string> MilestoneTexts()
    {
        std::vector<std::string> texts;
        for (const Event& event : Events())
            if (event.name != "progress")
                texts.push_back(event.Text());
        return texts;
    }

    bool Ended()
    {
        // Only the last event counts, and an empty list has not ended. A list left from an earlier
        // job would look ended at once, which is why UpdateUntilEnded replaces it before the call.
        const std::vector<Event> events = Events();
        return !events.empty() && (events.back().name == "success" || events.back().name == "error");
    }

    // Starts an update and runs frames until it succeeded or failed.
    std::vector<std::string> UpdateUntilEnded(const std::string& call)
    {
        Run("__events = {}");
        Run(call);
        EXPECT_TRUE(FramesUntil([this] { return Ended(); })) << call;
        return MilestoneTexts();
    }

    void ExpectSentinelUntouched()
    {
        // Whatever lies beside the storage folder counts, so a work folder or lock file left
        // behind fails the check. It knows the storage folder only under its default name. The
        // iterator has no fixed order, hence the sort.
        std::vector<std::string> beside;
        for (const auto& entry : fs::directory_iterator(temp.path()))
            beside.push_back(entry.path().filename().string());
        std::sort(beside.begin(), beside.end());
        EXPECT_TRUE(beside == std::vector<std::string>({"sentinel"}) ||
                    beside == std::vector<std::string>({"sentinel", "storage"}))
            << "beside the storage folder: " << ::testing::PrintToString(beside);
        EXPECT_EQ(ListTree(temp.file("sentinel")), std::vector<std::string>{"keep.txt"});
        EXPECT_EQ(ReadFileBytes(temp.file("sentinel/keep.txt")), "keep");
    }

    LogCapture log;
    TempDir temp;
    TempDir downloads; // the package file lives apart from the sentinel's folder
    PackageServer server;
    lua_State* L = nullptr;
    int frame = 0;
    // These two take their values from temp and downloads and so must be declared after them.
    std::string storage = temp.file("storage");
    std::string package = downloads.file("package.zip");
};

// The error tests show where each step ends: a download that fails stops after state:0, a package
// that cannot be read after state:1, and one that fails in unpacking after state:2. Progress
// events fall between state:0 and state:1.
const std::vector<std::string> kSuccessMilestones = {"state:0", "state:1", "state:2", "state:3", "success:success"};

TEST_F(UpdaterTest, HappyPathDeliversTheSequenceOneEventPerFrame)
{
    // Random bytes barely compress, so the package stays near 400000 bytes and Trickle sends about
    // 10000 at a time with 2 ms before each part. The download then lasts at least 80 ms, enough
    // for more than one progress event.
    const std::string big = PseudoRandomBytes(400000, 11);
    const std::string zip = WriteZip(downloads.file("built.zip"),
                                     {{"src/", ""}, {"src/main.lua", "print('v2')"}, {"res/", ""}, {"res/big.bin", big}});
    server.Trickle("/pkg.zip", zip, 40);

    const std::vector<std::string> milestones = UpdateUntilEnded(UpdateCall("/pkg.zip"));
    EXPECT_EQ(milestones, kSuccessMilestones);

    const std::vector<Event> events = Events();
    // Seven is state:0, at least two progress events and the four that close a successful update.
    ASSERT_GE(events.size(), 7u);
    EXPECT_EQ(events[0].Text(), "state:0");
    int lastPercent = -1;
    size_t i = 1;
    for (; events[i].name == "progress"; ++i) {
        const int percent = std::stoi(events[i].text);
        EXPECT_GT(percent, lastPercent) << "only changes are posted";
        lastPercent = percent;
    }
    EXPECT_EQ(events[i - 1].text, "100");
    // i now stands at state:1. With the smallest list of seven events it is 3, and the four events
    // from there on are state:1, state:2, state:3 and success.
    EXPECT_EQ(i + 4, events.size()) << "no progress after the download finished";
    for (size_t k = 1; k < events.size(); ++k)
        EXPECT_GT(events[k].frame, events[k - 1].frame) << "one message per frame, event " << k;

    EXPECT_EQ(ReadFileBytes(storage + "/src/main.lua"), "print('v2')");
    EXPECT_EQ(ReadFileBytes(storage + "/res/big.bin"), big);
    EXPECT_FALSE(fs::exists(package)) << "the unpacked package is removed";
    EXPECT_TRUE(log.contains("-----Updater::update warning: package neither over https nor checked by sha256----"));
}

TEST_F(UpdaterTest, ResetChoosesBetweenCleanAndMergedStorage)
{
    // The same package is used twice on one folder. Merging keeps old.txt beside new.txt; the
    // second update then replaces the folder, and old.txt goes.
    server.Serve("/pkg.zip", WriteZip(downloads.file("built.zip"), {{"new.txt", "new"}}));
    temp.write("storage/old.txt", "old");

    EXPECT_EQ(UpdateUntilEnded(UpdateCall("/pkg.zip", ", false")), kSuccessMilestones);
    EXPECT_EQ(ListTree(storage), (std::vector<std::string>{"new.txt", "old.txt"}));

    // Three arguments: reset defaults to true.
    EXPECT_EQ(UpdateUntilEnded(UpdateCall("/pkg.zip")), kSuccessMilestones);
    EXPECT_EQ(ListTree(storage), std::vector<std::string>{"new.txt"});
}

// A storage folder an update replaced whole has the mode any folder made
// there has (0755, the umask applied), as one a merge made has, with or
// without exchanging two folders in one rename: not the 0700 of a private
// work folder.
TEST_F(UpdaterTest, AStorageFolderReplacedWholeHasTheModeOfAMadeFolder)
{
    server.Serve("/pkg.zip", WriteZip(downloads.file("built.zip"), {{"a.txt", "a"}}));
    stopped_update::ExchangeRefusingFileSystem exchangeRefusing;
    auto modeOf = [](const std::string& path) {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
    };
    struct Case {
        const char* what;
        const char* reset;
        bool existing;
        files::FileSystem* disk;
    };
    const Case cases[] = {
        {"replaced whole", ", true", true, nullptr},
        {"replaced whole without exchange", ", true", true, &exchangeRefusing},
        {"made, then replaced whole", ", true", false, nullptr},
        {"made by a merge", ", false", false, nullptr},
    };
    // 0755 with a umask of 022 stays 0755, with 027 it becomes 0750. The second mask shows that
    // the mode is not a fixed 0755.
    for (const mode_t mask : {mode_t(022), mode_t(027)}) {
        const mode_t before = ::umask(mask);
        // The expected mode is measured on a folder made by files::createDirectory under the same
        // umask. The folder is removed again, since the next mask makes it anew.
        const std::string made = downloads.file("made");
        ASSERT_TRUE(files::createDirectory(made));
        const mode_t expected = modeOf(made);
        fs::remove(made);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", umask 0" + std::to_string(mask >> 3 & 7) + std::to_string(mask & 7));
            ASSERT_TRUE(files::removeDirectory(storage));
            if (c.existing)
                temp.write("storage/old.txt", "old");
            // The file system belongs to the whole process and is set back to null straight after
            // the update, so that no later test runs on the refusing one.
            cocos2d::engineServices().updates.fileSystem = c.disk;
            EXPECT_EQ(UpdateUntilEnded(UpdateCall("/pkg.zip", c.reset)), kSuccessMilestones);
            cocos2d::engineServices().updates.fileSystem = nullptr;
            EXPECT_EQ(ReadFileBytes(storage + "/a.txt"), "a");
            EXPECT_EQ(modeOf(storage), expected) << std::oct << modeOf(storage) << " against " << expected;
            ExpectSentinelUntouched();
        }
        ::umask(before);
    }
}

// The folders an update makes beside the storage folder are named after it;
// a name near the longest a folder entry may be still takes an update, and
// nothing is left beside it.
TEST_F(UpdaterTest, AStorageFolderWithANameOfTheLongestLengthsTakesAnUpdate)
{
    server.Serve("/pkg.zip", WriteZip(downloads.file("built.zip"), {{"new.txt", "new"}, {"c/", ""}, {"c/d.txt", "d"}}));
    // The lock file of a folder named storage is .storage.update-lock, 13 bytes longer than the
    // name. For 245 bytes that form would need 258, over the 255 that NAME_MAX is on Linux, so
    // even the shortest length here calls for shorter names.
    for (const size_t length : {size_t(245), size_t(250), size_t(NAME_MAX)}) {
        for (const bool reset : {false, true}) {
            SCOPED_TRACE(std::to_string(length) + (reset ? " bytes, reset" : " bytes, merged"));
            const std::string name(length, 'n');
            storage = temp.file(name);
            temp.write(name + "/old.txt", "old");
            EXPECT_EQ(UpdateUntilEnded(UpdateCall("/pkg.zip", reset ? ", true" : ", false")), kSuccessMilestones);
            EXPECT_EQ(ListTree(storage), reset ? (std::vector<std::string>{"c", "c/d.txt", "new.txt"})
                                               : (std::vector<std::string>{"c", "c/d.txt", "new.txt", "old.txt"}));
            std::vector<std::string> beside;
            for (const auto& entry : fs::directory_iterator(temp.path()))
                beside.push_back(entry.path().filename().string());
            std::sort(beside.begin(), beside.end());
            EXPECT_EQ(beside, (std::vector<std::string>{name, "sentinel"}));
            ASSERT_TRUE(files::removeDirectory(storage));
        }
    }
}

TEST_F(UpdaterTest, FailuresEndInTheirErrorAndTheUpdaterCanRetry)
{
    const std::string zip = WriteZip(downloads.file("built.zip"), {{"a.txt", "a"}});
    server.Serve("/pkg.zip", zip);
    server.Status("/missing.zip", 404);
    server.Redirect("/moved.zip", "/pkg.zip");
    // The answer announces the package and 50000 bytes more but sends only 100, so the client can
    // tell by the length that it was cut short.
    server.DropAfter("/drop.zip", zip + std::string(50000, 'x'), 100);
    server.Serve("/damaged.zip", "PK\x03\x04 but not a zip");
    server.Serve("/slip.zip", WriteZip(downloads.file("slip.zip"), {{"../evil", "x"}}));
    server.Serve("/empty.zip", "");

    struct Case {
        std::string call;
        std::vector<std::string> milestones;
    };
    const std::string noFolder = "u:update(" + Quoted(server.Url("/pkg.zip")) + ", " +
                                 Quoted(temp.file("no/such/folder.zip")) + ", " + Quoted(storage) + ")";
    // This digest has the right form and the wrong value, so it is found wrong only after the
    // download, behind state:0. Text that is no digest ends in error:1 without that state.
    const std::string wrongDigest = ", true, '" + std::string(64, 'a') + "'";
    // In these cases error 0 means that the package file could not be made, error 1 that the
    // download or its digest failed, and error 2 that the package could not be unpacked. One
    // updater runs them all, so each failure must leave it free for the next.
    const std::vector<Case> cases = {
        {noFolder, {"error:0"}},
        {UpdateCall("/missing.zip"), {"state:0", "error:1"}},
        {UpdateCall("/moved.zip"), {"state:0", "error:1"}},
        {UpdateCall("/drop.zip"), {"state:0", "error:1"}},
        {UpdateCall("/pkg.zip", wrongDigest), {"state:0", "error:1"}},
        {UpdateCall("/pkg.zip", ", true, 'not-a-digest'"), {"error:1"}},
        {UpdateCall("/damaged.zip"), {"state:0", "state:1", "error:2"}},
        {UpdateCall("/empty.zip"), {"state:0", "state:1", "error:2"}},
        {UpdateCall("/slip.zip"), {"state:0", "state:1", "state:2", "error:2"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UpdateUntilEnded(c.call), c.milestones) << c.call;
        ExpectSentinelUntouched();
        EXPECT_FALSE(fs::exists(temp.file("evil")));
        EXPECT_FALSE(fs::exists(storage + "/a.txt")) << "nothing unpacked: " << c.call;
        EXPECT_FALSE(fs::exists(package)) << "a package that failed holds no room: " << c.call;
    }
    // Every failed job cleared the busy mark.
    EXPECT_EQ(UpdateUntilEnded(UpdateCall("/pkg.zip", ", true, '" + Sha256Hex(zip) + "'")), kSuccessMilestones);
    EXPECT_EQ(ReadFileBytes(storage + "/a.txt"), "a");
}

TEST_F(UpdaterTest, MatchingDigestInAnyCaseUnpacksWithoutWarning)
{
    const std::string zip = WriteZip(downloads.file("built.zip"), {{"a.txt", "a"}});
    server.Serve("/pkg.zip", zip);
    std::string digest = Sha256Hex(zip);
    // The digest is put in capitals to show that the comparison ignores case. toupper takes no
    // negative values other than EOF, hence the cast.
    for (char& c : digest)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(UpdateUntilEnded(UpdateCall("/pkg.zip", ", false, '" + digest + "'")), kSuccessMilestones);
    EXPECT_FALSE(log.contains("warning"));
}

TEST_F(UpdaterTest, RefusedRequestsPostNothingAndLeaveTheUpdaterFree)
{
    server.Serve("/pkg.zip", WriteZip(downloads.file("built.zip"), {{"a.txt", "a"}}));
    Run("u:update(" + Quoted(server.Url("/pkg.tar")) + ", " + Quoted(package) + ", " + Quoted(storage) + ")");
    Run("u:update('', " + Quoted(package) + ", " + Quoted(storage) + ")");
    Run("u:update(" + Quoted(server.Url("/pkg.zip")) + ", '', " + Quoted(storage) + ")");
    for (int i = 0; i < 5; ++i)
        Frame();
    EXPECT_TRUE(Events().empty());
    // A refused request that had marked the updater busy would show here, as this update could not
    // run.
    EXPECT_EQ(UpdateUntilEnded(UpdateCall("/pkg.zip")), kSuccessMilestones);
}

TEST_F(UpdaterTest, HandlerMayUpdateAgainOrUnregisterFromInsideAnEvent)
{
    server.Serve("/pkg.zip", WriteZip(downloads.file("built.zip"), {{"a.txt", "a"}}));
    // The call goes into long brackets because it contains single quotes. The first success starts
    // the next update from inside the handler, so the updater must already be free when success is
    // delivered; the second removes the handler while it is running.
    Run("__again = [[" + UpdateCall("/pkg.zip") + "]]\n"
        "__successes = 0\n"
        "u:registerScriptHandler(function(name, value)\n"
        "  __record(name, value)\n"
        "  if name == 'success' then\n"
        "    __successes = __successes + 1\n"
        "    if __successes == 1 then loadstring(__again)() else u:unregisterScriptHandler() end\n"
        "  end\n"
        "end)");
    Run(UpdateCall("/pkg.zip"));
    // Ended would be true from the first success on until the second update posts, so the
    // handler's own counter is read.
    ASSERT_TRUE(FramesUntil([this] {
        lua_getglobal(L, "__successes");
        const int successes = int(lua_tointeger(L, -1));
        lua_pop(L, 1);
        return successes == 2;
    }));
    // Unregistered: a third update reaches no handler.
    Run(UpdateCall("/pkg.zip"));
    // No frame has run since the call, so nothing of the third update can be in this count.
    const size_t seen = Events().size();
    for (int i = 0; i < 60; ++i)
        Frame();
    EXPECT_EQ(Events().size(), seen);
    EXPECT_EQ(ReadFileBytes(storage + "/a.txt"), "a");
}

TEST_F(UpdaterTest, FailedUpdateLeavesThePreviousStorageFolderIntact)
{
    temp.write("storage/src/main.lua", "v1");
    ZipEntry lying{"src/main.lua", "v2 with a CRC that is not its own"};
    lying.claims = true;
    lying.claimedSize = uint32_t(lying.data.size() + 1000);
    lying.claimedCrc = Crc32(lying.data) ^ 0x5a;
    // src/new.lua is sound and comes before the lying entry, so the package fails when part of it
    // may already be unpacked. The listing below shows that this part stays out of the storage
    // folder too.
    server.Serve("/pkg.zip", WriteZip(downloads.file("built.zip"), {{"src/", ""}, {"src/new.lua", "new"}, lying}));

    EXPECT_EQ(UpdateUntilEnded(UpdateCall("/pkg.zip")),
              (std::vector<std::string>{"state:0", "state:1", "state:2", "error:2"}));
    EXPECT_EQ(ListTree(storage), (std::vector<std::string>{"src", "src/main.lua"}));
    EXPECT_EQ(ReadFileBytes(storage + "/src/main.lua"), "v1");
    ExpectSentinelUntouched();
}

TEST_F(UpdaterTest, TheNextUpdateRemovesWhatAKilledUnpackingLeft)
{
    const std::string built = downloads.file("built.zip");
    WriteZip(built, {{"a.txt", "a"}});
    // The kill must strike while the unpacking is held, or nothing would be left to remove. The
    // count of 4 then leaves room for exactly one leftover beside the three known entries.
    HeldUnpacking killed(built, storage);
    ASSERT_TRUE(killed.Held());
    killed.Kill();
    ASSERT_EQ(ListTree(temp.path()).size(), 4u) << "sentinel, its file, storage and what the killed run left";
    server.Status("/missing.zip", 404);

    // Even a job whose download fails starts by making room.
    EXPECT_EQ(UpdateUntilEnded(UpdateCall("/missing.zip")), (std::vector<std::string>{"state:0", "error:1"}));
    ExpectSentinelUntouched();
}

// One update of a storage folder at a time: a job that finds the folder
// taken by another update (another process's, an assets manager's) ends in
// error 2 before it downloads, and a job holds the folder from its first
// byte until it ended.
TEST_F(UpdaterTest, TheStorageFolderTakesOneUpdateAtATime)
{
    server.Serve("/pkg.zip", WriteZip(downloads.file("built.zip"), {{"a.txt", "a"}}));
    server.Stall("/slow.zip", 1000);
    fs::create_directories(storage);
    fs::create_directory_symlink(storage, temp.file("link"));
    // The other update may name the folder another way: through a link, with "/.".
    for (const std::string& spelling : {storage, temp.file("link"), storage + "/."}) {
        // Each spelling names the same folder, so the lock has to go by the folder and not by the
        // text of its path.
        SCOPED_TRACE("the other update holds " + spelling);
        files::StorageUpdateLock other(spelling);
        ASSERT_TRUE(other.held());
        EXPECT_EQ(UpdateUntilEnded(UpdateCall("/pkg.zip")), std::vector<std::string>{"error:2"});
        EXPECT_EQ(server.RequestCount("/pkg.zip"), 0u) << "nothing downloaded in vain";
        EXPECT_TRUE(log.contains("-----Updater: " + storage + "/: another update of the storage folder is running----"));
        EXPECT_FALSE(fs::exists(package));
        EXPECT_FALSE(fs::exists(storage + "/a.txt"));
    }
    fs::remove(temp.file("link"));

    Run("__events = {}");
    Run(UpdateCall("/slow.zip"));
    // The job takes the folder before it downloads, so a request at the server means the lock is
    // held.
    ASSERT_TRUE(FramesUntil([&] { return server.RequestCount("/slow.zip") == 1; }));
    {
        // The job runs in this same process, so the lock must also keep out a second holder within
        // one process. This object is gone at the end of the block.
        files::StorageUpdateLock other(storage);
        EXPECT_FALSE(other.held()) << "the downloading job holds the folder";
        EXPECT_EQ(other.error(), EWOULDBLOCK);
    }
    server.Release();
    ASSERT_TRUE(FramesUntil([this] { return Ended(); }));
    EXPECT_EQ(MilestoneTexts(), (std::vector<std::string>{"state:0", "error:1"}));
    // The temporary lock is dropped at the end of this statement, before the next update needs the
    // folder.
    EXPECT_TRUE(files::StorageUpdateLock(storage).held()) << "an ended job leaves the folder free";

    EXPECT_EQ(UpdateUntilEnded(UpdateCall("/pkg.zip")), kSuccessMilestones);
    EXPECT_EQ(ReadFileBytes(storage + "/a.txt"), "a");
}

// An update stopped after each of its file steps in turn (a child exits
// there, as a kill would leave it), then the program started on the folder,
// then the next update: the program's scripts find the old version whole or
// the new one whole, never the old again once the new was whole, and the
// next update, an incremental one over the new version, leaves a whole
// folder too.
TEST_F(UpdaterTest, AnUpdateStoppedAfterAnyFileStepIsWholeAtTheNextStartAndAfterTheNextUpdate)
{
    // Started again as a child, the test does its part here, with the values the parent passed.
    // The child has no frame loop, so it polls isBusy instead of waiting for events.
    if (test_child::inChild()) {
        stopped_update::runChildPart([] {
            Updater updater;
            updater.update(test_child::value("url").c_str(), test_child::value("package").c_str(),
                           test_child::value("storage").c_str(), test_child::value("reset") == "1");
            while (updater.isBusy())
                usleep(1000);
            return true;
        });
    }
    using stopped_update::Contents;
    // Neither package has keep.txt, so it tells a merge, which keeps it, from a reset, which drops
    // it. The third also leaves out c/, so c/d.txt stays at 2d in the newest version.
    const std::vector<ZipEntry> second = {{"version.txt", "2"}, {"b.txt", "2b"}, {"c/", ""}, {"c/d.txt", "2d"},
                                          {"e/", ""},           {"e/f.txt", "2f"}};
    const std::vector<ZipEntry> third = {{"version.txt", "3"}, {"b.txt", "3b"}, {"e/", ""}, {"e/f.txt", "3f"},
                                         {"g.txt", "3g"}};
    const Contents old = {{"version.txt", "1"}, {"b.txt", "1b"}, {"c", "<folder>"}, {"c/d.txt", "1d"},
                          {"keep.txt", "kept"}};
    // Turns package entries into the form the folder is compared in: "c/" becomes the key c with
    // the marker <folder>, and a file keeps its bytes. No entry name may be empty, as back() needs
    // a last character.
    auto contentsOf = [](const std::vector<ZipEntry>& entries) {
        Contents contents;
        for (const ZipEntry& entry : entries) {
            if (entry.name.back() == '/')
                contents[entry.name.substr(0, entry.name.size() - 1)] = "<folder>";
            else
                contents[entry.name] = entry.data;
        }
        return contents;
    };
    server.Serve("/second.zip", WriteZip(downloads.file("second.zip"), second));
    server.Serve("/third.zip", WriteZip(downloads.file("third.zip"), third));

    // The game's first script says what it finds in the storage folder.
    const std::vector<std::string> shown = {"version.txt", "b.txt", "c/d.txt", "e/f.txt", "keep.txt"};
    TempDir project;
    project.write("config.json", "{\"init_cfg\":{\"name\":\"fixture\",\"width\":480,\"height\":320}}");
    // The script reads the names in the order of `shown`, since seenLine builds the same line on
    // this side.
    project.write("src/update/UpdateApp.lua",
                  "local seen = {}\n"
                  "for _, name in ipairs({'version.txt', 'b.txt', 'c/d.txt', 'e/f.txt', 'keep.txt'}) do\n"
                  "  local file = io.open('" + storage + "/' .. name, 'rb')\n"
                  "  seen[#seen + 1] = file and file:read('*a') or '-'\n"
                  "  if file then file:close() end\n"
                  "end\n"
                  "release_print('seen ' .. table.concat(seen, ' '))\n"
                  "return {new = function() return {run = function() end} end}\n");
    // For the old version this gives "[LUA-print] seen 1 1b 1d - kept", and for the second package
    // merged over it the values are 2 2b 2d 2f kept. A dash stands for a file that is not there,
    // and the line end keeps a longer line from matching.
    auto seenLine = [&](const Contents& contents) {
        std::string line = "[LUA-print] seen";
        for (const std::string& name : shown)
            line += " " + (contents.count(name) ? contents.at(name) : std::string("-"));
        return line + "\n";
    };
    const std::string record = project.file(files::kStorageRecordFileName);
    stopped_update::ExchangeRefusingFileSystem exchangeRefusing;

    struct Kind {
        const char* name;
        bool reset;
        bool exchangeRefused; // as on a file system that cannot exchange two folders
    };
    for (const Kind& kind : {Kind{"merged", false, false}, Kind{"reset", true, false},
                             Kind{"reset without exchange", true, true}}) {
        const bool reset = kind.reset;
        cocos2d::engineServices().updates.fileSystem = kind.exchangeRefused ? &exchangeRefusing : nullptr;
        const Contents newer = reset ? contentsOf(second) : stopped_update::overlaid(old, contentsOf(second));
        const Contents newest = stopped_update::overlaid(newer, contentsOf(third));
        const std::vector<std::pair<std::string, Contents>> versions = {
            {"old", old}, {"new", newer}, {"newest", newest}};
        stopped_update::Outcome outcome = stopped_update::Outcome::Stopped;
        // Each round stops the child one step later. The first round whose child gets to the end
        // gives Finished, passes the same checks and ends the loop, so the number of steps need
        // not be known.
        for (int step = 1; outcome == stopped_update::Outcome::Stopped; ++step) {
            SCOPED_TRACE(std::string(kind.name) + ", stopped after step " + std::to_string(step));
            // Each round begins from the old version and without a record. Folders are skipped in
            // the list because writing the files makes them.
            ASSERT_TRUE(files::removeDirectory(storage));
            for (const auto& [path, bytes] : old)
                if (bytes != "<folder>")
                    temp.write("storage/" + path, bytes);
            std::remove(record.c_str());
            const std::string url = server.Url("/second.zip");
            outcome = stopped_update::runStoppedAfter(
                step, record, kind.exchangeRefused,
                {{"url", url}, {"package", package}, {"storage", storage}, {"reset", reset ? "1" : "0"}},
                [&] { return stopped_update::wholeVersionOf(storage, versions) == "new"; });
            ASSERT_NE(outcome, stopped_update::Outcome::Failed);
            // This may be neither version while the files are half changed; it is taken before the
            // start, which has to turn it into one of the two.
            const std::string left = stopped_update::wholeVersionOf(storage, versions);

            const ChildRun run = runChildProgram({ORVANE_PROGRAM, "-workdir", project.path()},
                                                 {{"ORVANE_WINDOW", "headless"},
                                                  {"ORVANE_GL", "none"},
                                                  {"SDL_AUDIODRIVER", "dummy"},
                                                  {"ORVANE_VIRTUAL_TIME", "1"},
                                                  {"ORVANE_FRAMES", "2"},
                                                  {"ORVANE_CONSOLE", "shown"}},
                                                 {"DISPLAY", "WAYLAND_DISPLAY"}, std::chrono::minutes(1));
            ASSERT_EQ(run.exitCode(), 0) << run.output;
            // A start that mended says what it did, and no failure.
            EXPECT_EQ(run.output.find("could not be mended"), std::string::npos) << run.output;
            EXPECT_EQ(run.output.find("-----Updater: cannot"), std::string::npos) << run.output;
            const std::string started = stopped_update::wholeVersionOf(storage, versions);
            ASSERT_TRUE(started == "old" || started == "new") << started << " (left " << left << ")";
            EXPECT_FALSE(fs::exists(package)) << "the start removes the package a killed update left";
            if (left == "new") {
                EXPECT_EQ(started, "new") << "a whole new version is never taken back";
            }
            EXPECT_NE(run.output.find(seenLine(started == "old" ? old : newer)), std::string::npos) << run.output;
            ExpectSentinelUntouched();

            // The scripts fetch what builds on the version they found.
            const bool onNew = started == "new";
            // From the new version the third package is merged on top. From the old one the second
            // is fetched again in the way this round tests, which must end in the new version.
            EXPECT_EQ(UpdateUntilEnded(onNew ? UpdateCall("/third.zip", ", false")
                                             : UpdateCall("/second.zip", reset ? ", true" : ", false")),
                      kSuccessMilestones);
            EXPECT_EQ(stopped_update::wholeVersionOf(storage, versions), onNew ? "newest" : "new");
            ExpectSentinelUntouched();
        }
        EXPECT_EQ(outcome, stopped_update::Outcome::Finished);
    }
    cocos2d::engineServices().updates.fileSystem = nullptr;
}

// An update killed while its package downloads (the storage folder's lock
// taken, the package begun), beside what a writer of the record killed
// mid-write leaves (its temporary, the record's lock file): the next start
// clears all of it and the record, and says what it removed.
TEST_F(UpdaterTest, TheStartClearsWhatAnUpdateKilledWhileDownloadingLeft)
{
    if (test_child::inChild()) {
        cocos2d::engineServices().updates = files::Transactions{nullptr, test_child::value("record")};
        Updater updater;
        updater.update(test_child::value("url").c_str(), test_child::value("package").c_str(),
                       test_child::value("storage").c_str(), false);
        ::pause(); // killed by the parent
        _exit(1);
    }
    server.Stall("/stall.zip", 100000);
    TempDir writable;
    const std::string record = writable.file(files::kStorageRecordFileName);
    const pid_t child = test_child::start(
        {{"url", server.Url("/stall.zip")}, {"package", package}, {"storage", storage}, {"record", record}});
    ASSERT_GT(child, 0);
    const std::string lockFile = temp.file(".storage.update-lock");
    // Both files exist once the folder is locked and the package begun. The limit of 60 s keeps a
    // child that fails early from hanging the test; the assertion after the kill reports it.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(fs::exists(package) && fs::exists(lockFile)) && std::chrono::steady_clock::now() < giveUp)
        usleep(1000);
    ::kill(child, SIGKILL);
    int status = 0;
    // kill only sends the signal. Waiting makes sure the child is gone, and its locks with it,
    // before the folder is mended.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(fs::exists(package) && fs::exists(lockFile)) << "the download began";
    // A writer of the record killed mid-write, the record's lock held.
    writable.write("." + std::string(files::kStorageRecordFileName) + ".tmp-" + std::to_string(child) + "-0", "cut");
    writable.write(std::string(files::kStorageRecordFileName) + ".lock", "");

    files::Report report;
    EXPECT_TRUE(files::mendRecordedStorageFolders(files::Transactions{nullptr, record}, report))
        << report.failureText();
    EXPECT_FALSE(report.failed()) << report.failureText();
    EXPECT_FALSE(fs::exists(package)) << "the package";
    EXPECT_NE(std::find(report.notes.begin(), report.notes.end(),
                        "removed " + package + ", downloaded by an update that did not finish"),
              report.notes.end())
        << ::testing::PrintToString(report.notes);
    ExpectSentinelUntouched();
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(writable.path()))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{}) << "the record, its temporary and its lock file";
}

TEST_F(UpdaterTest, SilentPackageServerEndsAtTheStallTimeout)
{
    server.Stall("/stall.zip", 100000);
    lua_getglobal(L, "u");
    auto* updater = static_cast<Updater*>(tolua_tousertype(L, -1, nullptr));
    lua_settop(L, 0);
    ASSERT_NE(updater, nullptr);
    EXPECT_EQ(updater->getStallTimeout(), Updater::kDefaultStallTimeoutSeconds);
    updater->setStallTimeout(1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(UpdateUntilEnded(UpdateCall("/stall.zip")), (std::vector<std::string>{"state:0", "error:1"}));
    // Well before the default 30 s, and the server's 30 s hold.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_FALSE(fs::exists(package)) << "a partial package is never kept";
}

// A server that sends a byte every half second never trips the stall rule;
// the average-rate floor (made small here through the environment, as a
// player's machine never sets it) ends the download in error 1 all the same.
TEST_F(UpdaterTest, ATricklingPackageServerEndsInErrorOneAtTheAverageRateFloor)
{
    // At two bytes a second 1500000 bytes would take more than eight days, so only a rule of the
    // updater can end this download.
    server.Crawl("/crawl.zip", 1500000);
    // The variables last until the end of the test and are then unset, even when an assertion
    // leaves early.
    struct ScopedVariable {
        const char* name;
        ScopedVariable(const char* n, const char* value) : name(n) { setenv(name, value, 1); }
        ~ScopedVariable() { unsetenv(name); }
    };
    // The crawl's 2 bytes a second lie far under a floor of 100, and the floor applies after 1 s,
    // so the download ends soon.
    const ScopedVariable floor("ORVANE_UPDATE_MIN_RATE", "100");
    const ScopedVariable after("ORVANE_UPDATE_MIN_RATE_AFTER", "1");
    EXPECT_EQ(UpdateUntilEnded(UpdateCall("/crawl.zip")), (std::vector<std::string>{"state:0", "error:1"}));
    EXPECT_TRUE(log.contains("slower than 100 bytes a second on average after 1 s----"))
        << ::testing::PrintToString(log.lines());
    EXPECT_FALSE(fs::exists(package)) << "a partial package is never kept";
}

// A disk that fills up while the package arrives (a file-size limit here)
// ends in error 1, and the log names the system's reason, not only libcurl's.
TEST_F(UpdaterTest, AFullDiskDuringTheDownloadIsLoggedWithTheSystemsReason)
{
    // The package is built before the limit starts, since the limit would cut this file too.
    // Random content keeps it above the limit of 65536 bytes.
    server.Serve("/pkg.zip", WriteZip(downloads.file("built.zip"), {{"big.bin", PseudoRandomBytes(300000, 5)}}));
    std::vector<std::string> milestones;
    {
        ScopedFileSizeLimit full(64 * 1024);
        ASSERT_TRUE(full.active());
        milestones = UpdateUntilEnded(UpdateCall("/pkg.zip"));
    }
    EXPECT_EQ(milestones, (std::vector<std::string>{"state:0", "error:1"}));
    // A file-size limit fails a write with EFBIG, where a disk that is really full gives ENOSPC.
    EXPECT_TRUE(log.contains("cannot write the package file: " + std::string(std::strerror(EFBIG)) + "----"))
        << ::testing::PrintToString(log.lines());
    EXPECT_FALSE(fs::exists(package));
    ExpectSentinelUntouched();
}

TEST_F(UpdaterTest, UpdaterCollectedDuringAStalledDownloadEndsPromptly)
{
    server.Stall("/stall.zip", 100000);
    Run(UpdateCall("/stall.zip"));
    // Waiting for both the request and the first event makes the later list certain: state:0 has
    // arrived, and the download hangs.
    ASSERT_TRUE(FramesUntil([this] { return server.RequestCount("/stall.zip") == 1 && !Events().empty(); }));
    const auto start = std::chrono::steady_clock::now();
    // Collecting u destroys the updater on this thread, so the time measured is what it takes to
    // break off the download.
    Run("u = nil; collectgarbage(); collectgarbage()");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << "before the stall's 30 s";
    for (int i = 0; i < 10; ++i)
        Frame(); // the pump is gone with its updater
    EXPECT_EQ(MilestoneTexts(), std::vector<std::string>{"state:0"});
}

TEST_F(UpdaterTest, HandlerMayDropTheUpdaterWhileItsPumpRuns)
{
    server.Serve("/pkg.zip", WriteZip(downloads.file("built.zip"), {{"a.txt", "a"}}));
    // Dropping u here can destroy the updater inside its own event call, so the code that delivers
    // the event must not touch it afterwards.
    Run("u:registerScriptHandler(function(name, value)\n"
        "  __record(name, value)\n"
        "  if name == 'state' then u = nil; collectgarbage(); collectgarbage() end\n"
        "end)");
    Run(UpdateCall("/pkg.zip"));
    ASSERT_TRUE(FramesUntil([this] { return !Events().empty(); }));
    for (int i = 0; i < 30; ++i)
        Frame();
    EXPECT_EQ(MilestoneTexts(), std::vector<std::string>{"state:0"});
}

TEST_F(UpdaterTest, GetUpdateInfoReturnsTheBodyOrNothing)
{
    server.Serve("/version.txt", "{\"version\": 2}");
    server.Status("/missing.txt", 404);
    // Calls u:getUpdateInfo by hand so that the result comes back to C++. lua_insert puts the
    // function under u, which gives the order lua_pcall wants: function, u, URL. The text is
    // copied before the stack is cleared.
    auto info = [this](const std::string& url) {
        lua_getglobal(L, "u");
        lua_getfield(L, -1, "getUpdateInfo");
        lua_insert(L, -2);
        lua_pushstring(L, url.c_str());
        EXPECT_EQ(lua_pcall(L, 2, 1, 0), 0);
        std::string text = lua_tostring(L, -1);
        lua_settop(L, 0);
        return text;
    };
    EXPECT_EQ(info(server.Url("/version.txt")), "{\"version\": 2}");
    EXPECT_EQ(info(server.Url("/missing.txt")), "") << "an error page is not update information";
    // The failed call has already returned; its error comes as an event in a later frame. The
    // successful call before it posted nothing, so the list holds one entry.
    ASSERT_TRUE(FramesUntil([this] { return Ended(); }));
    EXPECT_EQ(MilestoneTexts(), std::vector<std::string>{"error:1"});

    const std::string downUrl = server.Url("/version.txt");
    server.Stop();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(info(downUrl), "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << "only a hang fails this";
}

TEST_F(UpdaterTest, GetUpdateInfoFromAStalledServerEndsAtItsTimeOut)
{
    server.Stall("/version.txt", 1000);
    Updater updater;
    updater.setUpdateInfoTimeout(300);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(updater.getUpdateInfo(server.Url("/version.txt").c_str()), "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << "before the server's 30 s hold";
}

TEST_F(UpdaterTest, EndlessUpdateInformationEndsInErrorOneWithMemoryBounded)
{
    LoopbackHttpServer endlessServer;
    LoopbackHttpServer::Answer answer;
    // The limit named in the log line is 4194304 bytes, which 16 pieces of this size reach
    // exactly; one more passes it.
    answer.body = std::string(256 * 1024, 'v');
    answer.contentType = "text/plain";
    answer.endless = true;
    endlessServer.answer("/version.txt", answer);
    const long peakBefore = PeakResidentKilobytes();
    Run("__info = u:getUpdateInfo(" + Quoted(endlessServer.url("/version.txt")) + ")");
    // The peak resident size only rises, so this is how far the call pushed it. The bound below is
    // 16 times 4194304 / 1024, or 65536 kilobytes.
    const long grownKilobytes = PeakResidentKilobytes() - peakBefore;
    Run("assert(__info == '', 'no update information')");
    ASSERT_TRUE(FramesUntil([this] { return Ended(); }));
    EXPECT_EQ(MilestoneTexts(), std::vector<std::string>{"error:1"});
    // Without the bound the body grows by hundreds of megabytes a second; the
    // margin leaves room for a sanitizer's quarantine of freed buffers.
    EXPECT_LT(grownKilobytes, long(16 * Updater::kMaxUpdateInfoBytes / 1024));
    EXPECT_TRUE(log.contains("-----Updater::getUpdateInfo body larger than 4194304 bytes----"));
}

TEST_F(UpdaterTest, FolderOperationsAndTimeoutFromLua)
{
    const std::string folder = temp.file("made");
    // Only one level is made: x does not exist, so x/y is refused. Removing takes the folder with
    // all it holds.
    Run("assert(u:createDirectory(" + Quoted(folder) + ") == true)");
    Run("assert(u:createDirectory(" + Quoted(temp.file("x/y")) + ") == false)");
    temp.write("made/inner/file.txt", "x");
    Run("assert(u:removeDirectory(" + Quoted(folder) + ") == true)");
    EXPECT_FALSE(fs::exists(folder));
    Run("assert(u:getConnectionTimeout() == 0)");
    Run("assert(u:setConnectionTimeout(7) == u)");
    Run("assert(u:getConnectionTimeout() == 7)");
    Run("assert(u:setDelegate(function() error('called') end, print, print) == u)");
    Run("assert(u:unregisterScriptHandler() == u)");
}

TEST_F(UpdaterTest, BindingErrorsNameTheMethod)
{
    struct Case {
        std::string code;
        std::string error;
    };
    // The text ends in a space and a line break, both part of the message: for update with 2 given
    // and 3 expected it reads "Updater:update has wrong number of arguments: 2, was expecting 3".
    auto count = [](const std::string& name, int given, int expected) {
        return name + " has wrong number of arguments: " + std::to_string(given) + ", was expecting " +
               std::to_string(expected) + " \n";
    };
    auto invalid = [](const std::string& method) {
        return "invalid arguments in function 'lua_cocos2dx_updater_Updater_" + method + "'";
    };
    // A call with a colon passes u itself, which is not counted. The last two use a dot to pass
    // something else: nil gets past the type check and fails as a missing object, a table fails
    // the type check. With too many arguments update still names 3, the smallest number it takes.
    const std::vector<Case> cases = {
        {"c_update.Updater:new(1)", count("Updater:Updater", 1, 0)},
        {"u:getUpdateInfo()", count("Updater:getUpdateInfo", 0, 1)},
        {"u:getUpdateInfo({})", invalid("getUpdateInfo")},
        {"u:setDelegate(1, 2)", count("Updater:setDelegate", 2, 3)},
        {"u:registerScriptHandler()", count("Updater:registerScriptHandler", 0, 1)},
        {"u:registerScriptHandler('f')", invalid("registerScriptHandler")},
        {"u:removeDirectory()", count("Updater:removeDirectory", 0, 1)},
        {"u:removeDirectory({})", invalid("removeDirectory")},
        {"u:update('a.zip', 'b')", count("Updater:update", 2, 3)},
        {"u:update('a.zip', 'b', 'c', true, 'd', 'e')", count("Updater:update", 6, 3)},
        {"u:update('a.zip', {}, 'c')", invalid("update")},
        {"u:update('a.zip', 'b', 'c', 'yes')", invalid("update")},
        {"u:unregisterScriptHandler(1)", count("Updater:unregisterScriptHandler", 1, 0)},
        {"u:getConnectionTimeout(1)", count("Updater:getConnectionTimeout", 1, 0)},
        {"u:createDirectory()", count("Updater:createDirectory", 0, 1)},
        {"u:createDirectory({})", invalid("createDirectory")},
        {"u:setConnectionTimeout()", count("Updater:setConnectionTimeout", 0, 1)},
        {"u:setConnectionTimeout('soon')", invalid("setConnectionTimeout")},
        {"c_update.Updater.getConnectionTimeout(nil)",
         "invalid 'cobj' in function 'lua_cocos2dx_updater_Updater_getConnectionTimeout'"},
        {"c_update.Updater.update({}, 'a.zip', 'b', 'c')",
         "error in function 'lua_cocos2dx_updater_Updater_update'.\n     argument #1 is 'table'; "
         "'Updater' expected.\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorOf(c.code), c.error) << c.code;
    Run("assert(u:getConnectionTimeout() == 0)"); // nothing changed
}

// The module entry opens the globals itself: whatever a caller left on the
// stack, c_update lands in the global table and the stack is as it was.
TEST_F(UpdaterTest, RegistrationIgnoresWhatTheCallerLeftOnTheStack)
{
    for (int pushed : {0, 1}) {
        SCOPED_TRACE(pushed);
        // Run empties the stack, so it has to come before the number is pushed. Removing c_update
        // makes sure that the registration below is what puts it back.
        Run("c_update = nil");
        if (pushed)
            lua_pushnumber(L, 7);
        lua_updater_register_all(L);
        EXPECT_EQ(lua_gettop(L), pushed);
        lua_settop(L, 0);
        Run("assert(type(c_update) == 'table' and c_update.Updater.new ~= nil)");
    }
}

TEST_F(UpdaterTest, RegistrationFillsModuleAndTypeMaps)
{
    Run("assert(type(c_update.Updater) == 'table')");
    Run("assert(type(c_update.UpdaterDelegateProtocol) == 'table')");
    Run("assert(tolua.type(u) == 'Updater')");
    // The maps lead from a C++ class to its Lua type, by plain name and by RTTI name. The RTTI
    // name depends on the compiler, so typeid gives it here too.
    EXPECT_EQ(g_lua_type_by_class_name["Updater"], "Updater");
    EXPECT_EQ(g_lua_type_by_class_name["UpdaterDelegateProtocol"], "UpdaterDelegateProtocol");
    EXPECT_EQ(g_lua_type_by_rtti_name[typeid(Updater).name()], "Updater");
    EXPECT_EQ(g_lua_type_by_rtti_name[typeid(UpdaterDelegateProtocol).name()], "UpdaterDelegateProtocol");
}

} // namespace
