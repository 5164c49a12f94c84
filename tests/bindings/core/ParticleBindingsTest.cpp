// The particle system bindings from Lua: the forms of the quad system's
// factory, the batch node's capacity, colours and enumerations as they
// reach the engine, and the ready-made effects' own factories.

#include "engine/particle/ParticleBatchNode.h"
#include "engine/particle/ParticleExamples.h"
#include "engine/particle/ParticleSystemQuad.h"
#include "engine/renderer/TextureAtlas.h"
#include "SnippetTable.h"

using namespace cocos2d;

namespace bindingtest {
namespace {

// Runs short Lua scripts against the particle bindings and compares what each returns, printed as
// text, with the text expected beside it. Some rows add a C++ lambda that looks at the engine
// object itself, for facts the script cannot see. SetUp gives the scripts an image path and a
// ten-particle quad system, which the lambdas also reach through the fixture's pointer. The rows
// of one table build on each other: a global or property set in an early row is still there in
// later ones, so they cannot be reordered freely.
class ParticleBindingsTest : public SnippetTableTest
{
protected:
    void SetUp() override
    {
        SnippetTableTest::SetUp();
        const unsigned char white[4] = {255, 255, 255, 255};
        setString("png", writePng("spark.png", 8, 8, white));
        system = share("system", ParticleSystemQuad::createWithTotalParticles(10), "cc.ParticleSystemQuad");
    }

    // Set afresh by SetUp, as gtest builds a new fixture for every test. It points to the same
    // object the scripts know as the global system, so a value set in Lua can be read here.
    ParticleSystemQuad* system = nullptr;
};

// The factory picks its form by the argument: none gives an active system without particles, nil
// gives nil, and a table is read as a definition. A lone boolean fits no form and ends in the
// argument count message, which is why that text reads 1 against 1. The plain ParticleSystem's
// factory answers a table with an argument error instead.
TEST_F(ParticleBindingsTest, QuadSystemFactoryForms)
{
    // Each row is a script and its result as text, with strings in quotes and several return
    // values joined by commas. A failed call shows as text starting with error:, and the line
    // break or space that ends some of the messages belongs to the expected text.
    runRows({
        {"local s = cc.ParticleSystemQuad:create() return tolua.type(s), s:getParticleCount(), s:isActive()",
         "\"cc.ParticleSystemQuad\", 0, true"},
        {"return cc.ParticleSystemQuad:create(nil)", "nil"},
        {"return cc.ParticleSystemQuad:create({})", "nil"}, // an empty definition: the engine refuses it
        {"local s = cc.ParticleSystemQuad:create({maxParticles = 7, duration = -1}) return s:getTotalParticles()", "7"},
        {"return cc.ParticleSystemQuad:create(true)",
         "error: cc.ParticleSystemQuad:create has wrong number of arguments: 1, was expecting 1"},
        {"return cc.ParticleSystemQuad:create(1, 2)",
         "error: cc.ParticleSystemQuad:create has wrong number of arguments: 2, was expecting 1"},
        {"return tolua.type(cc.ParticleSystemQuad:createWithTotalParticles(3))", "\"cc.ParticleSystemQuad\""},
        {"return cc.ParticleSystem:create({})", "error: invalid arguments in function 'lua_cocos2dx_ParticleSystem_create'"},
        {"return cc.ParticleSystem:createWithTotalParticles(4):getTotalParticles()", "4"},
        {"return cc.ParticleSystem:createWithTotalParticles()",
         "error: cc.ParticleSystem:createWithTotalParticles has wrong number of arguments: 0, was expecting 1\n "},
    });
}

// Colour fields left out of a table read as 0, alpha included, so {r = 1} becomes Color4F(1, 0, 0,
// 0). Numbers are not clamped or checked: r = 2, g = -1 and the modes 7 and 9 come back as they
// went in. The getter builds a new table on every call, so writing g = 1 into one leaves the
// engine's colour at 0.
TEST_F(ParticleBindingsTest, PropertiesReachTheEngineUnchanged)
{
    // The row after the odd modes returns the emitter to mode 0, the gravity mode that gravity and
    // speed belong to in cocos2d-x. Blend fields left out also read as 0: {src = 770} gives dst 0
    // and is not additive, while setBlendAdditive(true) changes dst to 1. One added particle out
    // of the ten made in SetUp leaves isFull false, and setTotalParticles(20) then raises the
    // limit beyond those ten.
    runRows({
        {"return system:setStartColor({r = 1}) == system, system:getStartColor()", "true, {a=0,b=0,g=0,r=1}",
         [&] { EXPECT_EQ(system->getStartColor(), Color4F(1, 0, 0, 0)); }},
        {"local c = system:getStartColor() c.g = 1 return system:getStartColor().g, system:getStartColor() ~= c", "0, true"},
        {"system:setEndColorVar({r = 2, g = -1, b = 0.5, a = 1}) return system:getEndColorVar()", "{a=1,b=0.5,g=-1,r=2}"},
        {"return system:setStartColor(5)", "error: invalid arguments in function 'lua_cocos2dx_ParticleSystem_setStartColor'"},
        {"system:setEmitterMode(7) system:setPositionType(9) return system:getEmitterMode(), system:getPositionType()",
         "7, 9", [&] { EXPECT_EQ(static_cast<int>(system->getEmitterMode()), 7); }},
        {"system:setEmitterMode(0) system:setGravity({x = 1, y = -2}) system:setSpeed(3.5) system:setRotationIsDir(true) "
         "return system:getGravity(), system:getSpeed(), system:getRotationIsDir()",
         "{x=1,y=-2}, 3.5, true"},
        {"return system:setTexture(nil):getTexture(), system:setBatchNode(nil):getBatchNode()", "nil, nil"},
        {"return system:setTexture('spark.png')", "error: invalid arguments in function 'lua_cocos2dx_ParticleSystem_setTexture'"},
        {"return system:setBatchNode('batch')", "error: invalid arguments in function 'lua_cocos2dx_ParticleSystem_setBatchNode'"},
        {"return system:setBlendFunc({src = 770}):getBlendFunc(), system:isBlendAdditive()", "{dst=0,src=770}, false"},
        {"system:setBlendAdditive(true) return system:isBlendAdditive(), system:getBlendFunc()", "true, {dst=1,src=770}"},
        {"system:setDuration(-1) system:setEmissionRate(1000) system:setLife(5) system:resetSystem() "
         "return system:addParticle(), system:getParticleCount(), system:isFull()",
         "true, 1, false"},
        {"system:stopSystem() return system:isActive(), system:setTotalParticles(20):getTotalParticles()", "false, 20"},
        {"return system:getAngle(1)", "error: cc.ParticleSystem:getAngle has wrong number of arguments: 1, was expecting 0 \n"},
        {"local t = cc.Director:getInstance():getTextureCache():addImage(png) "
         "local frame = cc.SpriteFrame:createWithTexture(t, {x = 0, y = 0, width = 4, height = 4}) "
         "return system:setDisplayFrame(frame) == system, system:getTexture() == t",
         "true, true"},
        {"return system:setTextureWithRect(nil)",
         "error: cc.ParticleSystemQuad:setTextureWithRect has wrong number of arguments: 1, was expecting 2 \n"},
        {"return system:listenRendererRecreated(nil) == system", "true"},
    });
}

// The first row creates the global batch and the following rows depend on it until batch = nil
// drops it. The quad system is given the batch's own texture before it is inserted, since a batch
// draws its children with a single texture.
TEST_F(ParticleBindingsTest, BatchNodesAndPresets)
{
    // In the preset rows, ParticleFire.create differs from ParticleSystemQuad.create, so the
    // preset has a factory of its own and does not inherit the one that takes a definition. The
    // last row builds each class name from its kind and yields one true per kind, so a false at
    // position 3 would point to Fireworks.
    runRows({
        {"batch = cc.ParticleBatchNode:create(png) return tolua.type(batch), batch:getTextureAtlas()",
         "\"cc.ParticleBatchNode\", nil",
         [&] {
             // The capacity is read in C++ because getTextureAtlas gives nil to the script even
             // though the node has an atlas.
             auto* batch = global<ParticleBatchNode>("batch", "cc.ParticleBatchNode");
             // An ASSERT inside a lambda returns from the lambda alone, which is enough to keep
             // the next line from using a null pointer.
             ASSERT_NE(batch, nullptr);
             EXPECT_EQ(batch->getTextureAtlas()->getCapacity(), 500) << "the capacity without one given";
         }},
        {"return cc.ParticleBatchNode:create(png, 1, 2)",
         "error: cc.ParticleBatchNode:create has wrong number of arguments: 3, was expecting 1\n "},
        {"return cc.ParticleBatchNode:create(png, 'many')",
         "error: invalid arguments in function 'lua_cocos2dx_ParticleBatchNode_create'"},
        {"local b = cc.ParticleBatchNode:createWithTexture(batch:getTexture(), 7) return b:getTexture() == batch:getTexture()",
         "true"},
        {"return cc.ParticleBatchNode:createWithTexture()",
         "error: cc.ParticleBatchNode:createWithTexture has wrong number of arguments: 0, was expecting 1\n "},
        {"local s = cc.ParticleSystemQuad:createWithTotalParticles(5) s:setTexture(batch:getTexture()) "
         "batch:insertChild(s, 0) return batch:getChildrenCount(), s:getBatchNode() == batch",
         "1, true"},
        {"return batch:removeChildAtIndex(0, true) == batch, batch:getChildrenCount()", "true, 0"},
        {"return batch:setTextureAtlas(batch) == batch",
         "error: invalid arguments in function 'lua_cocos2dx_ParticleBatchNode_setTextureAtlas'"},
        {"return batch:setTextureAtlas(batch:getTextureAtlas()) == batch, batch:getBlendFunc()",
         "true, {dst=771,src=1}",
         [&] {
             // The script handed its own getTextureAtlas result back to the setter. That result is
             // nil in Lua, so the call amounts to setting a null atlas, and the atlas from
             // creation has to survive it.
             auto* batch = global<ParticleBatchNode>("batch", "cc.ParticleBatchNode");
             ASSERT_NE(batch, nullptr);
             EXPECT_NE(batch->getTextureAtlas(), nullptr) << "a null atlas is refused";
         }},
        {"batch = nil", ""},
        {"local f = cc.ParticleFire:create() "
         "return tolua.type(f), f:getTotalParticles() > 0, f:setBlendFunc({src = 1, dst = 1}) == f, "
         "cc.ParticleFire.create == cc.ParticleSystemQuad.create",
         "\"cc.ParticleFire\", true, true, false"},
        {"return cc.ParticleSun:create(1)", "error: cc.ParticleSun:create has wrong number of arguments: 1, was expecting 0\n "},
        {"return cc.ParticleSnow:createWithTotalParticles('x')",
         "error: invalid arguments in function 'lua_cocos2dx_ParticleSnow_createWithTotalParticles'"},
        {"local kinds = {'Explosion', 'Fire', 'Fireworks', 'Flower', 'Galaxy', 'Meteor', 'Rain', 'Smoke', 'Snow', "
         "'Spiral', 'Sun'} local made = {} for _, k in ipairs(kinds) do "
         "local p = cc['Particle' .. k]:createWithTotalParticles(3) made[#made + 1] = tolua.type(p) == 'cc.Particle' .. k "
         "and p:getTotalParticles() == 3 end return made",
         "{true,true,true,true,true,true,true,true,true,true,true}"},
    });
}

} // namespace
} // namespace bindingtest
