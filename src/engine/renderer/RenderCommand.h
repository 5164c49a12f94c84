/*
 * Holds what the renderer's command kinds share: a sort key, a model-view matrix, flags and a type
 * tag. Derived init functions pass the first three to RenderCommand::init, so one object can be
 * filled again for another frame.
 */
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "engine/math/Mat4.h"

namespace cocos2d {

// One recorded drawing step of a frame, ordered by its global Z.
class RenderCommand
{
public:
    enum class Type
    {
        UNKNOWN_COMMAND,
        QUAD_COMMAND,
        CUSTOM_COMMAND,
        BATCH_COMMAND,
        GROUP_COMMAND,
        MESH_COMMAND,
        PRIMITIVE_COMMAND,
        TRIANGLES_COMMAND
    };

    virtual ~RenderCommand() = default;

    void init(float globalZOrder, const Mat4& modelViewTransform, uint32_t flags);
    float getGlobalOrder() const { return _globalOrder; }
    Type getType() const { return _type; }
    const Mat4& getModelView() const { return _mv; }
    uint32_t getFlags() const { return _flags; }

protected:
    RenderCommand() = default;

    // Set by derived constructors; init leaves it alone.
    Type _type = Type::UNKNOWN_COMMAND;
    float _globalOrder = 0.0f;
    Mat4 _mv;
    uint32_t _flags = 0;
};

} // namespace cocos2d
