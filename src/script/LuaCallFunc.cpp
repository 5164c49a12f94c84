/*
 * Runs a stored callback when the action fires, and clones the action together with the script
 * handler filed for it in the handler manager.
 */
#include "script/LuaCallFunc.h"

#include "engine/base/ScriptSupport.h"
#include "script/ScriptHandlerMgr.h"

namespace cocos2d {

LuaCallFunc* LuaCallFunc::create(const Callback& callback)
{
    LuaCallFunc* action = new LuaCallFunc();
    action->initWithCallback(callback);
    action->autorelease();
    return action;
}

bool LuaCallFunc::initWithCallback(const Callback& callback)
{
    _luaCallback = callback;
    return true;
}

void LuaCallFunc::execute()
{
    // Calling an empty std::function would throw, so an action without a callback takes the base
    // class's path.
    if (_luaCallback)
        _luaCallback(this, _target);
    else
        CallFuncN::execute();
}

LuaCallFunc* LuaCallFunc::clone() const
{
    ScriptHandlerMgr* manager = ScriptHandlerMgr::getInstance();
    const int handler = manager->getObjectHandler(const_cast<LuaCallFunc*>(this), handler_type::CALLFUNC);
    // Tested before the copy is allocated, so this exit has nothing to release.
    if (handler == 0)
        return nullptr;

    LuaCallFunc* copy = new LuaCallFunc();
    if (_luaCallback)
        copy->initWithCallback(_luaCallback);
    copy->autorelease();

    ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine();
    // Without a script engine the copy is still returned but gets no handler here.
    if (engine != nullptr)
        manager->addObjectHandler(copy, engine->duplicateScriptHandler(handler), handler_type::CALLFUNC);
    return copy;
}

} // namespace cocos2d
