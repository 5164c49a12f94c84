/*
 * Passes engine events to whichever script engine is installed. One manager, created on first use,
 * holds that engine as a plain pointer and never deletes it. Node events are wrapped with their
 * action first, then go through the same sendEventToScript as other kinds, which returns the
 * engine's answer.
 */
#include "engine/base/ScriptSupport.h"

#include <atomic>
#include <cstring>

namespace cocos2d {

namespace {

void copyName(char (&dest)[64], const char* source)
{
    // The zero fill supplies the terminator: strncpy copies at most 63 bytes and adds none when
    // the source is that long.
    std::memset(dest, 0, sizeof dest);
    if (source)
        std::strncpy(dest, source, sizeof dest - 1);
}

std::atomic<ScriptEngineManager*> g_scriptEngineManager{nullptr};

} // namespace

script_common_data::script_common_data(int handlerId, const char* name, Ref* source, const char* className)
    : handler(handlerId), eventSource(source)
{
    copyName(eventName, name);
    copyName(eventSourceClassName, className);
}

ScriptEngineManager* ScriptEngineManager::getInstance()
{
    ScriptEngineManager* manager = g_scriptEngineManager.load();
    if (!manager) {
        auto* created = new ScriptEngineManager();
        if (g_scriptEngineManager.compare_exchange_strong(manager, created))
            return created;
        delete created; // another thread won; `manager` now holds its instance
    }
    return manager;
}

void ScriptEngineManager::destroyInstance()
{
    delete g_scriptEngineManager.exchange(nullptr);
}

ScriptEngineProtocol* ScriptEngineManager::getScriptEngine() const
{
    return _scriptEngine;
}

void ScriptEngineManager::setScriptEngine(ScriptEngineProtocol* engine)
{
    _scriptEngine = engine;
}

void ScriptEngineManager::removeScriptEngine()
{
    _scriptEngine = nullptr;
}

int ScriptEngineManager::sendEventToScript(script_event_kind kind, void* data)
{
    ScriptEngineProtocol* engine = getInstance()->getScriptEngine();
    if (!engine)
        return 0;
    script_event event(kind, data);
    return engine->sendEvent(&event);
}

int ScriptEngineManager::sendNodeEventToScript(Node* node, int action)
{
    // The event points at this call's own parameter, so an engine must read the action before
    // sendEvent returns.
    script_object_data data(node, &action);
    return sendEventToScript(NODE_EVENT, &data);
}

} // namespace cocos2d
