#pragma once

#include "engine/base/Ref.h"

namespace cocos2d {

// A shader program that nodes name. Nothing is compiled here yet: the
// object only stands for the program a node holds.
class GLProgram : public Ref
{
public:
    static GLProgram* create()
    {
        auto* program = new GLProgram();
        program->autorelease();
        return program;
    }

protected:
    GLProgram() = default;
};

} // namespace cocos2d
