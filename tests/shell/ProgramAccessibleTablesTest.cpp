// Tables on accessible screens, played through the real program, headless,
// with scripted input: the README's table list walked row by row and page
// by page, each step spoken, and a drag on a cc.TableView over an
// accessible screen, which is the table's and no swipe.

#include "ScriptGuideFixture.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The README's Lua block that holds `marker`.
std::string readmeBlock(const std::string& marker)
{
    std::ifstream in(ORVANE_SOURCE_DIR "/README.md");
    std::stringstream text;
    text << in.rdbuf();
    const std::string readme = text.str();
    for (size_t open = readme.find("```lua\n"); open != std::string::npos; open = readme.find("```lua\n", open)) {
        open += 7;
        const size_t close = readme.find("```", open);
        if (close == std::string::npos)
            break;
        const std::string block = readme.substr(open, close - open);
        if (block.find(marker) != std::string::npos)
            return block;
        open = close + 3;
    }
    return "";
}

// What the program spoke, in order ("[speech] ..." lines).
std::vector<std::string> spoken(const std::string& output)
{
    std::vector<std::string> texts;
    std::istringstream in(output);
    const std::string mark = "[speech] ";
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, mark.size(), mark) == 0)
            texts.push_back(line.substr(mark.size()));
    return texts;
}

class ProgramAccessibleTablesTest : public ScriptGuideTest
{
};

// The README's accessible screen with its table list of 500 names, 20 a
// page, as written: Right walks from the first row to the last across the
// 25 pages, one row a press, the page crossings included; one more Right
// at the end ticks and says the last row again; Left walks back across a
// page crossing.
TEST_F(ProgramAccessibleTablesTest, ReadmeTableListWalksItsRowsAndPagesEachStepSpoken)
{
    const std::string screen = readmeBlock("layer:RegisterScreenHandler(");
    const std::string table = readmeBlock("view:SetPageInfo(");
    ASSERT_FALSE(screen.empty());
    ASSERT_FALSE(table.empty());
    // A press a frame.
    constexpr int kRights = 501, kLefts = 21;
    input = "wait 3\n";
    for (int i = 0; i < kRights; ++i)
        input += "key Right\nwait 1\n";
    for (int i = 0; i < kLefts; ++i)
        input += "key Left\nwait 1\n";
    const ChildRun result = run(R"lua(
        w, h = 480, 320
        names = {}
        for i = 1, 500 do names[i] = 'Name' .. i end
        function start() end
        function choose() end
        function sayWhere() end
        function goBack() end
        scene = cc.Scene:create()
        )lua" + screen + table + R"lua(
        cc.Director:getInstance():runWithScene(scene)
        cc.Director:getInstance():getScheduler():scheduleScriptFunc(function()
            report('page', view:GetCurrentPage())
        end, 0, false)
    )lua",
                                3 * (kRights + kLefts) + 10);
    ASSERT_EQ(result.exitCode(), 0) << result.errors;
    std::vector<std::string> expected;
    for (int i = 1; i <= 500; ++i)
        expected.push_back("Name" + std::to_string(i));
    expected.push_back("Name500");
    for (int i = 499; i >= 479; --i)
        expected.push_back("Name" + std::to_string(i));
    EXPECT_EQ(spoken(result.output), expected);
    EXPECT_EQ(results["page"], "24");
}

// A leaderboard (a cc.TableView over the middle of the lower half, where
// the scripted swipes run) on an accessible screen: a swipe up on it scrolls
// the table and neither moves nor speaks the screen's focus; a swipe right
// beside it is the screen's and speaks its first item.
TEST_F(ProgramAccessibleTablesTest, TableViewDragOnAnAccessibleScreenScrollsTheTableAndLeavesTheFocus)
{
    input = "wait 3\nswipe up lower\nwait 3\nmousemove 320 240\nmousedown\nmousemove 380 240\nmousemove 440 240\n"
            "mousemove 470 240\nmouseup\nwait 3\n";
    const ChildRun result = run(R"lua(
        local scene = cc.Scene:create()
        local layer = InteractiveClass.GesturesBaseLayer:create()
        layer:SetTouchesListener(true)
        layer:SetGesturesEnable(true)
        layer:SpiltScreenRegion({x = 0, y = 0, width = 480, height = 320})
        layer:RegisterScreenHandler(function() layer:SoundNextText() end, function() layer:SoundPreText() end,
                                    function() layer:SoundPreText() end, function() layer:SoundNextText() end, 1)
        for _, text in ipairs({'A', 'B', 'C'}) do layer:PushElement(0, text, 1, 0, 0, 0, 1) end
        scene:addChild(layer)
        layer:setTouchMode(1)
        layer:setTouchEnabled(true)

        local board = cc.TableView:create({width = 120, height = 150})
        board:setPosition({x = 180, y = 10})
        board:setDirection(1)
        board:setVerticalFillOrder(0)
        board:registerScriptHandler(function() return 40, 120 end, 6)
        board:registerScriptHandler(function(view, index)
            return view:dequeueCell() or cc.TableViewCell:create()
        end, 7)
        board:registerScriptHandler(function() return 50 end, 8)
        board:reloadData()
        scene:addChild(board)
        local top = board:getContentOffset().y
        cc.Director:getInstance():runWithScene(scene)
        cc.Director:getInstance():getScheduler():scheduleScriptFunc(function()
            report('scrolled', board:getContentOffset().y ~= top)
        end, 0, false)
    )lua",
                                30);
    ASSERT_EQ(result.exitCode(), 0) << result.errors;
    EXPECT_EQ(results["scrolled"], "true");
    EXPECT_EQ(spoken(result.output), std::vector<std::string>{"A"}) << "the table's drag moved no focus";
}

} // namespace
