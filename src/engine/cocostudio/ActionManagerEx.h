#pragma once

#include <string>
#include <unordered_map>

#include <rapidjson/document.h>

#include "engine/base/Ref.h"
#include "engine/base/Vector.h"
#include "engine/cocostudio/ActionObject.h"

namespace cocos2d {
class CallFunc;
}

namespace cocostudio {

// The UI animations of every UI file read, by file name and action name.
// A file is known by its name without folders ("ui/login.json" and
// "login.json" are the same file).
class ActionManagerEx : public cocos2d::Ref
{
public:
    static ActionManagerEx* getInstance();
    // Stops every action and drops the manager.
    static void destroyInstance();

    // Reads the "animation" object of the UI document `dic` (the form is in
    // the README) into the actions of `jsonName`, replacing those it had,
    // and finds their widgets by action tag under `root`. The document is
    // untrusted: what is malformed is skipped with a log line.
    void initWithDictionary(const char* jsonName, const rapidjson::Value& dic, cocos2d::Ref* root);

    // Null when the file or the action is unknown.
    ActionObject* getActionByName(const char* jsonName, const char* actionName);
    ActionObject* playActionByName(const char* jsonName, const char* actionName);
    ActionObject* playActionByName(const char* jsonName, const char* actionName, cocos2d::CallFunc* func);
    ActionObject* stopActionByName(const char* jsonName, const char* actionName);
    // Stops and forgets every action of every file.
    void releaseActions();

    ~ActionManagerEx() override;

private:
    ActionManagerEx() = default;

    std::unordered_map<std::string, cocos2d::Vector<ActionObject*>> _actions;
};

} // namespace cocostudio
