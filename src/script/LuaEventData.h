#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace cocos2d {

class Ref;
class Event;
class Touch;
struct Acceleration;

// Argument records that listener forwarders and delegates hand to
// LuaEngine::handleEvent as the value of a script_object_data whose object
// is the one the handler was registered for.

// EVENT_KEYBOARD_PRESSED, EVENT_KEYBOARD_RELEASED.
struct lua_keyboard_event_data {
    int keyCode;
    Event* event;
};

// EVENT_TOUCH_BEGAN ... EVENT_TOUCH_CANCELLED.
struct lua_touch_event_data {
    Touch* touch;
    Event* event;
};

// EVENT_TOUCHES_BEGAN ... EVENT_TOUCHES_CANCELLED.
struct lua_touches_event_data {
    std::vector<Touch*> touches;
    Event* event;
};

// EVENT_MOUSE_DOWN ... EVENT_MOUSE_SCROLL.
struct lua_mouse_event_data {
    Event* event;
};

// EVENT_ACCELERATION.
struct lua_acceleration_event_data {
    Acceleration* acceleration;
    Event* event;
};

// TABLECELL_SIZE_FOR_INDEX, TABLECELL_AT_INDEX: the value points at this.
struct lua_tableview_index_data {
    ssize_t* index;
};

// ARMATURE_EVENT: the value points at an armature_event_data.
enum armature_event_kind {
    ARMATURE_MOVEMENT = 0,
    ARMATURE_FRAME = 1,
    ARMATURE_ASYNC_PROGRESS = 2,
};

struct armature_event_data {
    int kind;      // armature_event_kind
    void* payload; // armature_movement_event, armature_frame_event or float percent
};

struct armature_movement_event {
    Ref* armature;
    int movementType;
    std::string movementID;
};

struct armature_frame_event {
    Ref* bone;
    std::string frameEventName;
    int originFrameIndex;
    int currentFrameIndex;
};

} // namespace cocos2d
