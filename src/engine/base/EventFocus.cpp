/*
 * Turns a dispatched focus event into a call of onFocusChanged. init gives the base listener a
 * forwarder that looks the callback up at delivery, so it can be set after create. The forwarder
 * is bound to its own listener, which is why clone makes a new one and copies just the callback.
 */
#include "engine/base/EventFocus.h"

namespace cocos2d {

const std::string EventListenerFocus::LISTENER_ID = "__cc_focus_event";

EventListenerFocus* EventListenerFocus::create()
{
    auto* listener = new EventListenerFocus();
    return autoreleaseIfInitialised(listener, listener->init());
}

bool EventListenerFocus::init()
{
    auto forward = [this](Event* event) {
        // The cast is unchecked: whatever is delivered to this listener must be an EventFocus.
        auto* focus = static_cast<EventFocus*>(event);
        if (onFocusChanged)
            onFocusChanged(focus->getWidgetLoseFocus(), focus->getWidgetGetFocus());
    };
    return EventListener::init(Type::FOCUS, LISTENER_ID, forward);
}

EventListenerFocus* EventListenerFocus::clone()
{
    EventListenerFocus* copy = create();
    if (copy)
        copy->onFocusChanged = onFocusChanged;
    return copy;
}

bool EventListenerFocus::checkAvailable()
{
    return onFocusChanged != nullptr;
}

} // namespace cocos2d
