/*
 * Records draw commands into queues, then replays them as OpenGL draws, joining neighbouring
 * triangle commands into shared buffers. Two sets of queues trade places at the start of render(),
 * so recording and replay never touch the same vectors. Replay passes each command through
 * processRenderCommand(), which either adds to the pending batch or flushes it first, and this
 * keeps the draws in command order. The pending batch is _verts, _indices, their two counts and
 * _batches: appendTriangles() fills them together and flush() empties them together. Immediate
 * draws share the same two GL buffers through uploadVertices().
 */
#include "engine/renderer/Renderer.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstddef>

#include "engine/renderer/RendererServices.h"
#include "engine/base/Log.h"
#include "engine/renderer/BatchCommand.h"
#include "engine/renderer/CustomCommand.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLDevice.h"
#include "engine/renderer/GLProgramState.h"
#include "engine/renderer/GroupCommand.h"
#include "engine/renderer/PrimitiveCommand.h"
#include "engine/renderer/QuadCommand.h"

namespace cocos2d {

// --- RenderQueue ----------------------------------------------------------------------

void RenderQueue::push_back(RenderCommand* command)
{
    // Both comparisons are false for zero and for NaN, so either lands in the zero part, which
    // sort() leaves alone. A NaN can therefore not upset the ordering in the other two.
    const float z = command->getGlobalOrder();
    _commands[z < 0 ? GLOBALZ_NEG : (z > 0 ? GLOBALZ_POS : GLOBALZ_ZERO)].push_back(command);
}

ssize_t RenderQueue::size() const
{
    return static_cast<ssize_t>(_commands[0].size() + _commands[1].size() + _commands[2].size());
}

void RenderQueue::sort()
{
    // The zero part needs no sorting: its commands stay in the order they were pushed.
    const auto byZ = [](const RenderCommand* a, const RenderCommand* b) {
        return a->getGlobalOrder() < b->getGlobalOrder();
    };
    std::stable_sort(_commands[GLOBALZ_NEG].begin(), _commands[GLOBALZ_NEG].end(), byZ);
    std::stable_sort(_commands[GLOBALZ_POS].begin(), _commands[GLOBALZ_POS].end(), byZ);
}

RenderCommand* RenderQueue::operator[](ssize_t index) const
{
    // Treats the three parts as one list, taking off each part's size as it passes it. With parts
    // of 2, 3 and 1 commands, index 4 becomes 2 in the zero part, its last command; index 6 runs
    // off the end and gives null.
    for (const auto& part : _commands) {
        if (index < static_cast<ssize_t>(part.size()))
            return part[static_cast<size_t>(index)];
        index -= static_cast<ssize_t>(part.size());
    }
    return nullptr;
}

void RenderQueue::clear()
{
    for (auto& part : _commands)
        part.clear();
}

// --- Renderer ----------------------------------------------------------------------------

namespace {

bool isLineMode(PrimitiveType mode)
{
    return mode == PrimitiveType::Lines || mode == PrimitiveType::LineStrip || mode == PrimitiveType::LineLoop;
}

// Six indices for every four vertices, the ratio of quads: 65536 * 6 / 4 = 98304. A pending batch
// is held to this and to VBO_SIZE vertices.
constexpr ssize_t kMaxIndices = Renderer::VBO_SIZE * 6 / 4;
} // namespace

Renderer::Renderer() : _renderGroups(1), _commandGroupStack{0}
{
}

Renderer::~Renderer()
{
    // The state cache ignores deletions without GL.
    if (_buffersMade) {
        GL::deleteBuffer(_buffers[0]);
        GL::deleteBuffer(_buffers[1]);
    }
}

// Finds a recording queue, growing the list up to the id; negative ids fall back to the main
// queue. Growing may move the queues, so the reference is good only until the next call that can
// grow the list.
RenderQueue& Renderer::queueFor(int id)
{
    if (id < 0)
        id = 0;
    if (static_cast<size_t>(id) >= _renderGroups.size())
        _renderGroups.resize(static_cast<size_t>(id) + 1);
    return _renderGroups[static_cast<size_t>(id)];
}

void Renderer::addCommand(RenderCommand* command)
{
    addCommand(command, _commandGroupStack.back());
}

void Renderer::addCommand(RenderCommand* command, int renderQueue)
{
    if (command)
        queueFor(renderQueue).push_back(command);
}

void Renderer::pushGroup(int renderQueueID)
{
    // Makes the queue even if nothing is recorded into it, so a group command naming this id finds
    // it in range at render time.
    queueFor(renderQueueID);
    _commandGroupStack.push_back(renderQueueID);
}

void Renderer::popGroup()
{
    // The main queue stays at the bottom.
    if (_commandGroupStack.size() > 1)
        _commandGroupStack.pop_back();
}

int Renderer::createRenderQueue()
{
    const int id = GroupCommandManager::acquireGroupID();
    queueFor(id);
    return id;
}

size_t Renderer::getPendingCommandCount() const
{
    // Counts the recording side. Called from a command during render(), it gives what already
    // waits for the next frame, not what is left of this one.
    size_t count = 0;
    for (const RenderQueue& queue : _renderGroups)
        count += static_cast<size_t>(queue.size());
    return count;
}

void Renderer::clear()
{
    // Empties the queues but keeps their number, so ids given out earlier still have a queue.
    // Groups still pushed are forgotten, and recording returns to the main queue.
    for (RenderQueue& queue : _renderGroups)
        queue.clear();
    _commandGroupStack.assign(1, 0);
}

void Renderer::clearDrawStats()
{
    _drawnBatches = 0;
    _drawnVertices = 0;
}

void Renderer::beginFrame(const Color4F& clearColor)
{
    // The scissor test and the write masks also limit what a clear touches, so they are reset
    // before it. A mask left closed by the last frame would otherwise keep old contents in its
    // buffer.
    GLDevice& device = GL::device();
    device.disable(Capability::DepthTest);
    device.disable(Capability::ScissorTest);
    device.depthMask(true);
    device.stencilMask(0xFF);
    device.colorMask(true, true, true, true);
    device.clearColor(clearColor.r, clearColor.g, clearColor.b, clearColor.a);
    device.clearDepth(1.0f);
    device.clearStencil(0);
    device.clear(ClearBuffer::COLOR | ClearBuffer::DEPTH | ClearBuffer::STENCIL);
}

void Renderer::render()
{
    clearDrawStats();
    _lastFrame.clear();
    // Commands recorded while rendering go to the fresh queues (next frame).
    _renderingGroups.swap(_renderGroups);
    // The queues swapped in were emptied by the previous render(). They are matched to the number
    // being drawn, so the ids known so far stay valid for recording.
    _renderGroups.resize(_renderingGroups.size());
    // A group pushed and not popped does not carry over into the next frame's recording.
    _commandGroupStack.assign(1, 0);
    for (RenderQueue& queue : _renderingGroups)
        queue.sort();
    // The other queues are reached through group commands. One that no executed group command
    // names is not drawn, though it is emptied below with the rest.
    visitRenderQueue(_renderingGroups[0]);
    // Triangles at the end of the walk have no later command to push them out.
    flush();
    for (RenderQueue& queue : _renderingGroups)
        queue.clear();
    // Counted last, so a command that reads the frame count while it runs still sees the number of
    // finished renders.
    ++_frames;
}

void Renderer::visitRenderQueue(const RenderQueue& queue)
{
    for (int part = 0; part < RenderQueue::QUEUE_COUNT; ++part)
        for (RenderCommand* command : queue.getSubQueue(static_cast<RenderQueue::QUEUE_GROUP>(part)))
            processRenderCommand(command);
}

void Renderer::processRenderCommand(RenderCommand* command)
{
    _lastFrame.push_back(command);
    const RenderCommand::Type type = command->getType();
    // Both types are read as TrianglesCommand, so a command that reports either must derive from
    // it. These are the only types that leave the batch pending.
    if (type == RenderCommand::Type::TRIANGLES_COMMAND || type == RenderCommand::Type::QUAD_COMMAND) {
        appendTriangles(*static_cast<TrianglesCommand*>(command));
        return;
    }
    // Everything recorded earlier must reach GL before this command draws or changes state, or it
    // would appear on top of, or be affected by, something that comes after it.
    flush();
    switch (type) {
    case RenderCommand::Type::CUSTOM_COMMAND:
        static_cast<CustomCommand*>(command)->execute();
        break;
    case RenderCommand::Type::GROUP_COMMAND: {
        const int id = static_cast<GroupCommand*>(command)->getRenderQueueID();
        // Id 0 is refused because the main queue is already being walked. No flush follows the
        // group, so triangles at its end can share a batch with those after it.
        if (id > 0 && static_cast<size_t>(id) < _renderingGroups.size())
            visitRenderQueue(_renderingGroups[static_cast<size_t>(id)]);
        break;
    }
    case RenderCommand::Type::BATCH_COMMAND: {
        auto* batch = static_cast<BatchCommand*>(command);
        // Four vertices and six indices per quad, in pieces the 16-bit indices reach.
        const ssize_t maxQuads = VBO_SIZE / 4;
        // At most 16384 quads go into one draw, since 16384 * 4 is the 65536 vertices a 16-bit
        // index can tell apart. 20000 quads become draws of 16384 and 3616, each with indices
        // starting again from 0.
        for (ssize_t first = 0; first < batch->getQuadCount(); first += maxQuads) {
            const ssize_t count = std::min(maxQuads, batch->getQuadCount() - first);
            appendQuadIndices(&_quadIndices, static_cast<size_t>(count));
            drawVertices(batch->getGLProgramState(), batch->getTextureID(), batch->getBlendType(), batch->getModelView(),
                         PrimitiveType::Triangles, reinterpret_cast<const V3F_C4B_T2F*>(batch->getQuads() + first),
                         count * 4, _quadIndices.data(), count * 6);
        }
        break;
    }
    case RenderCommand::Type::PRIMITIVE_COMMAND: {
        auto* primitive = static_cast<PrimitiveCommand*>(command);
        if (primitive->getVertexCount() > VBO_SIZE) {
            log("-----Renderer: a primitive of %lld vertices is over the limit----",
                static_cast<long long>(primitive->getVertexCount()));
            break;
        }
        // Width matters to line modes alone; zero, negative and default widths leave the GL state
        // untouched. The pending batch is already drawn, so the change reaches this primitive
        // only, and the width goes back to 1 right after.
        const bool wideLines = isLineMode(primitive->getPrimitiveType()) && primitive->getLineWidth() != 1.0f &&
                               primitive->getLineWidth() > 0;
        if (wideLines)
            GL::device().lineWidth(primitive->getLineWidth());
        drawVertices(primitive->getGLProgramState(), primitive->getTextureID(), primitive->getBlendType(),
                   primitive->getModelView(), primitive->getPrimitiveType(), primitive->getVertices(),
                   primitive->getVertexCount(), primitive->getIndices(), primitive->getIndexCount());
        if (wideLines)
            GL::device().lineWidth(1.0f);
        break;
    }
    default:
        break;
    }
}

// Copies one command into the pending batch, moving its vertices to world space and its indices to
// where those vertices land. For example, two commands of 4 vertices and 6 indices with equal
// materials give bases 0 and 4; local index 2 of the second becomes 6, and one batch of 12 indices
// draws both.
void Renderer::appendTriangles(const TrianglesCommand& command)
{
    const ssize_t vertCount = command.getVertexCount();
    const ssize_t indexCount = command.getIndexCount();
    if (vertCount <= 0 || indexCount <= 0 || !command.getVertices() || !command.getIndices())
        return;
    if (vertCount > VBO_SIZE || indexCount > kMaxIndices) {
        log("-----Renderer: a command of %lld vertices is over the limit----", static_cast<long long>(vertCount));
        return;
    }
    // Must come before the base is taken, as flush() sets the counts back to 0. It also keeps base
    // plus local index at 65535 or less, so the narrowing below loses nothing.
    if (static_cast<ssize_t>(_vertCount) + vertCount > VBO_SIZE ||
        static_cast<ssize_t>(_indexCount) + indexCount > kMaxIndices)
        flush();

    // The buffers only grow; their sizes are capacities, the counts say what the frame filled.
    const size_t base = _vertCount;
    _vertCount += static_cast<size_t>(vertCount);
    // Doubling keeps the number of reallocations low while a scene grows.
    if (_verts.size() < _vertCount)
        _verts.resize(std::max(_vertCount, _verts.size() * 2));
    // The matrix is stored by columns, with the translation in elements 12 to 14. The bottom row
    // is not used: points are taken to have w = 1.
    const float* m = command.getModelView().m;
    const V3F_C4B_T2F* in = command.getVertices();
    V3F_C4B_T2F* out = &_verts[base];
    for (ssize_t i = 0; i < vertCount; ++i) {
        const Vec3& v = in[i].vertices;
        out[i].vertices.set(m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12], m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13],
                            m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14]);
        out[i].colors = in[i].colors;
        out[i].texCoords = in[i].texCoords;
    }

    const size_t firstIndex = _indexCount;
    _indexCount += static_cast<size_t>(indexCount);
    if (_indices.size() < _indexCount)
        _indices.resize(std::max(_indexCount, _indices.size() * 2));
    const unsigned short* indices = command.getIndices();
    unsigned short* indexOut = &_indices[firstIndex];
    for (ssize_t i = 0; i < indexCount; ++i) {
        // An index past the command's vertices would read another command's; clamp it.
        const unsigned short local = indices[i] < vertCount ? indices[i] : 0;
        indexOut[i] = static_cast<unsigned short>(base + local);
    }

    // Only the latest batch is compared. Joining an earlier one would draw this command before
    // those in between, and its indices would not be contiguous.
    if (!_batches.empty() && _batches.back().material == command.getMaterial())
        _batches.back().indexCount += static_cast<size_t>(indexCount);
    else
        _batches.push_back(Batch{command.getMaterial(), firstIndex, static_cast<size_t>(indexCount)});
}

bool Renderer::ensureBuffers()
{
    // The GL buffers are made at the first real draw, so constructing a Renderer calls no GL.
    // False tells the callers to skip their GL calls, not that something failed.
    GLDevice& device = GL::device();
    if (!device.drawsPixels())
        return false; // the null back end draws nothing
    if (!_buffersMade) {
        _buffers[0] = device.genBuffer();
        _buffers[1] = device.genBuffer();
        _buffersMade = true;
    }
    return true;
}

void Renderer::uploadVertices(const V3F_C4B_T2F* verts, size_t vertCount, const unsigned short* indices,
                              size_t indexCount)
{
    // The attribute pointers below take their buffer from this binding and are byte offsets into
    // it, so the bind has to come first.
    GL::bindArrayBuffer(_buffers[0]);
    // A fresh store each time lets GL keep drawing from the previous one.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(sizeof(V3F_C4B_T2F) * vertCount), verts, GL_STREAM_DRAW);
    if (indices) {
        GL::bindElementArrayBuffer(_buffers[1]);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(sizeof(unsigned short) * indexCount), indices,
                     GL_STREAM_DRAW);
    }
    // Colours are four bytes that GL scales from 0..255 to 0..1; positions and texture coordinates
    // are passed as plain floats.
    GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_POS_COLOR_TEX);
    constexpr GLsizei stride = sizeof(V3F_C4B_T2F);
    glVertexAttribPointer(VERTEX_ATTRIB_POSITION, 3, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const GLvoid*>(offsetof(V3F_C4B_T2F, vertices)));
    glVertexAttribPointer(VERTEX_ATTRIB_COLOR, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          reinterpret_cast<const GLvoid*>(offsetof(V3F_C4B_T2F, colors)));
    glVertexAttribPointer(VERTEX_ATTRIB_TEX_COORD, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const GLvoid*>(offsetof(V3F_C4B_T2F, texCoords)));
}

void Renderer::applyMaterial(const RenderMaterial& material, const Mat4& mv)
{
    material.programState->applyGLProgram(mv);
    material.programState->applyUniforms();
    GL::bindTexture2D(material.textureID);
    GL::blendFunc(material.blendType.src, material.blendType.dst);
}

void Renderer::flush()
{
    // Vertices are never pending without a batch, because appendTriangles() adds both or neither.
    // Repeated flushes therefore cost nothing.
    if (_batches.empty())
        return;
    _drawnVertices += static_cast<ssize_t>(_vertCount);
    if (ensureBuffers()) {
        uploadVertices(_verts.data(), _vertCount, _indices.data(), _indexCount);
        for (const Batch& batch : _batches) {
            // Commands without a program state still take part in batching and in the vertex
            // count, but they are neither drawn nor counted as draws.
            if (!batch.material.programState)
                continue;
            // The vertices are in world space already, so the model-view is the identity; a
            // command's own matrix here would apply its transform twice.
            applyMaterial(batch.material, Mat4::IDENTITY);
            glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(batch.indexCount), GL_UNSIGNED_SHORT,
                           reinterpret_cast<const GLvoid*>(batch.firstIndex * sizeof(unsigned short)));
            ++_drawnBatches;
        }
    } else {
        for (const Batch& batch : _batches)
            if (batch.material.programState)
                ++_drawnBatches;
    }
    _vertCount = 0;
    _indexCount = 0;
    _batches.clear();
}

void Renderer::drawVertices(GLProgramState* state, GLuint textureID, BlendFunc blend, const Mat4& mv,
                            PrimitiveType mode,
                          const V3F_C4B_T2F* verts, ssize_t vertCount, const unsigned short* indices,
                          ssize_t indexCount)
{
    // Comes before the checks, so the pending batch is drawn even when this call is then turned
    // down.
    flush();
    if (!state || !verts || vertCount <= 0 || vertCount > VBO_SIZE)
        return;
    // GL would read past the vertices for an index beyond them.
    for (ssize_t i = 0; indices && i < indexCount; ++i)
        if (indices[i] >= vertCount) {
            log("-----Renderer: index %u is past the %lld vertices; nothing drawn----", indices[i],
                static_cast<long long>(vertCount));
            return;
        }
    // Counted after the checks and before the GL test: refused draws leave the counters alone,
    // while the null back end still counts.
    ++_drawnBatches;
    _drawnVertices += vertCount;
    if (!ensureBuffers())
        return;
    uploadVertices(verts, static_cast<size_t>(vertCount), indices, static_cast<size_t>(indexCount));
    applyMaterial(RenderMaterial{state, textureID, blend}, mv);
    // The null pointer means offset 0 in the element buffer just filled. Without indices, or with
    // a count of 0, the vertices are drawn in array order.
    if (indices && indexCount > 0)
        glDrawElements(static_cast<GLenum>(mode), static_cast<GLsizei>(indexCount), GL_UNSIGNED_SHORT, nullptr);
    else
        glDrawArrays(static_cast<GLenum>(mode), 0, static_cast<GLsizei>(vertCount));
}

// Transforms the four corners and compares their upright bounding box with the visible area. A
// rotated box can thus pass when just its bounds overlap. Touching edges count as visible: a box
// spanning x from -100 to 0 passes when the area starts at 0.
bool Renderer::checkVisibility(const Mat4& transform, const Size& size)
{
    const Vec2 origin = services::visibleOrigin();
    const Size visible = services::visibleSize();
    float minX = 0, maxX = 0, minY = 0, maxY = 0;
    const float xs[] = {0.0f, size.width}, ys[] = {0.0f, size.height};
    bool first = true;
    for (float x : xs)
        for (float y : ys) {
            const float* m = transform.m;
            const float wx = m[0] * x + m[4] * y + m[12];
            const float wy = m[1] * x + m[5] * y + m[13];
            // The first corner seeds all four bounds. Starting from 0 would stretch the box to the
            // world origin.
            minX = first ? wx : std::min(minX, wx);
            maxX = first ? wx : std::max(maxX, wx);
            minY = first ? wy : std::min(minY, wy);
            maxY = first ? wy : std::max(maxY, wy);
            first = false;
        }
    return maxX >= origin.x && minX <= origin.x + visible.width && maxY >= origin.y &&
           minY <= origin.y + visible.height;
}

} // namespace cocos2d
