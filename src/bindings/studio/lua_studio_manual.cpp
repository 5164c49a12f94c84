// The hand-written half of module ccs: the armature animation's movement and
// frame callbacks, the data manager's asynchronous loading with a Lua
// progress handler, the bone's movement-data flag, the timeline cache's
// instance, the timeline action's frame event callback, and the module step.

#include "bindings/studio/studio_bindings.h"
#include "bindings/studio/csloader_bindings.h"
#include "bindings/studio/lua_csloader_manual.h"

#include "script/BindingSupport.h"
#include "bindings/studio/CustomGUIReader.h"
#include "engine/base/ScriptSupport.h"
#include "engine/base/Vector.h"
#include "engine/cocostudio/Armature.h"
#include "engine/cocostudio/ArmatureDataManager.h"
#include "engine/cocostudio/timeline/ActionTimelineCache.h"
#include "bindings/ModuleEntries.h"
#include "script/LuaCallback.h"
#include "script/LuaEngine.h"
#include "script/MainStateCall.h"
#include "script/LuaEventData.h"
#include "script/LuaStack.h"
#include "script/ScriptHandlerMgr.h"
#include "script/registry/ObjectRegistry.h"
#include "toluapp/tolua++.h"

#include <memory>
#include <string>

using namespace cocos2d;
using namespace cocostudio;
using cocostudio::timeline::ActionTimeline;
using cocostudio::timeline::ActionTimelineCache;

// The key under which an armature handler is kept and the target of a load's
// progress. Its handlers go with it.
class LuaArmatureWrapper : public Ref
{
public:
    // Handlers are filed under the wrapper's address, so they must go before the memory is freed;
    // otherwise a later object at the same address could be taken for their owner.
    ~LuaArmatureWrapper() override { ScriptHandlerMgr::getInstance()->removeObjectAllHandlers(this); }

    // Called through a SEL_SCHEDULE pointer, see addArmatureFileInfoAsync, so the signature has to
    // stay one float and no result.
    virtual void onAsyncLoadProgress(float percent)
    {
        // An id of 0 means that no function is filed. Reports that arrive after the one at 1.0 end
        // here, because that one removed the handler.
        if (ScriptHandlerMgr::getInstance()->getObjectHandler(this, handler_type::ARMATURE_EVENT) == 0)
            return;
        // The payload is the address of this call's parameter, valid until the call returns.
        send(ARMATURE_ASYNC_PROGRESS, &percent);
        // The load's last report: its handler is not called again.
        if (percent >= 1.0f)
            ScriptHandlerMgr::getInstance()->removeObjectHandler(this, handler_type::ARMATURE_EVENT);
    }

    // `kind` tells the receiver how to read `payload`: a float for ARMATURE_ASYNC_PROGRESS, an
    // armature_movement_event for ARMATURE_MOVEMENT, an armature_frame_event for ARMATURE_FRAME. A
    // new kind needs its own matching payload type.
    void send(int kind, void* payload)
    {
        // Both records live on this stack frame and point to one another, so nothing that handles
        // the event may keep their addresses.
        armature_event_data event{kind, payload};
        script_object_data record{this, &event};
        LuaEngine::getInstance()->handleEvent(handler_type::ARMATURE_EVENT, &record);
    }

    // A new wrapper with the function at `index` of L as its handler; its
    // handler id goes to `handler` when asked for.
    static LuaArmatureWrapper* make(lua_State* L, int index, int* handler = nullptr)
    {
        // A new Ref starts with one reference, which autorelease leaves to the pool. Whoever needs
        // the wrapper beyond the pool's next drain has to retain it, as the Vector in
        // takeArmatureHandler does.
        auto* wrapper = new LuaArmatureWrapper();
        wrapper->autorelease();
        const int id = binding_support::fileHandler(L, index, wrapper, handler_type::ARMATURE_EVENT);
        if (handler)
            *handler = id;
        return wrapper;
    }
};

namespace {

using binding_support::receiverOrRaise;

// The one argument of an armature animation's callback setter: its Lua
// function registered under a new wrapper, which the callback keeps alive.
// A count other than one raises the setter's error.
Vector<LuaArmatureWrapper*> takeArmatureHandler(lua_State* L, const char* method, int* handler)
{
    // The receiver in slot 1 is not counted, so the first argument is in slot 2.
    const int argc = binding_support::argumentCount(L);
    if (argc != 1)
        luaL_error(L, "'%s' function of ArmatureAnimation has wrong number of arguments: %d, was expecting %d\n",
                   method, argc, 1);
    // Made after the count check, because luaL_error does not return and may skip destructors. The
    // Vector retains the wrapper, which therefore outlives the pool's own release.
    Vector<LuaArmatureWrapper*> keep;
    keep.pushBack(LuaArmatureWrapper::make(L, 2, handler));
    return keep;
}

int setMovementEventCallFunc(lua_State* L)
{
    // The result may be null, and it is tested after the argument has been taken. In that case the
    // wrapper has no lasting owner and goes with the pool, together with its handler.
    auto* animation = receiverOrRaise<ArmatureAnimation>(L, "ccs.ArmatureAnimation",
        "lua_cocos2dx_studio_ArmatureAnimation_setMovementEventCallFunc");
    int handler = 0;
    const Vector<LuaArmatureWrapper*> keep = takeArmatureHandler(L, "setMovementEventCallFunc", &handler);
    // The lambda holds its own copy of `keep`, and so a reference to the wrapper. When the last
    // copy of the lambda is destroyed the wrapper is released, and its destructor removes the Lua
    // function.
    if (animation)
        animation->setMovementEventCallFunc([handler, keep](Armature* armature, MovementEventType type,
                                                            const std::string& id) {
            if (handler == 0)
                return;
            armature_movement_event payload{armature, static_cast<int>(type), id};
            keep.front()->send(ARMATURE_MOVEMENT, &payload);
        });
    return 0;
}

int setFrameEventCallFunc(lua_State* L)
{
    auto* animation = receiverOrRaise<ArmatureAnimation>(L, "ccs.ArmatureAnimation",
        "lua_cocos2dx_studio_ArmatureAnimation_setFrameEventCallFunc");
    int handler = 0;
    // Each call makes a separate wrapper, so the movement and the frame callback of one animation
    // do not share or overwrite a handler, though both are filed as ARMATURE_EVENT.
    const Vector<LuaArmatureWrapper*> keep = takeArmatureHandler(L, "setFrameEventCallFunc", &handler);
    if (animation)
        animation->setFrameEventCallFunc(
            [handler, keep](Bone* bone, const std::string& name, int origin, int current) {
                if (handler == 0)
                    return;
                armature_frame_event payload{bone, name, origin, current};
                keep.front()->send(ARMATURE_FRAME, &payload);
            });
    return 0;
}

// Takes (config, function) or (image, plist, config, function). The function comes last, in slot 3
// or slot 5; a call with three arguments is refused.
int addArmatureFileInfoAsync(lua_State* L)
{
    auto* manager = receiverOrRaise<ArmatureDataManager>(L, "ccs.ArmatureDataManager",
        "lua_cocos2dx_studio_ArmatureDataManager_addArmatureFileInfoAsync");
    const int argc = binding_support::argumentCount(L);
    if (argc != 2 && argc != 4)
        return luaL_error(L,
                          "'addArmatureFileInfoAsync' function of ArmatureDataManager has wrong number of "
                          "arguments: %d, was expecting %d\n",
                          argc, 2);
    // A path that is neither a string nor a number reads as the empty path.
    const auto path = [L](int index) { return binding_support::textAt(L, index); };
    // The cast turns a member of LuaArmatureWrapper into a member of its base Ref. Calling it is
    // valid just on a LuaArmatureWrapper, so the target passed along with it must be one.
    const auto progress = static_cast<SEL_SCHEDULE>(&LuaArmatureWrapper::onAsyncLoadProgress);
    if (argc == 2) {
        const std::string config = path(2);
        LuaArmatureWrapper* wrapper = LuaArmatureWrapper::make(L, 3);
        if (manager)
            manager->addArmatureFileInfoAsync(config, wrapper, progress);
    } else {
        const std::string image = path(2), plist = path(3), config = path(4);
        LuaArmatureWrapper* wrapper = LuaArmatureWrapper::make(L, 5);
        // The order is that of the Lua arguments: image, plist, config from slots 2, 3 and 4.
        if (manager)
            manager->addArmatureFileInfoAsync(image, plist, config, wrapper, progress);
    }
    return 0;
}

int setIgnoreMovementBoneData(lua_State* L)
{
    auto* bone = receiverOrRaise<Bone>(L, "ccs.Bone", "lua_cocos2dx_studio_Bone_setIgnoreMovementBoneData");
    const int argc = binding_support::argumentCount(L);
    if (argc != 1)
        return luaL_error(L,
                          "'setIgnoreMovementBoneData' function of Bone  has wrong number of arguments: %d, was "
                          "expecting %d\n",
                          argc, 1);
    // Lua's own truth rule applies: nil and false give false, and every other value gives true,
    // the number 0 included.
    if (bone)
        bone->setIgnoreMovementBoneData(tolua_toboolean(L, 2, 0) != 0);
    return 0;
}

int getIgnoreMovementBoneData(lua_State* L)
{
    auto* bone = receiverOrRaise<Bone>(L, "ccs.Bone", "lua_cocos2dx_studio_Bone_getIgnoreMovementBoneData");
    const int argc = binding_support::argumentCount(L);
    if (argc != 0)
        return luaL_error(L,
                          "'getIgnoreMovementBoneData' function of Bone  has wrong number of arguments: %d, was "
                          "expecting %d\n",
                          argc, 0);
    // A null bone reads as false, so there is a value on the stack for the one result announced
    // below.
    tolua_pushboolean(L, bone && bone->getIgnoreMovementBoneData());
    return 1;
}

// A static method: slot 1 is not checked or used, and a call with a colon passes the class table
// there.
int getActionTimelineCacheInstance(lua_State* L)
{
    const int argc = binding_support::argumentCount(L);
    if (argc != 0)
        return luaL_error(L, "%s has wrong number of arguments: %d, was expecting %d\n ",
                          "ccs.ActionTimelineCache:getInstance", argc, 0);
    // The cache is pushed as a plain pointer whose ownership stays in C++, so Lua's collector does
    // not delete it.
    tolua_pushusertype(L, ActionTimelineCache::getInstance(), "ccs.ActionTimelineCache");
    return 1;
}

// Needs no LuaArmatureWrapper, unlike the armature setters: the callback itself owns the handler
// id.
int setTimelineFrameEventCallFunc(lua_State* L)
{
    auto* action = receiverOrRaise<ActionTimeline>(L, "ccs.ActionTimeline",
        "lua_cocos2dx_studio_ActionTimeline_setFrameEventCallFunc");
    const int argc = binding_support::argumentCount(L);
    if (argc != 1)
        return luaL_error(L,
                          "'setFrameEventCallFunc' function of ActionTimeline has wrong number of arguments: %d, was "
                          "expecting %d\n",
                          argc, 1);
    // Released with the callback's last copy (when it is replaced or its
    // action goes). A frame goes to Lua as its own class.
    int handler = 0;
    binding_support::readHandler(L, 2, &handler);
    auto callback = binding_support::heldCallback<void(timeline::Frame*)>(handler, [](lua_State* main,
                                                                                     timeline::Frame* frame) {
        if (frame)
            object_push_by_refid(main, static_cast<int>(frame->_ID), &frame->_luaID, frame,
                                 lua_type_name_of(frame, "ccs.Frame"));
        else
            lua_pushnil(main);
        // The number of values pushed for the Lua function. A null frame pushes nil above so that
        // this count holds on both branches.
        return 1;
    });
    // Without an action the callback is destroyed at the end of this function, and the handler
    // goes with it.
    if (action)
        action->setFrameEventCallFunc(callback);
    return 0;
}

} // namespace

int lua_studio_extend_ArmatureAnimation(lua_State* L)
{
    binding_support::extendType(L, "ccs.ArmatureAnimation",
           {{"setMovementEventCallFunc", setMovementEventCallFunc}, {"setFrameEventCallFunc", setFrameEventCallFunc}});
    return 0;
}

int lua_studio_extend_ArmatureDataManager(lua_State* L)
{
    binding_support::extendType(L, "ccs.ArmatureDataManager", {{"addArmatureFileInfoAsync", addArmatureFileInfoAsync}});
    return 0;
}

int lua_studio_extend_Bone(lua_State* L)
{
    binding_support::extendType(L, "ccs.Bone",
           {{"setIgnoreMovementBoneData", setIgnoreMovementBoneData},
            {"getIgnoreMovementBoneData", getIgnoreMovementBoneData}});
    return 0;
}

int lua_studio_extend_ActionTimelineCache(lua_State* L)
{
    binding_support::extendType(L, "ccs.ActionTimelineCache", {{"getInstance", getActionTimelineCacheInstance}});
    return 0;
}

int lua_studio_extend_ActionTimeline(lua_State* L)
{
    // The Lua name is the same as the armature animation's, but the C++ function is named apart
    // because setFrameEventCallFunc is already taken in this namespace.
    binding_support::extendType(L, "ccs.ActionTimeline", {{"setFrameEventCallFunc", setTimelineFrameEventCallFunc}});
    return 0;
}

// The five steps touch different classes, so their order among themselves is free. They have to
// follow lua_studio_register_all, which registers the module's classes.
int lua_studio_manual_register_all(lua_State* L)
{
    if (!L)
        return 0;
    lua_studio_extend_ArmatureAnimation(L);
    lua_studio_extend_ArmatureDataManager(L);
    lua_studio_extend_Bone(L);
    lua_studio_extend_ActionTimelineCache(L);
    lua_studio_extend_ActionTimeline(L);
    return 0;
}

int lua_module_register_studio(lua_State* L)
{
    // The global table stays on top of the stack while the steps below run.
    lua_getfield(L, LUA_GLOBALSINDEX, "_G");
    if (lua_istable(L, -1)) {
        // The generated classes come first and the hand-written methods are stored into them
        // afterwards. lua_csloader_extend in particular adds its method just when the class table
        // of cc.CSLoader exists, so it has to follow lua_csloader_register_all.
        lua_studio_register_all(L);
        lua_csloader_register_all(L);
        lua_studio_manual_register_all(L);
        lua_csloader_extend(L);
        lua_studio_register_CustomGUIReader(L);
        studio_register_scene_component_types();
    }
    // Takes off what lua_getfield pushed, whether it was a table or not, so each step above must
    // leave the stack as it found it.
    lua_pop(L, 1);
    return 1;
}
