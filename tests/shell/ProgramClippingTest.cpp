// What clips, on the screen of the running program: scroll views and table
// views show their content only inside their rectangle (also inside a
// render texture, a clipping layout or another scroll view), and a clipping
// node's mask holds through the transitions that draw their scenes into
// render textures or through a grid.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "FrameShot.h"
#include "support/ChildProgram.h"
#include "support/TempDir.h"

namespace {

constexpr int kWidth = 480;
constexpr int kHeight = 320;

class ProgramClippingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        project.write("config.json", "{\"init_cfg\":{\"name\":\"clipping\",\"width\":480,\"height\":320}}");
    }

    // Runs `script` headless with GL for `frames` frames of virtual time; its
    // `shot(name)` saves the frame being drawn as <name>.png in the project.
    ChildRun run(const std::string& script, int frames)
    {
        project.write("src/update/UpdateApp.lua", scriptTakingShots(project.path(), script));
        return runChildProgram({ORVANE_PROGRAM, "-workdir", project.path()},
                               {{"ORVANE_WINDOW", "headless"},
                                {"SDL_AUDIODRIVER", "dummy"},
                                {"ORVANE_VIRTUAL_TIME", "1"},
                                {"ORVANE_CONSOLE", "shown"},
                                {"ORVANE_FRAMES", std::to_string(frames)}},
                               {"DISPLAY", "WAYLAND_DISPLAY", "ORVANE_GL"}, std::chrono::seconds(120));
    }

    TempDir project;
};

// --- scroll views and table views ------------------------------------------------------------

// Each case puts up one subject whose content (400 x 400, one colour) spills
// past its view on every side, and is captured on the frame it went up.
const char kScrollViewCases[] = R"(
local director = cc.Director:getInstance()
local scene = cc.Scene:create()
director:runWithScene(scene)

local function scrollView(width, height, r, g, b)
    local view = cc.ScrollView:create({width = width, height = height},
                                      cc.LayerColor:create({r = r, g = g, b = b, a = 255}, 400, 400))
    view:setContentOffset({x = -100, y = -150})
    return view
end

-- What makes a table view's cells: each one colour, 300 x 70.
local function cellsOf(r, g, b)
    return function(table)
        local cell = table:dequeueCell()
        if not cell then
            cell = cc.TableViewCell:create()
            cell:addChild(cc.LayerColor:create({r = r, g = g, b = b, a = 255}, 300, 70))
        end
        return cell
    end
end

-- A table view filled and placed, its cells spilling past it on every side.
local function placedTable(view)
    view:reloadData()
    view:setPosition(100, 80)
    view:setContentOffset({x = -50, y = -35})
    return view
end

local cases = {
    {"scroll", function()
        local view = scrollView(200, 100, 255, 0, 0)
        view:setPosition(100, 80)
        return view
    end},
    {"table", function()
        local view = cc.TableView:create({width = 200, height = 100})
        view:setDirection(1)
        view:registerScriptHandler(function() return 10 end, 8)
        view:registerScriptHandler(function() return 70, 300 end, 6)
        view:registerScriptHandler(cellsOf(0, 255, 0), 7)
        return placedTable(view)
    end},
    {"gestures", function()
        local view = FingerGestures.GesturesTableView:create({width = 200, height = 100})
        view:registerScriptHandler(function() return 10 end, function() return 70, 300 end, function() end,
                                   cellsOf(0, 255, 255))
        return placedTable(view)
    end},
    {"texture", function()
        local texture = cc.RenderTexture:create(240, 160)
        texture:setPosition(240, 160)
        local view = scrollView(100, 60, 0, 0, 255)
        view:setPosition(40, 30)
        view:retain()
        texture:beginWithClear(0, 0, 0, 1)
        view:visit()
        texture:endToLua()
        director:getScheduler():scheduleScriptFunc(function(entry)
            director:getScheduler():unscheduleScriptEntry(entry)
            view:release()
        end, 0, false)
        return texture
    end},
    {"layout", function()
        local layout = ccui.Layout:create()
        layout:setAnchorPoint({x = 0, y = 0})
        layout:setContentSize({width = 200, height = 100})
        layout:setClippingEnabled(true)
        layout:setPosition(100, 80)
        local view = scrollView(200, 100, 255, 255, 0)
        view:setPosition(-100, 50)
        layout:addChild(view)
        return layout
    end},
    {"nested", function()
        local outer = cc.ScrollView:create({width = 200, height = 100}, cc.Layer:create())
        outer:getContainer():setContentSize({width = 400, height = 400})
        outer:setPosition(100, 80)
        local inner = scrollView(200, 100, 255, 0, 255)
        inner:setPosition(100, 50)
        outer:addChild(inner)
        return outer
    end},
}

local frame, current = 0, nil
director:getScheduler():scheduleScriptFunc(function()
    frame = frame + 1
    if frame % 3 ~= 0 then return end
    if current then current:removeFromParent() end
    local case = cases[frame / 3]
    current = nil
    if case then
        current = case[2]()
        scene:addChild(current)
        shot(case[1])
    end
end, 0, false)
)";

struct Subject
{
    const char* name;
    int x, y, width, height; // where its content may show
    std::vector<int> colour;
};

TEST_F(ProgramClippingTest, ScrollAndTableViewsShowTheirContentOnlyInsideTheirRectangle)
{
    const ChildRun result = run(kScrollViewCases, 27);
    ASSERT_EQ(result.exitCode(), 0) << result.output;
    const Subject subjects[] = {
        {"scroll", 100, 80, 200, 100, {255, 0, 0}},
        {"table", 100, 80, 200, 100, {0, 255, 0}},
        // The accessible table list built on a table view.
        {"gestures", 100, 80, 200, 100, {0, 255, 255}},
        // The view's rectangle in the texture's space, shown where the texture lies.
        {"texture", 120 + 40, 80 + 30, 100, 60, {0, 0, 255}},
        // What the layout and the view both hold.
        {"layout", 100, 130, 100, 50, {255, 255, 0}},
        {"nested", 200, 130, 100, 50, {255, 0, 255}},
    };
    for (const Subject& subject : subjects) {
        SCOPED_TRACE(subject.name);
        const FrameShot shot(project.file(std::string(subject.name) + ".png"), kWidth, kHeight);
        ASSERT_TRUE(shot.loaded()) << result.output;
        int outside = 0, missing = 0;
        std::string first;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const bool inside = x >= subject.x && x < subject.x + subject.width && y >= subject.y &&
                                    y < subject.y + subject.height;
                const bool coloured = shot.rgb(x, y) == subject.colour;
                if (coloured && !inside && outside++ == 0)
                    first = "first at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
                if (!coloured && inside)
                    ++missing;
            }
        EXPECT_EQ(outside, 0) << "content drawn outside the view, " << first;
        EXPECT_EQ(missing, 0) << "content missing inside the view";
    }
}

// --- masks through transitions -----------------------------------------------------------------

// From a scene showing white through a circle to one showing green through
// the same circle, by each transition in turn; five frames of each captured.
const char kTransitionCases[] = R"(
local director = cc.Director:getInstance()

local function maskedScene(r, g, b)
    local scene = cc.Scene:create()
    local stencil = cc.DrawNode:create()
    stencil:drawDot({x = 240, y = 160}, 40, {r = 1, g = 1, b = 1, a = 1})
    local clip = cc.ClippingNode:create(stencil)
    clip:addChild(cc.LayerColor:create({r = r, g = g, b = b, a = 255}, 480, 320))
    scene:addChild(clip)
    return scene
end

local kinds = {
    {"crossfade", function(s) return cc.TransitionCrossFade:create(1, s) end},
    {"radial", function(s) return cc.TransitionProgressRadialCCW:create(1, s) end},
    {"inout", function(s) return cc.TransitionProgressInOut:create(1, s) end},
    {"tiles", function(s) return cc.TransitionTurnOffTiles:create(1, s) end},
    {"pageturn", function(s) return cc.TransitionPageTurn:create(1, s, false) end},
    {"pageback", function(s) return cc.TransitionPageTurn:create(1, s, true) end},
}
local samples = {6, 18, 30, 42, 54}

director:runWithScene(maskedScene(255, 255, 255))
local frame, kind, started = 0, 0, 0
director:getScheduler():scheduleScriptFunc(function()
    frame = frame + 1
    if frame == started + 70 or frame == 3 then
        kind = kind + 1
        started = frame
        local case = kinds[kind]
        if case then
            local white = kind % 2 == 0
            director:replaceScene(case[2](maskedScene(white and 255 or 0, 255, white and 255 or 0)))
        end
        return
    end
    local case = kinds[kind]
    if not case then return end
    for i, at in ipairs(samples) do
        if frame == started + at then shot(case[1] .. i) end
    end
end, 0, false)
)";

TEST_F(ProgramClippingTest, AClippingNodeStaysMaskedAtEveryFrameOfCapturedAndGriddedTransitions)
{
    const ChildRun result = run(kTransitionCases, 3 + 6 * 70 + 3);
    ASSERT_EQ(result.exitCode(), 0) << result.output;
    // Kinds that keep every pixel where it was show black outside the circle;
    // a turning page moves the masked picture, so the lit area is bounded.
    struct Kind
    {
        const char* name;
        bool staysInPlace;
    };
    const Kind kinds[] = {{"crossfade", true}, {"radial", true},    {"inout", true},
                          {"tiles", true},     {"pageturn", false}, {"pageback", false}};
    const double circle = 3.14159265 * 40 * 40;
    for (const Kind& kind : kinds) {
        for (int sample = 1; sample <= 5; ++sample) {
            const std::string name = kind.name + std::to_string(sample);
            SCOPED_TRACE(name);
            const FrameShot shot(project.file(name + ".png"), kWidth, kHeight);
            ASSERT_TRUE(shot.loaded()) << result.output;
            int lit = 0, litOutside = 0;
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    const std::vector<int> c = shot.rgb(x, y);
                    if (c[0] + c[1] + c[2] <= 24)
                        continue;
                    ++lit;
                    if (std::hypot(x + 0.5 - 240, y + 0.5 - 160) > 42)
                        ++litOutside;
                }
            EXPECT_GT(lit, 0) << "nothing shows through the circle";
            if (kind.staysInPlace)
                EXPECT_EQ(litOutside, 0) << "the mask's content shows outside the circle";
            else
                EXPECT_LT(lit, 3 * circle) << "the mask's content covers far more than the circle";
        }
    }
}

} // namespace
