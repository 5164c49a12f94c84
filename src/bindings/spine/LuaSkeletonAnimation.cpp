/*
 * Builds skeleton nodes for scripts and turns animation events into Lua calls. A listener passes
 * its handler id and the raised track entry to lua_spine_send_event, which fills one table on the
 * main Lua state and gives it to the handler as its single argument.
 */
#include "bindings/spine/LuaSkeletonAnimation.h"

#include "script/MainStateCall.h"
#include "script/ScriptHandlerMgr.h"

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
    // Handlers are looked up by node and type, so entries left behind would outlive the node they
    // belong to.
    ScriptHandlerMgr::getInstance()->removeObjectAllHandlers(this);
}

namespace {

void setText(lua_State* L, const char* key, const char* text)
{
    lua_pushstring(L, text);
    lua_setfield(L, -2, key);
}

void setNumber(lua_State* L, const char* key, lua_Number value)
{
    lua_pushnumber(L, value);
    lua_setfield(L, -2, key);
}

} // namespace

int lua_spine_send_event(spine::SkeletonAnimation* node, int handler, int kind, const spine::TrackEntry& entry,
                         int loopCount, const spine::Event* event)
{
    if (!node || handler == 0)
        return 0;
    return callHandlerOnMainState(handler, [&](lua_State* main) {
        static const char* const kTypes[] = {"start", "end", "complete", "event"};
        lua_newtable(main);
        // The mask keeps the index within the four names: 2 picks "complete", and 5 would wrap to
        // 1, "end".
        setText(main, "type", kTypes[kind & 3]);
        setNumber(main, "trackIndex", entry.trackIndex);
        setText(main, "animation", entry.animation ? entry.animation->getName().c_str() : "");
        setNumber(main, "loopCount", kind == 2 ? loopCount : 0);
        if (kind == 3 && event && event->data) {
            lua_newtable(main);
            setText(main, "name", event->data->name.c_str());
            setNumber(main, "intValue", event->intValue);
            setNumber(main, "floatValue", static_cast<double>(event->floatValue));
            setText(main, "stringValue", event->stringValue.c_str());
            // The inner table is on top here, so -2 is the event table; storing it pops it and
            // leaves just the one argument counted below.
            lua_setfield(main, -2, "eventData");
        }
        return 1;
    });
}
