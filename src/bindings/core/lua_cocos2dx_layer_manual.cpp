// Touch, keyboard and accelerometer of cc.Layer for scripts. The switches
// and the layer's listeners live in a property dictionary held as the
// layer's user object; the listeners' callbacks send the script engine's
// touch, touches, keypad and accelerometer events to the layer's handlers.

#include "bindings/core/ManualBindings.h"
#include "engine/2d/Layer.h"
#include "engine/platform/Boxed.h"
#include "engine/base/EventAcceleration.h"
#include "engine/2d/EventDispatcher.h"
#include "engine/base/EventListener.h"
#include "engine/base/Log.h"
#include "engine/base/ScriptSupport.h"
#include "engine/2d/Application.h"
#include "script/LuaCallback.h"

using namespace cocos2d;
using namespace manual_bindings;

namespace {

// Keys of the property dictionary. The enabled switches are stored as __Bool, while mode,
// swallowing and priority are stored as __Integer; readers have to allow for that difference.
constexpr char kTouchEnabled[] = "touchEnabled";
constexpr char kTouchMode[] = "touchMode";
constexpr char kSwallowTouches[] = "swallowTouches";
constexpr char kPriority[] = "priority";
// At most one of these two keys holds a listener, because layer_enable_script_touch clears both
// before it adds one.
constexpr char kAllAtOnce[] = "touchListenerAllAtOnce";
constexpr char kOneByOne[] = "touchListenerOneByOne";
constexpr char kKeyboardEnabled[] = "keyboardEnabled";
constexpr char kKeyboardListener[] = "keyboardListener";
constexpr char kAccelerometerEnabled[] = "accelerometerEnabled";
constexpr char kAccListener[] = "accListener";

// The property dictionary. The layer callbacks hold the layer by pointer;
// the dictionary, which dies with the layer, takes its listeners out of the
// dispatcher when it goes (the layer's own destructor did already for those
// the dispatcher ties to it).
class LayerInputs : public __Dictionary
{
public:
    // The dispatcher is retained because the destructor still needs it, at a time when the layer
    // may no longer be able to supply it. It may be null, and then there is nothing to undo.
    explicit LayerInputs(EventDispatcher* dispatcher) : _dispatcher(dispatcher)
    {
        if (_dispatcher)
            _dispatcher->retain();
    }
    // This body runs before the base class destructor, so the entries can still be looked up and
    // the listeners are still alive while they are taken out.
    ~LayerInputs() override
    {
        if (_dispatcher == nullptr)
            return;
        // A missing key, or a value that is no listener, casts to null and is skipped.
        for (const char* key : {kAllAtOnce, kOneByOne, kKeyboardListener, kAccListener})
            if (auto* listener = dynamic_cast<EventListener*>(objectForKey(key)))
                _dispatcher->removeEventListener(listener);
        _dispatcher->release();
    }

private:
    // An owned reference, or null; retained in the constructor and released last in the
    // destructor, after its final use.
    EventDispatcher* _dispatcher;
};

// The layer's dictionary; null when it has none or its user object is of
// another class (then logged when `forWriting`).
__Dictionary* inputsOf(Layer* layer, bool create)
{
    // The user object slot is shared with other code, so its class must be tested before use.
    Ref* user = layer->getUserObject();
    if (user == nullptr) {
        if (!create)
            return nullptr;
        auto* inputs = new LayerInputs(layer->getEventDispatcher());
        layer->setUserObject(inputs);
        // new leaves a count of one and setUserObject takes its own reference, so this release
        // makes the layer the only owner. The pointer returned is borrowed and lives as long as
        // the layer keeps it.
        inputs->release();
        return inputs;
    }
    // Any __Dictionary is accepted, not just LayerInputs, so one set on the layer beforehand is
    // used as it is.
    auto* dictionary = dynamic_cast<__Dictionary*>(user);
    if (dictionary == nullptr && create)
        log("-----layer script input skipped: the layer's user object is not a property dictionary----");
    return dictionary;
}

// Reads a switch in either stored form: layer_enable_script_touch writes a __Bool, while
// storeAndRefresh writes swallowing as 1 or 0. A key that is absent or of another class reads as
// false.
bool flagOf(__Dictionary* inputs, const char* key)
{
    if (auto* value = dynamic_cast<__Bool*>(inputs->objectForKey(key)))
        return value->getValue();
    if (auto* value = dynamic_cast<__Integer*>(inputs->objectForKey(key)))
        return value->getValue() != 0;
    return false;
}

// Null when absent (or not an integer).
__Integer* integerOf(__Dictionary* inputs, const char* key)
{
    return dynamic_cast<__Integer*>(inputs->objectForKey(key));
}

// An absent key reads as 0, which is also the meaning of the defaults: mode 0 is all at once and
// priority 0 is scene graph order.
int intOf(__Dictionary* inputs, const char* key)
{
    __Integer* value = integerOf(inputs, key);
    return value ? value->getValue() : 0;
}

// The cast makes a missing entry and one of another listener class look alike: both give null,
// which removeListener accepts.
template <class T>
T* listenerOf(__Dictionary* inputs, const char* key)
{
    return dynamic_cast<T*>(inputs->objectForKey(key));
}

// ---- layer callbacks ----

int sendTouch(int action, Layer* layer, Touch* touch, Event* event)
{
    script_touch_data data(action, layer, touch, event);
    return ScriptEngineManager::sendEventToScript(TOUCH_EVENT, &data);
}

// The record holds the address of the caller's vector, so it too is valid only during this call.
int sendTouches(int action, Layer* layer, const std::vector<Touch*>& touches, Event* event)
{
    script_touches_data data(action, layer, &touches, event);
    return ScriptEngineManager::sendEventToScript(TOUCHES_EVENT, &data);
}

// Priority is read when the listener is added, so a later change takes effect only through a new
// listener. Zero is free to mean scene graph order because the dispatcher does not allow it as a
// fixed priority.
void addListener(Layer* layer, EventListener* listener, __Dictionary* inputs)
{
    const int priority = intOf(inputs, kPriority);
    // With a priority it keeps its place in the order but follows the layer:
    // its scene covered or left, the layer removed or paused, it is let go.
    if (priority != 0)
        layer->getEventDispatcher()->addEventListenerWithFixedPriority(listener, priority, layer);
    else
        layer->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, layer);
}

// Takes the listener out of the dispatcher only; the dictionary entry is the caller's affair. A
// null listener is allowed, so lookups can be passed without a test.
void removeListener(Layer* layer, EventListener* listener)
{
    if (listener != nullptr && layer->getEventDispatcher() != nullptr)
        layer->getEventDispatcher()->removeEventListener(listener);
}

} // namespace

// Gives code outside this file the same send path that the layer's own listeners use.
int send_script_touch_event(int action, Layer* layer, Touch* touch, Event* event)
{
    return sendTouch(action, layer, touch, event);
}

int send_script_touches_event(int action, Layer* layer, const std::vector<Touch*>& touches, Event* event)
{
    return sendTouches(action, layer, touches, event);
}

// Silences one kind of input without forgetting it: the dictionary keeps its flag and listener
// entry, so isTouchEnabled, for one, answers as before. Handler types other than these three are
// ignored. The lookup does not create a dictionary for a layer that has none.
void layer_remove_script_listener(Layer* layer, handler_type type)
{
    __Dictionary* inputs = inputsOf(layer, false);
    if (inputs == nullptr || layer->getEventDispatcher() == nullptr)
        return;
    if (type == handler_type::KEYPAD) {
        removeListener(layer, listenerOf<EventListener>(inputs, kKeyboardListener));
    } else if (type == handler_type::ACCELEROMETER) {
        removeListener(layer, listenerOf<EventListener>(inputs, kAccListener));
    } else if (type == handler_type::TOUCHES) {
        // Either touch listener may be the current one, so both keys are tried.
        removeListener(layer, listenerOf<EventListener>(inputs, kAllAtOnce));
        removeListener(layer, listenerOf<EventListener>(inputs, kOneByOne));
    }
}

// Builds the touch listener afresh from the stored mode, priority and swallowing. The old listener
// goes first, so enabling twice still leaves one and no touch is reported twice.
void layer_enable_script_touch(Layer* layer, bool enabled)
{
    if (layer == nullptr)
        return;
    __Dictionary* inputs = inputsOf(layer, true);
    if (inputs == nullptr)
        return;
    // The flag is stored before the listener work because storeAndRefresh consults it to decide
    // whether a rebuild is due.
    inputs->setObject(__Bool::create(enabled), kTouchEnabled);
    auto* allAtOnce = listenerOf<EventListenerTouchAllAtOnce>(inputs, kAllAtOnce);
    auto* oneByOne = listenerOf<EventListenerTouchOneByOne>(inputs, kOneByOne);
    if (layer->getEventDispatcher() != nullptr && (allAtOnce || oneByOne)) {
        // The dispatcher comes before the dictionary: these pointers are borrowed from the
        // dictionary, whose references keep them alive during the removal.
        removeListener(layer, allAtOnce);
        removeListener(layer, oneByOne);
        inputs->removeObjectForKey(kAllAtOnce);
        inputs->removeObjectForKey(kOneByOne);
    }
    if (!enabled)
        return;
    // Any nonzero mode means one by one, so a script that sets mode 5 gets the same listener as
    // with 1.
    if (intOf(inputs, kTouchMode) != 0) {
        auto* listener = EventListenerTouchOneByOne::create();
        // Swallowing is copied into the listener here, which is why changing it later needs a
        // rebuild. The all-at-once branch does not use it.
        listener->setSwallowTouches(flagOf(inputs, kSwallowTouches));
        // Only the began callback returns something: a script answer of 0 declines the touch, and
        // the dispatcher then sends this listener no moved or ended event for it.
        listener->onTouchBegan = [layer](Touch* t, Event* e) { return sendTouch(kTouchBegan, layer, t, e) != 0; };
        listener->onTouchMoved = [layer](Touch* t, Event* e) { sendTouch(kTouchMoved, layer, t, e); };
        listener->onTouchEnded = [layer](Touch* t, Event* e) { sendTouch(kTouchEnded, layer, t, e); };
        listener->onTouchCancelled = [layer](Touch* t, Event* e) { sendTouch(kTouchCancelled, layer, t, e); };
        addListener(layer, listener, inputs);
        // Kept under its key so that the next call can find this listener and take it out again.
        inputs->setObject(listener, kOneByOne);
    } else {
        auto* listener = EventListenerTouchAllAtOnce::create();
        using Touches = const std::vector<Touch*>&;
        // Here the began event carries no answer, so the script's result is dropped and cannot
        // decline touches.
        listener->onTouchesBegan = [layer](Touches t, Event* e) { sendTouches(kTouchBegan, layer, t, e); };
        listener->onTouchesMoved = [layer](Touches t, Event* e) { sendTouches(kTouchMoved, layer, t, e); };
        listener->onTouchesEnded = [layer](Touches t, Event* e) { sendTouches(kTouchEnded, layer, t, e); };
        listener->onTouchesCancelled = [layer](Touches t, Event* e) { sendTouches(kTouchCancelled, layer, t, e); };
        addListener(layer, listener, inputs);
        inputs->setObject(listener, kAllAtOnce);
    }
}

namespace {

std::string layerName(const char* method)
{
    return std::string("cc.Layer:") + method;
}

// The layer of a call with exactly `count` values.
Layer* layerCall(lua_State* L, const char* method, int count)
{
    // `count` includes the layer, and the message gets one less: setTouchEnabled passes 2 and the
    // message is given 1.
    const std::string name = layerName(method);
    if (lua_gettop(L) != count)
        raiseCountMessage(L, count_form::A, name.c_str(), count - 1);
    return receiverOrRaise<Layer>(L, "cc.Layer", name.c_str());
}

// Stores the value under the key; when it changed and touch is on, the
// listener is made anew with it.
void storeAndRefresh(Layer* layer, __Dictionary* inputs, const char* key, int value, bool changed)
{
    // An equal value needs neither storing nor a rebuild. On a new dictionary this leaves a
    // default unstored, which is harmless because mode 0 and an absent mode read the same.
    if (!changed)
        return;
    inputs->setObject(__Integer::create(value), key);
    // Off and on again replaces the listener and ends with the flag true, as it was. With touch
    // off the value just waits in the dictionary for the next enable.
    if (flagOf(inputs, kTouchEnabled)) {
        layer_enable_script_touch(layer, false);
        layer_enable_script_touch(layer, true);
    }
}

// Takes the handler and up to three optional values: multi-touch, priority and swallowing. It
// files the handler and stores the settings but does not turn touch on; that is left to
// setTouchEnabled.
int registerScriptTouchHandler(lua_State* L)
{
    const int argc = lua_gettop(L);
    if (argc < 2 || argc > 5)
        return raiseCountMessage(L, count_form::A, layerName("registerScriptTouchHandler").c_str(), 1);
    Layer* layer = receiverOrRaise<Layer>(L, "cc.Layer", "cc.Layer:registerScriptTouchHandler");
    const bool multiTouches = argc >= 3 && tolua_toboolean(L, 3, 0) != 0;
    const int priority = argc >= 4 ? int32At(L, 4) : 0;
    // Swallowing defaults to true here, although a flag that was never stored reads as false.
    const bool swallow = argc == 5 ? tolua_toboolean(L, 5, 0) != 0 : true;
    // The sense is inverted: multi-touch true gives mode 0, all at once.
    const int mode = multiTouches ? 0 : 1;
    if (__Dictionary* inputs = inputsOf(layer, true)) {
        // Registering just a function on a fresh layer stores mode 1 (it was 0), skips priority (0
        // equals 0) and stores swallowing as 1 (it was false). If touch is already on, each
        // changed setting makes the listener anew, so the last rebuild has all three.
        storeAndRefresh(layer, inputs, kTouchMode, mode, mode != intOf(inputs, kTouchMode));
        storeAndRefresh(layer, inputs, kPriority, priority, priority != intOf(inputs, kPriority));
        storeAndRefresh(layer, inputs, kSwallowTouches, swallow ? 1 : 0, swallow != flagOf(inputs, kSwallowTouches));
    }
    binding_support::fileHandler(L, 2, layer, handler_type::TOUCHES);
    return 0;
}

int setTouchEnabled(lua_State* L)
{
    Layer* layer = layerCall(L, "setTouchEnabled", 2);
    layer_enable_script_touch(layer, tolua_toboolean(L, 2, 0) != 0);
    return 0;
}

// Getters answer nothing for a layer without a dictionary.
int pushFlag(lua_State* L, const char* method, const char* key)
{
    Layer* layer = layerCall(L, method, 1);
    __Dictionary* inputs = inputsOf(layer, false);
    if (inputs == nullptr)
        return 0;
    // Once a dictionary exists, a switch that was never set answers false: after
    // setKeyboardEnabled alone, isTouchEnabled returns false and not nothing.
    lua_pushboolean(L, flagOf(inputs, key));
    return 1;
}

int isTouchEnabled(lua_State* L)
{
    return pushFlag(L, "isTouchEnabled", kTouchEnabled);
}

// The number is stored as given, so getTouchMode returns it unchanged, though only zero or nonzero
// matters when the listener is made.
int setTouchMode(lua_State* L)
{
    Layer* layer = layerCall(L, "setTouchMode", 2);
    const int mode = int32At(L, 2);
    if (__Dictionary* inputs = inputsOf(layer, true))
        storeAndRefresh(layer, inputs, kTouchMode, mode, mode != intOf(inputs, kTouchMode));
    return 0;
}

int getTouchMode(lua_State* L)
{
    Layer* layer = layerCall(L, "getTouchMode", 1);
    __Dictionary* inputs = inputsOf(layer, false);
    if (inputs == nullptr)
        return 0;
    lua_pushnumber(L, intOf(inputs, kTouchMode));
    return 1;
}

int setSwallowsTouches(lua_State* L)
{
    Layer* layer = layerCall(L, "setSwallowsTouches", 2);
    const bool swallow = tolua_toboolean(L, 2, 0) != 0;
    // Both sides of the comparison are bools, while the stored form is an integer; flagOf bridges
    // the two.
    if (__Dictionary* inputs = inputsOf(layer, true))
        storeAndRefresh(layer, inputs, kSwallowTouches, swallow ? 1 : 0, swallow != flagOf(inputs, kSwallowTouches));
    return 0;
}

int isSwallowsTouches(lua_State* L)
{
    return pushFlag(L, "isSwallowsTouches", kSwallowTouches);
}

int setKeyboardEnabled(lua_State* L)
{
    Layer* layer = layerCall(L, "setKeyboardEnabled", 2);
    const bool enabled = tolua_toboolean(L, 2, 0) != 0;
    __Dictionary* inputs = inputsOf(layer, true);
    if (inputs == nullptr)
        return 0;
    inputs->setObject(__Bool::create(enabled), kKeyboardEnabled);
    // The earlier listener is removed whether turning on or off, so enabling twice does not report
    // a key twice.
    removeListener(layer, listenerOf<EventListener>(inputs, kKeyboardListener));
    if (enabled) {
        auto* listener = EventListenerKeyboard::create();
        // Presses end in this empty callback; the script hears of a key once, when it is released.
        listener->onKeyPressed = [](EventKeyboard::KeyCode, Event*) {};
        listener->onKeyReleased = [layer](EventKeyboard::KeyCode code, Event*) {
            script_keypad_data data(static_cast<int>(code), layer);
            ScriptEngineManager::sendEventToScript(KEYPAD_EVENT, &data);
        };
        // Keys follow scene graph order; the stored priority applies to touch only.
        layer->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, layer);
        inputs->setObject(listener, kKeyboardListener);
    }
    return 0;
}

int isKeyboardEnabled(lua_State* L)
{
    return pushFlag(L, "isKeyboardEnabled", kKeyboardEnabled);
}

int setAccelerometerEnabled(lua_State* L)
{
    Layer* layer = layerCall(L, "setAccelerometerEnabled", 2);
    const bool enabled = tolua_toboolean(L, 2, 0) != 0;
    __Dictionary* inputs = inputsOf(layer, true);
    if (inputs == nullptr)
        return 0;
    inputs->setObject(__Bool::create(enabled), kAccelerometerEnabled);
    removeListener(layer, listenerOf<EventListener>(inputs, kAccListener));
    // The device switch is static and takes no layer, so it is separate from the listener, which
    // belongs to this layer alone.
    Device::setAccelerometerEnabled(enabled);
    if (enabled) {
        auto* listener = EventListenerAcceleration::create([layer](Acceleration* acceleration, Event*) {
            // The layer identifies whose handler is meant and the acceleration travels as the
            // record's payload, both by pointer and for this call only.
            script_object_data data(layer, acceleration);
            ScriptEngineManager::sendEventToScript(ACCELEROMETER_EVENT, &data);
        });
        layer->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, layer);
        inputs->setObject(listener, kAccListener);
    }
    return 0;
}

int isAccelerometerEnabled(lua_State* L)
{
    return pushFlag(L, "isAccelerometerEnabled", kAccelerometerEnabled);
}

int setAccelerometerInterval(lua_State* L)
{
    // Called only for its checks of count and receiver; the interval belongs to the device, so the
    // layer itself is not used.
    layerCall(L, "setAccelerometerInterval", 2);
    Device::setAccelerometerInterval(static_cast<float>(tolua_tonumber(L, 2, 0)));
    return 0;
}

} // namespace

// The functions are local to this file, so this table is how scripts reach them.
void lua_core_extend_Layer(lua_State* L)
{
    extendType(L, "cc.Layer",
               {
                   {"registerScriptTouchHandler", registerScriptTouchHandler},
                   {"setTouchEnabled", setTouchEnabled},
                   {"isTouchEnabled", isTouchEnabled},
                   {"setTouchMode", setTouchMode},
                   {"getTouchMode", getTouchMode},
                   {"setSwallowsTouches", setSwallowsTouches},
                   {"isSwallowsTouches", isSwallowsTouches},
                   {"setKeyboardEnabled", setKeyboardEnabled},
                   {"isKeyboardEnabled", isKeyboardEnabled},
                   {"setAccelerometerEnabled", setAccelerometerEnabled},
                   {"isAccelerometerEnabled", isAccelerometerEnabled},
                   {"setAccelerometerInterval", setAccelerometerInterval},
               });
}
