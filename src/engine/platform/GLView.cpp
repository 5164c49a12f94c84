/*
 * Maps a window's pixels onto a design-size coordinate space and turns raw touch, key, text and
 * mouse input into engine events. Frame size, design size and policy together give two scales and
 * a viewport rectangle; touches and mouse positions go back through these to design points before
 * they are dispatched through the services functions. Touches live in fixed slots from begin to
 * end or cancel, with a map from the platform's ids to the slots. Keys are remembered with the
 * text receiver that got their press, and that record also decides whether typed text and
 * compositions are delivered.
 */
#include "engine/platform/GLView.h"

#include <algorithm>
#include <cmath>

#include "engine/base/EngineServices.h"
#include "engine/base/FiniteValue.h"
#include "engine/platform/PlatformServices.h"
#include "engine/base/EventKeyboard.h"
#include "engine/base/EventMouse.h"
#include "engine/base/EventTouch.h"
#include "engine/platform/IMEDispatcher.h"
#include "engine/base/Log.h"
#include "engine/base/Touch.h"

namespace cocos2d {

namespace {
// One set for the process, not one per view: setGLContextAttrs replaces it whole and
// getGLContextAttrs returns a copy.
GLContextAttrs g_contextAttrs = {5, 6, 5, 0, 16, 0};
constexpr int kMaxTouches = EventTouch::MAX_TOUCHES;
} // namespace

void GLView::setGLContextAttrs(GLContextAttrs& attrs)
{
    g_contextAttrs = attrs;
}

GLContextAttrs GLView::getGLContextAttrs()
{
    return g_contextAttrs;
}

GLView::GLView() = default;

// Touches still down when the view goes away are released here, since their end will not arrive.
GLView::~GLView()
{
    for (Touch*& touch : _touches)
        CC_SAFE_RELEASE_NULL(touch);
}

// Only raises the flag; nothing is torn down inside this call.
void GLView::end()
{
    _windowShouldClose = true;
}

void GLView::pollEvents()
{
    if (_eventPump)
        _eventPump();
}

void GLView::setFrameSize(float width, float height)
{
    if (!acceptFinite("GLView setFrameSize", {width, height}))
        return;
    _screenSize = Size(width, height);
    // Until a design size is set, the first frame size serves as one, which gives a scale of 1.
    // Later frame sizes leave it in place and change the scales instead.
    if (_designResolutionSize.width <= 0 || _designResolutionSize.height <= 0)
        _designResolutionSize = _screenSize;
    updateDesignResolutionSize();
}

void GLView::setDesignResolutionSize(float width, float height, ResolutionPolicy resolutionPolicy)
{
    if (!acceptFinite("GLView setDesignResolutionSize", {width, height}))
        return;
    if (width <= 0.0f || height <= 0.0f) {
        log("-----GLView::setDesignResolutionSize: invalid size %f x %f----", width, height);
        return;
    }
    _designResolutionSize = Size(width, height);
    _resolutionPolicy = resolutionPolicy;
    updateDesignResolutionSize();
}

// Does nothing until both sizes are above zero, which also keeps the divisions valid. Listeners
// are told last, when scales, design size and viewport agree.
void GLView::updateDesignResolutionSize()
{
    if (_screenSize.width <= 0 || _screenSize.height <= 0 || _designResolutionSize.width <= 0 ||
        _designResolutionSize.height <= 0)
        return;
    _scaleX = _screenSize.width / _designResolutionSize.width;
    _scaleY = _screenSize.height / _designResolutionSize.height;
    switch (_resolutionPolicy) {
    // The larger scale fills the screen and crops the design. A 500x500 design on a 1000x500
    // screen gets scale 2 and a 1000x1000 viewport starting at y -250.
    case ResolutionPolicy::NO_BORDER:
        _scaleX = _scaleY = std::max(_scaleX, _scaleY);
        break;
    // The smaller scale keeps the whole design in view with bars beside it: the same 500x500
    // design on 1000x500 gets scale 1 and a 500x500 viewport at x 250.
    case ResolutionPolicy::SHOW_ALL:
        _scaleX = _scaleY = std::min(_scaleX, _scaleY);
        break;
    // Height sets the scale and the design width is rewritten to fit. For a 960x640 design on
    // 1920x1080 the scale is 1.6875 and the width becomes ceil(1137.78) = 1138. The stored height
    // is untouched, so a later resize starts from the same 640.
    case ResolutionPolicy::FIXED_HEIGHT:
        _scaleX = _scaleY;
        _designResolutionSize.width = std::ceil(_screenSize.width / _scaleX);
        break;
    case ResolutionPolicy::FIXED_WIDTH:
        _scaleY = _scaleX;
        _designResolutionSize.height = std::ceil(_screenSize.height / _scaleY);
        break;
    default:
        break;
    }
    float viewW = _designResolutionSize.width * _scaleX;
    float viewH = _designResolutionSize.height * _scaleY;
    _viewPortRect.setRect((_screenSize.width - viewW) / 2, (_screenSize.height - viewH) / 2, viewW, viewH);

    services::viewResized(this, _designResolutionSize);
}

// Under NO_BORDER part of the design lies off screen, so the visible size is the screen divided by
// the scale: 1000x500 at scale 2 shows 500x250 of a 500x500 design.
Size GLView::getVisibleSize() const
{
    if (_resolutionPolicy == ResolutionPolicy::NO_BORDER)
        return Size(_screenSize.width / _scaleX, _screenSize.height / _scaleY);
    return _designResolutionSize;
}

// Half of what is cropped on each axis; in the 500x500 design showing 500x250 the origin is (0,
// 125).
Vec2 GLView::getVisibleOrigin() const
{
    if (_resolutionPolicy == ResolutionPolicy::NO_BORDER)
        return Vec2((_designResolutionSize.width - _screenSize.width / _scaleX) / 2,
                    (_designResolutionSize.height - _screenSize.height / _scaleY) / 2);
    return Vec2::ZERO;
}

Rect GLView::getVisibleRect() const
{
    return Rect(getVisibleOrigin(), getVisibleSize());
}

void GLView::setViewPortInPoints(float x, float y, float w, float h)
{
    if (!acceptFinite("GLView setViewPortInPoints", {x, y, w, h}))
        return;
    // Points are scaled and then shifted by the viewport's corner, the reverse of toViewPoint.
    _viewportInPixels.setRect(x * _scaleX + _viewPortRect.origin.x, y * _scaleY + _viewPortRect.origin.y,
                              w * _scaleX, h * _scaleY);
}

void GLView::setScissorInPoints(float x, float y, float w, float h)
{
    if (!acceptFinite("GLView setScissorInPoints", {x, y, w, h}))
        return;
    _scissorEnabled = true;
    // Kept in points, unlike the viewport above, which is stored in pixels.
    _scissorRect.setRect(x, y, w, h);
}

// The base view has no pixels to give: it reports failure and leaves the buffer untouched.
bool GLView::readPixels(int, int, int, int, unsigned char*)
{
    return false;
}

bool GLView::setContentScaleFactor(float scaleFactor)
{
    if (!acceptAboveZero("GLView setContentScaleFactor", scaleFactor, _scaleX))
        return false;
    // Holds until the next accepted frame or design size, which works both scales out afresh.
    _scaleX = _scaleY = scaleFactor;
    return true;
}

float GLView::getContentScaleFactor() const
{
    return _scaleX;
}

// Removes the viewport offset before dividing by the scale. With a viewport at x 250 and scale 1,
// window x 350 becomes 100; a point in the bars comes out negative or beyond the design size. The
// y axis is not flipped here.
Vec2 GLView::toViewPoint(float x, float y) const
{
    return Vec2((x - _viewPortRect.origin.x) / _scaleX, (y - _viewPortRect.origin.y) / _scaleY);
}

// --- touches ---------------------------------------------------------------------------

void GLView::handleTouches(TouchPhase phase, int num, intptr_t ids[], float xs[], float ys[])
{
    if (num <= 0 || !ids || !xs || !ys)
        return;
    EventTouch event;
    std::vector<int> endedSlots;
    for (int i = 0; i < num; ++i) {
        auto found = _touchSlotById.find(ids[i]);
        int slot = found == _touchSlotById.end() ? -1 : found->second;
        Vec2 p = toViewPoint(xs[i], ys[i]);
        if (phase == TouchPhase::BEGIN) {
            if (slot != -1)
                continue; // already down
            // The lowest free slot is taken and becomes the touch's id, so ids stay below
            // kMaxTouches and are reused after a touch ends.
            for (int s = 0; s < kMaxTouches; ++s)
                if (!_touches[s]) {
                    slot = s;
                    break;
                }
            if (slot == -1) {
                log("-----GLView: more than %d touches----", kMaxTouches);
                continue;
            }
            _touches[slot] = new Touch();
            _touches[slot]->setTouchInfo(slot, p.x, p.y);
            _touchSlotById[ids[i]] = slot;
        } else {
            if (slot == -1)
                continue; // never began
            _touches[slot]->setTouchInfo(slot, p.x, p.y);
            if (phase != TouchPhase::MOVE) {
                // The platform id is forgotten at once, but the Touch stays in its slot through
                // the dispatch, so listeners can still read it and a touch begun meanwhile cannot
                // take the slot.
                endedSlots.push_back(slot);
                _touchSlotById.erase(ids[i]);
            }
        }
        event.setTouches([&] {
            std::vector<Touch*> list = event.getTouches();
            list.push_back(_touches[slot]);
            return list;
        }());
    }
    // Repeated begins, unknown ids and touches beyond the limit may leave nothing to report, and
    // then no event is sent.
    if (event.getTouches().empty())
        return;
    switch (phase) {
    case TouchPhase::BEGIN: event.setEventCode(EventTouch::EventCode::BEGAN); break;
    case TouchPhase::MOVE: event.setEventCode(EventTouch::EventCode::MOVED); break;
    case TouchPhase::END: event.setEventCode(EventTouch::EventCode::ENDED); break;
    case TouchPhase::CANCEL: event.setEventCode(EventTouch::EventCode::CANCELLED); break;
    }
    retain(); // a listener may end the director, which releases the view
    services::dispatchEvent(&event);
    for (int slot : endedSlots)
        CC_SAFE_RELEASE_NULL(_touches[slot]);
    // Must come last: it may drop the final reference, and the loop above still uses the view's
    // slots.
    release();
}

void GLView::handleTouchesBegin(int num, intptr_t ids[], float xs[], float ys[])
{
    handleTouches(TouchPhase::BEGIN, num, ids, xs, ys);
}

void GLView::handleTouchesMove(int num, intptr_t ids[], float xs[], float ys[])
{
    handleTouches(TouchPhase::MOVE, num, ids, xs, ys);
}

void GLView::handleTouchesEnd(int num, intptr_t ids[], float xs[], float ys[])
{
    handleTouches(TouchPhase::END, num, ids, xs, ys);
}

void GLView::handleTouchesCancel(int num, intptr_t ids[], float xs[], float ys[])
{
    handleTouches(TouchPhase::CANCEL, num, ids, xs, ys);
}

std::vector<Touch*> GLView::getAllTouches() const
{
    std::vector<Touch*> touches;
    for (Touch* touch : _touches)
        if (touch)
            touches.push_back(touch);
    return touches;
}

// --- keys and mouse -------------------------------------------------------------------------

void GLView::handleKey(EventKeyboard::KeyCode keyCode, bool pressed, bool repeat)
{
    IMEDispatcher* ime = IMEDispatcher::sharedDispatcher();
    // A keystroke is the text receiver's when its press reached it: a field
    // attached by the press, or later, hears none of its repeats.
    if (pressed && !repeat) {
        // A fresh press records its receiver or clears a stale entry; repeats leave the record
        // alone.
        if (IMEDelegate* receiver = _imeOpen ? ime->getKeyReceiver() : nullptr)
            _keysOfText[keyCode] = receiver;
        else
            _keysOfText.erase(keyCode);
    }
    const auto held = _keysOfText.find(keyCode);
    const bool textKey = held != _keysOfText.end();
    // The receiver must still be the one that heard the press, so holding Enter while focus moves
    // to another field puts no newline there.
    if (pressed && textKey && held->second == ime->getKeyReceiver()) {
        if (keyCode == EventKeyboard::KeyCode::KEY_BACKSPACE)
            ime->dispatchDeleteBackward();
        else if (keyCode == EventKeyboard::KeyCode::KEY_ENTER || keyCode == EventKeyboard::KeyCode::KEY_KP_ENTER)
            ime->dispatchInsertText("\n", 1);
    }
    // textKey was copied before this erase, so the release event still says the key belonged to
    // text.
    if (!pressed && textKey)
        _keysOfText.erase(held);
    if (pressed)
        _typingKey = keyCode;
    else if (_typingKey == keyCode)
        _typingKey.reset();
    EventKeyboard event(keyCode, pressed, repeat);
    event.setTextInputOpen(textKey);
    services::dispatchEvent(&event);
}

// With no key held, any open receiver gets the text. With one held, its press must have gone to
// this same receiver, so a key whose press opens a field does not also type its character into it.
bool GLView::typingReachesReceiver() const
{
    const IMEDelegate* receiver = _imeOpen ? IMEDispatcher::sharedDispatcher()->getKeyReceiver() : nullptr;
    if (!receiver || !_typingKey)
        return receiver != nullptr;
    const auto held = _keysOfText.find(*_typingKey);
    return held != _keysOfText.end() && held->second == receiver;
}

void GLView::handleTextInput(const std::string& text)
{
    if (typingReachesReceiver())
        IMEDispatcher::sharedDispatcher()->dispatchInsertText(text.data(), text.size());
}

void GLView::handleTextComposition(const std::string& text)
{
    if (typingReachesReceiver())
        IMEDispatcher::sharedDispatcher()->dispatchCompositionText(text);
}

void GLView::handleMouse(EventMouse::MouseEventType type, float x, float y, EventMouse::MouseButton button,
                         float scrollX, float scrollY)
{
    EventMouse event(type);
    const Vec2 inView = toViewPoint(x, y);
    // The last position is set before the new one, so the event is given both in the order they
    // happened.
    event.setCursorPosition(services::convertToGL(_mousePrevious), _mousePrevious);
    event.setCursorPosition(services::convertToGL(inView), inView);
    _mousePrevious = inView;
    event.setMouseButton(button);
    event.setScrollData(scrollX, scrollY);
    retain(); // a listener may end the director, which releases the view
    services::dispatchEvent(&event);
    release();
}

} // namespace cocos2d
