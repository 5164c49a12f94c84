#pragma once

#include "engine/renderer/RenderCommand.h"

namespace cocos2d {

// Stands in its parent queue for a render queue of its own: the commands
// recorded between Renderer::pushGroup(getRenderQueueID()) and popGroup run
// where the group command runs (render-texture and clipping passes wrap them
// in custom commands that switch targets and stencils).
class GroupCommand : public RenderCommand
{
public:
    GroupCommand();
    ~GroupCommand() override;
    GroupCommand(const GroupCommand&) = delete;
    GroupCommand& operator=(const GroupCommand&) = delete;

    void init(float globalOrder);
    int getRenderQueueID() const { return _renderQueueID; }

private:
    int _renderQueueID;
};

// Hands out render queue ids (0 is the main queue) and takes them back.
class GroupCommandManager
{
public:
    static int acquireGroupID();
    static void releaseGroupID(int groupID);
};

} // namespace cocos2d
