#pragma once

// What the hand-written functions of module cc share beyond the binding
// runtime: their count messages and the point-array read.

#include <string>
#include <vector>

#include "script/BindingSupport.h"
#include "script/registry/ObjectRegistry.h"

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

// The shared binding runtime: receivers, counts, reads and pushes.
using namespace binding_support;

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
class EventListenerKeyboard;
class EventListenerMouse;
class EventListenerTouchAllAtOnce;
class EventListenerTouchOneByOne;
class Layer;
class Touch;
enum class handler_type : int;
} // namespace cocos2d

// The layer's touch switch: (re)makes its script touch listener from the
// settings in its property dictionary, or removes it.
void layer_enable_script_touch(cocos2d::Layer* layer, bool enabled);
// After a layer's KEYPAD, ACCELEROMETER or TOUCHES handler is removed: takes
// the layer's keyboard, accelerometer or touch listeners out of the
// dispatcher (they stay in its property dictionary).
void layer_remove_script_listener(cocos2d::Layer* layer, cocos2d::handler_type type);
// After a listener's handler is filed under `type`: sets the listener's
// callback slot of that type to one that hands each event to it.
void listener_set_script_forwarder(cocos2d::EventListenerKeyboard* listener, cocos2d::handler_type type);
void listener_set_script_forwarder(cocos2d::EventListenerTouchOneByOne* listener, cocos2d::handler_type type);
void listener_set_script_forwarder(cocos2d::EventListenerTouchAllAtOnce* listener, cocos2d::handler_type type);
void listener_set_script_forwarder(cocos2d::EventListenerMouse* listener, cocos2d::handler_type type);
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
