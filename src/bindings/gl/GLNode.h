#pragma once

#include <cstdint>

#include "engine/2d/Node.h"
#include "engine/renderer/CustomCommand.h"

// A node drawn by a Lua function: each draw queues a custom command whose
// function calls the node's draw handler (ScriptHandlerMgr, GLNODE_DRAW)
// with the node's model-view transform (16 numbers) and the draw flags.
class GLNode : public cocos2d::Node
{
public:
    ~GLNode() override;

    void draw(cocos2d::Renderer* renderer, const cocos2d::Mat4& transform, uint32_t flags) override;
    // Calls the draw handler, if there is one; run by the render command.
    void runDrawHandler(const cocos2d::Mat4& transform, uint32_t flags);

private:
    cocos2d::CustomCommand _renderCmd;
};
