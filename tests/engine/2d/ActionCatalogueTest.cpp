// Every interval action and ease against its formula at a few times, with
// its clone (equal values) and reverse (the values backwards in time).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "EngineFixture.h"

using namespace cocos2d;

namespace {

constexpr float kPiF = 3.14159265358979f;
// Fractions of an action's duration, not seconds. A reverse is compared with the forward formula
// at 1 - t, so the formulas must hold at 0.75 too.
const float kTimes[] = {0.0f, 0.25f, 0.5f, 1.0f};

// A node that takes tweened values (ActionTween's target).
class TweenNode : public Node, public ActionTweenDelegate
{
public:
    // The autorelease pool takes over the reference from new, so the node lives until the pool is
    // drained unless something retains it. checkRows runs no frames between making a node and
    // reading it.
    static TweenNode* create()
    {
        auto* node = new TweenNode();
        node->init();
        node->autorelease();
        return node;
    }
    void updateTweenAction(float v, const std::string& key) override
    {
        // Values sent under another key are dropped, so the ActionTween row also checks that its
        // key arrives.
        if (key == "width")
            value = v;
    }
    float value = 0.0f;
};

// The start every row begins from.
TweenNode* freshNode()
{
    TweenNode* node = TweenNode::create();
    // The rows' formulas have these numbers built in: x starts at 10, y at 20, opacity and colour
    // channels at 100. FadeIn's 100 + 155 * t, for example, ends at 255. A change here needs the
    // same change there.
    node->setPosition(10, 20);
    node->setOpacity(100);
    node->setColor(Color3B(100, 100, 100));
    return node;
}

// It is a global because a row's read function is handed nothing but the node, while ActionFloat
// gives its value to a callback.
float lastFloat = 0.0f; // ActionFloat's callback writes here

// One action with the means to check it. After an update to time t, read(node) must be within
// tolerance of expected(t); a NAN from expected leaves that time unchecked.
struct Row
{
    std::string name;
    // Must build a new action at each call: a reversible row calls it twice, once for the action
    // under test and once to bring a node to the end state.
    std::function<FiniteTimeAction*()> make;
    std::function<float(Node*)> read;
    std::function<float(float)> expected;
    // False means that reverse() must return null.
    bool reversible;
    // FadeIn at 0.25 expects 138.75, which a whole-number opacity can't hold, so the opacity and
    // colour rows widen this to 1.01.
    float tolerance = 0.01f; // opacity and colour channels are whole numbers
    // The reverse's own reading at t, when it is not the curve run backwards.
    std::function<float(float)> reversed = nullptr;
};

float x(Node* n) { return n->getPositionX(); }
float y(Node* n) { return n->getPositionY(); }

// Ease families as their textbook formulas.
float pow2In(float t) { return t * t; }
float sineIn(float t) { return 1 - std::cos(t * kPiF / 2); }
// The power alone gives 2^-10, about 0.001, at t = 0, so the start is set to 0 by hand.
float expoIn(float t) { return t == 0 ? 0 : std::pow(2.0f, 10 * (t - 1)); }
float circleIn(float t) { return 1 - std::sqrt(1 - t * t); }
// The two factors differ by 1, so the curve ends at 1. Before that it dips below 0: at t = 0.25 it
// is about -0.064, which puts the moved node at x = 3.6, behind its start at 10.
float backIn(float t) { return t * t * (2.70158f * t - 1.70158f); }
// The in-out back ease overshoots 1.525 times further.
float backInOutHalf(float t)
{
    const float s = 1.70158f * 1.525f;
    // This is the shape of one half, which inOut scales and mirrors. At t = 1 it is (s + 1) - s =
    // 1, so the halves meet at 0.5.
    return t * t * ((s + 1) * t - s);
}
float bounceOut(float t)
{
    if (t < 1 / 2.75f)
        return 7.5625f * t * t;
    if (t < 2 / 2.75f)
        return 7.5625f * (t - 1.5f / 2.75f) * (t - 1.5f / 2.75f) + 0.75f;
    if (t < 2.5f / 2.75f)
        return 7.5625f * (t - 2.25f / 2.75f) * (t - 2.25f / 2.75f) + 0.9375f;
    return 7.5625f * (t - 2.625f / 2.75f) * (t - 2.625f / 2.75f) + 0.984375f;
}
float bounceIn(float t) { return 1 - bounceOut(1 - t); }
// A sine of the given period under an amplitude that grows to 1. The shift by a quarter period
// puts a peak of the wave at t = 1, where the curve has to arrive at 1.
std::function<float(float)> elasticIn(float period)
{
    return [period](float t) {
        // At t = 0 the formula leaves a small remainder, about -0.0005 for a period of 0.3, so the
        // two ends are returned exactly.
        if (t == 0 || t == 1)
            return t;
        return -std::pow(2.0f, 10 * (t - 1)) * std::sin((t - 1 - period / 4) * 2 * kPiF / period);
    };
}
// Turns an ease-in into its ease-out by mirroring both time and value: a cubic at 0.25 gives 1 -
// 0.75^3 = 0.578125. The curve is captured by value, so the result may outlive the argument.
std::function<float(float)> out(std::function<float(float)> in)
{
    return [in](float t) { return 1 - in(1 - t); };
}
std::function<float(float)> inOut(std::function<float(float)> in)
{
    // The first half is the curve at double speed and half height, the second its mirror image. A
    // square gives 0.5^2 / 2 = 0.125 at t = 0.25, and both branches approach 0.5 in the middle for
    // a curve that ends at 1.
    return [in](float t) { return t < 0.5f ? in(2 * t) / 2 : 1 - in(2 - 2 * t) / 2; };
}

// An ease over MoveBy(1, (100, 0)): x = 10 + 100 * curve(t).
template <class Ease>
Row easeRow(const std::string& name, std::function<float(float)> curve, float parameter = -1)
{
    return {name,
            [parameter]() -> FiniteTimeAction* {
                auto* move = MoveBy::create(1, Vec2(100, 0));
                // The two-argument create is compiled for these two families alone; with a plain
                // if, an ease that lacks it would not build.
                if constexpr (std::is_base_of_v<EaseRateAction, Ease> || std::is_base_of_v<EaseElastic, Ease>) {
                    // The default of -1 stands for no parameter, and the ease is then made by the
                    // one-argument create below.
                    if (parameter >= 0)
                        return Ease::create(move, parameter);
                } else {
                    (void)parameter; // eases without a parameter
                }
                return Ease::create(move);
            },
            x, [curve](float t) { return 10 + 100 * curve(t); }, true};
}

// The corners in order, without going back to the first: x runs 0, 20, 20, 0 and y runs 0, 0, 20,
// 20. A path through them thus ends at the x it started from but 20 higher.
PointArray* square()
{
    PointArray* points = PointArray::create(4);
    for (Vec2 p : {Vec2(0, 0), Vec2(20, 0), Vec2(20, 20), Vec2(0, 20)})
        points->addControlPoint(p);
    return points;
}

// A spline through square(): x at 0, 0.25, 0.5 and 1 (Catmull-Rom and
// cardinal tension 0 coincide: the tangent scale is (1 - tension) / 2 = 0.5 only for 0).
float splineX(float t, float offset)
{
    // Four points make three segments, so t = 0.25 lies three quarters along the first, from x = 0
    // to x = 20. The two points at 20 weigh 0.8671875 and -0.0703125 there, and 20 * 0.796875 =
    // 15.9375.
    if (t == 0.25f || t == 0.75f) // the square is symmetric about its middle
        return offset + 15.9375f;
    // Halfway along the middle segment, whose ends are both at x = 20. They weigh 0.5625 each,
    // 1.125 together, so the curve bulges out to 22.5.
    if (t == 0.5f)
        return offset + 22.5f;
    // Both ends of the path. The offset is the node's own x, 10, for the By spline and 0 for the
    // To spline, whose points are absolute.
    return offset;
}

std::vector<Row> intervalRows()
{
    ccBezierConfig bezier;
    bezier.controlPoint_1 = Vec2(0, 50);
    bezier.controlPoint_2 = Vec2(50, 50);
    bezier.endPosition = Vec2(50, 0);
    // The x of a cubic with control values 0, 0, 50 and 50; the terms of the two zeros drop out.
    // At t = 0.25 it is 7.03125 + 0.78125 = 7.8125. The control points' y of 50 plays no part.
    auto bezierX = [](float t) { return 3 * t * t * (1 - t) * 50 + t * t * t * 50; };
    // Two hops of height 30 from y = 20. fmod finds the place within the current hop, and 4 * hop
    // * (1 - hop) peaks at 1 in its middle: t = 0.25 gives 50, the top of the first hop, and t =
    // 0.5 gives 20, between the two.
    auto jumpY = [](float t) {
        float hop = t >= 1 ? 0 : std::fmod(2 * t, 1.0f);
        return 20 + 30 * 4 * hop * (1 - hop);
    };
    // RotateTo 270 is expected to turn to -90, a quarter turn instead of three. Blink hides the
    // node in the first half of each blink: of the forward times, only 0.25 finds it visible. The
    // spline To rows are reversible, unlike MoveTo, since their start is their own first point and
    // not the node's place. The Catmull-Rom rows check y at the two ends and return NAN between
    // them.
    return {
        {"MoveBy", [] { return MoveBy::create(1, Vec2(40, 0)); }, x, [](float t) { return 10 + 40 * t; }, true},
        {"MoveBy 3D", [] { return MoveBy::create(1, Vec3(0, 0, 8)); }, [](Node* n) { return n->getPositionZ(); },
         [](float t) { return 8 * t; }, true},
        {"MoveTo", [] { return MoveTo::create(1, Vec2(50, 20)); }, x, [](float t) { return 10 + 40 * t; }, false},
        {"RotateBy", [] { return RotateBy::create(1, 90); }, [](Node* n) { return n->getRotation(); },
         [](float t) { return 90 * t; }, true},
        {"RotateTo the short way", [] { return RotateTo::create(1, 270); }, [](Node* n) { return n->getRotation(); },
         [](float t) { return -90 * t; }, false},
        {"RotateBy 3D", [] { return RotateBy::create(1, Vec3(0, 60, 0)); },
         [](Node* n) { return n->getRotation3D().y; }, [](float t) { return 60 * t; }, true},
        {"RotateTo 3D", [] { return RotateTo::create(1, Vec3(40, 0, 0)); },
         [](Node* n) { return n->getRotation3D().x; }, [](float t) { return 40 * t; }, false},
        {"ScaleBy", [] { return ScaleBy::create(1, 3); }, [](Node* n) { return n->getScaleX(); },
         [](float t) { return 1 + 2 * t; }, true},
        {"ScaleTo", [] { return ScaleTo::create(1, 2, 5); }, [](Node* n) { return n->getScaleY(); },
         [](float t) { return 1 + 4 * t; }, false},
        {"SkewBy", [] { return SkewBy::create(1, 30, 10); }, [](Node* n) { return n->getSkewX(); },
         [](float t) { return 30 * t; }, true},
        {"SkewTo", [] { return SkewTo::create(1, 0, -20); }, [](Node* n) { return n->getSkewY(); },
         [](float t) { return -20 * t; }, false},
        {"JumpBy", [] { return JumpBy::create(1, Vec2(40, 0), 30, 2); }, y, jumpY, true},
        {"JumpTo", [] { return JumpTo::create(1, Vec2(50, 20), 30, 2); }, y, jumpY, false},
        {"BezierBy", [bezier] { return BezierBy::create(1, bezier); }, x,
         [bezierX](float t) { return 10 + bezierX(t); }, true},
        {"BezierTo", [bezier] {
             // BezierTo takes absolute points, so the node's start (10, 20) is added to all three
             // and the path matches BezierBy's. The captured bezier is const inside the lambda,
             // hence the copy.
             ccBezierConfig absolute = bezier;
             absolute.controlPoint_1 += Vec2(10, 20);
             absolute.controlPoint_2 += Vec2(10, 20);
             absolute.endPosition += Vec2(10, 20);
             return BezierTo::create(1, absolute);
         },
         x, [bezierX](float t) { return 10 + bezierX(t); }, false},
        {"Blink", [] { return Blink::create(1, 2); }, [](Node* n) { return n->isVisible() ? 1.0f : 0.0f; },
         [](float t) { return std::fmod(t, 0.5f) >= 0.25f ? 1.0f : 0.0f; }, true},
        {"FadeIn", [] { return FadeIn::create(1); }, [](Node* n) { return float(n->getOpacity()); },
         [](float t) { return 100 + 155 * t; }, true, 1.01f},
        {"FadeOut", [] { return FadeOut::create(1); }, [](Node* n) { return float(n->getOpacity()); },
         [](float t) { return 100 - 100 * t; }, true, 1.01f},
        {"FadeTo", [] { return FadeTo::create(1, 200); }, [](Node* n) { return float(n->getOpacity()); },
         [](float t) { return 100 + 100 * t; }, false, 1.01f},
        {"TintBy", [] { return TintBy::create(1, 60, -30, 0); }, [](Node* n) { return float(n->getColor().g); },
         [](float t) { return 100 - 30 * t; }, true, 1.01f},
        {"TintTo", [] { return TintTo::create(1, Color3B(200, 0, 0)); },
         [](Node* n) { return float(n->getColor().r); }, [](float t) { return 100 + 100 * t; }, false, 1.01f},
        {"DelayTime", [] { return DelayTime::create(1); }, x, [](float) { return 10.0f; }, true},
        {"ReverseTime", [] { return ReverseTime::create(MoveBy::create(1, Vec2(40, 0))); }, x,
         [](float t) { return 50 - 40 * t; }, true},
        {"Sequence", [] { return Sequence::create(MoveBy::create(0.5f, Vec2(40, 0)), MoveBy::create(0.5f, Vec2(0, 8))); },
         x, [](float t) { return 10 + 40 * std::min(1.0f, 2 * t); }, true},
        {"Spawn", [] { return Spawn::create(MoveBy::create(1, Vec2(40, 0)), RotateBy::create(0.5f, 90)); }, x,
         [](float t) { return 10 + 40 * t; }, true},
        // The shorter part runs in the first half, and reversed (the curve
        // backwards) in the last half: its reverse waits first.
        {"Spawn, its shorter part",
         [] { return Spawn::create(MoveBy::create(1, Vec2(40, 0)), RotateBy::create(0.5f, 90)); },
         [](Node* n) { return n->getRotation(); }, [](float t) { return 90 * std::min(1.0f, 2 * t); }, true},
        {"Repeat", [] { return Repeat::create(MoveBy::create(0.25f, Vec2(10, 0)), 4); }, x,
         [](float t) { return 10 + 40 * t; }, true},
        {"CardinalSplineBy", [] { return CardinalSplineBy::create(1, square(), 0); }, x,
         [](float t) { return splineX(t, 10); }, true},
        {"CatmullRomBy", [] { return CatmullRomBy::create(1, square()); }, [](Node* n) { return n->getPositionY(); },
         [](float t) { return t == 1 ? 40.0f : (t == 0 ? 20.0f : NAN); }, true},
        {"CardinalSplineTo", [] { return CardinalSplineTo::create(1, square(), 0); }, x,
         [](float t) { return splineX(t, 0); }, true},
        {"CatmullRomTo", [] { return CatmullRomTo::create(1, square()); }, y,
         [](float t) { return t == 1 ? 20.0f : (t == 0 ? 0.0f : NAN); }, true},
        {"ActionTween", [] { return ActionTween::create(1, "width", 4, 8); },
         [](Node* n) { return static_cast<TweenNode*>(n)->value; }, [](float t) { return 4 + 4 * t; }, true},
        {"ActionFloat", [] { return ActionFloat::create(1, 2, -2, [](float v) { lastFloat = v; }); },
         [](Node*) { return lastFloat; }, [](float t) { return 2 - 4 * t; }, true},
        {"OrbitCamera", [] { return OrbitCamera::create(1, 1, 0, 0, 90, 0, 0); },
         [](Node* n) { return n->getNodeToParentTransform().m[0]; },
         [](float t) { return std::cos(kPiF / 2 * t); }, true},
    };
}

// A rate ease in or out over MoveBy(1, (100, 0)) whose reverse is the same
// ease of rate 1 / rate over the reversed move, from x = 110. (The in-out
// curve is its own time mirror: its reverse keeps the rate.)
template <class Ease>
Row rateRow(const std::string& name, std::function<float(float, float)> curve, float rate)
{
    Row row = easeRow<Ease>(name, [curve, rate](float t) { return curve(t, rate); }, rate);
    // The reversed move runs from 110 down to 10. For EaseIn of rate 2 at t = 0.25 the reverse has
    // rate 0.5, and 0.25^0.5 = 0.5 gives x = 60; running the forward curve backwards would give
    // 66.25 instead.
    row.reversed = [curve, rate](float t) { return 110 - 100 * curve(t, 1 / rate); };
    return row;
}

std::vector<Row> easeRows()
{
    auto rateIn = [](float t, float r) { return std::pow(t, r); };
    auto rateOut = [](float t, float r) { return std::pow(t, 1 / r); };
    auto rateInOut = [](float t, float r) {
        // With rate 3, t = 0.25 gives 0.5^3 / 2 = 0.0625; with rate 1/2 it gives about 0.354, so
        // the slow and fast parts change places.
        return t < 0.5f ? std::pow(2 * t, r) / 2 : 1 - std::pow(2 - 2 * t, r) / 2;
    };
    auto pow3 = [](float t) { return t * t * t; };
    auto pow4 = [](float t) { return t * t * t * t; };
    auto pow5 = [](float t) { return t * t * t * t * t; };
    // The EaseElasticIn and EaseElasticInOut rows pass no period but expect the curve for 0.3, so
    // they hold the default in place as well.
    return {
        rateRow<EaseIn>("EaseIn", rateIn, 2),
        rateRow<EaseOut>("EaseOut", rateOut, 2),
        easeRow<EaseInOut>("EaseInOut", [rateInOut](float t) { return rateInOut(t, 3); }, 3),
        easeRow<EaseInOut>("EaseInOut rate 1/2", [rateInOut](float t) { return rateInOut(t, 0.5f); }, 0.5f),
        easeRow<EaseSineIn>("EaseSineIn", sineIn),
        easeRow<EaseSineOut>("EaseSineOut", [](float t) { return std::sin(t * kPiF / 2); }),
        easeRow<EaseSineInOut>("EaseSineInOut", [](float t) { return (1 - std::cos(kPiF * t)) / 2; }),
        easeRow<EaseExponentialIn>("EaseExponentialIn", expoIn),
        easeRow<EaseExponentialOut>("EaseExponentialOut", [](float t) { return t == 1 ? 1 : 1 - std::pow(2.0f, -10 * t); }),
        easeRow<EaseExponentialInOut>("EaseExponentialInOut", inOut(expoIn)),
        easeRow<EaseElasticIn>("EaseElasticIn", elasticIn(0.3f)),
        easeRow<EaseElasticOut>("EaseElasticOut period 0.45", out(elasticIn(0.45f)), 0.45f),
        easeRow<EaseElasticInOut>("EaseElasticInOut", inOut(elasticIn(0.3f))),
        easeRow<EaseBounceIn>("EaseBounceIn", bounceIn),
        easeRow<EaseBounceOut>("EaseBounceOut", bounceOut),
        easeRow<EaseBounceInOut>("EaseBounceInOut", inOut(bounceIn)),
        easeRow<EaseBackIn>("EaseBackIn", backIn),
        easeRow<EaseBackOut>("EaseBackOut", out(backIn)),
        easeRow<EaseBackInOut>("EaseBackInOut", inOut(backInOutHalf)),
        easeRow<EaseQuadraticActionIn>("EaseQuadraticActionIn", pow2In),
        easeRow<EaseQuadraticActionOut>("EaseQuadraticActionOut", [](float t) { return t * (2 - t); }),
        easeRow<EaseQuadraticActionInOut>("EaseQuadraticActionInOut", inOut(pow2In)),
        easeRow<EaseCubicActionIn>("EaseCubicActionIn", pow3),
        easeRow<EaseCubicActionOut>("EaseCubicActionOut", out(pow3)),
        easeRow<EaseCubicActionInOut>("EaseCubicActionInOut", [](float t) {
            // Equal to inOut(pow3), as (2t)^3 / 2 is 4t^3.
            return t < 0.5f ? 4 * t * t * t : 1 - 4 * (1 - t) * (1 - t) * (1 - t);
        }),
        easeRow<EaseQuarticActionIn>("EaseQuarticActionIn", pow4),
        easeRow<EaseQuarticActionOut>("EaseQuarticActionOut", out(pow4)),
        easeRow<EaseQuarticActionInOut>("EaseQuarticActionInOut", inOut(pow4)),
        easeRow<EaseQuinticActionIn>("EaseQuinticActionIn", pow5),
        easeRow<EaseQuinticActionOut>("EaseQuinticActionOut", out(pow5)),
        easeRow<EaseQuinticActionInOut>("EaseQuinticActionInOut", inOut(pow5)),
        easeRow<EaseCircleActionIn>("EaseCircleActionIn", circleIn),
        easeRow<EaseCircleActionOut>("EaseCircleActionOut", [](float t) { return std::sqrt(1 - (1 - t) * (1 - t)); }),
        easeRow<EaseCircleActionInOut>("EaseCircleActionInOut", inOut(circleIn)),
        {"EaseBezierAction",
         [] {
             EaseBezierAction* ease = EaseBezierAction::create(MoveBy::create(1, Vec2(100, 0)));
             // These values are set after create, so the clone's run also shows that clone()
             // copies them.
             ease->setBezierParamer(0, 0.8f, 0.4f, 1);
             return ease;
         },
         x,
         [](float t) {
             float u = 1 - t;
             // A cubic Bezier in one dimension with control values 0, 0.8, 0.4 and 1; the term of
             // the 0 drops out. At t = 0.25 it is 0.3375 + 0.05625 + 0.015625 = 0.409375, so x =
             // 50.9375.
             return 10 + 100 * (3 * t * u * u * 0.8f + 3 * t * t * u * 0.4f + t * t * t);
         },
         true},
    };
}

// Runs `action` on a fresh node at each time, comparing with `expected`.
void expectCurve(FiniteTimeAction* action, Node* node, const Row& row, bool backwards)
{
    // The action is driven by hand, without the scheduler. startWithTarget has to come first, as
    // it takes the start values from the node, and update then gets the fraction of the duration
    // that is done.
    action->startWithTarget(node);
    for (float t : kTimes) {
        action->update(t);
        // A reverse at t should read what the action read at 1 - t: for MoveBy at 0.25 that is 10
        // + 40 * 0.75 = 40. Rows with their own reversed formula use that instead.
        float want = backwards && row.reversed ? row.reversed(t) : row.expected(backwards ? 1 - t : t);
        // EXPECT_NEAR fails on a NAN, so times without a known value must be skipped.
        if (!std::isnan(want)) {
            EXPECT_NEAR(want, row.read(node), row.tolerance)
                << (backwards ? "reverse" : "forward") << " at t = " << t;
        }
    }
    action->stop();
}

// Runs the action, its clone and its reverse for one row after another, the first two from a fresh
// node and the reverse from a node already at the action's end.
void checkRows(const std::vector<Row>& rows)
{
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FiniteTimeAction* action = row.make();
        // A failed ASSERT returns from this helper, so the rows after a null action are not run.
        // The trace above tells which row it was.
        ASSERT_NE(nullptr, action);
        expectCurve(action, freshNode(), row, false);
        expectCurve(action->clone(), freshNode(), row, false);
        // Asked for after the action has run. The reverse of FadeIn or FadeOut must lead back to
        // the opacity of 100 that the run began with, not to 0 or 255.
        FiniteTimeAction* back = action->reverse();
        if (!row.reversible) {
            EXPECT_EQ(nullptr, back);
            continue;
        }
        ASSERT_NE(nullptr, back);
        // The reverse starts where the action ended.
        Node* node = freshNode();
        // A second action does the forward run, as a relative reverse starts from wherever its
        // node stands: MoveBy leaves x at 50, and the reverse must bring it back to 10. Starting
        // from a fresh node would end at -30.
        FiniteTimeAction* forward = row.make();
        forward->startWithTarget(node);
        forward->update(1);
        forward->stop();
        expectCurve(back, node, row, true);
    }
}

} // namespace

using ActionCatalogueTest = EngineTest;

TEST_F(ActionCatalogueTest, IntervalActionsFollowTheirFormulasAndCloneAndReverseMirrorThem)
{
    checkRows(intervalRows());
}

TEST_F(ActionCatalogueTest, EasesFollowTheirCurvesAndTheirReversesRunThemBackwards)
{
    checkRows(easeRows());
}

TEST_F(ActionCatalogueTest, ElasticPeriodDefaultsAndEaseKeepsItsInnerAction)
{
    auto* move = MoveBy::create(1, Vec2(1, 0));
    EaseElasticIn* elastic = EaseElasticIn::create(move);
    // No period was passed, so this is the default.
    EXPECT_FLOAT_EQ(0.3f, elastic->getPeriod());
    EXPECT_EQ(move, elastic->getInnerAction());
    auto* rate = EaseIn::create(MoveBy::create(2, Vec2(1, 0)), 2.5f);
    EXPECT_FLOAT_EQ(2.5f, rate->getRate());
    // An ease takes the duration of the action it wraps.
    EXPECT_FLOAT_EQ(2.0f, rate->getDuration());
    // The cast shows that the reverse of an EaseIn is again an EaseIn; its rate is the inverse, 1
    // / 2.5 = 0.4.
    auto* back = dynamic_cast<EaseIn*>(rate->reverse());
    ASSERT_NE(nullptr, back);
    EXPECT_FLOAT_EQ(0.4f, back->getRate());
    // Without an inner action create returns null.
    EXPECT_EQ(nullptr, EaseSineIn::create(nullptr));
}

TEST_F(ActionCatalogueTest, SequenceOfMoveAndCallFuncCallsOnceAtTheEnd)
{
    Node* node = Node::create();
    scene->addChild(node);
    int calls = 0;
    node->runAction(Sequence::create(MoveBy::create(1, Vec2(20, 0)), CallFunc::create([&] { ++calls; })));
    // The first step of an action counts as no time, so four frames of a quarter second make three
    // quarters, and x is 20 * 0.75 = 15.
    frames(4, 0.25f); // t = 0.75
    EXPECT_EQ(0, calls);
    EXPECT_FLOAT_EQ(15, node->getPositionX());
    // Brings the move to its full second, and the call follows in the same frame.
    frame(0.25f);
    EXPECT_EQ(1, calls);
    // Further frames show that the callback doesn't run again and that the finished sequence was
    // taken off the node.
    frames(4, 0.25f);
    EXPECT_EQ(1, calls);
    EXPECT_EQ(0, node->getNumberOfRunningActions());
}

TEST_F(ActionCatalogueTest, RepeatOfASequenceRunsItThreeTimes)
{
    Node* node = Node::create();
    scene->addChild(node);
    int calls = 0;
    auto* round = Sequence::create(MoveBy::create(0.5f, Vec2(10, 0)), CallFunc::create([&] { ++calls; }));
    node->runAction(Repeat::create(round, 3));
    // Three rounds take 1.5 seconds, or seven frames with the first one that counts as no time.
    // The frames left over would show a fourth round. Each MoveBy starts where the last one ended,
    // which adds up to 30.
    frames(20, 0.25f);
    EXPECT_EQ(3, calls);
    EXPECT_FLOAT_EQ(30, node->getPositionX());
}

TEST_F(ActionCatalogueTest, SpeedOfAHalfTakesTwiceAsLong)
{
    Node* node = Node::create();
    scene->addChild(node);
    node->runAction(Speed::create(MoveBy::create(1, Vec2(40, 0)), 0.5f));
    frames(5, 0.25f); // one second after the first step
    // At half speed one second covers half of the move, 20 of 40.
    EXPECT_FLOAT_EQ(20, node->getPositionX());
    EXPECT_EQ(1, node->getNumberOfRunningActions());
    // Two seconds have now passed since the first step, enough for the one-second move to end and
    // be removed.
    frames(4, 0.25f);
    EXPECT_FLOAT_EQ(40, node->getPositionX());
    EXPECT_EQ(0, node->getNumberOfRunningActions());
}

TEST_F(ActionCatalogueTest, FollowCentresTheFollowedNodeAndClampsToItsBoundary)
{
    // The window is 480x320.
    struct Case
    {
        Rect boundary;
        Vec2 player;
        // Where the layer must stand to bring the player to the middle of the window, (240 - x,
        // 160 - y), held within the boundary.
        Vec2 layer;
    };
    // In the second case the middle would need (-460, -340), but the 640-high boundary allows y
    // down to 320 - 640 = -320. In the third, (140, 60) would show space beyond the left and
    // bottom edges, so both stop at 0. In the last, the boundary's centre is at x = 100, which
    // gives 240 - 100 = 140, while y is free to be 160 - 300 = -140.
    const Case cases[] = {
        {Rect::ZERO, Vec2(700, 500), Vec2(240 - 700, 160 - 500)},         // no boundary
        {Rect(0, 0, 960, 640), Vec2(700, 500), Vec2(-460, -320)},         // top edge reached
        {Rect(0, 0, 960, 640), Vec2(100, 100), Vec2(0, 0)},               // bottom-left corner
        {Rect(0, 0, 960, 640), Vec2(2000, 2000), Vec2(-480, -320)},       // top-right corner
        {Rect(0, 0, 200, 640), Vec2(100, 300), Vec2(140, -140)},          // narrower than the screen: centred
    };
    for (const Case& c : cases) {
        Node* layer = Node::create();
        Node* player = Node::create();
        // The player is a child of the layer that follows it, so moving the layer is what shifts
        // the player on the screen.
        layer->addChild(player);
        scene->addChild(layer);
        player->setPosition(c.player);
        auto* follow = Follow::create(player, c.boundary);
        // Rect::ZERO stands for no boundary.
        EXPECT_EQ(!c.boundary.equals(Rect::ZERO), follow->isBoundarySet());
        layer->runAction(follow);
        frame();
        EXPECT_EQ(c.layer, layer->getPosition()) << c.player.x << "," << c.player.y;
        // Takes the layer, its player and the running follow out of the scene before the next case
        // adds its own.
        layer->removeFromParent();
    }
}

TEST_F(ActionCatalogueTest, TargetedActionMovesItsForcedTarget)
{
    Node* runner = Node::create();
    Node* other = Node::create();
    scene->addChild(runner);
    scene->addChild(other);
    runner->runAction(TargetedAction::create(other, MoveBy::create(0.5f, Vec2(8, 0))));
    // The first frame counts as no time and the other three make 0.75 seconds, past the end of the
    // half-second move.
    frames(4, 0.25f);
    EXPECT_FLOAT_EQ(0, runner->getPositionX());
    EXPECT_FLOAT_EQ(8, other->getPositionX());
}

TEST_F(ActionCatalogueTest, FlipsMirrorFlippableTargetsAndLeaveOthersAlone)
{
    // Implements Flippable next to Node and records the last flags it was given, so the flips can
    // be checked without a sprite.
    struct Mirror : Node, Flippable
    {
        void setFlippedX(bool v) override { fx = v; }
        void setFlippedY(bool v) override { fy = v; }
        bool fx = false, fy = false;
    };
    auto* mirror = new Mirror();
    mirror->autorelease();
    scene->addChild(mirror);
    // The reverse of FlipY(true) sets the flag back to false, so fy ends false while fx stays
    // true. These are instant actions, and one frame runs all three.
    mirror->runAction(Sequence::create(FlipX::create(true), FlipY::create(true), FlipY::create(true)->reverse()));
    frame();
    EXPECT_TRUE(mirror->fx);
    EXPECT_FALSE(mirror->fy);
    Node* plain = Node::create();
    scene->addChild(plain);
    plain->runAction(FlipX::create(true));
    frame();
    // The flip ends as usual on a node that is not Flippable, instead of failing or staying on it.
    EXPECT_EQ(0, plain->getNumberOfRunningActions());
}

TEST_F(ActionCatalogueTest, FadeBackToWhereTheFadeStarted)
{
    Node* node = Node::create();
    node->setOpacity(40);
    scene->addChild(node);
    // reverse() is called here before the fade has run, when the starting 40 is not yet known to
    // it. The way back must still end at 40, where a FadeOut of its own would go to 0.
    auto* fadeIn = FadeIn::create(0.25f);
    node->runAction(Sequence::create(fadeIn, fadeIn->reverse()));
    // One frame that counts as no time and one of 0.25 seconds: the fade-in has just ended at 255.
    frames(2, 0.25f);
    EXPECT_EQ(255, node->getOpacity());
    frames(2, 0.25f);
    EXPECT_EQ(40, node->getOpacity());
}

TEST_F(ActionCatalogueTest, SequenceAndSpawnFromAListEqualTheirArgumentForms)
{
    Vector<FiniteTimeAction*> list;
    list.pushBack(MoveBy::create(0.5f, Vec2(10, 0)));
    list.pushBack(MoveBy::create(0.5f, Vec2(0, 10)));
    list.pushBack(RotateBy::create(1, 90));
    Sequence* fromList = Sequence::create(list);
    // Clones, because an action holds its target and its start values; the two sequences run on
    // different nodes and can't share their parts.
    Sequence* fromArguments = Sequence::create(list.at(0)->clone(), list.at(1)->clone(), list.at(2)->clone());
    // Durations add up in a sequence, 0.5 + 0.5 + 1 = 2, while a spawn lasts as long as its
    // longest part, 1.
    EXPECT_FLOAT_EQ(2.0f, fromList->getDuration());
    EXPECT_FLOAT_EQ(fromArguments->getDuration(), fromList->getDuration());
    // This spawn shares its actions with fromList, which does no harm as it is not run; its
    // duration is all that is read.
    Spawn* spawn = Spawn::create(list);
    EXPECT_FLOAT_EQ(1.0f, spawn->getDuration());
    // An empty list gives null, not an empty sequence.
    EXPECT_EQ(nullptr, Sequence::create(Vector<FiniteTimeAction*>()));

    Node* a = Node::create();
    Node* b = Node::create();
    for (auto [node, action] : {std::pair<Node*, Action*>{a, fromList}, {b, fromArguments}}) {
        action->startWithTarget(node);
        // 0.75 of two seconds is 1.5: both moves are over and the rotation is half done. The jump
        // there in a single update makes the sequence finish the first move and run the second
        // itself, which leads to (10, 10).
        action->update(0.75f);
    }
    EXPECT_EQ(a->getPosition(), b->getPosition());
    EXPECT_EQ(Vec2(10, 10), a->getPosition());
    EXPECT_FLOAT_EQ(a->getRotation(), b->getRotation());
}

TEST_F(ActionCatalogueTest, PointArrayKeepsItsPointsInOrderAndClampsLookUps)
{
    // The 2 is room set aside, not a limit: the array grows to four points below.
    PointArray* points = PointArray::create(2);
    points->addControlPoint(Vec2(1, 1));
    points->addControlPoint(Vec2(3, 3));
    points->insertControlPoint(Vec2(2, 2), 1);
    points->insertControlPoint(Vec2(9, 9), 99); // past the end: appended
    // Index 3 is the appended (9, 9), so the points are now (1, 1), (2, 2), (3, 3) and (4, 4).
    points->replaceControlPoint(Vec2(4, 4), 3);
    points->replaceControlPoint(Vec2(7, 7), 8); // out of range: nothing
    EXPECT_EQ(4, points->count());
    // An index below 0 reads the first point and one past the end reads the last.
    EXPECT_EQ(Vec2(1, 1), points->getControlPointAtIndex(-5));
    EXPECT_EQ(Vec2(4, 4), points->getControlPointAtIndex(40));
    PointArray* back = points->reverse();
    EXPECT_EQ(Vec2(4, 4), back->getControlPointAtIndex(0));
    EXPECT_EQ(Vec2(1, 1), points->getControlPointAtIndex(0)) << "reverse leaves the original alone";
    // The later points move down by one, so index 0 now holds (2, 2).
    points->removeControlPointAtIndex(0);
    EXPECT_EQ(Vec2(2, 2), points->getControlPointAtIndex(0));
    EXPECT_EQ(nullptr, CatmullRomTo::create(1, PointArray::create(0))) << "a spline needs points";
}

TEST_F(ActionCatalogueTest, ProgressActionsMoveATimersPercentageAndLeaveOtherNodesAlone)
{
    ProgressTimer* timer = ProgressTimer::create(Sprite::create());
    ASSERT_NE(nullptr, timer);
    struct Case
    {
        const char* name;
        ActionInterval* action;
        // Set on the timer before the action starts. The from-to cases must ignore it and begin at
        // their own value, while ProgressTo must start from it.
        float startPercentage;
        float expected[4]; // at kTimes
    };
    // Its two seconds don't change the readings, as update takes a fraction: at 0.25 it is 20 + 60
    // * 0.25 = 35.
    auto* fromTo = ProgressFromTo::create(2, 20, 80);
    const Case cases[] = {
        {"from-to", fromTo, 50, {20, 35, 50, 80}},
        {"its clone", fromTo->clone(), 50, {20, 35, 50, 80}},
        {"its reverse", fromTo->reverse(), 50, {80, 65, 50, 20}},
        {"to, from where the timer stands", ProgressTo::create(1, 100), 60, {60, 70, 80, 100}},
        {"to's clone", ProgressTo::create(1, 0)->clone(), 40, {40, 30, 20, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(nullptr, c.action);
        timer->setPercentage(c.startPercentage);
        // The cases share one timer, so ProgressTo reads its start here, after setPercentage: from
        // 60 to 100 it stands at 70 at t = 0.25.
        c.action->startWithTarget(timer);
        for (int i = 0; i < 4; ++i) {
            c.action->update(kTimes[i]);
            EXPECT_NEAR(c.expected[i], timer->getPercentage(), 0.01f) << "at t = " << kTimes[i];
        }
        c.action->stop();
    }
    EXPECT_FLOAT_EQ(2.0f, fromTo->reverse()->getDuration());
    EXPECT_EQ(nullptr, ProgressTo::create(1, 50)->reverse()) << "where it starts is known only when it runs";

    Node* plain = freshNode();
    auto* toHalf = ProgressTo::create(1, 50);
    // A node that is not a ProgressTimer must come through start and update unchanged.
    toHalf->startWithTarget(plain);
    toHalf->update(1);
    EXPECT_EQ(Vec2(10, 20), plain->getPosition());
}
