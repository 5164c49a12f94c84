#pragma once

#include <string>
#include <vector>

#include "engine/base/FiniteValue.h"
#include "engine/particle/ParticleSystem3D.h"

namespace cocos2d {

class PUParticleSystem3D;

// An emitter of the PU family: `rate` particles a second, each living
// `life` seconds with `velocity`, at the system's origin.
class PUEmitter : public Particle3DEmitter
{
public:
    float rate = 0;
    float life = 1;
    Vec3 velocity;
    Vec4 color{1, 1, 1, 1};

    void emit(ParticleSystem3D* system, float delta) override;
    // Makes `count` particles now (as far as the quota allows).
    void emitNow(ParticleSystem3D* system, unsigned int count);

private:
    float _pending = 0;
};

// Told of particle events; no behaviour of its own here.
class PUListener
{
public:
    virtual ~PUListener() = default;
};

class PUObserver
{
public:
    virtual ~PUObserver() = default;
};

class PUBehaviour
{
public:
    virtual ~PUBehaviour() = default;
};

// The PU particle system, described by a JSON file of our own (see the
// README): {"quota": n, "material": name, "defaultWidth": w, "defaultHeight":
// h, "defaultDepth": d, "emitter": {"rate": r, "life": s, "velocity": [x, y,
// z], "color": [r, g, b, a]}}. It owns its emitters, listeners, observers
// and behaviour templates; a system made from a file starts running at once.
class PUParticleSystem3D : public ParticleSystem3D
{
public:
    static PUParticleSystem3D* create();
    static PUParticleSystem3D* create(const std::string& filePath);
    static PUParticleSystem3D* create(const std::string& filePath, const std::string& materialPath);

    PUParticleSystem3D();
    ~PUParticleSystem3D() override;

    void addEmitter(PUEmitter* emitter);
    void removeAllEmitter();
    void forceEmission(PUEmitter* emitter, unsigned int count);
    void addListener(PUListener* listener);
    void removeListener(PUListener* listener);
    void removeAllListener();
    void addObserver(PUObserver* observer);
    void removerAllObserver();
    void addBehaviourTemplate(PUBehaviour* behaviour);
    void removeAllBehaviourTemplate();
    size_t getEmitterCount() const { return _emitters.size(); }

    void startParticleSystem() override;
    void update(float delta) override;
    void forceUpdate(float delta);
    void clearAllParticles();
    void makeParticleLocal(Particle3D* particle);

    float getDefaultWidth() const { return _defaultWidth; }
    void setDefaultWidth(float width) { setFinite("PUParticleSystem3D setDefaultWidth", _defaultWidth, width); }
    float getDefaultHeight() const { return _defaultHeight; }
    void setDefaultHeight(float height) { setFinite("PUParticleSystem3D setDefaultHeight", _defaultHeight, height); }
    float getDefaultDepth() const { return _defaultDepth; }
    void setDefaultDepth(float depth) { setFinite("PUParticleSystem3D setDefaultDepth", _defaultDepth, depth); }
    float getMaxVelocity() const { return _maxVelocity; }
    // Infinity is no limit.
    void setMaxVelocity(float maxVelocity)
    {
        if (acceptFinite("PUParticleSystem3D setMaxVelocity", {maxVelocity}, Infinity::PlusOnly))
            _maxVelocity = maxVelocity;
    }
    float getParticleSystemScaleVelocity() const { return _scaleVelocity; }
    // Any finite scale; one that is no finite number is refused with a log line.
    void setParticleSystemScaleVelocity(float scale);
    float getTimeElapsedSinceStart() const { return _timeElapsedSinceStart; }
    unsigned int getEmittedEmitterQuota() const { return _emittedEmitterQuota; }
    void setEmittedEmitterQuota(unsigned int quota) { _emittedEmitterQuota = quota; }
    unsigned int getEmittedSystemQuota() const { return _emittedSystemQuota; }
    void setEmittedSystemQuota(unsigned int quota) { _emittedSystemQuota = quota; }
    bool isMarkedForEmission() const { return _markedForEmission; }
    void setMarkedForEmission(bool marked) { _markedForEmission = marked; }
    const std::string& getMaterialName() const { return _materialName; }
    void setMaterialName(const std::string& name) { _materialName = name; }
    PUParticleSystem3D* getParentParticleSystem() const { return _parentSystem; }

    // Position and scale of the system in world space.
    Vec3 getDerivedPosition();
    Vec3 getDerivedScale();
    // Turns `offset` by the system's world rotation.
    void rotationOffset(Vec3& offset);
    void calulateRotationOffset();

    PUParticleSystem3D* clone();
    // Copies the settings (not the particles, nor the owned parts).
    void copyAttributesTo(PUParticleSystem3D* system);

private:
    bool initWithFile(const std::string& filePath, const std::string& materialPath);

    std::vector<std::unique_ptr<PUEmitter>> _emitters;
    std::vector<std::unique_ptr<PUListener>> _listeners;
    std::vector<std::unique_ptr<PUObserver>> _observers;
    std::vector<std::unique_ptr<PUBehaviour>> _behaviourTemplates;
    float _defaultWidth = 1;
    float _defaultHeight = 1;
    float _defaultDepth = 1;
    float _maxVelocity = 0; // 0: no limit
    float _scaleVelocity = 1;
    float _timeElapsedSinceStart = 0;
    unsigned int _emittedEmitterQuota = 0;
    unsigned int _emittedSystemQuota = 0;
    bool _markedForEmission = false;
    std::string _materialName;
    PUParticleSystem3D* _parentSystem = nullptr;
};

} // namespace cocos2d
