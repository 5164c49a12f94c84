/*
 * Bends a node's picture by moving the vertices of its 3D grid: an update works out a shift for
 * the given time and hands moveVertices a function from a vertex to its new place. The wave
 * effects, Ripple3D and Twirl take their phase and scaled amplitude from WithWaves, while the
 * flips and PageTurn3D measure the grid's rectangle first and do nothing without a grid. Lens3D
 * and Shaky3D ignore the time. An effect's own parameters are stored at init and clone passes them
 * back through create, so a new parameter must reach both.
 */
#include "engine/2d/actions/ActionGrid3D.h"

#include <cmath>

#include "engine/2d/NodeGrid.h"

namespace cocos2d {

// A negative range counts by its size, which keeps the distribution's lower bound from passing the
// upper one. Both ends can come up: range 3 gives whole offsets from -3 to 3, and range 0 gives no
// offset.
Vec3 jitter(std::minstd_rand& random, int range, bool inDepth)
{
    std::uniform_int_distribution<int> offset(-std::abs(range), std::abs(range));
    // x is drawn before y, and z only when asked for, so a flat jitter takes two draws and one in
    // depth three. A change of order or count changes the offsets that follow.
    const float x = static_cast<float>(offset(random)), y = static_cast<float>(offset(random));
    return Vec3(x, y, inDepth ? static_cast<float>(offset(random)) : 0.0f);
}

// --- Waves3D -------------------------------------------------------------------------------

void Waves3D::update(float time)
{
    const float phase = this->phase(time), amplitude = scaledAmplitude();
    moveVertices([&](const Vec2&, Vec3 v) {
        // The 0.01 spreads the wave along the diagonal: vertices whose x + y differ by about 628
        // points move together, and those 314 apart move opposite ways. The surface is not flat at
        // time 0: where x + y is 157, it already stands at nearly the full amplitude.
        v.z += std::sin(phase + (v.x + v.y) * 0.01f) * amplitude;
        return v;
    });
}

// --- FlipX3D / FlipY3D -------------------------------------------------------------------------

FlipX3D* FlipX3D::create(float duration)
{
    return newWithDuration<FlipX3D>(duration);
}

bool FlipX3D::initWithDuration(float duration)
{
    return Grid3DAction::initWithDuration(duration, Size(1, 1));
}

// Any other size answers false before anything is set, as the && then skips initWithDuration.
bool FlipX3D::initWithSize(const Size& gridSize, float duration)
{
    // The turn moves the four corners: it needs a single cell.
    return gridSize == Size(1, 1) && initWithDuration(duration);
}

FlipX3D* FlipX3D::clone() const
{
    return create(_duration);
}

// Scales a corner's distance from the middle by the cosine of an angle that runs from 0 to half a
// turn. On a grid from x 0 to 100, the corner at 0 has off = -50: it reaches 50 at time 0.5 and
// 100 at time 1, so the two sides have changed places.
void FlipX3D::turn(float time, bool aboutHorizontal)
{
    Grid3D* grid = targetGrid();
    if (!grid)
        return;
    const Rect& rect = grid->getGridRect();
    const float angle = kPi * time;
    const float middle = aboutHorizontal ? rect.getMidY() : rect.getMidX();
    moveVertices([&](const Vec2&, Vec3 v) {
        // A reference into the lambda's own copy of the vertex: writing along changes v.x or v.y,
        // so off must be taken before that write.
        float& along = aboutHorizontal ? v.y : v.x;
        const float off = along - middle;
        along = middle + off * std::cos(angle);
        v.z += std::fabs(off) * std::sin(angle);
        return v;
    });
}

void FlipX3D::update(float time)
{
    turn(time, false);
}

FlipY3D* FlipY3D::create(float duration)
{
    return newWithDuration<FlipY3D>(duration);
}

FlipY3D* FlipY3D::clone() const
{
    return create(_duration);
}

void FlipY3D::update(float time)
{
    turn(time, true);
}

// --- Lens3D -------------------------------------------------------------------------------------

Lens3D* Lens3D::create(float duration, const Size& gridSize, const Vec2& position, float radius)
{
    return newWithDuration<Lens3D>(duration, gridSize, position, radius);
}

bool Lens3D::initWithDuration(float duration, const Size& gridSize, const Vec2& position, float radius)
{
    _position = position;
    _radius = radius;
    return Grid3DAction::initWithDuration(duration, gridSize);
}

Lens3D* Lens3D::clone() const
{
    Lens3D* lens = create(_duration, _gridSize, _position, _radius);
    // create takes neither of these two, so without the copies a clone would fall back to an
    // effect of 0.7 and a convex lens.
    lens->_lensEffect = _lensEffect;
    lens->_concave = _concave;
    return lens;
}

void Lens3D::update(float)
{
    // The division by the radius below needs a positive one.
    if (_radius <= 0.0f)
        return;
    const float sign = _concave ? -1.0f : 1.0f;
    moveVertices([&](const Vec2&, Vec3 v) {
        const float r = Vec2(v.x, v.y).distance(_position) / _radius;
        // The height falls with the square of the distance and meets zero at the rim, so the lens
        // joins the flat grid without a step. With radius 100 and effect 0.7 the centre moves by
        // 70, a vertex 50 away by 52.5 and one 100 away not at all.
        if (r < 1.0f)
            v.z += sign * _lensEffect * _radius * (1.0f - r * r);
        return v;
    });
}

// --- Ripple3D --------------------------------------------------------------------------------------

Ripple3D* Ripple3D::create(float duration, const Size& gridSize, const Vec2& position, float radius,
                           unsigned int waves, float amplitude)
{
    return newWithDuration<Ripple3D>(duration, gridSize, position, radius, waves, amplitude);
}

bool Ripple3D::initWithDuration(float duration, const Size& gridSize, const Vec2& position, float radius,
                                unsigned int waves, float amplitude)
{
    _position = position;
    _radius = radius;
    return initWithWaves(duration, gridSize, waves, amplitude);
}

Ripple3D* Ripple3D::clone() const
{
    return create(_duration, _gridSize, _position, _radius, _waves, _amplitude);
}

void Ripple3D::update(float time)
{
    const float phase = this->phase(time), amplitude = scaledAmplitude();
    moveVertices([&](const Vec2&, Vec3 v) {
        const float r = Vec2(v.x, v.y).distance(_position);
        // This also keeps a zero or negative radius away from the division, as no distance is
        // below it.
        if (r < _radius) {
            const float fade = (_radius - r) / _radius;
            // With the fade squared, a vertex halfway out has a quarter of the amplitude. The 0.1
            // sets the crests about 63 points apart.
            v.z += std::sin(phase + r * 0.1f) * amplitude * fade * fade;
        }
        return v;
    });
}

// --- Shaky3D ----------------------------------------------------------------------------------------

void Shaky3D::update(float)
{
    // Each vertex takes the next draws of the action's one generator, so neighbours get different
    // offsets. That generator starts from its default seed, so a clone begins the same sequence of
    // numbers again.
    moveVertices([&](const Vec2&, const Vec3& v) { return v + nextJitter(); });
}

// --- Liquid and Waves ----------------------------------------------------------------------------------

void Liquid::update(float time)
{
    const float phase = this->phase(time), amplitude = scaledAmplitude();
    moveVertices([&](const Vec2& pos, Vec3 v) {
        // pos counts grid cells, not points, so it is compared with the grid size. A grid one cell
        // wide or high has only border vertices and stays still.
        const bool border = pos.x == 0 || pos.y == 0 || pos.x == _gridSize.width || pos.y == _gridSize.height;
        if (!border) {
            v.x += std::sin(phase + v.x * 0.01f) * amplitude;
            v.y += std::sin(phase + v.y * 0.01f) * amplitude;
        }
        return v;
    });
}

Waves* Waves::create(float duration, const Size& gridSize, unsigned int waves, float amplitude, bool horizontal,
                     bool vertical)
{
    return newWithDuration<Waves>(duration, gridSize, waves, amplitude, horizontal, vertical);
}

bool Waves::initWithDuration(float duration, const Size& gridSize, unsigned int waves, float amplitude,
                             bool horizontal, bool vertical)
{
    _horizontal = horizontal;
    _vertical = vertical;
    return initWithWaves(duration, gridSize, waves, amplitude);
}

Waves* Waves::clone() const
{
    return create(_duration, _gridSize, _waves, _amplitude, _horizontal, _vertical);
}

void Waves::update(float time)
{
    const float phase = this->phase(time), amplitude = scaledAmplitude();
    moveVertices([&](const Vec2&, const Vec3& original) {
        // Both sums read the untouched vertex: v.x may have moved by the time v.y is worked out,
        // and using it there would mix the sideways sway into the other wave.
        Vec3 v = original;
        if (_horizontal)
            v.x += std::sin(phase + original.y * 0.01f) * amplitude;
        if (_vertical)
            v.y += std::sin(phase + original.x * 0.01f) * amplitude;
        return v;
    });
}

// --- Twirl ------------------------------------------------------------------------------------------------

Twirl* Twirl::create(float duration, const Size& gridSize, const Vec2& position, unsigned int twirls,
                     float amplitude)
{
    return newWithDuration<Twirl>(duration, gridSize, position, twirls, amplitude);
}

bool Twirl::initWithDuration(float duration, const Size& gridSize, const Vec2& position, unsigned int twirls,
                             float amplitude)
{
    _position = position;
    // The twirls are kept as the wave count, which is why clone hands back _waves.
    return initWithWaves(duration, gridSize, twirls, amplitude);
}

Twirl* Twirl::clone() const
{
    return create(_duration, _gridSize, _position, _waves, _amplitude);
}

void Twirl::update(float time)
{
    // The phase is a whole number of turns at both ends of the run, so the swing is zero there,
    // within rounding, and the picture starts and finishes untwisted.
    const float swing = std::sin(phase(time)) * scaledAmplitude();
    moveVertices([&](const Vec2&, Vec3 v) {
        const Vec2 point(v.x, v.y);
        // With a swing of 30, a vertex 100 points away turns by 30 degrees and one 50 away by 15,
        // while the point itself stays.
        const float degrees = swing * point.distance(_position) * 0.01f;
        const Vec2 turned = point.rotateByAngle(_position, -degreesToRadians(degrees));
        v.x = turned.x;
        v.y = turned.y;
        return v;
    });
}

// --- PageTurn3D ----------------------------------------------------------------------------------------------

GridBase* PageTurn3D::getGrid()
{
    // The rolled part overlaps the flat part: it needs the depth test.
    auto* grid = static_cast<Grid3D*>(Grid3DAction::getGrid());
    if (grid)
        grid->setNeedDepthTestForBlit(true);
    return grid;
}

// Treats px as a length of paper: before the axis it lies flat, for half the cylinder's
// circumference it follows the curve, and past that it runs back flat on top. On an 800 x 600 page
// the radius is 100, halfTurn about 314 and slant 180. The axis then goes from 1294 at the lowest
// row and 1114 at the highest, at time 0, to -314 and -494 at time 1.
void PageTurn3D::update(float time)
{
    Grid3D* grid = targetGrid();
    if (!grid)
        return;
    const Rect& rect = grid->getGridRect();
    const float width = rect.size.width, height = rect.size.height;
    const float radius = width / 8.0f, halfTurn = kPi * radius;
    const float slant = 0.3f * height;
    moveVertices([&](const Vec2&, Vec3 v) {
        // A grid without height is treated as one row, which avoids a division by zero.
        const float px = v.x - rect.origin.x, py = height > 0 ? (v.y - rect.origin.y) / height : 0.0f;
        // The roll's axis: right of the page at the start, left of it (with
        // the whole page rolled over) at the end.
        const float axis = (width + slant + halfTurn) * (1.0f - time) - slant * py - halfTurn * time;
        const float rolled = px - axis;
        // With no width, radius and halfTurn are 0: a vertex either returns here or goes to the
        // last branch, so the division by the radius is not reached.
        if (rolled <= 0.0f)
            return v;
        if (rolled <= halfTurn) {
            // A length along the paper divided by the radius gives radians. With radius 100, a
            // vertex 157 past the axis stands 100 to its right and 100 up; at 314 it is back over
            // the axis, 200 up, where the flat branch carries on.
            const float angle = rolled / radius;
            v.x = rect.origin.x + axis + radius * std::sin(angle);
            v.z += radius * (1.0f - std::cos(angle));
        } else {
            v.x = rect.origin.x + axis - (rolled - halfTurn);
            v.z += 2.0f * radius;
        }
        return v;
    });
}

} // namespace cocos2d
