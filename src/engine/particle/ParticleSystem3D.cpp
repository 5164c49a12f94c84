/*
 * Runs a 3D particle simulation over a pool that recycles its particles. Each running update
 * emits, applies the affectors, moves and ages the live particles, then returns expired ones to
 * the free list; drawing turns the live list into quads for one command. Every stored particle is
 * in either the active or the free list, and both point into storage the pool owns. Starting
 * schedules updates, and pausing merely makes them return early.
 */
#include "engine/particle/ParticleSystem3D.h"

#include <algorithm>

#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramState.h"
#include "engine/renderer/Renderer.h"

namespace cocos2d {

void ParticlePool::setQuota(size_t quota)
{
    _quota = quota;
    // A larger quota allocates nothing; `createData` fills the room on demand.
    if (quota >= _storage.size())
        return;
    // Keep the first `quota` particles; drop references to the rest.
    auto beyond = [&](Particle3D* p) {
        for (size_t i = quota; i < _storage.size(); ++i)
            if (_storage[i].get() == p)
                return true;
        return false;
    };
    // Both lists must be purged before the resize destroys the particles they point to. Survival
    // goes by storage slot, not by age or life: cutting five to two drops slots 2 to 4 even if
    // they are live.
    _active.remove_if(beyond);
    _free.erase(std::remove_if(_free.begin(), _free.end(), beyond), _free.end());
    _storage.resize(quota);
}

Particle3D* ParticlePool::createData()
{
    if (_free.empty()) {
        if (_storage.size() >= _quota)
            return nullptr;
        _storage.push_back(std::make_unique<Particle3D>());
        // A new particle goes through the free list, so fresh and recycled ones share the path
        // below.
        _free.push_back(_storage.back().get());
    }
    Particle3D* particle = _free.back();
    _free.pop_back();
    *particle = Particle3D();
    _active.push_back(particle);
    return particle;
}

void ParticlePool::removeExpired()
{
    for (auto it = _active.begin(); it != _active.end();) {
        if ((*it)->timeToLive <= 0) {
            // Saved before the erase, which invalidates `it`.
            _free.push_back(*it);
            it = _active.erase(it);
        } else {
            ++it;
        }
    }
}

void ParticlePool::lockAllDatas()
{
    for (Particle3D* particle : _active)
        _free.push_back(particle);
    _active.clear();
}

void Particle3DQuadRender::render(Renderer* renderer, const Mat4& transform, ParticleSystem3D* system)
{
    const auto& particles = system->getParticlePool().getActiveDataList();
    // At most 16384 particles are drawn, the earliest emitted first: 20000 live ones give 16384
    // quads.
    _quads.resize(std::min<size_t>(particles.size(), 16384));
    size_t i = 0;
    for (const Particle3D* p : particles) {
        if (i == _quads.size())
            break;
        const float w = p->width * 0.5f;
        const float h = p->height * 0.5f;
        // Clamped first because converting an out-of-range float to uint8_t is undefined. The cast
        // truncates, so 0.5 gives 127.
        const Color4B color(static_cast<uint8_t>(std::clamp(p->color.x, 0.f, 1.f) * 255),
                            static_cast<uint8_t>(std::clamp(p->color.y, 0.f, 1.f) * 255),
                            static_cast<uint8_t>(std::clamp(p->color.z, 0.f, 1.f) * 255),
                            static_cast<uint8_t>(std::clamp(p->color.w, 0.f, 1.f) * 255));
        V3F_C4B_T2F_Quad& quad = _quads[i++];
        const Vec3& c = p->position;
        quad.bl.vertices.set(c.x - w, c.y - h, c.z);
        quad.br.vertices.set(c.x + w, c.y - h, c.z);
        quad.tl.vertices.set(c.x - w, c.y + h, c.z);
        quad.tr.vertices.set(c.x + w, c.y + h, c.z);
        quad.bl.texCoords = {0, 1};
        quad.br.texCoords = {1, 1};
        quad.tl.texCoords = {0, 0};
        quad.tr.texCoords = {1, 0};
        quad.bl.colors = quad.br.colors = quad.tl.colors = quad.tr.colors = color;
    }
    if (_quads.empty())
        return;
    // The quads and the command are members, so they outlive this call while the renderer holds
    // the queued command.
    _command.init(system->getGlobalZOrder(), 0, system->getGLProgramState(), system->getBlendFunc(), _quads.data(),
                  static_cast<ssize_t>(_quads.size()), transform, 0);
    renderer->addCommand(&_command);
}

ParticleSystem3D::ParticleSystem3D()
{
    setGLProgramState(GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR));
}

ParticleSystem3D::~ParticleSystem3D() = default;

void ParticleSystem3D::setEmitter(Particle3DEmitter* emitter) { _emitter.reset(emitter); }

void ParticleSystem3D::setRender(Particle3DRender* render) { _render.reset(render); }

void ParticleSystem3D::addAffector(Particle3DAffector* affector)
{
    if (affector != nullptr)
        _affectors.emplace_back(affector);
}

void ParticleSystem3D::removeAffector(int index)
{
    // The sign test comes first, since -1 cast to size_t would become a huge number.
    if (index >= 0 && static_cast<size_t>(index) < _affectors.size())
        _affectors.erase(_affectors.begin() + index);
}

void ParticleSystem3D::removeAllAffector() { _affectors.clear(); }

void ParticleSystem3D::startParticleSystem()
{
    if (_state == State::RUNNING)
        return;
    _state = State::RUNNING;
    scheduleUpdate();
}

void ParticleSystem3D::stopParticleSystem()
{
    if (_state == State::STOP)
        return;
    _state = State::STOP;
    unscheduleUpdate();
    // Live particles vanish at once instead of living out their time, but their storage is kept
    // for reuse.
    _particlePool.lockAllDatas();
}

void ParticleSystem3D::pauseParticleSystem()
{
    // The update stays scheduled and the particles stay live, so a paused system is still drawn,
    // frozen.
    if (_state == State::RUNNING)
        _state = State::PAUSE;
}

void ParticleSystem3D::resumeParticleSystem()
{
    if (_state == State::PAUSE)
        _state = State::RUNNING;
}

int ParticleSystem3D::getAliveParticleCount() const
{
    return static_cast<int>(_particlePool.getActiveDataList().size());
}

void ParticleSystem3D::setParticleQuota(unsigned int quota)
{
    _particleQuota = quota;
    _particlePool.setQuota(quota);
}

void ParticleSystem3D::update(float delta)
{
    if (_state != State::RUNNING || !_isEnabled)
        return;
    // Emitting first means new particles also move and age this frame: one with 0.01 s left and a
    // delta of 0.016 is gone before it is drawn.
    if (_emitter)
        _emitter->emit(this, delta);
    for (Particle3D* particle : _particlePool.getActiveDataList()) {
        for (auto& affector : _affectors)
            affector->updateAffector(particle, delta);
        // Affectors have already run, so a velocity they change takes effect in this same step.
        particle->position += particle->velocity * delta;
        particle->timeToLive -= delta;
    }
    // Done after the loop, because erasing inside it would invalidate the list node being visited.
    _particlePool.removeExpired();
}

void ParticleSystem3D::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    if (_render && _isEnabled && !_particlePool.empty())
        _render->render(renderer, transform, this);
}

} // namespace cocos2d
