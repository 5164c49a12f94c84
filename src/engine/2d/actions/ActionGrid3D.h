#pragma once

#include <random>

#include "engine/2d/actions/ActionGrid.h"
#include "engine/base/FiniteValue.h"

namespace cocos2d {

// A grid effect with an amplitude; the interval action's amplitude rate
// scales it (see AccelAmplitude).
template <class Base>
class WithAmplitude : public Base
{
public:
    float getAmplitude() const { return _amplitude; }
    void setAmplitude(float amplitude) { setFinite("setAmplitude", _amplitude, amplitude); }

protected:
    float scaledAmplitude() const { return _amplitude * this->getAmplitudeRate(); }

    float _amplitude = 0.0f;
};

// Offsets of up to `range` points from a generator, in x and y and, with
// `inDepth`, in z.
Vec3 jitter(std::minstd_rand& random, int range, bool inDepth);

// A grid effect centred on a point of the grid.
template <class Base>
class WithPosition : public Base
{
public:
    const Vec2& getPosition() const { return _position; }
    void setPosition(const Vec2& position)
    {
        if (acceptFinite("grid effect setPosition", {position.x, position.y}))
            _position = position;
    }

protected:
    Vec2 _position;
};

// The phase of `waves` whole waves over the run at time t.
inline float wavePhase(unsigned int waves, float t)
{
    return 2.0f * kPi * static_cast<float>(waves) * t;
}

// Effects of `waves` whole waves (or jumps, or twirls) of an amplitude over the run.
template <class Base>
class WithWaves : public WithAmplitude<Base>
{
public:
    unsigned int getWaves() const { return _waves; }

protected:
    bool initWithWaves(float duration, const Size& gridSize, unsigned int waves, float amplitude)
    {
        _waves = waves;
        this->_amplitude = amplitude;
        return Base::initWithDuration(duration, gridSize);
    }
    // The waves' phase at a time of the run.
    float phase(float t) const { return wavePhase(_waves, t); }

    unsigned int _waves = 0;
};

// A wave effect made from its duration, grid size, waves and amplitude alone.
template <class Self, class Base>
class WaveEffect : public WithWaves<Base>
{
public:
    static Self* create(float duration, const Size& gridSize, unsigned int waves, float amplitude)
    {
        return newWithDuration<Self>(duration, gridSize, waves, amplitude);
    }
    bool initWithDuration(float duration, const Size& gridSize, unsigned int waves, float amplitude)
    {
        return this->initWithWaves(duration, gridSize, waves, amplitude);
    }
    Base* clone() const override { return create(this->_duration, this->_gridSize, this->_waves, this->_amplitude); }
};

// Effects that jitter vertices or tiles by up to `range` points, in depth
// too when asked.
template <class Self, class Base>
class JitterEffect : public Base
{
public:
    static Self* create(float duration, const Size& gridSize, int range, bool inDepth)
    {
        return newWithDuration<Self>(duration, gridSize, range, inDepth);
    }
    bool initWithDuration(float duration, const Size& gridSize, int range, bool inDepth)
    {
        _randrange = range;
        _inDepth = inDepth;
        return Base::initWithDuration(duration, gridSize);
    }
    Base* clone() const override { return create(this->_duration, this->_gridSize, _randrange, _inDepth); }
    int getRange() const { return _randrange; }

protected:
    Vec3 nextJitter() { return jitter(_random, _randrange, _inDepth); }

    int _randrange = 0;
    bool _inDepth = false;
    std::minstd_rand _random;
};

// Waves run through the grid's depth: z = sin(phase + (x + y) / 100) * amplitude.
class Waves3D : public WaveEffect<Waves3D, Grid3DAction> { public: void update(float time) override; };

// Turns the picture over about its vertical middle (FlipX3D) or its
// horizontal middle (FlipY3D): half a turn over the run, on a 1x1 grid.
class FlipX3D : public Grid3DAction
{
public:
    static FlipX3D* create(float duration);
    bool initWithDuration(float duration);
    bool initWithSize(const Size& gridSize, float duration);
    FlipX3D* clone() const override;
    void update(float time) override;
    FlipX3D() = default;

protected:
    void turn(float time, bool aboutHorizontal);
};

class FlipY3D : public FlipX3D
{
public:
    static FlipY3D* create(float duration);
    FlipY3D* clone() const override;
    void update(float time) override;
    FlipY3D() = default;
};

// A lens over a circle: the picture bulges out of the screen within it (in,
// when concave), highest at the centre by lensEffect * radius.
class Lens3D : public WithPosition<Grid3DAction>
{
public:
    static Lens3D* create(float duration, const Size& gridSize, const Vec2& position, float radius);
    bool initWithDuration(float duration, const Size& gridSize, const Vec2& position, float radius);
    float getLensEffect() const { return _lensEffect; }
    void setLensEffect(float lensEffect) { setFinite("setLensEffect", _lensEffect, lensEffect); }
    void setConcave(bool concave) { _concave = concave; }
    Lens3D* clone() const override;
    void update(float time) override;
    Lens3D() = default;

protected:
    float _radius = 0.0f;
    float _lensEffect = 0.7f;
    bool _concave = false;
};

// Rings spread from a point within a radius, fading towards its edge:
// z = sin(phase + r / 10) * amplitude * ((radius - r) / radius)^2.
class Ripple3D : public WithPosition<WithWaves<Grid3DAction>>
{
public:
    static Ripple3D* create(float duration, const Size& gridSize, const Vec2& position, float radius,
                            unsigned int waves, float amplitude);
    bool initWithDuration(float duration, const Size& gridSize, const Vec2& position, float radius,
                          unsigned int waves, float amplitude);
    Ripple3D* clone() const override;
    void update(float time) override;
    Ripple3D() = default;

protected:
    float _radius = 0.0f;
};

// Every vertex jitters by up to `range` points each frame (in depth too with shakeZ).
class Shaky3D : public JitterEffect<Shaky3D, Grid3DAction> { public: void update(float time) override; };

// The inner vertices sway in the plane like a liquid surface; the border stays:
// x += sin(phase + x / 100) * amplitude, y += sin(phase + y / 100) * amplitude.
class Liquid : public WaveEffect<Liquid, Grid3DAction> { public: void update(float time) override; };

// Waves across the plane: rows sway sideways (horizontal) and columns up and
// down (vertical): x += sin(phase + y / 100) * amplitude, y += sin(phase + x / 100) * amplitude.
class Waves : public WithWaves<Grid3DAction>
{
public:
    static Waves* create(float duration, const Size& gridSize, unsigned int waves, float amplitude, bool horizontal,
                         bool vertical);
    bool initWithDuration(float duration, const Size& gridSize, unsigned int waves, float amplitude,
                          bool horizontal, bool vertical);
    Waves* clone() const override;
    void update(float time) override;
    Waves() = default;

protected:
    bool _horizontal = false, _vertical = false;
};

// Twists the picture about a point: a vertex r points away turns by
// sin(phase) * amplitude * r / 100 degrees.
class Twirl : public WithPosition<WithWaves<Grid3DAction>>
{
public:
    static Twirl* create(float duration, const Size& gridSize, const Vec2& position, unsigned int twirls,
                         float amplitude);
    bool initWithDuration(float duration, const Size& gridSize, const Vec2& position, unsigned int twirls,
                          float amplitude);
    Twirl* clone() const override;
    void update(float time) override;
    Twirl() = default;
};

// Turns the picture like a page: it rolls round a cylinder whose axis runs
// slanted from the right edge over to the left, leaving the page turned over.
class PageTurn3D : public SizedEffect<PageTurn3D, Grid3DAction>
{
public:
    GridBase* getGrid() override;
    void update(float time) override;
};

} // namespace cocos2d
