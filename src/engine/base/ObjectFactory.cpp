/*
 * Maps class names to creator functions in a shared factory, which is made on first use and starts
 * empty again after destroyInstance().
 */
#include "engine/base/ObjectFactory.h"

namespace cocos2d {

namespace {
ObjectFactory* sharedFactory = nullptr;
}

ObjectFactory::TInfo::TInfo(const std::string& type, const InstanceFunc& instance) : _class(type), _fun(instance) {}

ObjectFactory* ObjectFactory::getInstance()
{
    if (!sharedFactory)
        sharedFactory = new ObjectFactory();
    return sharedFactory;
}

void ObjectFactory::destroyInstance()
{
    delete sharedFactory;
    sharedFactory = nullptr;
}

void ObjectFactory::registerType(const TInfo& info)
{
    // Calling an empty std::function throws, so createObject() relies on such entries being kept
    // out here.
    if (info._fun)
        _types[info._class] = info;
}

Ref* ObjectFactory::createObject(const std::string& name)
{
    auto it = _types.find(name);
    if (it == _types.end())
        return nullptr;
    // A copy: the creator may register types (a Lua creator can run anything).
    const InstanceFunc creator = it->second._fun;
    return creator();
}

} // namespace cocos2d
