/*
 * Holds the parameters, live particles and blend state of a 2D particle emitter, and declares the
 * steps that advance it. Setters taking floats, vectors or colours refuse values that are not
 * finite, so NaN or infinity cannot enter the simulation through them. Both emitter modes keep
 * their own parameter group at the same time, with one mode field to choose between them.
 * Particles live in one vector whose front part, up to the particle count, is alive. Subclasses
 * hook into quad writing and store resizing through the virtual methods that do nothing here.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/2d/Node.h"
#include "engine/base/FiniteValue.h"
#include "engine/base/Types.h"
#include "engine/base/Value.h"
#include "engine/math/Geometry.h"

namespace cocos2d {

// Forward declarations are enough because these types appear here as pointers and references
// alone, which keeps their headers out of this one.
class ParticleBatchNode;
struct ParticlePresetValues;
class Texture2D;

// One live particle. Gravity mode uses `dir`, `radialAccel` and
// `tangentialAccel`; radius mode `angle`, `degreesPerSecond`, `radius` and
// `deltaRadius`.
struct sParticle
{
    Vec2 pos;
    Vec2 startPos;
    Color4F color;
    Color4F deltaColor;
    float size = 0;
    float deltaSize = 0;
    float rotation = 0;
    float deltaRotation = 0;
    // Starts at zero, so a default-made entry in the store has no life left until it is
    // initialised.
    float timeToLive = 0;
    // Unsigned, while the system's own `_atlasIndex` is an int. Adding the two converts to
    // unsigned, so a negative system index would wrap to a huge value.
    unsigned int atlasIndex = 0;
    // gravity mode
    Vec2 dir;
    // The two modes' fields sit side by side, not in a union, so writing one group leaves the
    // other intact.
    float radialAccel = 0;
    float tangentialAccel = 0;
    // radius mode
    float angle = 0;
    float degreesPerSecond = 0;
    float radius = 0;
    float deltaRadius = 0;
};

// A CPU particle emitter: each update emits by the emission rate, ages and
// moves the live particles and drops the dead ones. Drawing is the
// subclass's (ParticleSystemQuad).
class ParticleSystem : public Node
{
public:
    enum class Mode
    {
        GRAVITY,
        RADIUS,
    };

    enum class PositionType
    {
        FREE,     // particles stay where they were emitted in the world
        RELATIVE, // particles follow the emitter's parent
        GROUPED,  // particles follow the emitter
    };

    // The sentinels are all -1, so the meaning comes from the parameter that holds one. As floats
    // they are exact, so testing a stored value with == works.
    static constexpr int DURATION_INFINITY = -1;
    static constexpr int START_SIZE_EQUAL_TO_END_SIZE = -1;
    static constexpr int START_RADIUS_EQUAL_TO_END_RADIUS = -1;
    // The most particles a system or a file may ask for.
    static constexpr int kMaxTotalParticles = 1 << 17;

    static ParticleSystem* create(const std::string& plistFile);
    static ParticleSystem* createWithTotalParticles(int numberOfParticles);

    ParticleSystem();
    ~ParticleSystem() override;

    bool init() override;
    virtual bool initWithFile(const std::string& plistFile);
    // A subclass that overrides one of these two overloads hides the other from calls made through
    // the subclass type, unless it adds a using declaration.
    virtual bool initWithDictionary(const ValueMap& dictionary);
    // `dirname` is where a texture file named by the dictionary is looked up.
    virtual bool initWithDictionary(const ValueMap& dictionary, const std::string& dirname);
    virtual bool initWithTotalParticles(int numberOfParticles);

    // Emits one particle; false when the system is full.
    bool addParticle();
    void stopSystem();
    void resetSystem();
    bool isFull() const;
    bool isActive() const { return _isActive; }
    virtual void postStep() {}
    virtual void updateWithNoTime();
    void update(float dt) override;

    void onEnter() override;
    void onExit() override;

    bool isAutoRemoveOnFinish() const { return _isAutoRemoveOnFinish; }
    // Records the wish alone; nothing is removed by this call, even when the system has already
    // finished.
    void setAutoRemoveOnFinish(bool value) { _isAutoRemoveOnFinish = value; }

    // Gravity mode accessors (ignored in radius mode).
    const Vec2& getGravity() const { return _gravityMode.gravity; }
    void setGravity(const Vec2& g)
    {
        // The components are checked together, so one bad component refuses the whole vector:
        // (NaN, 5) leaves both old values in place.
        if (acceptFinite("ParticleSystem setGravity", {g.x, g.y}))
            _gravityMode.gravity = g;
    }
    // Speeds (and the turning speeds below) are any finite numbers; one that
    // is no finite number is refused with a log line.
    float getSpeed() const { return _gravityMode.speed; }
    void setSpeed(float v);
    float getSpeedVar() const { return _gravityMode.speedVar; }
    void setSpeedVar(float v);
    float getTangentialAccel() const { return _gravityMode.tangentialAccel; }
    // `setFinite` gets the field along with the new value, so a refused value leaves the old one
    // standing. The text names the setter for the log.
    void setTangentialAccel(float v) { setFinite("ParticleSystem setTangentialAccel", _gravityMode.tangentialAccel, v); }
    float getTangentialAccelVar() const { return _gravityMode.tangentialAccelVar; }
    void setTangentialAccelVar(float v) { setFinite("ParticleSystem setTangentialAccelVar", _gravityMode.tangentialAccelVar, v); }
    float getRadialAccel() const { return _gravityMode.radialAccel; }
    void setRadialAccel(float v) { setFinite("ParticleSystem setRadialAccel", _gravityMode.radialAccel, v); }
    float getRadialAccelVar() const { return _gravityMode.radialAccelVar; }
    void setRadialAccelVar(float v) { setFinite("ParticleSystem setRadialAccelVar", _gravityMode.radialAccelVar, v); }
    bool getRotationIsDir() const { return _gravityMode.rotationIsDir; }
    void setRotationIsDir(bool v) { _gravityMode.rotationIsDir = v; }

    // Radius mode accessors.
    float getStartRadius() const { return _radiusMode.startRadius; }
    void setStartRadius(float v) { setFinite("ParticleSystem setStartRadius", _radiusMode.startRadius, v); }
    float getStartRadiusVar() const { return _radiusMode.startRadiusVar; }
    void setStartRadiusVar(float v) { setFinite("ParticleSystem setStartRadiusVar", _radiusMode.startRadiusVar, v); }
    float getEndRadius() const { return _radiusMode.endRadius; }
    // The check is for finiteness, not sign, so START_RADIUS_EQUAL_TO_END_RADIUS (-1) can be
    // passed here.
    void setEndRadius(float v) { setFinite("ParticleSystem setEndRadius", _radiusMode.endRadius, v); }
    float getEndRadiusVar() const { return _radiusMode.endRadiusVar; }
    void setEndRadiusVar(float v) { setFinite("ParticleSystem setEndRadiusVar", _radiusMode.endRadiusVar, v); }
    float getRotatePerSecond() const { return _radiusMode.rotatePerSecond; }
    void setRotatePerSecond(float v);
    float getRotatePerSecondVar() const { return _radiusMode.rotatePerSecondVar; }
    void setRotatePerSecondVar(float v);

    unsigned int getParticleCount() const { return _particleCount; }
    float getDuration() const { return _duration; }
    // Endless emission is asked for with DURATION_INFINITY, which is -1 and so passes the check. A
    // floating-point infinity is refused.
    void setDuration(float v) { setFinite("ParticleSystem setDuration", _duration, v); }
    const Vec2& getSourcePosition() const { return _sourcePosition; }
    void setSourcePosition(const Vec2& v)
    {
        if (acceptFinite("ParticleSystem setSourcePosition", {v.x, v.y}))
            _sourcePosition = v;
    }
    const Vec2& getPosVar() const { return _posVar; }
    void setPosVar(const Vec2& v)
    {
        if (acceptFinite("ParticleSystem setPosVar", {v.x, v.y}))
            _posVar = v;
    }
    float getLife() const { return _life; }
    void setLife(float v) { setFinite("ParticleSystem setLife", _life, v); }
    float getLifeVar() const { return _lifeVar; }
    void setLifeVar(float v) { setFinite("ParticleSystem setLifeVar", _lifeVar, v); }
    float getAngle() const { return _angle; }
    void setAngle(float v) { setFinite("ParticleSystem setAngle", _angle, v); }
    float getAngleVar() const { return _angleVar; }
    void setAngleVar(float v) { setFinite("ParticleSystem setAngleVar", _angleVar, v); }
    Mode getEmitterMode() const { return _emitterMode; }
    // Stores the mode and converts nothing: live particles keep the fields they were given under
    // the old mode. Both parameter groups also stay, so switching back finds the earlier settings.
    void setEmitterMode(Mode mode) { _emitterMode = mode; }
    float getStartSize() const { return _startSize; }
    void setStartSize(float v) { setFinite("ParticleSystem setStartSize", _startSize, v); }
    float getStartSizeVar() const { return _startSizeVar; }
    void setStartSizeVar(float v) { setFinite("ParticleSystem setStartSizeVar", _startSizeVar, v); }
    float getEndSize() const { return _endSize; }
    // Accepts START_SIZE_EQUAL_TO_END_SIZE (-1) as well as real sizes, since any finite number
    // passes.
    void setEndSize(float v) { setFinite("ParticleSystem setEndSize", _endSize, v); }
    float getEndSizeVar() const { return _endSizeVar; }
    void setEndSizeVar(float v) { setFinite("ParticleSystem setEndSizeVar", _endSizeVar, v); }
    const Color4F& getStartColor() const { return _startColor; }
    void setStartColor(const Color4F& v)
    {
        // All four channels must be finite or the colour is refused whole. They are not clamped,
        // so a red of 2 is stored as 2.
        if (acceptFinite("ParticleSystem setStartColor", {v.r, v.g, v.b, v.a}))
            _startColor = v;
    }
    const Color4F& getStartColorVar() const { return _startColorVar; }
    void setStartColorVar(const Color4F& v)
    {
        if (acceptFinite("ParticleSystem setStartColorVar", {v.r, v.g, v.b, v.a}))
            _startColorVar = v;
    }
    const Color4F& getEndColor() const { return _endColor; }
    void setEndColor(const Color4F& v)
    {
        if (acceptFinite("ParticleSystem setEndColor", {v.r, v.g, v.b, v.a}))
            _endColor = v;
    }
    const Color4F& getEndColorVar() const { return _endColorVar; }
    void setEndColorVar(const Color4F& v)
    {
        if (acceptFinite("ParticleSystem setEndColorVar", {v.r, v.g, v.b, v.a}))
            _endColorVar = v;
    }
    float getStartSpin() const { return _startSpin; }
    void setStartSpin(float v) { setFinite("ParticleSystem setStartSpin", _startSpin, v); }
    float getStartSpinVar() const { return _startSpinVar; }
    void setStartSpinVar(float v) { setFinite("ParticleSystem setStartSpinVar", _startSpinVar, v); }
    float getEndSpin() const { return _endSpin; }
    void setEndSpin(float v) { setFinite("ParticleSystem setEndSpin", _endSpin, v); }
    float getEndSpinVar() const { return _endSpinVar; }
    void setEndSpinVar(float v) { setFinite("ParticleSystem setEndSpinVar", _endSpinVar, v); }
    float getEmissionRate() const { return _emissionRate; }
    // Zero and negative rates are finite and are therefore stored too.
    void setEmissionRate(float v) { setFinite("ParticleSystem setEmissionRate", _emissionRate, v); }
    virtual int getTotalParticles() const { return _totalParticles; }
    // Grows or shrinks the particle store; live particles past the new
    // total are dropped.
    virtual void setTotalParticles(int total);
    PositionType getPositionType() const { return _positionType; }
    // Changes how positions are to be read without rewriting those already stored in live
    // particles.
    void setPositionType(PositionType type) { _positionType = type; }
    int getAtlasIndex() const { return _atlasIndex; }
    // Taken as given with no range check, so the caller must supply an index that fits its atlas.
    void setAtlasIndex(int index) { _atlasIndex = index; }
    ParticleBatchNode* getBatchNode() const { return _batchNode; }
    virtual void setBatchNode(ParticleBatchNode* batchNode);

    Texture2D* getTexture() const { return _texture; }
    virtual void setTexture(Texture2D* texture);
    const BlendFunc& getBlendFunc() const { return _blendFunc; }
    // Replaces the pair directly without looking at the texture, unlike `updateBlendFunc`, which
    // derives the blend from it.
    void setBlendFunc(const BlendFunc& blendFunc) { _blendFunc = blendFunc; }
    // Additive: source alpha onto one.
    bool isBlendAdditive() const;
    void setBlendAdditive(bool additive);

    // The live particles, first getParticleCount() of them.
    const sParticle* getParticles() const { return _particles.data(); }

    // A white disc texture the presets draw with.
    static Texture2D* getDefaultTexture();

protected:
    // Writes the quad of live particle `index` (drawn at `position`).
    virtual void updateQuadWithParticle(size_t index, const sParticle& particle, const Vec2& position) {}
    // The particle store changed size.
    virtual bool allocateQuads(size_t count) { return true; }
    // Sets a preset's parameters and the default texture.
    void applyPreset(const ParticlePresetValues& values);
    // Blend from the texture's alpha form.
    void updateBlendFunc();
    void initParticle(sParticle* particle);
    // Multiplied by a variance and added to a base, the result spans base minus variance to base
    // plus variance: 90 with variance 10 gives 80 to 100.
    float random11(); // uniform in [-1, 1]

    // Entries from 0 up to `_particleCount` are live and the rest are spare. Resizing may move the
    // storage, so a pointer from `getParticles` must not be kept across `setTotalParticles`.
    std::vector<sParticle> _particles;
    // Unsigned, whereas `_totalParticles` is an int: comparing them converts the total, so the
    // total must not be negative.
    unsigned int _particleCount = 0;
    // Stays far inside the int range, as kMaxTotalParticles is 1 << 17, or 131072.
    int _totalParticles = 0;
    int _allocatedParticles = 0;
    float _elapsed = 0;
    float _emitCounter = 0;
    // True from construction, so a new system counts as active without a separate start call.
    bool _isActive = true;
    bool _isAutoRemoveOnFinish = false;
    std::string _plistFile;

    // Unnamed type with a single instance. It exists in radius mode too, so these values can be
    // set before the mode is chosen.
    struct
    {
        Vec2 gravity;
        float speed = 0;
        float speedVar = 0;
        float tangentialAccel = 0;
        float tangentialAccelVar = 0;
        float radialAccel = 0;
        float radialAccelVar = 0;
        bool rotationIsDir = false;
    } _gravityMode;
    // Kept apart from the gravity group so that neither mode's setters disturb the other's values.
    struct
    {
        float startRadius = 0;
        float startRadiusVar = 0;
        float endRadius = 0;
        float endRadiusVar = 0;
        float rotatePerSecond = 0;
        float rotatePerSecondVar = 0;
    } _radiusMode;

    // Endless unless a duration is set, because the default is the sentinel and not zero.
    float _duration = DURATION_INFINITY;
    Vec2 _sourcePosition;
    Vec2 _posVar;
    float _life = 0;
    float _lifeVar = 0;
    float _angle = 0;
    float _angleVar = 0;
    Mode _emitterMode = Mode::GRAVITY;
    float _startSize = 0;
    float _startSizeVar = 0;
    float _endSize = 0;
    float _endSizeVar = 0;
    Color4F _startColor;
    Color4F _startColorVar;
    Color4F _endColor;
    Color4F _endColorVar;
    float _startSpin = 0;
    float _startSpinVar = 0;
    float _endSpin = 0;
    float _endSpinVar = 0;
    // Zero by default, like life and size, so a bare system needs its parameters set before it can
    // show anything useful.
    float _emissionRate = 0;
    PositionType _positionType = PositionType::FREE;
    int _atlasIndex = 0;
    ParticleBatchNode* _batchNode = nullptr;
    // A raw pointer: destroying the object does nothing to the texture by itself, so code that
    // assigns this field must also deal with ownership.
    Texture2D* _texture = nullptr;
    BlendFunc _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    // Each system carries its own generator state with a fixed starting value, so this initialiser
    // depends neither on the clock nor on other systems.
    uint32_t _randomState = 0x2545F491u;
};

} // namespace cocos2d
