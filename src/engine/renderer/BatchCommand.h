#pragma once

#include "engine/base/Types.h"
#include "engine/renderer/GLStateCache.h"
#include "engine/renderer/RenderCommand.h"
#include "engine/renderer/VertexTypes.h"

namespace cocos2d {

class GLProgramState;

// Many quads of one texture drawn in one call with the model-view as a
// uniform (the vertices are not transformed on the CPU): sprite batches,
// tile maps, particle systems. Breaks automatic batching around it. The
// quads must stay alive until the frame is rendered.
class BatchCommand : public RenderCommand
{
public:
    BatchCommand() { _type = Type::BATCH_COMMAND; }

    void init(float globalOrder, GLProgramState* programState, BlendFunc blendType, unsigned int textureID,
              const V3F_C4B_T2F_Quad* quads, ssize_t quadCount, const Mat4& modelViewTransform, uint32_t flags);

    GLProgramState* getGLProgramState() const { return _glProgramState; }
    BlendFunc getBlendType() const { return _blendType; }
    unsigned int getTextureID() const { return _textureID; }
    const V3F_C4B_T2F_Quad* getQuads() const { return _quads; }
    ssize_t getQuadCount() const { return _quadCount; }

private:
    GLProgramState* _glProgramState = nullptr;
    BlendFunc _blendType = BlendFunc::DISABLE;
    unsigned int _textureID = 0;
    const V3F_C4B_T2F_Quad* _quads = nullptr;
    ssize_t _quadCount = 0;
};

} // namespace cocos2d
