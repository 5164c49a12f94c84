#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "engine/2d/Node.h"
#include "engine/math/Vec3.h"
#include "engine/math/Vec4.h"
#include "engine/renderer/QuadCommand.h"

namespace cocos2d {

class ParticleSystem3D;

// One particle of a 3D system, in the system's own space unless the system
// keeps nothing local (then in world space).
struct Particle3D
{
    Vec3 position;
    Vec3 velocity;
    Vec4 color{1, 1, 1, 1};
    float width = 1;
    float height = 1;
    float depth = 1;
    float timeToLive = 0;
    float totalTimeToLive = 0;
};

// Owns every particle a system may have (its quota) and lists the live ones
// in the order they were emitted.
class ParticlePool
{
public:
    using PoolList = std::list<Particle3D*>;

    // Bounds the number of particles, which are made as they are first
    // needed; the live ones beyond a smaller quota are dropped.
    void setQuota(size_t quota);
    size_t getQuota() const { return _quota; }
    // A free particle made live, or null when all are live.
    Particle3D* createData();
    // Ends every live particle whose time ran out.
    void removeExpired();
    void lockAllDatas();
    const PoolList& getActiveDataList() const { return _active; }
    bool empty() const { return _active.empty(); }

private:
    std::vector<std::unique_ptr<Particle3D>> _storage;
    std::vector<Particle3D*> _free;
    PoolList _active;
    size_t _quota = 0;
};

// Makes new particles; the system calls emit each frame it runs.
class Particle3DEmitter
{
public:
    virtual ~Particle3DEmitter() = default;
    virtual void emit(ParticleSystem3D* system, float delta) = 0;
};

// Changes live particles each frame.
class Particle3DAffector
{
public:
    virtual ~Particle3DAffector() = default;
    virtual void updateAffector(Particle3D* particle, float delta) = 0;
};

// Draws a system's live particles.
class Particle3DRender
{
public:
    virtual ~Particle3DRender() = default;
    virtual void render(Renderer* renderer, const Mat4& transform, ParticleSystem3D* system) = 0;
};

// Quads facing the system's z axis, one per live particle, in its plane (x, y)
// at the particle's depth, with its colour; drawn with one command.
class Particle3DQuadRender : public Particle3DRender
{
public:
    void render(Renderer* renderer, const Mat4& transform, ParticleSystem3D* system) override;
    const std::vector<V3F_C4B_T2F_Quad>& quads() const { return _quads; }

private:
    std::vector<V3F_C4B_T2F_Quad> _quads;
    QuadCommand _command;
};

// A node that runs a CPU particle simulation each frame while it is running:
// its emitter makes particles up to the quota, its affectors change them,
// they move by their velocity and end when their time runs out; its render
// draws them. The system owns its emitter, render and affectors.
class ParticleSystem3D : public Node
{
public:
    enum class State
    {
        STOP,
        RUNNING,
        PAUSE,
    };

    ParticleSystem3D();
    ~ParticleSystem3D() override;

    void setEmitter(Particle3DEmitter* emitter);
    Particle3DEmitter* getEmitter() const { return _emitter.get(); }
    void setRender(Particle3DRender* render);
    Particle3DRender* getRender() const { return _render.get(); }
    // A null affector is ignored.
    void addAffector(Particle3DAffector* affector);
    // Out-of-range indices are ignored.
    void removeAffector(int index);
    void removeAllAffector();
    size_t getAffectorCount() const { return _affectors.size(); }

    virtual void startParticleSystem();
    virtual void stopParticleSystem();
    virtual void pauseParticleSystem();
    virtual void resumeParticleSystem();
    State getState() const { return _state; }

    virtual int getAliveParticleCount() const;
    unsigned int getParticleQuota() const { return _particleQuota; }
    void setParticleQuota(unsigned int quota);
    const BlendFunc& getBlendFunc() const { return _blendFunc; }
    void setBlendFunc(const BlendFunc& blendFunc) { _blendFunc = blendFunc; }
    bool isEnabled() const { return _isEnabled; }
    void setEnabled(bool enabled) { _isEnabled = enabled; }
    bool isKeepLocal() const { return _keepLocal; }
    void setKeepLocal(bool keepLocal) { _keepLocal = keepLocal; }

    ParticlePool& getParticlePool() { return _particlePool; }

    void update(float delta) override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

protected:
    State _state = State::STOP;
    std::unique_ptr<Particle3DEmitter> _emitter;
    std::unique_ptr<Particle3DRender> _render;
    std::vector<std::unique_ptr<Particle3DAffector>> _affectors;
    ParticlePool _particlePool;
    unsigned int _particleQuota = 0;
    BlendFunc _blendFunc;
    bool _isEnabled = true;
    bool _keepLocal = false;
};

} // namespace cocos2d
