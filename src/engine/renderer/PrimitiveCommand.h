#pragma once

#include "engine/base/Types.h"
#include "engine/renderer/GLStateCache.h"
#include "engine/renderer/RenderCommand.h"
#include "engine/renderer/VertexTypes.h"

namespace cocos2d {

class GLProgramState;

// Vertices drawn as GL primitives of one kind (points, lines, strips, fans,
// triangles), optionally indexed, with the model-view as a uniform. Breaks
// automatic batching around it. The data must stay alive until the frame is
// rendered.
class PrimitiveCommand : public RenderCommand
{
public:
    PrimitiveCommand() { _type = Type::PRIMITIVE_COMMAND; }

    // `indices` may be null (then the vertices are drawn in order).
    void init(float globalOrder, unsigned int textureID, GLProgramState* programState, BlendFunc blendType,
              PrimitiveType primitiveType, const V3F_C4B_T2F* verts, ssize_t vertCount, const unsigned short* indices,
              ssize_t indexCount, const Mat4& mv, uint32_t flags);

    unsigned int getTextureID() const { return _textureID; }
    GLProgramState* getGLProgramState() const { return _glProgramState; }
    BlendFunc getBlendType() const { return _blendType; }
    PrimitiveType getPrimitiveType() const { return _primitiveType; }
    const V3F_C4B_T2F* getVertices() const { return _verts; }
    ssize_t getVertexCount() const { return _vertCount; }
    const unsigned short* getIndices() const { return _indices; }
    ssize_t getIndexCount() const { return _indexCount; }
    // Lines are drawn this many pixels wide (GL clamps to what it can); init
    // sets it back to 1.
    void setLineWidth(float width) { _lineWidth = width; }
    float getLineWidth() const { return _lineWidth; }

private:
    unsigned int _textureID = 0;
    GLProgramState* _glProgramState = nullptr;
    BlendFunc _blendType = BlendFunc::DISABLE;
    PrimitiveType _primitiveType = PrimitiveType::Triangles;
    const V3F_C4B_T2F* _verts = nullptr;
    ssize_t _vertCount = 0;
    const unsigned short* _indices = nullptr;
    ssize_t _indexCount = 0;
    float _lineWidth = 1.0f;
};

} // namespace cocos2d
