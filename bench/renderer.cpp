// The renderer's cost on llvmpipe: 10 000 textured quads per frame submitted
// as commands, batched and drawn, against the same vertices uploaded and
// drawn by a hand-written loop of GL calls in the same run; and a repeated
// texture bind through the state cache against the bare GL call; and a frame
// of 200 scissor clips, each visit placing its own clip, against the same
// frame whose clips share one command pair per node reading the node's
// transform when they run.
#include <epoxy/gl.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "BenchGL.h"
#include "BenchRatios.h"
#include "engine/2d/Director.h"
#include "engine/cocos2d.h"
#include "engine/platform/GLContext.h"
#include "engine/renderer/GLDevice.h"

using namespace cocos2d;

namespace {

// Four vertices a quad make 40 000, which 16-bit indices can still address; above 16 384 quads the
// hand-written loop's indices would wrap.
constexpr int kQuads = 10000;
constexpr int kWidth = 480, kHeight = 320;

// The scene data that both quad cases read, so that they draw the same thing.
struct Frame
{
    Texture2D* texture = nullptr;
    std::vector<V3F_C4B_T2F_Quad> quads; // model space: 8 x 8 at the origin
    std::vector<Mat4> transforms;        // where each quad stands
};

// A director with a headless view, the 2D projection and one 8 x 8 texture.
Frame& frame()
{
    // Made on the first call and kept for the rest of the process, so every case shares one view
    // and one texture.
    static Frame* made = [] {
        auto* f = new Frame();
        Director* director = Director::getInstance();
        // The view comes before the projection and the texture, which depend on it.
        director->setOpenGLView(GLViewImpl::createWithRect("bench", Rect(0, 0, kWidth, kHeight)));
        director->setProjection(Director::Projection::_2D);
        std::vector<unsigned char> pixels(8 * 8 * 4, 200);
        f->texture = new Texture2D();
        f->texture->initWithData(pixels.data(), static_cast<ssize_t>(pixels.size()), Texture2D::PixelFormat::RGBA8888,
                                 8, 8, Size(8, 8));
        // Sized once and not resized afterwards: the quad commands are given pointers into this
        // vector.
        f->quads.resize(kQuads);
        f->transforms.resize(kQuads);
        for (int i = 0; i < kQuads; ++i) {
            const Color4B white(255, 255, 255, 255);
            f->quads[i].tl = {Vec3(0, 8, 0), white, {0, 0}};
            f->quads[i].bl = {Vec3(0, 0, 0), white, {0, 1}};
            f->quads[i].tr = {Vec3(8, 8, 0), white, {1, 0}};
            f->quads[i].br = {Vec3(8, 0, 0), white, {1, 1}};
            // Scatters the quads while keeping each 8 x 8 one wholly in view, by wrapping at 472
            // and 312. Quad 100 stands at 700 % 472 = 228 and 1300 % 312 = 52.
            Mat4::createTranslation(static_cast<float>(i * 7 % (kWidth - 8)), static_cast<float>(i * 13 % (kHeight - 8)),
                                    0, &f->transforms[i]);
        }
        director->getOpenGLView()->beginFrame();
        return f;
    }();
    return *made;
}

void BM_RendererQuads(benchmark::State& state)
{
    Frame& f = frame();
    if (!bench::haveGL(state))
        return;
    Renderer* renderer = Director::getInstance()->getRenderer();
    GLProgramState* programState =
        GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP);
    // The renderer is handed pointers to these commands, so they are allocated once outside the
    // loop and must stay put until render() has run.
    std::vector<QuadCommand> commands(kQuads);
    for (auto _ : state) {
        for (int i = 0; i < kQuads; ++i) {
            // Order, texture, program and blending are the same for every quad, so nothing in the
            // state forces a batch to be split.
            commands[i].init(0, f.texture->getName(), programState, BlendFunc::ALPHA_PREMULTIPLIED, &f.quads[i], 1,
                             f.transforms[i], 0);
            renderer->addCommand(&commands[i]);
        }
        renderer->render();
        // Waits until the drawing is done, so that its cost falls in this iteration and not in a
        // later one.
        glFinish();
    }
    state.counters["draw_calls"] = static_cast<double>(renderer->getDrawnBatches());
}

void BM_HandWrittenQuads(benchmark::State& state)
{
    Frame& f = frame();
    if (!bench::haveGL(state))
        return;
    // The same world-space vertices and indices, ready made.
    std::vector<V3F_C4B_T2F> vertices;
    std::vector<unsigned short> indices;
    for (int i = 0; i < kQuads; ++i) {
        // Reads the quad's four corners as an array starting at tl, which relies on them lying
        // next to each other in the struct with tl first.
        const V3F_C4B_T2F* corners = &f.quads[i].tl;
        for (int k = 0; k < 4; ++k) {
            V3F_C4B_T2F v = corners[k];
            // The transforms are pure translations, so adding elements 12 and 13, the x and y
            // offsets of a column-major matrix, gives the world position. The NO_MVP program
            // applies no model transform of its own.
            v.vertices.x += f.transforms[i].m[12];
            v.vertices.y += f.transforms[i].m[13];
            vertices.push_back(v);
        }
        // The last quad starts at 9999 * 4 = 39 996, within an unsigned short.
        const unsigned short base = static_cast<unsigned short>(i * 4);
        // Two triangles, 0 1 2 and 3 2 1, sharing the edge between corners 1 and 2. Quad 2 has
        // base 8 and gets 8 9 10 11 10 9.
        for (unsigned short k : {0, 1, 2, 3, 2, 1})
            indices.push_back(static_cast<unsigned short>(base + k));
    }
    GLProgram* program = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP);
    const GLuint name = program->getProgram();
    const GLint projection = program->getUniformLocation("CC_PMatrix");
    const GLint sampler = program->getUniformLocation("CC_Texture0");
    const Mat4& p = Director::getInstance()->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    GLuint buffers[2];
    glGenBuffers(2, buffers);
    for (auto _ : state) {
        // All state is set again and both buffers are uploaded again in each iteration, since the
        // renderer's side also starts every frame from its commands.
        glUseProgram(name);
        glUniformMatrix4fv(projection, 1, GL_FALSE, p.m);
        glUniform1i(sampler, 0);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, f.texture->getName());
        glEnable(GL_BLEND);
        // The factors for premultiplied alpha, matching the BlendFunc given to the renderer's
        // commands.
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(V3F_C4B_T2F)), vertices.data(),
                     GL_STREAM_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(unsigned short)),
                     indices.data(), GL_STREAM_DRAW);
        for (GLuint a = 0; a < 3; ++a)
            glEnableVertexAttribArray(a);
        // With a buffer bound, the last argument is a byte offset into it: position at 0, colour
        // at 12 after three floats, texture coordinates at 16 after four colour bytes. The array
        // buffer must therefore be bound before these calls.
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(V3F_C4B_T2F), nullptr);
        glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(V3F_C4B_T2F), reinterpret_cast<void*>(12));
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(V3F_C4B_T2F), reinterpret_cast<void*>(16));
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices.size()), GL_UNSIGNED_SHORT, nullptr);
        glFinish();
    }
    glDeleteBuffers(2, buffers);
    GL::invalidateStateCache(); // the loop went behind the cache's back
}

// 64 binds of the same texture per iteration.
void BM_CachedRebind(benchmark::State& state)
{
    Frame& f = frame();
    if (!bench::haveGL(state))
        return;
    // Bound once before timing, so that every bind in the loop, the first included, repeats what
    // the cache already holds.
    GL::bindTexture2D(f.texture->getName());
    for (auto _ : state)
        for (int i = 0; i < 64; ++i)
            GL::bindTexture2D(f.texture->getName());
}

void BM_GLRebind(benchmark::State& state)
{
    Frame& f = frame();
    if (!bench::haveGL(state))
        return;
    for (auto _ : state)
        for (int i = 0; i < 64; ++i)
            glBindTexture(GL_TEXTURE_2D, f.texture->getName());
    // The raw binds were not seen by the cache, so it must forget what it believes is bound before
    // another case relies on it.
    GL::invalidateStateCache();
}

constexpr int kClips = 200;

// A clip whose commands are members, reading the transform the node's last
// visit left: the least a clip costs.
class MemberCommandsClip : public Node
{
public:
    static MemberCommandsClip* create(const Rect& rect)
    {
        auto* node = new MemberCommandsClip();
        node->init();
        node->autorelease();
        node->_rect = rect;
        return node;
    }
    // Queues begin, the children's commands, then end, all before any of them runs. Both lambdas
    // capture this and the queue holds pointers to members, so the node must live until render()
    // and be visited only once per frame: a second visit would re-initialise commands already
    // queued.
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override
    {
        _begin.init(_globalZOrder);
        _begin.func = [this] { _clip.begin(_transform, _rect); };
        renderer->addCommand(&_begin);
        Node::visit(renderer, parentTransform, parentFlags);
        // Copied after Node::visit, which brings _modelViewTransform up to date. The begin lambda,
        // though queued earlier, runs only at render() and so sees this visit's value.
        _transform = _modelViewTransform;
        _end.init(_globalZOrder);
        _end.func = [this] { _clip.end(); };
        renderer->addCommand(&_end);
    }

private:
    Rect _rect;
    Mat4 _transform;
    // One object serves both lambdas, so whatever begin keeps is there for the matching end.
    ScissorClip _clip;
    CustomCommand _begin, _end;
};

// A root of kClips clips of 20 x 20 points, each over an 8 x 8 sprite.
template <typename MakeClip>
Node* clipsOverSprites(MakeClip makeClip)
{
    Node* root = Node::create();
    // create() hands back an autoreleased node; the retain keeps the tree alive between the
    // repetitions that reuse it.
    root->retain();
    for (int i = 0; i < kClips; ++i) {
        Node* clip = makeClip(Rect(0, 0, 20, 20));
        // Wraps at 460 and 300 so that each 20 x 20 clip lies inside the view: clip 30 stands at
        // 690 % 460 = 230 and 510 % 300 = 210.
        clip->setPosition(Vec2(static_cast<float>(i * 23 % (kWidth - 20)), static_cast<float>(i * 17 % (kHeight - 20))));
        clip->addChild(Sprite::createWithTexture(frame().texture));
        root->addChild(clip);
    }
    return root;
}

void drawClipFrames(benchmark::State& state, Node* root)
{
    Renderer* renderer = Director::getInstance()->getRenderer();
    for (auto _ : state) {
        // Passing the dirty flag at the root makes the nodes work out their transforms again each
        // frame, as if the scene had moved.
        root->visit(renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
        renderer->render();
        glFinish();
    }
}

void BM_ScissorClipsPerVisit(benchmark::State& state)
{
    // Called for its effect: the director and the texture must exist before the tree is built
    // below.
    frame();
    if (!bench::haveGL(state))
        return;
    // Static, so the tree is built on the first run only and stays out of the timed loop.
    static Node* root = clipsOverSprites([](const Rect& rect) { return ClippingRectangleNode::create(rect); });
    drawClipFrames(state, root);
}

void BM_ScissorClipsMemberCommands(benchmark::State& state)
{
    frame();
    if (!bench::haveGL(state))
        return;
    static Node* root = clipsOverSprites([](const Rect& rect) { return MemberCommandsClip::create(rect); });
    drawClipFrames(state, root);
}

// An empty vector gives 0, because max_element would then return end(), which must not be
// dereferenced.
double largest(const std::vector<double>& v)
{
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

// Process CPU time is measured because llvmpipe rasterises on worker threads, whose work the main
// thread's clock would miss.
#define ORVANE_RENDERER_BENCHMARK(name, unit)                                                                 \
    BENCHMARK(name)                                                                                           \
        ->MeasureProcessCPUTime()                                                                             \
        ->Unit(unit)                                                                                          \
        ->MinTime(0.1)                                                                                        \
        ->Repetitions(9)                                                                                      \
        ->ComputeStatistics("min", bench::fastest)                                                            \
        ->ComputeStatistics("max", largest)                                                                   \
        ->ReportAggregatesOnly(true)
ORVANE_RENDERER_BENCHMARK(BM_HandWrittenQuads, benchmark::kMillisecond);
ORVANE_RENDERER_BENCHMARK(BM_RendererQuads, benchmark::kMillisecond);
ORVANE_RENDERER_BENCHMARK(BM_GLRebind, benchmark::kNanosecond);
ORVANE_RENDERER_BENCHMARK(BM_CachedRebind, benchmark::kNanosecond);
ORVANE_RENDERER_BENCHMARK(BM_ScissorClipsMemberCommands, benchmark::kMicrosecond);
ORVANE_RENDERER_BENCHMARK(BM_ScissorClipsPerVisit, benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    cocos2d::Director::handServicesDown();
    // Discards log lines, so that writing them neither costs time nor mixes with the results.
    setLogSink([](const std::string&) {});
    // The measured case comes first in each pair and its baseline second; the strings must match
    // the registered names.
    return bench::runInterleaved(argc, argv,
                                 {{"BM_RendererQuads", "BM_HandWrittenQuads"},
                                  {"BM_CachedRebind", "BM_GLRebind"},
                                  {"BM_ScissorClipsPerVisit", "BM_ScissorClipsMemberCommands"}});
}
