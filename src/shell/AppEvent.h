#pragma once

#include <string>

#include "engine/base/Event.h"

// The application event that carries a menu click ("APP.EVENT") or a dropped
// file ("APP.EVENT.DROP") from the window procedure to the shell's listeners.
// The clicked menu item travels as the event's user data.
class AppEvent : public cocos2d::EventCustom
{
public:
    static const char* const kMenuEventName; // "APP.EVENT"
    static const char* const kDropEventName; // "APP.EVENT.DROP"

    explicit AppEvent(const std::string& eventName) : cocos2d::EventCustom(eventName) {}

    std::string getDataString() const { return _dataString; }
    void setDataString(const std::string& data) { _dataString = data; }

private:
    std::string _dataString;
};
