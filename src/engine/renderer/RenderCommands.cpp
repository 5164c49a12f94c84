/*
 * Fills the command objects that describe a frame's drawing and manages the ids of group queues.
 * Each init stores the common part through RenderCommand::init, then its own material and
 * geometry, clamping negative counts to zero where it takes them. Geometry is kept by pointer, not
 * copied. Group ids come from a mutex-guarded free list, held by a GroupCommand from construction
 * to destruction.
 */
#include <algorithm>

#include <epoxy/gl.h>
#include <mutex>
#include <vector>

#include "engine/renderer/BatchCommand.h"
#include "engine/renderer/GroupCommand.h"
#include "engine/renderer/PrimitiveCommand.h"
#include "engine/renderer/QuadCommand.h"
#include "engine/renderer/TrianglesCommand.h"

namespace cocos2d {

void RenderCommand::init(float globalZOrder, const Mat4& modelViewTransform, uint32_t flags)
{
    _globalOrder = globalZOrder;
    _mv = modelViewTransform;
    _flags = flags;
}

void TrianglesCommand::init(float globalOrder, GLuint textureID, GLProgramState* glProgramState,
                            BlendFunc blendType, const Triangles& triangles, const Mat4& mv, uint32_t flags)
{
    RenderCommand::init(globalOrder, mv, flags);
    _material.programState = glProgramState;
    _material.textureID = textureID;
    _material.blendType = blendType;
    _triangles = triangles;
    // Whole triangles only.
    _triangles.indexCount -= _triangles.indexCount % 3;
}

void appendQuadIndices(std::vector<unsigned short>* indices, size_t quadCount)
{
    // Triangles (tl, bl, tr) and (br, tr, bl).
    static const unsigned short pattern[] = {0, 1, 2, 3, 2, 1};
    // Starts after the quads already indexed, so the vector only grows and a repeated call with
    // the same count adds nothing. It must therefore hold whole groups of six, counted from quad
    // 0. Quad 1 adds 4, 5, 6, 7, 6, 5.
    for (size_t quad = indices->size() / 6; quad < quadCount; ++quad)
        for (unsigned short corner : pattern)
            indices->push_back(static_cast<unsigned short>(quad * 4 + corner));
}

void QuadCommand::init(float globalOrder, GLuint textureID, GLProgramState* glProgramState, BlendFunc blendType,
                       V3F_C4B_T2F_Quad* quads, ssize_t quadCount, const Mat4& mv, uint32_t flags)
{
    // The last quad, 16383, ends at index 16383 * 4 + 3 = 65535, the largest an unsigned short
    // holds. Quads beyond the limit are not drawn.
    constexpr ssize_t kMaxQuads = 65536 / 4;
    quadCount = std::max<ssize_t>(0, std::min(quadCount, kMaxQuads));
    appendQuadIndices(&_indices, static_cast<size_t>(quadCount));
    Triangles triangles;
    triangles.verts = reinterpret_cast<V3F_C4B_T2F*>(quads);
    triangles.vertCount = quadCount * 4;
    // Taken after appendQuadIndices, whose push_back may move the storage. The pointer leads into
    // this command's own vector, so the command must outlive the drawing that uses it.
    triangles.indices = _indices.data();
    // Comes from the count and not from the vector's size, which may still cover more quads from
    // an earlier init.
    triangles.indexCount = quadCount * 6;
    TrianglesCommand::init(globalOrder, textureID, glProgramState, blendType, triangles, mv, flags);
}

void BatchCommand::init(float globalOrder, GLProgramState* glProgramState, BlendFunc blendType, GLuint textureID,
                        const V3F_C4B_T2F_Quad* quads, ssize_t quadCount, const Mat4& modelViewTransform,
                        uint32_t flags)
{
    RenderCommand::init(globalOrder, modelViewTransform, flags);
    _glProgramState = glProgramState;
    _blendType = blendType;
    _textureID = textureID;
    _quads = quads;
    _quadCount = std::max<ssize_t>(0, quadCount);
}

void PrimitiveCommand::init(float globalOrder, GLuint textureID, GLProgramState* glProgramState, BlendFunc blendType,
                            PrimitiveType primitiveType, const V3F_C4B_T2F* verts, ssize_t vertCount,
                            const unsigned short* indices, ssize_t indexCount, const Mat4& mv, uint32_t flags)
{
    // setLineWidth has to follow init, or its width is lost.
    _lineWidth = 1.0f;
    RenderCommand::init(globalOrder, mv, flags);
    _textureID = textureID;
    _glProgramState = glProgramState;
    _blendType = blendType;
    _primitiveType = primitiveType;
    _verts = verts;
    _vertCount = std::max<ssize_t>(0, vertCount);
    _indices = indices;
    // Without indices the count is forced to 0, whatever the caller passed.
    _indexCount = indices ? std::max<ssize_t>(0, indexCount) : 0;
}

// --- group ids ------------------------------------------------------------------------

namespace {
std::mutex g_groupMutex;
std::vector<int> g_freeGroupIDs;
int g_nextGroupID = 1; // 0 is the main queue
} // namespace

int GroupCommandManager::acquireGroupID()
{
    std::lock_guard<std::mutex> lock(g_groupMutex);
    if (!g_freeGroupIDs.empty()) {
        // The id released last is reused first; the counter grows only when no freed id is left.
        const int id = g_freeGroupIDs.back();
        g_freeGroupIDs.pop_back();
        return id;
    }
    return g_nextGroupID++;
}

void GroupCommandManager::releaseGroupID(int groupID)
{
    // Keeps 0, the main queue, out of the free list. The list isn't searched for duplicates, so an
    // id must be released only once per acquire.
    if (groupID <= 0)
        return;
    std::lock_guard<std::mutex> lock(g_groupMutex);
    g_freeGroupIDs.push_back(groupID);
}

// The id stays the same through every init, and since the class can't be copied, one object alone
// gives it back.
GroupCommand::GroupCommand() : _renderQueueID(GroupCommandManager::acquireGroupID())
{
    _type = Type::GROUP_COMMAND;
}

GroupCommand::~GroupCommand()
{
    GroupCommandManager::releaseGroupID(_renderQueueID);
}

void GroupCommand::init(float globalOrder)
{
    RenderCommand::init(globalOrder, Mat4::IDENTITY, 0);
}

} // namespace cocos2d
