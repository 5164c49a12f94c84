/*
 * Runs one native window and its GL ES context on SDL and turns SDL events into the inject calls
 * of the Window base class. create starts video, opens the window and makes the context; a view
 * attached afterwards is given the engine's handle on that context. On each pump pollNative drains
 * the SDL queue through handleEvent, then matches text input to the view. Closing comes back from
 * the base class, whose destroy message ends in destroyNative. Two button masks bridge the gap
 * between what SDL and the window take to be held.
 */
#include "platform/window/SdlWindow.h"

#include <SDL.h>

#include "engine/base/Log.h"
#include "engine/platform/GLContext.h"
#include "engine/2d/Application.h"
#include "engine/platform/GLView.h"
#include "engine/platform/SdlMemory.h"
#include "platform/window/KeyMap.h"

namespace platform {
namespace window {

namespace {

constexpr int kDefaultDpi = 96;

// The window's GL ES context as the engine sees it. The window owns the SDL
// context; once the window is gone the handle fails to become current and
// the engine falls back to the null back end.
class SdlGLContext : public cocos2d::GLContext
{
public:
    SdlGLContext(SDL_Window* window, SDL_GLContext context) : _window(window), _context(context) {}

    const char* backendName() const override { return "sdl-gles2"; }
    // Runs before SDL deletes the context. The engine may still share this handle, so both
    // pointers are cleared: drawableSize and doMakeCurrent then return false and swapBuffers does
    // nothing.
    void detach()
    {
        lost();
        _window = nullptr;
        _context = nullptr;
    }
    bool drawableSize(int* width, int* height) const override
    {
        if (!_window)
            return false;
        SDL_GL_GetDrawableSize(_window, width, height);
        return true;
    }
    bool swapBuffers() override
    {
        if (_window)
            SDL_GL_SwapWindow(_window);
        return true;
    }

protected:
    bool doMakeCurrent() override
    {
        if (!_window || !_context)
            return false;
        if (SDL_GL_GetCurrentContext() == _context)
            return true;
        return SDL_GL_MakeCurrent(_window, _context) == 0;
    }

private:
    SDL_Window* _window;
    SDL_GLContext _context;
};

// SDL numbers the buttons left 1, middle 2, right 3, then the side buttons;
// the engine left 0, right 1, middle 2, then the side buttons.
int engineMouseButton(uint8_t sdlButton)
{
    // Side buttons move down by one: SDL's 4 becomes 3. A button 0 would become -1, which
    // injectMouseButton refuses.
    switch (sdlButton) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    default: return static_cast<int>(sdlButton) - 1;
    }
}

} // namespace

SdlWindow::~SdlWindow()
{
    // The base destructor can no longer reach this override, so the native side goes here. After
    // an earlier destroy message the handles are null already and nothing happens twice.
    destroyNative();
}

// SDL counts subsystem starts, so the flag holds each window to one start and one matching quit. A
// failed start leaves it false and the next call tries again.
bool SdlWindow::ensureVideo() const
{
    if (_videoStarted)
        return true;
    cocos2d::nameSdlAllocations();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        cocos2d::log("-----SDL video start failed: %s----", SDL_GetError());
        return false;
    }
    _videoStarted = true;
    return true;
}

bool SdlWindow::create(const std::string& title, int width, int height)
{
    if (!ensureVideo())
        return false;
    const cocos2d::GLContextAttrs attrs = cocos2d::GLView::getGLContextAttrs();
    // SDL reads these attributes while it creates the window and the context, so they must be set
    // before either.
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, attrs.redBits);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, attrs.greenBits);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, attrs.blueBits);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, attrs.alphaBits);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, attrs.depthBits);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, attrs.stencilBits);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // The engine's one dialect.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);

    _window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                               SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    if (!_window) // a display without OpenGL still gets a window
        _window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                                   SDL_WINDOW_SHOWN);
    if (!_window) {
        cocos2d::log("-----SDL window failed: %s----", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        _videoStarted = false;
        return false;
    }
    // The fallback window lacks the OpenGL flag and gets no context. That, like a failed context,
    // still counts as success: callers find out through hasGLContext.
    if (SDL_GetWindowFlags(_window) & SDL_WINDOW_OPENGL) {
        _glContext = SDL_GL_CreateContext(_window);
        if (_glContext) {
            // The application loop paces frames; a blocking swap would pace them twice.
            SDL_GL_SetSwapInterval(0);
            _engineContext = std::make_shared<SdlGLContext>(_window, static_cast<SDL_GLContext>(_glContext));
        } else {
            cocos2d::log("-----SDL GL ES 2.0 context failed: %s----", SDL_GetError());
        }
    }
    _title = title;
    SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
    return true;
}

void SdlWindow::setTitle(const std::string& title)
{
    _title = title;
    if (_window)
        SDL_SetWindowTitle(_window, title.c_str());
}

// Returns the outer rectangle, borders included, as edges. A client area of 800x600 at (100, 130)
// with borders of 30 on top and 1 elsewhere gives {99, 100, 901, 731}. Without border sizes the
// client area stands for the whole window.
WindowRect SdlWindow::rect() const
{
    if (!_window)
        return _rect;
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(_window, &x, &y);
    SDL_GetWindowSize(_window, &w, &h);
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(_window, &top, &left, &bottom, &right) != 0)
        top = left = bottom = right = 0;
    return WindowRect{x - left, y - top, x + w + right, y + h + bottom};
}

// Undoes the sum in rect: with those borders, move(99, 100, 802, 631) puts the client area at
// (100, 130) with 800x600.
bool SdlWindow::move(int x, int y, int width, int height, bool repaint)
{
    if (!_window || isDestroyed())
        return false;
    Window::move(x, y, width, height, repaint);
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(_window, &top, &left, &bottom, &right) != 0)
        top = left = bottom = right = 0;
    SDL_SetWindowPosition(_window, x + left, y + top);
    const int clientWidth = width - left - right;
    const int clientHeight = height - top - bottom;
    // An outer size no larger than the borders leaves no client area; the window then moves but
    // keeps its size.
    if (clientWidth > 0 && clientHeight > 0)
        SDL_SetWindowSize(_window, clientWidth, clientHeight);
    return true;
}

int SdlWindow::screenDpi() const
{
    float horizontal = 0;
    if (!ensureVideo())
        return kDefaultDpi;
    const int display = _window ? SDL_GetWindowDisplayIndex(_window) : 0;
    if (SDL_GetDisplayDPI(display < 0 ? 0 : display, nullptr, &horizontal, nullptr) != 0 || horizontal <= 0)
        return kDefaultDpi;
    return static_cast<int>(horizontal);
}

bool SdlWindow::screenWorkArea(WindowRect* area) const
{
    if (!ensureVideo())
        return false;
    const int display = _window ? SDL_GetWindowDisplayIndex(_window) : 0;
    SDL_Rect bounds;
    // The area is written only on success, with width and height turned into edges: (0, 40) with
    // 1920x1040 becomes {0, 40, 1920, 1080}.
    if (SDL_GetDisplayUsableBounds(display < 0 ? 0 : display, &bounds) != 0 || bounds.w <= 0 || bounds.h <= 0)
        return false;
    *area = WindowRect{bounds.x, bounds.y, bounds.x + bounds.w, bounds.y + bounds.h};
    return true;
}

// False makes setShowState keep its old state; true only says SDL was asked, since these calls
// report no result.
bool SdlWindow::applyShowState(ShowState state)
{
    if (!_window)
        return false;
    switch (state) {
    case ShowState::Minimized:
        SDL_MinimizeWindow(_window);
        break;
    case ShowState::Maximized:
        SDL_MaximizeWindow(_window);
        break;
    case ShowState::Normal:
        SDL_RestoreWindow(_window);
        break;
    }
    return true;
}

void SdlWindow::focus()
{
    Window::focus();
    if (_window)
        SDL_RaiseWindow(_window);
}

void SdlWindow::applyClientSize(int width, int height)
{
    if (_window)
        SDL_SetWindowSize(_window, width, height);
}

// attachView calls this once the view is stored, so create has to come first for the view to draw
// with this context.
void SdlWindow::onViewAttached(cocos2d::GLView* view)
{
    if (_engineContext)
        view->setGLContext(_engineContext);
}

// The engine's handle goes dead first, then the context, then the window it was made for, and
// video last. Each step clears its member, so the destroy message and the destructor can both call
// this.
void SdlWindow::destroyNative()
{
    if (_engineContext) {
        static_cast<SdlGLContext*>(_engineContext.get())->detach();
        _engineContext.reset();
    }
    if (_glContext) {
        SDL_GL_DeleteContext(_glContext);
        _glContext = nullptr;
    }
    if (_window) {
        SDL_DestroyWindow(_window);
        _window = nullptr;
    }
    if (_videoStarted) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        _videoStarted = false;
    }
}

void SdlWindow::pollNative()
{
    if (!_window)
        return;
    SDL_Event event;
    // An event may close the window, and destroyNative then stops SDL video; the check on each
    // turn ends the loop there.
    while (!isDestroyed() && SDL_PollEvent(&event))
        handleEvent(event);
    followTextInput();
}

// SDL sends text (and IME composition) events only while its text input is
// started; it follows whether the view's text receiver wants text.
void SdlWindow::followTextInput()
{
    const bool wanted = view() && view()->isIMEKeyboardOpen();
    if (wanted == (SDL_IsTextInputActive() == SDL_TRUE))
        return;
    if (wanted)
        SDL_StartTextInput();
    else
        SDL_StopTextInput();
}

// Without allocate an unknown finger gives -1, and handleEvent drops its movement or release.
intptr_t SdlWindow::fingerId(int64_t finger, bool allocate)
{
    auto found = _fingers.find(finger);
    if (found != _fingers.end())
        return found->second;
    if (!allocate)
        return -1;
    // The lowest id no other finger holds; 0 stays the mouse's.
    std::set<intptr_t> used;
    for (const auto& entry : _fingers)
        used.insert(entry.second);
    // With 1 and 3 held the next finger gets 2.
    intptr_t id = 1;
    while (used.count(id))
        ++id;
    _fingers[finger] = id;
    return id;
}

void SdlWindow::letGoOfHeldInput()
{
    // SDL keeps these buttons down until it sees them go up over the window.
    for (int sdlButton = 1; sdlButton <= 32; ++sdlButton)
        if (isMouseButtonDown(engineMouseButton(static_cast<uint8_t>(sdlButton))))
            _staleButtons |= SDL_BUTTON(sdlButton);
    // This clears the window's own button state, so the stale bits have to be taken before it.
    releaseHeldInput();
}

void SdlWindow::findLostPresses()
{
    if (!_staleButtons)
        return;
    // A button up on the screen that SDL still holds down: SDL will take
    // its next press for no change and hand on only the release.
    const uint32_t down = SDL_GetGlobalMouseState(nullptr, nullptr);
    // With left and right stale (1 | 4) and only right still down (4), left (1) is added. Bits are
    // added and not recomputed, because the lost press itself would make the button look held
    // again.
    _lostPresses |= _staleButtons & ~down;
}

void SdlWindow::handleEvent(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_QUIT: // also the terminal's interrupt
        injectClose();
        break;
    // A move packs x into the low 16 bits and y into the 16 above: (300, 200) gives 300 + 200 *
    // 65536 = 13107500.
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE)
            injectClose();
        // Nothing held goes up over the window any more.
        else if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST || event.window.event == SDL_WINDOWEVENT_HIDDEN)
            letGoOfHeldInput();
        else if (event.window.event == SDL_WINDOWEVENT_SHOWN || event.window.event == SDL_WINDOWEVENT_ENTER ||
                 event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
            findLostPresses();
        else if (event.window.event == SDL_WINDOWEVENT_MINIMIZED && cocos2d::Application::getInstance())
            cocos2d::Application::getInstance()->applicationDidEnterBackground();
        else if (event.window.event == SDL_WINDOWEVENT_RESTORED && cocos2d::Application::getInstance())
            cocos2d::Application::getInstance()->applicationWillEnterForeground();
        else if (event.window.event == SDL_WINDOWEVENT_MOVED)
            sendMessage(Message::make(msg::kMove, 0,
                                      static_cast<intptr_t>((event.window.data1 & 0xFFFF) |
                                                            ((event.window.data2 & 0xFFFF) << 16))));
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        KeyTranslation key;
        if (translateSdlKey(event.key.keysym.sym, &key))
            injectKey(key.virtualKey, key.key, event.type == SDL_KEYDOWN, event.key.repeat != 0);
        break;
    }
    // Touch screens also send mouse events of their own; their fingers come
    // through the finger events.
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        if (event.button.which == SDL_TOUCH_MOUSEID)
            break;
        const uint32_t bit = SDL_BUTTON(event.button.button);
        const int button = engineMouseButton(event.button.button);
        const float x = static_cast<float>(event.button.x), y = static_cast<float>(event.button.y);
        if (event.type == SDL_MOUSEBUTTONUP && (_staleButtons & bit)) {
            // SDL took the press before this release for a repeat of the
            // one the window let go: it was a click of its own.
            if (_lostPresses & bit)
                injectMouseButton(button, true, x, y);
            _staleButtons &= ~bit;
            _lostPresses &= ~bit;
        }
        // A stale release without a lost press also comes here, but injectMouseButton ignores it,
        // as the window let that button go already.
        injectMouseButton(button, event.type == SDL_MOUSEBUTTONDOWN, x, y);
        break;
    }
    case SDL_MOUSEMOTION:
        if (event.motion.which != SDL_TOUCH_MOUSEID) {
            // The button may go up after the pointer has come back, so each movement looks again
            // before the next click.
            findLostPresses();
            injectMouseMove(static_cast<float>(event.motion.x), static_cast<float>(event.motion.y));
        }
        break;
    case SDL_MOUSEWHEEL:
        if (event.wheel.which != SDL_TOUCH_MOUSEID) {
            // A flipped wheel ("natural" scrolling) reports its notches turned round.
            const float sign = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
            injectMouseWheel(sign * static_cast<float>(event.wheel.x), sign * static_cast<float>(event.wheel.y));
        }
        break;
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
        int width = 0, height = 0;
        viewClientSize(&width, &height);
        if (_window)
            SDL_GetWindowSize(_window, &width, &height);
        // SDL gives finger positions as fractions of the window: 0.25 across 800 is 200.
        const float x = event.tfinger.x * static_cast<float>(width);
        const float y = event.tfinger.y * static_cast<float>(height);
        const intptr_t id = fingerId(event.tfinger.fingerId, event.type == SDL_FINGERDOWN);
        if (id < 0)
            break;
        if (event.type == SDL_FINGERDOWN) {
            injectTouchBegin(id, x, y);
        } else if (event.type == SDL_FINGERMOTION) {
            injectTouchMove(id, x, y);
        } else {
            injectTouchEnd(id, x, y);
            _fingers.erase(event.tfinger.fingerId);
        }
        break;
    }
    case SDL_DROPBEGIN:
        _collectingDrop = true;
        _droppedFiles.clear();
        break;
    case SDL_DROPFILE:
        if (event.drop.file) {
            // The string belongs to the receiver of the event, so it is copied and then freed.
            _droppedFiles.emplace_back(event.drop.file);
            SDL_free(event.drop.file);
        }
        // A file outside a begin and complete pair is a drop of its own; otherwise the list waits
        // for the complete event.
        if (!_collectingDrop) {
            injectDrop(_droppedFiles);
            _droppedFiles.clear();
        }
        break;
    case SDL_TEXTINPUT:
        injectText(event.text.text);
        break;
    case SDL_TEXTEDITING:
        injectComposition(event.edit.text);
        break;
    case SDL_DROPTEXT:
        // Dropped text is not used, but its string has to be freed all the same.
        SDL_free(event.drop.file);
        break;
    case SDL_DROPCOMPLETE:
        _collectingDrop = false;
        // After a drop of text alone the list is empty, and injectDrop sends nothing.
        injectDrop(_droppedFiles);
        _droppedFiles.clear();
        break;
    default:
        break;
    }
}

} // namespace window
} // namespace platform
