// Particles and tile layers on llvmpipe. 10 systems of 500 live particles
// (5 000) simulated and drawn per frame, against the same 5 000 quads moved
// by a hand-written loop and drawn by the same renderer in the same run; and
// a 200 x 200 tile layer drawn per frame, reported in frames per second.
#include <epoxy/gl.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "BenchGL.h"
#include "BenchRatios.h"
#include "engine/2d/Director.h"
#include "engine/cocos2d.h"
#include "engine/particle/ParticleSystemQuad.h"
#include "engine/platform/GLContext.h"
#include "engine/platform/Image.h"
#include "engine/tilemap/TMXLayer.h"
#include "engine/tilemap/TMXTiledMap.h"

using namespace cocos2d;

namespace {

constexpr int kSystems = 10;
constexpr int kPerSystem = 500;
constexpr float kDt = 1.0f / 60;
constexpr int kWidth = 480, kHeight = 320;

// The first call creates the view, sets the projection and uploads one 8 x 8 texture of a single
// colour; later calls return that same texture. The view has to exist before a benchmark asks
// haveGL or touches the renderer, so each one calls this first.
Texture2D* setUp()
{
    static Texture2D* texture = [] {
        Director* director = Director::getInstance();
        director->setOpenGLView(GLViewImpl::createWithRect("bench", Rect(0, 0, kWidth, kHeight)));
        // In this projection one unit is one pixel of the 480 x 320 view, so the emitters at x =
        // 20 to 380 and y = 160 lie inside it.
        director->setProjection(Director::Projection::_2D);
        std::vector<unsigned char> pixels(8 * 8 * 4, 200);
        auto* t = new Texture2D();
        t->initWithData(pixels.data(), static_cast<ssize_t>(pixels.size()), Texture2D::PixelFormat::RGBA8888, 8, 8,
                        Size(8, 8));
        director->getOpenGLView()->beginFrame();
        return t;
    }();
    return texture;
}

void BM_ParticleSystems(benchmark::State& state)
{
    Texture2D* texture = setUp();
    if (!bench::haveGL(state))
        return;
    Renderer* renderer = Director::getInstance()->getRenderer();
    std::vector<ParticleSystemQuad*> systems;
    for (int s = 0; s < kSystems; ++s)
    {
        ParticleSystemQuad* system = ParticleSystemQuad::createWithTotalParticles(kPerSystem);
        system->retain();
        system->setTexture(texture);
        system->setLife(1e6f); // all stay alive: a steady 5 000
        system->setEmissionRate(1e6f);
        system->setSpeed(6);
        system->setSpeedVar(4);
        system->setAngleVar(180);
        system->setStartSize(6);
        system->setEndSize(ParticleSystem::START_SIZE_EQUAL_TO_END_SIZE);
        system->setStartColor(Color4F(1, 1, 1, 1));
        system->setEndColor(Color4F(1, 1, 1, 1));
        system->setPosition(40.0f * s + 20, 160);
        // One long step before timing fills the system: the emission rate would give far more than
        // 500 particles in a second, so it stops at its maximum. The timed frames then start with
        // a full system and emit nothing.
        system->update(1.0f);
        systems.push_back(system);
    }
    const Mat4 identity;
    for (auto _ : state)
    {
        for (ParticleSystemQuad* system : systems)
        {
            // Stepped and drawn by hand, as the systems are in no scene. draw only queues the
            // work; render carries it out, and glFinish waits until the drawing is done so that
            // its cost falls within the frame.
            system->update(kDt);
            system->draw(renderer, identity, 0);
        }
        renderer->render();
        glFinish();
    }
    state.counters["particles"] = static_cast<double>(systems[0]->getParticleCount() * kSystems);
    for (ParticleSystemQuad* system : systems)
        system->release();
}

// The baseline: the same quads moved by a plain loop (position and
// velocity, in the same screen area) and drawn through one quad command per system.
void BM_HandWrittenParticles(benchmark::State& state)
{
    Texture2D* texture = setUp();
    if (!bench::haveGL(state))
        return;
    Renderer* renderer = Director::getInstance()->getRenderer();
    struct Plain
    {
        float x, y, vx, vy;
    };
    std::vector<Plain> particles(kSystems * kPerSystem);
    // Groups of 500 start at the same points as the particle systems. Particle 1234 is in group 2,
    // so x = 100, with vx = 10 * 0.75 - 6 = 1.5 and vy = 12 - 6 = 6. The remainders are cast to
    // float first because subtracting from the unsigned value could wrap.
    for (size_t i = 0; i < particles.size(); ++i)
        particles[i] = {40.0f * float(i / kPerSystem) + 20, 160, float(i % 17) * 0.75f - 6, float(i % 13) - 6};
    std::vector<V3F_C4B_T2F_Quad> quads(particles.size());
    // The renderer is given pointers to these commands, and they point into quads. Both vectors
    // get their full size before the loop and never grow, so the addresses stay good until render
    // has run.
    std::vector<QuadCommand> commands(kSystems);
    GLProgramState* programState =
        GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP);
    const Color4B white(255, 255, 255, 255);
    const Mat4 identity;
    for (auto _ : state)
    {
        for (size_t i = 0; i < particles.size(); ++i)
        {
            Plain& p = particles[i];
            p.x += p.vx * kDt;
            p.y += p.vy * kDt;
            // Each quad reaches 3 units either side of its centre, the same 6-unit size as the
            // particle systems use. The texture's vertical coordinate is 1 at the bottom and 0 at
            // the top.
            quads[i].bl = {Vec3(p.x - 3, p.y - 3, 0), white, {0, 1}};
            quads[i].br = {Vec3(p.x + 3, p.y - 3, 0), white, {1, 1}};
            quads[i].tl = {Vec3(p.x - 3, p.y + 3, 0), white, {0, 0}};
            quads[i].tr = {Vec3(p.x + 3, p.y + 3, 0), white, {1, 0}};
        }
        for (int s = 0; s < kSystems; ++s)
        {
            // Each command takes its own 500 quads: the one for s = 3 starts at quad 1500. All
            // share texture, program and blending.
            commands[s].init(0, texture->getName(), programState, BlendFunc::ALPHA_NON_PREMULTIPLIED,
                             &quads[static_cast<size_t>(s * kPerSystem)], kPerSystem, identity, 0);
            renderer->addCommand(&commands[s]);
        }
        renderer->render();
        glFinish();
    }
}

void BM_TileLayer200x200(benchmark::State& state)
{
    setUp();
    if (!bench::haveGL(state))
        return;
    // A 16 x 16 tileset image of four 8 x 8 tiles, written as a raw PNG by the texture cache's loader.
    const std::string folder = "/tmp/orvane-bench-tiles-" + std::to_string(::getpid());
    FileUtils::getInstance()->createDirectory(folder);
    auto* image = new Image();
    std::vector<unsigned char> pixels(16 * 16 * 4, 180);
    image->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), 16, 16, 8);
    // Must be on disk under this name before the map is created, since the XML refers to tiles.png
    // and the map is told to look in this folder.
    image->saveToFile(folder + "/tiles.png", false);
    image->release();
    std::string csv;
    // Tile numbers repeat 1, 2, 3, 4, matching the four tiles counted from firstgid 1; 0 would
    // mean an empty cell, so all 40000 cells are filled. The last number gets no comma.
    for (int i = 0; i < 200 * 200; ++i)
        csv += std::to_string(i % 4 + 1) + (i + 1 < 200 * 200 ? "," : "");
    const std::string tmx = "<map orientation=\"orthogonal\" width=\"200\" height=\"200\" tilewidth=\"8\" tileheight=\"8\">"
                            "<tileset firstgid=\"1\" tilewidth=\"8\" tileheight=\"8\"><image source=\"tiles.png\" "
                            "width=\"16\" height=\"16\"/></tileset><layer name=\"l\" width=\"200\" height=\"200\">"
                            "<data encoding=\"csv\">" +
                            csv + "</data></layer></map>";
    TMXTiledMap* map = TMXTiledMap::createWithXML(tmx, folder);
    if (!map)
    {
        state.SkipWithError("map not built");
        return;
    }
    // The map comes autoreleased, so it is retained for the run. The layer belongs to the map and
    // must not be used after the release below.
    map->retain();
    Renderer* renderer = Director::getInstance()->getRenderer();
    TMXLayer* layer = map->getLayer("l");
    const Mat4 identity;
    for (auto _ : state)
    {
        layer->draw(renderer, identity, 0);
        renderer->render();
        glFinish();
    }
    // A rate counter is divided by the measured time, which for this benchmark is the CPU time of
    // the whole process, so work on the rasteriser's threads lowers the figure too.
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["tiles"] = static_cast<double>(layer->getDrawnTileCount());
    map->release();
    FileUtils::getInstance()->removeDirectory(folder);
}

// Gives 0 for an empty list, where max_element would return the end and reading it would be
// invalid.
double largest(const std::vector<double>& v)
{
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

// Process CPU time is used because llvmpipe draws on threads of its own, which the calling
// thread's time would miss.
#define ORVANE_PARTICLE_BENCHMARK(name)                                                                       \
    BENCHMARK(name)                                                                                           \
        ->MeasureProcessCPUTime()                                                                             \
        ->Unit(benchmark::kMillisecond)                                                                       \
        ->MinTime(0.1)                                                                                        \
        ->Repetitions(9)                                                                                      \
        ->ComputeStatistics("min", bench::fastest)                                                            \
        ->ComputeStatistics("max", largest)                                                                   \
        ->ReportAggregatesOnly(true)
ORVANE_PARTICLE_BENCHMARK(BM_HandWrittenParticles);
ORVANE_PARTICLE_BENCHMARK(BM_ParticleSystems);
ORVANE_PARTICLE_BENCHMARK(BM_TileLayer200x200);

} // namespace

int main(int argc, char** argv)
{
    cocos2d::Director::handServicesDown();
    // An empty sink drops the engine's log lines, keeping them out of the benchmark's output.
    setLogSink([](const std::string&) {});
    // The tile layer has no hand-written counterpart, so it is in no pair and is reported by its
    // own figures.
    return bench::runInterleaved(argc, argv, {{"BM_ParticleSystems", "BM_HandWrittenParticles"}});
}
