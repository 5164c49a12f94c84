/*
 * These GoogleTest cases drive cocos2d particle systems through virtual frames and check what they
 * report: particle counts, positions, quads, blend state, and how they load from dictionaries and
 * files. Most build an emitter with known numbers, add it to the fixture's scene, advance time
 * with frame() or frames(), and compare the outcome with arithmetic on rate, life and duration.
 * Loading cases start from one valid dictionary and either write it to a plist file or spoil one
 * entry to see it refused. The last cases render and read pixels back, so they need the GL
 * fixture, while the others run on the engine fixture.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "EngineFixture.h"
#include "ImageFixture.h"
#include "TileParticleFixture.h"
#include "engine/2d/SpriteFrame.h"
#include "engine/particle/ParticleBatchNode.h"
#include "engine/particle/ParticleExamples.h"
#include "engine/particle/ParticleSystemQuad.h"
#include "engine/platform/PlistFormat.h"
#include "engine/renderer/TextureAtlas.h"
#include "support/GLFixture.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

using namespace cocos2d;

namespace {

// A gravity system emitting `rate` particles a second that live `life` seconds.
ParticleSystemQuad* steadyEmitter(float rate, float life, int total = 100)
{
    // The total is a hard cap on live particles. With the default of 100, a test whose rate times
    // life stays below that never fills the system; tests about full systems pass a smaller total.
    ParticleSystemQuad* system = ParticleSystemQuad::createWithTotalParticles(total);
    system->setEmissionRate(rate);
    system->setLife(life);
    // Without variance each particle lives exactly `life` seconds, so the settled count is simply
    // rate times life.
    system->setLifeVar(0);
    system->setStartSize(4);
    // This constant keeps the size the same over the particle's life, so the tests can work out
    // from the start size alone which pixels a particle covers.
    system->setEndSize(ParticleSystem::START_SIZE_EQUAL_TO_END_SIZE);
    system->setStartColor(Color4F(1, 1, 1, 1));
    system->setEndColor(Color4F(1, 1, 1, 1));
    return system;
}

// Builds a complete, loadable description with the given image text embedded. It names no emission
// rate on purpose: the loader then has to derive one from 50 particles and a life of 2 seconds,
// which gives 25 a second.
ValueMap particleDictionary(const std::string& embeddedImage)
{
    ValueMap d;
    d["maxParticles"] = Value(50);
    d["angle"] = Value(90.0f);
    d["angleVariance"] = Value(10.0f);
    // A negative duration describes an emitter that does not stop by itself.
    d["duration"] = Value(-1.0f);
    // This pair of factors is what makes the loaded system report itself as additive in the plist
    // test.
    d["blendFuncSource"] = Value(770);
    d["blendFuncDestination"] = Value(1);
    // Joins each channel name to both prefixes, giving eight entries from startColorRed to
    // finishColorAlpha.
    for (const char* c : {"Red", "Green", "Blue", "Alpha"})
    {
        d[std::string("startColor") + c] = Value(1.0f);
        d[std::string("finishColor") + c] = Value(0.5f);
    }
    d["startParticleSize"] = Value(16.0f);
    d["finishParticleSize"] = Value(8.0f);
    d["emitterType"] = Value(0);
    d["gravityx"] = Value(0.0f);
    d["gravityy"] = Value(-20.0f);
    d["speed"] = Value(30.0f);
    d["particleLifespan"] = Value(2.0f);
    d["sourcePositionx"] = Value(10.0f);
    d["sourcePositiony"] = Value(20.0f);
    // The image travels in textureImageData, and this is only the name it goes by. No file of this
    // name is written by the tests.
    d["textureFileName"] = Value(std::string("embedded-spark.png"));
    d["textureImageData"] = Value(embeddedImage);
    return d;
}

// A 4 x 4 opaque white PNG, gzip'd and base64'd as particle files carry it.
std::string embeddedWhitePng()
{
    image_fixtures::PngSpec spec;
    spec.width = 4;
    spec.height = 4;
    // Sixteen pixels of four samples each make 64 bytes, all at full value.
    image_fixtures::Samples samples(4 * 4 * 4, 255);
    // The order matters: the PNG is built first, then compressed, then turned into text, so a
    // loader has to undo the steps from the outside in.
    return tile_fixtures::base64(tile_fixtures::deflateStream(image_fixtures::buildPng(spec, samples), true));
}

} // namespace

class ParticleSystemTest : public EngineTest
{
};

// Ten births a second with a life of one second settle at about ten live particles once the first
// second has passed. The tolerance of one allows for a birth or death falling just on either side
// of the last frame.
TEST_F(ParticleSystemTest, SteadyRateHoldsRateTimesLifeParticles)
{
    ParticleSystemQuad* system = steadyEmitter(10, 1);
    scene->addChild(system);
    frames(120, 1.0f / 60); // two seconds of virtual time
    EXPECT_NEAR(10.0, system->getParticleCount(), 1.0);
    EXPECT_TRUE(system->isActive());
    EXPECT_FALSE(system->isFull());
}

// At 100 a second the cap of 20 is reached after 0.2 seconds, and a life of 10 seconds means none
// has died by the time the count is read. The 30 frames therefore show a full system, and the 6
// after them carry it past its duration of 0.5 seconds.
TEST_F(ParticleSystemTest, EmissionStopsAfterDurationAndFullSystemsStopGrowing)
{
    ParticleSystemQuad* system = steadyEmitter(100, 10, 20);
    system->setDuration(0.5f);
    scene->addChild(system);
    frames(30);
    EXPECT_TRUE(system->isFull());
    EXPECT_EQ(20u, system->getParticleCount());
    frames(6);
    EXPECT_FALSE(system->isActive());
    system->resetSystem();
    EXPECT_TRUE(system->isActive());
    // One frame at 100 a second adds only a particle or two: a step of 1/60 second gives about
    // 1.7. A count near 20 would mean the old particles survived the reset.
    frame();
    EXPECT_LE(system->getParticleCount(), 2u) << "reset kills the live particles";
}

// Removal has to wait for the last particle as well as the end of emission: 0.1 seconds of
// emitting plus 0.2 seconds of life, about 0.3 seconds in all.
TEST_F(ParticleSystemTest, AutoRemoveTakesTheFinishedSystemOutOfItsParent)
{
    ParticleSystemQuad* system = steadyEmitter(50, 0.2f);
    system->setDuration(0.1f);
    system->setAutoRemoveOnFinish(true);
    Node* parent = Node::create();
    scene->addChild(parent);
    parent->addChild(system);
    frames(60);
    // The parent is asked, not the system, because a reference-counted node may be gone once its
    // parent has released it.
    EXPECT_EQ(0, parent->getChildrenCount());
}

TEST_F(ParticleSystemTest, StopSystemLetsLiveParticlesDieOut)
{
    ParticleSystemQuad* system = steadyEmitter(30, 0.5f);
    scene->addChild(system);
    frames(30);
    EXPECT_GT(system->getParticleCount(), 0u);
    system->stopSystem();
    EXPECT_FALSE(system->isActive());
    // These frames have to cover more than the 0.5 second life, so that even a particle born just
    // before the stop has expired.
    frames(40);
    EXPECT_EQ(0u, system->getParticleCount());
    EXPECT_EQ(scene, system->getParent()) << "no auto-remove unless asked";
}

// With no start variance and the end radius tied to the start radius, rotation changes only the
// angle, so the distance from the emitter stays 40 at any age. Grouped positions keep the stored
// coordinates relative to the emitter.
TEST_F(ParticleSystemTest, RadiusModeParticlesCircleTheEmitterAtTheirRadius)
{
    ParticleSystemQuad* system = steadyEmitter(100, 5);
    system->setEmitterMode(ParticleSystem::Mode::RADIUS);
    system->setPositionType(ParticleSystem::PositionType::GROUPED);
    system->setStartRadius(40);
    system->setStartRadiusVar(0);
    system->setEndRadius(ParticleSystem::START_RADIUS_EQUAL_TO_END_RADIUS);
    system->setRotatePerSecond(90);
    scene->addChild(system);
    frames(30);
    // Guards the loop below, which would pass without checking anything if no particle were alive.
    ASSERT_GT(system->getParticleCount(), 0u);
    for (unsigned int i = 0; i < system->getParticleCount(); ++i)
        EXPECT_NEAR(40.0f, system->getParticles()[i].pos.length(), 0.01f);
}

// Particle speeds that are no finite numbers would put every particle
// emitted after them at NaN: each is refused with one log line, and the
// particles stay where finite speeds take them.
TEST_F(ParticleSystemTest, SpeedsThatAreNoFiniteNumbersAreRefused)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Ties a setter to its getter through member pointers, so one loop body serves them all. The
    // name is also what the refusal's log line must contain.
    struct Setter
    {
        const char* name;
        // Speed belongs to gravity mode and rotation to radius mode, so the system is switched to
        // this mode before the setter is called.
        ParticleSystem::Mode mode;
        void (ParticleSystem::*set)(float);
        float (ParticleSystem::*get)() const;
    };
    const Setter setters[] = {
        {"setSpeed", ParticleSystem::Mode::GRAVITY, &ParticleSystem::setSpeed, &ParticleSystem::getSpeed},
        {"setSpeedVar", ParticleSystem::Mode::GRAVITY, &ParticleSystem::setSpeedVar, &ParticleSystem::getSpeedVar},
        {"setRotatePerSecond", ParticleSystem::Mode::RADIUS, &ParticleSystem::setRotatePerSecond,
         &ParticleSystem::getRotatePerSecond},
        {"setRotatePerSecondVar", ParticleSystem::Mode::RADIUS, &ParticleSystem::setRotatePerSecondVar,
         &ParticleSystem::getRotatePerSecondVar},
    };
    for (const Setter& setter : setters)
    {
        // Three bad values for each of four setters make twelve passes, each with a fresh system.
        for (const float value : {nan, inf, -inf})
        {
            SCOPED_TRACE(std::string(setter.name) + "(" + std::to_string(value) + ")");
            ParticleSystemQuad* system = steadyEmitter(100, 5);
            system->setEmitterMode(setter.mode);
            system->setStartRadius(40);
            (system->*setter.set)(30);
            scene->addChild(system);
            // Created after the valid call and addChild, and anew in each pass, so the single
            // expected line can only come from the refused call.
            LogCapture log;
            (system->*setter.set)(value);
            ASSERT_EQ(1u, log.lines().size());
            EXPECT_TRUE(log.contains(setter.name)) << log.lines()[0];
            // The earlier valid 30 must still be there: a refusal leaves the old value, it does
            // not reset it.
            EXPECT_EQ(30.0f, (system->*setter.get)());
            frames(30);
            ASSERT_GT(system->getParticleCount(), 0u);
            for (unsigned int i = 0; i < system->getParticleCount(); ++i)
                EXPECT_TRUE(std::isfinite(system->getParticles()[i].pos.x) &&
                            std::isfinite(system->getParticles()[i].pos.y));
            // Takes this pass's system out of the scene so that it does not keep running alongside
            // the next one.
            system->removeFromParent();
        }
    }
}

// Quad vertices are relative to the emitter. When the emitter moves 100 to the right, a free
// particle stays put in the world and its vertex shifts by -100, whereas a grouped one is carried
// along and shifts by 0.
TEST_F(ParticleSystemTest, FreeParticlesStayBehindAMovingEmitterGroupedOnesFollow)
{
    for (auto type : {ParticleSystem::PositionType::FREE, ParticleSystem::PositionType::GROUPED})
    {
        // A cap of one and a life of 10 seconds ensure that quad 0 belongs to the same particle in
        // both readings. Zero speed leaves the emitter's move as the only cause of a shift.
        ParticleSystemQuad* system = steadyEmitter(100, 10, 1);
        system->setPositionType(type);
        system->setSpeed(0);
        scene->addChild(system);
        frames(3);
        ASSERT_EQ(1u, system->getParticleCount());
        const float before = system->getQuads()[0].bl.vertices.x;
        system->setPosition(100, 0);
        frame();
        const float moved = system->getQuads()[0].bl.vertices.x - before;
        EXPECT_NEAR(type == ParticleSystem::PositionType::FREE ? -100.0f : 0.0f, moved, 0.01f);
        system->removeFromParent();
    }
}

TEST_F(ParticleSystemTest, BlendAdditiveIsSourceAlphaOntoOne)
{
    ParticleSystemQuad* system = steadyEmitter(1, 1);
    system->setBlendAdditive(true);
    EXPECT_TRUE(system->isBlendAdditive());
    EXPECT_EQ(BlendFunc::ADDITIVE, system->getBlendFunc());
    // The additive flag follows the blend function, so setting another function must clear it
    // without a call to setBlendAdditive.
    system->setBlendFunc(BlendFunc::ALPHA_NON_PREMULTIPLIED);
    EXPECT_FALSE(system->isBlendAdditive());
}

TEST_F(ParticleSystemTest, PlistFileWithEmbeddedGzipImageLoads)
{
    TempDir dir;
    const std::string path =
        dir.write("spark.plist", plist::writeDictionary(particleDictionary(embeddedWhitePng())));
    ParticleSystemQuad* system = ParticleSystemQuad::create(path);
    ASSERT_NE(nullptr, system);
    EXPECT_EQ(50, system->getTotalParticles());
    EXPECT_FLOAT_EQ(25.0f, system->getEmissionRate()) << "max particles over life when the file names no rate";
    EXPECT_EQ(Vec2(0, -20), system->getGravity());
    EXPECT_TRUE(system->isBlendAdditive());
    ASSERT_NE(nullptr, system->getTexture());
    // Four is the width of the embedded PNG, which shows that the texture came from the
    // dictionary's image data.
    EXPECT_EQ(4, system->getTexture()->getPixelsWide());
    EXPECT_EQ(Vec2(10, 20), system->getPosition());
}

TEST_F(ParticleSystemTest, BrokenParticleFilesAreRefused)
{
    // Each function spoils one entry of an otherwise valid dictionary. They cover a negative and a
    // huge count (1 << 30 is 1073741824), an unknown emitter type, a character outside the base64
    // alphabet, a gzip header followed by bytes that are not a stream, and decodable text that is
    // no image. The length 10 is three header bytes plus the seven letters of "garbage".
    const std::vector<std::function<void(ValueMap*)>> breakages = {
        [](ValueMap* d) { (*d)["maxParticles"] = Value(-5); },
        [](ValueMap* d) { (*d)["maxParticles"] = Value(1 << 30); },
        [](ValueMap* d) { (*d)["emitterType"] = Value(7); },
        [](ValueMap* d) { (*d)["textureImageData"] = Value(std::string("not*base64")); },
        [](ValueMap* d) { (*d)["textureImageData"] = Value(tile_fixtures::base64(std::string("\x1f\x8b\x08garbage", 10))); },
        [](ValueMap* d) { (*d)["textureImageData"] = Value(tile_fixtures::base64("plainly not an image")); },
    };
    for (size_t i = 0; i < breakages.size(); ++i)
    {
        ValueMap d = particleDictionary(embeddedWhitePng());
        // A separate name for each case keeps a texture loaded earlier under the usual name from
        // standing in for the spoiled data.
        d["textureFileName"] = Value("broken-" + std::to_string(i) + ".png");
        breakages[i](&d);
        EXPECT_EQ(nullptr, ParticleSystemQuad::create(d)) << "breakage " << i;
    }
    EXPECT_EQ(nullptr, ParticleSystemQuad::create(std::string("/no/such/file.plist")));
}

TEST_F(ParticleSystemTest, PresetsReportTheirKindsValues)
{
    struct Row
    {
        const char* name;
        // Whatever preset pointer a lambda returns is converted to the common base pointer, which
        // lets one loop check all eleven kinds.
        std::function<ParticleSystemQuad*()> create;
        const ParticlePresetValues& values;
    };
    const Row rows[] = {
        {"fire", [] { return ParticleFire::create(); }, ParticleFire::values()},
        {"fireworks", [] { return ParticleFireworks::create(); }, ParticleFireworks::values()},
        {"sun", [] { return ParticleSun::create(); }, ParticleSun::values()},
        {"galaxy", [] { return ParticleGalaxy::create(); }, ParticleGalaxy::values()},
        {"flower", [] { return ParticleFlower::create(); }, ParticleFlower::values()},
        {"meteor", [] { return ParticleMeteor::create(); }, ParticleMeteor::values()},
        {"spiral", [] { return ParticleSpiral::create(); }, ParticleSpiral::values()},
        {"explosion", [] { return ParticleExplosion::create(); }, ParticleExplosion::values()},
        {"smoke", [] { return ParticleSmoke::create(); }, ParticleSmoke::values()},
        {"snow", [] { return ParticleSnow::create(); }, ParticleSnow::values()},
        {"rain", [] { return ParticleRain::create(); }, ParticleRain::values()},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        ParticleSystemQuad* system = row.create();
        ASSERT_NE(nullptr, system);
        // Stored settings are compared exactly, since they should arrive unchanged; the rate is
        // computed, so it gets a float tolerance. For example, 100 particles with a duration of
        // 0.5 would give 200 a second, while a duration of -1 and a life of 4 would give 25.
        const ParticlePresetValues& v = row.values;
        EXPECT_EQ(v.totalParticles, system->getTotalParticles());
        EXPECT_EQ(v.duration, system->getDuration());
        EXPECT_EQ(v.gravity, system->getGravity());
        EXPECT_EQ(v.speed, system->getSpeed());
        EXPECT_EQ(v.angle, system->getAngle());
        EXPECT_EQ(v.angleVar, system->getAngleVar());
        EXPECT_EQ(v.life, system->getLife());
        EXPECT_EQ(v.startSize, system->getStartSize());
        EXPECT_EQ(v.startColor, system->getStartColor());
        EXPECT_EQ(v.endColor, system->getEndColor());
        EXPECT_EQ(v.blendAdditive, system->isBlendAdditive());
        // A finite run emits the whole load in its duration.
        EXPECT_FLOAT_EQ(v.totalParticles / (v.duration > 0 ? v.duration : v.life), system->getEmissionRate());
        EXPECT_NE(nullptr, system->getTexture());
    }
    // Choosing another total replaces only the count here; the gravity must still be the preset's
    // own.
    ParticleSnow* small = ParticleSnow::createWithTotalParticles(12);
    ASSERT_NE(nullptr, small);
    EXPECT_EQ(12, small->getTotalParticles());
    EXPECT_EQ(ParticleSnow::values().gravity, small->getGravity());
}

TEST_F(ParticleSystemTest, BatchNodeTakesSystemsOfItsTextureOnly)
{
    Texture2D* texture = ParticleSystem::getDefaultTexture();
    ParticleBatchNode* batch = ParticleBatchNode::createWithTexture(texture);
    ASSERT_NE(nullptr, batch);
    ParticleSystemQuad* same = steadyEmitter(30, 1);
    same->setTexture(texture);
    // This system is never given the batch's texture, so addChild must leave it out and the child
    // count stays at one.
    ParticleSystemQuad* other = steadyEmitter(30, 1);
    batch->addChild(same);
    batch->addChild(other);
    EXPECT_EQ(1, batch->getChildrenCount());
    EXPECT_EQ(batch, same->getBatchNode());
    batch->removeChildAtIndex(0, true);
    // The pointer can still be read after removal because cocos2d's create functions autorelease,
    // and no frame has run since to drain the pool.
    EXPECT_EQ(nullptr, same->getBatchNode());
    batch->removeChildAtIndex(5, true); // out of range: nothing
}

// A sprite frame gives the particles its texture and its rectangle of it; the
// batch keeps the quads it draws in a texture atlas of its texture.
TEST_F(ParticleSystemTest, DisplayFrameSetsTextureAndRectangle)
{
    Texture2D* texture = ParticleSystem::getDefaultTexture();
    ASSERT_NE(nullptr, texture);
    const Size size = texture->getContentSize();
    ParticleSystemQuad* system = ParticleSystemQuad::createWithTotalParticles(2);
    // Half the width and a quarter of the height put the rectangle's bottom right corner at
    // texture coordinates 0.5 and 0.25. This local hides the fixture's frame() for the rest of the
    // test.
    SpriteFrame* frame = SpriteFrame::createWithTexture(texture, Rect(0, 0, size.width / 2, size.height / 4));
    system->setDisplayFrame(frame);
    EXPECT_EQ(texture, system->getTexture());
    // Looks at the last of the two quads before any particle exists: the rectangle has to be
    // written to the whole quad array, not just to the first or the live ones.
    const V3F_C4B_T2F_Quad& quad = system->getQuads()[1];
    EXPECT_FLOAT_EQ(0.5f, quad.br.texCoords.u);
    EXPECT_FLOAT_EQ(0.25f, quad.br.texCoords.v);
    system->setDisplayFrame(nullptr); // nothing changes
    EXPECT_EQ(texture, system->getTexture());

    ParticleBatchNode* batch = ParticleBatchNode::createWithTexture(texture, 7);
    ASSERT_NE(nullptr, batch->getTextureAtlas());
    EXPECT_EQ(texture, batch->getTextureAtlas()->getTexture());
    EXPECT_EQ(7, batch->getTextureAtlas()->getCapacity());
    batch->setTextureAtlas(nullptr); // refused
    EXPECT_NE(nullptr, batch->getTextureAtlas());
}

// --- pixels --------------------------------------------------------------------------------

class ParticlePixelTest : public GLTest
{
};

// One long-lived particle of size 16 centred on (20, 20) covers 12 to 28 on both axes, so (40, 40)
// must still show the black background. The white texture leaves the particle's red unchanged when
// the two are multiplied.
TEST_F(ParticlePixelTest, ParticlesDrawTheirColourWhereTheyAre)
{
    ParticleSystemQuad* system = ParticleSystemQuad::createWithTotalParticles(1);
    system->setTexture(makeSolidTexture(Color4B(255, 255, 255, 255)));
    system->setEmissionRate(100);
    system->setLife(100);
    system->setStartSize(16);
    system->setEndSize(ParticleSystem::START_SIZE_EQUAL_TO_END_SIZE);
    system->setStartColor(Color4F(1, 0, 0, 1));
    system->setEndColor(Color4F(1, 0, 0, 1));
    system->setPosition(20, 20);
    scene->addChild(system);
    frame();
    frame();
    ASSERT_EQ(1u, system->getParticleCount());
    EXPECT_TRUE(colorNear(Color4B(255, 0, 0, 255), pixel(20, 20)));
    EXPECT_TRUE(colorNear(Color4B(0, 0, 0, 255), pixel(40, 40)));
}

// Two systems with one particle each must come out as two quads in a single draw. At size 8 they
// cover x from 6 to 14 and from 46 to 54, so each sampled pixel belongs to a different system.
TEST_F(ParticlePixelTest, BatchNodeDrawsAllItsSystemsInOneCall)
{
    Texture2D* texture = makeSolidTexture(Color4B(255, 255, 255, 255));
    ParticleBatchNode* batch = ParticleBatchNode::createWithTexture(texture);
    scene->addChild(batch);
    for (float x : {10.0f, 50.0f})
    {
        ParticleSystemQuad* system = ParticleSystemQuad::createWithTotalParticles(1);
        // Has to come before addChild, because the batch takes only systems that already use its
        // texture.
        system->setTexture(texture);
        system->setEmissionRate(100);
        system->setLife(100);
        system->setStartSize(8);
        system->setEndSize(ParticleSystem::START_SIZE_EQUAL_TO_END_SIZE);
        system->setStartColor(Color4F(0, 1, 0, 1));
        system->setEndColor(Color4F(0, 1, 0, 1));
        system->setPosition(x, 20);
        batch->addChild(system);
    }
    frame();
    frame();
    EXPECT_EQ(2u, batch->getQuadCount());
    EXPECT_EQ(1, director->getRenderer()->getDrawnBatches());
    EXPECT_TRUE(colorNear(Color4B(0, 255, 0, 255), pixel(10, 20)));
    EXPECT_TRUE(colorNear(Color4B(0, 255, 0, 255), pixel(50, 20)));
}
