#pragma once

#include "engine/base/Ref.h"

namespace cocos2d {

// The uniform and attribute values a node draws its program with. Nothing is
// held here yet: the object only stands for the state a node holds.
class GLProgramState : public Ref
{
public:
    static GLProgramState* create()
    {
        auto* state = new GLProgramState();
        state->autorelease();
        return state;
    }

protected:
    GLProgramState() = default;
};

} // namespace cocos2d
