#pragma once

#include <functional>

#include "engine/renderer/RenderCommand.h"

namespace cocos2d {

// A command whose function runs when the renderer reaches it.
class CustomCommand : public RenderCommand
{
public:
    CustomCommand() { _type = Type::CUSTOM_COMMAND; }

    void init(float globalZOrder, const Mat4& modelViewTransform, uint32_t flags)
    {
        RenderCommand::init(globalZOrder, modelViewTransform, flags);
    }
    void init(float globalZOrder) { RenderCommand::init(globalZOrder, Mat4::IDENTITY, 0); }
    void execute() const
    {
        if (func)
            func();
    }

    std::function<void()> func;
};

} // namespace cocos2d
