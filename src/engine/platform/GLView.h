#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/base/EventKeyboard.h"
#include "engine/base/EventMouse.h"
#include "engine/base/FiniteValue.h"
#include "engine/base/Ref.h"
#include "engine/base/Types.h"
#include "engine/math/Math.h"

namespace cocos2d {

class GLContext;
class IMEDelegate;
class Touch;

enum class ResolutionPolicy
{
    // The whole design area fills the frame, stretched.
    EXACT_FIT,
    // The frame is filled with one scale; the design area may be cut.
    NO_BORDER,
    // The whole design area shows with one scale; bars may remain.
    SHOW_ALL,
    // The design height is kept; the width follows the frame.
    FIXED_HEIGHT,
    // The design width is kept; the height follows the frame.
    FIXED_WIDTH,
    UNKNOWN,
};

struct GLContextAttrs
{
    int redBits;
    int greenBits;
    int blueBits;
    int alphaBits;
    int depthBits;
    int stencilBits;
};

// The view: frame size in pixels, design resolution and policy, and the
// input entry points that turn view coordinates into engine events. Window
// back ends feed it through the handle* functions and a pump installed with
// setEventPump. Its GL half is GLViewImpl's, in the renderer.
class GLView : public Ref
{
public:
    GLView();
    ~GLView() override;

    static void setGLContextAttrs(GLContextAttrs& attrs);
    static GLContextAttrs getGLContextAttrs();

    // Closes the view; the application loop stops.
    virtual void end();

    // --- GL -------------------------------------------------------------------------
    // The view's GL half (its context, the frame target, the viewport and
    // scissor boxes in GL, reading pixels back) lives with the renderer's GL
    // device, in GLViewImpl; a bare view has none and draws nothing.

    // True while the view has a GL context to draw with.
    virtual bool isOpenGLReady() { return false; }
    // Presents the frame (a window's swap; nothing for an offscreen target).
    virtual void swapBuffers() {}
    // The context frames are drawn with; a window back end sets its own.
    virtual void setGLContext(std::shared_ptr<GLContext> context) { (void)context; }
    virtual GLContext* getGLContext() const { return nullptr; }
    // Without a context of its own the view takes the process's headless
    // one. False when no GL can be had: the engine then runs with the null
    // back end, which the log says once.
    virtual bool ensureGLContext() { return false; }
    // As ensureGLContext, but the headless context is made on the first GL
    // need (loading the GL driver costs tens of milliseconds of start-up),
    // then `whenCurrent` runs. A context of the view's own is used at once.
    virtual void ensureGLContextOnFirstNeed(std::function<void()> whenCurrent) { (void)whenCurrent; }
    // Makes the context current, binds the frame target and sets the
    // viewport; false without GL.
    virtual bool beginFrame() { return false; }
    // The frame target's size in pixels after the last beginFrame.
    int getFrameTargetWidth() const { return _targetWidth; }
    int getFrameTargetHeight() const { return _targetHeight; }
    // Reads the bound frame target's pixels (RGBA, bottom row first).
    virtual bool readPixels(int x, int y, int width, int height, unsigned char* rgba);
    virtual void setIMEKeyboardState(bool open) { _imeOpen = open; }
    // Whether a text receiver wants typed text now (the window starts or
    // stops its text input to match).
    bool isIMEKeyboardOpen() const { return _imeOpen; }
    virtual bool windowShouldClose() { return _windowShouldClose; }
    // Runs the installed input pump, if any.
    virtual void pollEvents();
    void setEventPump(const std::function<void()>& pump) { _eventPump = pump; }
    virtual void setCursorVisible(bool visible) { _cursorVisible = visible; }
    bool isCursorVisible() const { return _cursorVisible; }

    virtual const Size& getFrameSize() const { return _screenSize; }
    virtual void setFrameSize(float width, float height);
    virtual void setFrameZoomFactor(float zoomFactor) { setFinite("GLView setFrameZoomFactor", _frameZoomFactor, zoomFactor); }
    virtual float getFrameZoomFactor() const { return _frameZoomFactor; }
    virtual Size getVisibleSize() const;
    virtual Vec2 getVisibleOrigin() const;
    virtual Rect getVisibleRect() const;
    virtual void setDesignResolutionSize(float width, float height, ResolutionPolicy resolutionPolicy);
    virtual const Size& getDesignResolutionSize() const { return _designResolutionSize; }
    ResolutionPolicy getResolutionPolicy() const { return _resolutionPolicy; }
    // Records the GL viewport (frame pixels) a renderer would use; the design
    // viewport that maps input stays as the resolution policy set it. The
    // view's GL half also sets it in GL, as it does the scissor box.
    virtual void setViewPortInPoints(float x, float y, float w, float h);
    const Rect& getViewportInPixels() const { return _viewportInPixels; }
    virtual void setScissorInPoints(float x, float y, float w, float h);
    virtual bool isScissorEnabled() { return _scissorEnabled; }
    virtual Rect getScissorRect() const { return _scissorRect; }
    const Rect& getViewPortRect() const { return _viewPortRect; }
    float getScaleX() const { return _scaleX; }
    float getScaleY() const { return _scaleY; }
    virtual bool isRetinaDisplay() const { return false; }
    virtual int getRetinaFactor() const { return 1; }
    virtual bool setContentScaleFactor(float scaleFactor);
    virtual float getContentScaleFactor() const;
    void setViewName(const std::string& viewname) { _viewName = viewname; }
    const std::string& getViewName() const { return _viewName; }

    // Touches at view points (frame pixels, origin top left). Each call
    // dispatches one touch event through the director's event dispatcher.
    virtual void handleTouchesBegin(int num, intptr_t ids[], float xs[], float ys[]);
    virtual void handleTouchesMove(int num, intptr_t ids[], float xs[], float ys[]);
    virtual void handleTouchesEnd(int num, intptr_t ids[], float xs[], float ys[]);
    virtual void handleTouchesCancel(int num, intptr_t ids[], float xs[], float ys[]);
    // The touches now down.
    std::vector<Touch*> getAllTouches() const;
    // Key and mouse input. A keystroke whose press came while the text
    // input was open, with its receiver on the screen, is the receiver's:
    // its backspace and return reach it, repeats included (none of a
    // keystroke that came before the receiver was attached). A repeated
    // press (`repeat`: the key is held) reaches only the keyboard listeners
    // that hear repeats. The mouse comes at frame pixels (origin top left);
    // its event's cursor is in view coordinates with y up.
    virtual void handleKey(EventKeyboard::KeyCode keyCode, bool pressed, bool repeat = false);
    // Typed UTF-8 text, and the input method's uncommitted composition; both
    // reach the text receiver while the text input is open and the receiver
    // is on the screen. Text comes with the key pressed last while that key
    // is down: it reaches the receiver only when the keystroke is the
    // receiver's, so a field attached by a keystroke gets neither its text
    // nor that of its repeats. Text dropped is not kept for later.
    virtual void handleTextInput(const std::string& text);
    virtual void handleTextComposition(const std::string& text);
    virtual void handleMouse(EventMouse::MouseEventType type, float x, float y,
                             EventMouse::MouseButton button = EventMouse::MouseButton::BUTTON_UNSET,
                             float scrollX = 0.0f, float scrollY = 0.0f);

protected:
    void updateDesignResolutionSize();
    // Frame pixels to design-resolution view coordinates.
    Vec2 toViewPoint(float x, float y) const;
    enum class TouchPhase { BEGIN, MOVE, END, CANCEL };
    void handleTouches(TouchPhase phase, int num, intptr_t ids[], float xs[], float ys[]);
    // Whether typed text goes to the text receiver now (see handleTextInput).
    bool typingReachesReceiver() const;

    Size _screenSize;
    Size _designResolutionSize;
    Rect _viewPortRect;
    Rect _viewportInPixels;
    Rect _scissorRect;
    bool _scissorEnabled = false;
    std::string _viewName;
    float _scaleX = 1.0f;
    float _scaleY = 1.0f;
    float _frameZoomFactor = 1.0f;
    ResolutionPolicy _resolutionPolicy = ResolutionPolicy::UNKNOWN;
    bool _windowShouldClose = false;
    bool _imeOpen = false;
    bool _cursorVisible = true;
    std::function<void()> _eventPump;
    int _targetWidth = 0;
    int _targetHeight = 0;

    Touch* _touches[15] = {};               // retained, by touch slot
    std::unordered_map<intptr_t, int> _touchSlotById; // platform id -> slot
    Vec2 _mousePrevious;
    // Keys held whose press reached the text receiver, with that receiver
    // (compared only, never called: it may be gone).
    std::map<EventKeyboard::KeyCode, const IMEDelegate*> _keysOfText;
    // The key pressed last while it is down: typed text comes with it.
    std::optional<EventKeyboard::KeyCode> _typingKey;
};

} // namespace cocos2d
