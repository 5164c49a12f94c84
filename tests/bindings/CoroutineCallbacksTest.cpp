// Callbacks made inside a coroutine, called when that coroutine has finished
// and been collected, or while it is suspended: their handlers run on the
// engine's main state and get their own arguments, call after call, through
// the real director, texture cache and assets manager (against a loopback
// HTTP server).

#include <chrono>
#include <iterator>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "ManualFixtureCalls.h"
#include "bindings/ModuleEntries.h"
#include "engine/platform/Image.h"
#include "engine/renderer/TextureCache.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

using namespace cocos2d;

namespace bindingtest {
namespace {

// MD5 of "alpha" and of "beta".
const char kAlphaMd5[] = "2c1743a391305fbf367df8e4f069f9f9";
const char kBetaMd5[] = "987bcab01b929eb2c07877b224215c92";

// `expect(ok, what)` counts a handler call as good or keeps what it got;
// `inCoroutine(keep, make)` runs make(keep) in a coroutine that then either
// finishes and is collected (answers whether it was) or stays suspended.
const char kHarness[] = R"lua(
good, bad = 0, {}
function expect(ok, what) if ok then good = good + 1 else bad[#bad + 1] = what end end
function inCoroutine(keep, make)
    local co = coroutine.create(function()
        make(keep)
        if keep then while true do coroutine.yield() end end
    end)
    local ok, message = coroutine.resume(co)
    assert(ok, message)
    if keep then suspended = co return coroutine.status(co) end
    local gone = setmetatable({}, {__mode = "k"})
    gone[co] = true
    co = nil
    collectgarbage("collect")
    collectgarbage("collect")
    return next(gone) == nil and "collected" or "alive"
end
function resumeSuspended(times)
    for _ = 1, times do if suspended then assert(coroutine.resume(suspended)) end end
end
)lua";

struct Case
{
    const char* name; // the test name
    const char* binding; // what is made in the coroutine
    std::string make;    // the body of make(keep), run in the coroutine
    std::string drive;   // run on the main state afterwards
    std::string done;    // the frames run until this holds
    int calls;           // at least this many good calls
};
const Case kCases[] = {
    {"CallFunc", "cc.CallFunc repeating",
     "local target = cc.Node:create() stage:addChild(target) "
     "target:runAction(cc.RepeatForever:create(cc.Sequence:create(cc.DelayTime:create(0.01), "
     "cc.CallFunc:create(function(t) expect(t == target, dump(t)) end))))",
     "", "good + #bad >= 300", 300},
    {"CallFuncWithValue", "cc.CallFunc with a value",
     "local target = cc.Node:create() stage:addChild(target) local first = true "
     "target:runAction(cc.RepeatForever:create(cc.Sequence:create(cc.DelayTime:create(0.01), "
     "cc.CallFunc:create(function(t, v) expect(t == target and (v ~= nil and v.n == 1) == first, "
     "dumpAll(t, v)) first = false end, {n = 1}))))",
     "", "good + #bad >= 300", 300},
    {"TimelineFrameEvents", "ccs.ActionTimeline frame events",
     "act = ccs.ActionTimeline:create() local t = ccs.Timeline:create() "
     "local e = ccs.EventFrame:create() e:setEvent('tick') t:addFrame(e) act:addTimeline(t) "
     "act:setFrameEventCallFunc(function(f) "
     "expect(tolua.type(f) == 'ccs.EventFrame' and f:getEvent() == 'tick', dump(f)) end)",
     "for _ = 1, 300 do act:gotoFrameAndPause(0) end", "good + #bad >= 300", 300},
    {"AddImageAsync", "cc.TextureCache:addImageAsync",
     "for _ = 1, 20 do cache:addImageAsync(picture, function(t) "
     "expect(tolua.type(t) == 'cc.Texture2D' and t:getPixelsWide() == 2, dump(t)) end) end",
     "", "good + #bad >= 20", 20},
    {"AssetsManagerListener", "cc.EventListenerAssetsManagerEx",
     "am = cc.AssetsManagerEx:create(localManifest, storage) am:retain() "
     "listener = cc.EventListenerAssetsManagerEx:create(am, function(e) "
     "expect(tolua.type(e) == 'cc.EventAssetsManagerEx', dump(e)) end) "
     "cc.Director:getInstance():getEventDispatcher():addEventListenerWithFixedPriority(listener, 1)",
     "am:update()", "am:getState() >= 9", 5},
    {"EnumerateChildren", "cc.Node:enumerateChildren inside the coroutine",
     "local parent = cc.Node:create() for _ = 1, 10 do local c = cc.Node:create() c:setName('x') "
     "parent:addChild(c) end "
     "for _ = 1, 30 do "
     "  local back = parent:enumerateChildren('x', function(c) "
     "    expect(tolua.type(c) == 'cc.Node' and c:getName() == 'x', dump(c)) end) "
     "  expect(back == parent, 'answered ' .. dump(back)) "
     "  if keep then coroutine.yield() end "
     "end",
     "resumeSuspended(29)", "good + #bad >= 330", 330},
};

class CoroutineCallbacksTest : public ManualCallsTest, public ::testing::WithParamInterface<std::tuple<int, bool>>
{
protected:
    void SetUp() override
    {
        ManualCallsTest::SetUp();
        ASSERT_TRUE(server.ok());
        lua_module_register_studio(L);
        if (run("return cc.EventListenerAssetsManagerEx ~= nil") != "true")
            lua_module_register_extension(L);
        ASSERT_EQ(run(kHarness), "");
        globals.insert(globals.end(), {"good", "bad", "expect", "inCoroutine", "resumeSuspended", "suspended",
                                       "stage", "cache", "act", "am", "listener", "picture", "localManifest",
                                       "storage"});
        share("cache", director->getTextureCache(), "cc.TextureCache");
        stage = newNode("stage");
        scene->addChild(stage);

        const unsigned char pixels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
        auto* image = new Image();
        EXPECT_TRUE(image->initWithRawData(pixels, sizeof pixels, 2, 2, 8));
        EXPECT_TRUE(image->saveToFile(dir.file("picture.png"), false));
        image->release();
        run("picture = '" + dir.file("picture.png") + "' localManifest = '" +
            dir.write("local.manifest", manifest("1", "{}")) + "' storage = '" + dir.file("storage") + "'");
        const std::string assets = std::string("{\"res/a.txt\": {\"md5\": \"") + kAlphaMd5 +
                                   "\"}, \"res/b.txt\": {\"md5\": \"" + kBetaMd5 + "\"}}";
        serve("/project.manifest", manifest("2", assets));
        serve("/res/a.txt", "alpha");
        serve("/res/b.txt", "beta");
    }

    void TearDown() override
    {
        run("if suspended then suspended = nil end if am then am:release() am = nil end "
            "if listener then cc.Director:getInstance():getEventDispatcher():removeEventListener(listener) end");
        ManualCallsTest::TearDown();
    }

    std::string manifest(const std::string& version, const std::string& assets) const
    {
        return "{\"packageUrl\": \"" + server.url("/") + "\", \"remoteManifestUrl\": \"" +
               server.url("/project.manifest") + "\", \"version\": \"" + version + "\", \"assets\": " + assets +
               "}";
    }

    void serve(const std::string& path, const std::string& body)
    {
        LoopbackHttpServer::Answer answer;
        answer.body = body;
        answer.contentType = "text/plain";
        server.answer(path, answer);
    }

    // Runs frames until the Lua condition holds (or 20 s pass).
    bool framesUntil(const std::string& condition)
    {
        return ::framesUntil([&] { return run("return " + condition) == "true"; }, [this] { frame(); },
                             std::chrono::seconds(20), std::chrono::milliseconds(1));
    }

    TempDir dir;
    LoopbackHttpServer server;
    Node* stage = nullptr;
};

TEST_P(CoroutineCallbacksTest, HandlersGetTheirArgumentsCallAfterCall)
{
    const Case& c = kCases[std::get<0>(GetParam())];
    const bool keep = std::get<1>(GetParam());
    SCOPED_TRACE(c.binding);
    EXPECT_EQ(run(std::string("return inCoroutine(") + (keep ? "true" : "false") + ", function(keep) " + c.make +
                  " end)"),
              keep ? "\"suspended\"" : "\"collected\"");
    EXPECT_EQ(run(c.drive), "");
    EXPECT_TRUE(framesUntil(c.done)) << run("return good, bad");
    EXPECT_EQ(run("return bad"), "{}");
    EXPECT_GE(std::stoi(run("return good")), c.calls);
    // The frames go on with the engine alive and the handlers still right.
    for (int i = 0; i < 5; ++i)
        frame();
    EXPECT_EQ(run("collectgarbage('collect') return bad"), "{}");
}

// A handler called synchronously inside a coroutine runs on the main state
// while the coroutine waits in its resume; a coroutine held by nothing but
// that resume's own slot survives a full collection made by the handler.
TEST_F(CoroutineCallbacksTest, HandlerCollectingInsideATemporaryCoroutineLeavesItAlive)
{
    EXPECT_EQ(run("local parent = cc.Node:create() for _ = 1, 5 do local c = cc.Node:create() c:setName('x') "
                  "parent:addChild(c) end "
                  "for _ = 1, 50 do "
                  "  assert(coroutine.resume(coroutine.create(function() "
                  "    local padding = {} for k = 1, 50 do padding[k] = {k} end "
                  "    parent:enumerateChildren('x', function(c) collectgarbage('collect') good = good + 1 end) "
                  "    assert(#padding == 50) "
                  "  end))) "
                  "end "
                  "return good"),
              "250");
}

// Handlers that run during the call that reaches them, made and reached
// inside coroutines that nothing but their resume holds. `body` runs in the
// coroutine, once per round, and runs its handler at least twice: each call
// of `hit()` collects all garbage and counts whether the coroutine (watched
// through a weak table) is still there.
struct SynchronousCase
{
    const char* name;
    const char* body;
};
const SynchronousCase kSynchronousCases[] = {
    {"AddChildEnter",
     "local c = cc.Node:create() c:registerScriptHandler(function(e) "
     "  if e == 'enter' or e == 'enterTransitionFinish' then hit() end end) "
     "stage:addChild(c) c:unregisterScriptHandler() c:removeFromParent()"},
    {"RemoveChildExit",
     "local c = cc.Node:create() stage:addChild(c) c:registerScriptHandler(function() hit() end) "
     "stage:removeChild(c)"},
    {"RemoveFromParentExit",
     "local c = cc.Node:create() stage:addChild(c) c:registerScriptHandler(function() hit() end) "
     "c:removeFromParent()"},
    {"RemoveAllChildrenExit",
     "local holder = cc.Node:create() stage:addChild(holder) local c = cc.Node:create() holder:addChild(c) "
     "c:registerScriptHandler(function() hit() end) holder:removeAllChildren() holder:removeFromParent()"},
    {"ScrollViewJumpToBottom",
     "local sv = ccui.ScrollView:create() sv:setContentSize({width = 100, height = 100}) "
     "sv:setInnerContainerSize({width = 100, height = 500}) sv:jumpToTop() "
     "sv:addEventListener(function() hit() end) sv:jumpToBottom()"},
    {"ScrollViewJumpToTop",
     "local sv = ccui.ScrollView:create() sv:setContentSize({width = 100, height = 100}) "
     "sv:setInnerContainerSize({width = 100, height = 500}) sv:jumpToBottom() "
     "sv:addEventListener(function() hit() end) sv:jumpToTop()"},
    {"MenuItemActivate",
     "local item = cc.MenuItemFont:create('x') item:registerScriptTapHandler(function() hit() end) "
     "item:activate() item:activate()"},
    {"CustomEventDispatch",
     "local ed = cc.Director:getInstance():getEventDispatcher() "
     "local l = cc.EventListenerCustom:create('ping', function() hit() end) "
     "ed:addEventListenerWithFixedPriority(l, 1) "
     "ed:dispatchEvent(cc.EventCustom:new('ping')) ed:dispatchEvent(cc.EventCustom:new('ping')) "
     "ed:removeEventListener(l)"},
    {"EnumerateChildren",
     "local parent = cc.Node:create() for _ = 1, 2 do local c = cc.Node:create() c:setName('x') "
     "parent:addChild(c) end parent:enumerateChildren('x', function() hit() end)"},
};

class SynchronousHandlerTest : public ManualCallsTest, public ::testing::WithParamInterface<int>
{
protected:
    void SetUp() override
    {
        ManualCallsTest::SetUp();
        if (run("return ccui ~= nil") != "true")
            lua_module_register_ui(L);
        ASSERT_EQ(run("good, bad, finished = 0, {}, 0 "
                      "function hit() collectgarbage('collect') "
                      "  if next(running) ~= nil then good = good + 1 else bad[#bad + 1] = 'collected' end end"),
                  "");
        globals.insert(globals.end(), {"good", "bad", "finished", "hit", "running", "stage"});
        scene->addChild(newNode("stage"));
    }
};

// The handler runs on the main state while the coroutine waits in its
// resume; a coroutine held by nothing but that resume outlives a full
// collection made by the handler, and its code goes on with its locals.
TEST_P(SynchronousHandlerTest, CollectingInsideACoroutineHeldByNothingElseLeavesItRunning)
{
    const SynchronousCase& c = kSynchronousCases[GetParam()];
    EXPECT_EQ(run(std::string("for round = 1, 20 do "
                              "  assert(coroutine.resume(coroutine.create(function() "
                              "    running = setmetatable({[coroutine.running()] = true}, {__mode = 'k'}) "
                              "    local padding = {} for k = 1, 50 do padding[k] = {k} end "
                              "    local mark = {round = round} ") +
                  c.body +
                  "    assert(#padding == 50 and padding[50][1] == 50 and mark.round == round) "
                  "    finished = round "
                  "  end))) "
                  "end "
                  "return good >= 40, finished, bad"),
              "true, 20, {}");
}

INSTANTIATE_TEST_SUITE_P(InACoroutine, SynchronousHandlerTest,
                         ::testing::Range(0, static_cast<int>(std::size(kSynchronousCases))),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(kSynchronousCases[info.param].name);
                         });

INSTANTIATE_TEST_SUITE_P(MadeInACoroutine, CoroutineCallbacksTest,
                         ::testing::Combine(::testing::Range(0, static_cast<int>(std::size(kCases))),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<int, bool>>& info) {
                             return std::string(kCases[std::get<0>(info.param)].name) +
                                    (std::get<1>(info.param) ? "_Suspended" : "_Collected");
                         });

} // namespace
} // namespace bindingtest
