// The hand-written half of module sp: sp.SkeletonAnimation's create, the
// listener behind its Lua event handlers, setAnimation, addAnimation and the
// two-number setBlendFunc, and the module step that adds them after the
// generated classes.

#include "bindings/spine/LuaSkeletonAnimation.h"
#include "bindings/spine/spine_bindings.h"

#include "script/BindingSupport.h"
#include "bindings/ModuleEntries.h"
#include "script/ScriptHandlerMgr.h"
#include "script/conversions/LuaBasicConversions.h"
#include "script/registry/ObjectRegistry.h"
#include "toluapp/tolua++.h"

#include <string>

using namespace cocos2d;

namespace {

constexpr const char* kLuaType = "sp.SkeletonAnimation";

// The live skeleton animation at index 1; null for nil and other values, on
// which the hand-written methods do nothing; a freed node raises the
// binding's "invalid 'cobj'".
spine::SkeletonAnimation* self(lua_State* L, const char* cName)
{
    // Callers must test for null before using the node, since a wrong receiver is not an error
    // here.
    return binding_support::quietReceiver<spine::SkeletonAnimation>(L, kLuaType, cName);
}

int lua_cocos2dx_spine_SkeletonAnimation_create(lua_State* L)
{
    if (!L)
        return 0;
    // The count leaves out slot 1, the class or node before the colon, so argument n sits at stack
    // index n + 1: with three arguments the scale is at index 4.
    const int argc = binding_support::argumentCount(L);
    if (argc != 2 && argc != 3)
        return luaL_error(L, "'createWithFile' function of SkeletonAnimation has wrong number of arguments: %d, "
                             "was expecting %d\n",
                          argc, 2);
    const char* skeletonFile = tolua_tostring(L, 2, "");
    const char* atlasFile = tolua_tostring(L, 3, "");
    const float scale = argc == 3 ? static_cast<float>(tolua_tonumber(L, 4, 1)) : 1.0f;
    LuaSkeletonAnimation* node = LuaSkeletonAnimation::createWithFile(skeletonFile, atlasFile, scale);
    object_to_luaval<LuaSkeletonAnimation>(L, kLuaType, node);
    return 1;
}

// The listener of one kind, calling the handler registered with it.
void installListener(spine::SkeletonAnimation* node, int handler, int kind)
{
    // Each lambda copies the handler id, so a handler filed later takes effect only after another
    // install. The node is captured as a plain pointer, because a counted reference held by its
    // own listener would keep it alive.
    switch (kind) {
    case 0:
        node->setStartListener([node, handler](const spine::TrackEntry& entry) {
            lua_spine_send_event(node, handler, 0, entry, 0, nullptr);
        });
        break;
    case 1:
        node->setEndListener([node, handler](const spine::TrackEntry& entry) {
            lua_spine_send_event(node, handler, 1, entry, 0, nullptr);
        });
        break;
    case 2:
        node->setCompleteListener([node, handler](const spine::TrackEntry& entry, int loopCount) {
            lua_spine_send_event(node, handler, 2, entry, loopCount, nullptr);
        });
        break;
    // Kind 3 lands here, and so would a number outside 0 to 3; it is the one listener that has a
    // spine event to pass on.
    default:
        node->setEventListener([node, handler](const spine::TrackEntry& entry, const spine::Event* event) {
            lua_spine_send_event(node, handler, 3, entry, 0, event);
        });
        break;
    }
}

// setAnimation and addAnimation: (track, name, loop [, delay]).
int playOnTrack(lua_State* L, bool queue)
{
    const char* method = queue ? "addAnimation" : "setAnimation";
    const char* cName = queue ? "sp.SkeletonAnimation:addAnimation" : "sp.SkeletonAnimation:setAnimation";
    const int argc = binding_support::argumentCount(L);
    // Three arguments suit both methods; a fourth, the delay, is accepted only when queueing, so
    // setAnimation with four raises the error.
    if (argc != 3 && !(queue && argc == 4))
        return luaL_error(L, "%s has wrong number of arguments: %d, was expecting %d \n", method, argc, 3);
    int track = 0;
    std::string name;
    bool loop = false;
    double delay = 0;
    // Using &= rather than && runs each conversion even after an earlier one has failed; the
    // outcome is tested once, after the receiver has been checked too.
    bool ok = luaval_to_int32(L, 2, &track, cName);
    ok &= luaval_to_std_string(L, 3, &name, cName);
    ok &= luaval_to_boolean(L, 4, &loop, cName);
    // With three arguments the delay stays 0.
    if (argc == 4)
        ok &= luaval_to_number(L, 5, &delay, cName);
    spine::SkeletonAnimation* node = self(L, queue ? "lua_cocos2dx_spine_SkeletonAnimation_addAnimation"
                                                   : "lua_cocos2dx_spine_SkeletonAnimation_setAnimation");
    if (!ok || !node)
        return 0;
    if (queue)
        node->addAnimation(track, name, loop, static_cast<float>(delay));
    else
        node->setAnimation(track, name, loop);
    // Dropping everything above slot 1 makes the receiver the result, so calls can be chained:
    // node:setAnimation(0, "run", false):addAnimation(0, "idle", true).
    lua_settop(L, 1);
    return 1;
}

int lua_cocos2dx_spine_SkeletonAnimation_setAnimation(lua_State* L)
{
    return playOnTrack(L, false);
}

int lua_cocos2dx_spine_SkeletonAnimation_addAnimation(lua_State* L)
{
    return playOnTrack(L, true);
}

int lua_cocos2dx_spine_SkeletonAnimation_setBlendFunc(lua_State* L)
{
    // Any count other than two goes to the renderer's binding with the stack untouched, so that
    // function reads the arguments as if called directly.
    if (binding_support::argumentCount(L) != 2)
        return lua_cocos2dx_spine_SkeletonRenderer_setBlendFunc(L);
    const std::string cName = std::string(kLuaType) + ":setBlendFunc";
    int src = 0, dst = 0;
    // Here && stops at the first value that does not convert, and the blend function is then left
    // as it was.
    const bool ok = luaval_to_int32(L, 2, &src, cName.c_str()) && luaval_to_int32(L, 3, &dst, cName.c_str());
    spine::SkeletonAnimation* node = self(L, "lua_cocos2dx_spine_SkeletonAnimation_setBlendFunc");
    if (ok && node) {
        // Calling through the base resolves setBlendFunc among BlendProtocol's members, whatever
        // overloads the node's own classes declare under that name.
        BlendProtocol* blending = node;
        blending->setBlendFunc({static_cast<unsigned int>(src), static_cast<unsigned int>(dst)});
    }
    return 0;
}

} // namespace

void lua_spine_install_listener(spine::SkeletonAnimation* node, handler_type type)
{
    // The handler must be filed before this runs, because its id is read once and copied into the
    // listener. With an id of 0 the listener is still set, but lua_spine_send_event returns at
    // once.
    const int handler = ScriptHandlerMgr::getInstance()->getObjectHandler(node, type);
    // The subtraction relies on the enum listing the four kinds consecutively in the order start,
    // end, complete, event: SPINE_EVENT_START gives 0, and the value two above it gives 2,
    // complete.
    installListener(node, handler, static_cast<int>(type) - static_cast<int>(handler_type::SPINE_EVENT_START));
}

void lua_spine_manual_register_all(lua_State* L)
{
    binding_support::extendType(
        L, kLuaType,
        {
            {"create", lua_cocos2dx_spine_SkeletonAnimation_create},
            {"setBlendFunc", lua_cocos2dx_spine_SkeletonAnimation_setBlendFunc},
            {"addAnimation", lua_cocos2dx_spine_SkeletonAnimation_addAnimation},
            {"setAnimation", lua_cocos2dx_spine_SkeletonAnimation_setAnimation},
        });
    // The C++ subclass shares the Lua type name of the skeleton animation, so scripts see one
    // class whichever of the two they hold.
    register_lua_type_names<LuaSkeletonAnimation>("SkeletonAnimation", kLuaType);
}

int lua_module_register_spine(lua_State* L)
{
    lua_getglobal(L, "_G");
    if (lua_istable(L, -1)) {
        // The generated classes come first because the manual step extends sp.SkeletonAnimation
        // and does not create it.
        lua_spine_register_all(L);
        lua_spine_manual_register_all(L);
    }
    // Balances lua_getglobal whether or not _G was a table.
    lua_pop(L, 1);
    return 1;
}
