/*
 * Pairs the event that carries a focus change with the listener that hears it. The listener
 * unpacks the event's two widgets into onFocusChanged, the losing widget first and the gaining one
 * second.
 */
#pragma once

#include <functional>
#include <string>

#include "engine/base/Event.h"
#include "engine/base/EventListener.h"

namespace cocos2d {

namespace ui {
class Widget;
}

// The focus moved from one widget to another (either may be null).
class EventFocus : public Event
{
public:
    EventFocus(ui::Widget* widgetLoseFocus, ui::Widget* widgetGetFocus)
        : Event(Type::FOCUS), _widgetLoseFocus(widgetLoseFocus), _widgetGetFocus(widgetGetFocus)
    {
    }

    ui::Widget* getWidgetLoseFocus() const { return _widgetLoseFocus; }
    ui::Widget* getWidgetGetFocus() const { return _widgetGetFocus; }

private:
    // Plain pointers, neither retained nor deleted here, so both widgets must outlive the
    // dispatch.
    ui::Widget* _widgetLoseFocus;
    ui::Widget* _widgetGetFocus;
};

// Hears focus changes through onFocusChanged.
class EventListenerFocus : public EventListener
{
public:
    static const std::string LISTENER_ID;

    static EventListenerFocus* create();
    EventListenerFocus* clone() override;
    bool checkAvailable() override;

    std::function<void(ui::Widget*, ui::Widget*)> onFocusChanged;

protected:
    // Protected so that outside code goes through create, which runs init; without init there
    // would be no forwarder to call onFocusChanged.
    EventListenerFocus() = default;
    bool init();
};

} // namespace cocos2d
