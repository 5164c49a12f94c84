/*
 * Carries one mouse event's data: the kind is fixed at construction, while button, scroll amounts
 * and cursor position are filled in through setters. Position is kept in two forms: the cursor
 * getters return the plain pair of floats, and every location, start and delta getter asks the
 * pointer track. Listeners only read the result, so the setters belong before dispatch.
 */
#pragma once

#include "engine/base/Event.h"
#include "engine/base/PointerTrack.h"

namespace cocos2d {

class EventMouse : public Event
{
public:
    enum class MouseEventType
    {
        MOUSE_NONE,
        MOUSE_DOWN,
        MOUSE_UP,
        MOUSE_MOVE,
        MOUSE_SCROLL,
    };
    enum class MouseButton
    {
        // Lies outside the button numbers, which count from 0, so an event with no button set
        // cannot pass for a left click.
        BUTTON_UNSET = -1,
        BUTTON_LEFT = 0,
        BUTTON_RIGHT = 1,
        BUTTON_MIDDLE = 2,
        BUTTON_4 = 3,
        BUTTON_5 = 4,
        BUTTON_6 = 5,
        BUTTON_7 = 6,
        BUTTON_8 = 7
    };

    explicit EventMouse(MouseEventType mouseEventCode) : Event(Type::MOUSE), _mouseEventType(mouseEventCode) {}

    MouseEventType getMouseEventType() const { return _mouseEventType; }
    void setScrollData(float scrollX, float scrollY);
    float getScrollX() const { return _scrollX; }
    float getScrollY() const { return _scrollY; }
    // Cursor in view coordinates; the first position also fixes the start.
    void setCursorPosition(float x, float y);
    // The cursor as a view reports it: `cursor` in view coordinates with y
    // up, `inView` the same point with the origin top left.
    void setCursorPosition(const Vec2& cursor, const Vec2& inView);
    void setMouseButton(MouseButton button) { _mouseButton = button; }
    // The cast checks no range: 2 becomes BUTTON_MIDDLE, while 9 is stored as a value no
    // enumerator names.
    void setMouseButton(int button) { _mouseButton = static_cast<MouseButton>(button); }
    MouseButton getMouseButton() const { return _mouseButton; }
    float getCursorX() const { return _x; }
    float getCursorY() const { return _y; }

    Vec2 getLocationInView() const { return _track.inView(); }
    Vec2 getPreviousLocationInView() const { return _track.previousInView(); }
    Vec2 getStartLocationInView() const { return _track.startInView(); }
    Vec2 getLocation() const { return _track.inGL(); }
    Vec2 getPreviousLocation() const { return _track.previousInGL(); }
    Vec2 getStartLocation() const { return _track.startInGL(); }
    Vec2 getDelta() const { return _track.deltaInGL(); }

private:
    MouseEventType _mouseEventType;
    MouseButton _mouseButton = MouseButton::BUTTON_UNSET;
    float _x = 0.0f, _y = 0.0f;
    float _scrollX = 0.0f, _scrollY = 0.0f;
    PointerTrack _track;
};

} // namespace cocos2d
