#pragma once

// Small engine-side classes whose bindings come from the probe descriptions
// next to this header: the parts of the generated form that cc.Node does not
// use (constructors, void and overloaded statics, enumerations, callbacks of
// any signature, C strings, types without a Lua form, plain classes owned by
// Lua) and the module variants that return nothing and fail silently.

#include <cstddef>
#include <functional>
#include <string>

#include "engine/2d/Node.h"
#include "engine/base/Ref.h"
#include "engine/base/Types.h"
#include "engine/math/Vec3.h"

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

// Bound by a module whose registrar prefix starts with a digit, with value
// records, single-form multi bindings, unread and wide-integer parameters.
class Gauge : public cocos2d::Ref
{
public:
    static Gauge* create(float duration, const cocos2d::Vec3& delta)
    {
        auto* gauge = new Gauge();
        gauge->autorelease();
        gauge->duration = duration;
        gauge->delta = delta;
        return gauge;
    }
    void setSpot(const cocos2d::Vec2& p) { spot = p; }
    const cocos2d::Vec2& getSpot() const { return spot; }
    cocos2d::Color4F getTint() const { return tint; }
    void setTint(const cocos2d::Color4F& c) { tint = c; }
    void setReverseDirection(bool reverse) { reversed = reverse; }
    void setParameter(float value)
    {
        parameter = value;
        ++parameterCalls;
    }
    int measure(const PlainBox& box) const { return box.getSize(); }
    void setWide(long long id, size_t count, unsigned char flag)
    {
        wideId = id;
        wideCount = count;
        wideFlag = flag;
    }

    float duration = 0;
    cocos2d::Vec3 delta;
    cocos2d::Vec2 spot;
    cocos2d::Color4F tint;
    bool reversed = false;
    float parameter = -1;
    int parameterCalls = 0;
    long long wideId = 0;
    size_t wideCount = 0;
    unsigned char wideFlag = 9;
};

// A module entry that spans two descriptions (span_parts_a, span_parts_b):
// SpanLeaf derives from SpanMid of the other file, which derives from
// SpanBase of the first.
class SpanBase : public cocos2d::Ref
{
public:
    static SpanBase* create() { return made(new SpanBase()); }
    int getDepth() const { return depth; }
    int depth = 1;

protected:
    template <class T>
    static T* made(T* object)
    {
        object->autorelease();
        return object;
    }
};

class SpanMid : public SpanBase
{
public:
    static SpanMid* create()
    {
        auto* mid = made(new SpanMid());
        mid->depth = 2;
        return mid;
    }
};

class SpanLeaf : public SpanMid
{
public:
    static SpanLeaf* create()
    {
        auto* leaf = made(new SpanLeaf());
        leaf->depth = 3;
        return leaf;
    }
};

} // namespace probe
