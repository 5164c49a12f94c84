/*
 * Turns dispatching on at construction and hands each event unchanged to the engine's dispatcher.
 */
#include "gestures/GesturesEventDispatcher.h"

CGesturesEventDispatcher::CGesturesEventDispatcher()
{
    setEnabled(true);
}

CGesturesEventDispatcher::~CGesturesEventDispatcher() = default;

void CGesturesEventDispatcher::dispatchEvent(cocos2d::Event* event)
{
    cocos2d::EventDispatcher::dispatchEvent(event);
}
