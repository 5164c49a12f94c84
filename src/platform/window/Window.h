#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/base/EventKeyboard.h"
#include "platform/window/WindowMessage.h"

namespace cocos2d {
class GLView;
}

namespace platform {
namespace window {

class Window;

// A window procedure: handles a message and answers a result. The program
// installs its own in front of the back end's (setWindowProc) and passes
// every message on to the one it replaced.
using WindowProc = std::function<intptr_t(Window& window, const Message& message)>;

struct WindowRect
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

// The game window as the shell sees it, whatever shows it: a procedure chain
// for its messages, in-process message sending, input entry points that turn
// keys, touches, drops and the close box into messages and engine input, and
// the few window calls the shell makes (rectangle, move, title, focus, DPI).
// Main thread only.
class Window
{
public:
    using KeyCode = cocos2d::EventKeyboard::KeyCode;
    // Sees each key before the window does, with the shared virtual key of
    // a right-hand twin; `repeat`: a press the keyboard repeats while the key
    // is held. True consumes it (the keyboard walk of the window menu uses it).
    using KeyFilter = std::function<bool(int virtualKey, KeyCode key, bool pressed, bool repeat)>;
    // Asked before typed text and the composition reach the view; true drops
    // them (the window menu takes the typing while it is open, as it takes the keys).
    using TextFilter = std::function<bool()>;

    virtual ~Window();

    // Opens the window with its client area at the size given; false when
    // the back end cannot show one.
    virtual bool create(const std::string& title, int width, int height) = 0;
    virtual const char* backendName() const = 0;

    WindowHandle handle() const { return _handle; }
    void setHandle(WindowHandle handle) { _handle = handle; }

    virtual void setTitle(const std::string& title) { _title = title; }
    const std::string& title() const { return _title; }
    // The outer rectangle in screen pixels.
    virtual WindowRect rect() const { return _rect; }
    // Moves and sizes the outer rectangle; false when the window is gone.
    virtual bool move(int x, int y, int width, int height, bool repaint);
    // The screen's horizontal pixels per inch.
    virtual int screenDpi() const = 0;
    // Height of a menu bar row; 0 where menus are not drawn in the window.
    virtual int menuBarHeight() const { return 0; }
    // The screen area a window may cover (without panels), in screen pixels:
    // it starts where panels on the left and top end. False where no screen
    // is known.
    virtual bool screenWorkArea(WindowRect* area) const { return false; }

    // Minimised, maximised or neither, as the window menu's commands set it.
    enum class ShowState { Normal, Minimized, Maximized };
    ShowState showState() const { return _showState; }
    // False when the window is gone or the back end refused.
    bool setShowState(ShowState state);
    virtual void focus() { _focusCount++; }
    int focusCount() const { return _focusCount; }

    void setAcceptDrops(bool accept) { _acceptDrops = accept; }
    bool acceptsDrops() const { return _acceptDrops; }

    // Installs `proc` as the window's procedure and returns the one it
    // replaces (at first the back end's default handling).
    WindowProc setWindowProc(WindowProc proc);
    // Runs the message through the procedure chain now; 0 for a destroyed window.
    intptr_t sendMessage(const Message& message);
    // Queues the message for the next pumpEvents.
    void postMessage(Message message);
    // The back end's own handling; the end of every procedure chain.
    intptr_t defaultProc(const Message& message);

    // Ends the window: the destroy message goes through the procedure chain.
    void destroy();
    bool isDestroyed() const { return _destroyed; }

    // The view whose input this window feeds. Its pollEvents runs pumpEvents,
    // and the window's client size follows the frame size times the frame zoom.
    void attachView(cocos2d::GLView* view);
    cocos2d::GLView* view() const { return _view; }
    // The client size the attached view asks for, at least 1 by 1.
    void viewClientSize(int* width, int* height) const;
    // Sizes the client area to the view now (every pump does it too).
    void followView();

    // One pump: the native events, then the posted messages, then the
    // listeners (scripted input, pacing).
    void pumpEvents();
    void addPumpListener(std::function<void()> listener) { _pumpListeners.push_back(std::move(listener)); }
    unsigned pumpCount() const { return _pumpCount; }

    // --- input, as a user gives it -----------------------------------------------
    // A key press or release: the key-state table, the thread's keyboard hook
    // chain (which may swallow it), the key filter, then a key message.
    // `repeat`: a press the keyboard repeats while the key is held (so is a
    // press of a key already down); the message's previous-state flag says
    // so, and the view dispatches it to the listeners that hear repeats.
    // `virtualKey` has vk::Extended for a right-hand twin, a key of its own:
    // left and right Ctrl pressed together are two presses. The view hears
    // a key's repeats and its release only once it heard the key's press.
    void injectKey(int virtualKey, KeyCode key, bool pressed, bool repeat = false);
    // The window no longer has the keyboard and the pointer (the focus went
    // elsewhere, or it was hidden): every key and mouse button held is let
    // go, and the left button's touch is cancelled, not ended.
    void releaseHeldInput();
    void setKeyFilter(KeyFilter filter) { _keyFilter = std::move(filter); }
    void setTextFilter(TextFilter filter) { _textFilter = std::move(filter); }
    // Told when the player turns from the keys to something else: the window
    // lost the focus or was hidden (releaseHeldInput), or a mouse button was
    // pressed on it. The keyboard walk of the window menu closes then, and
    // answers true: a press that closed the menu is the menu's alone, and
    // neither it nor its release reaches the view.
    void setInterruptListener(std::function<bool()> listener) { _interruptListener = std::move(listener); }
    // Touches at client pixels. Id 0 is the mouse; fingers take other ids.
    void injectTouchBegin(intptr_t id, float x, float y);
    void injectTouchMove(intptr_t id, float x, float y);
    void injectTouchEnd(intptr_t id, float x, float y);
    // The mouse at client pixels. Buttons are numbered as the engine's mouse
    // events number them: 0 left, 1 right, 2 middle, 3 and up the side
    // buttons. Each press, release and move reaches the view as a mouse
    // event; the left button is also touch 0.
    void injectMouseMove(float x, float y);
    void injectMouseButton(int button, bool pressed, float x, float y);
    // Wheel notches as the device gives them (y > 0 turned away from the
    // user, x > 0 to the right), at the pointer's last place. The engine's
    // scroll amount counts the other way on y.
    void injectMouseWheel(float x, float y);
    // Where the pointer was last, in client pixels.
    float mouseX() const { return _mouseX; }
    float mouseY() const { return _mouseY; }
    bool isMouseButtonDown(int button) const { return button >= 0 && button < 32 && (_mouseButtons >> button) & 1u; }
    // Typed text (UTF-8) and the input method's composition, for the view's
    // text receiver. Text comes with the keystroke pressed last while that
    // key is down: when the view did not hear the press (the hooks or the
    // key filter took it), its text goes nowhere either; so does all text
    // the text filter drops.
    void injectText(const std::string& text);
    void injectComposition(const std::string& text);
    // Files dropped on the window; ignored while it does not accept drops.
    void injectDrop(const std::vector<std::string>& paths);
    // The close box.
    void injectClose();

protected:
    Window() = default;
    // Reads the native event queue.
    virtual void pollNative() {}
    // A view was attached (a back end with a GL context hands it over).
    virtual void onViewAttached(cocos2d::GLView* view) {}
    // Makes the native client area this size.
    virtual void applyClientSize(int width, int height) {}
    virtual void destroyNative() {}
    // Shows the window minimised, maximised or restored.
    virtual bool applyShowState(ShowState state) { return true; }

    WindowRect _rect;
    std::string _title;

private:
    enum class TouchPhase { Begin, Move, End, Cancel };
    void deliverTouch(TouchPhase phase, intptr_t id, float x, float y);
    void deliverMouse(int type, int button, float x, float y, float scrollX, float scrollY);
    void deliverKey(const Message& message);
    // Whether typed text and the composition go on to the view now.
    bool typingReachesView() const;

    WindowHandle _handle = 0;
    WindowProc _proc;
    std::vector<Message> _posted;
    std::vector<std::function<void()>> _pumpListeners;
    cocos2d::GLView* _view = nullptr; // retained
    std::map<int, KeyCode> _keysDown; // held, by virtual key with vk::Extended
    std::set<int> _keysHeard;         // held keys whose press the view heard
    KeyFilter _keyFilter;
    TextFilter _textFilter;
    std::function<bool()> _interruptListener;
    int _typingKey = -1; // the key pressed last while it is down, as _keysDown has it
    int _appliedWidth = 0;
    int _appliedHeight = 0;
    bool _acceptDrops = false;
    bool _destroyed = false;
    ShowState _showState = ShowState::Normal;
    int _focusCount = 0;
    float _mouseX = 0.0f;
    float _mouseY = 0.0f;
    uint32_t _mouseButtons = 0; // bit n: engine button n held
    unsigned _pumpCount = 0;
};

} // namespace window
} // namespace platform
