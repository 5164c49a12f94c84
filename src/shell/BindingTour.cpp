/*
 * Runs a Lua script against hand-written bindings for two reference-counted classes and one record
 * that Lua owns. The lua_demo_ functions lean on shared templates and checks that validate the
 * stack before the C++ object is touched, and registerDemoModule hangs them on the module tables.
 * runBindingTour then alternates between draining the autorelease pool and calling the script's
 * on_frame. When a node dies, the engine reaches TourScriptEngine, which takes the object out of
 * the Lua registry by the same id it was pushed with. The pool, the script engine and the Lua
 * state must be torn down in that order.
 */
#include "shell/BindingTour.h"

#include "engine/base/AutoreleasePool.h"
#include "engine/base/Log.h"
#include "engine/base/Ref.h"
#include "engine/base/ScriptSupport.h"
#include "script/preload/LuaCModules.h"
#include "script/registry/ObjectRegistry.h"

#include <cstdio>
#include <string>

namespace {

// A small engine object: a named node with a position and a tag.
class DemoNode : public cocos2d::Ref
{
public:
    // The pool takes over the creator's reference, so the caller owns nothing. Without a retain
    // the node dies at the next drain of the pool.
    static DemoNode* create()
    {
        auto* node = new DemoNode;
        node->autorelease();
        return node;
    }
    ~DemoNode() override { cocos2d::log("-----DemoNode %s destroyed----", _name.c_str()); }

    void setName(const std::string& name) { _name = name; }
    const std::string& getName() const { return _name; }
    void setPosition(double x, double y)
    {
        _x = x;
        _y = y;
    }
    double getX() const { return _x; }
    double getY() const { return _y; }
    int tag = 0;

private:
    std::string _name = "node";
    double _x = 0;
    double _y = 0;
};

class DemoSprite : public DemoNode
{
public:
    // Hides the base's create, so that createObject<DemoSprite> gets a sprite and not a plain
    // node.
    static DemoSprite* create()
    {
        auto* sprite = new DemoSprite;
        sprite->autorelease();
        return sprite;
    }
    void setOpacity(int opacity) { _opacity = opacity; }
    int getOpacity() const { return _opacity; }

private:
    int _opacity = 255;
};

// A value record that Lua owns and collects.
struct DemoPoint
{
    double x = 0;
    double y = 0;
};
// Counts for the whole process and is not reset when a tour starts.
int g_pointsCollected = 0;

// The script engine as far as the tour needs it: destroyed objects leave Lua.
class TourScriptEngine : public cocos2d::ScriptEngineProtocol
{
public:
    explicit TourScriptEngine(lua_State* L) : L(L) {}
    int getScriptType() override { return 1; }
    // The _ID is the key under which createObject pushed the object, so both sides must go on
    // using it.
    void removeScriptObject(cocos2d::Ref* object) override { refid_remove_object(L, static_cast<int>(object->_ID)); }

private:
    lua_State* L;
};

// The leading "#f" makes tolua_error add the argument's position with the expected and the actual
// type, which it takes from `err`. It raises a Lua error and so does not come back to the caller.
[[noreturn]] void argumentError(lua_State* L, const char* function, tolua_Error* err)
{
    const std::string msg = std::string("#ferror in function '") + function + "'.";
    tolua_error(L, msg.c_str(), err);
}

// Fetches the object at stack index 1, the `self` of a method call. The type check alone is not
// enough: a userdata of the right type can still hold a null pointer, and that raises its own
// error here, so callers may use the result without a test.
template <class T>
T* receiver(lua_State* L, const char* type, const char* function)
{
    tolua_Error err;
    if (!tolua_isusertype(L, 1, type, 0, &err))
        argumentError(L, function, &err);
    auto* object = static_cast<T*>(tolua_tousertype(L, 1, nullptr));
    if (!object) {
        const std::string msg = std::string("invalid 'cobj' in function '") + function + "'";
        tolua_error(L, msg.c_str(), nullptr);
    }
    return object;
}

// Checks the arguments after `self`, hence the start at index 2. Only the first letter of a kind
// counts: 'n' asks for a number, anything else for a string. {"number", "number"} checks indexes 2
// and 3 and then demands that index 4 is empty, so surplus arguments are errors too.
void checkArguments(lua_State* L, const char* function, std::initializer_list<const char*> kinds)
{
    tolua_Error err;
    int index = 2;
    for (const char* kind : kinds) {
        const bool ok = kind[0] == 'n' ? tolua_isnumber(L, index, 0, &err) : tolua_isstring(L, index, 0, &err);
        if (!ok)
            argumentError(L, function, &err);
        ++index;
    }
    if (!tolua_isnoobj(L, index, &err))
        argumentError(L, function, &err);
}

// Serves calls on the class table, such as demo.Node:create(), so index 1 must be that table and
// nothing may follow it. The pool still holds the object's reference afterwards; a script that
// wants it beyond the next drain has to call retain.
template <class T>
int createObject(lua_State* L, const char* type, const char* function)
{
    tolua_Error err;
    if (!tolua_isusertable(L, 1, type, 0, &err) || !tolua_isnoobj(L, 2, &err))
        argumentError(L, function, &err);
    T* object = T::create();
    object_push_by_refid(L, static_cast<int>(object->_ID), &object->_luaID, object, type);
    return 1;
}

int lua_demo_Node_create(lua_State* L) { return createObject<DemoNode>(L, "demo.Node", "lua_demo_Node_create"); }
int lua_demo_Sprite_create(lua_State* L)
{
    return createObject<DemoSprite>(L, "demo.Sprite", "lua_demo_Sprite_create");
}

int lua_demo_Node_setName(lua_State* L)
{
    DemoNode* node = receiver<DemoNode>(L, "demo.Node", "lua_demo_Node_setName");
    checkArguments(L, "lua_demo_Node_setName", {"string"});
    node->setName(tolua_tostring(L, 2, ""));
    // Cutting the stack back to `self` returns the receiver, which lets a script chain calls.
    lua_settop(L, 1);
    return 1;
}

int lua_demo_Node_getName(lua_State* L)
{
    tolua_pushstring(L, receiver<DemoNode>(L, "demo.Node", "lua_demo_Node_getName")->getName().c_str());
    return 1;
}

int lua_demo_Node_setPosition(lua_State* L)
{
    DemoNode* node = receiver<DemoNode>(L, "demo.Node", "lua_demo_Node_setPosition");
    checkArguments(L, "lua_demo_Node_setPosition", {"number", "number"});
    node->setPosition(tolua_tonumber(L, 2, 0), tolua_tonumber(L, 3, 0));
    lua_settop(L, 1);
    return 1;
}

int lua_demo_Node_getPosition(lua_State* L)
{
    DemoNode* node = receiver<DemoNode>(L, "demo.Node", "lua_demo_Node_getPosition");
    tolua_pushnumber(L, node->getX());
    tolua_pushnumber(L, node->getY());
    return 2;
}

int lua_demo_Node_retain(lua_State* L)
{
    receiver<DemoNode>(L, "demo.Node", "lua_demo_Node_retain")->retain();
    lua_settop(L, 1);
    return 1;
}

int lua_demo_Node_release(lua_State* L)
{
    // The object may die here: nothing is read from the stack afterwards.
    receiver<DemoNode>(L, "demo.Node", "lua_demo_Node_release")->release();
    return 0;
}

int lua_demo_Node_getReferenceCount(lua_State* L)
{
    tolua_pushnumber(L, receiver<DemoNode>(L, "demo.Node", "lua_demo_Node_getReferenceCount")->getReferenceCount());
    return 1;
}

int lua_demo_Node_get_tag(lua_State* L)
{
    tolua_pushnumber(L, receiver<DemoNode>(L, "demo.Node", "get tag")->tag);
    return 1;
}

int lua_demo_Node_set_tag(lua_State* L)
{
    DemoNode* node = receiver<DemoNode>(L, "demo.Node", "set tag");
    tolua_Error err;
    if (!tolua_isnumber(L, 2, 0, &err))
        argumentError(L, "set tag", &err);
    // The cast drops the fraction: 3.7 is stored as 3.
    node->tag = static_cast<int>(tolua_tonumber(L, 2, 0));
    return 0;
}

int lua_demo_Node_get_id(lua_State* L)
{
    tolua_pushnumber(L, receiver<DemoNode>(L, "demo.Node", "get id")->_ID);
    return 1;
}

int lua_demo_Sprite_setOpacity(lua_State* L)
{
    DemoSprite* sprite = receiver<DemoSprite>(L, "demo.Sprite", "lua_demo_Sprite_setOpacity");
    checkArguments(L, "lua_demo_Sprite_setOpacity", {"number"});
    sprite->setOpacity(static_cast<int>(tolua_tonumber(L, 2, 0)));
    lua_settop(L, 1);
    return 1;
}

int lua_demo_Sprite_getOpacity(lua_State* L)
{
    tolua_pushnumber(L, receiver<DemoSprite>(L, "demo.Sprite", "lua_demo_Sprite_getOpacity")->getOpacity());
    return 1;
}

// Index 1 is the class table, as in demo.Point:new(3, 4), and indexes 2 and 3 are the coordinates.
// The checks come before the allocation because an error raised after it would leave the point
// without an owner.
int lua_demo_Point_new(lua_State* L)
{
    tolua_Error err;
    if (!tolua_isusertable(L, 1, "demo.Point", 0, &err) || !tolua_isnumber(L, 2, 0, &err) ||
        !tolua_isnumber(L, 3, 0, &err) || !tolua_isnoobj(L, 4, &err))
        argumentError(L, "lua_demo_Point_new", &err);
    auto* point = new DemoPoint{tolua_tonumber(L, 2, 0), tolua_tonumber(L, 3, 0)};
    tolua_pushusertype_and_takeownership(L, point, "demo.Point");
    return 1;
}

// Lua's collector calls this for a point it owns, which makes it the counterpart of the `new` in
// lua_demo_Point_new.
int lua_demo_Point_collect(lua_State* L)
{
    delete static_cast<DemoPoint*>(tolua_tousertype(L, 1, nullptr));
    ++g_pointsCollected;
    return 0;
}

int lua_demo_Point_get_x(lua_State* L)
{
    tolua_pushnumber(L, receiver<DemoPoint>(L, "demo.Point", "get x")->x);
    return 1;
}

int lua_demo_pointsCollected(lua_State* L)
{
    tolua_pushnumber(L, g_pointsCollected);
    return 1;
}

// The type names are registered before the classes that refer to them, and Node before Sprite,
// which names it as its base. Each tolua_beginmodule makes a table current for the registrations
// that follow and needs its own tolua_endmodule; a missing one would put later entries into the
// wrong table.
void registerDemoModule(lua_State* L)
{
    tolua_open(L);
    tolua_usertype(L, "demo.Node");
    tolua_usertype(L, "demo.Sprite");
    tolua_usertype(L, "demo.Point");
    tolua_module(L, nullptr, 0);
    tolua_beginmodule(L, nullptr);
    tolua_module(L, "demo", 0);
    tolua_beginmodule(L, "demo");

    // No collector is given because the reference count, not Lua, decides when a node dies.
    tolua_cclass(L, "Node", "demo.Node", "", nullptr);
    tolua_beginmodule(L, "Node");
    tolua_function(L, "create", lua_demo_Node_create);
    tolua_function(L, "setName", lua_demo_Node_setName);
    tolua_function(L, "getName", lua_demo_Node_getName);
    tolua_function(L, "setPosition", lua_demo_Node_setPosition);
    tolua_function(L, "getPosition", lua_demo_Node_getPosition);
    tolua_function(L, "retain", lua_demo_Node_retain);
    tolua_function(L, "release", lua_demo_Node_release);
    tolua_function(L, "getReferenceCount", lua_demo_Node_getReferenceCount);
    tolua_variable(L, "tag", lua_demo_Node_get_tag, lua_demo_Node_set_tag);
    // With no setter, `id` can only be read from Lua.
    tolua_variable(L, "id", lua_demo_Node_get_id, nullptr);
    tolua_endmodule(L);
    register_lua_type_names<DemoNode>("Node", "demo.Node");

    // Naming demo.Node as the base lets a sprite use the node methods and pass their receiver
    // checks.
    tolua_cclass(L, "Sprite", "demo.Sprite", "demo.Node", nullptr);
    tolua_beginmodule(L, "Sprite");
    tolua_function(L, "create", lua_demo_Sprite_create);
    tolua_function(L, "setOpacity", lua_demo_Sprite_setOpacity);
    tolua_function(L, "getOpacity", lua_demo_Sprite_getOpacity);
    tolua_endmodule(L);
    register_lua_type_names<DemoSprite>("Sprite", "demo.Sprite");

    tolua_cclass(L, "Point", "demo.Point", "", lua_demo_Point_collect);
    tolua_beginmodule(L, "Point");
    tolua_function(L, "new", lua_demo_Point_new);
    tolua_variable(L, "x", lua_demo_Point_get_x, nullptr);
    tolua_endmodule(L);

    tolua_function(L, "pointsCollected", lua_demo_pointsCollected);
    tolua_endmodule(L);
    tolua_endmodule(L);
}

// Runs while the failed call's stack still exists, which is why the trace is taken here and not
// after lua_pcall. Level 1 leaves this handler out of the trace. An error value such as a table
// has no text, so a fixed message replaces it.
int traceback(lua_State* L)
{
    const char* msg = lua_tostring(L, 1);
    luaL_traceback(L, L, msg ? msg : "(error object is not a string)", 1);
    return 1;
}

// Calls the function below its `nargs` arguments under the traceback
// handler; false on error.
bool protectedCall(lua_State* L, int nargs, const char* what)
{
    // This is the index of the function itself. With one argument and a top of 2 the function sits
    // at 1; the handler is inserted there and pushes the function to 2 and the argument to 3.
    const int handler = lua_gettop(L) - nargs;
    lua_pushcfunction(L, traceback);
    lua_insert(L, handler);
    const bool ok = lua_pcall(L, nargs, 0, handler) == 0;
    if (!ok)
        std::fprintf(stderr, "%s failed: %s\n", what, lua_tostring(L, -1));
    // Removes the handler, and after a failure the message as well, so the stack ends as it was
    // below the function on both paths.
    lua_settop(L, handler - 1);
    return ok;
}

} // namespace

int runBindingTour(const std::string& workdir)
{
    const std::string script = workdir + "/src/binding_tour.lua";
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    lua_preload_c_modules(L);
    tolua_open(L);
    refid_registry_open(L);
    // The engine manager is given the address of this local, so it has to be removed before the
    // function returns.
    TourScriptEngine engine(L);
    cocos2d::ScriptEngineManager::getInstance()->setScriptEngine(&engine);
    // Engine lines go to standard output, prefixed like the scripts' own.
    cocos2d::setLogSink([](const std::string& line) { std::printf("[engine] %s\n", line.c_str()); });
    registerDemoModule(L);

    bool ok = true;
    if (luaL_loadfile(L, script.c_str()) != 0) {
        std::fprintf(stderr, "cannot load %s: %s\n", script.c_str(), lua_tostring(L, -1));
        ok = false;
    } else {
        ok = protectedCall(L, 0, "binding_tour.lua");
    }
    // Frames: the engine drains its autorelease pool, then the script's
    // on_frame(n) runs; it sets on_frame again to ask for another frame.
    for (int frame = 1; ok; ++frame) {
        // Draining before the call means that objects created by the main chunk, or by the
        // previous frame, are gone when on_frame runs, unless they were retained.
        cocos2d::PoolManager::getInstance()->getCurrentPool()->clear();
        lua_getglobal(L, "on_frame");
        if (!lua_isfunction(L, -1)) {
            lua_pop(L, 1);
            break;
        }
        // The global is cleared before the call while the function itself stays on the stack. Only
        // a script that sets on_frame again gets another frame; otherwise the next pass finds nil
        // and the loop ends.
        lua_pushnil(L);
        lua_setglobal(L, "on_frame");
        lua_pushnumber(L, frame);
        ok = protectedCall(L, 1, "on_frame");
    }

    // Catches what the last call left in the pool, also after an error, while the script engine
    // and the state can still take the objects out of Lua.
    cocos2d::PoolManager::getInstance()->getCurrentPool()->clear();
    // Objects that outlive the state must not reach back into it.
    cocos2d::ScriptEngineManager::getInstance()->removeScriptEngine();
    // Closing the state collects the points that are still alive, so lua_demo_Point_collect can
    // run here.
    lua_close(L);
    cocos2d::setLogSink(nullptr);
    return ok ? 0 : 1;
}
