/*
 * Simulates a particle system set up from a JSON file or by its setters. Each update lets the
 * emitters draw particles from the pool, runs the affectors, moves and ages every active particle,
 * and last removes the expired ones. Emitters carry fractions of a particle from one update to the
 * next, so the rate holds at any frame length. Added emitters, listeners, observers and behaviour
 * templates belong to the system and die with it or on removal. Updates do nothing unless the
 * system is running and enabled; forceUpdate lifts the first condition for one step.
 */
#include "engine/particle/PUParticleSystem3D.h"

#include <algorithm>
#include <cmath>

#include "engine/base/FiniteValue.h"
#include "engine/base/JsonDocument.h"
#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"

namespace cocos2d {

namespace {

// More particles than this in one system are refused from a file.
constexpr unsigned int kMaxFileQuota = 1u << 20;

// A missing key and a value that is no number both give the fallback, so a file need only name
// what it changes.
float number(const rapidjson::Value& object, const char* key, float fallback)
{
    auto it = object.FindMember(key);
    return it != object.MemberEnd() && it->value.IsNumber() ? it->value.GetFloat() : fallback;
}

// Reads up to `count` numbers of an array into `out`.
void numbers(const rapidjson::Value& object, const char* key, float* out, unsigned count)
{
    auto it = object.FindMember(key);
    if (it == object.MemberEnd() || !it->value.IsArray())
        return;
    // Entries that are absent or not numbers leave their slot as it was: a colour of [0.5, 0]
    // changes red and green and keeps blue and alpha at their default 1.
    for (unsigned i = 0; i < count && i < it->value.Size(); ++i)
        if (it->value[i].IsNumber())
            out[i] = it->value[i].GetFloat();
}

} // namespace

// Only whole particles are made and the remainder waits in `_pending`. At a rate of 30 and steps
// of 0.016 s it grows to 0.48, then 0.96, then 1.44: the third step makes one particle and keeps
// 0.44.
void PUEmitter::emit(ParticleSystem3D* system, float delta)
{
    _pending += rate * delta;
    const float whole = std::floor(_pending);
    _pending -= whole;
    emitNow(system, static_cast<unsigned int>(whole));
}

void PUEmitter::emitNow(ParticleSystem3D* system, unsigned int count)
{
    // Default sizes exist only on the PU system; on any other kind the particle keeps the size the
    // pool gave it.
    auto* pu = dynamic_cast<PUParticleSystem3D*>(system);
    for (unsigned int i = 0; i < count; ++i) {
        Particle3D* particle = system->getParticlePool().createData();
        // The pool has no free particle: the rest of the count is dropped, not saved for a later
        // step.
        if (particle == nullptr)
            return;
        particle->velocity = velocity;
        particle->color = color;
        // Both start equal, so the age of a particle can later be told from how far timeToLive has
        // fallen below the total.
        particle->timeToLive = particle->totalTimeToLive = life;
        if (pu != nullptr) {
            particle->width = pu->getDefaultWidth();
            particle->height = pu->getDefaultHeight();
            particle->depth = pu->getDefaultDepth();
        }
    }
}

PUParticleSystem3D::PUParticleSystem3D() { setRender(new Particle3DQuadRender()); }

PUParticleSystem3D::~PUParticleSystem3D() = default;

PUParticleSystem3D* PUParticleSystem3D::create()
{
    auto* system = new (std::nothrow) PUParticleSystem3D();
    if (system != nullptr)
        system->autorelease();
    return system;
}

PUParticleSystem3D* PUParticleSystem3D::create(const std::string& filePath)
{
    return create(filePath, "");
}

PUParticleSystem3D* PUParticleSystem3D::create(const std::string& filePath, const std::string& materialPath)
{
    auto* system = new (std::nothrow) PUParticleSystem3D();
    if (system == nullptr)
        return nullptr;
    // The system joins the autorelease pool only after a successful load, so a failed one can be
    // deleted directly without a second release later.
    if (!system->initWithFile(filePath, materialPath)) {
        delete system;
        return nullptr;
    }
    system->autorelease();
    return system;
}

bool PUParticleSystem3D::initWithFile(const std::string& filePath, const std::string& materialPath)
{
    const std::string text = FileUtils::getInstance()->getStringFromFile(filePath);
    rapidjson::Document document;
    // The order counts: the root must be known to be an object before any FindMember, which
    // rapidjson allows on objects only.
    if (text.empty() || parseJson(document, text).IsError() || !document.IsObject()) {
        log("PUParticleSystem3D: cannot read the particle system file %s", filePath.c_str());
        return false;
    }
    const float quota = number(document, "quota", 0);
    // Written as a negated range so that NaN, which fails every comparison, is refused too. The
    // bounds also keep the cast below within what an unsigned int holds; a fraction is cut off,
    // 2.7 giving 2.
    if (!(quota >= 0 && quota <= kMaxFileQuota)) {
        log("PUParticleSystem3D: the quota of %s is out of range", filePath.c_str());
        return false;
    }
    setParticleQuota(static_cast<unsigned int>(quota));
    _defaultWidth = number(document, "defaultWidth", _defaultWidth);
    _defaultHeight = number(document, "defaultHeight", _defaultHeight);
    _defaultDepth = number(document, "defaultDepth", _defaultDepth);
    auto material = document.FindMember("material");
    if (material != document.MemberEnd() && material->value.IsString())
        _materialName = material->value.GetString();
    // A material passed by the caller wins over the one named in the file.
    if (!materialPath.empty())
        _materialName = materialPath;
    auto emitter = document.FindMember("emitter");
    if (emitter != document.MemberEnd() && emitter->value.IsObject()) {
        auto* made = new PUEmitter();
        // A negative rate would drive `_pending` below zero, and its floor could not be cast to an
        // unsigned count.
        made->rate = std::max(0.f, number(emitter->value, "rate", 0));
        made->life = number(emitter->value, "life", 1);
        // Writes x, y and z through the address of x, relying on the components lying one after
        // another; the colour below does the same with four.
        numbers(emitter->value, "velocity", &made->velocity.x, 3);
        numbers(emitter->value, "color", &made->color.x, 4);
        addEmitter(made);
    }
    startParticleSystem();
    return true;
}

// Takes ownership: the emitter must come from new, must not be deleted by the caller, and must not
// be added twice, or it would be deleted twice. Null is ignored. The other add methods follow the
// same rule.
void PUParticleSystem3D::addEmitter(PUEmitter* emitter)
{
    if (emitter != nullptr)
        _emitters.emplace_back(emitter);
}

void PUParticleSystem3D::removeAllEmitter() { _emitters.clear(); }

// Goes past the emitter's rate and its pending fraction, and past the running state. The emitter
// need not be one of the system's own and is not taken over.
void PUParticleSystem3D::forceEmission(PUEmitter* emitter, unsigned int count)
{
    if (emitter != nullptr)
        emitter->emitNow(this, count);
}

void PUParticleSystem3D::addListener(PUListener* listener)
{
    if (listener != nullptr)
        _listeners.emplace_back(listener);
}

// Removal destroys the listener, so the caller's pointer is dead afterwards. A pointer that is not
// in the list changes nothing.
void PUParticleSystem3D::removeListener(PUListener* listener)
{
    _listeners.erase(std::remove_if(_listeners.begin(), _listeners.end(),
                                    [&](const auto& owned) { return owned.get() == listener; }),
                     _listeners.end());
}

void PUParticleSystem3D::removeAllListener() { _listeners.clear(); }

void PUParticleSystem3D::addObserver(PUObserver* observer)
{
    if (observer != nullptr)
        _observers.emplace_back(observer);
}

void PUParticleSystem3D::removerAllObserver() { _observers.clear(); }

void PUParticleSystem3D::addBehaviourTemplate(PUBehaviour* behaviour)
{
    if (behaviour != nullptr)
        _behaviourTemplates.emplace_back(behaviour);
}

void PUParticleSystem3D::removeAllBehaviourTemplate() { _behaviourTemplates.clear(); }

void PUParticleSystem3D::startParticleSystem()
{
    // Starting a system that already runs keeps its clock; only a start from another state sets it
    // back to zero.
    if (_state != State::RUNNING)
        _timeElapsedSinceStart = 0;
    ParticleSystem3D::startParticleSystem();
}

void PUParticleSystem3D::setParticleSystemScaleVelocity(float scale)
{
    setFinite("PUParticleSystem3D setParticleSystemScaleVelocity", _scaleVelocity, scale);
}

void PUParticleSystem3D::update(float delta)
{
    if (_state != State::RUNNING || !_isEnabled)
        return;
    _timeElapsedSinceStart += delta;
    // Emission comes first, so new particles are already moved and aged by this same step.
    for (auto& emitter : _emitters)
        emitter->emit(this, delta);
    const float scale = _scaleVelocity;
    for (Particle3D* particle : _particlePool.getActiveDataList()) {
        for (auto& affector : _affectors)
            affector->updateAffector(particle, delta);
        // Scale and limit work on a copy, so they do not pile up in the particle from step to
        // step. With velocity (3, 4, 0), scale 2 and limit 5, the scaled speed is 10, the factor
        // 0.5, and the particle moves at (3, 4, 0). A limit of 0 switches the check off.
        Vec3 velocity = particle->velocity * scale;
        const float speed = std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y + velocity.z * velocity.z);
        if (_maxVelocity > 0 && speed > _maxVelocity)
            velocity *= _maxVelocity / speed;
        particle->position += velocity * delta;
        particle->timeToLive -= delta;
    }
    // Done after the loop, so that the active list does not change while it is walked.
    _particlePool.removeExpired();
}

// Poses as running for one step and then puts the former state back. The state is set directly, so
// the clock is not reset; a disabled system still does nothing.
void PUParticleSystem3D::forceUpdate(float delta)
{
    const State state = _state;
    _state = State::RUNNING;
    update(delta);
    _state = state;
}

void PUParticleSystem3D::clearAllParticles() { _particlePool.lockAllDatas(); }

// Takes off the system's world translation only, not its rotation or scale: with the system at (4,
// 0, 0), a particle at (10, 0, 0) becomes (6, 0, 0).
void PUParticleSystem3D::makeParticleLocal(Particle3D* particle)
{
    if (particle == nullptr)
        return;
    const Vec3 origin = getDerivedPosition();
    particle->position = Vec3(particle->position.x - origin.x, particle->position.y - origin.y,
                              particle->position.z - origin.z);
}

Vec3 PUParticleSystem3D::getDerivedPosition()
{
    Vec3 scale, translation;
    Quaternion rotation;
    getNodeToWorldTransform().decompose(&scale, &rotation, &translation);
    return translation;
}

Vec3 PUParticleSystem3D::getDerivedScale()
{
    Vec3 scale, translation;
    Quaternion rotation;
    getNodeToWorldTransform().decompose(&scale, &rotation, &translation);
    return scale;
}

// Builds a matrix from the world rotation alone, so neither the scale nor the position of the node
// affects the offset, which is changed in place.
void PUParticleSystem3D::rotationOffset(Vec3& offset)
{
    Vec3 scale, translation;
    Quaternion rotation;
    getNodeToWorldTransform().decompose(&scale, &rotation, &translation);
    Mat4 turn;
    Mat4::createRotation(rotation, &turn);
    turn.transformVector(&offset);
}

void PUParticleSystem3D::calulateRotationOffset()
{
    // The world rotation is read afresh by rotationOffset; nothing is cached.
}

// The copy is autoreleased and is not started here; it has the settings and emitters, but no
// listeners, observers or behaviour templates. Null when it cannot be allocated.
PUParticleSystem3D* PUParticleSystem3D::clone()
{
    PUParticleSystem3D* copy = create();
    if (copy != nullptr)
        copyAttributesTo(copy);
    return copy;
}

void PUParticleSystem3D::copyAttributesTo(PUParticleSystem3D* system)
{
    // Copying onto itself must stop here: clearing the target's emitters below would destroy the
    // very ones to be copied.
    if (system == nullptr || system == this)
        return;
    system->setParticleQuota(_particleQuota);
    system->_blendFunc = _blendFunc;
    system->_isEnabled = _isEnabled;
    system->_keepLocal = _keepLocal;
    system->_defaultWidth = _defaultWidth;
    system->_defaultHeight = _defaultHeight;
    system->_defaultDepth = _defaultDepth;
    system->_maxVelocity = _maxVelocity;
    system->_scaleVelocity = _scaleVelocity;
    system->_emittedEmitterQuota = _emittedEmitterQuota;
    system->_emittedSystemQuota = _emittedSystemQuota;
    system->_markedForEmission = _markedForEmission;
    system->_materialName = _materialName;
    system->_emitters.clear();
    for (const auto& emitter : _emitters) {
        // Each emitter is made anew, since an owned one cannot be shared between two systems. Its
        // pending fraction is not carried over, so the copy begins counting at zero.
        auto* copy = new PUEmitter();
        copy->rate = emitter->rate;
        copy->life = emitter->life;
        copy->velocity = emitter->velocity;
        copy->color = emitter->color;
        system->addEmitter(copy);
    }
}

} // namespace cocos2d
