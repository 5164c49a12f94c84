// A screen built by a script: a paged list of 45 players walked with swipes
// and arrow keys through the director's event dispatcher, in gesture mode.

#include "TablesFixture.h"

#include "engine/2d/EventDispatcher.h"
#include "engine/base/EventKeyboard.h"
#include "game/services/GestureMode.h"
#include "platform/Hooks.h"

namespace {

using cocos2d::Vec2;

constexpr int kRightArrow = 27;
constexpr int kLeftArrow = 26;
constexpr int kVkLeft = 0x25;
constexpr int kVkRight = 0x27;

const char* const kScreenScript = R"(
log = {}
function CheckListReloadState() log[#log + 1] = 'check' end
screen = InteractiveClass.GesturesBaseLayer:create()
screen:SetTouchesListener(true)
listId = screen:PushElement(0, 'Players', 1, 0, 4, 0, 1)

local function showPage(first, last)
  log[#log + 1] = 'page ' .. first .. '-' .. last
  screen:ClearTable(1)
  for i = first, last do screen:PushElement(listId, 'Player ' .. i, 1, 0, 3, 0, 1) end
end
local function turned(page, count) log[#log + 1] = 'turned ' .. page .. '/' .. count end

view = FingerGestures.GesturesPageTableView:create(screen, {width = 960, height = 400}, {x = 0, y = 100})
view:registerPageHandler(showPage, turned)
view:registerTableHandler(function() end, function(reuse, idx, data) return reuse or newTableViewCell() end)

local none = function() end
screen:RegisterScreenHandler(function(layer) layer:SoundNextText() end,
                             function(layer) layer:SoundPreText() end, none, none, 1)
view:SetPageInfo(screen, {width = 960, height = 40}, 1, 45, 20)
screen:JumpToLayer(-1, -1, 1)
)";

class PagedListScenario : public TablesTest
{
protected:
    void SetUp() override
    {
        TablesTest::SetUp();
        SetGesturesMode(true);
        ASSERT_EQ(run(kScreenScript), "");
        screen = nativeOf<GesturesBaseLayer>("screen");
        screen->addChild(nativeOf<GesturesPageTableView>("view"));
        screen->setTouchMode(cocos2d::Touch::DispatchMode::ONE_BY_ONE);
        screen->setTouchEnabled(true);
        scene->addChild(screen);
        settle();
    }

    // Lets the page view finish scrolling (and report the turn).
    void settle() { frames(20); }

    // A horizontal swipe across the lower half of the screen.
    void swipe(float dx)
    {
        Finger finger;
        finger.swipe(Vec2(480.0f, 600.0f), Vec2(dx, 0.0f), 3);
    }

    void press(int code, int virtualKey)
    {
        platform::setKeyDown(virtualKey, true);
        cocos2d::EventKeyboard event(static_cast<cocos2d::EventKeyboard::KeyCode>(code), true);
        director->getEventDispatcher()->dispatchEvent(&event);
        platform::setKeyDown(virtualKey, false);
    }

    std::vector<std::string> scriptLog()
    {
        std::vector<std::string> lines;
        const int count = std::stoi(eval("#log"));
        for (int i = 1; i <= count; ++i)
            lines.push_back(eval("log[" + std::to_string(i) + "]"));
        return lines;
    }

    GesturesBaseLayer* screen = nullptr;
};

TEST_F(PagedListScenario, WalksAcrossPagesWithSwipesAndKeys)
{
    EXPECT_EQ(scriptLog(), (std::vector<std::string>{"page 1-20", "turned 1/3"}));
    std::vector<std::string> expected;

    swipe(100.0f);
    swipe(100.0f);
    for (int i = 3; i <= 20; ++i)
        press(kRightArrow, kVkRight);
    for (int i = 1; i <= 20; ++i)
        expected.push_back("Player " + std::to_string(i));
    ASSERT_EQ(spokenTexts(), expected);
    const int edgesBefore = edgeSoundCount();

    // Past the last player of page 1: page 2 comes, and the same step
    // speaks its first player.
    press(kRightArrow, kVkRight);
    settle();
    EXPECT_EQ(nativeOf<GesturesPageTableView>("view")->GetCurrentPage(), 2);
    swipe(100.0f);
    expected.insert(expected.end(), {"Player 21", "Player 22"});

    // Back before the first player of page 2: page 1 comes, and the same
    // step speaks its last player; the walk goes on from there.
    press(kLeftArrow, kVkLeft);
    swipe(-100.0f);
    settle();
    swipe(-100.0f);
    expected.insert(expected.end(), {"Player 21", "Player 20", "Player 19"});

    EXPECT_EQ(spokenTexts(), expected);
    EXPECT_EQ(edgeSoundCount(), edgesBefore) << "no list end was reached";
    EXPECT_EQ(scriptLog(), (std::vector<std::string>{"page 1-20", "turned 1/3", "page 21-40", "check", "turned 2/3",
                                                     "page 1-20", "turned 1/3"}));
    EXPECT_EQ(nativeOf<GesturesPageTableView>("view")->GetCurrentPage(), 1);
}

TEST_F(PagedListScenario, LastPageHoldsTheRemainder)
{
    ASSERT_EQ(run("view:turnSpecifyPage(3)"), "");
    settle();
    for (int i = 0; i < 7; ++i)
        press(kRightArrow, kVkRight);
    const std::vector<std::string> spoken = spokenTexts();
    ASSERT_EQ(spoken.size(), 7u);
    EXPECT_EQ(spoken.front(), "Player 41");
    EXPECT_EQ(spoken[4], "Player 45");
    // At the end of the last page no page follows: the last player again.
    EXPECT_EQ(spoken.back(), "Player 45");
    EXPECT_EQ(nativeOf<GesturesPageTableView>("view")->GetCurrentPage(), 3);
}

} // namespace
