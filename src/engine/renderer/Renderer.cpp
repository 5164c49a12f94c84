#include "engine/renderer/Renderer.h"

#include <algorithm>

#include "engine/renderer/CustomCommand.h"

namespace cocos2d {

void RenderCommand::init(float globalZOrder, const Mat4& modelViewTransform, uint32_t flags)
{
    _globalOrder = globalZOrder;
    _mv = modelViewTransform;
    _flags = flags;
}

void Renderer::addCommand(RenderCommand* command)
{
    if (command)
        _commands.push_back(command);
}

void Renderer::render()
{
    std::stable_sort(_commands.begin(), _commands.end(),
                     [](const RenderCommand* a, const RenderCommand* b) { return a->getGlobalOrder() < b->getGlobalOrder(); });
    _lastFrame.assign(_commands.begin(), _commands.end());
    // A custom function may record more commands; they wait for the next frame.
    std::vector<RenderCommand*> frame;
    frame.swap(_commands);
    for (RenderCommand* command : frame)
        if (command->getType() == RenderCommand::Type::CUSTOM_COMMAND)
            static_cast<CustomCommand*>(command)->execute();
    ++_frames;
}

void Renderer::clear()
{
    _commands.clear();
}

} // namespace cocos2d
