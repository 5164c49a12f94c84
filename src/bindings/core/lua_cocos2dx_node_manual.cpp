// Hand-written functions of cc.Node, cc.Scene, cc.Scheduler and cc.CallFunc:
// script handlers and scheduling, several-value results and overloads that
// the generated bindings cannot separate.

#include <memory>

#include "bindings/core/ManualBindings.h"
#include "bindings/core/nodes_bindings.h"
#include "engine/2d/Scene.h"
#include "engine/base/Scheduler.h"
#include "engine/physics/NodePhysics.h"
#include "engine/physics/PhysicsBody.h"
#include "engine/physics/PhysicsWorld.h"
#include "script/LuaCallFunc.h"
#include "script/LuaEngine.h"
#include "script/LuaCallback.h"

using namespace cocos2d;
using namespace manual_bindings;

namespace {

// ---- script handlers and scheduling ----

int nodeScheduleUpdateWithPriorityLua(lua_State* L)
{
    constexpr char name[] = "cc.Node:scheduleUpdateWithPriorityLua";
    // The three values are the node, the function and the priority.
    if (lua_gettop(L) != 3)
        return raiseCountMessage(L, count_form::A, name, 2);
    Node* node = receiverOrRaise<Node>(L, "cc.Node", name);
    int handler = 0;
    binding_support::readHandler(L, 2, &handler);
    int priority = 0;
    // The update is scheduled only if the priority converts; otherwise the node is left as it was.
    if (luaval_to_int32(L, 3, &priority, name))
        node->scheduleUpdateWithPriorityLua(handler, priority);
    return 0;
}

int nodeUnscheduleUpdate(lua_State* L)
{
    constexpr char name[] = "cc.Node:unscheduleUpdate";
    if (lua_gettop(L) != 1)
        return raiseCountMessage(L, count_form::A, name, 0);
    receiverOrRaise<Node>(L, "cc.Node", name)->unscheduleUpdate();
    return 0;
}

// Calls the function for the children matching the name and returns the node itself. The function
// is needed only while the engine walks the children, so its handler lives no longer than this
// call.
int nodeEnumerateChildren(lua_State* L)
{
    if (lua_gettop(L) != 3)
        return raiseCountMessage(L, count_form::B, "enumerateChildren", 2);
    Node* node = receiverOrRaise<Node>(L, "cc.Node", "enumerateChildren");
    const std::string childName = textAt(L, 2);
    int handler = 0;
    binding_support::readHandler(L, 3, &handler);
    // The handler runs on the main state even when this call comes from a
    // coroutine, so the child goes there. It may remove the node, which is
    // still returned.
    node->retain();
    // A handler result other than 0 becomes true, which tells the engine to stop, so a script
    // function can end the search early by returning true.
    node->enumerateChildren(childName, [handler](Node* child) {
        return callHandlerOnMainState(handler, [child](lua_State* main) {
                   object_to_luaval(main, "cc.Node", child);
                   return 1;
               }) != 0;
    });
    // Released after the walk and not inside it, because the same id is called once for each
    // match.
    binding_support::releaseHandler(handler);
    // Pushed before the release below, since that may drop the last reference if the handler
    // removed the node.
    object_to_luaval(L, "cc.Node", node);
    node->release();
    return 1;
}

// Takes a function, an interval and a paused flag. It returns the entry id that
// unscheduleScriptEntry needs to stop the function again.
int schedulerScheduleScriptFunc(lua_State* L)
{
    constexpr char name[] = "cc.Scheduler:scheduleScriptFunc";
    if (lua_gettop(L) != 4)
        return raiseCountMessage(L, count_form::A, name, 3);
    Scheduler* scheduler = receiverOrRaise<Scheduler>(L, "cc.Scheduler", name);
    int handler = 0;
    binding_support::readHandler(L, 2, &handler);
    // An interval that is not a number reads as 0.
    const float interval = static_cast<float>(tolua_tonumber(L, 3, 0));
    const bool paused = tolua_toboolean(L, 4, 0) != 0;
    const unsigned int entry = scheduler->scheduleScriptFunc(handler, interval, paused);
    if (entry == 0)
        binding_support::releaseHandler(handler); // refused: no entry holds the function
    // A refused call still returns a number, 0, so a script can tell it from a real entry.
    lua_pushnumber(L, entry);
    return 1;
}

int schedulerUnscheduleScriptEntry(lua_State* L)
{
    constexpr char name[] = "cc.Scheduler:unscheduleScriptEntry";
    if (lua_gettop(L) != 2)
        return raiseCountMessage(L, count_form::A, name, 1);
    Scheduler* scheduler = receiverOrRaise<Scheduler>(L, "cc.Scheduler", name);
    // The id is the one returned by scheduleScriptFunc.
    scheduler->unscheduleScriptEntry(uint32At(L, 2));
    return 0;
}

// The value of cc.CallFunc:create(handler, value) is kept until the
// action's first run, or until the last action holding it (the action or a
// clone) is destroyed, whichever comes first.
int callFuncCreate(lua_State* L)
{
    const int argc = lua_gettop(L);
    if (argc != 2 && argc != 3)
        return raiseCountMessage(L, count_form::A, "cc.CallFunc:create", 1);
    int handler = 0;
    binding_support::readHandler(L, 2, &handler);
    // The callback captures this pointer by value, so copies of the callback share one held value.
    // It is freed when the last of them goes.
    std::shared_ptr<binding_support::HeldValue> value;
    if (argc == 3)
        value = std::make_shared<binding_support::HeldValue>(L, 3);
    // This form of new gives null when memory runs out, and the script then receives nil.
    auto* action = new (std::nothrow) LuaCallFunc();
    if (action == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    // The running action is the one the handler is looked up under, so a
    // clone calls its own duplicated id and never depends on the original.
    action->initWithCallback([value](void* running, Node* target) {
        // The lookup uses the running action and the CALLFUNC type, the same pair the handler is
        // filed under below. If one of them changes, the other must follow.
        binding_support::callFiledHandler(running, handler_type::CALLFUNC, [&](lua_State* main) {
            object_to_luaval(main, "cc.Node", target);
            if (!value)
                return 1;
            // Only a table goes to the function.
            value->push(main);
            // The copy just pushed keeps the value alive for this call, so the held reference can
            // go before the function runs.
            value->release();
            // The returned count must match what is left on the stack. create(f, {n = 5}) calls
            // f(node, {n = 5}), while create(f, 5) pops the number and calls f(node).
            if (lua_istable(main, -1))
                return 2;
            lua_pop(main, 1);
            return 1;
        });
    });
    // Hands the reference from new to the autorelease pool, so the action goes away by itself if
    // nothing retains it.
    action->autorelease();
    // Files the function under this action, where the callback above looks it up. This has to
    // happen before the action first runs.
    ScriptHandlerMgr::getInstance()->addObjectHandler(action, handler, handler_type::CALLFUNC);
    object_to_luaval(L, "cc.CallFunc", action);
    return 1;
}

// ---- node extras ----

int nodeGetPosition(lua_State* L)
{
    constexpr char name[] = "cc.Node:getPosition";
    // One to three values are accepted: the node, optionally followed by two numbers.
    const int argc = lua_gettop(L);
    if (argc < 1 || argc > 3)
        return raiseCountMessage(L, count_form::H, name, 0);
    Node* node = receiverOrRaise<Node>(L, "cc.Node", name);
    // The optional numbers only give x and y a starting value; getPosition then writes the node's
    // position over them.
    float x = static_cast<float>(tolua_tonumber(L, 2, 0));
    float y = static_cast<float>(tolua_tonumber(L, 3, 0));
    node->getPosition(&x, &y);
    lua_pushnumber(L, x);
    lua_pushnumber(L, y);
    // The position comes back as two separate numbers, not as a table: local x, y =
    // node:getPosition().
    return 2;
}

// Accepts one size table or a width and a height: a stack count of 2 is the table form, and
// node:setContentSize(100, 50) has a count of 3. If a value does not convert, the node keeps its
// size and nothing is returned.
int nodeSetContentSize(lua_State* L)
{
    constexpr char name[] = "cc.Node:setContentSize";
    const int argc = lua_gettop(L);
    if (argc != 2 && argc != 3)
        return raiseCountMessage(L, count_form::B, name, 1);
    Node* node = receiverOrRaise<Node>(L, "cc.Node", name);
    Size size;
    if (argc == 2) {
        if (!luaval_to_size(L, 2, &size, name))
            return 0;
    } else {
        double width = 0, height = 0;
        if (!luaval_to_number(L, 2, &width, name) || !luaval_to_number(L, 3, &height, name))
            return 0;
        size = Size(static_cast<float>(width), static_cast<float>(height));
    }
    node->setContentSize(size);
    // Returning the node lets scripts chain calls.
    return returnSelf(L);
}

// Has the same two forms as setContentSize, with one point table or separate x and y, and leaves
// the anchor alone when a value does not convert.
int nodeSetAnchorPoint(lua_State* L)
{
    constexpr char name[] = "cc.Node:setAnchorPoint";
    const int argc = lua_gettop(L);
    if (argc != 2 && argc != 3)
        return raiseCountMessage(L, count_form::B, name, 1);
    Node* node = receiverOrRaise<Node>(L, "cc.Node", name);
    Vec2 point;
    if (argc == 2) {
        if (!luaval_to_vec2(L, 2, &point, name))
            return 0;
    } else {
        double x = 0, y = 0;
        if (!luaval_to_number(L, 2, &x, name) || !luaval_to_number(L, 3, &y, name))
            return 0;
        point = Vec2(static_cast<float>(x), static_cast<float>(y));
    }
    node->setAnchorPoint(point);
    return returnSelf(L);
}

// The argument may be an affine transform or a 4x4 matrix. The two cannot be told apart by count,
// so the conversions are tried in turn.
int nodeSetAdditionalTransform(lua_State* L)
{
    constexpr char name[] = "cc.Node:setAdditionalTransform";
    if (lua_gettop(L) == 2) {
        Node* node = receiverOrRaise<Node>(L, "cc.Node", name);
        AffineTransform affine;
        Mat4 matrix;
        // The affine form goes first; the matrix is tried only if that conversion fails.
        if (luaval_to_affinetransform(L, 2, &affine, name)) {
            node->setAdditionalTransform(affine);
            return returnSelf(L);
        }
        if (luaval_to_mat4(L, 2, &matrix, name)) {
            node->setAdditionalTransform(&matrix);
            return returnSelf(L);
        }
    }
    // Reached with a wrong count, but also when the single argument converts to neither form, so
    // this message can appear even though the count was right.
    return raiseCountMessage(L, count_form::B, name, 1);
}

// As in setAdditionalTransform, a quaternion that does not convert ends in the argument count
// message.
int nodeSetRotationQuat(lua_State* L)
{
    constexpr char name[] = "cc.Node:setRotationQuat";
    if (lua_gettop(L) == 2) {
        Node* node = receiverOrRaise<Node>(L, "cc.Node", name);
        Quaternion quat;
        if (luaval_to_quaternion(L, 2, &quat, name)) {
            node->setRotationQuat(quat);
            return returnSelf(L);
        }
    }
    return raiseCountMessage(L, count_form::B, name, 1);
}

int nodeSetPhysicsBody(lua_State* L)
{
    constexpr char name[] = "cc.Node:setPhysicsBody";
    if (lua_gettop(L) != 2)
        return raiseCountMessage(L, count_form::B, name, 1);
    // Errors about the body argument carry this name, while those about the count or the node
    // carry the Lua one.
    constexpr char cName[] = "lua_cocos2dx_Node_setPhysicsBody";
    Node* node = receiverOrRaise<Node>(L, "cc.Node", name);
    auto* body = objectOrNil<PhysicsBody>(L, 2, "cc.PhysicsBody", cName); // nil takes the body off
    physics::setBody(node, body);
    return returnSelf(L);
}

int nodeRemoveFromPhysicsWorld(lua_State* L)
{
    constexpr char name[] = "cc.Node:removeFromPhysicsWorld";
    if (lua_gettop(L) != 1)
        return raiseCountMessage(L, count_form::B, name, 0);
    // Takes the node and not the body as receiver; physics::removeBodyFromWorld works from the
    // node.
    physics::removeBodyFromWorld(receiverOrRaise<Node>(L, "cc.Node", name));
    return returnSelf(L);
}

int nodeGetPhysicsBody(lua_State* L)
{
    constexpr char name[] = "cc.Node:getPhysicsBody";
    if (lua_gettop(L) != 1)
        return raiseCountMessage(L, count_form::B, name, 0);
    object_to_luaval(L, "cc.PhysicsBody", physics::bodyOf(receiverOrRaise<Node>(L, "cc.Node", name)));
    return 1;
}

// Called on the class, not on a scene, so the one value on the stack is cc.Scene itself and no
// receiver is read.
int sceneCreateWithPhysics(lua_State* L)
{
    if (lua_gettop(L) != 1)
        return raiseCountMessage(L, count_form::C, "cc.Scene:createWithPhysics", 0);
    object_to_luaval(L, "cc.Scene", physics::createSceneWithPhysics());
    return 1;
}

int sceneGetPhysicsWorld(lua_State* L)
{
    constexpr char name[] = "cc.Scene:getPhysicsWorld";
    if (lua_gettop(L) != 1)
        return raiseCountMessage(L, count_form::B, name, 0);
    PhysicsWorld* world = physics::worldOf(receiverOrRaise<Scene>(L, "cc.Scene", name));
    // The world is pushed directly as a tolua usertype and not through object_to_luaval, so the
    // case of no world is turned into nil here.
    if (world == nullptr)
        lua_pushnil(L);
    else
        tolua_pushusertype(L, world, lua_type_name_of(world, "cc.PhysicsWorld"));
    return 1;
}

} // namespace

// The setters for size, anchor, transform, rotation and physics body return the node for chaining;
// the two update functions return nothing.
void lua_core_extend_Node(lua_State* L)
{
    extendType(L, "cc.Node",
               {
                   {"scheduleUpdateWithPriorityLua", nodeScheduleUpdateWithPriorityLua},
                   {"unscheduleUpdate", nodeUnscheduleUpdate},
                   {"getPosition", nodeGetPosition},
                   {"setContentSize", nodeSetContentSize},
                   {"setAnchorPoint", nodeSetAnchorPoint},
                   {"enumerateChildren", nodeEnumerateChildren},
                   {"setAdditionalTransform", nodeSetAdditionalTransform},
                   {"setRotationQuat", nodeSetRotationQuat},
                   {"setPhysicsBody", nodeSetPhysicsBody},
                   {"removeFromPhysicsWorld", nodeRemoveFromPhysicsWorld},
                   {"getPhysicsBody", nodeGetPhysicsBody},
               });
}

void lua_core_extend_Scene(lua_State* L)
{
    extendType(L, "cc.Scene",
               {{"getPhysicsWorld", sceneGetPhysicsWorld}, {"createWithPhysics", sceneCreateWithPhysics}});
}

// The two functions belong together: the id returned by the first is the argument of the second.
void lua_core_extend_Scheduler(lua_State* L)
{
    extendType(L, "cc.Scheduler",
               {{"scheduleScriptFunc", schedulerScheduleScriptFunc},
                {"unscheduleScriptEntry", schedulerUnscheduleScriptEntry}});
}

void lua_core_extend_CallFunc(lua_State* L)
{
    extendType(L, "cc.CallFunc", {{"create", callFuncCreate}});
    // What create makes is pushed again later (a node's getActionByTag) by its own run-time type.
    register_lua_type_names<LuaCallFunc>("CallFunc", "cc.CallFunc");
}
