#pragma once

#include <string>
#include <vector>

namespace cocos2d {

class Ref;
class Node;
class Touch;
class Event;

// Kinds of engine events handed to the script engine through sendEvent.
enum script_event_kind
{
    NODE_EVENT = 0,
    MENU_CLICKED_EVENT,
    CALLFUNC_EVENT,
    SCHEDULE_EVENT,
    TOUCH_EVENT,
    TOUCHES_EVENT,
    KEYPAD_EVENT,
    ACCELEROMETER_EVENT,
    CONTROL_EVENT,
    COMMON_EVENT,
};

// Actions carried by a NODE_EVENT (script_object_data::value points at one).
enum script_node_event
{
    kNodeOnEnter = 0,
    kNodeOnExit = 1,
    kNodeOnEnterTransitionDidFinish = 2,
    kNodeOnExitTransitionDidStart = 3,
    kNodeOnCleanup = 4,
};

// Touch phases of TOUCH_EVENT / TOUCHES_EVENT.
enum script_touch_action
{
    kTouchBegan = 0,
    kTouchMoved = 1,
    kTouchEnded = 2,
    kTouchCancelled = 3,
};

struct script_event
{
    script_event_kind type;
    void* data;
    script_event(script_event_kind kind, void* payload) : type(kind), data(payload) {}
};

// NODE_EVENT (value -> int action), MENU_CLICKED_EVENT, CALLFUNC_EVENT (value ->
// target node), ACCELEROMETER_EVENT (value -> Acceleration), CONTROL_EVENT
// (value -> int mask), and the handleEvent records of listeners and delegates.
struct script_object_data
{
    void* nativeObject;
    void* value;
    script_object_data(void* object, void* payload = nullptr) : nativeObject(object), value(payload) {}
};

struct script_schedule_data
{
    int handler;
    float elapse;
    Node* node;
    script_schedule_data(int handlerId, float elapsed, Node* target = nullptr)
        : handler(handlerId), elapse(elapsed), node(target)
    {
    }
};

struct script_touch_data
{
    int actionType;
    void* nativeObject;
    Touch* touch;
    Event* event;
    script_touch_data(int action, void* node, Touch* t, Event* e = nullptr)
        : actionType(action), nativeObject(node), touch(t), event(e)
    {
    }
};

struct script_touches_data
{
    int actionType;
    void* nativeObject;
    const std::vector<Touch*>* touches;
    Event* event;
    script_touches_data(int action, void* node, const std::vector<Touch*>* list, Event* e = nullptr)
        : actionType(action), nativeObject(node), touches(list), event(e)
    {
    }
};

struct script_keypad_data
{
    int keyCode;
    void* nativeObject;
    script_keypad_data(int code, void* node) : keyCode(code), nativeObject(node) {}
};

struct script_common_data
{
    int handler;
    char eventName[64];
    Ref* eventSource;
    char eventSourceClassName[64];

    // Names longer than 63 characters are cut; null names are empty.
    script_common_data(int handlerId, const char* name, Ref* source = nullptr, const char* className = nullptr);
};
using common_script_data = script_common_data;

// The interface through which the engine reaches the script host. Every
// operation has a neutral default, so a partial engine (a test recorder) only
// overrides what it observes.
class ScriptEngineProtocol
{
public:
    ScriptEngineProtocol() = default;
    virtual ~ScriptEngineProtocol() = default;

    virtual int getScriptType() { return 0; }
    // The engine is destroying an object that scripts know (_luaID set).
    virtual void removeScriptObject(Ref* object) {}
    // The engine is destroying an object that scripts never received: script
    // handlers filed under it (by native code) go with it.
    virtual void removeObjectHandlers(Ref* object) {}
    virtual void removeScriptHandler(int handler) {}
    virtual int duplicateScriptHandler(int handler) { return 0; }
    virtual int executeString(const char* codes) { return 0; }
    virtual int executeScriptFile(const char* filename) { return 0; }
    virtual int executeGlobalFunction(const char* functionName) { return 0; }
    virtual int sendEvent(script_event* event) { return 0; }
    virtual bool handleAssert(const char* message) { return false; }
    virtual void setCalledFromScript(bool called) { _calledFromScript = called; }
    virtual bool isCalledFromScript() { return _calledFromScript; }
    virtual bool parseConfig(int configType, const std::string& text) { return false; }

protected:
    bool _calledFromScript = false;
};

// Holds the current script engine. It does not own it: whoever installs an
// engine keeps it alive (the game's engine lives for the whole run).
class ScriptEngineManager
{
public:
    static ScriptEngineManager* getInstance();
    static void destroyInstance();

    ScriptEngineProtocol* getScriptEngine() const;
    void setScriptEngine(ScriptEngineProtocol* engine);
    void removeScriptEngine();

    // Sends a node event (script_node_event) to the current engine; 0 without one.
    static int sendNodeEventToScript(Node* node, int action);
    // Sends any event to the current engine; 0 without one.
    static int sendEventToScript(script_event_kind kind, void* data);

private:
    ScriptEngineManager() = default;
    ScriptEngineProtocol* _scriptEngine = nullptr;
};

} // namespace cocos2d
