#pragma once

// Small engine-side classes whose bindings come from the probe descriptions
// next to this header: the parts of the generated form that cc.Node does not
// use (constructors, void and overloaded statics, enumerations, callbacks of
// any signature, C strings, types without a Lua form, plain classes owned by
// Lua) and the module variants that return nothing and fail silently.

#include <functional>
#include <string>

#include "engine/2d/Node.h"
#include "engine/base/Ref.h"

namespace probe {

enum class Mood
{
    Calm = 0,
    Loud = 7,
};

// An engine record with no Lua form.
struct Handle
{
    int id = 0;
};

class Probe : public cocos2d::Ref
{
public:
    static Probe* create()
    {
        auto* probe = new Probe();
        probe->autorelease();
        return probe;
    }
    static Probe* make(int value)
    {
        Probe* probe = create();
        probe->value = value;
        return probe;
    }
    static Probe* make(const std::string& name, int value = 0)
    {
        Probe* probe = make(value);
        probe->name = name;
        return probe;
    }
    static void resetAll() { ++resets; }
    // Stands for engine code that runs Lua (and so may change the stack).
    void runHook()
    {
        if (hook)
            hook();
    }

    void setMood(Mood m) { mood = m; }
    Mood getMood() const { return mood; }
    void setCallback(const std::function<bool(int, const std::string&)>& f) { callback = f; }
    void setLabel(const char* text) { label = text; }
    const char* getLabel() const { return label.empty() ? nullptr : label.c_str(); }
    void attach(Handle* h) { handle = h; }
    Handle* getHandle() { return &ownHandle; }

    static inline int resets = 0;
    static inline std::function<void()> hook;
    Mood mood = Mood::Calm;
    int value = -1;
    std::string name;
    std::string label;
    std::function<bool(int, const std::string&)> callback = [](int, const std::string&) { return true; };
    Handle* handle = nullptr;
    Handle ownHandle;
};

// Not reference counted: what "new" makes of it belongs to Lua.
class PlainBox
{
public:
    explicit PlainBox(int size = 1) : size(size) { ++alive; }
    ~PlainBox() { --alive; }
    int getSize() const { return size; }
    static PlainBox* shared()
    {
        static PlainBox box(99);
        return &box;
    }

    static inline int alive = 0;
    int size;
};

// Bound by the module that returns nothing for void methods and fails
// silently.
class Quiet : public cocos2d::Node
{
public:
    static Quiet* create()
    {
        auto* quiet = new Quiet();
        quiet->init();
        quiet->autorelease();
        return quiet;
    }
    void setLevel(int l)
    {
        level = l;
        ++calls;
    }
    int getLevel() const { return level; }

    int level = 0;
    int calls = 0;
};

} // namespace probe
