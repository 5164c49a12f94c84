// Keyboard focus of ui widgets from Lua: where findNextFocusedWidget goes in
// horizontal, vertical, positional and nested layouts, with and without the
// loop and pass-to-child flags; requestFocus and the focus listeners.

#include <gtest/gtest.h>

#include <string>

#include "UiFixture.h"
#include "engine/ui/UIWidget.h"
#include "support/StoredFunctions.h"

namespace bindingtest {
namespace {

// A text as the fixture's run shows a string result.
std::string quoted(const std::string& text)
{
    // Nothing inside the text is escaped, which is enough for widget names and spaces; numbers and
    // booleans come back from run without quotes and must not pass through here.
    return "\"" + text + "\"";
}

// Each test builds its widgets through the Lua helpers defined here, which also store every node
// in a global of its own name, so later scripts can say w1 or column directly.
class UiFocusTest : public UiBindingTest
{
protected:
    // The helpers are defined anew for each test, and row and grid are set to nil so that the "if
    // row" and "if grid" checks never act on a node left from an earlier test. walk asks each
    // widget in turn for its successor; a nil result is recorded as 'nil', but a further step from
    // it would raise a Lua error, so nil can only be the last name.
    void SetUp() override
    {
        // Has to come first: it registers ccui and creates the scene that the helpers' callers use
        // as parent.
        UiBindingTest::SetUp();
        // Directions: 0 left, 1 right, 2 up, 3 down. Layout types: 0
        // absolute, 1 vertical, 2 horizontal, 3 relative.
        ASSERT_EQ(run(R"(
            LEFT, RIGHT, UP, DOWN = 0, 1, 2, 3
            row, grid = nil, nil
            function widget(name, parent)
                local w = ccui.Widget:create()
                w:setName(name)
                w:setContentSize({width = 40, height = 40})
                parent:addChild(w)
                _G[name] = w
                return w
            end
            function layout(name, type, parent, width, height)
                local l = ccui.Layout:create()
                l:setName(name)
                l:setLayoutType(type)
                l:setContentSize({width = width or 200, height = height or 200})
                parent:addChild(l)
                _G[name] = l
                return l
            end
            -- The names the focus visits moving `steps` times from `start`.
            function walk(start, direction, steps)
                local names, w = {}, start
                for i = 1, steps do
                    w = w:findNextFocusedWidget(direction, w)
                    names[#names + 1] = w and w:getName() or 'nil'
                end
                return table.concat(names, ' ')
            end
        )"), "");
    }
};

TEST_F(UiFocusTest, ALineOfWidgetsStepsAlongItsAxisAndWrapsOnlyWhenLooping)
{
    // The setup script runs once w1, w2 and w3 exist. The walk text is any Lua expression giving a
    // string, not necessarily a call of walk: the last case asks the layout itself.
    struct Case
    {
        const char* name;
        int type;
        const char* setup;
        const char* walk;
        const char* expected;
    };
    // A move that finds nothing gives back the widget it started from, not nil: from w1, three
    // steps right read "w2 w3 w3". With the loop, four steps read "w2 w3 w1 w2", while a move
    // across the axis still stays put.
    const Case cases[] = {
        {"horizontal right", 2, "", "walk(w1, RIGHT, 3)", "w2 w3 w3"},
        {"horizontal left", 2, "", "walk(w3, LEFT, 3)", "w2 w1 w1"},
        {"horizontal across", 2, "", "walk(w2, UP, 1) .. ' ' .. walk(w2, DOWN, 1)", "w2 w2"},
        {"horizontal loop right", 2, "row:setLoopFocus(true)", "walk(w1, RIGHT, 4)", "w2 w3 w1 w2"},
        {"horizontal loop left", 2, "row:setLoopFocus(true)", "walk(w1, LEFT, 2)", "w3 w2"},
        {"horizontal loop across", 2, "row:setLoopFocus(true)", "walk(w1, UP, 1)", "w1"},
        {"vertical down", 1, "", "walk(w1, DOWN, 3)", "w2 w3 w3"},
        {"vertical up", 1, "", "walk(w3, UP, 3)", "w2 w1 w1"},
        {"vertical across", 1, "", "walk(w2, LEFT, 1) .. ' ' .. walk(w2, RIGHT, 1)", "w2 w2"},
        {"vertical loop", 1, "row:setLoopFocus(true)", "walk(w3, DOWN, 2) .. ' ' .. walk(w1, UP, 1)", "w1 w2 w3"},
        {"skips a widget without focus", 2, "w2:setFocusEnabled(false)", "walk(w1, RIGHT, 2)", "w3 w3"},
        {"skips a hidden widget", 2, "w2:setVisible(false)", "walk(w3, LEFT, 1)", "w1"},
        {"asked of the layout", 2, "", "row:findNextFocusedWidget(RIGHT, w1):getName()", "w2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets a fresh row, because flags such as the loop, a hidden w2 or a disabled
        // w2 would otherwise leak into the next one. The old row leaves the scene first, then the
        // globals are overwritten.
        ASSERT_EQ(run("if row then row:removeFromParent() end\n"
                      "row = layout('row', " + std::to_string(c.type) + ", scene, 200, 200)\n"
                      "widget('w1', row) widget('w2', row) widget('w3', row)\n" + c.setup),
                  "");
        EXPECT_EQ(run(std::string("return ") + c.walk), quoted(c.expected));
    }
}

// A row [a, column [b1, b2], c] in a 200 x 200 layout: the column's widgets
// are stacked top down, b1 level with a and c.
TEST_F(UiFocusTest, NestedLayoutsPassTheFocusInAndOutAtTheirEdges)
{
    // Here the setup can change the row, the column or the widgets, as it runs after all of them
    // are built and laid out.
    struct Case
    {
        const char* name;
        const char* setup;
        const char* walk;
        const char* expected;
    };
    // A move the column can't serve along its own axis is handed to the row: b1 going right
    // reaches c, and the next step stays on c. The column is normally passed through to b1, but
    // with passing to the child turned off it takes the focus itself, giving "column c". When
    // neither b1 nor b2 can take focus, the column is stepped over in both directions.
    const Case cases[] = {
        {"into the column", "", "walk(a, RIGHT, 1)", "b1"},
        {"along the column", "", "walk(b1, DOWN, 2)", "b2 b2"},
        {"out of the column", "", "walk(b1, RIGHT, 2)", "c c"},
        {"out sideways from below", "", "walk(b2, LEFT, 1)", "a"},
        {"back in at the nearest", "", "walk(c, LEFT, 2)", "b1 a"},
        {"the column loops inside", "column:setLoopFocus(true)", "walk(b2, DOWN, 1) .. ' ' .. walk(b1, UP, 1)",
         "b1 b2"},
        {"the row loops round", "row:setLoopFocus(true)", "walk(c, RIGHT, 2)", "a b1"},
        {"a column that keeps the focus", "column:setPassFocusToChild(false)",
         "walk(a, RIGHT, 2) .. ' ' .. walk(column, LEFT, 1)", "column c a"},
        {"a column with nothing to focus", "b1:setFocusEnabled(false) b2:setFocusEnabled(false)",
         "walk(a, RIGHT, 1) .. ' ' .. walk(c, LEFT, 1)", "c a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No frame is stepped before the walk, so both layouts are made to place their children
        // here; the expected b1 on entering from a or c depends on those positions. The column's
        // 40 x 80 holds exactly two 40 x 40 widgets, one above the other.
        ASSERT_EQ(run(std::string("if row then row:removeFromParent() end\n"
                                  "row = layout('row', 2, scene, 200, 200)\n"
                                  "widget('a', row)\n"
                                  "layout('column', 1, row, 40, 80)\n"
                                  "widget('b1', column) widget('b2', column)\n"
                                  "widget('c', row)\n"
                                  "row:forceDoLayout() column:forceDoLayout()\n") +
                          c.setup),
                  "");
        EXPECT_EQ(run(std::string("return ") + c.walk), quoted(c.expected));
    }
}

// Four widgets in the corners of a 200 x 200 layout, placed by position
// (absolute) or by alignment (relative).
TEST_F(UiFocusTest, PlacedLayoutsGoToTheNearestWidgetThatWay)
{
    // The positions are 140 apart on each axis, so every corner has one neighbour straight across
    // and one straight up or down.
    const std::string absolute = "tl:setPosition({x = 30, y = 170}) tr:setPosition({x = 170, y = 170})\n"
                                 "bl:setPosition({x = 30, y = 30}) br:setPosition({x = 170, y = 30})\n";
    // The same corners expressed as alignments. The order in which pairs visits them doesn't
    // matter, since each widget gets a parameter object of its own.
    const std::string relative =
        "for name, align in pairs({tl = 1, tr = 3, bl = 7, br = 9}) do\n"
        "  local p = ccui.RelativeLayoutParameter:create() p:setAlign(align) _G[name]:setLayoutParameter(p)\n"
        "end\n";
    // The number is the layout type handed to layout(), so each placement script must stay paired
    // with the type that honours it.
    for (const auto& placement : {std::make_pair(0, absolute), std::make_pair(3, relative)}) {
        SCOPED_TRACE(placement.first);
        // The grid is rebuilt for each of the four combinations; moves between corners must come
        // out the same with and without the loop.
        for (bool loop : {false, true}) {
            ASSERT_EQ(run("if grid then grid:removeFromParent() end\n"
                          "grid = layout('grid', " + std::to_string(placement.first) + ", scene)\n"
                          "widget('tl', grid) widget('tr', grid) widget('bl', grid) widget('br', grid)\n" +
                          placement.second + "grid:setLoopFocus(" + (loop ? "true" : "false") + ")"),
                      "");
            // In order: tl right to tr, tl down to bl, tr down to br, br left to bl, bl up to tl.
            EXPECT_EQ(run("return walk(tl, RIGHT, 1) .. ' ' .. walk(tl, DOWN, 1) .. ' ' .. walk(tr, DOWN, 1) .. ' ' .."
                          " walk(br, LEFT, 1) .. ' ' .. walk(bl, UP, 1)"),
                      quoted("tr bl br bl tl"));
            // With the loop, br going right comes round to bl and tl going up comes round to bl;
            // without it both stay where they are.
            EXPECT_EQ(run("return walk(br, RIGHT, 1) .. ' ' .. walk(tl, UP, 1)"), quoted(loop ? "bl bl" : "br tl"))
                << "at an edge: round with the loop, else nowhere";
        }
    }
}

TEST_F(UiFocusTest, RequestFocusTellsTheListenersLoserThenGainer)
{
    // The listener needs a fixed priority other than 0, which the dispatcher reserves for scene
    // graph listeners. The third request goes through findNextFocusedWidget, which only returns
    // w2; focus moves when requestFocus is called on the result.
    ASSERT_EQ(run(R"(
        row = layout('row', 2, scene)
        widget('w1', row) widget('w2', row)
        heard = {}
        local listener = cc.EventListenerFocus:create()
        listener:registerScriptHandler(function(loser, gainer)
            heard[#heard + 1] = (loser and loser:getName() or 'nil') .. '>' .. (gainer and gainer:getName() or 'nil')
        end)
        cc.Director:getInstance():getEventDispatcher():addEventListenerWithFixedPriority(listener, 1)
        w1:requestFocus()
        w1:requestFocus()
        w1:findNextFocusedWidget(RIGHT, w1):requestFocus()
        w2:setFocusEnabled(false)
    )"), "");
    EXPECT_EQ(run("return table.concat(heard, ' ')"), quoted("nil>w1 w1>w2")) << "focusing the focused widget again says nothing";
    // Disabling focus on w2 while it holds the focus neither takes it away nor tells the
    // listeners. The current widget is asked of w1 yet is w2, so the answer doesn't depend on the
    // widget asked.
    EXPECT_EQ(run("return tostring(w2:isFocused()) .. ' ' .. tostring(w1:isFocused()) .. ' ' .. "
                  "w1:getCurrentFocusedWidget():getName()"),
              quoted("true false w2"));
}

// The handlers run on the main state though the coroutine that registered
// them is gone; the listener and its clone each let their own id go when
// they are destroyed.
TEST_F(UiFocusTest, HandlersMadeInAGoneCoroutineAreHeardAndReleasedWithTheirListeners)
{
    // Defines the Lua function functions(), which the next script calls for its starting count, so
    // it must run first.
    run(stored_functions::kDefineCount);
    // Clearing co and collecting before the first requestFocus makes sure the coroutine is gone
    // when the handlers run. focusListeners is global to keep both listeners reachable for the
    // removal below.
    ASSERT_EQ(run(R"(
        row = layout('row', 2, scene)
        widget('w1', row) widget('w2', row)
        heard = {}
        before = functions()
        local dispatcher = cc.Director:getInstance():getEventDispatcher()
        local co = coroutine.create(function()
            local listener = cc.EventListenerFocus:create()
            listener:registerScriptHandler(function(loser, gainer)
                heard[#heard + 1] = (loser and loser:getName() or 'nil') .. '>' .. gainer:getName()
            end)
            focusListeners = {listener, listener:clone()}
            dispatcher:addEventListenerWithFixedPriority(focusListeners[1], 1)
            dispatcher:addEventListenerWithFixedPriority(focusListeners[2], 2)
        end)
        assert(coroutine.resume(co))
        co = nil
        collectgarbage('collect')
        w1:requestFocus()
        w2:requestFocus()
    )"), "");
    // Two listeners hear two changes, so each entry appears twice, and two functions are stored
    // because the clone holds its own. The literal is written out since run joins several results
    // with a comma and quotes only the string.
    EXPECT_EQ(run("return table.concat(heard, ' '), functions() - before"), "\"nil>w1 nil>w1 w1>w2 w1>w2\", 2");
    // Takes away two holders of the listeners: the dispatcher, and the Lua table that names them.
    ASSERT_EQ(run("for _, l in ipairs(focusListeners) do "
                  "cc.Director:getInstance():getEventDispatcher():removeEventListener(l) end "
                  "focusListeners = nil"),
              "");
    // Drops the references still waiting in the autorelease pool, as no frame runs here to drain
    // it; until then the listeners stay alive and their functions stay stored.
    cocos2d::PoolManager::getInstance()->getCurrentPool()->clear();
    // Back to the starting count: both ids were released, the original's and the clone's.
    EXPECT_EQ(run("collectgarbage('collect') return functions() - before"), "0");
}

} // namespace
} // namespace bindingtest
