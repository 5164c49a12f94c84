// The shell's window procedure, menus and application events on a headless
// window: the console toggle, copy data, the shutdown on close and destroy,
// menu commands (zoom, size, orientation, refresh, exit), dropped folders,
// and the start-up's frame, DPI and position rules.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/2d/Director.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/GLView.h"
#include "game/memcomm/NetworkCommunicate.h"
#include "game/services/PlatformAdaptManage.h"
#include "gestures/GesturesEventDispatcher.h"
#include "platform/Hooks.h"
#include "platform/Process.h"
#include "platform/ProgramPaths.h"
#include "platform/window/HeadlessWindow.h"
#include "platform/window/KeyMap.h"
#include "platform/window/LogConsole.h"
#include "shell/AppDelegate.h"
#include "shell/FileUtilsState.h"
#include "shell/SimulatorWin.h"
#include "shell/player/PlayerMenuServiceWin.h"
#include "shell/player/PlayerProtocol.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

using namespace platform::window;

namespace {

// Set as the program's own path for every ShellTest and used as argument zero in the launch tests.
// The restart tests expect this exact path back as the program to start.
const char* const kProgram = "/opt/velmora/Orvane";

// Read in binary so that line endings are compared as they were written. A file that cannot be
// opened gives an empty string.
std::string readShellFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Gives null if the service is of another type. The menus exist only once a window has been
// opened, so call open() before using this or the helpers below.
player::PlayerMenuServiceWin* menus()
{
    return dynamic_cast<player::PlayerMenuServiceWin*>(player::PlayerProtocol::getInstance()->getMenuService());
}

player::PlayerMenuItem* item(const std::string& id)
{
    return menus()->getItem(id);
}

// A null item counts as unchecked.
bool checked(const std::string& id)
{
    return item(id) && item(id)->isChecked();
}

// The whole line has to be equal; a line that merely contains the text is not counted.
int countLines(const LogCapture& log, const std::string& text)
{
    int count = 0;
    for (const std::string& line : log.lines())
        count += line == text;
    return count;
}

// A shell with a headless window, set up as start-up would but without
// entering the main loop. The window procedure reaches it as the singleton.
class ShellTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The starter is shared with the fixture so that tests can read back the starts that menu
        // commands asked for. It has to be in place before the first click.
        starter = std::make_shared<platform::RecordingProcessStarter>();
        platform::setProcessStarter(starter);
        platform::setProgramFileOverride(kProgram);
        SimulatorWin::setInstance(&shell);
    }
    void TearDown() override
    {
        // The singleton is a plain pointer to the fixture's member, so it is cleared before that
        // member is destroyed.
        SimulatorWin::setInstance(nullptr);
        // The player the window made is the process's from then on; the
        // program's later tests start without one, as a fresh process does.
        delete player::PlayerProtocol::getInstance();
        // The director holds the view and the ending flag that quitting() reads; without this the
        // next test would begin with a director that is already ending.
        cocos2d::Director::destroyInstance();
        platform::setProcessStarter(nullptr);
        platform::setProgramFileOverride("");
    }

    // Opens the window with `dpi`, then the menus and the procedure; an outer
    // procedure records what reaches the window afterwards.
    HeadlessWindow& open(int dpi = 96)
    {
        // The shell takes ownership of the window, so a reference is taken before the move for the
        // tests to use.
        auto window = std::make_unique<HeadlessWindow>(dpi);
        HeadlessWindow& headless = *window;
        // Set before the window is opened. The zoom test relies on this number: it expects a
        // height of 320 + 19.
        headless.setMenuBarHeight(19);
        shell.setWindow(std::move(window));
        shell.openWindow();
        shell.finishWindow();
        // Installed last, so the messages of opening itself are not in seen. The shell's own
        // procedure is kept in previous and still handles each message; the wrapper only notes the
        // id first.
        previous = headless.setWindowProc([this](Window& w, const Message& m) {
            seen.push_back(m.id);
            return previous(w, m);
        });
        return headless;
    }

    // Sends the item's command to the window procedure directly, as choosing it in the menu would.
    // An id without a usable item fails the test and returns 0 instead of crashing.
    intptr_t click(const std::string& id)
    {
        auto* win = dynamic_cast<player::PlayerMenuItemWin*>(item(id));
        EXPECT_NE(win, nullptr) << id;
        return win ? shell.window()->sendMessage(Message::make(msg::kCommand, win->getCommandId())) : 0;
    }

    // No main loop runs in these tests, so a request to quit is seen only as the director's ending
    // state.
    bool quitting() const { return cocos2d::Director::getInstance()->isEnding(); }

    // Declared before the shell, so it is constructed first and destroyed after it.
    FileUtilsState fileState;
    SimulatorWin shell;
    std::shared_ptr<platform::RecordingProcessStarter> starter;
    WindowProc previous;
    std::vector<unsigned> seen;
};

} // namespace

// ---- console, copy data, close -----------------------------------------------------------

TEST_F(ShellTest, F3TogglesAnExistingConsoleAndFocusesTheWindowWhenShowing)
{
    HeadlessWindow& window = open();
    window.injectKey(vk::F3, cocos2d::EventKeyboard::KeyCode::KEY_F3, true);
    window.injectKey(vk::F3, cocos2d::EventKeyboard::KeyCode::KEY_F3, false);
    EXPECT_EQ(window.focusCount(), 0) << "no console: nothing happens";

    // From here F3 has a console to act on. It starts hidden, since the first press is expected to
    // show it.
    shell.setConsole(std::make_unique<LogConsole>());
    shell.console()->allocate();
    window.injectKey(vk::F3, cocos2d::EventKeyboard::KeyCode::KEY_F3, true);
    EXPECT_TRUE(shell.console()->isVisible());
    EXPECT_EQ(window.focusCount(), 1);
    // Held, the key repeats: the console stays as the keystroke left it.
    for (int i = 0; i < 3; ++i)
        window.injectKey(vk::F3, cocos2d::EventKeyboard::KeyCode::KEY_F3, true, true);
    EXPECT_TRUE(shell.console()->isVisible());
    // The release ends the keystroke, so the next press is a new one and toggles again.
    window.injectKey(vk::F3, cocos2d::EventKeyboard::KeyCode::KEY_F3, false);
    window.injectKey(vk::F3, cocos2d::EventKeyboard::KeyCode::KEY_F3, true);
    EXPECT_FALSE(shell.console()->isVisible());
    // Still 1: hiding the console does not move the focus, only showing it does.
    EXPECT_EQ(window.focusCount(), 1);
}

TEST_F(ShellTest, CopyDataOneAppendsALineEndingAtTheFirstNulOrTheBlockEnd)
{
    TempDir dir;
    HeadlessWindow& window = open();
    window.sendMessage(Message::copyDataMessage(1, "ignored", 7)); // no log file yet
    shell.openLogFile(dir.file("debug.log"));
    // The size is 12 bytes: 5 letters, the NUL and 6 more letters. The line ends at the NUL, so
    // only "first" is logged.
    window.sendMessage(Message::copyDataMessage(1, "first\0hidden", 12));
    // There is no NUL within the 6 bytes given, so the block's size ends the text after "second".
    window.sendMessage(Message::copyDataMessage(1, "second line!", 6));
    // An empty block still writes its line ending, which is the bare newline at the end of the
    // expected text.
    window.sendMessage(Message::copyDataMessage(1, "", 0));
    EXPECT_EQ(readShellFile(dir.file("debug.log")), "first\nsecond\n\n");
    EXPECT_FALSE(quitting());
    shell.openLogFile("");
}

TEST_F(ShellTest, CopyDataTwoCloseAndDestroyRunTheShutdownStepsThenQuit)
{
    HeadlessWindow& window = open();
    AppDelegate delegate;
    // The delegate is what makes closing run the shutdown steps; the next test shows the same
    // close without one.
    shell.setAppDelegate(&delegate);
    window.setAcceptDrops(true);
    // Called for its effect: it creates the client, so that the shutdown has something to end.
    NetworkCommunicate::getInstance();
    CPlatformAdaptManage::GetInstance()->InstallHooks();
    const uint64_t thread = platform::currentThreadId();
    // Hooks are counted per thread. Without one installed here, the zero expected after the
    // shutdown would prove nothing.
    ASSERT_GT(platform::hookCount(thread), 0);
    LogCapture log;

    // Copy data 2 shuts down the services and asks to quit, but leaves the window itself standing.
    // Only the close below destroys it.
    window.sendMessage(Message::copyDataMessage(2, "x", 1));
    EXPECT_FALSE(NetworkCommunicate::hasInstance());
    EXPECT_EQ(platform::hookCount(thread), 0);
    EXPECT_FALSE(window.acceptsDrops());
    EXPECT_TRUE(quitting());
    EXPECT_FALSE(window.isDestroyed());

    window.injectClose(); // close, then destroy: twice more, with nothing left to end
    // Three messages reach the shutdown, yet its line is logged once, because the later two find
    // no client left.
    EXPECT_EQ(countLines(log, "-----shutdownGameServices----"), 1);
    // A client started again is ended, and said, by the next run.
    NetworkCommunicate::getInstance();
    shutdownGameServices();
    EXPECT_EQ(countLines(log, "-----shutdownGameServices----"), 2);
    EXPECT_FALSE(NetworkCommunicate::hasInstance());
    EXPECT_FALSE(NetworkCommunicate::hasInstance());
    EXPECT_TRUE(window.isDestroyed());
    // The order matters: closing sends the close message first and the destroy message after it.
    EXPECT_EQ(seen, (std::vector<unsigned>{msg::kCopyData, msg::kClose, msg::kDestroy}));
    shell.setAppDelegate(nullptr);
}

// The shutdown steps hang on the delegate, while the request to quit does not.
TEST_F(ShellTest, WithoutADelegateCloseOnlyQuits)
{
    HeadlessWindow& window = open();
    LogCapture log;
    window.injectClose();
    EXPECT_EQ(countLines(log, "-----shutdownGameServices----"), 0);
    EXPECT_TRUE(quitting());
}

// ---- menus ----------------------------------------------------------------------------------

TEST_F(ShellTest, MenusStartWithTheCurrentSizeOrientationAndZoomChecked)
{
    // Size and zoom are set before open(), because the menus take their check marks from the
    // configuration when they are made.
    shell.config().setFrameSize(cocos2d::Size(1136, 640));
    shell.config().setFrameScale(0.8f);
    open();
    EXPECT_TRUE(checked("VIEWSIZE_ITEM_MENU_2"));
    EXPECT_FALSE(checked("VIEWSIZE_ITEM_MENU_1"));
    EXPECT_TRUE(checked("DIRECTION_LANDSCAPE_MENU"));
    EXPECT_FALSE(checked("DIRECTION_PORTRAIT_MENU"));
    EXPECT_TRUE(checked("VIEW_SCALE_MENU_100")) << "80% checks the 100% item";
    EXPECT_EQ(item("VIEW_SCALE_MENU_50")->getTitle(), "Zoom Out (50%)");
    EXPECT_EQ(item("REFRESH_MENU_SEP")->getTitle(), "-");
    EXPECT_EQ(shell.window()->title(), "Velmora");
}

TEST_F(ShellTest, ZoomItemsSetTheZoomMoveTheCheckAndResizeTheWindow)
{
    HeadlessWindow& window = open();
    const WindowRect before = window.rect();
    // The numbers below follow from this width: at 50% the 960x640 frame becomes 480x320.
    ASSERT_EQ(before.width(), 960);

    click("VIEW_SCALE_MENU_50");
    EXPECT_FLOAT_EQ(cocos2d::Director::getInstance()->getOpenGLView()->getFrameZoomFactor(), 0.5f);
    EXPECT_FLOAT_EQ(shell.config().getFrameScale(), 0.5f);
    EXPECT_TRUE(checked("VIEW_SCALE_MENU_50"));
    EXPECT_FALSE(checked("VIEW_SCALE_MENU_100"));
    EXPECT_EQ(window.rect().left, before.left);
    EXPECT_EQ(window.rect().width(), 480);
    EXPECT_EQ(window.rect().height(), 320 + 19) << "the height gains a menu-bar row";
    // The resize ends in a move message, which the second half of the test uses as the sign that
    // something happened.
    EXPECT_EQ(seen.back(), msg::kMove);
    EXPECT_FALSE(quitting());

    const WindowRect after = window.rect();
    // Cleared so that only the second click is recorded. A resize would add a move message after
    // the command and might add another menu-bar row to the height.
    seen.clear();
    click("VIEW_SCALE_MENU_50"); // the checked item: nothing
    EXPECT_EQ(window.rect().height(), after.height());
    EXPECT_EQ(seen, (std::vector<unsigned>{msg::kCommand}));
}

TEST_F(ShellTest, SizeItemRestartsWithTheSizeTurnedToTheFrameAndTheExactArguments)
{
    // Given without a trailing slash; the arguments below carry it with one. The entry and the
    // writable path were not set and come out as the work folder.
    shell.config().setWorkDir("/tmp/proj");
    HeadlessWindow& window = open();
    // Moved away from its opening place, so that -position can only come from the window's current
    // rectangle.
    window.move(300, 200, 960, 640, false);

    click("VIEWSIZE_ITEM_MENU_2");

    const auto starts = starter->starts();
    // Stops the test here if nothing was started, since the first entry is read next.
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].program, kProgram);
    // The whole list is compared, so order, spelling and number of arguments are all fixed by this
    // test.
    EXPECT_EQ(starts[0].arguments,
              (std::vector<std::string>{"-workdir", "/tmp/proj/", "-entry", "/tmp/proj/", "-writable-path", "/tmp/proj/",
                                        "-resolution", "1136x640", "-console", "enable", "-position", "300,200"}));
    EXPECT_TRUE(quitting());
}

TEST_F(ShellTest, SizeItemInAPortraitFrameKeepsThePortraitSides)
{
    // A portrait frame, set before the menus are made. The item chosen below stands for 1136x640,
    // and its sides are swapped to 640x1136 to keep the frame upright.
    shell.config().setFrameSize(cocos2d::Size(640, 960));
    open();
    click("VIEWSIZE_ITEM_MENU_2");
    ASSERT_EQ(starter->starts().size(), 1u);
    EXPECT_FLOAT_EQ(shell.config().getFrameSize().width, 640);
    EXPECT_FLOAT_EQ(shell.config().getFrameSize().height, 1136);
}

TEST_F(ShellTest, OrientationAboutExitAndRefreshItems)
{
    shell.config().setFrameSize(cocos2d::Size(640, 960));
    HeadlessWindow& window = open();

    click("DIRECTION_PORTRAIT_MENU"); // checked: nothing
    click("ABOUT_MENUITEM");
    // The upper 16 bits of a command are 0 for a menu choice. Here they are 1, so the command is
    // not taken for an item even though its lower half is a plain id, 4097.
    window.sendMessage(Message::make(msg::kCommand, 0x10000 | 4097)); // a notification, not a menu
    window.sendMessage(Message::make(msg::kSysCommand, 0xF120));       // no item of ours
    // Covers the four messages above at once: none of them may start a program or quit.
    EXPECT_TRUE(starter->starts().empty());
    EXPECT_FALSE(quitting());

    // The orientation that is not checked takes effect through a restart, so a start is recorded
    // and this run quits.
    click("DIRECTION_LANDSCAPE_MENU");
    ASSERT_EQ(starter->starts().size(), 1u);
    EXPECT_TRUE(shell.config().isLandscape());
    EXPECT_TRUE(quitting());
}

TEST_F(ShellTest, RefreshStartsAtTheWindowPositionAndExitOnlyQuits)
{
    HeadlessWindow& window = open();
    window.move(120, 80, 960, 640, false);
    // Exit goes first, while nothing else has asked to quit, so the ending state seen here is its
    // own doing.
    click("EXIT_MENU");
    EXPECT_TRUE(starter->starts().empty());
    EXPECT_TRUE(quitting());

    click("REFRESH_MENU");
    ASSERT_EQ(starter->starts().size(), 1u);
    const std::vector<std::string> args = starter->starts()[0].arguments;
    // The last two arguments are read by counting back from the end, which needs at least two.
    ASSERT_GE(args.size(), 2u);
    EXPECT_EQ(args[args.size() - 2], "-position");
    EXPECT_EQ(args.back(), "120,80");
}

TEST_F(ShellTest, ListenersKeepWorkingAfterTheLaunchReplacesTheDispatcher)
{
    open();
    // Replaces the dispatcher that was in place when the window and menus were set up. The exit
    // item must still be heard, so its listener may not depend on the old one.
    auto* dispatcher = new CGesturesEventDispatcher();
    cocos2d::Director::getInstance()->setEventDispatcher(dispatcher);
    // The director holds its own reference once the dispatcher is set, so the one from new is
    // given up here.
    dispatcher->release();
    click("EXIT_MENU");
    EXPECT_TRUE(quitting());
}

// ---- dropped folders ------------------------------------------------------------------------

TEST_F(ShellTest, DroppedFolderWithConfigReconfiguresTheProjectWithoutRestart)
{
    TempDir with;
    TempDir without;
    with.write("config.json", "{\"init_cfg\":{\"entry\":\"src/start.lua\",\"isLandscape\":true}}");
    HeadlessWindow& window = open();
    window.setAcceptDrops(true);
    const std::string before = shell.config().getWorkDir();

    // The folder without a config.json comes first, so the drop changes nothing even though the
    // second folder would qualify.
    window.injectDrop({without.path(), with.path()});
    EXPECT_EQ(shell.config().getWorkDir(), before) << "only the first path counts";

    // The same two folders the other way round: now the first has a config.json, and the entry in
    // it is resolved against that folder.
    window.injectDrop({with.path(), without.path()});
    EXPECT_EQ(LaunchConfig::toNativePath(shell.config().getWorkDir()), with.path() + "/");
    EXPECT_EQ(LaunchConfig::toNativePath(shell.config().getEntryFile()), with.path() + "/src/start.lua");
    EXPECT_EQ(LaunchConfig::toNativePath(shell.config().getWritablePath()), with.path() + "/");
    const auto paths = cocos2d::FileUtils::getInstance()->getSearchPaths();
    ASSERT_GE(paths.size(), 2u);
    // Only the start of the path is compared, so the entry may be the dropped folder or something
    // below it.
    EXPECT_EQ(paths[1].rfind(with.path(), 0), 0u) << paths[1];
    // The project is changed in place: no new program is started and this one keeps running.
    EXPECT_TRUE(starter->starts().empty());
    EXPECT_FALSE(quitting());
}

// ---- start-up rules ---------------------------------------------------------------------------

TEST(ShellStartupRules, ScreenScaleByDpi)
{
    // Each step is tested at its first value and just below it. The factors are the DPI over 96 at
    // the steps, 120 / 96 = 1.25 and 144 / 96 = 1.5, held until the next step and capped at 2.
    const std::pair<int, float> table[] = {{96, 1.0f},   {119, 1.0f}, {120, 1.25f}, {143, 1.25f},
                                           {144, 1.5f},  {191, 1.5f}, {192, 2.0f},  {400, 2.0f}};
    for (const auto& row : table)
        EXPECT_FLOAT_EQ(SimulatorWin::screenScaleForDpi(row.first), row.second) << row.first;
}

TEST_F(ShellTest, DpiZoomsTheFrameOrWithRetinaEnlargesIt)
{
    for (int dpi : {96, 119, 120, 143, 144, 191, 192}) {
        for (bool retina : {false, true}) {
            SCOPED_TRACE(std::to_string(dpi) + (retina ? " retina" : ""));
            // A new shell for each combination, made the singleton while its window opens and
            // swapped back before it goes out of scope.
            SimulatorWin fresh;
            SimulatorWin::setInstance(&fresh);
            fresh.config().setRetinaDisplay(retina);
            fresh.setWindow(std::make_unique<HeadlessWindow>(dpi));
            fresh.openWindow();
            const float scale = SimulatorWin::screenScaleForDpi(dpi);
            cocos2d::GLView* view = cocos2d::Director::getInstance()->getOpenGLView();
            // Both ways give a window of the same size. At 120 DPI the width is 1200: a 960 frame
            // zoomed by 1.25, or with retina a 1200 frame at zoom 1.
            EXPECT_FLOAT_EQ(view->getFrameZoomFactor(), retina ? 1.0f : scale);
            EXPECT_FLOAT_EQ(view->getFrameSize().width, retina ? 960 * scale : 960);
            EXPECT_EQ(fresh.window()->rect().width(), static_cast<int>(960 * scale));
            SimulatorWin::setInstance(&shell);
            // The director would otherwise carry this round's view and zoom into the next one.
            cocos2d::Director::destroyInstance();
        }
    }
}

TEST_F(ShellTest, AWindowLargerThanTheScreenIsShrunkToFitKeepingItsShape)
{
    // The zoom is the smallest of the DPI factor 2, the width over 960 and the height over 640.
    // The first row gives 800 / 640 = 1.25, the last 1000 / 960 = 1.0417.
    const struct
    {
        int screenWidth, screenHeight;
        float zoom;
    } cases[] = {
        {1280, 800, 1.25f},   // 960x640 at 2.0 is 1920x1280: the height limits
        {3000, 2000, 2.0f},   // fits as it is
        {1000, 2000, 1.0417f}, // the width limits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.screenWidth) + "x" + std::to_string(c.screenHeight));
        SimulatorWin fresh;
        SimulatorWin::setInstance(&fresh);
        auto window = std::make_unique<HeadlessWindow>(192);
        // The work area has to be known before the window opens, because the fitting happens then.
        window->setScreenWorkArea(c.screenWidth, c.screenHeight);
        fresh.setWindow(std::move(window));
        fresh.openWindow();
        cocos2d::GLView* view = cocos2d::Director::getInstance()->getOpenGLView();
        // The table holds rounded values such as 1.0417, hence the tolerance.
        EXPECT_NEAR(view->getFrameZoomFactor(), c.zoom, 1e-3);
        // Shrinking changes only the zoom; the frame the game draws in keeps its size.
        EXPECT_FLOAT_EQ(view->getFrameSize().width, 960);
        EXPECT_LE(fresh.window()->rect().width(), c.screenWidth);
        EXPECT_LE(fresh.window()->rect().height(), c.screenHeight);
        SimulatorWin::setInstance(&shell);
        cocos2d::Director::destroyInstance();
    }
}

TEST_F(ShellTest, ARestartedWindowIsPlacedInsideTheScreensWorkArea)
{
    // The View menu's iPad size restarts at the old place: 1024x768 at (300, 200)
    // on a 1280x800 work area would run past its bottom and right.
    const struct
    {
        float x, y;
        int screenWidth, screenHeight;
        int left, top;
        // Rows that leave these out have a work area starting at (0, 0). In the last row the
        // limits are 48 + 1232 - 1024 = 256 for the left edge and 32 + 768 - 768 = 32 for the top.
        int workLeft = 0, workTop = 0; // where panels on the left and top end
    } cases[] = {
        {300, 200, 1280, 800, 256, 32},
        {10, 20, 1280, 800, 10, 20},     // fits: stays where it was
        {-50, 900, 1280, 800, 0, 32},    // off the top left and the bottom
        {300, 200, 0, 0, 300, 200},      // no screen known: as given
        {300, 200, 1280, 768, 256, 32, 0, 32},  // a panel on top: the window ends at the screen's bottom
        {10, 5, 1232, 768, 48, 32, 48, 32},     // under the panels on the left and top
        {2000, 900, 1232, 768, 256, 32, 48, 32}, // past the bottom right of a work area not at (0, 0)
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " in " + std::to_string(c.screenWidth) + "x" +
                     std::to_string(c.screenHeight) + " at " + std::to_string(c.workLeft) + "," +
                     std::to_string(c.workTop));
        SimulatorWin fresh;
        SimulatorWin::setInstance(&fresh);
        fresh.config().setFrameSize(cocos2d::Size(1024, 768));
        fresh.config().setWindowOffset(cocos2d::Vec2(c.x, c.y));
        auto window = std::make_unique<HeadlessWindow>();
        window->setScreenWorkArea(c.screenWidth, c.screenHeight, c.workLeft, c.workTop);
        fresh.setWindow(std::move(window));
        fresh.openWindow();
        EXPECT_EQ(fresh.window()->rect().left, c.left);
        EXPECT_EQ(fresh.window()->rect().top, c.top);
        // With no screen known there are no edges to stay inside, and the window stays at the
        // place it was given.
        if (c.screenWidth > 0) {
            EXPECT_LE(fresh.window()->rect().right, c.workLeft + c.screenWidth);
            EXPECT_LE(fresh.window()->rect().bottom, c.workTop + c.screenHeight);
        }
        SimulatorWin::setInstance(&shell);
        cocos2d::Director::destroyInstance();
    }
}

TEST_F(ShellTest, WindowMovesToTheOffsetOnlyWhenBothCoordinatesAreSet)
{
    // A coordinate of 0 counts as not set, so one zero is enough to leave the window at its
    // opening place, (64, 64).
    const struct
    {
        float x, y;
        int left, top;
    } cases[] = {{0, 300, 64, 64}, {300, 0, 64, 64}, {300, 200, 300, 200}};
    for (const auto& c : cases) {
        SimulatorWin fresh;
        fresh.config().setWindowOffset(cocos2d::Vec2(c.x, c.y));
        fresh.setWindow(std::make_unique<HeadlessWindow>());
        fresh.openWindow();
        EXPECT_EQ(fresh.window()->rect().left, c.left);
        EXPECT_EQ(fresh.window()->rect().top, c.top);
        EXPECT_EQ(fresh.window()->rect().width(), 960);
        cocos2d::Director::destroyInstance();
    }
}

TEST_F(ShellTest, LaunchConfigFromTheCommandLine)
{
    TempDir project;
    project.write("config.json",
                  "{\"init_cfg\":{\"width\":640,\"height\":960,\"isLandscape\":false,\"entry\":\"main.lua\"}}");
    char cwd[4096];
    // The expected work folders below are built from the current directory, so the test cannot go
    // on without it.
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);

    {   // One argument: it is the work folder, whatever it is.
        SimulatorWin single;
        // The first entry is the program itself, so this is a command line with one argument.
        single.setArguments({kProgram, "-landscape"});
        single.buildLaunchConfig();
        EXPECT_TRUE(single.config().isLandscape());
        // The leading dash does not make it an option: it is joined to the current directory like
        // any relative path and gets a trailing slash.
        EXPECT_EQ(LaunchConfig::toNativePath(single.config().getWorkDir()), std::string(cwd) + "/-landscape/");
        // The kind of debugger depends on the form of the command line: a lone argument selects
        // this one, while the options in the last block give none.
        EXPECT_EQ(single.config().getDebuggerKind(), LaunchConfig::kDebuggerCodeIDE);
    }
    {   // A first argument starting with "/" is where config.json is read.
        SimulatorWin byFolder;
        byFolder.setArguments({kProgram, project.path()});
        byFolder.buildLaunchConfig();
        EXPECT_TRUE(byFolder.config().isPortrait());
        // This height, like the portrait orientation, comes from the config.json written above, as
        // does the entry, which is resolved against the project folder.
        EXPECT_FLOAT_EQ(byFolder.config().getFrameSize().height, 960);
        EXPECT_EQ(LaunchConfig::toNativePath(byFolder.config().getEntryFile()), project.path() + "/main.lua");
    }
    {   // Options as given; a relative work folder is made absolute; UTF-8 kept.
        SimulatorWin options;
        // The work folder is not created by the test, so making it absolute may not depend on its
        // being there.
        options.setArguments({kProgram, "-workdir", "游戏/关卡", "-resolution", "800x600", "-scale", "0.5"});
        options.buildLaunchConfig();
        EXPECT_EQ(LaunchConfig::toNativePath(options.config().getWorkDir()), std::string(cwd) + "/游戏/关卡/");
        EXPECT_FLOAT_EQ(options.config().getFrameSize().width, 800);
        EXPECT_FLOAT_EQ(options.config().getFrameScale(), 0.5f);
        EXPECT_EQ(options.config().getDebuggerKind(), LaunchConfig::kDebuggerNone);
    }
}
