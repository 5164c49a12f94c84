// Event listeners for scripts: a listener's Lua functions are handler ids
// filed under the listener by handler type (registerScriptHandler is
// described in events.bindings); its callback slots hold forwarders that
// hand each event to LuaEngine::handleEvent.

#include <memory>

#include "bindings/core/ManualBindings.h"
#include "engine/base/EventAcceleration.h"
#include "engine/base/Event.h"
#include "engine/base/EventListener.h"
#include "engine/base/EventMouse.h"
#include "script/LuaCallback.h"
#include "script/LuaEngine.h"

using namespace cocos2d;
using namespace manual_bindings;

namespace {

// The common end of the forwarders below. The listener and the type together identify the Lua
// function, and the type also tells what `arguments` points to, so a forwarder must pass the
// record that fits its type. The records live on the forwarder's stack, which makes them valid
// only until this returns.
int forward(EventListener* listener, handler_type type, void* arguments)
{
    script_object_data record(listener, arguments);
    return LuaEngine::getInstance()->handleEvent(type, &record);
}

} // namespace

// ---- forwarders, one per callback slot kind ----

void listener_set_script_forwarder(EventListenerKeyboard* listener, handler_type type)
{
    // The listener is captured as a plain pointer because the callback is stored inside that same
    // listener; a retained reference would keep it alive for ever.
    auto callback = [listener, type](EventKeyboard::KeyCode code, Event* event) {
        lua_keyboard_event_data data{static_cast<int>(code), event};
        forward(listener, type, &data);
    };
    // Whatever is not the pressed type goes to the released slot, so callers must pass one of the
    // two keyboard types.
    if (type == handler_type::EVENT_KEYBOARD_PRESSED)
        listener->onKeyPressed = callback;
    else
        listener->onKeyReleased = callback;
}

void listener_set_script_forwarder(EventListenerTouchOneByOne* listener, handler_type type)
{
    if (type == handler_type::EVENT_TOUCH_BEGAN) {
        // Began has a branch of its own because its slot must return a bool: a nonzero result from
        // the script claims the touch, and without a claim the later events of that touch don't
        // come here.
        listener->onTouchBegan = [listener](Touch* touch, Event* event) {
            lua_touch_event_data data{touch, event};
            return forward(listener, handler_type::EVENT_TOUCH_BEGAN, &data) != 0;
        };
        return;
    }
    // The remaining three slots return nothing, so one lambda with the captured type serves them
    // all.
    auto callback = [listener, type](Touch* touch, Event* event) {
        lua_touch_event_data data{touch, event};
        forward(listener, type, &data);
    };
    if (type == handler_type::EVENT_TOUCH_MOVED)
        listener->onTouchMoved = callback;
    else if (type == handler_type::EVENT_TOUCH_ENDED)
        listener->onTouchEnded = callback;
    else
        listener->onTouchCancelled = callback;
}

void listener_set_script_forwarder(EventListenerTouchAllAtOnce* listener, handler_type type)
{
    auto callback = [listener, type](const std::vector<Touch*>& touches, Event* event) {
        lua_touches_event_data data{touches, event};
        forward(listener, type, &data);
    };
    // The type picks the slot and was also captured above, so the slot and the handler looked up
    // for it can't disagree. Types without a case fall to the cancelled slot.
    switch (type) {
    case handler_type::EVENT_TOUCHES_BEGAN: listener->onTouchesBegan = callback; break;
    case handler_type::EVENT_TOUCHES_MOVED: listener->onTouchesMoved = callback; break;
    case handler_type::EVENT_TOUCHES_ENDED: listener->onTouchesEnded = callback; break;
    default: listener->onTouchesCancelled = callback; break;
    }
}

void listener_set_script_forwarder(EventListenerMouse* listener, handler_type type)
{
    // The mouse callbacks receive the event alone, so its pointer is the record's whole content.
    auto callback = [listener, type](EventMouse* event) {
        lua_mouse_event_data data{event};
        forward(listener, type, &data);
    };
    switch (type) {
    case handler_type::EVENT_MOUSE_DOWN: listener->onMouseDown = callback; break;
    case handler_type::EVENT_MOUSE_UP: listener->onMouseUp = callback; break;
    case handler_type::EVENT_MOUSE_MOVE: listener->onMouseMove = callback; break;
    default: listener->onMouseScroll = callback; break;
    }
}

namespace {

// What differs between the four listener kinds with several slots: the
// Lua type, the range of handler types and the slot setter.
template <class ListenerT, const char* LuaType, handler_type First, handler_type Last,
          void (*SetForwarder)(ListenerT*, handler_type)>
struct ListenerKind
{
    using Listener = ListenerT;
    static constexpr const char* luaType = LuaType;
    // The range is inclusive and is walked by integer value in listenerClone, so each value from
    // first to last must be a handler type of this listener kind.
    static constexpr handler_type first = First;
    static constexpr handler_type last = Last;
    // The forwarder setters are overloads of one name; the parameter type in the template picks
    // the right one for each kind.
    static void setForwarder(Listener* listener, handler_type type) { SetForwarder(listener, type); }
};

// Named arrays are needed because a string literal can't be a template argument.
constexpr char kKeyboard[] = "cc.EventListenerKeyboard";
constexpr char kTouchOneByOne[] = "cc.EventListenerTouchOneByOne";
constexpr char kTouchAllAtOnce[] = "cc.EventListenerTouchAllAtOnce";
constexpr char kMouse[] = "cc.EventListenerMouse";

using KeyboardKind = ListenerKind<EventListenerKeyboard, kKeyboard, handler_type::EVENT_KEYBOARD_PRESSED,
                                  handler_type::EVENT_KEYBOARD_RELEASED, listener_set_script_forwarder>;
using TouchKind = ListenerKind<EventListenerTouchOneByOne, kTouchOneByOne, handler_type::EVENT_TOUCH_BEGAN,
                               handler_type::EVENT_TOUCH_CANCELLED, listener_set_script_forwarder>;
using TouchesKind = ListenerKind<EventListenerTouchAllAtOnce, kTouchAllAtOnce, handler_type::EVENT_TOUCHES_BEGAN,
                                 handler_type::EVENT_TOUCHES_CANCELLED, listener_set_script_forwarder>;
using MouseKind = ListenerKind<EventListenerMouse, kMouse, handler_type::EVENT_MOUSE_DOWN,
                               handler_type::EVENT_MOUSE_SCROLL, listener_set_script_forwarder>;

std::string luaName(const char* luaType, const char* method)
{
    return std::string(luaType) + ":" + method;
}

// A new listener starts with empty slots; they are filled later through
// listener_set_script_forwarder as handlers are registered.
template <class K>
int listenerCreate(lua_State* L)
{
    if (lua_gettop(L) != 1)
        return raiseCountMessage(L, count_form::A, luaName(K::luaType, "create").c_str(), 0);
    typename K::Listener* listener = K::Listener::create();
    if (listener == nullptr)
        return 0;
    object_to_luaval(L, K::luaType, listener);
    return 1;
}

// The clone step of one handler type.
template <class K>
void cloneScriptHandler(typename K::Listener* source, typename K::Listener* clone, handler_type type)
{
    // Either side may be null, and then there is nothing to copy from or to.
    if (source == nullptr || clone == nullptr)
        return;
    ScriptHandlerMgr* handlers = ScriptHandlerMgr::getInstance();
    const int id = handlers->getObjectHandler(source, type);
    // Id 0 means the source has no handler of this type; the clone's slot then stays empty as
    // well.
    if (id == 0)
        return;
    // The clone is given a duplicate of the handler and not the source's own id, so that each
    // listener has an entry of its own.
    handlers->addObjectHandler(clone, LuaEngine::getInstance()->duplicateScriptHandler(id), type);
    // The slot is set anew and not copied from the source, because the source's callback captures
    // the source and would report the clone's events under the wrong listener.
    K::setForwarder(clone, type);
}

// Starts from a blank listener and carries the script handlers over one type at a time, rather
// than using a clone method of the listener class.
template <class K>
int listenerClone(lua_State* L)
{
    using Listener = typename K::Listener;
    const std::string name = luaName(K::luaType, "clone");
    if (lua_gettop(L) != 1)
        return raiseCountMessage(L, count_form::A, name.c_str(), 0);
    Listener* source = binding_support::receiverOrRaise<Listener>(L, K::luaType, name.c_str());
    Listener* clone = Listener::create();
    if (clone == nullptr)
        return 0;
    // For the keyboard this runs twice, for pressed and released; for the mouse it goes from down
    // to scroll.
    for (int t = static_cast<int>(K::first); t <= static_cast<int>(K::last); ++t)
        cloneScriptHandler<K>(source, clone, static_cast<handler_type>(t));
    // Swallowing exists on the one-by-one class only, so the test must be made at compile time:
    // the other kinds would not compile with these calls.
    if constexpr (std::is_same_v<Listener, EventListenerTouchOneByOne>)
        if (source != nullptr)
            clone->setSwallowTouches(source->isSwallowTouches());
    object_to_luaval(L, K::luaType, clone);
    return 1;
}

template <class K>
void extendListener(lua_State* L)
{
    extendType(L, K::luaType,
               {{"create", listenerCreate<K>}, {"clone", listenerClone<K>}});
}

int customListenerCreate(lua_State* L)
{
    if (lua_gettop(L) != 3)
        return raiseCountMessage(L, count_form::A, "cc.EventListenerCustom:create", 2);
    const std::string eventName = textAt(L, 2);
    int handler = 0;
    // The handler is taken before the listener exists, so from here on it must either be filed
    // under a listener or released.
    binding_support::readHandler(L, 3, &handler);
    EventListenerCustom* listener = create_script_custom_listener(eventName);
    if (listener == nullptr) {
        // With no listener to file it under, the handler would otherwise stay referenced with no
        // owner. The script gets nil.
        binding_support::releaseHandler(handler);
        lua_pushnil(L);
        return 1;
    }
    // The forwarder holds no handler id; it finds the function through this entry, so the listener
    // would have nothing to call without it.
    ScriptHandlerMgr::getInstance()->addObjectHandler(listener, handler, handler_type::EVENT_CUSTOM);
    object_to_luaval(L, "cc.EventListenerCustom", listener);
    return 1;
}

// Follows customListenerCreate step by step, without an event name: the handler is read first and
// released again if no listener comes.
int accelerationListenerCreate(lua_State* L)
{
    if (lua_gettop(L) != 2)
        return raiseCountMessage(L, count_form::A, "cc.EventListenerAcceleration:create", 1);
    int handler = 0;
    binding_support::readHandler(L, 2, &handler);
    EventListenerAcceleration* listener = create_script_acceleration_listener();
    if (listener == nullptr) {
        binding_support::releaseHandler(handler);
        lua_pushnil(L);
        return 1;
    }
    ScriptHandlerMgr::getInstance()->addObjectHandler(listener, handler, handler_type::EVENT_ACCELERATION);
    object_to_luaval(L, "cc.EventListenerAcceleration", listener);
    return 1;
}

} // namespace

EventListenerCustom* create_script_custom_listener(const std::string& eventName)
{
    // The forwarder needs the listener, which exists only after create.
    auto self = std::make_shared<EventListenerCustom*>(nullptr);
    // The lambda copies the shared pointer, so the small holder outlives this function and sees
    // the assignment made below. It holds a plain pointer to the listener, which adds no reference
    // and so makes no cycle.
    EventListenerCustom* listener = EventListenerCustom::create(eventName, [self](EventCustom* event) {
        // The holder is null until create has returned, and an event in that time is dropped.
        if (*self != nullptr)
            forward(*self, handler_type::EVENT_CUSTOM, event);
    });
    *self = listener;
    // Null when create failed; the caller then has to deal with the handler it already holds.
    return listener;
}

EventListenerAcceleration* create_script_acceleration_listener()
{
    auto self = std::make_shared<EventListenerAcceleration*>(nullptr);
    EventListenerAcceleration* listener =
        EventListenerAcceleration::create([self](Acceleration* acceleration, Event* event) {
            // The acceleration slot passes two values, so they are packed into one record, unlike
            // the custom event, which is handed on directly.
            lua_acceleration_event_data data{acceleration, event};
            if (*self != nullptr)
                forward(*self, handler_type::EVENT_ACCELERATION, &data);
        });
    *self = listener;
    return listener;
}

// The kind given here supplies the Lua type name, the listener class and the handler range, so
// create and clone need no code of their own per class.
void lua_core_extend_EventListenerKeyboard(lua_State* L)
{
    extendListener<KeyboardKind>(L);
}

void lua_core_extend_EventListenerTouchOneByOne(lua_State* L)
{
    extendListener<TouchKind>(L);
}

void lua_core_extend_EventListenerTouchAllAtOnce(lua_State* L)
{
    extendListener<TouchesKind>(L);
}

void lua_core_extend_EventListenerMouse(lua_State* L)
{
    extendListener<MouseKind>(L);
}

// Custom listeners have a single slot and take their handler at creation, so they use their own
// create and get no clone here.
void lua_core_extend_EventListenerCustom(lua_State* L)
{
    extendType(L, "cc.EventListenerCustom", {{"create", customListenerCreate}});
}

// As with custom listeners, only create is entered; its handler comes with the call.
void lua_core_extend_EventListenerAcceleration(lua_State* L)
{
    extendType(L, "cc.EventListenerAcceleration", {{"create", accelerationListenerCreate}});
}
