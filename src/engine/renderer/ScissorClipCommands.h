#pragma once

#include <deque>

#include "engine/math/Mat4.h"
#include "engine/math/Geometry.h"
#include "engine/renderer/CustomCommand.h"
#include "engine/renderer/GLDevice.h"

namespace cocos2d {

class Renderer;

// The commands that begin and end a node's scissor clip, a pair for each
// visit: a node drawn twice in one frame (into a render texture at one
// place, on the screen at another) clips each copy by the transform and
// rectangle of its own visit, read when the frame renders.
class ScissorClipCommands
{
    struct Visit;

public:
    // One visit's clip, between begin() and end().
    class Open
    {
    public:
        explicit Open(Visit* visit) : _visit(visit) {}

    private:
        friend class ScissorClipCommands;
        Visit* _visit;
    };

    // Adds the command beginning this visit's clip, before what it clips.
    Open begin(Renderer* renderer, float globalZOrder);
    // Places the clip (`rect` of the node's space, by the transform the
    // visit drew with) and adds the command ending it, after what it clips.
    void end(Renderer* renderer, Open open, float globalZOrder, const Mat4& modelView, const Rect& rect);

private:
    struct Visit
    {
        CustomCommand beginCommand;
        CustomCommand endCommand;
        ScissorClip clip;
        Mat4 modelView;
        Rect rect;
        unsigned int recordedAt = 0; // the renderer's rendered frame count then
        bool ran = false;            // its end command ran: free again
    };

    Visit& freeVisit(unsigned int renderedFrames);

    // Addresses stay put while the renderer holds their commands.
    std::deque<Visit> _visits;
};

} // namespace cocos2d
