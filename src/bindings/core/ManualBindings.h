#pragma once

// What the hand-written functions of module cc share: their count messages,
// the step that adds functions to a generated class's method table, the
// receiver read, handler ids and pushes.

#include <initializer_list>
#include <string>
#include <vector>

#include "script/BindingSupport.h"
#include "script/registry/ObjectRegistry.h"

extern "C" {
#include "lauxlib.h"
}

namespace cocos2d {
class PointArray;
}

namespace manual_bindings {

// The count messages; the first number is the count without index 1. Forms
// with %s take the Lua name first.
namespace count_form {
inline constexpr char A[] = "%s has wrong number of arguments: %d, was expecting %d\n";
inline constexpr char B[] = "%s has wrong number of arguments: %d, was expecting %d \n";
inline constexpr char C[] = "%s has wrong number of arguments: %d, was expecting %d\n ";
inline constexpr char D[] = "%s has wrong number of arguments: %d, was expecting %d";
inline constexpr char G[] = "%s function of TextureCache has wrong number of arguments: %d, was expecting %d\n";
inline constexpr char H[] = "%s function in Node has wrong number of arguments: %d, was expecting %d\n";
inline constexpr char I[] = "create wrong number of arguments: %d, was expecting %d\n";
inline constexpr char J[] = "'setBlendFunc' has wrong number of arguments: %d, was expecting %d\n";
inline constexpr char K[] =
    "'setTexParameters' function of Texture2D wrong number of arguments: %d, was expecting %d\n";
inline constexpr char L[] = "'alignItemsInColumns' has wrong number of arguments in "
                            "tolua_cocos2dx_Menu_alignItemsInColumns: %d, was expecting %d\n";
inline constexpr char M[] = "'alignItemsInRows' has wrong number of arguments in "
                            "tolua_cocos2dx_Menu_alignItemsInRows: %d, was expecting %d\n";
} // namespace count_form

// Raises a named count message for the call's own argument count.
inline int countError(lua_State* L, const char* form, const char* name, int expected)
{
    return luaL_error(L, form, name, lua_gettop(L) - 1, expected);
}

// Raises a count message without a name.
inline int countErrorUnnamed(lua_State* L, const char* form, int expected)
{
    return luaL_error(L, form, lua_gettop(L) - 1, expected);
}

using binding_support::extendType;

// The object at index 1 when it is a live object of the Lua type (or of a
// derived one); otherwise raises "invalid 'cobj' in function '<name>'". The
// class check keeps a foreign userdata from reaching the engine as T.
template <class T>
T* self(lua_State* L, const char* luaType, const char* name)
{
    T* object = binding_support::receiverOrNull<T>(L, luaType);
    if (object == nullptr)
        luaL_error(L, "invalid 'cobj' in function '%s'", name);
    return object;
}

// A handler id for the value at the index: 0 when it is not a function.
inline int handlerAt(lua_State* L, int index)
{
    return refid_ref_function(L, index, 0);
}

// Pushes the object under its most derived registered type (nil for null).
template <class T>
void push(lua_State* L, T* object, const char* luaType)
{
    object_to_luaval(L, luaType, object);
}

// Sets the top to the receiver and hands it back.
inline int returnSelf(lua_State* L)
{
    lua_settop(L, 1);
    return 1;
}

// A Lua number truncated toward zero to 32 bits (0 for a non-number).
inline int toInt(lua_State* L, int index, double def = 0)
{
    return cocos2d::lua_number_rules::toInt32(tolua_tonumber(L, index, def));
}

inline unsigned int toUint(lua_State* L, int index, double def = 0)
{
    return cocos2d::lua_number_rules::toUint32(tolua_tonumber(L, index, def));
}

// A string argument; nil (or any non-string) reads as the empty text.
inline std::string toText(lua_State* L, int index)
{
    const char* text = tolua_tostring(L, index, "");
    return text ? text : "";
}

// The array of {x, y} at the index as a new point array (null for no
// points); false when it does not convert or the array cannot be made.
bool pointArrayAt(lua_State* L, int index, const char* name, cocos2d::PointArray** array);

// cc.SpriteBatchNode:getDescendants, which shares its step with the
// blend-function replacement.
int spriteBatchGetDescendants(lua_State* L);

} // namespace manual_bindings

namespace cocos2d {
class Event;
class EventListenerAcceleration;
class EventListenerCustom;
class Layer;
class Touch;
} // namespace cocos2d

// The layer's touch switch: (re)makes its script touch listener from the
// settings in its property dictionary, or removes it.
void layer_enable_script_touch(cocos2d::Layer* layer, bool enabled);
// Send the script engine's touch and touches events for the layer.
int send_script_touch_event(int action, cocos2d::Layer* layer, cocos2d::Touch* touch, cocos2d::Event* event);
int send_script_touches_event(int action, cocos2d::Layer* layer, const std::vector<cocos2d::Touch*>& touches,
                              cocos2d::Event* event);

// New autoreleased listeners whose callback forwards to the script handler
// filed under them (EVENT_CUSTOM, EVENT_ACCELERATION); null when not made.
cocos2d::EventListenerCustom* create_script_custom_listener(const std::string& eventName);
cocos2d::EventListenerAcceleration* create_script_acceleration_listener();

// The extension steps of the manual core registration, one per extended
// Lua type, in the order in which lua_core_manual_register_all runs them.
void lua_core_extend_Node(lua_State* L);
void lua_core_extend_Scene(lua_State* L);
void lua_core_extend_Layer(lua_State* L);
void lua_core_extend_MenuItem(lua_State* L);
void lua_core_extend_MenuItemImage(lua_State* L);
void lua_core_extend_MenuItemLabel(lua_State* L);
void lua_core_extend_MenuItemFont(lua_State* L);
void lua_core_extend_MenuItemSprite(lua_State* L);
void lua_core_extend_MenuItemToggle(lua_State* L);
void lua_core_extend_Menu(lua_State* L);
void lua_core_extend_Scheduler(lua_State* L);
void lua_core_extend_Sequence(lua_State* L);
void lua_core_extend_CallFunc(lua_State* L);
void lua_core_extend_Spawn(lua_State* L);
void lua_core_extend_CardinalSplineBy(lua_State* L);
void lua_core_extend_CatmullRomBy(lua_State* L);
void lua_core_extend_CatmullRomTo(lua_State* L);
void lua_core_extend_BezierBy(lua_State* L);
void lua_core_extend_BezierTo(lua_State* L);
void lua_core_extend_DrawNode(lua_State* L);
void lua_core_extend_Sprite(lua_State* L);
void lua_core_extend_LayerColor(lua_State* L);
void lua_core_extend_LayerMultiplex(lua_State* L);
void lua_core_extend_ParticleSystem(lua_State* L);
void lua_core_extend_FileUtils(lua_State* L);
void lua_core_extend_UserDefault(lua_State* L);
void lua_core_extend_GLProgram(lua_State* L);
void lua_core_extend_Texture2D(lua_State* L);
void lua_core_extend_SpriteBatchNode(lua_State* L);
void lua_core_extend_EventListenerKeyboard(lua_State* L);
void lua_core_extend_EventListenerTouchOneByOne(lua_State* L);
void lua_core_extend_EventListenerTouchAllAtOnce(lua_State* L);
void lua_core_extend_EventListenerMouse(lua_State* L);
void lua_core_extend_EventListenerCustom(lua_State* L);
void lua_core_extend_EventListenerAcceleration(lua_State* L);
void lua_core_extend_ActionCamera(lua_State* L);
void lua_core_extend_GridAction(lua_State* L);
void lua_core_extend_MotionStreak(lua_State* L);
void lua_core_extend_AtlasNode(lua_State* L);
void lua_core_extend_ParticleBatchNode(lua_State* L);
void lua_core_extend_Label(lua_State* L);
void lua_core_extend_TMXTiledMap(lua_State* L);
void lua_core_extend_Console(lua_State* L);
void lua_core_extend_GLProgramState(lua_State* L);
void lua_core_extend_OrbitCamera(lua_State* L);
void lua_core_extend_TMXLayer(lua_State* L);
void lua_core_extend_Application(lua_State* L);
void lua_core_extend_TextureCache(lua_State* L);
void lua_core_extend_GLView(lua_State* L);
void lua_core_extend_Camera(lua_State* L);

// cc.LuaLoadChunksFromZIP and the touch functions of cc.Node; the entry runs
// during the registration of the extension modules.
int lua_zip_and_touch_register_all(lua_State* L);
void lua_zip_loader_register(lua_State* L);
void lua_node_touch_extend(lua_State* L);
