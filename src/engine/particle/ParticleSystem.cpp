/*
 * Simulates particles on the CPU: emits them at a set rate, ages and moves them, and passes the
 * live ones to updateQuadWithParticle(). Settings come from a plist dictionary, a preset or
 * setters, but initWithTotalParticles() has to run first, as it sizes the storage and resets mode,
 * blending and emission. Live particles fill the front of _particles, from 0 to _particleCount -
 * 1, and quad i belongs to particle i. update(), scheduled while the node is entered, does a whole
 * step: emission, then the sweep over the live particles, then auto-removal or postStep().
 */
#include "engine/particle/ParticleSystem.h"

#include <algorithm>
#include <cmath>

#include "engine/2d/Director.h"
#include "engine/base/FiniteValue.h"
#include "engine/base/Log.h"
#include "engine/base/ZipUtils.h"
#include "engine/math/MathUtil.h"
#include "engine/particle/ParticleBatchNode.h"
#include "engine/particle/ParticleSystemQuad.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/Image.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureCache.h"

namespace cocos2d {

namespace {

// An embedded image is at most this large once inflated.
constexpr size_t kMaxEmbeddedImage = 16u << 20;

// The fallback serves twice: for a missing key, and as the replacement handed to finiteOr() for
// the number that was read.
float dictNumber(const ValueMap& dict, const char* key, float fallback = 0)
{
    const auto it = dict.find(key);
    if (it == dict.end())
        return fallback;
    const float v = it->second.asFloat();
    return finiteOr(v, fallback);
}

int integer(const ValueMap& dict, const char* key, int fallback = 0)
{
    const auto it = dict.find(key);
    return it == dict.end() ? fallback : it->second.asInt();
}

std::string text(const ValueMap& dict, const char* key)
{
    const auto it = dict.find(key);
    return it == dict.end() ? std::string() : it->second.asString();
}

// The prefix "startColor" reads startColorRed, startColorGreen, startColorBlue and
// startColorAlpha. A missing channel is 0, so a colour without an alpha entry is fully
// transparent.
Color4F color(const ValueMap& dict, const char* prefix)
{
    const std::string p(prefix);
    return Color4F(dictNumber(dict, (p + "Red").c_str()), dictNumber(dict, (p + "Green").c_str()),
                   dictNumber(dict, (p + "Blue").c_str()), dictNumber(dict, (p + "Alpha").c_str()));
}

// Tries the texture cache, then the image file, then the image embedded in the dictionary, and
// returns null if none gives a texture. A file that is there but does not load still falls through
// to the embedded data.
Texture2D* textureFromDictionary(const ValueMap& dict, const std::string& dirname)
{
    const std::string name = text(dict, "textureFileName");
    auto* cache = Director::getInstance()->getTextureCache();
    if (!name.empty())
    {
        // Embedded images with a name are stored below under that bare name, so the next system
        // using it finds the texture here without decoding it again.
        if (Texture2D* cached = cache->getTextureForKey(name))
            return cached;
        // Plain joining, so dirname must end in a slash: "fx/" and "spark.png" give
        // "fx/spark.png".
        const std::string path = dirname.empty() ? name : dirname + name;
        if (FileUtils::getInstance()->isFileExist(path))
            if (Texture2D* texture = cache->addImage(path))
                return texture;
    }
    const std::string data = text(dict, "textureImageData");
    if (data.empty())
    {
        if (!name.empty())
            log("-----particle texture not found: %s-----", name.c_str());
        return nullptr;
    }
    std::vector<unsigned char> decoded;
    if (!ZipUtils::base64Decode(data.data(), data.size(), &decoded) || decoded.empty())
    {
        log("-----particle texture data is not base64: %s-----", name.c_str());
        return nullptr;
    }
    std::vector<unsigned char> inflated;
    // Data that is not compressed is used as decoded. For compressed data the size limit keeps a
    // small text from inflating into an unbounded amount of memory.
    if (ZipUtils::isCompressed(decoded.data(), decoded.size()))
    {
        if (!ZipUtils::inflateBounded(decoded.data(), decoded.size(), kMaxEmbeddedImage, &inflated))
            return nullptr;
        decoded.swap(inflated);
    }
    auto* image = new Image();
    Texture2D* texture = nullptr;
    // An unnamed image gets a key made from the hash of its text, so the same data leads to the
    // same key.
    if (image->initWithImageData(decoded.data(), static_cast<ssize_t>(decoded.size())))
        texture = cache->addImage(image, name.empty() ? std::string("/embedded-particle-") + std::to_string(std::hash<std::string>()(data)) : name);
    else
        log("-----particle texture data is not an image: %s-----", name.c_str());
    // Gives up the reference from new, whether or not a texture was made.
    image->release();
    return texture;
}

} // namespace

ParticleSystem* ParticleSystem::create(const std::string& plistFile)
{
    // The drawing class: a system that cannot draw is of no use to a script.
    return ParticleSystemQuad::create(plistFile);
}

ParticleSystem* ParticleSystem::createWithTotalParticles(int numberOfParticles)
{
    return ParticleSystemQuad::createWithTotalParticles(numberOfParticles);
}

ParticleSystem::ParticleSystem() = default;

ParticleSystem::~ParticleSystem()
{
    CC_SAFE_RELEASE(_texture);
}

bool ParticleSystem::init()
{
    return initWithTotalParticles(150);
}

bool ParticleSystem::initWithFile(const std::string& plistFile)
{
    FileUtils* files = FileUtils::getInstance();
    _plistFile = files->fullPathForFilename(plistFile);
    const ValueMap dict = files->getValueMapFromFile(_plistFile);
    if (dict.empty())
    {
        log("-----particle file empty or unreadable: %s-----", plistFile.c_str());
        return false;
    }
    // Keeps the slash, as textureFromDictionary() expects: "res/fire.plist" gives "res/". A path
    // without a slash gives an empty directory.
    const size_t slash = _plistFile.rfind('/');
    return initWithDictionary(dict, slash == std::string::npos ? std::string() : _plistFile.substr(0, slash + 1));
}

bool ParticleSystem::initWithDictionary(const ValueMap& dictionary)
{
    return initWithDictionary(dictionary, "");
}

bool ParticleSystem::initWithDictionary(const ValueMap& dict, const std::string& dirname)
{
    const int total = integer(dict, "maxParticles");
    // Stricter than initWithTotalParticles(), which takes 0: a missing entry reads as 0, and such
    // a file is refused.
    if (total <= 0 || total > kMaxTotalParticles)
    {
        log("-----particle file: maxParticles out of range: %d-----", total);
        return false;
    }
    // Must precede the settings below, because it resets blending, emitter mode and position type.
    if (!initWithTotalParticles(total))
        return false;

    _angle = dictNumber(dict, "angle");
    _angleVar = dictNumber(dict, "angleVariance");
    _duration = dictNumber(dict, "duration", DURATION_INFINITY);
    // Set before the texture so that updateBlendFunc() judges the file's choice, and read again
    // after it because that call may change it.
    _blendFunc.src = static_cast<unsigned int>(integer(dict, "blendFuncSource", BlendFactor::ONE));
    _blendFunc.dst = static_cast<unsigned int>(integer(dict, "blendFuncDestination", BlendFactor::ONE_MINUS_SRC_ALPHA));
    _startColor = color(dict, "startColor");
    _startColorVar = color(dict, "startColorVariance");
    _endColor = color(dict, "finishColor");
    _endColorVar = color(dict, "finishColorVariance");
    _startSize = dictNumber(dict, "startParticleSize");
    _startSizeVar = dictNumber(dict, "startParticleSizeVariance");
    _endSize = dictNumber(dict, "finishParticleSize");
    _endSizeVar = dictNumber(dict, "finishParticleSizeVariance");
    setPosition(dictNumber(dict, "sourcePositionx"), dictNumber(dict, "sourcePositiony"));
    _posVar.set(dictNumber(dict, "sourcePositionVariancex"), dictNumber(dict, "sourcePositionVariancey"));
    _startSpin = dictNumber(dict, "rotationStart");
    _startSpinVar = dictNumber(dict, "rotationStartVariance");
    _endSpin = dictNumber(dict, "rotationEnd");
    _endSpinVar = dictNumber(dict, "rotationEndVariance");
    const int mode = integer(dict, "emitterType");
    // Checked before the cast, so _emitterMode cannot hold a value outside the two modes the rest
    // of the code tells apart.
    if (mode != 0 && mode != 1)
    {
        log("-----particle file: unknown emitterType %d-----", mode);
        return false;
    }
    _emitterMode = static_cast<Mode>(mode);
    if (_emitterMode == Mode::GRAVITY)
    {
        _gravityMode.gravity.set(dictNumber(dict, "gravityx"), dictNumber(dict, "gravityy"));
        _gravityMode.speed = dictNumber(dict, "speed");
        _gravityMode.speedVar = dictNumber(dict, "speedVariance");
        _gravityMode.radialAccel = dictNumber(dict, "radialAcceleration");
        _gravityMode.radialAccelVar = dictNumber(dict, "radialAccelVariance");
        _gravityMode.tangentialAccel = dictNumber(dict, "tangentialAcceleration");
        _gravityMode.tangentialAccelVar = dictNumber(dict, "tangentialAccelVariance");
        _gravityMode.rotationIsDir = integer(dict, "rotationIsDir") != 0;
    }
    else
    {
        // Particles start at the maximum radius and travel to the minimum one.
        _radiusMode.startRadius = dictNumber(dict, "maxRadius");
        _radiusMode.startRadiusVar = dictNumber(dict, "maxRadiusVariance");
        _radiusMode.endRadius = dictNumber(dict, "minRadius");
        _radiusMode.endRadiusVar = dictNumber(dict, "minRadiusVariance");
        _radiusMode.rotatePerSecond = dictNumber(dict, "rotatePerSecond");
        _radiusMode.rotatePerSecondVar = dictNumber(dict, "rotatePerSecondVariance");
    }
    _life = dictNumber(dict, "particleLifespan");
    _lifeVar = dictNumber(dict, "particleLifespanVariance");
    // The fallback of -1 marks a missing rate; a negative one in the file is treated alike. The
    // rate is then the one that keeps the system full: 100 particles living 2 seconds need 50 a
    // second. An explicit 0 is kept and emits nothing.
    const float rate = dictNumber(dict, "emissionRate", -1);
    _emissionRate = rate >= 0 ? rate : (_life > 0 ? static_cast<float>(_totalParticles) / _life : 0);
    const int positionType = integer(dict, "positionType", 0);
    // Other numbers are ignored, which leaves FREE from the initialisation.
    if (positionType >= 0 && positionType <= 2)
        _positionType = static_cast<PositionType>(positionType);

    // A file that mentions no texture loads without one, but one that names or embeds a texture
    // that cannot be had fails as a whole.
    if (Texture2D* texture = textureFromDictionary(dict, dirname))
        setTexture(texture);
    else if (!text(dict, "textureFileName").empty() || !text(dict, "textureImageData").empty())
        return false;
    // The file's blend function holds even if the texture would suggest another.
    _blendFunc.src = static_cast<unsigned int>(integer(dict, "blendFuncSource", static_cast<int>(_blendFunc.src)));
    _blendFunc.dst = static_cast<unsigned int>(integer(dict, "blendFuncDestination", static_cast<int>(_blendFunc.dst)));
    return true;
}

// Gives particles and quads the same count, so an index is valid for both. Only the state set here
// is reset; speeds, colours, sizes and the like keep their values.
bool ParticleSystem::initWithTotalParticles(int numberOfParticles)
{
    if (numberOfParticles < 0 || numberOfParticles > kMaxTotalParticles)
    {
        log("-----particle system: %d particles is out of range-----", numberOfParticles);
        return false;
    }
    _totalParticles = numberOfParticles;
    _allocatedParticles = numberOfParticles;
    _particles.assign(static_cast<size_t>(numberOfParticles), sParticle());
    _particleCount = 0;
    if (!allocateQuads(static_cast<size_t>(numberOfParticles)))
        return false;
    _isActive = true;
    _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    _positionType = PositionType::FREE;
    _emitterMode = Mode::GRAVITY;
    _isAutoRemoveOnFinish = false;
    _elapsed = 0;
    _emitCounter = 0;
    // Seeding from the object's address gives systems alive at the same time different sequences.
    // The shift drops low bits that alignment tends to leave at zero.
    _randomState = 0x2545F491u ^ static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this) >> 4);
    return true;
}

// Storage grows but is not shrunk: after 100 were allocated, going to 40 and back to 90 allocates
// nothing. A total out of range is ignored.
void ParticleSystem::setTotalParticles(int total)
{
    if (total < 0 || total > kMaxTotalParticles)
        return;
    if (total > _allocatedParticles)
    {
        _particles.resize(static_cast<size_t>(total));
        if (!allocateQuads(static_cast<size_t>(total)))
            return;
        // Raised only once the quads exist too, so after a failed allocation the limit still
        // matches what both arrays can hold.
        _allocatedParticles = total;
    }
    _totalParticles = total;
    // When the total falls below the live count, the particles at the end are dropped.
    _particleCount = std::min(_particleCount, static_cast<unsigned int>(total));
}

void ParticleSystem::setBatchNode(ParticleBatchNode* batchNode)
{
    // Not retained. The batch node clears this pointer when it removes the system or is destroyed.
    _batchNode = batchNode;
}

void ParticleSystem::setTexture(Texture2D* texture)
{
    if (texture == _texture)
        return;
    CC_SAFE_RETAIN(texture);
    CC_SAFE_RELEASE(_texture);
    _texture = texture;
    updateBlendFunc();
}

// Fits blending to the texture's alpha, touching only the two ordinary alpha functions; an
// additive or custom function stays. Premultiplied textures set _opacityModifyRGB, since their
// colour has to be scaled along with the opacity.
void ParticleSystem::updateBlendFunc()
{
    if (!_texture)
        return;
    const bool premultiplied = _texture->hasPremultipliedAlpha();
    _opacityModifyRGB = false;
    if (_blendFunc == BlendFunc::ALPHA_PREMULTIPLIED || _blendFunc == BlendFunc::ALPHA_NON_PREMULTIPLIED)
    {
        if (premultiplied)
            _opacityModifyRGB = true;
        else
            _blendFunc = BlendFunc::ALPHA_NON_PREMULTIPLIED;
    }
}

bool ParticleSystem::isBlendAdditive() const
{
    return _blendFunc.src == BlendFactor::SRC_ALPHA && _blendFunc.dst == BlendFactor::ONE;
}

void ParticleSystem::setBlendAdditive(bool additive)
{
    if (additive)
        _blendFunc = BlendFunc::ADDITIVE;
    else if (_texture && !_texture->hasPremultipliedAlpha())
        _blendFunc = BlendFunc::ALPHA_NON_PREMULTIPLIED;
    else
        _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
}

float ParticleSystem::random11()
{
    // xorshift32: cheap, and each system draws its own sequence.
    uint32_t x = _randomState;
    // Xorshift maps zero only to zero, so a state that is not zero never gets stuck there.
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    _randomState = x;
    // Scales the 32 bits to the range from -1 to 1: 0 gives -1, 2147483648 gives 0 and 3221225472
    // gives 0.5.
    return static_cast<float>(x) * (2.0f / 4294967296.0f) - 1.0f;
}

bool ParticleSystem::addParticle()
{
    if (isFull())
        return false;
    // The slot just past the live ones is free, and raising the count afterwards makes it live.
    initParticle(&_particles[_particleCount]);
    ++_particleCount;
    return true;
}

// Draws a particle's start values as setting plus variance times a number from -1 to 1, so a life
// of 3 with variance 0.25 lies between 2.75 and 3.25. End values are not stored but turned into
// changes per second, which update() adds up.
void ParticleSystem::initParticle(sParticle* p)
{
    p->timeToLive = std::max(0.0f, _life + _lifeVar * random11());
    p->pos.x = _sourcePosition.x + _posVar.x * random11();
    p->pos.y = _sourcePosition.y + _posVar.y * random11();

    auto clamp01 = [](float v) { return clampf(v, 0, 1); };
    const Color4F start(clamp01(_startColor.r + _startColorVar.r * random11()),
                        clamp01(_startColor.g + _startColorVar.g * random11()),
                        clamp01(_startColor.b + _startColorVar.b * random11()),
                        clamp01(_startColor.a + _startColorVar.a * random11()));
    const Color4F end(clamp01(_endColor.r + _endColorVar.r * random11()), clamp01(_endColor.g + _endColorVar.g * random11()),
                      clamp01(_endColor.b + _endColorVar.b * random11()),
                      clamp01(_endColor.a + _endColorVar.a * random11()));
    p->color = start;
    // A particle without life would divide by zero in the rates below. With 1 they stay finite,
    // and the next sweep drops the particle anyway.
    const float life = p->timeToLive > 0 ? p->timeToLive : 1;
    // Red from 0.76 to 0 over 3 seconds changes by about -0.25 a second. Both ends were clamped
    // first, so the path between them stays within 0 and 1.
    p->deltaColor = Color4F((end.r - start.r) / life, (end.g - start.g) / life, (end.b - start.b) / life,
                            (end.a - start.a) / life);

    const float startSize = std::max(0.0f, _startSize + _startSizeVar * random11());
    p->size = startSize;
    // Compares the setting itself, before any variance: the constant is a marker and not a size.
    if (_endSize == START_SIZE_EQUAL_TO_END_SIZE)
        p->deltaSize = 0;
    else
        p->deltaSize = (std::max(0.0f, _endSize + _endSizeVar * random11()) - startSize) / life;

    const float startSpin = _startSpin + _startSpinVar * random11();
    const float endSpin = _endSpin + _endSpinVar * random11();
    p->rotation = startSpin;
    p->deltaRotation = (endSpin - startSpin) / life;

    // Records where the emitter is now, in the frame the position type asks for. update() picks
    // its current position by the same rule, and the two must agree.
    if (_positionType == PositionType::FREE)
        p->startPos = convertToWorldSpace(Vec2::ZERO);
    else if (_positionType == PositionType::RELATIVE)
        p->startPos = _position;
    else
        p->startPos = Vec2::ZERO;

    const float a = CC_DEGREES_TO_RADIANS(_angle + _angleVar * random11());
    if (_emitterMode == Mode::GRAVITY)
    {
        const float speed = _gravityMode.speed + _gravityMode.speedVar * random11();
        // The direction carries the speed: 90 degrees at speed 60 gives about (0, 60).
        p->dir.set(std::cos(a) * speed, std::sin(a) * speed);
        p->radialAccel = _gravityMode.radialAccel + _gravityMode.radialAccelVar * random11();
        p->tangentialAccel = _gravityMode.tangentialAccel + _gravityMode.tangentialAccelVar * random11();
        if (_gravityMode.rotationIsDir)
            p->rotation = -CC_RADIANS_TO_DEGREES(std::atan2(p->dir.y, p->dir.x));
    }
    else
    {
        const float startRadius = _radiusMode.startRadius + _radiusMode.startRadiusVar * random11();
        const float endRadius = _radiusMode.endRadius + _radiusMode.endRadiusVar * random11();
        p->radius = startRadius;
        // As with the size, the marker is looked for in the setting and not in the varied value.
        p->deltaRadius =
            _radiusMode.endRadius == START_RADIUS_EQUAL_TO_END_RADIUS ? 0 : (endRadius - startRadius) / life;
        p->angle = a;
        // Holds radians per second in spite of its name, because update() adds it to p.angle,
        // which is in radians.
        p->degreesPerSecond =
            CC_DEGREES_TO_RADIANS(_radiusMode.rotatePerSecond + _radiusMode.rotatePerSecondVar * random11());
    }
}

void ParticleSystem::setSpeed(float v)
{
    setFinite("ParticleSystem setSpeed", _gravityMode.speed, v);
}

void ParticleSystem::setSpeedVar(float v)
{
    setFinite("ParticleSystem setSpeedVar", _gravityMode.speedVar, v);
}

void ParticleSystem::setRotatePerSecond(float v)
{
    setFinite("ParticleSystem setRotatePerSecond", _radiusMode.rotatePerSecond, v);
}

void ParticleSystem::setRotatePerSecondVar(float v)
{
    setFinite("ParticleSystem setRotatePerSecondVar", _radiusMode.rotatePerSecondVar, v);
}

void ParticleSystem::onEnter()
{
    Node::onEnter();
    scheduleUpdateWithPriority(1);
}

void ParticleSystem::onExit()
{
    unscheduleUpdate();
    Node::onExit();
}

// Ends emission only. update() goes on moving the live particles until they run out, and
// auto-removal waits for that.
void ParticleSystem::stopSystem()
{
    _isActive = false;
    _elapsed = _duration;
    _emitCounter = 0;
}

// Particles are not taken out here: with no time left, they are dropped by the sweep in the next
// update().
void ParticleSystem::resetSystem()
{
    _isActive = true;
    _elapsed = 0;
    _emitCounter = 0;
    for (unsigned int i = 0; i < _particleCount; ++i)
        _particles[i].timeToLive = 0;
}

bool ParticleSystem::isFull() const
{
    return _particleCount >= static_cast<unsigned int>(_totalParticles);
}

void ParticleSystem::update(float dt)
{
    if (_isActive && _emissionRate > 0)
    {
        // Seconds per particle. At 50 a second this is 0.02, so a step of 0.05 emits two particles
        // and carries 0.01 over to the next step.
        const float rate = 1.0f / _emissionRate;
        // Time does not add up while the system is full; otherwise the places freed later would be
        // filled in one burst.
        if (_particleCount < static_cast<unsigned int>(_totalParticles))
            _emitCounter += dt;
        while (_particleCount < static_cast<unsigned int>(_totalParticles) && _emitCounter > rate)
        {
            addParticle();
            _emitCounter -= rate;
        }
        _elapsed += dt;
        if (_duration != DURATION_INFINITY && _duration < _elapsed)
            stopSystem();
    }

    Vec2 current = Vec2::ZERO;
    if (_positionType == PositionType::FREE)
        current = convertToWorldSpace(Vec2::ZERO);
    else if (_positionType == PositionType::RELATIVE)
        current = _position;

    // Dead particles are replaced as they are found, so the live ones stay packed at the front and
    // their indices match the quads written below.
    size_t i = 0;
    while (i < _particleCount)
    {
        sParticle& p = _particles[i];
        p.timeToLive -= dt;
        if (p.timeToLive <= 0)
        {
            // The last live particle takes the dead one's place.
            if (i != _particleCount - 1)
                p = _particles[_particleCount - 1];
            // The index stays put, since the particle moved into this place comes from further
            // back and has not had its step yet.
            --_particleCount;
            continue;
        }
        if (_emitterMode == Mode::GRAVITY)
        {
            Vec2 radial = Vec2::ZERO;
            // A particle exactly on the origin has no direction outwards, so its radial and
            // tangential parts stay zero.
            if (p.pos.x != 0 || p.pos.y != 0)
            {
                radial = p.pos;
                radial.normalize();
            }
            // The radial direction turned by 90 degrees: at (10, 0) with a tangential acceleration
            // of 80 it is (0, 80). It has to be taken before the next line scales the direction.
            const Vec2 tangential(-radial.y * p.tangentialAccel, radial.x * p.tangentialAccel);
            radial *= p.radialAccel;
            const Vec2 accel = radial + tangential + _gravityMode.gravity;
            // The velocity changes first, and the position then moves with the new velocity.
            p.dir += accel * dt;
            p.pos += p.dir * dt;
        }
        else
        {
            p.angle += p.degreesPerSecond * dt;
            p.radius += p.deltaRadius * dt;
            // The minus signs put angle 0 on the left: a radius of 50 gives (-50, 0).
            p.pos.set(-std::cos(p.angle) * p.radius, -std::sin(p.angle) * p.radius);
        }
        p.color.r += p.deltaColor.r * dt;
        p.color.g += p.deltaColor.g * dt;
        p.color.b += p.deltaColor.b * dt;
        p.color.a += p.deltaColor.a * dt;
        // Sizes stop at zero, as a step may overshoot the end size.
        p.size = std::max(0.0f, p.size + p.deltaSize * dt);
        p.rotation += p.deltaRotation * dt;

        // Takes out the emitter's movement since birth, so the particle stays behind when the node
        // moves. Born at x = 100 and 5 further on, with the emitter now at 130, it is drawn at 5 -
        // 30 = -25 in the node's space, which is 105 again. Grouped particles skip this and travel
        // with the node.
        Vec2 drawn = p.pos;
        if (_positionType != PositionType::GROUPED)
            drawn = p.pos - (current - p.startPos);
        updateQuadWithParticle(i, p, drawn);
        ++i;
    }

    if (_particleCount == 0 && !_isActive && _isAutoRemoveOnFinish)
    {
        unscheduleUpdate();
        if (_parent)
            _parent->removeChild(this, true);
        // Removal may have released the last reference, so no member may be touched from here on.
        return;
    }
    postStep();
}

void ParticleSystem::updateWithNoTime()
{
    // With no time passing, particles neither age nor move, but their quads are written again for
    // the emitter's present position.
    update(0.0f);
}

Texture2D* ParticleSystem::getDefaultTexture()
{
    static const char* const kKey = "/default-particle-texture";
    auto* cache = Director::getInstance()->getTextureCache();
    // Built on first use and then found in the cache under its key.
    if (Texture2D* texture = cache->getTextureForKey(kKey))
        return texture;
    // A 32 x 32 disc, brightest at its centre, premultiplied.
    constexpr int kSide = 32;
    std::vector<unsigned char> pixels(kSide * kSide * 4);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
        {
            // Distance of the pixel's centre from the middle, with 1 at the edge. Pixel (16, 16)
            // is about 0.044 away and gets 244 of 255; corners lie beyond 1 and are clamped to 0.
            const float dx = (x + 0.5f - kSide / 2.0f) / (kSide / 2.0f);
            const float dy = (y + 0.5f - kSide / 2.0f) / (kSide / 2.0f);
            const float a = clampf(1.0f - std::sqrt(dx * dx + dy * dy), 0, 1);
            const auto v = static_cast<unsigned char>(a * 255.0f + 0.5f);
            unsigned char* px = &pixels[static_cast<size_t>((y * kSide + x) * 4)];
            // Four equal channels are white already multiplied by its alpha.
            px[0] = px[1] = px[2] = px[3] = v;
        }
    auto* image = new Image();
    Texture2D* texture = nullptr;
    if (image->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), kSide, kSide, 8, true))
        texture = cache->addImage(image, kKey);
    image->release();
    return texture;
}

} // namespace cocos2d
