// Module ccs from Lua: armature files read by the data manager, the armature
// playing movements in virtual time with its Lua event callbacks, the
// asynchronous load's progress, the data records and the components.

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "BindingFixture.h"
#include "engine/2d/Director.h"
#include "engine/base/Scheduler.h"
#include "engine/cocostudio/ArmatureDataManager.h"
#include "engine/cocostudio/Components.h"
#include "engine/platform/Image.h"
#include "bindings/ModuleEntries.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"
#include "support/StoredFunctions.h"

using namespace cocos2d;

namespace bindingtest {
namespace {

// Three bones: root at (10, 20), arm on root, hand on arm. "walk" (10
// frames) moves root 20 right and turns it 90 degrees linearly, scales arm
// from 1 to 3 with a quadratic ease-in, and fires "step" on hand at frame 5;
// "idle" (4 frames, once) holds root still.
const char kHero[] = R"({
  "images": ["hero.png"],
  "armatures": [{"name": "hero", "bones": [
    {"name": "root", "x": 10, "y": 20, "displays": [{"type": "sprite", "name": "hero.png"}]},
    {"name": "arm", "parent": "root", "x": 5},
    {"name": "hand", "parent": "arm", "x": 2}
  ]}],
  "animations": [{"name": "hero", "movements": [
    {"name": "walk", "duration": 10, "loop": true, "bones": [
      {"name": "root", "frames": [{"frame": 0}, {"frame": 10, "x": 20, "rotation": 90}]},
      {"name": "arm", "frames": [{"frame": 0, "easing": 4}, {"frame": 10, "scaleX": 3}]},
      {"name": "hand", "frames": [{"frame": 0}, {"frame": 5, "event": "step"}]}
    ]},
    {"name": "idle", "duration": 4, "loop": false, "bones": [{"name": "root", "frames": [{"frame": 0}]}]}
  ]}],
  "textures": [{"name": "hero", "width": 4, "height": 4, "contours": [[{"x": 1}, {"x": 2, "y": 3}]]}]
})";

// Lua helpers the rows below share. Each test assigns the global hero itself; advance, pose and
// the movement listener look it up when they run, so a later hero is picked up without redefining
// them. Movement events are recorded as "kind:id", with a "?" added if the armature passed in is
// not hero. Frame events read "bone/event@key frame/current frame", so "hand/step@5/6" is the key
// at 5 reported at frame 6. taken() hands over the list and starts a new one, so an event is
// checked once.
const char kStudioSetUp[] = R"lua(
manager = ccs.ArmatureDataManager:getInstance()
events = {}
function advance(frames) for i = 1, frames do hero:update(1 / 60) end end
function pose()
    local root, arm = hero:getBone("root"), hero:getBone("arm")
    return root:getPositionX(), root:getRotationSkewX(), arm:getScaleX()
end
function listen(animation)
    animation:setMovementEventCallFunc(function(armature, kind, id)
        events[#events + 1] = kind .. ":" .. id .. (armature == hero and "" or "?")
    end)
    animation:setFrameEventCallFunc(function(bone, name, origin, current)
        events[#events + 1] = bone:getName() .. "/" .. name .. "@" .. origin .. "/" .. current
    end)
end
function taken() local t = events events = {} return t end
)lua";

// Fixture with module ccs registered, kHero written to a temporary directory and its path in the
// Lua global F. Nothing is loaded into the manager here: a test that wants the hero adds F itself,
// which lets others begin from an empty manager.
class StudioBindingsTest : public BindingTest
{
protected:
    void SetUp() override
    {
        // The base set-up has to come first, since the lines below register the module and set
        // globals in the Lua state L.
        BindingTest::SetUp();
        lua_module_register_studio(L);
        // A 4 by 4 picture with four bytes per pixel, 64 bytes in all, matching the width and
        // height given to initWithRawData and the size in the "hero" texture record.
        unsigned char rgba[4 * 4 * 4];
        for (unsigned char& byte : rgba)
            byte = 200;
        auto* image = new Image();
        image->initWithRawData(rgba, sizeof rgba, 4, 4, 8);
        // kHero lists hero.png under its images, and a file naming a missing image is refused, so
        // the picture has to exist beside hero.json before any test adds F.
        image->saveToFile(dir.file("hero.png"), false);
        // Gives back the reference that came with new; the picture is needed only as a file from
        // here on.
        image->release();
        setGlobal("F", dir.write("hero.json", kHero));
        ASSERT_EQ(luaL_dostring(L, kStudioSetUp), 0) << lua_tostring(L, -1);
        // The Lua globals this fixture and its tests set are listed by name. hero is included
        // although it is not assigned yet; tests with further globals append theirs.
        for (const char* name : {"F", "manager", "events", "advance", "pose", "listen", "taken", "hero"})
            globals.emplace_back(name);
    }

    void TearDown() override
    {
        BindingTest::TearDown();
        // The manager is a singleton and would carry its armatures into the next test. Tests that
        // expect nil for 'hero' before loading it, or an empty getArmatureDatas(), depend on this
        // reset.
        cocostudio::ArmatureDataManager::destroyInstance();
    }

    void setGlobal(const char* name, const std::string& value)
    {
        // Lua makes its own copy of the text, so a temporary string, such as the path returned by
        // dir.write, may be passed. The copy ends at the first null byte, which suits paths.
        lua_pushstring(L, value.c_str());
        lua_setglobal(L, name);
    }

    // Runs the pairs in order, each a piece of Lua and the text its results must give. Rows share
    // the Lua globals, so many continue from the state the previous row left: reordering or
    // removing one changes what later rows see. A mismatch is reported with its code and the
    // remaining rows still run.
    void expectAll(const std::vector<std::pair<std::string, std::string>>& cases)
    {
        for (const auto& [code, expected] : cases)
            EXPECT_EQ(run(code), expected) << code;
    }

    // Runs the scheduler (which delivers the worker's results) until `done`
    // answers true or two seconds pass.
    void pumpUntil(const std::string& done)
    {
        // The answer is compared as text, so `done` has to return exactly one value, true. A
        // worker thread needs real time to finish, which is why this waits by the clock instead of
        // running a fixed number of frames.
        framesUntil([&] { return run(done) == "true"; },
                    [] { Director::getInstance()->getScheduler()->update(1 / 60.0f); }, std::chrono::seconds(2),
                    std::chrono::milliseconds(5));
    }

    TempDir dir;
};

// The positions include the bone's own place: root starts at x 10 and the walk adds 0 to 20, so
// frame 5 gives 10 + 10 = 20 and frame 10 gives 30. The arm at frame 5 has 1 + 2 * 0.5 * 0.5 =
// 1.5. In the blending row, two of four frames take root from 30 back towards 10, giving 20, and
// from 90 degrees to 45, while the arm stays at 3.
TEST_F(StudioBindingsTest, WalkPosesTheBonesByTheTweenFormulaAndReportsItsEvents)
{
    // One continuous story on a single hero: each row starts at the frame, speed and pending
    // events left by the row before it. The expected kinds are 0 when a movement starts, 1 when it
    // completes and 2 when it wraps.
    expectAll({
        {"return manager:addArmatureFileInfo(F) == manager", "true"},
        {"hero = ccs.Armature:create('hero') listen(hero:getAnimation()) "
         "hero:getAnimation():play('walk', 0, 0) return pose()",
         "10, 0, 1"},
        // Frame 5: half way on the linear keys, a quarter on the quadratic one.
        {"advance(5) return pose()", "20, 45, 1.5"},
        {"return taken()", "{\"0:walk\",\"hand/step@5/5\"}"},
        {"advance(5) return pose()", "30, 90, 3"},
        {"return taken(), hero:getAnimation():getCurrentMovementID()", "{\"1:walk\"}, \"walk\""},
        // Played by the movement's own loop flag, it wraps at frame 10.
        {"hero:getAnimation():play('walk') advance(10) return taken(), pose()",
         "{\"0:walk\",\"hand/step@5/5\",\"2:walk\"}, 10, 0, 1"},
        // Twice the speed: five updates reach the last frame.
        {"local a = hero:getAnimation() a:setSpeedScale(2) a:play('walk', 0, 0) advance(5) "
         "return a:getSpeedScale(), pose()",
         "2, 30, 90, 3"},
        // Frames 2, 4, 6: the key at 5 is passed on the way to 6.
        {"return taken()", "{\"0:walk\",\"hand/step@5/6\",\"1:walk\"}"},
        {"local a = hero:getAnimation() a:setSpeedScale(1) a:playWithIndex(1) advance(4) return taken()",
         "{\"0:idle\",\"1:idle\"}"},
        // Blending: over 4 frames from the held pose to the movement's first;
        // a bone the movement leaves out keeps its pose.
        {"local a = hero:getAnimation() a:gotoAndPause(0) a:play('walk', 0, 0) advance(10) "
         "a:play('idle', 4) advance(2) return pose()",
         "20, 45, 3"},
        {"return hero:getAnimation():getMovementCount(), hero:getBone('hand'):getParentBone():getName()",
         "2, \"arm\""},
    });
}

// A speed scale that is no finite number made every update end the pass
// (a loop reported complete each frame, the pose at the last key): it is
// refused with one log line, and the walk goes on at the speed it had.
TEST_F(StudioBindingsTest, SpeedScalesThatAreNoFiniteNumbersAreRefused)
{
    ASSERT_EQ(run("manager:addArmatureFileInfo(F) hero = ccs.Armature:create('hero') listen(hero:getAnimation())"),
              "");
    // In Lua these divisions give not-a-number and the two infinities without raising an error, so
    // the values do reach setSpeedScale.
    for (const char* value : {"0/0", "1/0", "-1/0"}) {
        SCOPED_TRACE(value);
        LogCapture log;
        // The round starts afresh at speed 1, plays one frame and drops the start event. Speed 2
        // is then set so that the refused value has something other than the starting speed to
        // leave in place.
        EXPECT_EQ(run(std::string("local a = hero:getAnimation() a:setSpeedScale(1) a:play('walk') advance(1) "
                                  "taken() a:setSpeedScale(2) a:setSpeedScale(") +
                      value + ") return a:getSpeedScale()"),
                  "2");
        // An ASSERT, because the message on the next check reads the first line and needs it to
        // exist.
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_TRUE(log.contains("setSpeedScale")) << log.lines()[0];
        // From frame 1, two updates at speed 2 reach 1 + 2 * 2 = 5, the frame of the "step" key
        // and the half-way pose. Had the speed fallen back to 1, the walk would be at frame 3 with
        // no event.
        EXPECT_EQ(run("advance(2) return taken(), pose()"), "{\"hand/step@5/5\"}, 20, 45, 1.5");
    }
}

// Setting a handler replaces the previous one, and a value that is no function leaves none at all.
// A bone that ignores movement data stays at its own x of 10 where frame 5 of the walk would put
// it at 20. The wrong-count messages are compared character by character, including the two spaces
// after "Bone" and the final newline.
TEST_F(StudioBindingsTest, CallbacksAreReplacedAndBonesCanOptOutOfMovements)
{
    expectAll({
        {"manager:addArmatureFileInfo(F) hero = ccs.Armature:create('hero') local a = hero:getAnimation() "
         "a:setMovementEventCallFunc(function() events[#events + 1] = 'first' end) "
         "a:setMovementEventCallFunc(function(_, kind) events[#events + 1] = 'second' .. kind end) "
         "a:play('idle') advance(4) return taken()",
         "{\"second0\",\"second1\"}"},
        {"local a = hero:getAnimation() a:setMovementEventCallFunc(42) a:play('idle') advance(4) return taken()",
         "{}"},
        {"local b = hero:getBone('root') b:setIgnoreMovementBoneData(true) hero:getAnimation():play('walk', 0, 0) "
         "advance(5) return b:getIgnoreMovementBoneData(), b:isIgnoreMovementBoneData(), b:getPositionX()",
         "true, true, 10"},
        {"return hero:getAnimation():setFrameEventCallFunc()",
         "error: 'setFrameEventCallFunc' function of ArmatureAnimation has wrong number of arguments: 0, was "
         "expecting 1\n"},
        {"return hero:getBone('root'):setIgnoreMovementBoneData()",
         "error: 'setIgnoreMovementBoneData' function of Bone  has wrong number of arguments: 0, was expecting 1\n"},
        {"return hero:getBone('root'):getIgnoreMovementBoneData(1)",
         "error: 'getIgnoreMovementBoneData' function of Bone  has wrong number of arguments: 1, was expecting 0\n"},
        {"return manager:addArmatureFileInfoAsync(F)",
         "error: 'addArmatureFileInfoAsync' function of ArmatureDataManager has wrong number of arguments: 1, was "
         "expecting 2\n"},
    });
}

// Set from a coroutine that is gone when the armature plays, the handlers
// run on the main state; a replaced one is let go at once, the others with
// the armature.
TEST_F(StudioBindingsTest, CallbacksSetInAGoneCoroutineRunAndGoWhenReplacedOrWithTheArmature)
{
    globals.insert(globals.end(), {"functions", "before"});
    // Defines the Lua function functions(), whose count of stored functions is read before the
    // handlers are set and compared with later counts. It has to run before the first row calls
    // it.
    run(stored_functions::kDefineCount);
    // The first count is taken before listen() stores its two handlers, so the difference is 2.
    // The coroutine is dropped and collected before playing starts, and hero is retained so that
    // the armature outlives the pool clearing below.
    expectAll({
        {"manager:addArmatureFileInfo(F) before = functions() "
         "local co = coroutine.create(function() hero = ccs.Armature:create('hero') listen(hero:getAnimation()) end) "
         "assert(coroutine.resume(co)) co = nil collectgarbage('collect') hero:retain() "
         "hero:getAnimation():play('walk', 0, 0) advance(5) return taken(), functions() - before",
         "{\"0:walk\",\"hand/step@5/5\"}, 2"},
        {"hero:getAnimation():setMovementEventCallFunc(function(_, kind) events[#events + 1] = 'new' .. kind end)",
         ""},
    });
    // Drops the reference the pool holds from create, leaving the armature to the retain made in
    // Lua. The later release can then be the one that ends it.
    PoolManager::getInstance()->getCurrentPool()->clear();
    // Still 2: the new movement handler has taken the place of the old one, beside the frame
    // handler. Five more frames bring the walk from 5 to 10, which reports its completion to the
    // new handler alone.
    expectAll({{"advance(5) return taken(), functions() - before", "{\"new1\"}, 2"}});
    // The armature goes first, then the Lua side. The count is read after another pool clearing
    // and collection, so that functions whose release was put off are gone too; 0 means both
    // handlers went with the armature.
    expectAll({{"hero:release() hero = nil collectgarbage('collect')", ""}});
    PoolManager::getInstance()->getCurrentPool()->clear();
    expectAll({{"collectgarbage('collect') return functions() - before", "0"}});
}

TEST_F(StudioBindingsTest, AsynchronousLoadReportsProgressOnTheMainThreadThenTheArmatureExists)
{
    // The call must return before the handler has run and before the data is there. Results are
    // delivered by the scheduler, and no frame has run yet, so this holds however quickly the
    // worker finishes.
    expectAll({
        {"progress = {} manager:addArmatureFileInfoAsync(F, function(p) progress[#progress + 1] = p end) "
         "return #progress, manager:getArmatureData('hero')",
         "0, nil"},
    });
    globals.emplace_back("progress");
    // While progress is empty the index is 0, which reads as nil, so the test is simply false
    // until the first value arrives.
    pumpUntil("return progress[#progress] == 1");
    expectAll({
        {"return progress", "{0,1}"},
        {"return tolua.type(ccs.Armature:create('hero')), ccs.Armature:create('hero'):getBone('hand') ~= nil",
         "\"ccs.Armature\", true"},
    });
}

// A loading screen waits for 1: a refused file finishing the batch does not
// take it from the load that succeeded, and both handlers are let go.
TEST_F(StudioBindingsTest, ALoadThatSucceedsReachesOneWhenTheLastOfTheBatchIsRefused)
{
    // The second file exists but cannot be parsed, so it is refused for its content and not for a
    // missing path.
    setGlobal("BAD", dir.write("bad.json", "{ not json"));
    globals.emplace_back("BAD");
    globals.emplace_back("heard");
    globals.emplace_back("stored");
    // This load's own two handlers, held weakly: a count of every stored
    // function would also see what an earlier test's loads let go meanwhile.
    expectAll({{"heard, stored = {good = {}, bad = {}}, setmetatable({}, {__mode = 'k'}) "
                "local good = function(p) table.insert(heard.good, p) end "
                "local bad = function(p) table.insert(heard.bad, p) end "
                "stored[good], stored[bad] = true, true "
                "manager:addArmatureFileInfoAsync(F, good) "
                "manager:addArmatureFileInfoAsync(BAD, bad) "
                "return #heard.good",
                "0"},
               {"collectgarbage('collect') return stored[next(stored)] and 2 or 0", "2"}});
    // Waits on the good load's handler: with two files in the batch it hears 0, then 0.5 with one
    // file done, and 1 once the refused one is done as well. The refused file's handler hears the
    // first 0 and nothing after it.
    pumpUntil("return heard.good[#heard.good] == 1");
    PoolManager::getInstance()->getCurrentPool()->clear();
    expectAll({
        {"return heard", "{bad={0},good={0,0.5,1}}"},
        {"collectgarbage('collect') return next(stored) == nil", "true"},
        {"return ccs.Armature:create('hero') ~= nil", "true"},
    });
}

// Covers three stages of reading: text that cannot be parsed, an image that does not exist and a
// bone whose parent is not in the armature. The manager starts empty here, so even one record kept
// from a refused file would show up.
TEST_F(StudioBindingsTest, RefusedFilesLeaveTheManagerUnchanged)
{
    const std::vector<std::pair<std::string, std::string>> files = {
        {"{ not json", "is not an armature file"},
        {R"({"images": ["missing.png"], "armatures": [{"name": "hero"}]})", "names a missing file"},
        {R"({"armatures": [{"name": "hero", "bones": [{"name": "a", "parent": "nobody"}]}]})", "malformed record"},
    };
    for (const auto& [content, logged] : files) {
        LogCapture log;
        // Every round reuses the path of the one before. A refused path therefore must not be
        // remembered as already read, or the later files would produce no log line.
        setGlobal("BAD", dir.write("bad.json", content));
        // next() on an empty table gives nil, so the second result shows that no armature under
        // any name was kept, not just that "hero" is absent.
        EXPECT_EQ(run("manager:addArmatureFileInfo(BAD) return manager:getArmatureData('hero'), "
                      "next(manager:getArmatureDatas())"),
                  "nil, nil")
            << content;
        EXPECT_TRUE(log.contains(logged)) << content;
    }
    globals.emplace_back("BAD");
    // Removing a file takes out its armatures and its animations alike, after which creating the
    // armature by name gives nil.
    expectAll({
        {"manager:addArmatureFileInfo(F) manager:removeArmatureFileInfo(F) "
         "return next(manager:getArmatureDatas()), next(manager:getAnimationDatas())",
         "nil, nil"},
        {"return ccs.Armature:create('hero')", "nil"},
    });
}

// Pins down the Lua-facing details scripts can depend on: argument counts, defaults and results
// for absent data. Error texts must match exactly, with their trailing spaces and newlines.
// Indexes count from 0 and one past the end gives nil: two displays answer at 0 and 1, and index 2
// is nil. Colour fields left out are read as 0, and containPoint takes either two numbers or a
// point table.
TEST_F(StudioBindingsTest, GeneratedMethodsKeepTheirCountsDefaultsAndResults)
{
    expectAll({
        {"return ccs.Armature:create('a', nil, 3)",
         "error: ccs.Armature:create has wrong number of arguments: 3, was expecting 2"},
        {"return ccs.Armature:create():init('x', 1)",
         "error: ccs.Armature:init has wrong number of arguments: 2, was expecting 2 \n"},
        {"return ccs.Armature:create():getAnimation():playWithNames({}, 1, true, 4)",
         "error: ccs.ArmatureAnimation:playWithNames has wrong number of arguments: 4, was expecting 1 \n"},
        {"return ccs.Armature:create():getAnimation():playWithIndexes('x')",
         "error: invalid arguments in function 'lua_cocos2dx_studio_ArmatureAnimation_playWithIndexes'"},
        {"return ccs.Armature:create():getAnimation().retain", "nil"},
        {"return manager:addArmatureFileInfo('a', 'b')",
         "error: ccs.ArmatureDataManager:addArmatureFileInfo has wrong number of arguments: 2, was expecting 1 \n"},
        {"return ccs.Tween:create(ccs.Bone:create()):play(nil, 1, 2, 3)",
         "error: ccs.Tween:play has wrong number of arguments: 4, was expecting 5 \n"},
        {"local t, a = ccs.Tween:new(), ccs.ArmatureAnimation:new() t:setAnimation(a) return t:getAnimation() == a",
         "true"},
        {"return ccs.Bone:new(1)", "error: ccs.Bone:Bone has wrong number of arguments: 1, was expecting 0 \n"},
        {"return ccs.DisplayData:changeDisplayToTexture('parts/arm.json')", "\"parts/arm.png\""},
        {"return ccs.DisplayData:changeDisplayToTexture('a', 'b')",
         "error: ccs.DisplayData:changeDisplayToTexture has wrong number of arguments: 2, was expecting 1\n "},
        {"local d = ccs.BaseData:create() d:setColor({r = 1}) return d:getColor()", "{a=0,b=0,g=0,r=1}"},
        {"local c = ccs.ContourData:create() return c:addVertex({x = 1}) == c", "true"},
        {"return ccs.AnimationData:create():getMovement('x')", "nil"},
        {"local b = ccs.BoneData:create() b:addDisplayData(ccs.SpriteDisplayData:create()) "
         "b:addDisplayData(ccs.ArmatureDisplayData:create()) "
         "return tolua.type(b:getDisplayData(0)), tolua.type(b:getDisplayData(1)), b:getDisplayData(2)",
         "\"ccs.SpriteDisplayData\", \"ccs.ArmatureDisplayData\", nil"},
        {"local b = ccs.Bone:create('b') return b:setBlendDirty(true) == b, b:isBlendDirty(), "
         "b:getDisplayManager():getDecorativeDisplayList(), b:getColliderDetector()",
         "true, true, {}, nil"},
        {"local m = ccs.Bone:create():getDisplayManager() return m:containPoint(1, 2), m:containPoint({x = 1, y = 2})",
         "false, false"},
        {"manager:addArmatureFileInfo(F) local t = manager:getTextureData('hero') "
         "return t:getContourData(0) ~= nil, t:getContourData(1)",
         "true, nil"},
        {"local a = ccs.Armature:create('hero') local bones = {} for name in pairs(a:getBoneDic()) do "
         "bones[#bones + 1] = name end table.sort(bones) return bones, a:getBone('root'):getDisplayRenderNodeType()",
         "{\"arm\",\"hand\",\"root\"}, 0"},
        {"local a = ccs.Armature:create('hero') local b = a:getBone('hand') a:changeBoneParent(b, 'root') "
         "return b:getParentBone():getName(), a:getBoneAtPoint(10, 20):getName()",
         "\"root\", \"root\""},
    });
}

TEST_F(StudioBindingsTest, ComponentsStoreValuesAndFollowTheirOverloads)
{
    // The numbers survive the round trip as text: 2.5 has an exact float value, so it comes back
    // as "2.5" and not as a nearby decimal.
    setGlobal("ATTR", dir.write("attr.json", R"({"speed": 2.5, "name": "orc", "boss": true, "hp": 7})"));
    globals.emplace_back("ATTR");
    // A missing key gives 0 or an empty string unless the caller passes a default, while a stored
    // value wins. The method named end is reached as ccs.ComAudio['end'], because end is a
    // reserved word in Lua and cannot follow a dot or colon.
    expectAll({
        {"local a = ccs.ComAttribute:create() a:setInt('hp', 3) "
         "return a:getInt('hp'), a:getInt('mp'), a:getInt('mp', 7), a:getString('none'), a:getBool('none', true)",
         "3, 0, 7, \"\", true"},
        {"local a = ccs.ComAttribute:create() return a:parse(ATTR), a:getFloat('speed'), a:getString('name'), "
         "a:getBool('boss'), a:getInt('hp')",
         "true, 2.5, \"orc\", true, 7"},
        {"return ccs.ComAttribute:create():parse(ATTR .. '.missing')", "false"},
        {"return ccs.ComAttribute:create():getInt()",
         "error: ccs.ComAttribute:getInt has wrong number of arguments: 0, was expecting 1 \n"},
        {"return tolua.type(ccs.ComAttribute:createInstance()), tolua.type(ccs.ComController:new())",
         "\"ccs.ComAttribute\", \"ccs.ComController\""},
        {"return ccs.ComController:new(1)",
         "error: ccs.ComController:ComController has wrong number of arguments: 1, was expecting 0 \n"},
        {"local c = ccs.ComAudio:create() c:setFile('a.wav') c:setLoop(true) return c:getFile(), c:isLoop(), "
         "type(ccs.ComAudio['end'])",
         "\"a.wav\", true, \"function\""},
        {"return ccs.ComAudio:create():playEffect('x', 1)",
         "error: ccs.ComAudio:playEffect has wrong number of arguments: 2, was expecting 0 \n"},
        {"return ccs.ComAudio:create():stopBackgroundMusic(1)",
         "error: ccs.ComAudio:stopBackgroundMusic has wrong number of arguments: 1, was expecting 1 \n"},
        {"return ccs.ComRender:create(1)", "error: ccs.ComRender:create has wrong number of arguments: 1, was expecting 0"},
        {"local n = cc.Node:create() local r = ccs.ComRender:create(n, 'look') local owner = cc.Node:create() "
         "return owner:addComponent(r), r:getNode() == n, r:getName()",
         "true, true, \"look\""},
    });
}

// A file of one armature "hero" whose bone records are `bones` (JSON text).
std::string heroWithBones(const std::string& bones)
{
    // The text is pasted in as it stands, so several records must be separated by commas, and a
    // slip in the text would be refused as unreadable instead of for the reason under test.
    return R"({"armatures": [{"name": "hero", "bones": [)" + bones + "]}]}";
}

// A chain of `count` bones, each the parent of the next.
std::string boneChain(int count)
{
    // The first bone stands outside the loop because it has no parent and no leading comma.
    // boneChain(3) gives b0, then b1 with parent b0, then b2 with parent b1, a tree three bones
    // deep.
    std::string bones = R"({"name": "b0"})";
    for (int i = 1; i < count; ++i)
        bones += R"(, {"name": "b)" + std::to_string(i) + R"(", "parent": "b)" + std::to_string(i - 1) + "\"}";
    return bones;
}

// `count` bones without parents, named b0, b1 and so on. `displays` is pasted after the name
// inside each record, so when it is not empty it must start with a comma. A count of 0 gives an
// empty list.
std::string flatBones(int count, const std::string& displays = "")
{
    std::string bones;
    for (int i = 0; i < count; ++i)
        bones += std::string(i ? ", " : "") + R"({"name": "b)" + std::to_string(i) + "\"" + displays + "}";
    return bones;
}

// Each file is tried against a manager that already holds the hero. It has to be refused as a
// whole, with one line naming the reason, and must neither replace nor add data.
TEST_F(StudioBindingsTest, HostileArmatureFilesAreRefusedWithOneLineAndTheManagerKeepsItsData)
{
    const std::string nested = R"(, "displays": [{"type": "armature", "name": "leaf"}])";
    // Brackets that match but nest a million deep, about two megabytes of text. A parser calling
    // itself for each level without a limit would run out of stack here.
    const std::string deepBrackets = std::string(1000000, '[') + std::string(1000000, ']');
    // Content and a part of the expected log line. The two long chains separate the limits: 100
    // bones pass the count of 4096 and fail on depth 64, while 100000 are reported for their
    // count, not their depth. 4097 flat bones are one over the limit. For two armatures nesting
    // each other the expected text names neither, so either may be the one reported.
    const std::vector<std::pair<std::string, std::string>> files = {
        {heroWithBones(R"({"name": "a", "parent": "a"})"), "bone a of hero is its own parent"},
        {heroWithBones(R"({"name": "a", "parent": "b"}, {"name": "b", "parent": "a"})"),
         "the bones of hero form a cycle"},
        {heroWithBones(R"({"name": "a"}, {"name": "a", "parent": "a"})"), "armature hero names bone a twice"},
        {heroWithBones(R"({"name": "a", "displays": [{"type": "armature", "name": "hero"}]})"),
         "armature hero nests itself"},
        {R"({"armatures": [
            {"name": "hero", "bones": [{"name": "a", "displays": [{"type": "armature", "name": "other"}]}]},
            {"name": "other", "bones": [{"name": "b", "displays": [{"type": "armature", "name": "hero"}]}]}]})",
         "nests itself"},
        {heroWithBones(boneChain(100)), "armature hero builds a tree deeper than 64 levels"},
        {heroWithBones(boneChain(100000)), "armature hero has more than 4096 bones"},
        {heroWithBones(flatBones(4097)), "armature hero has more than 4096 bones"},
        // 50 bones each showing a 100-bone armature: 5,000 nodes from 150 records.
        {R"({"armatures": [{"name": "leaf", "bones": [)" + flatBones(100) + R"(]}, {"name": "hero", "bones": [)" +
             flatBones(50, nested) + "]}]}",
         "armature hero builds more than 4096 nodes"},
        {heroWithBones(R"({"name": "a", "x": "ten"})"), "holds a malformed record: \"x\" is not a number"},
        {heroWithBones(R"({"name": "a", "scaleX": [1]})"), "\"scaleX\" is not a number"},
        {heroWithBones(R"({"name": "a", "z": 1e300})"), "\"z\" is not a number"},
        {heroWithBones(R"({"name": "a", "parent": 3})"), "\"parent\" is not a string"},
        {heroWithBones(R"({"name": "a", "displays": {}})"), "\"displays\" is not a list"},
        {heroWithBones(R"({"name": "a", "color": 7})"), "\"color\" is not an object"},
        {R"({"armatures": [{"name": "hero", "bones": []}], "animations": [{"name": "hero", "movements": [
            {"name": "walk", "loop": "yes"}]}]})",
         "\"loop\" is not true or false"},
        {R"({"animations": [{"name": "hero", "movements": [{"name": "walk", "bones": [
            {"name": "root", "frames": [{"frame": 1e12}]}]}]}]})",
         "\"frame\" is not a number"},
        {R"({"armatures": [{"name": "hero", "bones": []}], "animations": [{"name": "hero", "movements": [
            {"name": "walk", "scale": -2}]}]})",
         "movement walk has a negative scale"},
        {R"({"textures": [{"name": "hero", "contours": [[{"x": 1}, 5]]}]})", "a vertex of hero is not an object"},
        {R"({"images": [5]})", "an image is not a string"},
        {deepBrackets, "is not an armature file"},
    };
    ASSERT_EQ(run("return manager:addArmatureFileInfo(F) == manager"), "true");
    for (const auto& [content, logged] : files) {
        LogCapture log;
        setGlobal("BAD", dir.write("bad.json", content));
        // Three signs that the first load is intact. The name list would show "leaf" or "other" if
        // part of a refused file had stayed. The bone "hand" exists in kHero's hero but in none of
        // the refused ones, and the contour shows that the texture data was kept as well.
        EXPECT_EQ(run("manager:addArmatureFileInfo(BAD) local names = {} "
                      "for name in pairs(manager:getArmatureDatas()) do names[#names + 1] = name end "
                      "local a = ccs.Armature:create('hero') "
                      "return names, a:getBone('hand') ~= nil, manager:getTextureData('hero'):getContourData(0) ~= nil"),
                  "{\"hero\"}, true, true")
            << logged;
        // One line per refused file, however many of its records are affected: in the 100-bone
        // chain many bones lie below level 64.
        EXPECT_EQ(log.lines().size(), 1u) << logged;
        EXPECT_TRUE(log.contains(logged)) << logged << "\n" << (log.lines().empty() ? "" : log.lines()[0]);
    }
    globals.emplace_back("BAD");
}

// The circle spans two files, neither of which contains it alone. The first is accepted although
// "inner" is not known yet; the second would close the circle and is refused. Creating "outer"
// still works, with its nested armature absent.
TEST_F(StudioBindingsTest, AnArmatureNestingOneLoadedEarlierCannotCloseACircle)
{
    setGlobal("OUTER", dir.write("outer.json", R"({"armatures": [{"name": "outer", "bones": [
        {"name": "b", "displays": [{"type": "armature", "name": "inner"}]}]}]})"));
    setGlobal("INNER", dir.write("inner.json", R"({"armatures": [{"name": "inner", "bones": [
        {"name": "b", "displays": [{"type": "armature", "name": "outer"}]}]}]})"));
    globals.insert(globals.end(), {"OUTER", "INNER"});
    LogCapture log;
    EXPECT_EQ(run("manager:addArmatureFileInfo(OUTER) manager:addArmatureFileInfo(INNER) "
                  "return ccs.Armature:create('outer') ~= nil, manager:getArmatureData('inner')"),
              "true, nil");
    EXPECT_TRUE(log.contains("inner.json is refused: armature ")) << log.lines().back();
    EXPECT_TRUE(log.contains("nests itself"));
}

// Data added from C++ does not go through the file reader's checks, so building an armature has to
// guard against cycles itself. The data holds both kinds at once: a and b are each other's parent,
// and each shows the armature "loop" they belong to.
TEST_F(StudioBindingsTest, ArmatureDataMadeByHandWithCyclesBuildsWithoutRecursingForever)
{
    LogCapture log;
    auto* data = cocostudio::ArmatureData::create();
    data->name = "loop";
    for (const auto& [name, parent] : std::vector<std::pair<std::string, std::string>>{{"a", "b"}, {"b", "a"}}) {
        auto* bone = cocostudio::BoneData::create();
        bone->name = name;
        bone->parentName = parent;
        auto* display = cocostudio::ArmatureDisplayData::create();
        display->displayName = "loop";
        bone->addDisplayData(display);
        data->addBoneData(bone);
    }
    // The manager and this test share the data object: the parent name changed further down takes
    // effect at the next create without adding the data again.
    cocostudio::ArmatureDataManager::getInstance()->addArmatureData("loop", data);
    // The armature itself is still created, but neither bone of the cycle is built, so both
    // lookups give nil.
    EXPECT_EQ(run("local a = ccs.Armature:create('loop') return a ~= nil, a:getBone('a'), a:getBone('b')"),
              "true, nil, nil");
    EXPECT_TRUE(log.contains("Armature: the bones of loop form a cycle through a"));

    // Without the cycle, the armature shows itself as a display: refused at the first level.
    data->getBoneData("b")->parentName = "";
    // Forgets the line about the cycle, so the check below is about the second build.
    log.clear();
    // With b as the root, both bones are built and linked. The display showing "loop" inside
    // itself is left out, so a has no child node.
    EXPECT_EQ(run("local a = ccs.Armature:create('loop') "
                  "return a:getBone('a'):getParentBone():getName(), a:getBone('a'):getChildrenCount()"),
              "\"b\", 0");
    EXPECT_TRUE(log.contains("Armature: loop nests itself or more than 64 armatures deep"));
}

// A bone cannot hold itself, hold a bone twice, or go below a bone it holds
// (by bone links or in the tree): each refusal says so in one line and
// leaves the bones' links as they were.
TEST_F(StudioBindingsTest, RefusedChildBonesSayWhyAndLinkNothing)
{
    // Three unconnected bones, made anew for every case, so that links from one case cannot affect
    // the next.
    const char* const setUp = "local b1, b2, b3 = ccs.Bone:create('b1'), ccs.Bone:create('b2'), ccs.Bone:create('b3') ";
    // Reads the links after the calls. The helper turns a missing parent bone into 'none', and the
    // last value tells whether b1 also sits below b2 in the node tree, which bone links alone
    // would not show.
    const char* const links = " local function name(b) return b and b:getName() or 'none' end "
                              "return name(b1:getParentBone()), name(b2:getParentBone()), name(b3:getParentBone()), "
                              "b1:getParent() == b2";
    // addChild makes a link in the node tree alone, while addChildBone makes the bone link too.
    // The second case would close a circle in the tree with no bone link involved, the third does
    // so through b3, and the fourth goes through bone links. In the last two cases the earlier,
    // accepted link must survive the refusal.
    const struct
    {
        const char* asks;
        const char* links; // the parent bones of b1, b2 and b3, and b1 below b2
        const char* logged;
    } cases[] = {
        {"b1:addChildBone(b1)", "\"none\", \"none\", \"none\", false", "a bone cannot be its own child bone"},
        {"b1:addChild(b2) b2:addChildBone(b1)", "\"none\", \"none\", \"none\", false",
         "a bone cannot be added below itself"},
        {"b1:addChild(b3) b3:addChild(b2) b2:addChildBone(b1)", "\"none\", \"none\", \"none\", false",
         "a bone cannot be added below itself"},
        {"b1:addChildBone(b2) b2:addChildBone(b1)", "\"none\", \"b1\", \"none\", false",
         "a bone cannot be added below itself"},
        {"b2:addChildBone(b1) b2:addChildBone(b1)", "\"b2\", \"none\", \"none\", true",
         "the bone is already a child bone of this one"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        EXPECT_EQ(run(std::string(setUp) + c.asks + links), c.links) << c.asks;
        EXPECT_EQ(log.lines().size(), 1u) << c.asks;
        EXPECT_TRUE(log.contains(c.logged)) << c.asks << "\n" << (log.lines().empty() ? "" : log.lines()[0]);
    }
    // Accepted, the link and the tree agree.
    EXPECT_EQ(run(std::string(setUp) + "b2:addChildBone(b1) b1:addChildBone(b3) " + links),
              "\"b2\", \"none\", \"b1\", true");
}

// Keys sit at the first, a middle and the last frame, so both ends of the movement are covered.
// Within one update the frame events come before the movement events: the key at 0 is reported at
// frame 1, ahead of "0:go". At a wrap the current frame is already 0, which gives "last@10/0" and
// then "first@0/0".
TEST_F(StudioBindingsTest, EveryFrameEventFiresEachTimePlayingReachesItsKey)
{
    setGlobal("BEAT", dir.write("beat.json", R"({"armatures": [{"name": "beat", "bones": [{"name": "root"}]}],
        "animations": [{"name": "beat", "movements": [{"name": "go", "duration": 10, "bones": [
            {"name": "root", "frames": [{"frame": 0, "event": "first"}, {"frame": 5, "event": "middle"},
                                        {"frame": 10, "event": "last"}]}]}]}]})"));
    globals.emplace_back("BEAT");
    // The loop flag comes from the third argument of play, since this movement sets none itself.
    // In the last row the scaled step exceeds what a float can hold, yet time stops at frame 10:
    // all three keys are reported in order at frame 10, followed by the start and the completion.
    expectAll({
        {"manager:addArmatureFileInfo(BEAT) hero = ccs.Armature:create('beat') listen(hero:getAnimation()) "
         "hero:getAnimation():play('go', 0, 0) advance(10) return taken()",
         "{\"root/first@0/1\",\"0:go\",\"root/middle@5/5\",\"root/last@10/10\",\"1:go\"}"},
        // Looping: the key at 0 fires at the start and again with the last frame's key at each wrap.
        {"hero:getAnimation():play('go', 0, 1) advance(10) return taken()",
         "{\"root/first@0/1\",\"0:go\",\"root/middle@5/5\",\"root/last@10/0\",\"root/first@0/0\",\"2:go\"}"},
        {"advance(10) return taken()", "{\"root/middle@5/5\",\"root/last@10/0\",\"root/first@0/0\",\"2:go\"}"},
        // A jump reports the keys of the frame it lands on once playing goes on.
        {"hero:getAnimation():gotoAndPlay(5) advance(1) return taken()", "{\"root/middle@5/6\"}"},
        // Time stays within the movement however the speed is scaled; a
        // scale below 0 is refused and the scale stays.
        {"local a = hero:getAnimation() a:setSpeedScale(-1e30) a:play('go', 0, 0) advance(3) "
         "return a:getSpeedScale(), taken()",
         "1, {\"root/first@0/1\",\"0:go\"}"},
        {"local a = hero:getAnimation() a:setSpeedScale(3e38) a:play('go', 0, 0) hero:update(1e30) return taken()",
         "{\"root/first@0/10\",\"root/middle@5/10\",\"root/last@10/10\",\"0:go\",\"1:go\"}"},
    });
}

// An event handler may take out what the event is about: the bone it names
// or the armature from the stage that alone holds it. The update goes on
// without them: a removed bone is reported no more, an armature gone from
// its stage reports nothing more, and frames go on.
struct ArmatureRemovalCase
{
    // Also becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits or underscores.
    const char* name;
    const char* frameHandler;    // body of the frame handler (bone, name)
    const char* movementHandler; // body of the movement handler (kind)
    // Events in order, separated by one space: "bone/event" for a frame event and the bare kind
    // number for a movement event.
    const char* heard;
    // Whether the armature itself must be destroyed by the end of the update; false when the
    // handler takes out just a bone.
    bool armatureGone;
};

class ArmatureRemovalTest : public StudioBindingsTest, public ::testing::WithParamInterface<ArmatureRemovalCase>
{
};

TEST_P(ArmatureRemovalTest, AHandlerRemovingWhatItsEventIsAboutEndsThatPartOfTheUpdate)
{
    const auto& c = GetParam();
    // The bone "tip" hangs below "root" and has keys without events, so removing root takes away a
    // bone that the same movement is still moving.
    setGlobal("BEAT", dir.write("beat.json", R"({"armatures": [{"name": "beat", "bones": [
            {"name": "root"}, {"name": "tip", "parent": "root"}]}],
        "animations": [{"name": "beat", "movements": [{"name": "go", "duration": 10, "bones": [
            {"name": "root", "frames": [{"frame": 0, "event": "first"}, {"frame": 5, "event": "middle"},
                                        {"frame": 10, "event": "last"}]},
            {"name": "tip", "frames": [{"frame": 0}, {"frame": 10, "x": 5}]}]}]}]})"));
    globals.insert(globals.end(), {"BEAT", "stage", "gone", "removeArmature"});
    // The stage is retained because the pool is cleared before playing starts. gone refers to the
    // armature weakly, so it can be asked about later without keeping it alive. removeArmature
    // sets hero to nil and collects at once, inside the handler, and a second call does nothing.
    ASSERT_EQ(run(R"lua(
        manager:addArmatureFileInfo(BEAT)
        stage = cc.Node:create()
        stage:retain()
        hero = ccs.Armature:create('beat')
        stage:addChild(hero)
        gone = setmetatable({hero}, {__mode = 'v'})
        function removeArmature()
            if hero then hero:removeFromParent() hero = nil collectgarbage() end
        end
        return 1)lua"),
              "1");
    // Fetches the C++ node behind the Lua value, so that the test can enter and leave the stage
    // itself. The stack is emptied afterwards; the pointer stays valid through the retain made in
    // Lua.
    lua_getglobal(L, "stage");
    auto* stage = static_cast<Node*>(tolua_tousertype(L, -1, nullptr));
    lua_settop(L, 0);
    ASSERT_NE(stage, nullptr);
    // Makes the stage and the armature below it run, so that the armature is updated by the
    // scheduler as in a real scene instead of by advance().
    stage->onEnter();
    PoolManager::getInstance()->getCurrentPool()->clear(); // the stage alone holds the armature
    // The case's text is placed after the line that records the event, so the event that triggers
    // a removal is itself still heard. The fragments can use the handler's own parameter names:
    // bone and name, or kind.
    const std::string code = std::string(R"lua(
        local a = hero:getAnimation()
        a:setFrameEventCallFunc(function(bone, name)
            events[#events + 1] = bone:getName() .. '/' .. name
            )lua") + c.frameHandler + R"lua(
        end)
        a:setMovementEventCallFunc(function(_, kind)
            events[#events + 1] = kind
            )lua" + c.movementHandler + R"lua(
        end)
        a:play('go', 0, 0)
        return 1)lua";
    ASSERT_EQ(run(code), "1");
    // One update passes every key and ends the movement.
    Director::getInstance()->getScheduler()->update(1.0f);
    // One second is 60 frames, well past the last at 10. With root removed at "first", its keys at
    // 5 and 10 stay silent but the movement still reports 0 and 1. With the armature removed,
    // nothing follows the event whose handler removed it.
    EXPECT_EQ(run("return table.concat(taken(), ' ')"), c.heard);
    // Either sign counts as gone: the weak entry has been cleared, or the Lua value is still there
    // but its C++ object has been destroyed.
    EXPECT_EQ(run("collectgarbage() return gone[1] == nil or tolua.isnull(gone[1])"),
              c.armatureGone ? "true" : "false");
    // Later frames must neither report anything nor reach the removed bone or armature through
    // something still scheduled.
    for (int frame = 0; frame < 3; ++frame)
        Director::getInstance()->getScheduler()->update(1 / 60.0f);
    EXPECT_EQ(run("return #taken()"), "0");
    // Undoes the onEnter above before the last reference to the stage is given back.
    stage->onExit();
    EXPECT_EQ(run("stage:release() stage = nil return 1"), "1");
}

// One case for each thing a handler takes out and each kind of handler that takes out the
// armature. "FrameHandlerRemovesItsBone" leaves the armature on the stage, so its movement runs to
// completion.
const ArmatureRemovalCase kArmatureRemovalCases[] = {
    {"FrameHandlerRemovesItsBone", "if name == 'first' then hero:removeBone(bone, true) end", "",
     "\"root/first 0 1\"", false},
    {"FrameHandlerRemovesTheArmature", "if name == 'middle' then removeArmature() end", "",
     "\"root/first root/middle\"", true},
    {"MovementHandlerRemovesTheArmature", "", "if kind == 0 then removeArmature() end",
     "\"root/first root/middle root/last 0\"", true},
};

INSTANTIATE_TEST_SUITE_P(Studio, ArmatureRemovalTest, ::testing::ValuesIn(kArmatureRemovalCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The same million-deep text as in the direct load, now parsed on the worker thread, whose stack
// may be smaller than the main one.
TEST_F(StudioBindingsTest, AHugelyNestedFileIsRefusedOnTheWorkerToo)
{
    setGlobal("DEEP", dir.write("deep.json", std::string(1000000, '[') + std::string(1000000, ']')));
    globals.emplace_back("DEEP");
    LogCapture log;
    expectAll({{"progress = {} manager:addArmatureFileInfoAsync(DEEP, function(p) progress[#progress + 1] = p end) "
                "return #progress",
                "0"}});
    globals.emplace_back("progress");
    // Waits for the log line instead of using pumpUntil, because the handler of a refused file
    // gets no final 1 to wait for.
    framesUntil([&] { return log.contains("deep.json is not an armature file"); },
                [] { Director::getInstance()->getScheduler()->update(1 / 60.0f); }, std::chrono::seconds(2),
                std::chrono::milliseconds(5));
    // One more frame after the log line, so that a progress call queued for the main thread at the
    // same time is delivered before the list is compared.
    Director::getInstance()->getScheduler()->update(1 / 60.0f);
    EXPECT_TRUE(log.contains("deep.json is not an armature file"));
    // The handler has heard the opening 0 and no 1, and the manager holds no armature.
    EXPECT_EQ(run("return progress, next(manager:getArmatureDatas())"), "{0}, nil");
}

} // namespace
} // namespace bindingtest

namespace bindingtest {
namespace {

// The component attaches its node to the owner only while the owner is running. Adding the
// component to a stopped owner leaves the node without a parent, onEnter attaches it and onExit
// takes it out again. No Lua is involved, so this is a plain test without the fixture.
TEST(ComRenderTest, ShowsItsNodeUnderTheOwnerWhileTheOwnerRuns)
{
    // The nodes come from the autorelease pool, which is not cleared during the test, so shown and
    // other can still be asked for their parent after they are detached.
    Node* owner = Node::create();
    owner->retain();
    Node* shown = Node::create();
    auto* render = cocostudio::ComRender::create(shown, "look");
    ASSERT_TRUE(owner->addComponent(render));
    EXPECT_EQ(shown->getParent(), nullptr);
    owner->onEnter();
    EXPECT_EQ(shown->getParent(), owner);
    Node* other = Node::create();
    // Changing the node while the owner runs swaps both at once: the old one is detached and the
    // new one attached, without waiting for the next onEnter.
    render->setNode(other);
    EXPECT_EQ(shown->getParent(), nullptr);
    EXPECT_EQ(other->getParent(), owner);
    owner->onExit();
    EXPECT_EQ(other->getParent(), nullptr);
    owner->release();
}

} // namespace
} // namespace bindingtest
