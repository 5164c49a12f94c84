/*
 * Turns a table of values into a particle system class, so that an effect needs a table but no
 * code of its own. The template calls Kind::values() at compile time on the derived class,
 * initialises the quad system with a particle count and then applies the table. The macro at the
 * end declares one such class per effect, and its values() must be defined elsewhere.
 */
#pragma once

#include "engine/particle/ParticleSystemQuad.h"

namespace cocos2d {

// The parameters a preset sets. Positions are fractions of the window.
struct ParticlePresetValues
{
    // The tables fill these fields by position, so a field added or moved here shifts the meaning
    // of the numbers after it in every table. A new one belongs at the end with a default.
    int totalParticles;
    float duration;
    ParticleSystem::Mode mode;
    Vec2 gravity;
    float speed, speedVar;
    float radialAccel, radialAccelVar;
    float tangentialAccel, tangentialAccelVar;
    float startRadius, startRadiusVar, endRadius, endRadiusVar;
    float rotatePerSecond, rotatePerSecondVar;
    float angle, angleVar;
    Vec2 position;
    Vec2 posVar;
    float life, lifeVar;
    float startSize, startSizeVar, endSize;
    Color4F startColor, startColorVar, endColor, endColorVar;
    bool blendAdditive;
    // Whether posVar.x is replaced by half the visible width, so that the
    // particles start anywhere along the top edge.
    bool acrossVisibleWidth = false;
};

// A quad system initialised from a preset's values, with the default
// particle texture.
template <typename Kind>
class ParticlePreset : public ParticleSystemQuad
{
public:
    static Kind* create() { return createWithTotalParticles(Kind::values().totalParticles); }
    static Kind* createWithTotalParticles(int numberOfParticles)
    {
        // Built as Kind, not as the template, so the object has the effect's own type.
        auto* system = new Kind();
        return autoreleaseIfInitialised(system, system->initWithTotalParticles(numberOfParticles));
    }

    bool init() override { return initWithTotalParticles(Kind::values().totalParticles); }
    bool initWithTotalParticles(int numberOfParticles) override
    {
        if (!ParticleSystemQuad::initWithTotalParticles(numberOfParticles))
            return false;
        // Has to come after the base initialisation, which resets blending and mode and stores the
        // count that the emission rate is computed from.
        applyPreset(Kind::values());
        return true;
    }

protected:
    ParticlePreset() = default;
};

#define CC_PARTICLE_PRESET(Name)                                                                                       \
    class Name : public ParticlePreset<Name>                                                                           \
    {                                                                                                                  \
    public:                                                                                                            \
        Name() = default;                                                                                              \
        static const ParticlePresetValues& values();                                                                   \
    };

CC_PARTICLE_PRESET(ParticleFire)
CC_PARTICLE_PRESET(ParticleFireworks)
CC_PARTICLE_PRESET(ParticleSun)
CC_PARTICLE_PRESET(ParticleGalaxy)
CC_PARTICLE_PRESET(ParticleFlower)
CC_PARTICLE_PRESET(ParticleMeteor)
CC_PARTICLE_PRESET(ParticleSpiral)
CC_PARTICLE_PRESET(ParticleExplosion)
CC_PARTICLE_PRESET(ParticleSmoke)
CC_PARTICLE_PRESET(ParticleSnow)
CC_PARTICLE_PRESET(ParticleRain)

#undef CC_PARTICLE_PRESET

} // namespace cocos2d
