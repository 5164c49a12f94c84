#include "engine/renderer/ScissorClipCommands.h"

#include "engine/renderer/Renderer.h"

namespace cocos2d {

ScissorClipCommands::Visit& ScissorClipCommands::freeVisit(unsigned int renderedFrames)
{
    // Free once its end ran; or two renders on, when the renderer dropped
    // its commands unrun (a visit while a frame renders runs in the next).
    for (Visit& visit : _visits)
        if (visit.ran || renderedFrames - visit.recordedAt >= 2)
            return visit;
    Visit& visit = _visits.emplace_back();
    Visit* const slot = &visit;
    visit.beginCommand.func = [slot] { slot->clip.begin(slot->modelView, slot->rect); };
    visit.endCommand.func = [slot] {
        slot->clip.end();
        slot->ran = true;
    };
    return visit;
}

ScissorClipCommands::Open ScissorClipCommands::begin(Renderer* renderer, float globalZOrder)
{
    const unsigned int renderedFrames = renderer->getRenderedFrameCount();
    Visit& visit = freeVisit(renderedFrames);
    visit.recordedAt = renderedFrames;
    visit.ran = false;
    // Until end() places it, an empty rectangle: nothing drawn unclipped.
    visit.modelView = Mat4::IDENTITY;
    visit.rect = Rect::ZERO;
    visit.beginCommand.init(globalZOrder);
    renderer->addCommand(&visit.beginCommand);
    return Open(&visit);
}

void ScissorClipCommands::end(Renderer* renderer, Open open, float globalZOrder, const Mat4& modelView,
                              const Rect& rect)
{
    Visit& visit = *open._visit;
    visit.modelView = modelView;
    visit.rect = rect;
    visit.endCommand.init(globalZOrder);
    renderer->addCommand(&visit.endCommand);
}

} // namespace cocos2d
