/*
 * Holds the value tables of the ready-made particle effects and the one routine that copies such a
 * table into a particle system. A preset's values() returns its table, built once on the first
 * call, and applyPreset() turns it into settings: window fractions become a position, and the
 * emission rate is worked out from the particle count and the duration or lifespan. The system
 * must already be initialised with its particle count when applyPreset() runs, since the rate is
 * derived from that count.
 */
#include "engine/particle/ParticleExamples.h"

#include "engine/2d/Director.h"

namespace cocos2d {

namespace {
using M = ParticleSystem::Mode;
constexpr float kForever = ParticleSystem::DURATION_INFINITY;
constexpr float kSameSize = ParticleSystem::START_SIZE_EQUAL_TO_END_SIZE;
const Color4F kNone(0, 0, 0, 0);
} // namespace

// Copies both the gravity and the radius settings whatever the mode. The table's totalParticles is
// not read here: the rate uses the system's own count, so a preset created with fewer particles
// emits proportionally slower. End size variance and spin are not in the table and keep their
// present values.
void ParticleSystem::applyPreset(const ParticlePresetValues& v)
{
    _duration = v.duration;
    _emitterMode = v.mode;
    _gravityMode.gravity = v.gravity;
    _gravityMode.speed = v.speed;
    _gravityMode.speedVar = v.speedVar;
    _gravityMode.radialAccel = v.radialAccel;
    _gravityMode.radialAccelVar = v.radialAccelVar;
    _gravityMode.tangentialAccel = v.tangentialAccel;
    _gravityMode.tangentialAccelVar = v.tangentialAccelVar;
    _radiusMode.startRadius = v.startRadius;
    _radiusMode.startRadiusVar = v.startRadiusVar;
    _radiusMode.endRadius = v.endRadius;
    _radiusMode.endRadiusVar = v.endRadiusVar;
    _radiusMode.rotatePerSecond = v.rotatePerSecond;
    _radiusMode.rotatePerSecondVar = v.rotatePerSecondVar;
    _angle = v.angle;
    _angleVar = v.angleVar;
    const Size win = Director::getInstance()->getWinSize();
    // A fraction of 0.5 in a window 960 wide gives 480. Fractions above 1 lie outside: 1.02 of a
    // height of 640 is 652.8, just above the top edge.
    setPosition(win.width * v.position.x, win.height * v.position.y);
    _posVar = v.posVar;
    // Must follow the copy of posVar, whose x it replaces. With a visible width of 960 the
    // variance is 480, which reaches from edge to edge around a centred emitter.
    if (v.acrossVisibleWidth)
        _posVar.x = Director::getInstance()->getVisibleSize().width / 2.0f;
    _life = v.life;
    _lifeVar = v.lifeVar;
    _startSize = v.startSize;
    _startSizeVar = v.startSizeVar;
    _endSize = v.endSize;
    // A system that runs for a while emits its whole load in that while; one
    // that runs forever keeps its load alive.
    if (_duration > 0)
        _emissionRate = static_cast<float>(_totalParticles) / _duration;
    else
        _emissionRate = _life > 0 ? static_cast<float>(_totalParticles) / _life : 0;
    _startColor = v.startColor;
    _startColorVar = v.startColorVar;
    _endColor = v.endColor;
    _endColorVar = v.endColorVar;
    // The texture comes before the blending because setBlendAdditive(false) looks at the texture's
    // alpha to choose between the two alpha functions. Without a default texture the system keeps
    // the one it has.
    if (Texture2D* texture = getDefaultTexture())
        setTexture(texture);
    setBlendAdditive(v.blendAdditive);
}

// Each table: total, duration, mode, gravity, speed/var, radial/var,
// tangential/var, start radius/var, end radius/var, rotate/var, angle/var,
// position, position var, life/var, start size/var, end size, start colour
// and var, end colour and var, additive.

const ParticlePresetValues& ParticleFire::values()
{
    // 250 particles living 3 seconds give about 83 a second. The end colour is black, which adds
    // nothing under additive blending, so the flames fade out.
    static const ParticlePresetValues v{250, kForever, M::GRAVITY, Vec2(0, 0), 60, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                        90, 10, Vec2(0.5f, 0.5f), Vec2(40, 20), 3, 0.25f, 54, 10, kSameSize,
                                        Color4F(0.76f, 0.25f, 0.12f, 1), kNone, Color4F(0, 0, 0, 1), kNone, true};
    return v;
}

const ParticlePresetValues& ParticleFireworks::values()
{
    // Sparks leave upwards at about 180 and gravity takes off 90 a second, so a typical one turns
    // after 2 seconds and falls for the rest of its 3.5.
    static const ParticlePresetValues v{1500, kForever, M::GRAVITY, Vec2(0, -90), 180, 50, 0, 0, 0, 0, 0, 0, 0, 0,
                                        0, 0, 90, 20, Vec2(0.5f, 0.5f), Vec2(0, 0), 3.5f, 1, 8, 2, kSameSize,
                                        Color4F(0.5f, 0.5f, 0.5f, 1), Color4F(0.5f, 0.5f, 0.5f, 0.1f),
                                        Color4F(0.1f, 0.1f, 0.1f, 0.2f), Color4F(0.1f, 0.1f, 0.1f, 0.2f), false};
    return v;
}

const ParticlePresetValues& ParticleSun::values()
{
    // An angle variance of 360 sends particles in every direction; at speed 20 for about a second
    // they stay close to the centre.
    static const ParticlePresetValues v{350, kForever, M::GRAVITY, Vec2(0, 0), 20, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                        90, 360, Vec2(0.5f, 0.5f), Vec2(0, 0), 1, 0.5f, 30, 10, kSameSize,
                                        Color4F(0.76f, 0.25f, 0.12f, 1), kNone, Color4F(0, 0, 0, 1), kNone, true};
    return v;
}

const ParticlePresetValues& ParticleGalaxy::values()
{
    // Negative radial acceleration pulls particles back to the centre while the tangential part,
    // equally strong, turns them sideways, which bends their paths into arms.
    static const ParticlePresetValues v{200, kForever, M::GRAVITY, Vec2(0, 0), 60, 10, -80, 0, 80, 0, 0, 0, 0, 0, 0,
                                        0, 90, 360, Vec2(0.5f, 0.5f), Vec2(0, 0), 4, 1, 37, 10, kSameSize,
                                        Color4F(0.12f, 0.25f, 0.76f, 1), Color4F(0, 0, 0, 0), Color4F(0, 0, 0, 1),
                                        kNone, true};
    return v;
}

const ParticlePresetValues& ParticleFlower::values()
{
    // The inward pull of 60 outweighs the sideways 15, so paths bend less than with equal forces.
    static const ParticlePresetValues v{250, kForever, M::GRAVITY, Vec2(0, 0), 80, 10, -60, 0, 15, 0, 0, 0, 0, 0, 0,
                                        0, 90, 360, Vec2(0.5f, 0.5f), Vec2(0, 0), 4, 1, 30, 10, kSameSize,
                                        Color4F(0.5f, 0.5f, 0.5f, 1), Color4F(0.5f, 0.5f, 0.5f, 0.5f),
                                        Color4F(0, 0, 0, 1), kNone, true};
    return v;
}

const ParticlePresetValues& ParticleMeteor::values()
{
    // Gravity up and to the left soon outweighs the start speed of 15: after 2 seconds it has
    // added 400 to the speed on both axes.
    static const ParticlePresetValues v{150, kForever, M::GRAVITY, Vec2(-200, 200), 15, 5, 0, 0, 0, 0, 0, 0, 0, 0,
                                        0, 0, 90, 360, Vec2(0.5f, 0.5f), Vec2(0, 0), 2, 1, 60, 10, kSameSize,
                                        Color4F(0.2f, 0.4f, 0.7f, 1), Color4F(0, 0, 0.2f, 0.1f), Color4F(0, 0, 0, 1),
                                        kNone, true};
    return v;
}

const ParticlePresetValues& ParticleSpiral::values()
{
    // Speed, angle, life and size have no variance, so particles start alike except for their
    // colour and follow one another along the same curve.
    static const ParticlePresetValues v{500, kForever, M::GRAVITY, Vec2(0, 0), 150, 0, -380, 0, 45, 0, 0, 0, 0, 0, 0,
                                        0, 90, 0, Vec2(0.5f, 0.5f), Vec2(0, 0), 12, 0, 20, 0, kSameSize,
                                        Color4F(0.5f, 0.5f, 0.5f, 1), Color4F(0.5f, 0.5f, 0.5f, 0),
                                        Color4F(0.5f, 0.5f, 0.5f, 1), Color4F(0.5f, 0.5f, 0.5f, 0), false};
    return v;
}

const ParticlePresetValues& ParticleExplosion::values()
{
    // The one table with a finite duration: 700 particles in 0.1 seconds is a rate of 7000 a
    // second. Emission then stops, and the particles live on for 3 to 7 seconds.
    static const ParticlePresetValues v{700, 0.1f, M::GRAVITY, Vec2(0, 0), 70, 40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 90,
                                        360, Vec2(0.5f, 0.5f), Vec2(0, 0), 5, 2, 15, 10, kSameSize,
                                        Color4F(0.7f, 0.1f, 0.2f, 1), Color4F(0.5f, 0.5f, 0.5f, 0),
                                        Color4F(0.5f, 0.5f, 0.5f, 0), Color4F(0.5f, 0.5f, 0.5f, 0), false};
    return v;
}

const ParticlePresetValues& ParticleSmoke::values()
{
    // Starts at the middle of the bottom edge and rises within 5 degrees of straight up, at 200 /
    // 4 = 50 particles a second.
    static const ParticlePresetValues v{200, kForever, M::GRAVITY, Vec2(0, 0), 25, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                        90, 5, Vec2(0.5f, 0), Vec2(20, 0), 4, 1, 60, 10, kSameSize,
                                        Color4F(0.8f, 0.8f, 0.8f, 1), Color4F(0.02f, 0.02f, 0.02f, 0),
                                        Color4F(0, 0, 0, 1), kNone, false};
    return v;
}

const ParticlePresetValues& ParticleSnow::values()
{
    // Flakes start just above the window and live 30 to 60 seconds, so only about 15 a second are
    // needed to keep 700 in the air. The 240 is replaced by half the visible width.
    static const ParticlePresetValues v{700, kForever, M::GRAVITY, Vec2(0, -1), 5, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0,
                                        -90, 5, Vec2(0.5f, 1.02f), Vec2(240, 0), 45, 15, 10, 5, kSameSize,
                                        Color4F(1, 1, 1, 1), Color4F(0, 0, 0, 0), Color4F(1, 1, 1, 0), kNone, false, true};
    return v;
}

const ParticlePresetValues& ParticleRain::values()
{
    // Drops fall at about 130, and gravity also pushes them right, to a sideways speed of 45 by
    // the end of their 4.5 seconds. The 240 is replaced as for snow.
    static const ParticlePresetValues v{1000, kForever, M::GRAVITY, Vec2(10, -10), 130, 30, 0, 1, 0, 1, 0, 0, 0, 0,
                                        0, 0, -90, 5, Vec2(0.5f, 1.02f), Vec2(240, 0), 4.5f, 0, 4, 2, kSameSize,
                                        Color4F(0.7f, 0.8f, 1, 1), kNone, Color4F(0.7f, 0.8f, 1, 0.5f), kNone, false, true};
    return v;
}

} // namespace cocos2d
