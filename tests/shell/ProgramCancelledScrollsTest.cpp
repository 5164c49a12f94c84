// A scroll view dragged with the mouse while the game pushes a scene over
// its own (its touch is cancelled), then pops back: the view stops where
// the drag left it, with no glide, spring or page turn after the cancel.
// Through the real program, headless, with scripted input.

#include "ScriptGuideFixture.h"

#include <string>

namespace {

// Runs the same drag against four kinds of view, each in its own run of the program. For each one
// the C++ side writes the pointer input and pastes that view's Lua into a shared scene script,
// whose per-frame function pushes a cover scene, waits for the cancel, pops the cover and reports
// what it saw. The pasted Lua and the shared script meet only in the globals `events`, `cancelled`
// and `place()`. The checks then read the reported values back as text from `results`.
class ProgramCancelledScrollsTest : public ScriptGuideTest
{
};

TEST_F(ProgramCancelledScrollsTest, DragCancelledByAPushedSceneStopsWhereItIs)
{
    // Each case makes its view in the middle of the window, counts what it
    // reports in `events`, tells the content's place along the drag with
    // `place()` and sets `cancelled` once its touch is cancelled.
    const struct
    {
        const char* name;
        // Body of a Lua function that the scene script calls on the spot, so it must end by
        // returning the node to add. It runs after `events` and `cancelled` are set, which lets
        // its listeners count from the start, and it must define the global `place()` before the
        // first scheduled frame.
        const char* make;
        // Two whole numbers, x then y, parted by one space: the parsing below looks for that
        // space.
        const char* step; // the pointer's move a frame
    } views[] = {
        {"ccui.ScrollView", R"lua(
            local view = ccui.ScrollView:create()
            view:setDirection(1)
            view:ignoreContentAdaptWithSize(false)
            view:setContentSize({width = 200, height = 200})
            view:setAnchorPoint({x = 0.5, y = 0.5})
            view:setPosition({x = 240, y = 160})
            view:setInnerContainerSize({width = 200, height = 800})
            view:setTouchEnabled(true)
            view:addEventListener(function() events = events + 1 end)
            view:addTouchEventListener(function(_, kind) if kind == 3 then cancelled = true end end)
            function place() return view:getInnerContainer():getPositionY() end
            return view)lua",
         "0 -10"},
        {"ccui.ListView dragged on an item", R"lua(
            local list = ccui.ListView:create()
            list:setTouchEnabled(true)
            list:ignoreContentAdaptWithSize(false)
            list:setContentSize({width = 200, height = 200})
            list:setAnchorPoint({x = 0.5, y = 0.5})
            list:setPosition({x = 240, y = 160})
            for i = 1, 20 do
                local item = ccui.Button:create()
                item:ignoreContentAdaptWithSize(false)
                item:setContentSize({width = 200, height = 40})
                item:setTouchEnabled(true)
                item:addTouchEventListener(function(_, kind) if kind == 3 then cancelled = true end end)
                list:pushBackCustomItem(item)
            end
            list:addEventListener(function() events = events + 1 end)
            function place() return list:getInnerContainer():getPositionY() end
            return list)lua",
         "0 -10"},
        {"ccui.PageView", R"lua(
            local pages = ccui.PageView:create()
            pages:ignoreContentAdaptWithSize(false)
            pages:setContentSize({width = 300, height = 200})
            pages:setPosition({x = 90, y = 60})
            for i = 1, 3 do pages:addPage(ccui.Layout:create()) end
            pages:setTouchEnabled(true)
            pages:addEventListener(function() events = events + 1 end)
            pages:addTouchEventListener(function(_, kind) if kind == 3 then cancelled = true end end)
            function place() return pages:getPage(0):getPositionX() end
            return pages)lua",
         "-10 0"},
        {"cc.TableView", R"lua(
            local board = cc.TableView:create({width = 200, height = 200})
            board:setPosition({x = 140, y = 60})
            board:setDirection(1)
            board:setVerticalFillOrder(0)
            board:registerScriptHandler(function() return 40, 200 end, 6)
            board:registerScriptHandler(function(view) return view:dequeueCell() or cc.TableViewCell:create() end, 7)
            board:registerScriptHandler(function() return 50 end, 8)
            board:setDelegate()
            board:registerScriptHandler(function() events = events + 1 end, 0)
            board:reloadData()
            local dragged = false
            function place()
                -- The table says its touch ended by no longer dragging.
                dragged = dragged or board:isTouchMoved()
                cancelled = cancelled or (dragged and not board:isDragging())
                return board:getContentOffset().y
            end
            return board)lua",
         "0 -10"},
    };
    for (const auto& v : views) {
        // Names the view in a failure message, since all four share the checks below.
        SCOPED_TRACE(v.name);
        // Pressed in the middle, then moved a step a frame.
        input = "wait 3\nmousemove 240 160\nmousedown\nwait 1\n";
        int x = 240, y = 160;
        // `stoi` stops at the first character that is not a digit and skips leading blanks. From
        // "0 -10" the whole text gives dx = 0, and the rest from the space on, " -10", gives dy =
        // -10.
        const int dx = std::stoi(v.step), dy = std::stoi(std::string(v.step).substr(std::string(v.step).find(' ')));
        // Twenty steps of 10 move the pointer 200 in all, far more than the 30 the content must
        // travel before the cover is pushed. The remaining moves therefore arrive while the cover
        // is up. With "0 -10" the pointer ends at (240, -40).
        for (int i = 0; i < 20; ++i) {
            x += dx;
            y += dy;
            input += "mousemove " + std::to_string(x) + " " + std::to_string(y) + "\nwait 1\n";
        }
        input += "mouseup\nwait 3\n";
        // The scheduled function calls `place()` first in every frame because the table view's
        // version is also what sets `cancelled`. The position and event count are noted in the
        // frame that sees the cancel, so anything reported up to then is not held against the
        // view. The pop comes 30 frames later and the verdict 20 after that, leaving time for a
        // glide to show. `cover` is retained because it is pushed only frames after its creation,
        // and released once the verdict is out.
        const ChildRun result = run(std::string(R"lua(
            director = cc.Director:getInstance()
            events, cancelled = 0, false
            local scene, cover = cc.Scene:create(), cc.Scene:create()
            cover:retain()
            scene:addChild((function() )lua") + v.make + R"lua( end)())
            director:runWithScene(scene)
            local start, state, at, heard, since
            director:getScheduler():scheduleScriptFunc(function()
                local now = place()
                start = start or now
                if state == nil and math.abs(now - start) >= 30 then
                    director:pushScene(cover) -- mid-drag
                    state = 'covered'
                elseif state == 'covered' and cancelled then
                    state, at, heard, since = 'cancelled', now, events, 0
                elseif state == 'cancelled' then
                    since = since + 1
                    if since == 30 then director:popScene() end -- the pointer is up by then
                    if since == 50 then
                        report('moved after the cancel', now ~= at)
                        report('events after the cancel', events - heard)
                        cover:release()
                    end
                end
                report('state', state)
            end, 0, false)
        )lua",
                                    100);
        EXPECT_EQ(result.exitCode(), 0) << result.errors;
        // Tells how far the script got: 'covered' means the push happened but no cancel was seen,
        // and no state at all means the content never moved 30 from its start.
        EXPECT_EQ(results["state"], "cancelled");
        // Reported once, at the fiftieth frame after the cancel, so this also requires the run to
        // last that long.
        EXPECT_EQ(results["moved after the cancel"], "false");
        EXPECT_EQ(results["events after the cancel"], "0");
    }
}

} // namespace
