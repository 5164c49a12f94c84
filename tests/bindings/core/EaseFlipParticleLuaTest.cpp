// Actions and particle presets from Lua in a running scene: eases against
// the textbook curves, flips run as actions on sprites, and the presets'
// emission and spread on a view wider than the design default.

#include <cmath>
#include <string>
#include <vector>

#include "engine/SpriteFixture.h"
#include "BindingFixture.h"
#include "engine/cocos2d.h"
#include "bindings/ModuleEntries.h"
#include "support/TempDir.h"

namespace bindingtest {
namespace {

// Sets up what actions and particles need in order to run: a view, a running scene and a picture
// on disk. A test puts its nodes into the global scene and moves time forward with frames.
class EaseFlipParticleLuaTest : public BindingTest
{
protected:
    void SetUp() override
    {
        BindingTest::SetUp();
        lua_getglobal(L, "cc");
        lua_getfield(L, -1, "BillBoard");
        // The 3D module is registered only while cc.BillBoard is missing, so a state that already
        // has it is not given it twice. The answer is read before the stack is emptied.
        const bool registered = !lua_isnil(L, -1);
        lua_settop(L, 0);
        if (!registered)
            lua_module_register_3d(L);
        director = cocos2d::Director::getInstance();
        // The view comes before the scene, and its width of 800 is what the last test counts on.
        director->setOpenGLView(cocos2d::GLViewImpl::createWithRect("wide", cocos2d::Rect(0, 0, 800, 480)));
        scene = cocos2d::Scene::create();
        director->runWithScene(scene);
        // The director takes up a new scene in its loop, so one frame has to pass before the scene
        // is running. Actions on nodes of a scene that is not running would stay paused.
        director->mainLoop(1.0f / 60);
        share("scene", scene, "cc.Scene");
        // Sixteen equal pixels fill the 4 by 4 picture that the sprites load.
        ASSERT_TRUE(sprite_fixtures::writePng(folder.file("box.png"),
                                              std::vector<cocos2d::Color4B>(16, cocos2d::Color4B(9, 9, 9, 255)), 4, 4));
        lua_pushstring(L, folder.file("box.png").c_str());
        lua_setglobal(L, "box");
        globals.emplace_back("box");
    }

    void TearDown() override
    {
        // The order matters: the shared objects are let go first, then the pool releases what
        // waits there while the director still exists. The second clearing takes what the end of
        // the director itself leaves in the pool.
        releaseShared();
        cocos2d::PoolManager::getInstance()->getCurrentPool()->clear();
        cocos2d::Director::destroyInstance();
        cocos2d::PoolManager::getInstance()->getCurrentPool()->clear();
    }

    // Time passes only through these calls, never by the clock: 12 frames at the default step make
    // 0.2 s.
    void frames(int n, float dt = 1.0f / 60)
    {
        for (int i = 0; i < n; ++i)
            director->mainLoop(dt);
    }

    TempDir folder;
    cocos2d::Director* director = nullptr;
    cocos2d::Scene* scene = nullptr;
};

// --- eases ---------------------------------------------------------------------------------------

// The textbook curves, written out on their own.
constexpr double kPi = 3.14159265358979323846;
// The overshoot of the back curves: the larger it is, the further they swing past their start or
// end.
constexpr double kBack = 1.70158;

// Four parabolas that meet at height 1. As 7.5625 is 2.75 squared, the first ends at exactly 1 for
// t = 1 / 2.75, and the second begins there with 0.25 + 0.75. For t = 0.3 the first applies and
// gives 0.680625.
double bounceOut(double t)
{
    if (t < 1 / 2.75)
        return 7.5625 * t * t;
    if (t < 2 / 2.75)
        return 7.5625 * (t - 1.5 / 2.75) * (t - 1.5 / 2.75) + 0.75;
    if (t < 2.5 / 2.75)
        return 7.5625 * (t - 2.25 / 2.75) * (t - 2.25 / 2.75) + 0.9375;
    return 7.5625 * (t - 2.625 / 2.75) * (t - 2.625 / 2.75) + 0.984375;
}

// Each half works on its own doubled time, and both give 0.5 at t = 0.5: the first with u = 1, the
// second with u = -1.
double backInOut(double t)
{
    const double s = kBack * 1.525;
    if (t < 0.5) {
        const double u = 2 * t;
        return u * u * ((s + 1) * u - s) / 2;
    }
    const double u = 2 * t - 2;
    return (u * u * ((s + 1) * u + s) + 2) / 2;
}

// The shift by a quarter period puts a crest of the sine at the end, so the curve arrives at
// exactly 1 for t = 1.
double elasticIn(double t, double period)
{
    const double u = t - 1;
    return -std::pow(2, 10 * u) * std::sin((u - period / 4) * 2 * kPi / period);
}

// The mirror image, equal to 1 - elasticIn(1 - t, period). That is why the reversed elastic ease
// in the table is compared with this curve, negated.
double elasticOut(double t, double period)
{
    return std::pow(2, -10 * t) * std::sin((t - period / 4) * 2 * kPi / period) + 1;
}

struct EaseCase
{
    const char* make;   // Lua expression of the ease over `move`, a 1000-point MoveBy of 1 s
    double t;
    double progress;    // the textbook fraction of the move at t (negative for a reversed move)
};

const std::vector<EaseCase>& easeCases()
{
    static const std::vector<EaseCase> cases = {
        // The rate eases and their reverses: the same ease, rate 1/r (in-out: r), over the reversed move.
        {"cc.EaseIn:create(move, 2)", 0.3, std::pow(0.3, 2)},
        {"cc.EaseIn:create(move, 3)", 0.8, std::pow(0.8, 3)},
        {"cc.EaseOut:create(move, 2)", 0.1, std::pow(0.1, 1 / 2.0)},
        {"cc.EaseOut:create(move, 3)", 0.6, std::pow(0.6, 1 / 3.0)},
        {"cc.EaseInOut:create(move, 2)", 0.25, std::pow(0.5, 2) / 2},
        {"cc.EaseInOut:create(move, 3)", 0.7, 1 - std::pow(0.6, 3) / 2},
        {"cc.EaseIn:create(move, 2):reverse()", 0.5, -std::pow(0.5, 1 / 2.0)},
        {"cc.EaseOut:create(move, 2):reverse()", 0.1, -std::pow(0.1, 2)},
        // The in-out curve is its own mirror: reversed, it keeps its rate.
        {"cc.EaseInOut:create(move, 2):reverse()", 0.25, -std::pow(0.5, 2) / 2},
        {"cc.EaseInOut:create(move, 2):reverse()", 0.9, -(1 - std::pow(0.2, 2) / 2)},
        // Back: the in-out form overshoots by 1.525 times more.
        {"cc.EaseBackIn:create(move)", 0.4, 0.16 * ((kBack + 1) * 0.4 - kBack)},
        {"cc.EaseBackOut:create(move)", 0.7, 0.09 * ((kBack + 1) * -0.3 + kBack) + 1},
        {"cc.EaseBackInOut:create(move)", 0.4, backInOut(0.4)},
        {"cc.EaseBackInOut:create(move)", 0.85, backInOut(0.85)},
        {"cc.EaseBackIn:create(move):reverse()", 0.7, -(0.09 * ((kBack + 1) * -0.3 + kBack) + 1)},
        // The other curves stay as they are.
        {"cc.EaseSineIn:create(move)", 0.3, 1 - std::cos(0.3 * kPi / 2)},
        {"cc.EaseSineOut:create(move)", 0.3, std::sin(0.3 * kPi / 2)},
        {"cc.EaseSineInOut:create(move)", 0.3, -(std::cos(kPi * 0.3) - 1) / 2},
        {"cc.EaseExponentialIn:create(move)", 0.6, std::pow(2, 10 * (0.6 - 1))},
        {"cc.EaseExponentialOut:create(move)", 0.2, 1 - std::pow(2, -10 * 0.2)},
        {"cc.EaseExponentialInOut:create(move)", 0.7, (2 - std::pow(2, -10 * (2 * 0.7 - 1))) / 2},
        {"cc.EaseCircleActionIn:create(move)", 0.5, 1 - std::sqrt(1 - 0.25)},
        {"cc.EaseCircleActionOut:create(move)", 0.5, std::sqrt(1 - 0.25)},
        {"cc.EaseCircleActionInOut:create(move)", 0.3, (1 - std::sqrt(1 - 4 * 0.09)) / 2},
        {"cc.EaseQuadraticActionIn:create(move)", 0.3, 0.09},
        {"cc.EaseQuadraticActionOut:create(move)", 0.3, -0.3 * (0.3 - 2)},
        {"cc.EaseQuadraticActionInOut:create(move)", 0.8, -((1.6 - 1) * (1.6 - 3) - 1) / 2},
        {"cc.EaseCubicActionIn:create(move)", 0.4, std::pow(0.4, 3)},
        {"cc.EaseCubicActionOut:create(move)", 0.4, std::pow(0.4 - 1, 3) + 1},
        {"cc.EaseCubicActionInOut:create(move)", 0.3, 4 * std::pow(0.3, 3)},
        {"cc.EaseQuarticActionIn:create(move)", 0.4, std::pow(0.4, 4)},
        {"cc.EaseQuarticActionOut:create(move)", 0.4, 1 - std::pow(0.4 - 1, 4)},
        {"cc.EaseQuarticActionInOut:create(move)", 0.8, 1 - 8 * std::pow(0.8 - 1, 4)},
        {"cc.EaseQuinticActionIn:create(move)", 0.4, std::pow(0.4, 5)},
        {"cc.EaseQuinticActionOut:create(move)", 0.4, std::pow(0.4 - 1, 5) + 1},
        {"cc.EaseQuinticActionInOut:create(move)", 0.3, 16 * std::pow(0.3, 5)},
        {"cc.EaseBounceIn:create(move)", 0.3, 1 - bounceOut(0.7)},
        {"cc.EaseBounceOut:create(move)", 0.3, bounceOut(0.3)},
        {"cc.EaseBounceInOut:create(move)", 0.8, bounceOut(0.6) / 2 + 0.5},
        {"cc.EaseElasticIn:create(move)", 0.7, elasticIn(0.7, 0.3)},
        {"cc.EaseElasticOut:create(move, 0.45)", 0.2, elasticOut(0.2, 0.45)},
        {"cc.EaseElasticIn:create(move):reverse()", 0.2, -elasticOut(0.2, 0.3)},
    };
    return cases;
}

TEST_F(EaseFlipParticleLuaTest, EasesFollowTheTextbookCurvesAndReverseIntoThemselves)
{
    ASSERT_EQ(run("mover = cc.Node:create() scene:addChild(mover)"), "");
    globals.emplace_back("mover");
    for (const EaseCase& c : easeCases()) {
        // The ease is driven by hand with update instead of being run by the scene, so it is read
        // at exactly the time t. A move starts from where its target stands, so the node is put
        // back to 0 first; otherwise the cases would add up.
        const std::string code = "mover:setPosition({x = 0, y = 0}) "
                                 "local move = cc.MoveBy:create(1, {x = 1000, y = 0}) "
                                 "local ease = " + std::string(c.make) + " "
                                 "ease:startWithTarget(mover) ease:update(" + std::to_string(c.t) + ") "
                                 "return mover:getPositionX()";
        const std::string text = run(code);
        char* end = nullptr;
        const double x = std::strtod(text.c_str(), &end);
        // If the snippet raised an error, strtod finds no number and leaves end at the start of
        // the text. Without this check the 0 it returns would be taken for a position.
        ASSERT_NE(end, text.c_str()) << c.make << ": " << text;
        // The tolerance is 0.05 points on a way of 1000, enough for float arithmetic and for the
        // digits lost when the number is written as text.
        EXPECT_NEAR(x, 1000 * c.progress, 0.05) << c.make << " at " << c.t;
    }
    // Reversing turns the rate into its reciprocal and keeps the class: 4 becomes 0.25 and 0.5
    // becomes 2. A clone of a reversed ease keeps the class too.
    EXPECT_EQ(run("local move = cc.MoveBy:create(1, {x = 1000, y = 0}) "
                  "local back = cc.EaseIn:create(move, 4):reverse() "
                  "local out = cc.EaseOut:create(move, 0.5):reverse() "
                  "return tolua.type(back), back:getRate(), tolua.type(out), out:getRate(), "
                  "tolua.type(cc.EaseInOut:create(move, 2):reverse():clone())"),
              "\"cc.EaseIn\", 0.25, \"cc.EaseOut\", 2, \"cc.EaseInOut\"");
}

// --- flips ---------------------------------------------------------------------------------------

TEST_F(EaseFlipParticleLuaTest, FlipActionsMirrorSpritesAndWhatDerivesFromThem)
{
    // The table targets is local but lives on in the two functions that use it. report names the
    // sprites in a fixed order because pairs promises none, and runOnBoth gives each sprite its
    // own clone, since one action object can serve only one target at a time.
    ASSERT_EQ(run(R"lua(
        flipped = {}
        local targets = {plain = cc.Sprite:create(box), board = cc.BillBoard:create(box)}
        for name, sprite in pairs(targets) do
            scene:addChild(sprite)
            sprite:runAction(cc.Sequence:create(cc.FlipX:create(true), cc.FlipY:create(true)))
        end
        function report()
            local seen = {}
            for _, name in ipairs({'board', 'plain'}) do
                seen[#seen + 1] = name .. ' ' .. tostring(targets[name]:isFlippedX()) .. ' '
                    .. tostring(targets[name]:isFlippedY())
            end
            return table.concat(seen, ', ')
        end
        function runOnBoth(action)
            for _, sprite in pairs(targets) do sprite:runAction(action:clone()) end
        end
    )lua"),
              "");
    globals.insert(globals.end(), {"flipped", "report", "runOnBoth"});
    frames(2);
    EXPECT_EQ(run("return report()"), "\"board true true, plain true true\"");

    // The reverse of FlipX(true) sets false, so only the x flag changes and the y flag stays as
    // the sequence left it.
    run("runOnBoth(cc.FlipX:create(true):reverse())");
    frames(1);
    EXPECT_EQ(run("return report()"), "\"board false true, plain false true\"") << "the reverse unflips";
    run("runOnBoth(cc.FlipY:create(false))");
    // Reversed, FlipX(false) sets true, and the clone has to carry the reversed value. Both flips
    // are instant and run side by side, so one frame is enough.
    run("runOnBoth(cc.FlipX:create(false):reverse():clone())");
    frames(1);
    EXPECT_EQ(run("return report()"), "\"board true false, plain true false\"");
    EXPECT_EQ(run("return tolua.type(cc.FlipY:create(true):reverse()), tolua.type(cc.FlipX:create(true):clone())"),
              "\"cc.FlipY\", \"cc.FlipX\"");
}

// --- particle presets ----------------------------------------------------------------------------

TEST_F(EaseFlipParticleLuaTest, AnExplosionEmitsItsWholeLoadWithinItsDuration)
{
    // The rate follows from load and duration: 700 particles in 0.1 s make 7000 a second, and 50
    // make 500. A rate that stayed at 7000 for the small one would show that the total was
    // ignored.
    ASSERT_EQ(run(R"lua(
        blast = cc.ParticleExplosion:create()
        small = cc.ParticleExplosion:createWithTotalParticles(50)
        scene:addChild(blast)
        scene:addChild(small)
        fire = cc.ParticleFire:create()
        return blast:getTotalParticles(), blast:getDuration(), blast:getEmissionRate(), small:getEmissionRate(),
            fire:getEmissionRate()
    )lua"),
              "700, 0.1, 7000, 500, 83.3333");
    globals.insert(globals.end(), {"blast", "small", "fire"});
    // Twice the duration, so emission has ended while the particles themselves are still alive and
    // counted.
    frames(12); // 0.2 s
    EXPECT_EQ(run("return blast:getParticleCount(), small:getParticleCount(), blast:isActive()"), "700, 50, false");
}

// The spread reaches to both sides of the centre, so half the view's 800 covers it from edge to
// edge. Smoke keeps a narrow spread of 20 on the same view.
TEST_F(EaseFlipParticleLuaTest, SnowAndRainSpreadAcrossTheVisibleWidth)
{
    EXPECT_EQ(run("return cc.Director:getInstance():getVisibleSize().width, "
                  "cc.ParticleSnow:create():getPosVar(), cc.ParticleRain:create():getPosVar(), "
                  "cc.ParticleSmoke:create():getPosVar()"),
              "800, {x=400,y=0}, {x=400,y=0}, {x=20,y=0}");
}

} // namespace
} // namespace bindingtest
