#pragma once

// How a frame's drawing flows:
//
//  1. Director::drawScene visits the scene. Each node's draw() fills a command
//     it owns (TrianglesCommand, QuadCommand, CustomCommand, GroupCommand,
//     BatchCommand, PrimitiveCommand) and hands it to addCommand. Commands are
//     not copied: they and the data they point at live until render() returns.
//  2. addCommand puts the command into the render queue on top of the group
//     stack (queue 0, the main queue, unless a GroupCommand's queue was
//     pushed with pushGroup). A queue keeps three parts by global Z:
//     negative, zero and positive. render() sorts the negative and positive
//     parts by global Z, stably, so equal Z keeps the order of recording,
//     which is the scene's local-Z visiting order.
//  3. render() walks queue 0 in order: negative, zero, positive.
//     - Triangles and quads are transformed to world space on the CPU into
//       the frame's one vertex and index buffer; consecutive commands of
//       the same material (program state + texture + blend) become one draw
//       call. The buffer grows as the frame needs.
//     - Any other command first flushes the pending batch (draws it), then
//       runs: a custom command calls its function, a group command walks its
//       own queue at this place, batch and primitive commands draw their
//       vertices at once with their transform as the model-view uniform.
//  4. The counters (draw calls, vertices) describe the last frame.
//
// Without GL (the null back end) everything above happens except the GL
// calls, so counters and command order stay observable.

#include <cstddef>
#include <vector>

#include "engine/base/Types.h"
#include "engine/math/Geometry.h"
#include "engine/math/Mat4.h"
#include "engine/renderer/GLStateCache.h"
#include "engine/renderer/TrianglesCommand.h"
#include "engine/renderer/VertexTypes.h"

namespace cocos2d {

class RenderCommand;
class GLProgramState;

// The commands of one queue, in three parts by global Z.
class RenderQueue
{
public:
    enum QUEUE_GROUP
    {
        GLOBALZ_NEG = 0,
        GLOBALZ_ZERO = 1,
        GLOBALZ_POS = 2,
        QUEUE_COUNT = 3,
    };

    void push_back(RenderCommand* command);
    ssize_t size() const;
    // Orders the negative and positive parts by global Z (stable).
    void sort();
    RenderCommand* operator[](ssize_t index) const;
    void clear();
    const std::vector<RenderCommand*>& getSubQueue(QUEUE_GROUP group) const { return _commands[group]; }
    ssize_t getSubQueueSize(QUEUE_GROUP group) const { return static_cast<ssize_t>(_commands[group].size()); }

private:
    std::vector<RenderCommand*> _commands[QUEUE_COUNT];
};

class Renderer
{
public:
    // The most vertices one draw call takes (16-bit indices).
    static constexpr ssize_t VBO_SIZE = 65536;

    Renderer();
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // The command must stay alive until render() returns.
    void addCommand(RenderCommand* command);
    void addCommand(RenderCommand* command, int renderQueue);
    void pushGroup(int renderQueueID);
    void popGroup();
    // A new queue id (from the ids GroupCommand takes too).
    int createRenderQueue();

    // Sets the GL state a frame starts from and clears colour, depth and stencil.
    void beginFrame(const Color4F& clearColor);
    // Draws the recorded commands; commands recorded while it runs wait for
    // the next frame.
    void render();
    // Drops the commands recorded so far.
    void clear();

    // Counters of the last render().
    ssize_t getDrawnBatches() const { return _drawnBatches; }
    ssize_t getDrawnVertices() const { return _drawnVertices; }
    void addDrawnBatches(ssize_t number) { _drawnBatches += number; }
    void addDrawnVertices(ssize_t number) { _drawnVertices += number; }
    void clearDrawStats();

    // Draws vertices now (from a custom command's function), after the
    // pending batch, with `mv` as the model-view uniform; counted like any draw.
    void drawVertices(GLProgramState* state, unsigned int textureID, BlendFunc blend, const Mat4& mv,
                      PrimitiveType mode,
                      const V3F_C4B_T2F* verts, ssize_t vertCount, const unsigned short* indices = nullptr,
                      ssize_t indexCount = 0);

    // Whether a box of `size` at `transform` reaches the visible area.
    bool checkVisibility(const Mat4& transform, const Size& size);

    // Commands recorded for the frame in progress.
    size_t getPendingCommandCount() const;
    // Commands the last render() ran, in execution order.
    const std::vector<const RenderCommand*>& getLastFrameCommands() const { return _lastFrame; }
    unsigned int getRenderedFrameCount() const { return _frames; }

private:
    struct Batch
    {
        RenderMaterial material;
        size_t firstIndex;
        size_t indexCount;
    };

    RenderQueue& queueFor(int id);
    void visitRenderQueue(const RenderQueue& queue);
    void processRenderCommand(RenderCommand* command);
    void appendTriangles(const TrianglesCommand& command);
    void flush();
    bool ensureBuffers();
    void uploadVertices(const V3F_C4B_T2F* verts, size_t vertCount, const unsigned short* indices, size_t indexCount);
    void applyMaterial(const RenderMaterial& material, const Mat4& mv);

    std::vector<RenderQueue> _renderGroups;   // recording
    std::vector<RenderQueue> _renderingGroups; // being rendered
    std::vector<int> _commandGroupStack;

    std::vector<V3F_C4B_T2F> _verts;      // grown as frames need, never shrunk
    std::vector<unsigned short> _indices;
    size_t _vertCount = 0;                // filled by the pending batch
    size_t _indexCount = 0;
    std::vector<unsigned short> _quadIndices; // for batch commands
    std::vector<Batch> _batches;
    unsigned int _buffers[2] = {0, 0}; // vertices, indices
    bool _buffersMade = false;

    ssize_t _drawnBatches = 0;
    ssize_t _drawnVertices = 0;
    std::vector<const RenderCommand*> _lastFrame;
    unsigned int _frames = 0;
};

} // namespace cocos2d
