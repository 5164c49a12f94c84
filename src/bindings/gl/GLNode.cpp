#include "bindings/gl/GLNode.h"

#include "engine/renderer/GLStateCache.h"
#include "engine/renderer/Renderer.h"
#include "script/LuaCallback.h"
#include "script/ScriptHandlerMgr.h"

using cocos2d::ScriptHandlerMgr;

GLNode::~GLNode() = default;

void GLNode::draw(cocos2d::Renderer* renderer, const cocos2d::Mat4& transform, uint32_t flags)
{
    // The queued command lives in this node, and an earlier command's draw
    // handler may take the node out of the scene: it stays alive until the
    // frame's pool is drained, after the renderer has run the command.
    retain();
    autorelease();
    _renderCmd.init(_globalZOrder);
    // The copy taken now: the command runs later in the frame.
    _renderCmd.func = [this, transform, flags] { runDrawHandler(transform, flags); };
    renderer->addCommand(&_renderCmd);
}

void GLNode::runDrawHandler(const cocos2d::Mat4& transform, uint32_t flags)
{
    constexpr auto kDraw = ScriptHandlerMgr::HandlerType::GLNODE_DRAW;
    if (ScriptHandlerMgr::getInstance()->getObjectHandler(this, kDraw) == 0)
        return;
    binding_support::callFiledHandler(this, kDraw, [&transform, flags](lua_State* main) {
        lua_createtable(main, 16, 0);
        for (int i = 0; i < 16; ++i) {
            lua_pushnumber(main, static_cast<lua_Number>(transform.m[i]));
            lua_rawseti(main, -2, i + 1);
        }
        lua_pushnumber(main, static_cast<lua_Number>(static_cast<int>(flags)));
        return 2;
    });
    // The handler may have changed GL state behind the engine's cache.
    cocos2d::GL::invalidateStateCache();
}
