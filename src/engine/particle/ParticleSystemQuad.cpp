/*
 * Turns particles into textured, coloured quads and hands them to the renderer in chunks. The
 * create functions share one helper that allocates a system and runs its initialiser. The texture
 * setters end in initTexCoordsWithRect, which stores two corner coordinates that
 * updateQuadWithParticle later copies into each quad it fills. Quad storage has to be sized by
 * allocateQuads before quads are written, and draw submits the first _particleCount of them.
 */
#include "engine/particle/ParticleSystemQuad.h"

#include <cmath>

#include "engine/2d/SpriteFrame.h"
#include "engine/2d/Director.h"
#include "engine/base/FiniteValue.h"
#include "engine/math/MathUtil.h"
#include "engine/particle/ParticleBatchNode.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramState.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/Texture2D.h"

namespace cocos2d {

namespace {

constexpr size_t kQuadsPerCommand = 16384;

// The initialiser runs while the arguments are evaluated, so autoreleaseIfInitialised receives its
// finished result along with the new object.
template <typename T, typename Init>
T* createWith(Init init)
{
    auto* system = new T();
    return autoreleaseIfInitialised(system, init(system));
}

} // namespace

ParticleSystemQuad* ParticleSystemQuad::create()
{
    return createWith<ParticleSystemQuad>([](ParticleSystemQuad* s) { return s->initWithTotalParticles(0); });
}

ParticleSystemQuad* ParticleSystemQuad::create(const std::string& plistFile)
{
    return createWith<ParticleSystemQuad>([&](ParticleSystemQuad* s) { return s->initWithFile(plistFile); });
}

ParticleSystemQuad* ParticleSystemQuad::create(const ValueMap& dictionary)
{
    return createWith<ParticleSystemQuad>([&](ParticleSystemQuad* s) { return s->initWithDictionary(dictionary); });
}

ParticleSystemQuad* ParticleSystemQuad::createWithTotalParticles(int numberOfParticles)
{
    return createWith<ParticleSystemQuad>(
        [&](ParticleSystemQuad* s) { return s->initWithTotalParticles(numberOfParticles); });
}

// Resizing may move the quads, so pointers taken earlier from getQuads can go stale. A program
// state that is already set is kept; the default is only a fallback.
bool ParticleSystemQuad::allocateQuads(size_t count)
{
    _quads.resize(count);
    if (!_glProgramState)
        setGLProgramState(
            GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP));
    return true;
}

// Shows the whole texture. A null texture gives an empty rectangle and is still passed on to the
// base class.
void ParticleSystemQuad::setTexture(Texture2D* texture)
{
    const Size size = texture ? texture->getContentSize() : Size();
    setTextureWithRect(texture, Rect(0, 0, size.width, size.height));
}

// A rectangle with a non-finite value is refused before anything changes, so the old texture and
// coordinates stay paired. The base setter goes first because the coordinates are computed from
// the size of _texture.
void ParticleSystemQuad::setTextureWithRect(Texture2D* texture, const Rect& rect)
{
    if (!acceptFinite("ParticleSystemQuad setTextureWithRect",
                      {rect.origin.x, rect.origin.y, rect.size.width, rect.size.height}))
        return;
    ParticleSystem::setTexture(texture);
    initTexCoordsWithRect(rect);
}

// A missing frame or texture leaves the current one in place, whereas setTexture passes null on.
void ParticleSystemQuad::setDisplayFrame(SpriteFrame* spriteFrame)
{
    // Particles draw the frame's rectangle of its texture; a rotated frame
    // is drawn unrotated.
    if (!spriteFrame || !spriteFrame->getTexture())
        return;
    setTextureWithRect(spriteFrame->getTexture(), spriteFrame->getRect());
}

void ParticleSystemQuad::initTexCoordsWithRect(const Rect& pointRect)
{
    if (!_texture)
        return;
    const float scale = Director::getInstance()->getContentScaleFactor();
    const float wide = static_cast<float>(_texture->getPixelsWide());
    const float high = static_cast<float>(_texture->getPixelsHigh());
    if (wide <= 0 || high <= 0)
        return;
    // Points become pixels, then fractions of the texture: at scale 2 on a texture 256 pixels
    // wide, x 32 and width 64 give left 0.25 and right 0.75.
    const float left = pointRect.origin.x * scale / wide;
    const float top = pointRect.origin.y * scale / high;
    const float right = left + pointRect.size.width * scale / wide;
    const float bottom = top + pointRect.size.height * scale / high;
    // V grows downwards here, so the bottom corner holds the larger v. Quads already filled are
    // rewritten below too, so they need not wait for their next update.
    _texLeftBottom = {left, bottom};
    _texRightTop = {right, top};
    for (V3F_C4B_T2F_Quad& quad : _quads)
    {
        quad.bl.texCoords = {left, bottom};
        quad.br.texCoords = {right, bottom};
        quad.tl.texCoords = {left, top};
        quad.tr.texCoords = {right, top};
    }
}

// The index is not checked: it must be below the count last given to allocateQuads.
void ParticleSystemQuad::updateQuadWithParticle(size_t index, const sParticle& p, const Vec2& position)
{
    V3F_C4B_T2F_Quad& quad = _quads[index];
    Color4B color;
    // Colour is multiplied by alpha before clamping, so red 2 at alpha 0.5 still gives 255. The
    // cast truncates: red 1 at alpha 0.5 gives 127.
    if (_opacityModifyRGB)
        color = Color4B(static_cast<uint8_t>(clampf(p.color.r * p.color.a, 0, 1) * 255),
                        static_cast<uint8_t>(clampf(p.color.g * p.color.a, 0, 1) * 255),
                        static_cast<uint8_t>(clampf(p.color.b * p.color.a, 0, 1) * 255),
                        static_cast<uint8_t>(clampf(p.color.a, 0, 1) * 255));
    else
        color = Color4B(static_cast<uint8_t>(clampf(p.color.r, 0, 1) * 255),
                        static_cast<uint8_t>(clampf(p.color.g, 0, 1) * 255),
                        static_cast<uint8_t>(clampf(p.color.b, 0, 1) * 255),
                        static_cast<uint8_t>(clampf(p.color.a, 0, 1) * 255));
    quad.bl.colors = color;
    quad.br.colors = color;
    quad.tl.colors = color;
    quad.tr.colors = color;
    quad.bl.texCoords = {_texLeftBottom.u, _texLeftBottom.v};
    quad.br.texCoords = {_texRightTop.u, _texLeftBottom.v};
    quad.tl.texCoords = {_texLeftBottom.u, _texRightTop.v};
    quad.tr.texCoords = {_texRightTop.u, _texRightTop.v};

    const float half = p.size * 0.5f;
    const float x = position.x, y = position.y;
    if (p.rotation != 0)
    {
        // Negated because positive rotation turns clockwise while these formulas turn
        // counterclockwise. At 90 degrees with half 5, the top left corner (-5, 5) lands at (5, 5)
        // from the centre.
        const float r = -CC_DEGREES_TO_RADIANS(p.rotation);
        const float cr = std::cos(r), sr = std::sin(r);
        const float x1 = -half, y1 = -half, x2 = half, y2 = half;
        quad.bl.vertices.set(x1 * cr - y1 * sr + x, x1 * sr + y1 * cr + y, 0);
        quad.br.vertices.set(x2 * cr - y1 * sr + x, x2 * sr + y1 * cr + y, 0);
        quad.tr.vertices.set(x2 * cr - y2 * sr + x, x2 * sr + y2 * cr + y, 0);
        quad.tl.vertices.set(x1 * cr - y2 * sr + x, x1 * sr + y2 * cr + y, 0);
    }
    else
    {
        quad.bl.vertices.set(x - half, y - half, 0);
        quad.br.vertices.set(x + half, y - half, 0);
        quad.tl.vertices.set(x - half, y + half, 0);
        quad.tr.vertices.set(x + half, y + half, 0);
    }
}

void ParticleSystemQuad::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    // In a batch node the node draws the particles with its siblings'.
    if (_batchNode || _particleCount == 0)
        return;
    // Rounds up: 20000 particles need 2 commands, of 16384 and 3616 quads.
    const size_t commands = (_particleCount + kQuadsPerCommand - 1) / kQuadsPerCommand;
    // Grown before the loop, since the renderer is given addresses of elements and a resize in
    // between could move them. It never shrinks here.
    if (_commands.size() < commands)
        _commands.resize(commands);
    const unsigned int texture = _texture ? _texture->getName() : 0;
    for (size_t c = 0; c < commands; ++c)
    {
        const size_t first = c * kQuadsPerCommand;
        const size_t count = std::min<size_t>(kQuadsPerCommand, _particleCount - first);
        _commands[c].init(_globalZOrder, texture, _glProgramState, _blendFunc, &_quads[first],
                          static_cast<ssize_t>(count), transform, flags);
        renderer->addCommand(&_commands[c]);
    }
}

// Reports _totalParticles, not the _particleCount that draw uses.
std::string ParticleSystemQuad::getDescription() const
{
    return "<ParticleSystemQuad | Tag = " + std::to_string(_tag) + ", Particles = " + std::to_string(_totalParticles) +
           ">";
}

} // namespace cocos2d
