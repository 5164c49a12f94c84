// The 3D particle systems from Lua: the PU system's factory forms and its
// JSON description, the parts that have no Lua class (only nil passes), the
// unsigned quotas, the play states, and a running system's simulation and
// pool as the engine sees them.

#include <cmath>
#include <string>

#include "AssetsParticlesFixture.h"
#include "engine/particle/PUParticleSystem3D.h"
#include "engine/renderer/Renderer.h"
#include "support/LogCapture.h"

namespace bindingtest {
namespace {

using cocos2d::PUParticleSystem3D;

// Checks the 3D particle systems twice over: script rows run through Lua and compare printed
// results, then some tests step the same object from C++ and read its pool and renderer directly.
// SetUp leaves two description files and one bare system, which the rows reach as the globals
// fountain, broken and system. Rows within a test share that system, so a value set in one row is
// still there in the next, and moving rows about can change what they expect.
class ParticleSystem3DBindingTest : public AssetsParticlesTest
{
protected:
    void SetUp() override
    {
        // The base goes first, because setString and share below need the Lua state it prepares.
        AssetsParticlesTest::SetUp();
        // The numbers here are what the simulation tests count on: 10 particles a second, 1 second
        // of life, 4 units a second upwards, at most 5 alive and 2 wide.
        setString("fountain", dir.write("fountain.json", R"({"quota": 5, "material": "spark", "defaultWidth": 2,
            "emitter": {"rate": 10, "life": 1, "velocity": [0, 4, 0], "color": [1, 0, 0, 1]}})"));
        // This is well-formed JSON, so a nil from create comes from the negative quota and not
        // from a parse failure.
        setString("broken", dir.write("broken.json", R"({"quota": -1})"));
        system = share("system", PUParticleSystem3D::create(), "cc.PUParticleSystem3D");
    }

    TempDir dir;
    PUParticleSystem3D* system = nullptr;
};

TEST_F(ParticleSystem3DBindingTest, FactoryFormsAndTheDescriptionFile)
{
    // A bare system starts stopped (state 0) while one made from a file is already running (state
    // 1). A description that is refused gives nil, but a table fits none of the forms and raises
    // the argument count error, even though one argument is a valid count.
    runRows({
        {"local s = cc.PUParticleSystem3D:create() return tolua.type(s), s:getState(), s:getParticleQuota()",
         "\"cc.PUParticleSystem3D\", 0, 0"},
        {"local s = cc.PUParticleSystem3D:create(fountain) "
         "return s:getParticleQuota(), s:getMaterialName(), s:getDefaultWidth(), s:getState()",
         "5, \"spark\", 2, 1"},
        {"return cc.PUParticleSystem3D:create(fountain, 'glow'):getMaterialName()", "\"glow\""},
        {"return cc.PUParticleSystem3D:create(broken), cc.PUParticleSystem3D:create(12)", "nil, nil"},
        {"return cc.PUParticleSystem3D:create(1, 2, 3)",
         "error: cc.PUParticleSystem3D:create has wrong number of arguments: 3, was expecting 2"},
        {"return cc.PUParticleSystem3D:create({})",
         "error: cc.PUParticleSystem3D:create has wrong number of arguments: 1, was expecting 2"},
    });
}

TEST_F(ParticleSystem3DBindingTest, PartsWithoutALuaClassTakeOnlyNil)
{
    // Nil is accepted by the add and set calls, which return the system for chaining, but
    // makeParticleLocal refuses it. Forcing 3 particles from a nil emitter is accepted too and
    // leaves none alive.
    runRows({
        {"return system:addEmitter(nil) == system, system:addListener(nil) == system, "
         "system:addObserver(nil) == system, system:setEmitter(nil) == system, system:addAffector(nil) == system",
         "true, true, true, true, true"},
        {"return system:addEmitter(cc.Sprite:create())",
         "error: invalid arguments in function 'lua_cocos2dx_extension_PUParticleSystem3D_addEmitter'"},
        {"return system:setRender(cc.Node:create())",
         "error: invalid arguments in function 'lua_cocos2dx_extension_ParticleSystem3D_setRender'"},
        {"return system:makeParticleLocal(nil)",
         "error: invalid arguments in function 'lua_cocos2dx_extension_PUParticleSystem3D_makeParticleLocal'"},
        {"return system:makeParticleLocal()",
         "error: cc.PUParticleSystem3D:makeParticleLocal has wrong number of arguments: 0, was expecting 1 \n"},
        {"return system:forceEmission(nil, 3) == system, system:getAliveParticleCount()", "true, 0"},
    });
}

TEST_F(ParticleSystem3DBindingTest, ValuesReachTheEngineAndComeBack)
{
    // 2147483648 is 2^31 and would come back negative through a signed 32-bit integer; 4294967295
    // is the largest unsigned one. The clone row at the end expects the 2.5 and the quota of 3 set
    // by earlier rows, so it must stay after them.
    runRows({
        {"system:setParticleQuota(2147483648) system:setEmittedSystemQuota(4294967295) "
         "return system:getParticleQuota() > 0, system:getEmittedSystemQuota(), system:getEmittedEmitterQuota()",
         "true, 4294967295, 0"},
        {"system:setParticleQuota(3) return system:getParticleQuota()", "3"},
        {"return select('#', system:rotationOffset({x = 1, y = 2, z = 3})), system:rotationOffset({x = 1}) == system",
         "1, true"},
        {"system:setPosition3D({x = 1, y = 2, z = 3}) return system:getDerivedPosition(), system:getDerivedScale()",
         "{x=1,y=2,z=3}, {x=1,y=1,z=1}"},
        {"system:setBlendFunc({src = 1, dst = 771}) return system:getBlendFunc()", "{dst=771,src=1}"},
        {"system:setKeepLocal(true) system:setEnabled(false) system:setMarkedForEmission(true) "
         "return system:isKeepLocal(), system:isEnabled(), system:isMarkedForEmission()",
         "true, false, true"},
        {"system:setMaxVelocity(2.5) system:setParticleSystemScaleVelocity(3) "
         "return system:getMaxVelocity(), system:getParticleSystemScaleVelocity()",
         "2.5, 3"},
        {"return system:getParentParticleSystem(), system:getParticlePool()", "nil, nil"},
        {"return system:getParticlePool(1)",
         "error: cc.ParticleSystem3D:getParticlePool has wrong number of arguments: 1, was expecting 0 \n"},
        {"local c = system:clone() return tolua.type(c), c:getMaxVelocity(), c:getParticleQuota()",
         "\"cc.PUParticleSystem3D\", 2.5, 3"},
    });
}

TEST_F(ParticleSystem3DBindingTest, PlayStatesAndTheSimulation)
{
    // The file is named by its path here because the system is made in C++; the global f and this
    // pointer are the same object, so rows and direct calls act on one simulation.
    auto* fountain = share("f", PUParticleSystem3D::create(dir.file("fountain.json")), "cc.PUParticleSystem3D");
    ASSERT_NE(fountain, nullptr);
    // The second update would bring the total to 3 + 5 = 8, so reading 5 shows the quota at work;
    // at 0.8 s no particle has yet reached its life of 1 s.
    runRows({
        {"f:pauseParticleSystem() local paused = f:getState() f:resumeParticleSystem() return paused, f:getState()",
         "2, 1"},
        // 10 a second for 0.3 s; then the quota of 5 caps them.
        {"f:forceUpdate(0.3) return f:getAliveParticleCount(), f:getTimeElapsedSinceStart()", "3, 0.3"},
        {"f:forceUpdate(0.5) return f:getAliveParticleCount()", "5"},
        {"f:clearAllParticles() return f:getAliveParticleCount()", "0"},
        {"f:stopParticleSystem() return f:getState()", "0"},
    });
    // Particles move by their velocity and end when their life is over.
    fountain->startParticleSystem();
    // One particle is due after 0.1 s at 10 a second, and it already moves within the update that
    // emits it: 4 * 0.1 = 0.4.
    fountain->forceUpdate(0.1f);
    const auto& live = fountain->getParticlePool().getActiveDataList();
    // Stops the test before front(), which must not be called on an empty list.
    ASSERT_EQ(live.size(), 1u);
    EXPECT_FLOAT_EQ(live.front()->position.y, 0.4f);
    EXPECT_EQ(live.front()->color.x, 1.f);
    // Without emitters nothing replaces the old particle, so the count can fall to 0 once its age,
    // 0.1 + 1.0 s, has passed its life of 1 s.
    fountain->removeAllEmitter();
    fountain->forceUpdate(1.0f);
    EXPECT_EQ(fountain->getAliveParticleCount(), 0);

    // A running system draws one quad per live particle through the renderer.
    fountain->forceEmission(nullptr, 1);
    // The forced emission with a null emitter adds nothing, so the 2 quads counted below come from
    // this emitter alone.
    auto* emitter = new cocos2d::PUEmitter();
    fountain->addEmitter(emitter);
    fountain->forceEmission(emitter, 2);
    // The cast isn't checked at run time; it relies on the system built from the fountain file
    // drawing through a Particle3DQuadRender.
    auto* render = static_cast<cocos2d::Particle3DQuadRender*>(fountain->getRender());
    cocos2d::Renderer renderer;
    // The quads are read back from the renderer only after this draw, which fills them.
    fountain->draw(&renderer, cocos2d::Mat4(), 0);
    EXPECT_EQ(render->quads().size(), 2u);
    // The distance between the top corners is the defaultWidth of 2 from the description.
    EXPECT_FLOAT_EQ(render->quads()[0].tr.vertices.x - render->quads()[0].tl.vertices.x, 2.f);
}

// A velocity scale that is no finite number put every particle at NaN for
// the rest of its life: it is refused with one log line.
TEST_F(ParticleSystem3DBindingTest, VelocityScalesThatAreNoFiniteNumbersAreRefused)
{
    auto* fountain = share("f", PUParticleSystem3D::create(dir.file("fountain.json")), "cc.PUParticleSystem3D");
    ASSERT_NE(fountain, nullptr);
    // Lua divides in floating point, so these give NaN, infinity and minus infinity instead of
    // raising an error.
    for (const char* value : {"0/0", "1/0", "-1/0"}) {
        SCOPED_TRACE(value);
        // A new capture for each value keeps the count of exactly one line from including the
        // previous round.
        LogCapture log;
        // Clearing first means the particles checked below were emitted after the refusal. The
        // scale of 2 set just before is what the getter must still return.
        EXPECT_EQ(run(std::string("f:clearAllParticles() f:setParticleSystemScaleVelocity(2) "
                                  "f:setParticleSystemScaleVelocity(") +
                      value + ") return f:getParticleSystemScaleVelocity()"),
                  "2");
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_TRUE(log.contains("setParticleSystemScaleVelocity")) << log.lines()[0];
        fountain->forceUpdate(0.1f);
        fountain->forceUpdate(0.1f);
        const auto& live = fountain->getParticlePool().getActiveDataList();
        // With an empty list the loop below would check nothing and still pass.
        ASSERT_FALSE(live.empty());
        for (const auto* particle : live)
            EXPECT_TRUE(std::isfinite(particle->position.y) && particle->position.y > 0);
    }
}

} // namespace
} // namespace bindingtest
