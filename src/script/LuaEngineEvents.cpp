// The script engine's dispatch of engine events and of the listener and
// delegate handler types to Lua handlers.

#include "script/LuaEngine.h"

#include "engine/2d/Node.h"
#include "engine/2d/Director.h"
#include "engine/base/Event.h"
#include "engine/base/NotificationCenter.h"
#include "engine/base/Touch.h"
#include "engine/base/Types.h"

namespace cocos2d {

namespace {

// Gives the string a script's node handler receives as its one argument. An action outside these
// five gives null, on which handleNodeEvent returns 0 with nothing pushed and no call made.
const char* nodeEventName(int action)
{
    switch (action) {
    case kNodeOnEnter:
        return "enter";
    case kNodeOnExit:
        return "exit";
    case kNodeOnEnterTransitionDidFinish:
        return "enterTransitionFinish";
    case kNodeOnExitTransitionDidStart:
        return "exitTransitionStart";
    case kNodeOnCleanup:
        return "cleanup";
    default:
        return nullptr;
    }
}

// Shared by handleTouchEvent and handleTouchesEvent, so both use the same four phase strings. Null
// for another action makes either of them drop the event.
const char* touchPhaseName(int action)
{
    switch (action) {
    case kTouchBegan:
        return "began";
    case kTouchMoved:
        return "moved";
    case kTouchEnded:
        return "ended";
    case kTouchCancelled:
        return "cancelled";
    default:
        return nullptr;
    }
}

// Only key codes 7 and 18 have a name; with another code handleKeypadEvent gets null and the
// handler isn't called, even when one is filed.
const char* keypadEventName(int keyCode)
{
    switch (keyCode) {
    case 7:
        return "backClicked";
    case 18:
        return "menuClicked";
    default:
        return nullptr;
    }
}

// Records carry engine objects as void*; every engine class has Ref as its
// first base, so the address is the Ref's.
Ref* asRef(void* object)
{
    // A cast from void* adjusts no address, so this holds only while the stored pointer is already
    // the address of the Ref part.
    return static_cast<Ref*>(object);
}

// Gives 0 when nothing is filed for the pair. Callers test for that before they push, because only
// the call takes the arguments off the Lua stack again; a push followed by an early return would
// leave them there.
int handlerOf(void* object, handler_type type)
{
    return ScriptHandlerMgr::getInstance()->getObjectHandler(object, type);
}

// The handleEvent record with its object and value, or null when either is missing.
script_object_data* completeRecord(void* data)
{
    // The cast comes before the null test, which is fine as it reads nothing; the test then stops
    // at the first null. What value points to depends on the handler type, so each caller casts it
    // to its own struct.
    auto* record = static_cast<script_object_data*>(data);
    if (record == nullptr || record->nativeObject == nullptr || record->value == nullptr)
        return nullptr;
    return record;
}

} // namespace

int LuaEngine::handleNodeEvent(void* data)
{
    auto* record = static_cast<script_object_data*>(data);
    if (record == nullptr || record->nativeObject == nullptr || record->value == nullptr)
        return 0;
    // The handler and the name are both looked up before either is tested, and both tests come
    // before the push.
    const int handler = handlerOf(record->nativeObject, handler_type::NODE);
    const char* name = nodeEventName(*static_cast<int*>(record->value));
    if (handler == 0 || name == nullptr)
        return 0;
    _stack->pushString(name);
    // The count must equal the values pushed just before it: callAndClean takes that many from the
    // top of the stack as arguments, in the order they were pushed.
    return callAndClean(handler, 1);
}

// Needs no value in the record, unlike handleNodeEvent: the tag is read from the item itself. The
// script gets the tag first, then the item.
int LuaEngine::handleMenuClickedEvent(void* data)
{
    auto* record = static_cast<script_object_data*>(data);
    if (record == nullptr || record->nativeObject == nullptr)
        return 0;
    const int handler = handlerOf(record->nativeObject, handler_type::MENU_CLICKED);
    if (handler == 0)
        return 0;
    // Cast in two steps: void* to Ref* keeps the address, then Ref* to Node* lets the compiler
    // apply the offset between the two classes, if there is one.
    auto* item = static_cast<Node*>(asRef(record->nativeObject));
    _stack->pushInt(item->getTag());
    _stack->pushObject(item, "cc.MenuItem");
    return callAndClean(handler, 2);
}

int LuaEngine::handleCallFuncEvent(void* data)
{
    auto* record = static_cast<script_object_data*>(data);
    if (record == nullptr || record->nativeObject == nullptr)
        return 0;
    const int handler = handlerOf(record->nativeObject, handler_type::CALLFUNC);
    if (handler == 0)
        return 0;
    // The value is optional here and decides the argument count: without a node the handler is
    // called with no arguments, with one it gets that node.
    if (record->value == nullptr)
        return callAndClean(handler, 0);
    _stack->pushObject(asRef(record->value), "cc.Node");
    return callAndClean(handler, 1);
}

// The record carries the handler id itself, so ScriptHandlerMgr isn't asked and no object is
// needed.
int LuaEngine::handleScheduleEvent(void* data)
{
    auto* record = static_cast<script_schedule_data*>(data);
    if (record == nullptr || record->handler == 0)
        return 0;
    _stack->pushFloat(record->elapse);
    return callAndClean(record->handler, 1);
}

// Uses the same handler type, TOUCHES, as handleTouchesEvent, so one filed function serves both
// forms: here it gets (phase, x, y), there (phase, table).
int LuaEngine::handleTouchEvent(void* data)
{
    auto* record = static_cast<script_touch_data*>(data);
    if (record == nullptr || record->nativeObject == nullptr || record->touch == nullptr)
        return 0;
    const int handler = handlerOf(record->nativeObject, handler_type::TOUCHES);
    const char* phase = touchPhaseName(record->actionType);
    if (handler == 0 || phase == nullptr)
        return 0;
    // The touch holds its position in view coordinates; the director converts it so that scripts
    // get the GL coordinates nodes are placed in.
    const Vec2 point = Director::getInstance()->convertToGL(record->touch->getLocationInView());
    _stack->pushString(phase);
    _stack->pushFloat(point.x);
    _stack->pushFloat(point.y);
    return callAndClean(handler, 3);
}

// Passes the phase and one flat table with three slots per touch: x, y, id. Touches with ids 0 and
// 1 give {x0, y0, 0, x1, y1, 1}, so a script walks it in steps of three.
int LuaEngine::handleTouchesEvent(void* data)
{
    auto* record = static_cast<script_touches_data*>(data);
    if (record == nullptr || record->nativeObject == nullptr || record->touches == nullptr ||
        record->touches->empty())
        return 0;
    const int handler = handlerOf(record->nativeObject, handler_type::TOUCHES);
    const char* phase = touchPhaseName(record->actionType);
    if (handler == 0 || phase == nullptr)
        return 0;

    lua_State* L = _stack->getLuaState();
    _stack->pushString(phase);
    lua_newtable(L);
    // Lua arrays start at 1. The index moves on only when a slot is written, so a null touch is
    // skipped without leaving a hole; if every touch is null, the handler still gets an empty
    // table.
    int index = 1;
    Director* director = Director::getInstance();
    for (Touch* touch : *record->touches) {
        if (touch == nullptr)
            continue;
        const Vec2 point = director->convertToGL(touch->getLocationInView());
        lua_pushnumber(L, point.x);
        // With the number on top, the table is at -2; lua_rawseti pops the number, which leaves
        // the table on top for the next one.
        lua_rawseti(L, -2, index++);
        lua_pushnumber(L, point.y);
        lua_rawseti(L, -2, index++);
        lua_pushinteger(L, touch->getID());
        lua_rawseti(L, -2, index++);
    }
    return callAndClean(handler, 2);
}

int LuaEngine::handleKeypadEvent(void* data)
{
    auto* record = static_cast<script_keypad_data*>(data);
    if (record == nullptr || record->nativeObject == nullptr)
        return 0;
    const int handler = handlerOf(record->nativeObject, handler_type::KEYPAD);
    const char* name = keypadEventName(record->keyCode);
    if (handler == 0 || name == nullptr)
        return 0;
    _stack->pushString(name);
    return callAndClean(handler, 1);
}

// Passes four numbers and no event object, each cast to float first.
// handleAccelerationListenerEvent serves listeners instead and puts the event before the same four
// members.
int LuaEngine::handleAccelerometerEvent(void* data)
{
    auto* record = static_cast<script_object_data*>(data);
    if (record == nullptr || record->nativeObject == nullptr || record->value == nullptr)
        return 0;
    const int handler = handlerOf(record->nativeObject, handler_type::ACCELEROMETER);
    if (handler == 0)
        return 0;
    const auto* acceleration = static_cast<const Acceleration*>(record->value);
    _stack->pushFloat(float(acceleration->x));
    _stack->pushFloat(float(acceleration->y));
    _stack->pushFloat(float(acceleration->z));
    _stack->pushFloat(float(acceleration->timestamp));
    return callAndClean(handler, 4);
}

// One event may call several handlers, one for each set bit from 0 to 8 that has one filed. Mask 5
// (bits 0 and 2) calls those filed under CONTROL_EVENT_BIT0 and the type two after it.
int LuaEngine::handleControlEvent(void* data)
{
    auto* record = static_cast<script_object_data*>(data);
    if (record == nullptr || record->nativeObject == nullptr || record->value == nullptr)
        return 0;
    const int mask = *static_cast<int*>(record->value);
    // Holds the answer of the last handler called, that is the highest set bit with a handler; it
    // stays 0 when none is called.
    int result = 0;
    for (int bit = 0; bit <= 8; ++bit) {
        if ((mask & (1 << bit)) == 0)
            continue;
        // Relies on the nine control types having consecutive values in handler_type, in bit
        // order; a type inserted among them would shift the lookup.
        const auto type = static_cast<handler_type>(
            static_cast<int>(handler_type::CONTROL_EVENT_BIT0) + bit);
        const int handler = handlerOf(record->nativeObject, type);
        if (handler == 0)
            continue;
        _stack->pushObject(asRef(record->nativeObject), "cc.Ref");
        // The handler gets the whole mask, not its own bit: with mask 5 both calls receive 5.
        _stack->pushInt(mask);
        result = callAndClean(handler, 2);
    }
    return result;
}

int LuaEngine::handleCommonEvent(void* data)
{
    auto* record = static_cast<script_common_data*>(data);
    if (record == nullptr || record->handler == 0)
        return 0;
    // An empty class name is replaced here because executeEvent falls back to "cc.Ref" only for a
    // null one. The name matters only with a source; without one, just the event name is passed.
    const char* className =
        record->eventSourceClassName[0] != '\0' ? record->eventSourceClassName : "cc.Ref";
    return executeEvent(record->handler, record->eventName, record->eventSource, className);
}

int LuaEngine::executeNotificationEvent(__NotificationCenter* center, const char* name)
{
    if (center == nullptr || name == nullptr)
        return 0;
    // Observers are kept by the notification center under their name, not by ScriptHandlerMgr
    // under an object.
    const int handler = center->getObserverHandlerByName(name);
    if (handler == 0)
        return 0;
    _stack->pushString(name);
    return callAndClean(handler, 1);
}

// The value isn't passed on, yet completeRecord requires it, so a record without one calls
// nothing. Scroll and zoom have separate handlers, and neither is told which event it was.
int LuaEngine::handleScrollViewEvent(handler_type type, void* data)
{
    script_object_data* record = completeRecord(data);
    const int handler = record ? handlerOf(record->nativeObject, type) : 0;
    if (handler == 0)
        return 0;
    _stack->pushObject(asRef(record->nativeObject), "cc.TableView");
    return _stack->executeFunctionByHandler(handler, 1);
}

int LuaEngine::handleTableViewCellEvent(handler_type type, void* data)
{
    script_object_data* record = completeRecord(data);
    const int handler = record ? handlerOf(record->nativeObject, type) : 0;
    if (handler == 0)
        return 0;
    // The value is the address of a Ref pointer, not the cell itself, so it is read through once
    // more; that inner pointer may be null as well.
    Ref* cell = *static_cast<Ref**>(record->value);
    if (cell == nullptr)
        return 0;
    _stack->pushObject(asRef(record->nativeObject), "cc.TableView");
    _stack->pushObject(cell, "cc.TableViewCell");
    return _stack->executeFunctionByHandler(handler, 2);
}

int LuaEngine::handleAssetsManagerEvent(handler_type type, void* data)
{
    script_object_data* record = completeRecord(data);
    const int handler = record ? handlerOf(record->nativeObject, type) : 0;
    if (handler == 0)
        return 0;
    // Success has nothing to report and calls the handler without arguments; progress and error
    // pass the int that value points to. The record needs a non-null value in all three cases.
    if (type == handler_type::ASSETSMANAGER_SUCCESS)
        return _stack->executeFunctionByHandler(handler, 0);
    _stack->pushInt(*static_cast<int*>(record->value));
    return _stack->executeFunctionByHandler(handler, 1);
}

// All armature events share one handler type; the kind in the record tells them apart. The
// script's answer is dropped and the result is 0 in every case.
int LuaEngine::handleArmatureEvent(handler_type type, void* data)
{
    script_object_data* record = completeRecord(data);
    const int handler = record ? handlerOf(record->nativeObject, type) : 0;
    if (handler == 0)
        return 0;
    const auto* event = static_cast<const armature_event_data*>(record->value);
    if (event->payload == nullptr)
        return 0;
    // The kind says what the payload points to, so each case must cast to the struct its kind
    // stands for. The argument lists differ too: three values for a movement, four for a frame,
    // one for progress. An unknown kind pushes and calls nothing.
    switch (event->kind) {
    case ARMATURE_MOVEMENT: {
        const auto* movement = static_cast<const armature_movement_event*>(event->payload);
        _stack->pushObject(movement->armature, "ccs.Armature");
        _stack->pushInt(movement->movementType);
        _stack->pushString(movement->movementID.c_str());
        _stack->executeFunctionByHandler(handler, 3);
        break;
    }
    case ARMATURE_FRAME: {
        const auto* frame = static_cast<const armature_frame_event*>(event->payload);
        _stack->pushObject(frame->bone, "ccs.Bone");
        _stack->pushString(frame->frameEventName.c_str());
        _stack->pushInt(frame->originFrameIndex);
        _stack->pushInt(frame->currentFrameIndex);
        _stack->executeFunctionByHandler(handler, 4);
        break;
    }
    case ARMATURE_ASYNC_PROGRESS:
        _stack->pushFloat(*static_cast<const float*>(event->payload));
        _stack->executeFunctionByHandler(handler, 1);
        break;
    default:
        break;
    }
    return 0;
}

int LuaEngine::handleAccelerationListenerEvent(handler_type type, void* data)
{
    script_object_data* record = completeRecord(data);
    const int handler = record ? handlerOf(record->nativeObject, type) : 0;
    const auto* event = record ? static_cast<const lua_acceleration_event_data*>(record->value) : nullptr;
    // The handler is 0 whenever the record is null, so testing it first keeps the null event from
    // being read. The other listener methods below rely on the same order.
    if (handler == 0 || event->acceleration == nullptr)
        return 0;
    lua_State* L = _stack->getLuaState();
    _stack->pushObject(event->event, "cc.Event");
    lua_pushnumber(L, event->acceleration->x);
    lua_pushnumber(L, event->acceleration->y);
    lua_pushnumber(L, event->acceleration->z);
    lua_pushnumber(L, event->acceleration->timestamp);
    return callAndClean(handler, 5);
}

int LuaEngine::handleCustomListenerEvent(handler_type type, void* data)
{
    script_object_data* record = completeRecord(data);
    const int handler = record ? handlerOf(record->nativeObject, type) : 0;
    if (handler == 0)
        return 0;
    // The value is the EventCustom itself, with no data struct around it, so it must have been
    // stored as exactly that pointer type.
    _stack->pushObject(static_cast<EventCustom*>(record->value), "cc.EventCustom");
    return callAndClean(handler, 1);
}

// Pressed and released are separate handler types, so the script isn't told which one happened; it
// gets the key code, then the event.
int LuaEngine::handleKeyboardListenerEvent(handler_type type, void* data)
{
    script_object_data* record = completeRecord(data);
    const int handler = record ? handlerOf(record->nativeObject, type) : 0;
    const auto* event = record ? static_cast<const lua_keyboard_event_data*>(record->value) : nullptr;
    if (handler == 0 || event->event == nullptr)
        return 0;
    _stack->pushInt(event->keyCode);
    _stack->pushObject(event->event, "cc.Event");
    return callAndClean(handler, 2);
}

// The phase is in the handler type, so no phase string is passed, unlike in handleTouchEvent, and
// the script gets the Touch object rather than converted coordinates.
int LuaEngine::handleTouchListenerEvent(handler_type type, void* data)
{
    script_object_data* record = completeRecord(data);
    const int handler = record ? handlerOf(record->nativeObject, type) : 0;
    const auto* event = record ? static_cast<const lua_touch_event_data*>(record->value) : nullptr;
    if (handler == 0 || event->touch == nullptr || event->event == nullptr)
        return 0;
    _stack->pushObject(event->touch, "cc.Touch");
    _stack->pushObject(event->event, "cc.Event");
    return callAndClean(handler, 2);
}

int LuaEngine::handleTouchesListenerEvent(handler_type type, void* data)
{
    script_object_data* record = completeRecord(data);
    const int handler = record ? handlerOf(record->nativeObject, type) : 0;
    const auto* event = record ? static_cast<const lua_touches_event_data*>(record->value) : nullptr;
    if (handler == 0 || event->touches.empty() || event->event == nullptr)
        return 0;
    lua_State* L = _stack->getLuaState();
    lua_newtable(L);
    int index = 1;
    // The table holds the Touch objects in the vector's order from index 1, one slot each, not the
    // x, y, id triples of handleTouchesEvent. It is filled before the event is pushed, as -2 must
    // still be the table.
    for (Touch* touch : event->touches) {
        _stack->pushObject(touch, "cc.Touch");
        lua_rawseti(L, -2, index++);
    }
    _stack->pushObject(event->event, "cc.Event");
    return callAndClean(handler, 2);
}

int LuaEngine::handleMouseListenerEvent(handler_type type, void* data)
{
    script_object_data* record = completeRecord(data);
    const int handler = record ? handlerOf(record->nativeObject, type) : 0;
    const auto* event = record ? static_cast<const lua_mouse_event_data*>(record->value) : nullptr;
    if (handler == 0 || event->event == nullptr)
        return 0;
    // The event object is the only argument for all four mouse types; each type has its own
    // handler, which tells the script what happened.
    _stack->pushObject(event->event, "cc.Event");
    return callAndClean(handler, 1);
}

} // namespace cocos2d
