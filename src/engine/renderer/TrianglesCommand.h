#pragma once

#include "engine/base/Types.h"
#include "engine/renderer/GLStateCache.h"
#include "engine/renderer/RenderCommand.h"
#include "engine/renderer/VertexTypes.h"

namespace cocos2d {

class GLProgramState;

// What a batch is drawn with. Consecutive triangle commands with the same
// material are drawn together in one call.
struct RenderMaterial
{
    GLProgramState* programState = nullptr;
    unsigned int textureID = 0;
    BlendFunc blendType = BlendFunc::DISABLE;

    bool operator==(const RenderMaterial& o) const
    {
        return programState == o.programState && textureID == o.textureID && blendType == o.blendType;
    }
    bool operator!=(const RenderMaterial& o) const { return !(*this == o); }
};

// Triangles in model space with the transform to world space. The renderer
// transforms the vertices on the CPU into its frame buffer and draws runs of
// equal material with one call, the program seeing world positions (its
// CC_MVMatrix is the identity). The vertices and indices must stay alive
// until the frame is rendered; the command does not copy them.
class TrianglesCommand : public RenderCommand
{
public:
    struct Triangles
    {
        V3F_C4B_T2F* verts = nullptr;
        unsigned short* indices = nullptr;
        ssize_t vertCount = 0;
        ssize_t indexCount = 0;
    };

    TrianglesCommand() { _type = Type::TRIANGLES_COMMAND; }

    void init(float globalOrder, unsigned int textureID, GLProgramState* programState, BlendFunc blendType,
              const Triangles& triangles, const Mat4& mv, uint32_t flags);

    const RenderMaterial& getMaterial() const { return _material; }
    unsigned int getTextureID() const { return _material.textureID; }
    GLProgramState* getGLProgramState() const { return _material.programState; }
    BlendFunc getBlendType() const { return _material.blendType; }
    const Triangles& getTriangles() const { return _triangles; }
    const V3F_C4B_T2F* getVertices() const { return _triangles.verts; }
    ssize_t getVertexCount() const { return _triangles.vertCount; }
    const unsigned short* getIndices() const { return _triangles.indices; }
    ssize_t getIndexCount() const { return _triangles.indexCount; }

protected:
    RenderMaterial _material;
    Triangles _triangles;
};

} // namespace cocos2d
