// What clips in a real window whose size differs from the design size: the
// running program in an SDL window on an X server of its own (Xvfb), 1024 x
// 768 for a 480 x 320 design, under three resolution policies. Seven clipping
// kinds side by side (a scroll view, a table view, a list view, a page view,
// a clipping layout, a clipping rectangle node and a stencil clipping node)
// show their content only inside their boxes when drawn into a render
// texture, through a cross fade and a page turn (both drawn through captured
// pictures), and under a moved or a zoomed camera (also a stencil set after
// the camera mask); turned and mirrored clips keep the upright box around
// them. A scissor clip at a fractional place,
// with its edges on pixel centres, turned, nested or drawn twice in a frame
// (into a render texture and on the screen) keeps exactly the pixels a
// filled rectangle there covers. Skipped without Xvfb.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "FrameShot.h"
#include "support/ChildProgram.h"
#include "support/TempDir.h"
#include "support/XvfbServer.h"

namespace {

// The same size stands as text in the config.json that SetUp() writes; the two have to change
// together, or the captured pictures no longer have the size WindowShot expects.
constexpr int kFrameWidth = 1024;
constexpr int kFrameHeight = 768;

// A captured frame of the window; the origin at the bottom left.
class WindowShot : public FrameShot
{
public:
    // The picture may fail to load, so the tests assert loaded() before they read any pixel.
    explicit WindowShot(const std::string& path) : FrameShot(path, kFrameWidth, kFrameHeight) {}
    // One channel above 24 of 255 is enough, whatever the colour, so content of any kind that
    // spills onto the black background is found, while a nearly black pixel is not counted.
    bool lit(int x, int y) const
    {
        const unsigned char* p = pixel(x, y);
        return p[0] > 24 || p[1] > 24 || p[2] > 24;
    }
    // The pixel shows a colour of these channels (1 on, 0 off), maybe faded.
    bool shows(int x, int y, const int channels[3]) const
    {
        // The limit of 40 of 255 lets a colour at half strength in a cross fade, about 127, still
        // count as on.
        const unsigned char* p = pixel(x, y);
        // Channels that should be off are checked as strictly as those that should be on: a white
        // pixel does not pass for red, because its green and blue are on too.
        for (int c = 0; c < 3; ++c)
            if ((channels[c] != 0) != (p[c] > 40))
                return false;
        return true;
    }
};

// How a policy places the design area in the frame: the GL viewport the
// program draws through, in frame pixels.
struct Policy
{
    // Also the last part of the test's name, through the name function at the end.
    const char* name;
    int number; // the ResolutionPolicy a script passes
    // Left, bottom, width and height. The left may be negative and the width larger than the
    // frame, when the policy cuts the sides of the design area.
    int viewport[4];
};

// The scale across is 1024 / 480 = 2.133 and up 768 / 320 = 2.4. ShowAll takes the smaller, and
// 320 x 2.133 = 682.67 leaves 42.67 below. NoBorder takes the larger, and 480 x 2.4 = 1152 puts 64
// columns past each side. The board's outermost edges, x = 30 and x = 450, then fall at 30 x 2.4 -
// 64 = 8 and 450 x 2.4 - 64 = 1016, still within the 1024 columns.
const Policy kPolicies[] = {
    // One scale, bars above and below: 1024 x 682.67 from y 42.67, as whole pixels.
    {"ShowAll", 2, {0, 42, 1024, 682}},
    // Stretched: 2.133 across, 2.4 up.
    {"ExactFit", 0, {0, 0, 1024, 768}},
    // One scale filling the frame, the design area's sides cut (the board stays in sight).
    {"NoBorder", 1, {-64, 0, 1152, 768}},
};

// A box of design points, with the colour channels its content shows.
struct Box
{
    // The position is the lower left corner, with y going up as in the captured frame, so
    // inFrame() needs no flip.
    float x, y, width, height;
    int channels[3];
};

// Where the seven kinds of the board show, in the order the script lays them.
const Box kBoard[] = {
    {30, 30, 100, 50, {1, 0, 0}},   {190, 30, 100, 50, {0, 1, 0}},  {350, 30, 100, 50, {0, 0, 1}},
    {30, 135, 100, 50, {1, 1, 0}},  {190, 135, 100, 50, {1, 0, 1}}, {350, 135, 100, 50, {0, 1, 1}},
    {190, 240, 100, 50, {1, 1, 1}},
};
// Names for the failure messages, found by the same index as kBoard; a kind added or moved there
// has to be added or moved here and in the script's board().
const char* const kBoardKinds[] = {"scroll view", "table view",     "list view", "page view",
                                   "layout",      "rectangle node", "stencil node"};

// One scheduled function drives the script by counting frames. A case is set up at `nextAt`,
// captured two frames later and replaced after four; the capture is looked at before the early
// return because it falls on a frame with no step. A node visited only into a texture is in no
// scene, so it is retained in `held` until the next step lets it go. A transition that needs the
// board first puts it up, steps back by one and comes round again three frames later. run() fills
// in the words POLICY and VIEWPORT.
const char kScript[] = R"(
local director = cc.Director:getInstance()
director:getOpenGLView():setDesignResolutionSize(480, 320, POLICY)
local scene = cc.Scene:create()
director:runWithScene(scene)

local function fill(colour, x, y)
    local layer = cc.LayerColor:create({r = colour[1] * 255, g = colour[2] * 255, b = colour[3] * 255, a = 255},
                                       300, 300)
    layer:setPosition(x or -100, y or -125)
    return layer
end

-- A widget of 100 x 50 points at its origin whose content spills past it on every side.
local function page(colour, width, height)
    local layout = ccui.Layout:create()
    layout:setAnchorPoint({x = 0, y = 0})
    layout:setContentSize({width = width or 100, height = height or 50})
    layout:addChild(fill(colour))
    return layout
end

local makers = {
    scroll = function(colour, width, height)
        local view = cc.ScrollView:create({width = width or 100, height = height or 50}, fill(colour, 0, 0))
        view:setContentOffset({x = -100, y = -125})
        return view
    end,
    table = function(colour)
        local view = cc.TableView:create({width = 100, height = 50})
        view:setDirection(1)
        view:registerScriptHandler(function() return 10 end, 8)
        view:registerScriptHandler(function() return 70, 300 end, 6)
        view:registerScriptHandler(function(table)
            local cell = table:dequeueCell()
            if not cell then
                cell = cc.TableViewCell:create()
                cell:addChild(cc.LayerColor:create({r = colour[1] * 255, g = colour[2] * 255, b = colour[3] * 255,
                                                    a = 255}, 300, 70))
            end
            return cell
        end, 7)
        view:reloadData()
        view:setContentOffset({x = -50, y = -35})
        return view
    end,
    list = function(colour)
        local view = ccui.ListView:create()
        view:setAnchorPoint({x = 0, y = 0})
        view:setDirection(1)
        view:setContentSize({width = 100, height = 50})
        view:pushBackCustomItem(page(colour))
        return view
    end,
    page = function(colour)
        local view = ccui.PageView:create()
        view:setAnchorPoint({x = 0, y = 0})
        view:setContentSize({width = 100, height = 50})
        view:addPage(page(colour))
        return view
    end,
    layout = function(colour, width, height)
        local layout = page(colour, width, height)
        layout:setClippingEnabled(true)
        return layout
    end,
    rect = function(colour, width, height)
        local node = cc.ClippingRectangleNode:create({x = 0, y = 0, width = width or 100, height = height or 50})
        node:addChild(fill(colour))
        return node
    end,
    stencil = function(colour)
        local stencil = cc.DrawNode:create()
        stencil:drawSolidRect({x = 0, y = 0}, {x = 100, y = 50}, {r = 1, g = 1, b = 1, a = 1})
        local node = cc.ClippingNode:create(stencil)
        node:addChild(fill(colour))
        return node
    end,
}

-- The seven kinds side by side, each in its own colour.
local function board()
    local node = cc.Node:create()
    local laid = {
        {"scroll", 30, 30, {1, 0, 0}}, {"table", 190, 30, {0, 1, 0}}, {"list", 350, 30, {0, 0, 1}},
        {"page", 30, 135, {1, 1, 0}}, {"layout", 190, 135, {1, 0, 1}}, {"rect", 350, 135, {0, 1, 1}},
        {"stencil", 190, 240, {1, 1, 1}},
    }
    for _, kind in ipairs(laid) do
        local subject = makers[kind[1]](kind[4])
        subject:setPosition(kind[2], kind[3])
        node:addChild(subject)
    end
    return node
end

local function camera(width, height, x, y)
    local eye = cc.Camera:createOrthographic(width, height, -1024, 1024)
    eye:setCameraFlag(2)
    eye:setPosition(x, y)
    return eye
end

local function turned(subject, degrees)
    subject:setAnchorPoint({x = 0.5, y = 0.5})
    subject:setPosition(240, 160)
    subject:setRotation(degrees)
    return subject
end

-- A box at a place between pixels.
local function atFraction(subject)
    subject:setPosition(100.3, 80.6)
    return subject
end

local held = {}

-- The design point on the centre of frame pixel column or row k, through
-- the GL viewport the policy gives.
local port = VIEWPORT
local function atColumn(k) return (k + 0.5 - port[1]) * 480 / port[3] end
local function atRow(k) return (k + 0.5 - port[2]) * 320 / port[4] end

-- Rows of the three scissor clip kinds (each over content spilling past it),
-- or of what a filled rectangle at the same place covers; all cyan.
local cyan = {0, 1, 1}
local function clipped(kind, width, height) return makers[kind](cyan, width, height) end
local function filled(_, width, height)
    return cc.LayerColor:create({r = 0, g = 255, b = 255, a = 255}, width, height)
end
local function holding(node, x, y, degrees)
    local holder = cc.Node:create()
    holder:setPosition(x, y)
    holder:setRotation(degrees or 0)
    holder:addChild(node)
    return holder
end
local exactKinds = {"scroll", "layout", "rect"}

-- Edges on frame pixel centres: columns 80 + 300 i .. + 211, rows 150 .. 273.
local function onCentres(make)
    local row = cc.Node:create()
    for i, kind in ipairs(exactKinds) do
        local left = 80 + 300 * (i - 1)
        local x, y = atColumn(left), atRow(150)
        row:addChild(holding(make(kind, atColumn(left + 211) - x, atRow(273) - y), x, y))
    end
    return row
end

-- Turned 30 degrees about their origins at fractional places; a filled
-- rectangle there is the upright box around each.
local function turnedRow(make)
    local row = cc.Node:create()
    for i, kind in ipairs(exactKinds) do
        local x, y, width, height = 30.3 + 150 * (i - 1), 140.6, 100.4, 50.2
        if make == filled then
            local turn = math.rad(-30)
            local c, s = math.cos(turn), math.sin(turn)
            local minX, minY, maxX, maxY = math.huge, math.huge, -math.huge, -math.huge
            for _, corner in ipairs({{0, 0}, {width, 0}, {0, height}, {width, height}}) do
                local cx, cy = x + corner[1] * c - corner[2] * s, y + corner[1] * s + corner[2] * c
                minX, minY, maxX, maxY = math.min(minX, cx), math.min(minY, cy), math.max(maxX, cx), math.max(maxY, cy)
            end
            row:addChild(holding(filled(kind, maxX - minX, maxY - minY), minX, minY))
        else
            row:addChild(holding(make(kind, width, height), x, y, 30))
        end
    end
    return row
end

-- A clip inside another, both with edges on pixel centres: the inner keeps
-- columns 200 .. 411 and rows 200 .. 323 of the outer's 100 .. 311 and 150 .. 273.
local function nestedRow(make)
    local outers = {
        function(width, height)
            local layout = ccui.Layout:create()
            layout:setAnchorPoint({x = 0, y = 0})
            layout:setContentSize({width = width, height = height})
            layout:setClippingEnabled(true)
            return layout
        end,
        function(width, height) return cc.ClippingRectangleNode:create({x = 0, y = 0, width = width, height = height}) end,
    }
    local inners = {"scroll", "layout"}
    local row = cc.Node:create()
    for i, makeOuter in ipairs(outers) do
        local shift = 450 * (i - 1)
        local x, y = atColumn(100 + shift), atRow(150)
        local innerX, innerY = atColumn(200 + shift), atRow(200)
        if make == filled then
            row:addChild(holding(filled(nil, atColumn(311 + shift) - innerX, atRow(273) - innerY), innerX, innerY))
        else
            local outer = makeOuter(atColumn(311 + shift) - x, atRow(273) - y)
            outer:addChild(holding(make(inners[i], atColumn(411 + shift) - innerX, atRow(323) - innerY),
                                   innerX - x, innerY - y))
            row:addChild(holding(outer, x, y))
        end
    end
    return row
end

-- Drawn into a render texture with edges on its pixel centres, then moved
-- and drawn on the screen in the same frame; the filled rectangles are
-- nodes of their own in each place. A node's own drawing keeps its last
-- visit's place both times, so the content reaches past both places.
local function twiceRow(make)
    local function row()
        local made = cc.Node:create()
        for i, kind in ipairs(exactKinds) do
            local subject = make(kind, 100, 50)
            if make ~= filled then
                local spill = cc.LayerColor:create({r = 0, g = 255, b = 255, a = 255}, 1200, 1200)
                spill:setPosition(-600, -600)
                subject:addChild(spill)
            end
            made:addChild(holding(subject, 40.5 + 150 * (i - 1), 230.5))
        end
        return made
    end
    local texture = cc.RenderTexture:create(480, 320, 2, 0x88F0)
    texture:setPosition(240, 160)
    local intoTexture = row()
    intoTexture:retain()
    held[#held + 1] = intoTexture
    texture:beginWithClear(0, 0, 0, 0, 1, 0)
    intoTexture:visit()
    texture:endToLua()
    local onScreen = make == filled and row() or intoTexture
    onScreen:setPosition(10.3, -170.4)
    scene:addChild(onScreen)
    scene:addChild(texture)
end

-- Each case fills the scene and is captured two frames later.
local cases = {
    {"texture", function()
        local texture = cc.RenderTexture:create(480, 320, 2, 0x88F0)
        texture:setPosition(240, 160)
        local drawn = board()
        drawn:retain()
        held[#held + 1] = drawn
        texture:beginWithClear(0, 0, 0, 1, 1, 0)
        drawn:visit()
        texture:endToLua()
        scene:addChild(texture)
    end},
    {"moved-camera", function()
        local drawn = board()
        drawn:setPosition(-60, -40)
        scene:addChild(drawn)
        scene:addChild(camera(480, 320, -60, -40))
        drawn:setCameraMask(2, true)
    end},
    {"zoomed-camera", function()
        local drawn = board()
        drawn:setScale(0.5)
        scene:addChild(drawn)
        scene:addChild(camera(240, 160, 0, 0))
        drawn:setCameraMask(2, true)
    end},
    -- A stencil set after the node's camera mask: drawn by that camera too.
    {"stencil-after-mask", function()
        local node = cc.ClippingNode:create()
        node:addChild(fill({1, 1, 1}))
        node:setPosition(190 - 60, 240 - 40)
        scene:addChild(node)
        scene:addChild(camera(480, 320, -60, -40))
        node:setCameraMask(2, true)
        local stencil = cc.DrawNode:create()
        stencil:drawSolidRect({x = 0, y = 0}, {x = 100, y = 50}, {r = 1, g = 1, b = 1, a = 1})
        node:setStencil(stencil)
    end},
    {"turned-layout", function() scene:addChild(turned(makers.layout({1, 0, 0}), 30)) end},
    {"turned-list", function()
        local view = makers.list({0, 1, 0})
        scene:addChild(turned(view, 30))
    end},
    {"turned-page", function() scene:addChild(turned(makers.page({0, 0, 1}), 30)) end},
    {"mirrored-rect", function()
        local node = makers.rect({1, 1, 0})
        node:setScaleX(-1)
        node:setPosition(290, 135)
        scene:addChild(node)
    end},
    {"mirrored-parent", function()
        local parent = cc.Node:create()
        parent:setScale(-1)
        parent:setPosition(290, 185)
        parent:addChild(makers.rect({1, 0, 1}))
        scene:addChild(parent)
    end},
    -- A scroll view in a clipping layout, in a render texture: what both hold.
    {"nested-texture", function()
        local texture = cc.RenderTexture:create(480, 320)
        texture:setPosition(240, 160)
        local layout = ccui.Layout:create()
        layout:setAnchorPoint({x = 0, y = 0})
        layout:setContentSize({width = 100, height = 50})
        layout:setClippingEnabled(true)
        layout:setPosition(190, 135)
        local view = makers.scroll({1, 0, 1})
        view:setPosition(-50, 25)
        layout:addChild(view)
        layout:retain()
        held[#held + 1] = layout
        texture:beginWithClear(0, 0, 0, 1)
        layout:visit()
        texture:endToLua()
        scene:addChild(texture)
    end},
    {"fraction-rect", function() scene:addChild(atFraction(makers.rect({0, 1, 1}, 150.4, 60.2))) end},
    {"fraction-scroll", function() scene:addChild(atFraction(makers.scroll({0, 1, 1}, 150.4, 60.2))) end},
    {"fraction-layout", function() scene:addChild(atFraction(makers.layout({0, 1, 1}, 150.4, 60.2))) end},
    -- What the fractional box fills, drawn unclipped.
    {"fraction-drawn", function()
        local layer = cc.LayerColor:create({r = 0, g = 255, b = 255, a = 255}, 150.4, 60.2)
        layer:setPosition(100.3, 80.6)
        scene:addChild(layer)
    end},
    {"centres", function() scene:addChild(onCentres(clipped)) end},
    {"centres-drawn", function() scene:addChild(onCentres(filled)) end},
    {"turned-exact", function() scene:addChild(turnedRow(clipped)) end},
    {"turned-exact-drawn", function() scene:addChild(turnedRow(filled)) end},
    {"nested-exact", function() scene:addChild(nestedRow(clipped)) end},
    {"nested-exact-drawn", function() scene:addChild(nestedRow(filled)) end},
    {"twice", function() twiceRow(clipped) end},
    {"twice-drawn", function() twiceRow(filled) end},
}

local function emptyScene() return cc.Scene:create() end
local function boardScene()
    local shown = cc.Scene:create()
    shown:addChild(board())
    return shown
end

-- After the cases, the transitions: a name, the transition, the frames from
-- its start to the capture, and whether the board's scene goes up first.
local transitions = {
    {"fade-out", function() return cc.TransitionCrossFade:create(1, emptyScene()) end, 30, true},
    {"fade-in", function() return cc.TransitionCrossFade:create(1, boardScene()) end, 30, false},
    {"page-turn", function() return cc.TransitionPageTurn:create(20, emptyScene(), false) end, 3, true},
}

local frame, step = 0, 0
local nextAt, captureAt, captureName = 2, nil, nil
director:getScheduler():scheduleScriptFunc(function()
    frame = frame + 1
    if captureAt and frame == captureAt then
        shot(captureName)
        captureAt = nil
    end
    if frame ~= nextAt then return end
    step = step + 1
    if step <= #cases then
        scene:removeAllChildren()
        for _, node in ipairs(held) do node:release() end
        held = {}
        local case = cases[step]
        case[2]()
        captureAt, captureName, nextAt = frame + 2, case[1], frame + 4
        return
    end
    -- What the last case holds is let go: nothing draws it any more.
    for _, node in ipairs(held) do node:release() end
    held = {}
    local t = step - #cases
    local transition = transitions[t]
    if not transition then return end
    if transition[4] then
        -- The board goes up first, on a scene of its own.
        director:replaceScene(boardScene())
        transitions[t][4] = false
        step = step - 1
        nextAt = frame + 3
        return
    end
    director:replaceScene(transition[2]())
    captureAt, captureName, nextAt = frame + transition[3], transition[1], frame + 70
end, 0, false)
)";

// Each policy gets a test of its own, with its own X server, project directory and program run.
// GetParam() serves both sides: run() writes the policy into the script, and inFrame() works out
// from the same viewport where the boxes must show.
class ProgramWindowClippingTest : public ::testing::TestWithParam<Policy>
{
protected:
    // A skip or a failed assertion here keeps the test body from running, so the body can count on
    // a started server and a written config.
    void SetUp() override
    {
        if (XvfbServer::binary().empty())
            GTEST_SKIP() << "Xvfb is not installed here (scripts/install-deps.sh installs it)";
        // The screen is larger than the 1024 x 768 window, which can therefore lie wholly on it,
        // and its depth of 24 gives each colour channel 8 bits, which the limits in WindowShot are
        // made for.
        ASSERT_TRUE(server.start("1280x1024x24")) << "Xvfb did not start";
        project.write("config.json", "{\"init_cfg\":{\"name\":\"clipping\",\"width\":1024,\"height\":768}}");
    }

    // Runs the script in a window on the server for `frames` frames of virtual time.
    ChildRun run(int frames)
    {
        // A fresh copy for each run, as the words are replaced in place and the next policy needs
        // them again.
        std::string script = kScript;
        // Only the first POLICY is replaced, and the 6 is the length of the word. If the script
        // lost the word, find() would give npos and replace() would throw std::out_of_range, so
        // the test would fail rather than run under a wrong policy. The same holds for VIEWPORT
        // and its 8 below.
        script.replace(script.find("POLICY"), 6, std::to_string(GetParam().number));
        const int* v = GetParam().viewport;
        // Written as a Lua table, for instance {0, 42, 1024, 682}; the script reads it as port[1]
        // to port[4], where C++ counts from 0. atColumn() and atRow() turn frame pixels back into
        // design points with it, the inverse of inFrame().
        script.replace(script.find("VIEWPORT"), 8,
                       "{" + std::to_string(v[0]) + ", " + std::to_string(v[1]) + ", " + std::to_string(v[2]) + ", " +
                           std::to_string(v[3]) + "}");
        // The words are filled in before the script is wrapped. The pictures go to the project
        // directory, where the checks look for them by case name with .png added.
        project.write("src/update/UpdateApp.lua", scriptTakingShots(project.path(), script));
        // DISPLAY with the x11 driver puts the window on the test's own server, not on a desktop
        // that may be running, and the dummy audio driver needs no sound device. The 240 seconds
        // limit the run, whose length is otherwise set by the frame count.
        return runChildProgram({ORVANE_PROGRAM, "-workdir", project.path()},
                               {{"ORVANE_WINDOW", "sdl"},
                                {"DISPLAY", server.display()},
                                {"SDL_VIDEODRIVER", "x11"},
                                {"SDL_VIDEO_X11_FORCE_EGL", "1"},
                                {"SDL_AUDIODRIVER", "dummy"},
                                {"ORVANE_VIRTUAL_TIME", "1"},
                                {"ORVANE_CONSOLE", "shown"},
                                {"ORVANE_FRAMES", std::to_string(frames)}},
                               {"WAYLAND_DISPLAY", "ORVANE_GL"}, std::chrono::seconds(240));
    }

    // A design box as frame pixels: left, bottom, right, top.
    std::vector<double> inFrame(const Box& box) const
    {
        // The sides are kept as fractions, since few fall between two pixels. Under ShowAll the
        // first box, 100 x 50 at (30, 30), has its left side at 30 x 1024 / 480 = 64, its right at
        // 130 x 1024 / 480 = 277.33, its bottom at 42 + 30 x 682 / 320 = 105.94 and its top at 42
        // + 80 x 682 / 320 = 212.5.
        const int* v = GetParam().viewport;
        return {v[0] + box.x * v[2] / 480.0, v[1] + box.y * v[3] / 320.0, v[0] + (box.x + box.width) * v[2] / 480.0,
                v[1] + (box.y + box.height) * v[3] / 320.0};
    }

    // Counts, in the shot `name`, pixels deeper than `margin` inside a box
    // that do not show its colour, and lit pixels farther than `margin`
    // outside every box.
    void expectOnlyInside(const std::string& name, const std::vector<Box>& boxes, double margin,
                          const std::vector<const char*>& kinds)
    {
        SCOPED_TRACE(name);
        const WindowShot shot(project.file(name + ".png"));
        // This leaves only the helper: the caller goes on with its next picture, so one that is
        // missing does not hide the results of the others.
        ASSERT_TRUE(shot.loaded()) << "no shot " << name;
        // Worked out once, before the loop over the frame's 786,432 pixels.
        std::vector<std::vector<double>> frames;
        for (const Box& box : boxes)
            frames.push_back(inFrame(box));
        // Missing pixels are counted for each box, so a failure names the clipping kind. Pixels
        // outside belong to no box and share one count.
        std::vector<int> missing(boxes.size(), 0);
        int outside = 0;
        std::string firstOutside;
        for (int y = 0; y < kFrameHeight; ++y)
            for (int x = 0; x < kFrameWidth; ++x) {
                // Pixels are judged by their centres, half a pixel in from the corner, as they are
                // when a shape is drawn.
                const double cx = x + 0.5, cy = y + 0.5;
                // True when the pixel is in or close to at least one box; it is known only after
                // the loop over all of them, so the check for stray content comes after that loop.
                bool near = false;
                for (size_t i = 0; i < boxes.size(); ++i) {
                    const std::vector<double>& f = frames[i];
                    // Sides are tested with the margin taken off. With the left side at 64 and a
                    // margin of 1, column 65 (centre 65.5) is the first that must show the colour.
                    if (cx >= f[0] + margin && cx < f[2] - margin && cy >= f[1] + margin && cy < f[3] - margin &&
                        !shot.shows(x, y, boxes[i].channels))
                        ++missing[i];
                    // The outer limit lies one pixel beyond the margin. For the same side at 64 it
                    // is 62, so column 61 (centre 61.5) and those left of it must be dark, and
                    // columns 62 to 64 may be either.
                    if (cx >= f[0] - margin - 1 && cx < f[2] + margin + 1 && cy >= f[1] - margin - 1 &&
                        cy < f[3] + margin + 1)
                        near = true;
                }
                // The count goes up only for a pixel that is lit and near no box, as the tests
                // before it cut the condition short. Its old value being 0 marks the first such
                // pixel: the leftmost in the lowest row that has one.
                if (!near && shot.lit(x, y) && outside++ == 0)
                    firstOutside = " first at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
            }
        // `kinds` is read with the boxes' index, so it must be at least as long as `boxes`.
        for (size_t i = 0; i < boxes.size(); ++i)
            EXPECT_EQ(missing[i], 0) << kinds[i] << ": content missing inside its box";
        EXPECT_EQ(outside, 0) << "content drawn outside the boxes," << firstOutside;
    }

    XvfbServer server;
    TempDir project;
};

// One run of the program captures every case for the policy; everything after it only reads
// pictures. They are judged in two ways: against boxes worked out here, with a margin for soft
// edges, and then against pictures of filled rectangles from the same run, pixel for pixel with no
// margin.
TEST_P(ProgramWindowClippingTest, EveryClipKeepsItsBoxOnEveryTargetCameraAndTurn)
{
    // The first case starts at frame 2 and each of the 22 takes 4 frames. A transition takes 70,
    // and 3 more when the board goes up first; counting 73 for all three gives 2 + 88 + 219 + 10 =
    // 319 frames. The last capture, the page turn's, falls at frame 239. A case added to the
    // script needs the 22 raised, or the run may end before the last captures.
    const ChildRun result = run(2 + 22 * 4 + 3 * 73 + 10);
    ASSERT_EQ(result.exitCode(), 0) << result.output;
    // This does not stop the test, so the pictures that were taken are still compared.
    EXPECT_EQ(result.output.find("no shot"), std::string::npos) << result.output;

    // expectOnlyInside() takes vectors because it also serves cases with a single box.
    const std::vector<Box> board(std::begin(kBoard), std::end(kBoard));
    const std::vector<const char*> kinds(std::begin(kBoardKinds), std::end(kBoardKinds));
    // A picture's texels are design points shown magnified: its edges blend
    // over a texel; on the screen itself an edge pixel may go either way.
    struct BoardCase
    {
        const char* shot;
        // In frame pixels. A texel of a 480 x 320 picture is 2.13 to 2.4 pixels wide or high here,
        // so a margin of 3 covers an edge blended over one texel. The page turn is captured 3
        // frames into its 20 s, when the page has hardly moved, and gets one pixel more.
        double margin;
    } boardCases[] = {
        {"texture", 3},  {"fade-out", 3}, {"fade-in", 3}, {"page-turn", 4}, {"moved-camera", 1},
        {"zoomed-camera", 1},
    };
    // The same boxes serve for the cameras, because each camera undoes what was done to the board:
    // moved by (-60, -40), it is seen by a camera moved as far, and at half size it is seen by one
    // that shows 240 x 160 points, half the design each way.
    for (const BoardCase& c : boardCases)
        expectOnlyInside(c.shot, board, c.margin, kinds);

    // Turned 30 degrees about (240, 160): the upright box around 100 x 50 is 111.6 x 93.3.
    const float turnedWidth = 111.60254f, turnedHeight = 93.30127f;
    // The turned size is 100 cos 30 + 50 sin 30 = 86.6 + 25 = 111.6 across and 100 sin 30 + 50 cos
    // 30 = 50 + 43.3 = 93.3 up. The mirrored nodes stand at x = 290 and reach 100 points to the
    // left, so they show from 190 to 290; the mirrored parent also flips y, from 185 down to 135.
    struct Single
    {
        const char* shot;
        Box box;
    } singles[] = {
        {"turned-layout", {240 - turnedWidth / 2, 160 - turnedHeight / 2, turnedWidth, turnedHeight, {1, 0, 0}}},
        {"turned-list", {240 - turnedWidth / 2, 160 - turnedHeight / 2, turnedWidth, turnedHeight, {0, 1, 0}}},
        {"turned-page", {240 - turnedWidth / 2, 160 - turnedHeight / 2, turnedWidth, turnedHeight, {0, 0, 1}}},
        {"stencil-after-mask", {190, 240, 100, 50, {1, 1, 1}}},
        {"mirrored-rect", {190, 135, 100, 50, {1, 1, 0}}},
        {"mirrored-parent", {190, 135, 100, 50, {1, 0, 1}}},
    };
    // With one box given, the whole rest of the frame must be dark. The case name doubles as the
    // kind in the message.
    for (const Single& single : singles)
        expectOnlyInside(single.shot, {single.box}, 1, {single.shot});
    // The layout spans x 190 to 290 and y 135 to 185. The scroll view in it, set at (-50, 25),
    // spans 140 to 240 and 160 to 210. Both hold only 190 to 240 and 160 to 185, which is 50 x 25.
    // The margin is 3 again because it is shown through a texture.
    expectOnlyInside("nested-texture", {{190, 160, 50, 25, {1, 0, 1}}}, 3, {"nested in a texture"});

    // Each scissor clip keeps exactly the pixels a filled rectangle at its
    // place covers: at a fractional place, with edges on pixel centres,
    // turned, nested, and drawn twice in a frame (into a render texture and
    // on the screen).
    struct Exact
    {
        // The two names are pictures of the same run. Several clips can share one reference, as
        // the three fractional ones do with fraction-drawn.
        const char* clipped;
        const char* drawn;
        // A lower bound on the cyan pixels of the reference, so that two empty pictures cannot
        // pass as equal. It has to hold under each policy. For the centres it is exact: three
        // boxes of 211 columns and 123 rows. For the fractional box the smallest case is ShowAll,
        // about 320 x 128 pixels, and 300 x 120 stays below it.
        int filledAtLeast;
    } exact[] = {
        {"fraction-rect", "fraction-drawn", 300 * 120}, {"fraction-scroll", "fraction-drawn", 300 * 120},
        {"fraction-layout", "fraction-drawn", 300 * 120}, {"centres", "centres-drawn", 3 * 211 * 123},
        {"turned-exact", "turned-exact-drawn", 3 * 200 * 150}, {"nested-exact", "nested-exact-drawn", 2 * 111 * 73},
        {"twice", "twice-drawn", 6 * 200 * 100},
    };
    // Both pictures are read with this one colour; red has to be off, so white content would not
    // count as covered.
    const int cyan[3] = {0, 1, 1};
    for (const Exact& pair : exact) {
        SCOPED_TRACE(pair.clipped);
        const WindowShot drawn(project.file(std::string(pair.drawn) + ".png"));
        const WindowShot clipped(project.file(std::string(pair.clipped) + ".png"));
        // Unlike in expectOnlyInside(), a missing picture ends the whole test here, and the pairs
        // after it are not compared.
        ASSERT_TRUE(drawn.loaded());
        ASSERT_TRUE(clipped.loaded());
        // Lost and extra pixels are counted apart, as a clip shifted by one column loses as many
        // as it gains, and a plain difference of the totals would be 0.
        int lost = 0, extra = 0, filled = 0;
        std::string first;
        for (int y = 0; y < kFrameHeight; ++y)
            for (int x = 0; x < kFrameWidth; ++x) {
                // The reference is drawn, not calculated, because an edge on a pixel centre, such
                // as column 80 at 80.5, is a tie that the drawing rules settle. The clip has to
                // settle it the same way as the filled rectangle.
                const bool want = drawn.shows(x, y, cyan), got = clipped.shows(x, y, cyan);
                // A bool adds 0 or 1.
                filled += want;
                lost += want && !got;
                extra += got && !want;
                // Lost and extra pixels share this place, so when both counts fail, both messages
                // give the same first pixel.
                if (want != got && first.empty())
                    first = " first at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
            }
        // Not fatal, so the two counts below are still reported when the reference has too few
        // pixels.
        EXPECT_GE(filled, pair.filledAtLeast);
        EXPECT_EQ(lost, 0) << "rows or columns lost," << first;
        EXPECT_EQ(extra, 0) << "pixels past the box," << first;
    }
}

// The name function makes a failure show the policy, such as ShowAll, in place of an index.
// GoogleTest takes only letters, digits and underscores in these names, each used once, which a
// new row of kPolicies has to keep to.
INSTANTIATE_TEST_SUITE_P(Policies, ProgramWindowClippingTest, ::testing::ValuesIn(kPolicies),
                         [](const ::testing::TestParamInfo<Policy>& info) { return std::string(info.param.name); });

} // namespace
