/*
 * Keeps one script handler id per notification name, in a shared center created on first use.
 */
#include "engine/base/NotificationCenter.h"

namespace cocos2d {

__NotificationCenter* __NotificationCenter::getInstance()
{
    static __NotificationCenter* center = new __NotificationCenter();
    return center;
}

void __NotificationCenter::registerScriptObserver(Ref*, int handler, const std::string& name)
{
    // A second registration under a name replaces the first; the target plays no part.
    _scriptHandlers[name] = handler;
}

void __NotificationCenter::unregisterScriptObserver(Ref*, const std::string& name)
{
    _scriptHandlers.erase(name);
}

int __NotificationCenter::getObserverHandlerByName(const std::string& name) const
{
    auto found = _scriptHandlers.find(name);
    return found != _scriptHandlers.end() ? found->second : 0;
}

} // namespace cocos2d
