#pragma once

#include <cstdint>
#include <map>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/base/Ref.h"

extern "C" {
#include "lua.h"
}

namespace cocos2d {

// The numbers under which an object's Lua handler ids are kept. Bindings of
// every module register under them; the numbers are fixed.
enum class handler_type : int {
    NODE = 0,
    MENU_CLICKED = 1,
    CALLFUNC = 2,
    TOUCHES = 4,
    KEYPAD = 5,
    ACCELEROMETER = 6,
    CONTROL_EVENT_BIT0 = 7, // 7 + the number of the control event's bit, up to
    CONTROL_EVENT_BIT8 = 15,
    WEBSOCKET_OPEN = 16,
    WEBSOCKET_MESSAGE = 17,
    WEBSOCKET_CLOSE = 18,
    WEBSOCKET_ERROR = 19,
    GLNODE_DRAW = 20,
    SCROLLVIEW_SCROLL = 21,
    SCROLLVIEW_ZOOM = 22,
    TABLECELL_TOUCHED = 23,
    TABLECELL_HIGHLIGHT = 24,
    TABLECELL_UNHIGHLIGHT = 25,
    TABLECELL_WILL_RECYCLE = 26,
    TABLECELL_SIZE_FOR_INDEX = 27,
    TABLECELL_AT_INDEX = 28,
    TABLEVIEW_CELL_COUNT = 29,
    XMLHTTPREQUEST_READY_STATE = 30,
    ASSETSMANAGER_PROGRESS = 31,
    ASSETSMANAGER_SUCCESS = 32,
    ASSETSMANAGER_ERROR = 33,
    ARMATURE_EVENT = 35,
    EVENT_ACCELERATION = 36,
    EVENT_CUSTOM = 37,
    EVENT_KEYBOARD_PRESSED = 38,
    EVENT_KEYBOARD_RELEASED = 39,
    EVENT_TOUCH_BEGAN = 40,
    EVENT_TOUCH_MOVED = 41,
    EVENT_TOUCH_ENDED = 42,
    EVENT_TOUCH_CANCELLED = 43,
    EVENT_TOUCHES_BEGAN = 44,
    EVENT_TOUCHES_MOVED = 45,
    EVENT_TOUCHES_ENDED = 46,
    EVENT_TOUCHES_CANCELLED = 47,
    EVENT_MOUSE_DOWN = 48,
    EVENT_MOUSE_UP = 49,
    EVENT_MOUSE_MOVE = 50,
    EVENT_MOUSE_SCROLL = 51,
    EVENT_PHYSICS_CONTACT_BEGIN = 53,
    EVENT_PHYSICS_CONTACT_PRESOLVE = 54,
    EVENT_PHYSICS_CONTACT_POSTSOLVE = 55,
    EVENT_PHYSICS_CONTACT_SEPARATE = 56,
    EVENT_FOCUS = 57,
    SPINE_EVENT_START = 64,
    SPINE_EVENT_END = 65,
    SPINE_EVENT_COMPLETE = 66,
    SPINE_EVENT_EVENT = 67,
    CUSTOM_FIRST = 10000, // per-object numbers handed out by addCustomHandler
};

// Which Lua handler id belongs to which object for which handler type. The
// object is only a key: it is neither retained nor watched; the script
// engine removes an object's handlers when the engine destroys it.
class ScriptHandlerMgr
{
public:
    using HandlerType = handler_type;
    using HandlerList = std::vector<std::pair<handler_type, int>>;

    // Created on the first call and kept for the rest of the run.
    static ScriptHandlerMgr* getInstance();

    virtual ~ScriptHandlerMgr();

    // Releases an earlier handler of the same type, then appends. Filed under
    // a bare address, the handlers stay until removed: an engine object goes
    // through the typed form below, or a later object at its address would
    // inherit them.
    void addObjectHandler(void* object, int handler, handler_type type);
    // The same for a typed object, filed under the same address: an engine
    // object is marked, so that its destruction releases the handlers even
    // when scripts never received it.
    template <class T>
    void addObjectHandler(T* object, int handler, handler_type type)
    {
        markHandlers(object);
        addObjectHandler(static_cast<void*>(object), handler, type);
    }
    // Releases the first handler of that type; the object's entry stays.
    void removeObjectHandler(void* object, handler_type type);
    // The first id of that type; 0 when there is none.
    int getObjectHandler(void* object, handler_type type);
    // Releases every id of the object and forgets the object.
    void removeObjectAllHandlers(void* object);
    // Appends under a new per-object number and returns it: CUSTOM_FIRST for
    // an object without entries, else the last entry's number plus one.
    int addCustomHandler(void* object, int handler);
    template <class T>
    int addCustomHandler(T* object, int handler)
    {
        markHandlers(object);
        return addCustomHandler(static_cast<void*>(object), handler);
    }

private:
    ScriptHandlerMgr() = default;

    static uintptr_t keyOf(void* object) { return reinterpret_cast<uintptr_t>(object); }
    template <class T>
    static void markHandlers(T* object)
    {
        if constexpr (std::is_base_of_v<Ref, T>)
            if (object != nullptr)
                object->_scriptHandlers = true;
    }

    std::map<uintptr_t, HandlerList> _objectHandlers;
};

// A per-frame delegate that scripts can hold; its update does nothing.
class ScheduleHandlerDelegate : public Ref
{
public:
    static ScheduleHandlerDelegate* create();
    virtual ~ScheduleHandlerDelegate() = default;
    virtual void scheduleFunc(float elapse);

private:
    ScheduleHandlerDelegate() = default;
};

} // namespace cocos2d

// Declares the usertypes "ScheduleHandlerDelegate" and "ScriptHandlerMgr" and
// the global class ScriptHandlerMgr with getInstance, registerScriptHandler,
// unregisterScriptHandler and removeObjectAllHandlers.
int lua_script_handler_mgr_register(lua_State* L);
