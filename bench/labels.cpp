// Label cost on llvmpipe: 1 000 labels of 20 Chinese characters each, laid
// out again (a new string, warm atlas) and drawn every frame, against
// drawing the same glyph quads from prepared vertex arrays through the same
// renderer in the same run. The first use of a new font size (face, atlas,
// glyphs, page texture) by a label is measured on its own.
#include <epoxy/gl.h>
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "BenchGL.h"
#include "BenchRatios.h"
#include "engine/2d/Director.h"
#include "engine/cocos2d.h"
#include "engine/platform/GLContext.h"
#include "engine/text/FontLookup.h"
#include "engine/text/TextEncoding.h"

using namespace cocos2d;

namespace {

constexpr int kLabels = 1000;
constexpr int kLength = 20;
constexpr int kWidth = 480;
constexpr int kHeight = 320;

std::string text(int label, int variant)
{
    std::u32string letters;
    for (int i = 0; i < kLength; ++i)
        letters += static_cast<char32_t>(0x4E00 + (label * 7 + i * 13 + variant * 3) % 500);
    return text::encodeUtf8(letters);
}

const std::string& face()
{
    static const std::string path = text::FontLookup::findForCharacter("", U'你').path;
    return path;
}

struct Scene
{
    Node* root = nullptr;
    std::vector<Label*> labels;
    std::vector<std::string> texts[2];
};

// A director with a headless view and 1 000 labels whose letters are all in the atlas.
Scene& scene()
{
    static Scene* made = [] {
        auto* s = new Scene();
        Director* director = Director::getInstance();
        director->setOpenGLView(GLViewImpl::createWithRect("bench", Rect(0, 0, kWidth, kHeight)));
        director->setProjection(Director::Projection::_2D);
        s->root = Node::create();
        s->root->retain();
        for (int i = 0; i < kLabels; ++i) {
            s->texts[0].push_back(text(i, 0));
            s->texts[1].push_back(text(i, 1));
            Label* label = Label::createWithTTF(s->texts[1].back(), face(), 16);
            label->setPosition(static_cast<float>(i * 37 % kWidth), static_cast<float>(i * 13 % kHeight));
            label->updateContent();
            label->setString(s->texts[0].back());
            label->updateContent();
            s->root->addChild(label);
            s->labels.push_back(label);
        }
        s->root->onEnter();
        director->getOpenGLView()->beginFrame();
        return s;
    }();
    return *made;
}

void BM_LabelsLaidOutAndDrawn(benchmark::State& state)
{
    Scene& s = scene();
    if (!bench::haveGL(state))
        return;
    Renderer* renderer = Director::getInstance()->getRenderer();
    int variant = 0;
    for (auto _ : state) {
        variant ^= 1;
        for (int i = 0; i < kLabels; ++i)
            s.labels[static_cast<size_t>(i)]->setString(s.texts[variant][static_cast<size_t>(i)]);
        s.root->visit(renderer, Mat4::IDENTITY, 0);
        renderer->render();
        glFinish();
    }
    state.counters["draw_calls"] = static_cast<double>(renderer->getDrawnBatches());
}

// The quads the labels drew, copied into arrays once, submitted as they are.
void BM_PreparedGlyphQuads(benchmark::State& state)
{
    Scene& s = scene();
    if (!bench::haveGL(state))
        return;
    Renderer* renderer = Director::getInstance()->getRenderer();
    struct Prepared
    {
        std::vector<V3F_C4B_T2F_Quad> quads;
        GLuint texture;
        GLProgramState* programState;
        Mat4 transform;
    };
    std::vector<Prepared> prepared;
    // One frame through the labels; their commands are copied as they were drawn.
    s.root->visit(renderer, Mat4::IDENTITY, 0);
    renderer->render();
    for (const RenderCommand* command : renderer->getLastFrameCommands()) {
        auto* quads = static_cast<const QuadCommand*>(command);
        prepared.push_back({std::vector<V3F_C4B_T2F_Quad>(quads->getQuads(), quads->getQuads() + quads->getQuadCount()),
                            quads->getTextureID(), quads->getGLProgramState(), quads->getModelView()});
    }
    std::vector<QuadCommand> commands(prepared.size());
    for (auto _ : state) {
        for (size_t i = 0; i < prepared.size(); ++i) {
            commands[i].init(0, prepared[i].texture, prepared[i].programState, BlendFunc::ALPHA_NON_PREMULTIPLIED,
                             prepared[i].quads.data(), static_cast<ssize_t>(prepared[i].quads.size()),
                             prepared[i].transform, 0);
            renderer->addCommand(&commands[i]);
        }
        renderer->render();
        glFinish();
    }
    state.counters["draw_calls"] = static_cast<double>(renderer->getDrawnBatches());
}

// A label at a size never used before on every iteration.
void BM_FirstUseOfNewSize(benchmark::State& state)
{
    Scene& s = scene();
    if (!bench::haveGL(state))
        return;
    static int next = 0;
    for (auto _ : state) {
        const float size = 12 + static_cast<float>(next++ % 4000) / 100;
        Label* label = Label::createWithTTF(s.texts[0][0], face(), size);
        label->updateContent();
        benchmark::DoNotOptimize(label->getTexture());
        state.PauseTiming();
        PoolManager::getInstance()->getCurrentPool()->clear();
        state.ResumeTiming();
    }
}

// One warm label laid out again: the scale for the first use.
void BM_OneLabelWarm(benchmark::State& state)
{
    Scene& s = scene();
    Label* label = s.labels[0];
    int variant = 0;
    for (auto _ : state) {
        variant ^= 1;
        label->setString(s.texts[variant][0]);
        label->updateContent();
    }
}

#define LABEL_BENCHMARK(name)                                                                                   \
    BENCHMARK(name)                                                                                            \
        ->MeasureProcessCPUTime()                                                                              \
        ->Repetitions(9)                                                                                       \
        ->ComputeStatistics("min", bench::fastest)                                                             \
        ->ComputeStatistics("max", bench::slowest)                                                             \
        ->ReportAggregatesOnly(true)
LABEL_BENCHMARK(BM_PreparedGlyphQuads)->Unit(benchmark::kMillisecond);
LABEL_BENCHMARK(BM_LabelsLaidOutAndDrawn)->Unit(benchmark::kMillisecond);
LABEL_BENCHMARK(BM_OneLabelWarm)->Unit(benchmark::kMicrosecond);
LABEL_BENCHMARK(BM_FirstUseOfNewSize)->Unit(benchmark::kMicrosecond)->Iterations(100);

} // namespace

int main(int argc, char** argv)
{
    cocos2d::Director::handServicesDown();
    return bench::runInterleaved(argc, argv,
                                 {{"BM_LabelsLaidOutAndDrawn", "BM_PreparedGlyphQuads"},
                                  {"BM_FirstUseOfNewSize", "BM_OneLabelWarm"}});
}
