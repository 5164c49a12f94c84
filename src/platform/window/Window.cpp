/*
 * Carries input, posted messages and window commands to a window procedure and a view, whatever
 * the native back end. The back end feeds the inject methods; a key goes through the key-state
 * table, the hook chain and the key filter before it becomes a message, while mouse and touch go
 * straight to the view. sendMessage hands messages to the installed procedure, or else to
 * defaultProc, where close leads to destroy and destroy ends the window. An attached view gets
 * pumpEvents as its event pump, which follows the view's size, polls the back end, sends the
 * posted messages and runs the listeners.
 */
#include "platform/window/Window.h"

#include <algorithm>
#include <cmath>

#include "engine/platform/GLView.h"
#include "platform/Hooks.h"
#include "platform/window/KeyMap.h"

namespace platform {
namespace window {

Window::~Window()
{
    if (_view) {
        // The pump captures this window, and the view may outlive it, so the pump is taken off
        // before the reference is given back.
        _view->setEventPump(nullptr);
        _view->release();
    }
}

bool Window::move(int x, int y, int width, int height, bool)
{
    if (_destroyed)
        return false;
    _rect = WindowRect{x, y, x + width, y + height};
    return true;
}

WindowProc Window::setWindowProc(WindowProc proc)
{
    WindowProc previous = _proc;
    // With no procedure installed the caller still gets a callable one, so a new procedure can
    // pass on whatever it does not handle without a check.
    if (!previous)
        previous = [](Window& window, const Message& message) { return window.defaultProc(message); };
    _proc = std::move(proc);
    return previous;
}

intptr_t Window::sendMessage(const Message& message)
{
    if (_destroyed)
        return 0;
    if (_proc) {
        // The procedure may replace itself while it runs.
        WindowProc proc = _proc;
        return proc(*this, message);
    }
    return defaultProc(message);
}

void Window::postMessage(Message message)
{
    _posted.push_back(std::move(message));
}

intptr_t Window::defaultProc(const Message& message)
{
    switch (message.id) {
    case msg::kKeyDown:
    case msg::kKeyUp:
        if (_view && message.engineKey != 0)
            deliverKey(message);
        return 0;
    case msg::kSysCommand:
        // The low four bits are masked off before the compare: 0x1233 counts as 0x1230.
        switch (message.wParam & 0xFFF0) {
        case kSysCommandClose:
            // Sent as a message, so that an installed procedure sees the close and may refuse it.
            sendMessage(Message::make(msg::kClose));
            break;
        case kSysCommandMinimize:
            setShowState(ShowState::Minimized);
            break;
        case kSysCommandMaximize:
            setShowState(ShowState::Maximized);
            break;
        case kSysCommandRestore:
            setShowState(ShowState::Normal);
            break;
        default:
            break;
        }
        return 0;
    case msg::kClose:
        destroy();
        return 0;
    case msg::kDestroy:
        // Set before the teardown, so that anything it sets off finds the window closed:
        // sendMessage then returns 0 and a second destroy does nothing.
        _destroyed = true;
        destroyNative();
        if (_view)
            _view->end();
        return 0;
    default:
        return 0;
    }
}

bool Window::setShowState(ShowState state)
{
    if (_destroyed || !applyShowState(state))
        return false;
    _showState = state;
    return true;
}

void Window::destroy()
{
    if (!_destroyed)
        sendMessage(Message::make(msg::kDestroy));
}

void Window::attachView(cocos2d::GLView* view)
{
    // Attaching the same view again must not reset its pump or its reference count; null only
    // detaches the old one.
    if (view == _view)
        return;
    if (_view) {
        _view->setEventPump(nullptr);
        _view->release();
    }
    _view = view;
    if (!_view)
        return;
    _view->retain();
    _view->setEventPump([this] { pumpEvents(); });
    followView();
    onViewAttached(_view);
}

void Window::viewClientSize(int* width, int* height) const
{
    int w = 1;
    int h = 1;
    if (_view) {
        const auto& frame = _view->getFrameSize();
        const float zoom = _view->getFrameZoomFactor();
        // A frame 333 wide at zoom 1.5 is 499.5 and rounds to 500. The result is at least 1, also
        // without a view.
        w = std::max(1, static_cast<int>(std::lround(frame.width * zoom)));
        h = std::max(1, static_cast<int>(std::lround(frame.height * zoom)));
    }
    *width = w;
    *height = h;
}

void Window::followView()
{
    if (!_view || _destroyed)
        return;
    int width = 0;
    int height = 0;
    viewClientSize(&width, &height);
    // Compared with the size last applied, not the window's real one, so a size set through move
    // stays until the view's own size changes.
    if (width == _appliedWidth && height == _appliedHeight)
        return;
    _appliedWidth = width;
    _appliedHeight = height;
    applyClientSize(width, height);
}

void Window::pumpEvents()
{
    ++_pumpCount;
    followView();
    pollNative();
    // Messages posted while these run wait for the next pump.
    std::vector<Message> posted;
    // Swapping empties the queue first, so a handler that posts again can't keep this loop going.
    posted.swap(_posted);
    for (const Message& message : posted)
        sendMessage(message);
    for (size_t i = 0; i < _pumpListeners.size(); ++i)
        _pumpListeners[i]();
}

namespace {
constexpr intptr_t kExtendedKeyFlag = intptr_t(1) << 24;
constexpr uint32_t kPreviouslyDownFlag = 1u << 30;
} // namespace

void Window::deliverKey(const Message& message)
{
    // Right Ctrl comes as 0x11 with bit 24 set and becomes 0x111, apart from the left one's 0x11.
    const int physical = static_cast<int>(message.wParam) | ((message.lParam & kExtendedKeyFlag) ? vk::Extended : 0);
    const bool pressed = message.id == msg::kKeyDown;
    // A press of a key that was down already is the keyboard's repeat.
    const bool repeat = pressed && (static_cast<uint32_t>(message.lParam) & kPreviouslyDownFlag);
    // Those that heard nothing of a press the hooks or the key filter took
    // hear nothing of its repeats and its release either.
    if (pressed && !repeat)
        _keysHeard.insert(physical);
    else if (pressed ? _keysHeard.count(physical) == 0 : _keysHeard.erase(physical) == 0)
        return;
    _view->handleKey(static_cast<KeyCode>(message.engineKey), pressed, repeat);
}

void Window::injectKey(int virtualKey, KeyCode key, bool pressed, bool repeat)
{
    if (_destroyed)
        return;
    const int physical = virtualKey;
    // Key 0x111 (right Ctrl) gives 0x11 here. Letting it go while 0x11 is held leaves the table
    // entry down.
    const int shared = virtualKey & ~vk::Extended;
    // releaseHeldInput forgets keys that are still pressed; their later repeats must not pass for
    // fresh presses, so the repeat flag counts as down.
    const bool wasDown = _keysDown.count(physical) != 0 || (pressed && repeat);
    if (pressed)
        _keysDown[physical] = key;
    else
        _keysDown.erase(physical);
    if (pressed)
        _typingKey = physical;
    else if (physical == _typingKey)
        _typingKey = -1;
    // The hooks read the key-state table, so it changes first; a twin's
    // virtual key is down while either of the two is.
    setKeyDown(shared, _keysDown.count(shared) != 0 || _keysDown.count(shared | vk::Extended) != 0);
    const intptr_t flags =
        keyMessageFlags(1, wasDown, !pressed) | ((physical & vk::Extended) ? kExtendedKeyFlag : 0);
    // A hook or the filter that takes the key ends it here, after the table and _keysDown have
    // changed.
    if (runHookChain(kHookKeyboard, kHookActionCode, static_cast<uintptr_t>(shared), flags) != 0)
        return;
    if (_keyFilter && _keyFilter(shared, key, pressed, pressed && wasDown))
        return;
    Message message = Message::make(pressed ? msg::kKeyDown : msg::kKeyUp, static_cast<uintptr_t>(shared), flags);
    message.engineKey = static_cast<int>(key);
    sendMessage(message);
}

void Window::releaseHeldInput()
{
    if (_interruptListener)
        _interruptListener();
    // Copies: each release changes what is held.
    const std::map<int, KeyCode> keys = _keysDown;
    // Key releases take the usual path through hooks and filter. Buttons can't: injectMouseButton
    // would end touch 0 instead of cancelling it.
    for (const auto& held : keys)
        injectKey(held.first, held.second, false);
    using Mouse = cocos2d::EventMouse;
    for (int button = 0; button < 32; ++button) {
        if (!isMouseButtonDown(button))
            continue;
        _mouseButtons &= ~(1u << button);
        // The press was not let go over the window: nothing was clicked.
        if (button == 0)
            deliverTouch(TouchPhase::Cancel, 0, _mouseX, _mouseY);
        deliverMouse(static_cast<int>(Mouse::MouseEventType::MOUSE_UP), button, _mouseX, _mouseY, 0.0f, 0.0f);
    }
}

void Window::deliverTouch(TouchPhase phase, intptr_t id, float x, float y)
{
    if (_destroyed || !_view)
        return;
    // Client pixels to frame pixels.
    const float zoom = _view->getFrameZoomFactor() > 0 ? _view->getFrameZoomFactor() : 1.0f;
    // At zoom 1.5 a client x of 300 is frame x 200.
    float fx = x / zoom;
    float fy = y / zoom;
    intptr_t ids[1] = {id};
    switch (phase) {
    case TouchPhase::Begin: _view->handleTouchesBegin(1, ids, &fx, &fy); break;
    case TouchPhase::Move: _view->handleTouchesMove(1, ids, &fx, &fy); break;
    case TouchPhase::End: _view->handleTouchesEnd(1, ids, &fx, &fy); break;
    case TouchPhase::Cancel: _view->handleTouchesCancel(1, ids, &fx, &fy); break;
    }
}

void Window::deliverMouse(int type, int button, float x, float y, float scrollX, float scrollY)
{
    if (_destroyed || !_view)
        return;
    const float zoom = _view->getFrameZoomFactor() > 0 ? _view->getFrameZoomFactor() : 1.0f;
    _view->handleMouse(static_cast<cocos2d::EventMouse::MouseEventType>(type), x / zoom, y / zoom,
                       static_cast<cocos2d::EventMouse::MouseButton>(button), scrollX, scrollY);
}

void Window::injectMouseMove(float x, float y)
{
    using Mouse = cocos2d::EventMouse;
    _mouseX = x;
    _mouseY = y;
    // A move carries the button held (the lowest when several are).
    int held = static_cast<int>(Mouse::MouseButton::BUTTON_UNSET);
    for (int button = 0; button < 32; ++button)
        if (isMouseButtonDown(button)) {
            held = button;
            break;
        }
    if (isMouseButtonDown(0))
        injectTouchMove(0, x, y);
    deliverMouse(static_cast<int>(Mouse::MouseEventType::MOUSE_MOVE), held, x, y, 0.0f, 0.0f);
}

void Window::injectMouseButton(int button, bool pressed, float x, float y)
{
    using Mouse = cocos2d::EventMouse;
    // Each button is the bit 1u << button, a shift that is undefined from 32 on.
    if (button < 0 || button >= 32)
        return;
    _mouseX = x;
    _mouseY = y;
    const bool wasDown = isMouseButtonDown(button);
    // Let go already (the window lost the pointer since the press), or the
    // press was the interruption's own (it never went down for the view).
    if (!pressed && !wasDown)
        return;
    // When the listener takes this press, its bit stays clear and the matching release is dropped
    // by the check above.
    if (pressed && !wasDown && _interruptListener && _interruptListener())
        return;
    if (pressed)
        _mouseButtons |= 1u << button;
    else
        _mouseButtons &= ~(1u << button);
    // The left button is the pointer the touch listeners know.
    if (button == 0 && pressed && !wasDown)
        injectTouchBegin(0, x, y);
    else if (button == 0 && !pressed && wasDown)
        injectTouchEnd(0, x, y);
    deliverMouse(static_cast<int>(pressed ? Mouse::MouseEventType::MOUSE_DOWN : Mouse::MouseEventType::MOUSE_UP),
                 button, x, y, 0.0f, 0.0f);
}

void Window::injectMouseWheel(float x, float y)
{
    using Mouse = cocos2d::EventMouse;
    // A wheel event has no position here, so the last pointer position is used. y changes sign: 1
    // from the back end reaches the view as -1.
    deliverMouse(static_cast<int>(Mouse::MouseEventType::MOUSE_SCROLL),
                 static_cast<int>(Mouse::MouseButton::BUTTON_UNSET), _mouseX, _mouseY, x, -y);
}

bool Window::typingReachesView() const
{
    if (_destroyed || !_view || (_textFilter && _textFilter()))
        return false;
    // Text comes apart from its key. While the key pressed last is still down, its text counts
    // only if deliverKey let the press through, so a key that a hook took types nothing. With no
    // such key (-1) the text passes.
    return _typingKey == -1 || _keysHeard.count(_typingKey) != 0;
}

void Window::injectText(const std::string& text)
{
    if (typingReachesView())
        _view->handleTextInput(text);
}

void Window::injectComposition(const std::string& text)
{
    if (typingReachesView())
        _view->handleTextComposition(text);
}

void Window::injectTouchBegin(intptr_t id, float x, float y)
{
    deliverTouch(TouchPhase::Begin, id, x, y);
}

void Window::injectTouchMove(intptr_t id, float x, float y)
{
    deliverTouch(TouchPhase::Move, id, x, y);
}

void Window::injectTouchEnd(intptr_t id, float x, float y)
{
    deliverTouch(TouchPhase::End, id, x, y);
}

void Window::injectDrop(const std::vector<std::string>& paths)
{
    if (_destroyed || !_acceptDrops || paths.empty())
        return;
    sendMessage(Message::dropMessage(paths));
}

void Window::injectClose()
{
    // Only asks: the window closes if the message reaches defaultProc.
    sendMessage(Message::make(msg::kClose));
}

} // namespace window
} // namespace platform
