#pragma once

#include <vector>

#include "engine/renderer/TrianglesCommand.h"

namespace cocos2d {

// Extends `indices` to two triangles for each of `quadCount` quads laid out
// one after another (corners tl, bl, tr, br).
void appendQuadIndices(std::vector<unsigned short>* indices, size_t quadCount);

// Quads (sprites) as two triangles each; batched like any triangles. The
// quads must stay alive until the frame is rendered.
class QuadCommand : public TrianglesCommand
{
public:
    QuadCommand() { _type = Type::QUAD_COMMAND; }

    // At most 16384 quads per command (16-bit indices).
    void init(float globalOrder, unsigned int textureID, GLProgramState* programState, BlendFunc blendType,
              V3F_C4B_T2F_Quad* quads, ssize_t quadCount, const Mat4& mv, uint32_t flags);

    const V3F_C4B_T2F_Quad* getQuads() const { return reinterpret_cast<const V3F_C4B_T2F_Quad*>(_triangles.verts); }
    ssize_t getQuadCount() const { return _triangles.vertCount / 4; }

private:
    std::vector<unsigned short> _indices; // two triangles per quad
};

} // namespace cocos2d
