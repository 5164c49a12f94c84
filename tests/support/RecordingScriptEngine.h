/*
 * Lets a test see which events and removals reach the script side without running a script. The
 * engine's calls land in sendEvent and the two remove methods, which append to public vectors in
 * arrival order for the test to read back. Nothing here clears those vectors, so they hold all
 * that came since the recorder was made.
 */
#pragma once

#include <string>
#include <vector>

#include "engine/base/ScriptSupport.h"

// A script engine that records what the engine sends it. Install it with
// ScopedScriptEngine so it is removed again at the end of the test.
class RecordingScriptEngine : public cocos2d::ScriptEngineProtocol
{
public:
    struct NodeEvent
    {
        void* node;
        int action;
        bool operator==(const NodeEvent& o) const { return node == o.node && action == o.action; }
    };
    struct ScheduleEvent
    {
        int handler;
        float elapsed;
        void* node;
    };

    int sendEvent(cocos2d::script_event* event) override
    {
        // An event without data is dropped before the count, so eventCount equals the sizes of
        // nodeEvents, scheduleEvents and otherKinds together.
        if (!event || !event->data)
            return 0;
        ++eventCount;
        switch (event->type) {
        case cocos2d::NODE_EVENT: {
            auto* data = static_cast<cocos2d::script_object_data*>(event->data);
            // The action is copied out at once, so value must point to an int.
            nodeEvents.push_back({data->nativeObject, *static_cast<int*>(data->value)});
            break;
        }
        case cocos2d::SCHEDULE_EVENT: {
            auto* data = static_cast<cocos2d::script_schedule_data*>(event->data);
            scheduleEvents.push_back({data->handler, data->elapse, data->node});
            break;
        }
        default:
            otherKinds.push_back(event->type);
            break;
        }
        return 0;
    }
    // No reference is taken: compare the pointer later, but do not follow it.
    void removeScriptObject(cocos2d::Ref* object) override { removedObjects.push_back(object); }
    void removeScriptHandler(int handler) override { removedHandlers.push_back(handler); }

    // Node events of one node, as action numbers.
    std::vector<int> actionsOf(void* node) const
    {
        // Events (A, 1), (B, 1), (A, 2) give {1, 2} for A.
        std::vector<int> out;
        for (const NodeEvent& e : nodeEvents)
            if (e.node == node)
                out.push_back(e.action);
        return out;
    }

    int eventCount = 0;
    std::vector<NodeEvent> nodeEvents;
    std::vector<ScheduleEvent> scheduleEvents;
    std::vector<int> otherKinds;
    std::vector<cocos2d::Ref*> removedObjects;
    std::vector<int> removedHandlers;
};

class ScopedScriptEngine
{
public:
    explicit ScopedScriptEngine(cocos2d::ScriptEngineProtocol* engine)
    {
        cocos2d::ScriptEngineManager::getInstance()->setScriptEngine(engine);
    }
    // Puts no earlier engine back, so these scopes do not nest.
    ~ScopedScriptEngine() { cocos2d::ScriptEngineManager::getInstance()->removeScriptEngine(); }
    ScopedScriptEngine(const ScopedScriptEngine&) = delete;
    ScopedScriptEngine& operator=(const ScopedScriptEngine&) = delete;
};
