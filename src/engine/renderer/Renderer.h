#pragma once

#include <cstddef>
#include <vector>

namespace cocos2d {

class RenderCommand;

// Collects the commands of one frame and runs them ordered by global Z
// (stable: equal orders keep the order of recording). Nothing is drawn;
// custom commands' functions run.
class Renderer
{
public:
    Renderer() = default;

    // The command must stay alive until render() returns.
    void addCommand(RenderCommand* command);
    void render();
    void clear();

    // Commands recorded for the frame in progress.
    size_t getPendingCommandCount() const { return _commands.size(); }
    // Commands the last render() ran, in execution order.
    const std::vector<const RenderCommand*>& getLastFrameCommands() const { return _lastFrame; }
    unsigned int getRenderedFrameCount() const { return _frames; }

private:
    std::vector<RenderCommand*> _commands;
    std::vector<const RenderCommand*> _lastFrame;
    unsigned int _frames = 0;
};

} // namespace cocos2d
