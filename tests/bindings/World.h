/*
 * Turns engine values into the text that run returns for the matching Lua value, and builds the
 * set of engine objects that node tests reach from both C++ and Lua. A derived fixture calls
 * makeWorld once BindingTest::SetUp has run, keeps the returned struct, compares run's output with
 * num and text, and passes the struct to dropWorld in its TearDown. The fields of a table are
 * written in alphabetical order, so expected strings do not depend on the order Lua walks a table.
 */
#pragma once

// Engine objects the node binding tests work on, each a Lua global of the
// same name, and the text form of engine values as the fixture's dump
// writes them.

#include <cmath>
#include <cstdio>
#include <string>

#include "BindingFixture.h"
#include "engine/2d/actions/ActionInterval.h"
#include "engine/2d/actions/ActionManager.h"
#include "engine/2d/Component.h"
#include "engine/2d/Scene.h"
#include "engine/2d/EventDispatcher.h"
#include "engine/base/Scheduler.h"
#include "engine/base/Touch.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramState.h"

namespace bindingtest {

// Whole numbers print without a fraction: 5.0 gives "5", 0.25 gives "0.25". The 1e15 bound keeps
// the cast to long long in range and sends infinity to the %.6g branch; NaN gets there because it
// never equals its floor.
inline std::string num(double v)
{
    char text[64];
    if (v == std::floor(v) && std::fabs(v) < 1e15)
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(v));
    else
        std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

inline std::string text(const cocos2d::Vec2& v)
{
    return "{x=" + num(v.x) + ",y=" + num(v.y) + "}";
}

inline std::string text(const cocos2d::Vec3& v)
{
    return "{x=" + num(v.x) + ",y=" + num(v.y) + ",z=" + num(v.z) + "}";
}

// Height comes before width here, against the constructor's order: Size(480, 320) gives
// {height=320,width=480}.
inline std::string text(const cocos2d::Size& s)
{
    return "{height=" + num(s.height) + ",width=" + num(s.width) + "}";
}

inline std::string text(const cocos2d::Rect& r)
{
    return "{height=" + num(r.size.height) + ",width=" + num(r.size.width) + ",x=" + num(r.origin.x) +
           ",y=" + num(r.origin.y) + "}";
}

inline std::string text(const cocos2d::Color3B& c)
{
    return "{b=" + num(c.b) + ",g=" + num(c.g) + ",r=" + num(c.r) + "}";
}

inline std::string text(const cocos2d::AffineTransform& t)
{
    return "{a=" + num(t.a) + ",b=" + num(t.b) + ",c=" + num(t.c) + ",d=" + num(t.d) + ",tx=" + num(t.tx) +
           ",ty=" + num(t.ty) + "}";
}

// The 16 elements follow in storage order without keys, like a Lua array.
inline std::string text(const cocos2d::Mat4& m)
{
    std::string out = "{";
    for (int i = 0; i < 16; ++i)
        out += (i ? "," : "") + num(m.m[i]);
    return out + "}";
}

inline std::string quoted(const std::string& s)
{
    return "\"" + s + "\"";
}

// One of each engine object the Node methods take or give, shared with Lua.
struct World
{
    cocos2d::Node* node;
    cocos2d::Node* child;
    cocos2d::Node* child2;
    cocos2d::Scene* scene;
    cocos2d::Touch* touch;
    cocos2d::Component* comp;
    cocos2d::Action* action;
    cocos2d::Scheduler* sched;
    cocos2d::ActionManager* am;
    cocos2d::EventDispatcher* ed;
    cocos2d::GLProgram* prog;
    cocos2d::GLProgramState* pstate;
};

class WorldTest : public BindingTest
{
protected:
    World makeWorld()
    {
        World w{};
        w.node = newNode("node");
        w.child = newNode("child");
        w.child2 = newNode("child2");
        w.scene = share("scene", cocos2d::Scene::create(), "cc.Scene");
        // Classes made with new are autoreleased first, so they reach share in the same state as
        // the results of create().
        auto* touch = new cocos2d::Touch();
        touch->autorelease();
        w.touch = share("touch", touch, "cc.Touch");
        auto* comp = cocos2d::Component::create();
        comp->setName("comp");
        w.comp = share("comp", comp, "cc.Component");
        auto* action = cocos2d::DelayTime::create(100);
        action->setTag(5);
        w.action = share("action", static_cast<cocos2d::Action*>(action), "cc.Action");
        auto* sched = new cocos2d::Scheduler();
        sched->autorelease();
        w.sched = share("sched", sched, "cc.Scheduler");
        auto* am = new cocos2d::ActionManager();
        am->autorelease();
        w.am = share("am", am, "cc.ActionManager");
        auto* ed = new cocos2d::EventDispatcher();
        ed->autorelease();
        w.ed = share("ed", ed, "cc.EventDispatcher");
        w.prog = share("prog", cocos2d::GLProgram::create(), "cc.GLProgram");
        w.pstate = share("pstate", cocos2d::GLProgramState::create(), "cc.GLProgramState");
        return w;
    }

    // Undoes what the tests may have left running or linked, then drops the world.
    void dropWorld(World& w)
    {
        const cocos2d::Node* nodes[] = {w.scene, w.node, w.child, w.child2};
        for (const cocos2d::Node* n : nodes) {
            // Exiting a running parent also exits its children, so isRunning is asked again for
            // each node.
            auto* mutableNode = const_cast<cocos2d::Node*>(n);
            if (mutableNode->isRunning())
                mutableNode->onExit();
            mutableNode->cleanup();
            mutableNode->removeAllChildren();
        }
        // Clears a parent that a test set through setParent alone, which removing children does
        // not undo. releaseShared must stay last, as the lines before it still use the nodes.
        w.node->setParent(nullptr);
        releaseShared();
    }
};

} // namespace bindingtest
