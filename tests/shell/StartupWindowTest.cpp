// The window layer: procedure chain, close then destroy, keys through the
// hook chain and the key-state table, touches at the view's zoom, drops,
// scripted input, and the SDL back end on SDL's offscreen driver.

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/2d/Director.h"
#include "engine/2d/EventDispatcher.h"
#include "engine/base/EventListener.h"
#include "engine/base/EventTouch.h"
#include "engine/base/Touch.h"
#include "engine/renderer/GLViewImpl.h"
#include "platform/Hooks.h"
#include "platform/window/HeadlessWindow.h"
#include "platform/window/InputScript.h"
#include "platform/window/KeyMap.h"
#include "platform/window/SdlWindow.h"
#include "platform/SdlEnd.h"

using namespace platform::window;
using KeyCode = cocos2d::EventKeyboard::KeyCode;

namespace {

// Every message a window's procedure saw, in order.
struct MessageLog
{
    std::vector<Message> messages;
    // The procedure that was in place before install. The logging one passes each message on to it
    // and returns its answer, so the window still acts on what is logged.
    WindowProc previous;

    // The lambda captures this log by address, so the log must not be moved or copied once it is
    // installed.
    void install(Window& window)
    {
        previous = window.setWindowProc([this](Window& w, const Message& m) {
            // Recorded before it is passed on: a message sent from inside the previous procedure
            // then lands after the one that caused it, which gives orders such as close, destroy.
            messages.push_back(m);
            return previous(w, m);
        });
    }
    std::vector<unsigned> ids() const
    {
        std::vector<unsigned> out;
        for (const Message& m : messages)
            out.push_back(m.id);
        return out;
    }
};

// Touches and keys as the engine's listeners receive them.
struct EngineInput
{
    std::vector<std::pair<char, cocos2d::Vec2>> touches; // 'b', 'm', 'e' with the view point
    std::vector<std::pair<KeyCode, bool>> keys;
    std::vector<std::string> mouse; // "down 0", "up 1": the buttons
    cocos2d::EventListenerTouchOneByOne* touchListener = nullptr;
    cocos2d::EventListenerKeyboard* keyListener = nullptr;

    // Registers fixed-priority listeners on the current Director's dispatcher, so the Director and
    // its view have to be set up first. The lambdas capture this object and nothing here removes
    // them, so it must stay in place and no input may be dispatched after it is gone.
    EngineInput()
    {
        auto* dispatcher = cocos2d::Director::getInstance()->getEventDispatcher();
        touchListener = cocos2d::EventListenerTouchOneByOne::create();
        touchListener->onTouchBegan = [this](cocos2d::Touch* t, cocos2d::Event*) {
            // View points have y growing downwards from the top, unlike getLocation(), whose y
            // grows upwards.
            touches.push_back({'b', t->getLocationInView()});
            // Claiming the touch is what makes the dispatcher send this listener the moves and the
            // end or cancel that follow.
            return true;
        };
        touchListener->onTouchMoved = [this](cocos2d::Touch* t, cocos2d::Event*) {
            touches.push_back({'m', t->getLocationInView()});
        };
        touchListener->onTouchEnded = [this](cocos2d::Touch* t, cocos2d::Event*) {
            touches.push_back({'e', t->getLocationInView()});
        };
        touchListener->onTouchCancelled = [this](cocos2d::Touch* t, cocos2d::Event*) {
            // A fourth mark, 'c', keeps a cancelled touch apart from an ended one; the focus test
            // depends on the difference.
            touches.push_back({'c', t->getLocationInView()});
        };
        // A fixed priority needs no scene or node to hang the listener on. It must not be zero,
        // which the engine keeps for scene-graph listeners.
        dispatcher->addEventListenerWithFixedPriority(touchListener, 1);
        keyListener = cocos2d::EventListenerKeyboard::create();
        keyListener->onKeyPressed = [this](KeyCode k, cocos2d::Event*) { keys.push_back({k, true}); };
        keyListener->onKeyReleased = [this](KeyCode k, cocos2d::Event*) { keys.push_back({k, false}); };
        dispatcher->addEventListenerWithFixedPriority(keyListener, 1);
        auto* buttons = cocos2d::EventListenerMouse::create();
        buttons->onMouseDown = [this](cocos2d::EventMouse* e) {
            mouse.push_back("down " + std::to_string(static_cast<int>(e->getMouseButton())));
        };
        buttons->onMouseUp = [this](cocos2d::EventMouse* e) {
            mouse.push_back("up " + std::to_string(static_cast<int>(e->getMouseButton())));
        };
        dispatcher->addEventListenerWithFixedPriority(buttons, 1);
    }
};

// Gives each test a 480 x 320 view at zoom 1, known to the Director, and an empty key-state table.
// Windows are left to the tests, which choose their size and whether the view is attached.
class WindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The key-state table belongs to the process, not to a window. One test ends with 'C'
        // still held, so the table is cleared both before and after each test.
        platform::clearKeyStates();
        view = cocos2d::GLViewImpl::createWithRect("test", cocos2d::Rect(0, 0, 480, 320), 1.0f);
        // createWithRect returns an autoreleased object. The fixture's own reference keeps the
        // view usable until TearDown, even after a test has destroyed the window it was attached
        // to.
        view->retain();
        cocos2d::Director::getInstance()->setOpenGLView(view);
    }
    void TearDown() override
    {
        view->release();
        cocos2d::Director::destroyInstance();
        platform::clearKeyStates();
    }

    cocos2d::GLView* view = nullptr;
};

// A keyboard hook that swallows one key.
int g_swallowKey = 0;
// Globals, because a hook is a plain function with no argument for a context. Each call adds the
// key and its flags, swallowed or not.
std::vector<std::pair<uintptr_t, intptr_t>> g_hookSaw;
// Needed inside the hook itself: callNextHook takes the handle that installHook returned.
platform::HookHandle g_hook = 0;
// A nonzero result ends the keystroke here, so the window gets no message for it; otherwise the
// answer is that of the rest of the chain. With g_swallowKey set to 'C', Down passes through and
// 'C' stops.
platform::HookResult swallowingHook(int code, uintptr_t key, intptr_t flags)
{
    g_hookSaw.push_back({key, flags});
    // The key-state table is already up to date when the hook runs.
    const bool down = (platform::getAsyncKeyState(static_cast<int>(key)) & 0x8000) != 0;
    // Bit 31 of the flags is set for a release. The cast keeps the low 32 bits, so the test reads
    // the same whatever the width of intptr_t.
    const bool releasing = (static_cast<uint32_t>(flags) & 0x80000000u) != 0;
    EXPECT_EQ(down, !releasing);
    if (static_cast<int>(key) == g_swallowKey)
        return 1;
    return platform::callNextHook(g_hook, code, key, flags);
}

} // namespace

TEST_F(WindowTest, CloseRunsThroughTheChainThenDestroyEndsTheWindowAndTheView)
{
    HeadlessWindow window;
    ASSERT_TRUE(window.create("t", 480, 320));
    window.attachView(view);
    MessageLog log;
    log.install(window);

    window.injectClose();

    // Only the close was injected. The destroy comes from the previous procedure's handling of it,
    // so a procedure that did not forward the close would keep the window alive.
    EXPECT_EQ(log.ids(), (std::vector<unsigned>{msg::kClose, msg::kDestroy}));
    EXPECT_TRUE(window.isDestroyed());
    EXPECT_TRUE(view->windowShouldClose());
    // Sending to a destroyed window answers 0 without calling the procedure, which is why the log
    // still holds two messages afterwards.
    EXPECT_EQ(window.sendMessage(Message::make(msg::kClose)), 0);
    EXPECT_EQ(log.messages.size(), 2u) << "a destroyed window gets no messages";
}

TEST_F(WindowTest, SystemCloseCommandBecomesCloseAndPostedMessagesWaitForThePump)
{
    HeadlessWindow window;
    window.create("t", 480, 320);
    MessageLog log;
    log.install(window);

    // The extra 0x2 sits in the low bits that a system command may carry. The window has to
    // disregard them when it recognises the close; comparing the whole value would miss it.
    window.postMessage(Message::make(msg::kSysCommand, kSysCommandClose | 0x2));
    // Posting only queues: the procedure has seen nothing until pumpEvents runs.
    EXPECT_TRUE(log.messages.empty());
    window.pumpEvents();

    EXPECT_EQ(log.ids(), (std::vector<unsigned>{msg::kSysCommand, msg::kClose, msg::kDestroy}));
}

TEST_F(WindowTest, KeysPassTheHookChainAndReachTheViewWithBothCodes)
{
    HeadlessWindow window;
    window.create("t", 480, 320);
    window.attachView(view);
    MessageLog log;
    log.install(window);
    EngineInput input;
    // The presses a listener that hears the keyboard's repeats hears: repeated or not.
    std::vector<bool> repeats;
    auto* hearing = cocos2d::EventListenerKeyboard::create();
    // Listeners hear one press per keystroke unless they ask for repeats, so this one hears two
    // presses of Down where the EngineInput listener hears one.
    hearing->setHearsRepeats(true);
    hearing->onKeyPressed = [&repeats](KeyCode, cocos2d::Event* event) {
        repeats.push_back(static_cast<cocos2d::EventKeyboard*>(event)->isRepeat());
    };
    cocos2d::Director::getInstance()->getEventDispatcher()->addEventListenerWithFixedPriority(hearing, 2);
    g_hookSaw.clear();
    g_swallowKey = 'C';
    g_hook = platform::installHook(platform::kHookKeyboard, swallowingHook, platform::currentThreadId());

    KeyTranslation down, c;
    ASSERT_TRUE(translateKeyName("Down", &down));
    ASSERT_TRUE(translateKeyName("c", &c));
    window.injectKey(down.virtualKey, down.key, true);
    window.injectKey(down.virtualKey, down.key, true); // auto-repeat
    window.injectKey(down.virtualKey, down.key, false);
    // This key is not released, so the hook is called four times, three for Down and once for 'C',
    // while the window's log gets three messages.
    window.injectKey(c.virtualKey, c.key, true); // swallowed by the hook
    // Taken out before the assertions below, since a failing ASSERT leaves the test at once and
    // the hook would stay for the tests after it.
    platform::uninstallHook(g_hook);

    ASSERT_EQ(g_hookSaw.size(), 4u);
    EXPECT_EQ(g_hookSaw[0].first, static_cast<uintptr_t>(vk::Down));
    // The arguments are the repeat count, whether the key was down before, and whether it is going
    // up. The first press gives false, false; the repeat true, false; the release true, true.
    EXPECT_EQ(g_hookSaw[0].second, platform::keyMessageFlags(1, false, false));
    EXPECT_EQ(g_hookSaw[1].second, platform::keyMessageFlags(1, true, false));
    EXPECT_EQ(g_hookSaw[2].second, platform::keyMessageFlags(1, true, true));
    EXPECT_EQ(log.ids(), (std::vector<unsigned>{msg::kKeyDown, msg::kKeyDown, msg::kKeyUp}));
    EXPECT_EQ(log.messages[0].wParam, static_cast<uintptr_t>(vk::Down));
    // A listener hears the keystroke once, pressed and released; the repeat
    // reaches only one that hears repeats.
    ASSERT_EQ(input.keys.size(), 2u);
    EXPECT_EQ(input.keys[0].first, KeyCode::KEY_DOWN_ARROW);
    EXPECT_TRUE(input.keys[0].second);
    EXPECT_FALSE(input.keys[1].second);
    // Two entries, both from Down: first the press, then its repeat. A 'C' that got past the hook
    // would have added a third.
    EXPECT_EQ(repeats, (std::vector<bool>{false, true}));
    EXPECT_TRUE(platform::getAsyncKeyState('C') & 0x8000) << "a swallowed key still counts as held";
    // The listener writes to the local vector repeats, so it has to be gone before this function
    // returns.
    cocos2d::Director::getInstance()->getEventDispatcher()->removeEventListener(hearing);
}

// Left and right Ctrl, Shift and Alt, and Return and keypad Enter, are keys
// of their own that share a virtual key: pressed together they give two
// presses and two releases, and the shared key stays down while either is.
TEST_F(WindowTest, TwinKeysAreHeldAndLetGoEachByItself)
{
    HeadlessWindow window;
    window.create("t", 480, 320);
    window.attachView(view);
    MessageLog log;
    log.install(window);
    EngineInput input;
    // The two names of a row translate to different engine keys but to the same virtual key, the
    // one in shared.
    const struct
    {
        const char* left;
        const char* right;
        int shared;
    } twins[] = {
        {"Ctrl", "RightCtrl", vk::Control},
        {"Shift", "RightShift", vk::Shift},
        {"Alt", "RightAlt", vk::Menu},
        {"Return", "KPEnter", vk::Return},
    };
    for (const auto& twin : twins) {
        SCOPED_TRACE(twin.right);
        KeyTranslation left, right;
        ASSERT_TRUE(translateKeyName(twin.left, &left));
        ASSERT_TRUE(translateKeyName(twin.right, &right));
        input.keys.clear();
        log.messages.clear();
        window.injectKey(left.virtualKey, left.key, true);
        window.injectKey(right.virtualKey, right.key, true);
        window.injectKey(left.virtualKey, left.key, false);
        // The left key is up again by now. Its release must not clear the shared key, because the
        // right one still holds it.
        EXPECT_TRUE(platform::getAsyncKeyState(twin.shared) & 0x8000) << "the other one is still held";
        window.injectKey(right.virtualKey, right.key, false);
        EXPECT_FALSE(platform::getAsyncKeyState(twin.shared) & 0x8000);
        EXPECT_EQ(input.keys, (std::vector<std::pair<KeyCode, bool>>{
                                  {left.key, true}, {right.key, true}, {left.key, false}, {right.key, false}}));
        ASSERT_EQ(log.messages.size(), 4u);
        for (const Message& m : log.messages)
            EXPECT_EQ(m.wParam, static_cast<uintptr_t>(twin.shared));
        // Message 1 is the right key's press, made while the left one already held the shared
        // virtual key. Its previous-state flag is still clear, so that state has to be kept per
        // physical key and not per virtual key. Bit 24 marks the extended key.
        EXPECT_EQ(log.messages[1].lParam, platform::keyMessageFlags(1, false, false) | (intptr_t(1) << 24))
            << "the right-hand one: extended, and not down before";
    }
}

TEST_F(WindowTest, KeyFilterTakesKeysBeforeTheWindow)
{
    HeadlessWindow window;
    window.create("t", 480, 320);
    MessageLog log;
    log.install(window);
    std::vector<int> filtered;
    // Returning true takes the key: F10 reaches the filter but not the window's procedure, while
    // F3 is seen by both.
    window.setKeyFilter([&](int key, KeyCode, bool, bool) {
        filtered.push_back(key);
        return key == vk::F10;
    });
    window.injectKey(vk::F10, KeyCode::KEY_F10, true);
    window.injectKey(vk::F3, KeyCode::KEY_F3, true);
    EXPECT_EQ(filtered, (std::vector<int>{vk::F10, vk::F3}));
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(log.messages[0].wParam, static_cast<uintptr_t>(vk::F3));
}

TEST_F(WindowTest, TouchesAreTakenAtTheClientSizeOfTheZoomedView)
{
    // At zoom 0.5 the 480 x 320 view fills a client area of 240 x 160, the size the window is
    // created with.
    view->setFrameZoomFactor(0.5f);
    HeadlessWindow window;
    window.create("t", 240, 160);
    window.attachView(view);
    EXPECT_EQ(window.rect().width(), 240);
    EngineInput input;

    window.injectTouchBegin(0, 100, 50);
    window.injectTouchMove(0, 120, 60);
    window.injectTouchEnd(0, 120, 60);

    ASSERT_EQ(input.touches.size(), 3u);
    EXPECT_EQ(input.touches[0].first, 'b');
    // Client points are divided by the zoom to give view points: 100 / 0.5 = 200 and 50 / 0.5 =
    // 100.
    EXPECT_FLOAT_EQ(input.touches[0].second.x, 200);
    EXPECT_FLOAT_EQ(input.touches[0].second.y, 100);
    EXPECT_EQ(input.touches[2].first, 'e');

    view->setFrameZoomFactor(1.0f);
    // The window takes up the new zoom while pumping, so its size is read only after a pump: 480 x
    // 1.0 = 480.
    window.pumpEvents();
    EXPECT_EQ(window.rect().width(), 480) << "the client area follows the view's zoom";
    EXPECT_EQ(window.rect().height(), 320);
}

TEST_F(WindowTest, DropsArriveOnlyWhileTheWindowAcceptsThem)
{
    HeadlessWindow window;
    window.create("t", 480, 320);
    MessageLog log;
    log.install(window);

    window.injectDrop({"/tmp/a"});
    EXPECT_TRUE(log.messages.empty());
    window.setAcceptDrops(true);
    window.injectDrop({"/tmp/a", "/tmp/b"});
    // One message and not two: the drop refused earlier was discarded, not kept until drops were
    // accepted.
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(log.messages[0].files, (std::vector<std::string>{"/tmp/a", "/tmp/b"}));
}

TEST(InputScriptTest, BadLinesNameTheirLine)
{
    struct Case
    {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"key Nope", "line 1: unknown key 'Nope'"},
        {"# c\n\nswipe sideways", "line 3: unknown direction 'sideways'"},
        {"tap middle", "line 1: expected upper or lower"},
        {"wait x", "line 1: expected a frame count"},
        {"wait -2", "line 1: expected a frame count"},
        {"drop", "line 1: expected a path"},
        {"jump", "line 1: unknown command 'jump'"},
    };
    for (const Case& c : cases) {
        InputScript script;
        std::string error;
        EXPECT_FALSE(script.parse(c.text, &error)) << c.text;
        EXPECT_EQ(error, c.error);
    }
    InputScript script;
    std::string error;
    // Also covers the lenient side of the syntax: tap without a half is accepted, and say keeps
    // the double space inside its text but loses the one at the end.
    EXPECT_TRUE(script.parse("key F12\nkey kp7\nswipe up upper\ntap\nsay hello  there \nclose\n", &error)) << error;
    ASSERT_EQ(script.commands().size(), 6u);
    EXPECT_EQ(script.commands()[0].key.key, KeyCode::KEY_F12);
    EXPECT_EQ(script.commands()[1].key.key, KeyCode::KEY_KP_HOME);
    EXPECT_TRUE(script.commands()[2].upperHalf);
    EXPECT_EQ(script.commands()[4].text, "hello  there");
}

TEST_F(WindowTest, ScriptRunsOnePumpAtATimeAndWaitsCountPumps)
{
    HeadlessWindow window;
    window.create("t", 480, 320);
    window.attachView(view);
    MessageLog log;
    log.install(window);
    EngineInput input;
    InputScript script;
    std::vector<std::string> said;
    script.setOutput([&](const std::string& text) { said.push_back(text); });
    // Commands run on within one pump until a wait. Pump 1 says "one" and starts the wait of 2,
    // pump 2 does nothing, pump 3 swipes, presses Return and starts the wait of 1, and pump 4
    // closes. The null error pointer is allowed.
    ASSERT_TRUE(script.parse("say one\nwait 2\nswipe right\nkey Return\nwait 1\nclose\n", nullptr));
    script.attach(window);

    window.pumpEvents();
    EXPECT_EQ(said, (std::vector<std::string>{"one"}));
    EXPECT_TRUE(input.touches.empty());
    window.pumpEvents();
    EXPECT_TRUE(input.touches.empty());
    window.pumpEvents();
    // At least a begin, one move and an end; how many moves a swipe is made of is left open.
    ASSERT_GE(input.touches.size(), 3u);
    EXPECT_EQ(input.touches.front().first, 'b');
    EXPECT_EQ(input.touches.back().first, 'e');
    // A swipe in the lower half, far enough to the right.
    EXPECT_GT(input.touches.back().second.x - input.touches.front().second.x, 100);
    // View points grow downwards and the view is 320 high, so the lower half starts at 160.
    EXPECT_GT(input.touches.front().second.y, 160);
    // One key command is a whole keystroke, a press and a release.
    EXPECT_EQ(input.keys.size(), 2u);
    EXPECT_FALSE(window.isDestroyed());
    window.pumpEvents();
    EXPECT_TRUE(window.isDestroyed());
    EXPECT_TRUE(script.finished());
}

// ---- SDL on its offscreen driver ---------------------------------------------------------

class SdlWindowTest : public WindowTest
{
protected:
    // Tries SDL's offscreen driver, then its dummy one, and skips the test if neither gives a
    // window. The skip returns from here, so the view and the log are attached only to a window
    // that exists; TearDown runs in either case.
    void SetUp() override
    {
        WindowTest::SetUp();
        // Has to be set before the window is created, because SDL picks its video driver when its
        // video part starts.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        if (!createWindow()) {
            setenv("SDL_VIDEODRIVER", "dummy", 1);
            if (!createWindow())
                GTEST_SKIP() << "SDL has no offscreen video driver here";
        }
        window.attachView(view);
        log.install(window);
    }
    void TearDown() override
    {
        // The environment is shared by the whole process; left set, the variable would also choose
        // the driver for later tests.
        unsetenv("SDL_VIDEODRIVER");
        WindowTest::TearDown();
    }

    bool createWindow()
    {
        const bool created = window.create("Velmora", 480, 320);
        platform::keepLibrariesLoadedUnderLeakCheck();
        return created;
    }

    // Only the type and the keycode are filled in, so the window has to find both of its codes
    // from the keycode, without a scancode.
    SDL_Event keyEvent(SDL_Keycode key, bool down)
    {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.keysym.sym = key;
        return e;
    }
    // SDL gives finger positions as fractions of the window, so x = 0.5 in a window 480 wide is
    // view point 240.
    SDL_Event fingerEvent(Uint32 type, SDL_FingerID finger, float x, float y)
    {
        SDL_Event e{};
        e.type = type;
        e.tfinger.fingerId = finger;
        e.tfinger.x = x;
        e.tfinger.y = y;
        return e;
    }

    SdlWindow window;
    MessageLog log;
};

TEST_F(SdlWindowTest, KeysBecomeVirtualAndEngineCodes)
{
    struct Case
    {
        SDL_Keycode sdl;
        int virtualKey;
        KeyCode key;
    };
    // The two codes are independent. SDL's lower-case SDLK_a becomes virtual key 'A', Return has
    // the engine code KEY_KP_ENTER, and right Ctrl shares vk::Control while keeping an engine code
    // of its own.
    const Case cases[] = {
        {SDLK_F3, vk::F3, KeyCode::KEY_F3},          {SDLK_RETURN, vk::Return, KeyCode::KEY_KP_ENTER},
        {SDLK_LEFT, vk::Left, KeyCode::KEY_LEFT_ARROW}, {SDLK_BACKSPACE, vk::Back, KeyCode::KEY_BACKSPACE},
        {SDLK_a, 'A', KeyCode::KEY_A},               {SDLK_7, '7', KeyCode::KEY_7},
        {SDLK_RCTRL, vk::Control, KeyCode::KEY_RIGHT_CTRL},
    };
    for (const Case& c : cases) {
        log.messages.clear();
        window.handleEvent(keyEvent(c.sdl, true));
        window.handleEvent(keyEvent(c.sdl, false));
        ASSERT_EQ(log.messages.size(), 2u) << c.sdl;
        EXPECT_EQ(log.messages[0].wParam, static_cast<uintptr_t>(c.virtualKey));
        EXPECT_EQ(log.messages[0].engineKey, static_cast<int>(c.key));
        EXPECT_EQ(log.messages[1].id, msg::kKeyUp);
    }
    log.messages.clear();
    window.handleEvent(keyEvent(SDLK_VOLUMEUP, true));
    EXPECT_TRUE(log.messages.empty()) << "keys without a code are dropped";
}

TEST_F(SdlWindowTest, FingersTakeTheLowestFreeIdAndTheMouseIsZero)
{
    EngineInput input;
    // Touch slots follow the order of the platform ids: mouse 0, fingers 1, 2.
    SDL_Event press{};
    press.type = SDL_MOUSEBUTTONDOWN;
    press.button.button = SDL_BUTTON_LEFT;
    press.button.x = 10;
    press.button.y = 20;
    window.handleEvent(press);
    window.handleEvent(fingerEvent(SDL_FINGERDOWN, 77, 0.5f, 0.5f));
    window.handleEvent(fingerEvent(SDL_FINGERDOWN, 78, 0.25f, 0.25f));
    window.handleEvent(fingerEvent(SDL_FINGERUP, 77, 0.5f, 0.5f));
    window.handleEvent(fingerEvent(SDL_FINGERDOWN, 79, 0.75f, 0.75f)); // reuses finger 77's id
    window.handleEvent(fingerEvent(SDL_FINGERMOTION, 12345, 0.1f, 0.1f)); // never went down

    // The x of each begun touch tells which press it came from: the mouse at 10, then the fingers
    // at 0.5, 0.25 and 0.75 of 480, which are 240, 120 and 360. The unknown finger's motion adds
    // nothing.
    std::vector<int> began;
    for (const auto& touch : input.touches)
        if (touch.first == 'b')
            began.push_back(static_cast<int>(touch.second.x));
    ASSERT_EQ(began.size(), 4u);
    EXPECT_EQ(began[0], 10);
    EXPECT_EQ(began[1], 240);
    EXPECT_EQ(began[2], 120);
    EXPECT_EQ(began[3], 360);
    // Still down are the mouse and fingers 78 and 79. Finger 77 was lifted and its id passed on,
    // so it no longer counts.
    EXPECT_EQ(view->getAllTouches().size(), 3u);
}

// Losing the focus or being hidden lets go of every key and button held:
// the game hears them go up, the left button's touch is cancelled rather
// than ended (nothing is clicked), releases that come late are not heard
// twice, and the next click is a click of its own.
TEST_F(SdlWindowTest, FocusLostOrHiddenLetsGoOfKeysAndButtons)
{
    EngineInput input;
    // The y is fixed because the expectations compare only x, which tells the held press at 10
    // from the later click at 30.
    const auto button = [&](bool down, Uint8 which, int x) {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.button = which;
        e.button.x = x;
        e.button.y = 20;
        window.handleEvent(e);
    };
    // Both rounds use the same window, so the second also shows that the first left no key or
    // button behind.
    for (Uint8 lost : {SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_HIDDEN}) {
        SCOPED_TRACE(int(lost));
        input.keys.clear();
        input.touches.clear();
        input.mouse.clear();
        window.handleEvent(keyEvent(SDLK_LEFT, true));
        button(true, SDL_BUTTON_LEFT, 10);
        button(true, SDL_BUTTON_RIGHT, 10);
        SDL_Event gone{};
        gone.type = SDL_WINDOWEVENT;
        gone.window.event = lost;
        window.handleEvent(gone);
        // The key must already be up in the table here, before its late release is fed in below.
        EXPECT_FALSE(platform::getAsyncKeyState(vk::Left) & 0x8000);
        window.handleEvent(keyEvent(SDLK_LEFT, false));
        button(false, SDL_BUTTON_LEFT, 10);
        button(true, SDL_BUTTON_LEFT, 30);
        button(false, SDL_BUTTON_LEFT, 30);

        EXPECT_EQ(input.keys, (std::vector<std::pair<KeyCode, bool>>{{KeyCode::KEY_LEFT_ARROW, true},
                                                                      {KeyCode::KEY_LEFT_ARROW, false}}));
        // "up 0" and "up 1" come from the loss itself; the test sends no release for the right
        // button at all. The left button's late release adds nothing, and the last pair is the new
        // click.
        EXPECT_EQ(input.mouse, (std::vector<std::string>{"down 0", "down 1", "up 0", "up 1", "down 0", "up 0"}));
        std::string touches;
        for (const auto& touch : input.touches)
            touches += std::string(1, touch.first) + std::to_string(static_cast<int>(touch.second.x)) + " ";
        // The touch begun at 10 is cancelled there, and the click at 30 begins and ends by itself.
        // The right button makes no touch, so it leaves no mark.
        EXPECT_EQ(touches, "b10 c10 b30 e30 ");
    }
}

TEST_F(SdlWindowTest, DroppedFilesArriveAsOneMessageAndCloseIsCloseThenDestroy)
{
    window.setAcceptDrops(true);
    SDL_Event begin{};
    begin.type = SDL_DROPBEGIN;
    window.handleEvent(begin);
    for (const char* path : {"/tmp/one", "/tmp/two"}) {
        SDL_Event file{};
        file.type = SDL_DROPFILE;
        // SDL hands the path's memory to whoever receives the event, to be freed with SDL_free. A
        // string literal could not be freed, so the test passes a copy made by SDL's allocator.
        file.drop.file = SDL_strdup(path);
        window.handleEvent(file);
    }
    SDL_Event complete{};
    complete.type = SDL_DROPCOMPLETE;
    // Files are gathered from the begin event on and sent together only now, which makes two file
    // events one message.
    window.handleEvent(complete);
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(log.messages[0].id, msg::kDropFiles);
    EXPECT_EQ(log.messages[0].files, (std::vector<std::string>{"/tmp/one", "/tmp/two"}));

    log.messages.clear();
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    window.handleEvent(close);
    EXPECT_EQ(log.ids(), (std::vector<unsigned>{msg::kClose, msg::kDestroy}));
    EXPECT_TRUE(window.isDestroyed());
}
