#include "bindings/spine/LuaSkeletonAnimation.h"

#include "script/LuaEngine.h"
#include "script/LuaStack.h"
#include "script/ScriptHandlerMgr.h"
#include "script/ScriptValue.h"

using namespace cocos2d;

LuaSkeletonAnimation* LuaSkeletonAnimation::createWithFile(const char* skeletonDataFile, const char* atlasFile,
                                                           float scale)
{
    auto* node = new LuaSkeletonAnimation(skeletonDataFile, atlasFile, scale);
    return autoreleaseIfInitialised(node, node->isLoaded());
}

LuaSkeletonAnimation::LuaSkeletonAnimation(const char* skeletonDataFile, const char* atlasFile, float scale)
    : spine::SkeletonAnimation(skeletonDataFile ? skeletonDataFile : "", atlasFile ? atlasFile : "", scale)
{
}

LuaSkeletonAnimation::~LuaSkeletonAnimation()
{
    ScriptHandlerMgr::getInstance()->removeObjectAllHandlers(this);
}

int lua_spine_send_event(spine::SkeletonAnimation* node, int handler, int kind, const spine::TrackEntry& entry,
                         int loopCount, const spine::Event* event)
{
    if (!node || handler == 0)
        return 0;
    LuaStack* stack = LuaEngine::getInstance()->getLuaStack();
    if (!stack || !stack->getLuaState())
        return 0;
    static const char* const kTypes[] = {"start", "end", "complete", "event"};
    script_value_dict table;
    table["type"] = script_value::fromString(kTypes[kind & 3]);
    table["trackIndex"] = script_value::fromInt(entry.trackIndex);
    table["animation"] = script_value::fromString(entry.animation ? entry.animation->getName() : std::string());
    table["loopCount"] = script_value::fromInt(kind == 2 ? loopCount : 0);
    if (kind == 3 && event && event->data) {
        script_value_dict data;
        data["name"] = script_value::fromString(event->data->name);
        data["intValue"] = script_value::fromInt(event->intValue);
        data["floatValue"] = script_value::fromFloat(event->floatValue);
        data["stringValue"] = script_value::fromString(event->stringValue);
        table["eventData"] = script_value::fromDict(data);
    }
    stack->pushValueDict(table);
    return stack->executeFunctionByHandler(handler, 1);
}
