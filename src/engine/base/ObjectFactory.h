#pragma once

#include <functional>
#include <string>
#include <unordered_map>

namespace cocos2d {

class Ref;

// Creates engine objects by class name: document readers ask it for the
// classes they do not build themselves (Lua-defined widgets, scene
// components). A creator hands back an object it still owns (usually
// autoreleased), or null.
class ObjectFactory
{
public:
    using Instance = Ref* (*)();
    using InstanceFunc = std::function<Ref*()>;

    struct TInfo
    {
        TInfo() = default;
        // A plain creator function converts too (a null one gives none).
        TInfo(const std::string& type, const InstanceFunc& instance);

        std::string _class;
        InstanceFunc _fun;
    };

    static ObjectFactory* getInstance();
    static void destroyInstance();

    // Registers (or replaces) the creator of `info._class`; an entry without
    // a creator is ignored.
    void registerType(const TInfo& info);
    // A new object of `name`, or null when the name is unknown or its
    // creator gives none.
    Ref* createObject(const std::string& name);
    bool isRegistered(const std::string& name) const { return _types.count(name) != 0; }
    void removeAll() { _types.clear(); }

private:
    std::unordered_map<std::string, TInfo> _types;
};

} // namespace cocos2d
