#pragma once

#include "engine/spine/SkeletonAnimation.h"

struct lua_State;

namespace cocos2d {
enum class handler_type : int;
}

// The skeleton animation node that scripts create: it releases the Lua
// handlers registered on it when it dies.
class LuaSkeletonAnimation : public spine::SkeletonAnimation
{
public:
    // Null, with a log line, when a file is missing or malformed.
    static LuaSkeletonAnimation* createWithFile(const char* skeletonDataFile, const char* atlasFile, float scale);

    LuaSkeletonAnimation(const char* skeletonDataFile, const char* atlasFile, float scale);
    ~LuaSkeletonAnimation() override;
};

// Calls the Lua handler `handler` of a skeleton node with the event table
// of `kind` (0 start, 1 end, 2 complete, 3 event) that `entry` raised: its
// track and animation, not the track's current one; the handler's result, 0
// when there is no handler or no Lua state.
int lua_spine_send_event(spine::SkeletonAnimation* node, int handler, int kind, const spine::TrackEntry& entry,
                         int loopCount, const spine::Event* event);

// After a Lua event handler is filed under `type` (SPINE_EVENT_START to
// SPINE_EVENT_EVENT): sets the node's listener of that kind to call it.
void lua_spine_install_listener(spine::SkeletonAnimation* node, cocos2d::handler_type type);

// Adds the hand-written methods to sp.SkeletonAnimation.
void lua_spine_manual_register_all(lua_State* L);
