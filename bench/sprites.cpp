// 10 000 sprites of one atlas moving every frame: the scene's visit,
// transforms, batching and drawing (as loose sprites the renderer batches,
// and in a SpriteBatchNode), against the same moved quads written and drawn
// by a hand-written loop of GL calls in the same run. Frames per second are
// the "fps" counters; the ratios compare times per frame.
#include <epoxy/gl.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "BenchGL.h"
#include "BenchRatios.h"
#include "engine/2d/Director.h"
#include "engine/cocos2d.h"
#include "engine/platform/GLContext.h"

using namespace cocos2d;

namespace {

// Each quad has four vertices, so 10 000 sprites use 40 000. The hand-written loop keeps its
// indices in unsigned short, which ends at 65 535, so a count above 16 384 would wrap them and
// needs a wider index type.
constexpr int kSprites = 10000;
constexpr int kWidth = 480, kHeight = 320;
constexpr int kTile = 8;

struct World
{
    Texture2D* atlas = nullptr; // 32 x 32: sixteen 8 x 8 tiles
    std::vector<Vec2> starts;
};

// The world is built on the first call and shared by all three benchmarks, so they use the same
// atlas and the same starting points. The view is set before the texture is made because the
// upload needs a GL context.
World& world()
{
    static World* made = [] {
        auto* w = new World();
        Director* director = Director::getInstance();
        director->setOpenGLView(GLViewImpl::createWithRect("bench", Rect(0, 0, kWidth, kHeight)));
        director->setProjection(Director::Projection::_2D);
        std::vector<unsigned char> pixels(32 * 32 * 4);
        // The cast keeps the low eight bits, giving the same pattern on every run: byte 7 is 259,
        // stored as 3.
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<unsigned char>(i * 37);
        w->atlas = new Texture2D();
        w->atlas->initWithData(pixels.data(), static_cast<ssize_t>(pixels.size()), Texture2D::PixelFormat::RGBA8888,
                               32, 32, Size(32, 32));
        // Starting points stay 8 from each edge: x runs from 8 to 471 and y from 8 to 311. Sprite
        // 100, for example, starts at (244, 92). With the wobble and half a tile added, quads span
        // at most 0 to 478 across, so none leaves the 480-wide view.
        for (int i = 0; i < kSprites; ++i)
            w->starts.emplace_back(static_cast<float>(i * 7 % (kWidth - 2 * kTile) + kTile),
                                   static_cast<float>(i * 13 % (kHeight - 2 * kTile) + kTile));
        director->getOpenGLView()->beginFrame();
        return w;
    }();
    return *made;
}

// Takes the tiles row by row and starts again after sixteen. Sprite 6 is column 2, row 1, giving
// the rectangle at (16, 8), and sprite 22 gets the same one.
Rect tileRect(int i)
{
    return Rect(static_cast<float>(i % 4 * kTile), static_cast<float>(i / 4 % 4 * kTile), kTile, kTile);
}

// Each frame every sprite moves a little, back and forth.
float wobble(long frame)
{
    // The offset climbs from -4 to 3 and then jumps back: frame 7 gives 3 and frame 8 gives -4. It
    // differs from the previous frame's every time, so each sprite really moves.
    return static_cast<float>(frame % 8) - 4.0f;
}

void runScene(benchmark::State& state, bool batched)
{
    World& w = world();
    if (!bench::haveGL(state))
        return;
    Scene* scene = Scene::create();
    // The scene is created autoreleased, so this reference keeps it for the whole run. The parent
    // holds the sprites in turn, which keeps the plain pointers in the vector valid.
    scene->retain();
    Node* parent = batched ? static_cast<Node*>(SpriteBatchNode::createWithTexture(w.atlas, kSprites))
                           : Node::create();
    scene->addChild(parent);
    std::vector<Sprite*> sprites;
    for (int i = 0; i < kSprites; ++i) {
        Sprite* sprite = Sprite::createWithTexture(w.atlas, tileRect(i));
        parent->addChild(sprite);
        sprites.push_back(sprite);
    }
    Renderer* renderer = Director::getInstance()->getRenderer();
    long frame = 0;
    for (auto _ : state) {
        const float d = wobble(frame++);
        // Moving the sprites is part of the timed frame, as rewriting the vertices is in the
        // hand-written loop.
        for (int i = 0; i < kSprites; ++i)
            sprites[i]->setPosition(w.starts[i].x + d, w.starts[i].y);
        scene->render(renderer);
        // GL may queue its commands, so without this wait the clock could stop before the drawing
        // is done. The hand-written loop waits the same way.
        glFinish();
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["draw_calls"] = static_cast<double>(renderer->getDrawnBatches());
    // Dropping our reference first lets the pool's clear free the whole tree, so the next
    // repetition starts without these sprites.
    scene->release();
    PoolManager::getInstance()->getCurrentPool()->clear();
}

void BM_MovingSprites(benchmark::State& state)
{
    runScene(state, false);
}

void BM_MovingSpritesInBatchNode(benchmark::State& state)
{
    runScene(state, true);
}

void BM_HandWrittenMovingQuads(benchmark::State& state)
{
    World& w = world();
    if (!bench::haveGL(state))
        return;
    // Model-space quads (centred, as sprites are) with their tiles' coordinates.
    std::vector<V3F_C4B_T2F_Quad> model(kSprites);
    const Color4B white(255, 255, 255, 255);
    const float h = kTile / 2.0f;
    for (int i = 0; i < kSprites; ++i) {
        const Rect r = tileRect(i);
        // Pixel edges become texture coordinates by dividing by the atlas side of 32. Tile 6 gets
        // l 0.5, rt 0.75, t 0.25 and b 0.5.
        const float l = r.getMinX() / 32, rt = r.getMaxX() / 32, t = r.getMinY() / 32, b = r.getMaxY() / 32;
        model[i].tl = {Vec3(-h, h, 0), white, {l, t}};
        model[i].bl = {Vec3(-h, -h, 0), white, {l, b}};
        model[i].tr = {Vec3(h, h, 0), white, {rt, t}};
        model[i].br = {Vec3(h, -h, 0), white, {rt, b}};
    }
    std::vector<V3F_C4B_T2F_Quad> moved(kSprites);
    std::vector<unsigned short> indices;
    for (int i = 0; i < kSprites; ++i) {
        // Vertices lie in the order tl, bl, tr, br, so each quad is two triangles sharing the bl
        // to tr diagonal. Quad 2 has base 8 and the indices 8, 9, 10, 11, 10, 9.
        const unsigned short base = static_cast<unsigned short>(i * 4);
        for (unsigned short k : {0, 1, 2, 3, 2, 1})
            indices.push_back(static_cast<unsigned short>(base + k));
    }
    // This shader applies only the projection, so the loop has to add each sprite's position to
    // its vertices on the CPU.
    GLProgram* program = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP);
    const GLuint name = program->getProgram();
    const GLint projection = program->getUniformLocation("CC_PMatrix");
    const GLint sampler = program->getUniformLocation("CC_Texture0");
    const Mat4& p = Director::getInstance()->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    GLuint buffers[2];
    glGenBuffers(2, buffers);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(unsigned short)),
                 indices.data(), GL_STATIC_DRAW);
    long frame = 0;
    for (auto _ : state) {
        const float d = wobble(frame++);
        for (int i = 0; i < kSprites; ++i) {
            const float x = w.starts[i].x + d, y = w.starts[i].y;
            V3F_C4B_T2F* out = &moved[i].tl;
            const V3F_C4B_T2F* in = &model[i].tl;
            for (int k = 0; k < 4; ++k) {
                // Each vertex starts again from the untouched model. Adding to last frame's result
                // would let the offsets pile up.
                out[k] = in[k];
                out[k].vertices.x += x;
                out[k].vertices.y += y;
            }
        }
        // The program must be current before the uniforms are set, since glUniform calls act on
        // the program in use.
        glUseProgram(name);
        glUniformMatrix4fv(projection, 1, GL_FALSE, p.m);
        glUniform1i(sampler, 0);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, w.atlas->getName());
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(moved.size() * sizeof(V3F_C4B_T2F_Quad)), moved.data(),
                     GL_STREAM_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
        for (GLuint a = 0; a < 3; ++a)
            glEnableVertexAttribArray(a);
        // The pointers refer to the buffer bound to GL_ARRAY_BUFFER at this moment, so that bind
        // has to come first. The position takes 12 bytes and the colour 4, hence the offsets 12
        // and 16. The colour is normalised, so 255 reaches the shader as 1.0.
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(V3F_C4B_T2F), nullptr);
        glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(V3F_C4B_T2F), reinterpret_cast<void*>(12));
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(V3F_C4B_T2F), reinterpret_cast<void*>(16));
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices.size()), GL_UNSIGNED_SHORT, nullptr);
        glFinish();
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    glDeleteBuffers(2, buffers);
    // Without this the cache could believe its old bindings still hold and skip calls that a later
    // scene benchmark needs.
    GL::invalidateStateCache(); // the loop went behind the cache's back
}

// Real time is used because the wait in glFinish may cost little CPU time and would otherwise be
// missed.
#define ORVANE_SPRITES_BENCHMARK(name)                                                                        \
    BENCHMARK(name)                                                                                           \
        ->MeasureProcessCPUTime()                                                                             \
        ->Unit(benchmark::kMillisecond)                                                                       \
        ->UseRealTime()                                                                                       \
        ->MinTime(0.2)                                                                                        \
        ->Repetitions(9)                                                                                      \
        ->ComputeStatistics("min", bench::fastest)                                                            \
        ->ComputeStatistics("max", bench::slowest)                                                            \
        ->ReportAggregatesOnly(true)
ORVANE_SPRITES_BENCHMARK(BM_HandWrittenMovingQuads);
ORVANE_SPRITES_BENCHMARK(BM_MovingSprites);
ORVANE_SPRITES_BENCHMARK(BM_MovingSpritesInBatchNode);

} // namespace

int main(int argc, char** argv)
{
    cocos2d::Director::handServicesDown();
    setLogSink([](const std::string&) {});
    // Each pair puts the measured benchmark before its baseline. The names are plain strings, so
    // renaming a function above means changing them here too.
    return bench::runInterleaved(argc, argv,
                                 {{"BM_MovingSprites", "BM_HandWrittenMovingQuads"},
                                  {"BM_MovingSpritesInBatchNode", "BM_HandWrittenMovingQuads"}});
}
