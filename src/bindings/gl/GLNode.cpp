#include "bindings/gl/GLNode.h"

#include "engine/renderer/GLStateCache.h"
#include "engine/renderer/Renderer.h"
#include "script/LuaEngine.h"
#include "script/LuaStack.h"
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
    const int handler = ScriptHandlerMgr::getInstance()->getObjectHandler(
        static_cast<void*>(this), ScriptHandlerMgr::HandlerType::GLNODE_DRAW);
    if (handler == 0)
        return;
    cocos2d::LuaStack* stack = cocos2d::LuaEngine::getInstance()->getLuaStack();
    lua_State* L = stack->getLuaState();
    lua_createtable(L, 16, 0);
    for (int i = 0; i < 16; ++i) {
        stack->pushFloat(transform.m[i]);
        lua_rawseti(L, -2, i + 1);
    }
    stack->pushInt(static_cast<int>(flags));
    stack->executeFunctionByHandler(handler, 2);
    stack->clean();
    // The handler may have changed GL state behind the engine's cache.
    cocos2d::GL::invalidateStateCache();
}
