#pragma once

#include <map>
#include <string>

#include "engine/base/Ref.h"

namespace cocos2d {

// Named notifications. Minimal for now: the script observers' handler ids
// by notification name, which the script engine looks up.
class __NotificationCenter : public Ref
{
public:
    static __NotificationCenter* getInstance();

    void registerScriptObserver(Ref* target, int handler, const std::string& name);
    void unregisterScriptObserver(Ref* target, const std::string& name);
    // The handler id registered under the name; 0 when none.
    int getObserverHandlerByName(const std::string& name) const;

private:
    __NotificationCenter() = default;

    std::map<std::string, int> _scriptHandlers;
};

} // namespace cocos2d
