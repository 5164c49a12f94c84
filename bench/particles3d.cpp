// The 3D particle simulation on the CPU: a PU system keeping 5 000 live
// particles (emitting, moving, ending, building its quads) per frame,
// against the same particles moved and turned into quads by a plain loop in
// the same run. No GL: the quads are built, the command is queued and the
// renderer's queue is cleared unrendered.
#include <benchmark/benchmark.h>

#include <vector>

#include "BenchRatios.h"
#include "engine/2d/Director.h"
#include "engine/base/Log.h"
#include "engine/particle/PUParticleSystem3D.h"
#include "engine/renderer/Renderer.h"

using namespace cocos2d;

namespace {

constexpr unsigned kParticles = 5000;
constexpr float kDt = 1.0f / 60;

void BM_PUParticleSystem3D(benchmark::State& state)
{
    auto* system = PUParticleSystem3D::create();
    system->retain();
    system->setParticleQuota(kParticles);
    auto* emitter = new PUEmitter();
    emitter->rate = kParticles * 60.f; // every ended particle is replaced at once
    emitter->life = 1e6f;
    emitter->velocity = Vec3(1, 2, 3);
    system->addEmitter(emitter);
    system->startParticleSystem();
    system->update(kDt);
    Renderer renderer;
    const Mat4 identity;
    for (auto _ : state) {
        system->update(kDt);
        system->draw(&renderer, identity, 0);
        renderer.clear();
    }
    state.counters["particles"] = system->getAliveParticleCount();
    system->release();
}

void BM_PlainParticles(benchmark::State& state)
{
    std::vector<Particle3D> particles(kParticles);
    for (auto& p : particles) {
        p.velocity = Vec3(1, 2, 3);
        p.timeToLive = 1e6f;
    }
    std::vector<V3F_C4B_T2F_Quad> quads(kParticles);
    const Color4B white(255, 255, 255, 255);
    for (auto _ : state) {
        for (size_t i = 0; i < particles.size(); ++i) {
            Particle3D& p = particles[i];
            p.position += p.velocity * kDt;
            p.timeToLive -= kDt;
            const Vec3& c = p.position;
            quads[i].bl = {Vec3(c.x - 0.5f, c.y - 0.5f, c.z), white, {0, 1}};
            quads[i].br = {Vec3(c.x + 0.5f, c.y - 0.5f, c.z), white, {1, 1}};
            quads[i].tl = {Vec3(c.x - 0.5f, c.y + 0.5f, c.z), white, {0, 0}};
            quads[i].tr = {Vec3(c.x + 0.5f, c.y + 0.5f, c.z), white, {1, 0}};
        }
        benchmark::DoNotOptimize(quads.data());
    }
}

#define ORVANE_PARTICLE3D_BENCHMARK(name)                                                                     \
    BENCHMARK(name)                                                                                           \
        ->Unit(benchmark::kMicrosecond)                                                                       \
        ->MinTime(0.1)                                                                                        \
        ->Repetitions(9)                                                                                      \
        ->ComputeStatistics("min", bench::fastest)                                                            \
        ->ComputeStatistics("max", bench::slowest)                                                            \
        ->ReportAggregatesOnly(true)
ORVANE_PARTICLE3D_BENCHMARK(BM_PlainParticles);
ORVANE_PARTICLE3D_BENCHMARK(BM_PUParticleSystem3D);

} // namespace

int main(int argc, char** argv)
{
    cocos2d::Director::handServicesDown();
    setLogSink([](const std::string&) {});
    return bench::runInterleaved(argc, argv, {{"BM_PUParticleSystem3D", "BM_PlainParticles"}});
}
