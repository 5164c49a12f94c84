// Every method of cc.Node called from Lua against the engine's real Node:
// each row sets the engine up, runs a snippet, checks what the engine
// received and what Lua got back.

#include <functional>
#include <set>

#include "bindings/core/cocos2dx_bindings.h"
#include "bindings/core/nodes_bindings.h"
#include "script/ScriptHandlerMgr.h"
#include "support/LogCapture.h"
#include "World.h"

using namespace cocos2d;

namespace bindingtest {
namespace {

// Drives a table of small Lua snippets through the bound node methods and compares each result,
// turned into text, with text that the row's own check supplies. A row travels through one loop: a
// new World is built, setup changes it from C++, the snippet runs in Lua, check inspects the
// engine objects and answers the expected text, and the World is dropped. Rows share no World, but
// they do share the Lua state and engine singletons. Two more tests compare the same table and a
// hand-written name list with the registered method array, so a new binding needs a row, a list
// entry and a new count. The last test covers reference counting apart from the table.
struct MethodRow
{
    // Must be spelled exactly as in lua_core_Node_methods, because the coverage test looks
    // registered names up among these strings. It also labels failures through SCOPED_TRACE.
    const char* method;
    // Runs after makeWorld and before the snippet. It has to hold a callable, since invoking an
    // empty std::function throws, so rows with nothing to prepare pass none.
    std::function<void(World&)> setup;
    // A Lua chunk that names the World's objects directly, such as node, child or comp. It has to
    // return what it wants compared; several results are joined by a comma and a space, as in
    // "child, nil".
    const char* snippet;
    // Checks the engine after the call; answers the expected result text.
    std::function<std::string(World&)> check;
};

const std::function<void(World&)> none = [](World&) {};

// Gives node two children that the lookup rows can tell apart: child answers to tag 4 and the name
// "kid", while child2 is added with defaults. The rows searching for tag 40 or "nobody" rely on
// neither child matching those.
void addChildren(World& w)
{
    // The arguments after the child are local z-order 0 and tag 4. Changing the tag breaks the
    // getChildByTag and removeChildByTag rows, which have 4 written in their snippets.
    w.node->addChild(w.child, 0, 4);
    w.child->setName("kid");
    w.node->addChild(w.child2);
}

// Places node so that position, anchor and scale all affect a conversion. With no parent, a local
// x maps to 10 + 2 * (x - 50) and a local y to 20 + 2 * (y - 20). The local origin therefore lands
// at (-90, -20), and a row that ignored any of the three settings would get other numbers.
void placeNode(World& w)
{
    w.node->setContentSize(Size(100, 40));
    // With the 100 by 40 size this puts the anchor at (50, 20) in points, which is the literal the
    // getAnchorPointInPoints row expects. Changing the size or the anchor means changing that row
    // too.
    w.node->setAnchorPoint(Vec2(0.5f, 0.5f));
    w.node->setPosition(Vec2(10, 20));
    // A uniform scale other than 1 makes the forward and inverse transforms differ by more than
    // their offsets. For example, convertToNodeSpace takes (30, 40) to ((30 + 90) / 2, (40 + 20) /
    // 2) = (60, 30).
    w.node->setScale(2);
}

// Hands the same table to the test that runs the rows and to the one that checks coverage.
const std::vector<MethodRow>& rows()
{
    // Built on the first call, which comes from a running test, so the namespace-scope none is
    // already initialised when it is copied into the rows.
    static const std::vector<MethodRow> table = {
        {"addChild", none, "return node:addChild(child, 3)",
         [](World& w) {
             // Checks use the EXPECT macros and not ASSERT: a failing ASSERT returns without a
             // value, which does not fit a lambda that must still return the expected text.
             EXPECT_EQ(w.child->getParent(), w.node);
             EXPECT_EQ(w.child->getLocalZOrder(), 3);
             return "node";
         }},
        {"removeComponent", [](World& w) { w.node->addComponent(w.comp); }, "return node:removeComponent(comp)",
         [](World& w) {
             // The snippet removes the component by object while this looks it up by name, so the
             // World's component has to be named "comp". Setup added it first, so a null here
             // means that the call removed it.
             EXPECT_EQ(w.node->getComponent("comp"), nullptr);
             return "true";
         }},
        {"getDescription", none, "node:setTag(8) return node:getDescription()",
         [](World& w) { return quoted(w.node->getDescription()); }},
        {"setRotationSkewY", none, "return node:setRotationSkewY(30)",
         [](World& w) {
             // Read through the Y getter because getRotation asserts that the X and Y rotations
             // are equal, and they differ once only one of them is set.
             EXPECT_EQ(w.node->getRotationSkewY(), 30);
             return "node";
         }},
        {"setOpacityModifyRGB", none, "return node:setOpacityModifyRGB(true)",
         [](World& w) {
             EXPECT_TRUE(w.node->isOpacityModifyRGB());
             return "node";
         }},
        {"setCascadeOpacityEnabled", none, "return node:setCascadeOpacityEnabled(true)",
         [](World& w) {
             EXPECT_TRUE(w.node->isCascadeOpacityEnabled());
             return "node";
         }},
        {"getChildren", addChildren, "return node:getChildren()", [](World&) { return "{child,child2}"; }},
        {"setOnExitCallback", [](World& w) { w.node->setOnExitCallback([] {}); },
         "return node:setOnExitCallback(function() end)",
         [](World& w) {
             // Setup installs a C++ callback, so an empty one here shows that the binding replaced
             // it. The Lua function passed in does not become the engine's callback: the binding
             // accepts the argument and leaves the callback empty.
             EXPECT_FALSE(w.node->getOnExitCallback());
             return "node";
         }},
        {"pause", [](World& w) { w.node->schedule([](float) {}, "tick"); }, "return node:pause()",
         [](World& w) {
             // The paused flag lives in the scheduler's entry for the node. Without the "tick"
             // callback from setup there would be no entry, and isTargetPaused answers false for a
             // target it does not know.
             EXPECT_TRUE(w.node->getScheduler()->isTargetPaused(w.node));
             return "node";
         }},
        {"convertToWorldSpaceAR", placeNode, "return node:convertToWorldSpaceAR({x = 1, y = 2})",
         [](World& w) { return text(w.node->convertToWorldSpaceAR(Vec2(1, 2))); }},
        {"isIgnoreAnchorPointForPosition", [](World& w) { w.node->ignoreAnchorPointForPosition(true); },
         "return node:isIgnoreAnchorPointForPosition()", [](World&) { return "true"; }},
        {"getChildByName", addChildren, "return node:getChildByName('kid'), node:getChildByName('nobody')",
         [](World&) { return "child, nil"; }},
        {"updateDisplayedOpacity", none, "return node:updateDisplayedOpacity(128)",
         [](World& w) {
             // The displayed opacity is the node's own opacity scaled by the parent value passed
             // in. The node starts fully opaque, so 255 * 128 / 255 gives 128.
             EXPECT_EQ(w.node->getDisplayedOpacity(), 128);
             return "node";
         }},
        {"getCameraMask", [](World& w) { w.node->setCameraMask(6); }, "return node:getCameraMask()",
         [](World&) { return "6"; }},
        {"setRotation", none, "return node:setRotation(45)",
         [](World& w) {
             EXPECT_EQ(w.node->getRotation(), 45);
             return "node";
         }},
        {"setScaleZ", none, "return node:setScaleZ(4)",
         [](World& w) {
             EXPECT_EQ(w.node->getScaleZ(), 4);
             return "node";
         }},
        {"setScaleY", none, "return node:setScaleY(3)",
         [](World& w) {
             EXPECT_EQ(w.node->getScaleY(), 3);
             return "node";
         }},
        {"setScaleX", none, "return node:setScaleX(2.5)",
         [](World& w) {
             // An exact float comparison is fine here because 2.5 has an exact binary form and
             // survives the step from Lua's number to float. A value such as 0.1 would not compare
             // equal so simply.
             EXPECT_EQ(w.node->getScaleX(), 2.5f);
             return "node";
         }},
        {"setRotationSkewX", none, "return node:setRotationSkewX(15)",
         [](World& w) {
             EXPECT_EQ(w.node->getRotationSkewX(), 15);
             return "node";
         }},
        {"setonEnterTransitionDidFinishCallback", [](World& w) { w.node->setonEnterTransitionDidFinishCallback([] {}); },
         "return node:setonEnterTransitionDidFinishCallback(print)",
         [](World& w) {
             // The argument here is print, a C function, where the setOnExitCallback row passes a
             // Lua closure. Both leave the callback empty.
             EXPECT_FALSE(w.node->getonEnterTransitionDidFinishCallback());
             return "node";
         }},
        {"removeAllComponents", [](World& w) { w.node->addComponent(w.comp); }, "return node:removeAllComponents()",
         [](World& w) {
             EXPECT_EQ(w.node->getComponent("comp"), nullptr);
             return "node";
         }},
        {"getOpacity", [](World& w) { w.node->setOpacity(77); }, "return node:getOpacity()",
         [](World&) { return "77"; }},
        {"setCameraMask", addChildren, "return node:setCameraMask(4, false)",
         [](World& w) {
             // The node takes the new mask 4, while the next check shows that the false argument
             // reached the engine as "do not apply to children".
             EXPECT_EQ(w.node->getCameraMask(), 4);
             // 1 is the default camera mask. Had the flag been lost and taken as true, the child
             // would hold 4 as well.
             EXPECT_EQ(w.child->getCameraMask(), 1);
             return "node";
         }},
        {"getTag", [](World& w) { w.node->setTag(12); }, "return node:getTag()", [](World&) { return "12"; }},
        {"getGLProgram", [](World& w) { w.node->setGLProgram(w.prog); }, "return node:getGLProgram()",
         [](World&) { return "prog"; }},
        {"getNodeToWorldTransform",
         [](World& w) {
             // The node needs a parent here, or its world transform would equal its parent
             // transform and the row could not tell the two methods apart. The offsets add up: x
             // is 5 + 3 = 8 and y is 6 + 4 = 10.
             w.scene->addChild(w.node);
             w.scene->setPosition(Vec2(5, 6));
             w.node->setPosition(Vec2(3, 4));
         },
         "return node:getNodeToWorldTransform()", [](World& w) { return text(w.node->getNodeToWorldTransform()); }},
        {"getPosition3D",
         [](World& w) {
             w.node->setPosition(Vec2(1, 2));
             w.node->setPositionZ(3);
         },
         "return node:getPosition3D()", [](World&) { return "{x=1,y=2,z=3}"; }},
        {"removeChild", addChildren, "return node:removeChild(child)",
         [](World& w) {
             // The check reads child after node has given up its reference, so something other
             // than node must keep the child alive until dropWorld.
             EXPECT_EQ(w.child->getParent(), nullptr);
             EXPECT_EQ(w.node->getChildrenCount(), 1);
             return "node";
         }},
        {"convertToWorldSpace", placeNode, "return node:convertToWorldSpace({x = 3, y = 4})",
         [](World& w) { return text(w.node->convertToWorldSpace(Vec2(3, 4))); }},
        {"getScene", [](World& w) { w.scene->addChild(w.node); }, "return node:getScene(), child:getScene()",
         [](World&) { return "scene, nil"; }},
        {"getEventDispatcher", [](World& w) { w.node->setEventDispatcher(w.ed); }, "return node:getEventDispatcher()",
         [](World&) { return "ed"; }},
        {"setSkewX", none, "return node:setSkewX(11)",
         [](World& w) {
             EXPECT_EQ(w.node->getSkewX(), 11);
             return "node";
         }},
        {"setGLProgramState", none, "return node:setGLProgramState(pstate)",
         [](World& w) {
             EXPECT_EQ(w.node->getGLProgramState(), w.pstate);
             return "node";
         }},
        {"setOnEnterCallback", [](World& w) { w.node->setOnEnterCallback([] {}); },
         "return node:setOnEnterCallback(42)",
         [](World& w) {
             // Even the number 42 is accepted without a Lua error, and the callback set up from
             // C++ is still cleared. This pins down that the binding does not insist on a
             // function.
             EXPECT_FALSE(w.node->getOnEnterCallback());
             return "node";
         }},
        {"setNormalizedPosition", none, "return node:setNormalizedPosition({x = 0.5, y = 0.25})",
         [](World& w) {
             EXPECT_EQ(w.node->getNormalizedPosition(), Vec2(0.5f, 0.25f));
             return "node";
         }},
        {"setonExitTransitionDidStartCallback", [](World& w) { w.node->setonExitTransitionDidStartCallback([] {}); },
         "return node:setonExitTransitionDidStartCallback(nil)",
         [](World& w) {
             // With nil the outcome is the same as with a function or a number, so all four
             // callback setters behave alike.
             EXPECT_FALSE(w.node->getonExitTransitionDidStartCallback());
             return "node";
         }},
        {"convertTouchToNodeSpace",
         [](World& w) {
             // Placing the node first gives the conversion a real transform to invert. The
             // expected text comes from the engine's own method, because a touch location also
             // passes through the Director's conversion to GL coordinates and a literal would
             // depend on the view.
             placeNode(w);
             w.touch->setTouchInfo(1, 30, 40);
         },
         "return node:convertTouchToNodeSpace(touch)",
         [](World& w) { return text(w.node->convertTouchToNodeSpace(w.touch)); }},
        {"removeAllChildren", addChildren, "return node:removeAllChildren()",
         [](World& w) {
             EXPECT_EQ(w.node->getChildrenCount(), 0);
             return "node";
         }},
        {"getNodeToParentAffineTransform", placeNode, "return node:getNodeToParentAffineTransform()",
         [](World& w) { return text(w.node->getNodeToParentAffineTransform()); }},
        {"isCascadeOpacityEnabled", none, "return node:isCascadeOpacityEnabled()", [](World&) { return "false"; }},
        {"setParent", none, "return node:setParent(child)",
         [](World& w) {
             // setParent only stores the parent pointer. It does not put node into child's list of
             // children, so this checks the pointer and nothing else.
             EXPECT_EQ(w.node->getParent(), w.child);
             return "node";
         }},
        {"getName", [](World& w) { w.node->setName("abc"); }, "return node:getName()",
         [](World&) { return "\"abc\""; }},
        {"resume",
         [](World& w) {
             // The callback has to be scheduled before the pause, so that there is an entry to
             // pause and then resume. With no entry, isTargetPaused would answer false and the
             // check would pass without showing anything.
             w.node->schedule([](float) {}, "tick");
             w.node->pause();
         },
         "return node:resume()",
         [](World& w) {
             EXPECT_FALSE(w.node->getScheduler()->isTargetPaused(w.node));
             return "node";
         }},
        {"getRotation3D", [](World& w) { w.node->setRotation3D(Vec3(10, 20, 30)); }, "return node:getRotation3D()",
         [](World& w) { return text(w.node->getRotation3D()); }},
        {"getNodeToParentTransform", placeNode, "return node:getNodeToParentTransform()",
         [](World& w) { return text(w.node->getNodeToParentTransform()); }},
        {"convertTouchToNodeSpaceAR",
         [](World& w) {
             // Same placement and touch point as the convertTouchToNodeSpace row, but this variant
             // measures from the anchor, so its result is smaller by the anchor offset of (50,
             // 20).
             placeNode(w);
             w.touch->setTouchInfo(1, 30, 40);
         },
         "return node:convertTouchToNodeSpaceAR(touch)",
         [](World& w) { return text(w.node->convertTouchToNodeSpaceAR(w.touch)); }},
        {"convertToNodeSpace", placeNode, "return node:convertToNodeSpace({x = 30, y = 40})",
         [](World& w) { return text(w.node->convertToNodeSpace(Vec2(30, 40))); }},
        {"setPosition", none, "return node:setPosition(7, 8)",
         [](World& w) {
             // This row passes two plain numbers, while rows such as setNormalizedPosition pass a
             // point as a table with x and y.
             EXPECT_EQ(w.node->getPosition(), Vec2(7, 8));
             return "node";
         }},
        {"stopActionByTag", [](World& w) { w.node->runAction(w.action); }, "return node:stopActionByTag(5)",
         [](World& w) {
             // The World's action carries tag 5, which the runAction and getActionByTag rows also
             // depend on. Setup has it running, so null here means it was found by that tag and
             // stopped.
             EXPECT_EQ(w.node->getActionByTag(5), nullptr);
             return "node";
         }},
        {"reorderChild", addChildren, "return node:reorderChild(child, 9)",
         [](World& w) {
             EXPECT_EQ(w.child->getLocalZOrder(), 9);
             EXPECT_EQ(w.node->getChildren().back(), w.child);
             return "node";
         }},
        {"ignoreAnchorPointForPosition", none, "return node:ignoreAnchorPointForPosition(true)",
         [](World& w) {
             EXPECT_TRUE(w.node->isIgnoreAnchorPointForPosition());
             return "node";
         }},
        {"setSkewY", none, "return node:setSkewY(12)",
         [](World& w) {
             EXPECT_EQ(w.node->getSkewY(), 12);
             return "node";
         }},
        {"setPositionZ", none, "return node:setPositionZ(6)",
         [](World& w) {
             EXPECT_EQ(w.node->getPositionZ(), 6);
             return "node";
         }},
        {"setRotation3D", none, "return node:setRotation3D({x = 1, y = 2, z = 3})",
         [](World& w) {
             EXPECT_EQ(w.node->getRotation3D(), Vec3(1, 2, 3));
             return "node";
         }},
        {"setPositionX", none, "return node:setPositionX(5)",
         [](World& w) {
             EXPECT_EQ(w.node->getPositionX(), 5);
             return "node";
         }},
        {"setNodeToParentTransform", none,
         "return node:setNodeToParentTransform({1,0,0,0, 0,1,0,0, 0,0,1,0, 5,6,0,1})",
         [](World& w) {
             // A default Mat4 is the identity, so only the translation has to be filled in.
             Mat4 expected;
             // The matrix is stored column by column, which puts the x and y translation at m[12]
             // and m[13]. In the Lua table, which counts from 1, the same 5 and 6 are entries 13
             // and 14.
             expected.m[12] = 5;
             expected.m[13] = 6;
             // Both matrices are compared as text, which shows all the elements when they differ.
             // The getter gives back the stored matrix because setting it marks the transform as
             // up to date; a later change of position or scale would rebuild it.
             EXPECT_EQ(text(w.node->getNodeToParentTransform()), text(expected));
             return "node";
         }},
        {"getAnchorPoint", [](World& w) { w.node->setAnchorPoint(Vec2(0.25f, 0.75f)); }, "return node:getAnchorPoint()",
         [](World&) { return "{x=0.25,y=0.75}"; }},
        {"getNumberOfRunningActions", [](World& w) { w.node->runAction(w.action); },
         "return node:getNumberOfRunningActions()", [](World&) { return "1"; }},
        {"updateTransform", none, "return node:updateTransform()", [](World&) { return "node"; }},
        {"isVisible", [](World& w) { w.node->setVisible(false); }, "return node:isVisible(), child:isVisible()",
         [](World&) { return "false, true"; }},
        {"getChildrenCount", addChildren, "return node:getChildrenCount()", [](World&) { return "2"; }},
        {"convertToNodeSpaceAR", placeNode, "return node:convertToNodeSpaceAR({x = 30, y = 40})",
         [](World& w) { return text(w.node->convertToNodeSpaceAR(Vec2(30, 40))); }},
        {"addComponent", none, "return node:addComponent(comp)",
         [](World& w) {
             // Looked up by name although it was added by object. The expected text is "true"
             // because addComponent reports success as a boolean instead of giving back the node.
             EXPECT_EQ(w.node->getComponent("comp"), w.comp);
             return "true";
         }},
        {"runAction", none, "return node:runAction(action)",
         [](World& w) {
             // Finds the action through its tag. The call answers the action it was given, not the
             // node, so Lua code can keep hold of it.
             EXPECT_EQ(w.node->getActionByTag(5), w.action);
             return "action";
         }},
        {"visit", addChildren,
         "return node:visit(), node:visit(nil, {1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1}, 1)",
         [](World&) { return "node, node"; }},
        {"isOpacityModifyRGB", none, "return node:isOpacityModifyRGB()", [](World&) { return "false"; }},
        {"getRotation", [](World& w) { w.node->setRotation(33); }, "return node:getRotation()",
         [](World&) { return "33"; }},
        {"getAnchorPointInPoints", placeNode, "return node:getAnchorPointInPoints()",
         [](World&) { return "{x=50,y=20}"; }},
        {"removeChildByName", addChildren, "return node:removeChildByName('kid')",
         [](World& w) {
             // Matches the name set in addChildren. The child is read after its removal, so this
             // row too needs it kept alive by something other than node.
             EXPECT_EQ(w.child->getParent(), nullptr);
             return "node";
         }},
        {"getGLProgramState", [](World& w) { w.node->setGLProgramState(w.pstate); },
         "return node:getGLProgramState()", [](World&) { return "pstate"; }},
        {"setScheduler", none, "return node:setScheduler(sched)",
         [](World& w) {
             EXPECT_EQ(w.node->getScheduler(), w.sched);
             return "node";
         }},
        {"stopAllActions", [](World& w) { w.node->runAction(w.action); }, "return node:stopAllActions()",
         [](World& w) {
             // Setup leaves one running action, as the getNumberOfRunningActions row confirms, so
             // the count has to drop from 1 to 0.
             EXPECT_EQ(w.node->getNumberOfRunningActions(), 0);
             return "node";
         }},
        {"getSkewX", [](World& w) { w.node->setSkewX(21); }, "return node:getSkewX()", [](World&) { return "21"; }},
        {"getSkewY", [](World& w) { w.node->setSkewY(22); }, "return node:getSkewY()", [](World&) { return "22"; }},
        {"getDisplayedColor",
         [](World& w) {
             // The snippet asks the child, not the node, so a child must be attached for the
             // colour to reach it.
             addChildren(w);
             // Cascading is off by default; without this the child would keep showing its own
             // white.
             w.node->setCascadeColorEnabled(true);
             // The child's displayed colour is its own colour scaled by the parent's. White under
             // (0, 255, 255) gives red 255 * 0 / 255 = 0 and leaves green and blue at 255.
             w.node->setColor(Color3B(0, 255, 255));
         },
         "return child:getDisplayedColor()", [](World& w) { return text(w.child->getDisplayedColor()); }},
        {"getActionByTag", [](World& w) { w.node->runAction(w.action); },
         "return node:getActionByTag(5), node:getActionByTag(6)", [](World&) { return "action, nil"; }},
        {"setName", none, "return node:setName('hero')",
         [](World& w) {
             EXPECT_EQ(w.node->getName(), "hero");
             return "node";
         }},
        {"getDisplayedOpacity", [](World& w) { w.node->updateDisplayedOpacity(51); },
         "return node:getDisplayedOpacity()", [](World&) { return "51"; }},
        {"getLocalZOrder", [](World& w) { w.node->setLocalZOrder(-3); }, "return node:getLocalZOrder()",
         [](World&) { return "-3"; }},
        {"getScheduler", [](World& w) { w.node->setScheduler(w.sched); }, "return node:getScheduler()",
         [](World&) { return "sched"; }},
        {"getParentToNodeAffineTransform", placeNode, "return node:getParentToNodeAffineTransform()",
         [](World& w) { return text(w.node->getParentToNodeAffineTransform()); }},
        {"getOrderOfArrival", [](World& w) { w.node->setOrderOfArrival(3); }, "return node:getOrderOfArrival()",
         [](World&) { return "3"; }},
        {"setActionManager", none, "return node:setActionManager(am)",
         [](World& w) {
             EXPECT_EQ(w.node->getActionManager(), w.am);
             return "node";
         }},
        {"setColor", none, "return node:setColor({r = 1, g = 2, b = 3})",
         [](World& w) {
             // Table fields are printed in alphabetical order, so the channels read b, g, r
             // whatever order the snippet used. Three different values reveal a swapped channel.
             EXPECT_EQ(text(w.node->getColor()), "{b=3,g=2,r=1}");
             return "node";
         }},
        {"isRunning", [](World& w) { w.node->onEnter(); }, "return node:isRunning(), child:isRunning()",
         [](World&) { return "true, false"; }},
        {"getParent", addChildren, "return child:getParent(), node:getParent()", [](World&) { return "node, nil"; }},
        {"getPositionZ", [](World& w) { w.node->setPositionZ(-2); }, "return node:getPositionZ()",
         [](World&) { return "-2"; }},
        {"getPositionY", [](World& w) { w.node->setPositionY(0.5f); }, "return node:getPositionY()",
         [](World&) { return "0.5"; }},
        {"getPositionX", [](World& w) { w.node->setPositionX(-7); }, "return node:getPositionX()",
         [](World&) { return "-7"; }},
        {"removeChildByTag", addChildren, "return node:removeChildByTag(4)",
         [](World& w) {
             EXPECT_EQ(w.child->getParent(), nullptr);
             return "node";
         }},
        {"setPositionY", none, "return node:setPositionY(9)",
         [](World& w) {
             EXPECT_EQ(w.node->getPositionY(), 9);
             return "node";
         }},
        {"getNodeToWorldAffineTransform",
         [](World& w) {
             // Attaching the placed node to the scene gives it a parent, so the result combines
             // the scene's transform with the node's own.
             placeNode(w);
             w.scene->addChild(w.node);
         },
         "return node:getNodeToWorldAffineTransform()",
         [](World& w) { return text(w.node->getNodeToWorldAffineTransform()); }},
        {"updateDisplayedColor", none, "return node:updateDisplayedColor({r = 0, g = 255, b = 51})",
         [](World& w) {
             // The values passed in act as the parent's colour and are scaled by the node's own
             // white, so they come through unchanged: 255 * 51 / 255 is 51.
             EXPECT_EQ(text(w.node->getDisplayedColor()), "{b=51,g=255,r=0}");
             return "node";
         }},
        {"setVisible", none, "return node:setVisible(false)",
         [](World& w) {
             EXPECT_FALSE(w.node->isVisible());
             return "node";
         }},
        {"getParentToNodeTransform", placeNode, "return node:getParentToNodeTransform()",
         [](World& w) { return text(w.node->getParentToNodeTransform()); }},
        {"isScheduled", [](World& w) { w.node->schedule([](float) {}, "tick"); },
         "return node:isScheduled('tick'), node:isScheduled('tock')", [](World&) { return "true, false"; }},
        {"setGlobalZOrder", none, "return node:setGlobalZOrder(2.5)",
         [](World& w) {
             EXPECT_EQ(w.node->getGlobalZOrder(), 2.5f);
             return "node";
         }},
        {"setScale", none, "return node:setScale(2, 3)",
         [](World& w) {
             // Two different factors show that the second argument is used for y and not dropped
             // in favour of one uniform scale.
             EXPECT_EQ(w.node->getScaleX(), 2);
             EXPECT_EQ(w.node->getScaleY(), 3);
             return "node";
         }},
        {"getChildByTag", addChildren, "return node:getChildByTag(4), node:getChildByTag(40)",
         [](World&) { return "child, nil"; }},
        {"setOrderOfArrival", none, "return node:setOrderOfArrival(9)",
         [](World& w) {
             EXPECT_EQ(w.node->getOrderOfArrival(), 9);
             return "node";
         }},
        {"getScaleZ", [](World& w) { w.node->setScaleZ(6); }, "return node:getScaleZ()", [](World&) { return "6"; }},
        {"getScaleY", [](World& w) { w.node->setScaleY(5); }, "return node:getScaleY()", [](World&) { return "5"; }},
        {"getScaleX", [](World& w) { w.node->setScaleX(4); }, "return node:getScaleX()", [](World&) { return "4"; }},
        {"setLocalZOrder", addChildren, "return child2:setLocalZOrder(-1)",
         [](World& w) {
             EXPECT_EQ(w.child2->getLocalZOrder(), -1);
             EXPECT_EQ(w.node->getChildren().front(), w.child2);
             return "child2";
         }},
        {"getWorldToNodeAffineTransform", placeNode, "return node:getWorldToNodeAffineTransform()",
         [](World& w) { return text(w.node->getWorldToNodeAffineTransform()); }},
        {"setCascadeColorEnabled", none, "return node:setCascadeColorEnabled(true)",
         [](World& w) {
             EXPECT_TRUE(w.node->isCascadeColorEnabled());
             return "node";
         }},
        {"setOpacity", none, "return node:setOpacity(128)",
         [](World& w) {
             EXPECT_EQ(w.node->getOpacity(), 128);
             return "node";
         }},
        {"cleanup", [](World& w) { w.node->runAction(w.action); }, "return node:cleanup()",
         [](World& w) {
             // cleanup stops the node's actions as well as its scheduled callbacks; the action is
             // the part observed here, going from 1 running to 0.
             EXPECT_EQ(w.node->getNumberOfRunningActions(), 0);
             return "node";
         }},
        {"getComponent", [](World& w) { w.node->addComponent(w.comp); },
         "return node:getComponent('comp'), node:getComponent('other')", [](World&) { return "comp, nil"; }},
        {"getContentSize", [](World& w) { w.node->setContentSize(Size(30, 40)); }, "return node:getContentSize()",
         [](World&) { return "{height=40,width=30}"; }},
        {"stopAllActionsByTag", [](World& w) { w.node->runAction(w.action); }, "return node:stopAllActionsByTag(5)",
         [](World& w) {
             EXPECT_EQ(w.node->getNumberOfRunningActions(), 0);
             return "node";
         }},
        {"getColor", [](World& w) { w.node->setColor(Color3B(9, 8, 7)); }, "return node:getColor()",
         [](World&) { return "{b=7,g=8,r=9}"; }},
        {"getBoundingBox", placeNode, "return node:getBoundingBox()",
         [](World& w) { return text(w.node->getBoundingBox()); }},
        {"setEventDispatcher", none, "return node:setEventDispatcher(ed)",
         [](World& w) {
             EXPECT_EQ(w.node->getEventDispatcher(), w.ed);
             return "node";
         }},
        {"getGlobalZOrder", [](World& w) { w.node->setGlobalZOrder(-1.5f); }, "return node:getGlobalZOrder()",
         [](World&) { return "-1.5"; }},
        {"draw", none, "return node:draw(), node:draw(nil, {1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1}, 0)",
         [](World&) { return "node, node"; }},
        {"setUserObject", none, "return node:setUserObject(comp)",
         [](World& w) {
             // The user object may be any reference-counted engine object, so the component is
             // used simply because it is at hand.
             EXPECT_EQ(w.node->getUserObject(), w.comp);
             return "node";
         }},
        {"removeFromParent", addChildren, "return child:removeFromParent()",
         [](World& w) {
             // The method is called on the child, so the result is "child", and the binding has to
             // return it to Lua after the parent has let go of it.
             EXPECT_EQ(w.child->getParent(), nullptr);
             EXPECT_EQ(w.node->getChildrenCount(), 1);
             return "child";
         }},
        {"setPosition3D", none, "return node:setPosition3D({x = 1, y = 2, z = 3})",
         [](World& w) {
             EXPECT_EQ(w.node->getPosition3D(), Vec3(1, 2, 3));
             return "node";
         }},
        {"update", none, "return node:update(0.5)", [](World&) { return "node"; }},
        {"sortAllChildren", addChildren, "return node:sortAllChildren()",
         [](World& w) {
             // Sorting may change the order of the children but must not lose or duplicate any, so
             // the count stays at the 2 from addChildren.
             EXPECT_EQ(w.node->getChildrenCount(), 2);
             return "node";
         }},
        {"getWorldToNodeTransform", placeNode, "return node:getWorldToNodeTransform()",
         [](World& w) { return text(w.node->getWorldToNodeTransform()); }},
        {"setGLProgram", none, "return node:setGLProgram(prog)",
         [](World& w) {
             // The node does not store the program itself. It keeps a program state made for it,
             // and getGLProgram reads the program back from that state.
             EXPECT_EQ(w.node->getGLProgram(), w.prog);
             return "node";
         }},
        {"getScale", [](World& w) { w.node->setScale(1.5f); }, "return node:getScale()",
         [](World&) { return "1.5"; }},
        {"getNormalizedPosition", [](World& w) { w.node->setNormalizedPosition(Vec2(0.5f, 1)); },
         "return node:getNormalizedPosition()", [](World&) { return "{x=0.5,y=1}"; }},
        {"getRotationSkewX", [](World& w) { w.node->setRotationSkewX(13); }, "return node:getRotationSkewX()",
         [](World&) { return "13"; }},
        {"getRotationSkewY", [](World& w) { w.node->setRotationSkewY(14); }, "return node:getRotationSkewY()",
         [](World&) { return "14"; }},
        {"setTag", none, "return node:setTag(3)",
         [](World& w) {
             EXPECT_EQ(w.node->getTag(), 3);
             return "node";
         }},
        {"isCascadeColorEnabled", [](World& w) { w.node->setCascadeColorEnabled(true); },
         "return node:isCascadeColorEnabled()", [](World&) { return "true"; }},
        {"stopAction", [](World& w) { w.node->runAction(w.action); }, "return node:stopAction(action)",
         [](World& w) {
             EXPECT_EQ(w.node->getNumberOfRunningActions(), 0);
             return "node";
         }},
        {"getActionManager", [](World& w) { w.node->setActionManager(w.am); }, "return node:getActionManager()",
         [](World&) { return "am"; }},
        {"registerScriptHandler", none, "return node:registerScriptHandler(function() end)",
         [](World& w) {
             // The handler is kept in a script-side manager, not in the node. Its lookup answers 0
             // when nothing is registered for the pair of object and handler type.
             EXPECT_NE(ScriptHandlerMgr::getInstance()->getObjectHandler(w.node, handler_type::NODE), 0);
             return "";
         }},
        {"unregisterScriptHandler", none,
         "node:registerScriptHandler(function() end) return node:unregisterScriptHandler()",
         [](World& w) {
             // The snippet registers a handler before removing it, so 0 means that the removal
             // worked and not that there was never a handler.
             EXPECT_EQ(ScriptHandlerMgr::getInstance()->getObjectHandler(w.node, handler_type::NODE), 0);
             return "";
         }},
        {"create", none, "local made = cc.Node:create() return made, made:getParent(), made:getReferenceCount()",
         [](World&) { return "<cc.Node>, nil, 1"; }},
    };
    return table;
}

// Runs each row in a World of its own. Failed expectations do not stop the loop, so one run
// reports all the rows that break.
TEST_F(WorldTest, EveryNodeMethodReachesTheEngineNode)
{
    LogCapture nullObjectLines; // draw and visit log the nil renderer
    for (const MethodRow& row : rows()) {
        // The checks inside the rows do not mention the method they belong to; this adds its name
        // to any failure until the iteration ends.
        SCOPED_TRACE(row.method);
        // Setup and snippet both change the objects, for example by attaching node to the scene or
        // running the action, so reusing a World would let one row affect the next.
        World world = makeWorld();
        row.setup(world);
        // The result is stored first because C++ does not fix the order in which arguments are
        // evaluated. With both calls inside EXPECT_EQ, check could inspect the engine before the
        // snippet had run.
        const std::string result = run(row.snippet);
        EXPECT_EQ(result, row.check(world)) << row.snippet;
        // Reached even when an expectation fails, since EXPECT lets the iteration continue. An
        // early exit added above this line would skip the clean-up.
        dropWorld(world);
    }
}

// Compares the registered array with a fixed list, then confirms that each name can be reached
// from Lua as cc.Node.
TEST_F(WorldTest, NodeMethodsAreRegisteredInTheirOrder)
{
    const std::vector<std::string> expected = {
        "addChild", "removeComponent", "getDescription", "setRotationSkewY", "setOpacityModifyRGB",
        "setCascadeOpacityEnabled", "getChildren", "setOnExitCallback", "pause", "convertToWorldSpaceAR",
        "isIgnoreAnchorPointForPosition", "getChildByName", "updateDisplayedOpacity", "getCameraMask", "setRotation",
        "setScaleZ", "setScaleY", "setScaleX", "setRotationSkewX", "setonEnterTransitionDidFinishCallback",
        "removeAllComponents", "getOpacity", "setCameraMask", "getTag", "getGLProgram", "getNodeToWorldTransform",
        "getPosition3D", "removeChild", "convertToWorldSpace", "getScene", "getEventDispatcher", "setSkewX",
        "setGLProgramState", "setOnEnterCallback", "setNormalizedPosition", "setonExitTransitionDidStartCallback",
        "convertTouchToNodeSpace", "removeAllChildren", "getNodeToParentAffineTransform", "isCascadeOpacityEnabled",
        "setParent", "getName", "resume", "getRotation3D", "getNodeToParentTransform", "convertTouchToNodeSpaceAR",
        "convertToNodeSpace", "setPosition", "stopActionByTag", "reorderChild", "ignoreAnchorPointForPosition",
        "setSkewY", "setPositionZ", "setRotation3D", "setPositionX", "setNodeToParentTransform", "getAnchorPoint",
        "getNumberOfRunningActions", "updateTransform", "isVisible", "getChildrenCount", "convertToNodeSpaceAR",
        "addComponent", "runAction", "visit", "isOpacityModifyRGB", "getRotation", "getAnchorPointInPoints",
        "removeChildByName", "getGLProgramState", "setScheduler", "stopAllActions", "getSkewX", "getSkewY",
        "getDisplayedColor", "getActionByTag", "setName", "getDisplayedOpacity", "getLocalZOrder", "getScheduler",
        "getParentToNodeAffineTransform", "getOrderOfArrival", "setActionManager", "setColor", "isRunning",
        "getParent", "getPositionZ", "getPositionY", "getPositionX", "removeChildByTag", "setPositionY",
        "getNodeToWorldAffineTransform", "updateDisplayedColor", "setVisible", "getParentToNodeTransform",
        "isScheduled", "setGlobalZOrder", "setScale", "getChildByTag", "setOrderOfArrival", "getScaleZ", "getScaleY",
        "getScaleX", "setLocalZOrder", "getWorldToNodeAffineTransform", "setCascadeColorEnabled", "setOpacity",
        "cleanup", "getComponent", "getContentSize", "stopAllActionsByTag", "getColor", "getBoundingBox",
        "setEventDispatcher", "getGlobalZOrder", "draw", "setUserObject", "removeFromParent", "setPosition3D",
        "update", "sortAllChildren", "getWorldToNodeTransform", "setGLProgram", "getScale", "getNormalizedPosition",
        "getRotationSkewX", "getRotationSkewY", "setTag", "isCascadeColorEnabled", "stopAction", "getActionManager",
        "registerScriptHandler", "unregisterScriptHandler", "create",
    };
    std::vector<std::string> registered;
    // A luaL_Reg array has no stored length; it ends at the entry whose name is null.
    for (const luaL_Reg* method = lua_core_Node_methods; method->name; ++method)
        registered.emplace_back(method->name);
    // Vector equality covers length, order and content, so a missing, extra, repeated or moved
    // method fails here.
    EXPECT_EQ(registered, expected);
    lua_getglobal(L, "cc");
    // Leaves cc below and the Node table on top of the stack, where the loop expects it at index
    // -1.
    lua_getfield(L, -1, "Node");
    for (const std::string& name : expected) {
        // Pushes the method found under that name. lua_getfield follows metatables, so a method
        // that Node inherits would be found as well.
        lua_getfield(L, -1, name.c_str());
        // Accepts C functions only, so a method replaced by a Lua function under the same name
        // would fail.
        EXPECT_TRUE(lua_iscfunction(L, -1)) << name;
        // Takes the method off again so that index -1 is the Node table on the next pass. Without
        // it the second lookup would index a function.
        lua_pop(L, 1);
    }
    // Removes cc and Node together, leaving an empty stack.
    lua_settop(L, 0);
}

// Guards the table itself: a binding registered without a row is reported by name.
TEST_F(WorldTest, TheRowsCallEveryRegisteredNodeMethod)
{
    std::set<std::string> called;
    for (const MethodRow& row : rows())
        called.insert(row.method);
    // Counted inside the loop header, because the array's length is known only after walking to
    // its end.
    size_t registered = 0;
    for (const luaL_Reg* method = lua_core_Node_methods; method->name; ++method, ++registered)
        EXPECT_TRUE(called.count(method->name)) << method->name << " has no row";
    // A fixed total that has to be changed by hand whenever a method is added or removed.
    EXPECT_EQ(registered, 134u);
    // The set drops repeated names. If two rows were both called setTag, it would be one smaller
    // than the table and this would fail.
    EXPECT_EQ(called.size(), rows().size()) << "a method has two rows";
}

// Follows one reference through Lua and back, comparing the count seen by the engine with the one
// Lua reports.
TEST_F(WorldTest, RefMethodsCountReferences)
{
    World world = makeWorld();
    // Taken as a baseline instead of assuming 1, since building the World may already have added
    // references.
    const unsigned before = world.node->getReferenceCount();
    EXPECT_EQ(run("return node:retain()"), "node");
    EXPECT_EQ(world.node->getReferenceCount(), before + 1);
    // Also shows that asking for the count through Lua does not change it.
    EXPECT_EQ(run("return node:getReferenceCount()"), num(before + 1));
    // Undoes the retain above, so the count goes from before + 1 back to before. The node was
    // alive at the start, so it never reaches zero here and dropWorld finds the references as
    // makeWorld left them.
    EXPECT_EQ(run("return node:release()"), "node");
    EXPECT_EQ(world.node->getReferenceCount(), before);
    dropWorld(world);
}

} // namespace
} // namespace bindingtest
