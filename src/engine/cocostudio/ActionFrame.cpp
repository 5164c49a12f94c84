/*
 * Turns key frames of a UI animation into interval actions. The overrides of getAction share one
 * path: refuse a duration that is not finite, create the plain move, scale, turn, fade or tint
 * towards the stored goal, then pass it to getEasingAction, which may wrap it in an ease. The
 * version taking a source frame falls back to the one without, except for rotation, where the
 * starting angle decides how far to turn.
 */
#include "engine/cocostudio/ActionFrame.h"

#include <algorithm>

#include "engine/2d/actions/ActionEase.h"
#include "engine/2d/actions/ActionInterval.h"

using namespace cocos2d;

namespace cocostudio {

namespace {

using EaseMaker = ActionInterval* (*)(ActionInterval* action, float parameter);

// Gives the ease classes one signature so that they fit in a table of plain function pointers; a
// class listed there needs a create taking an action and a float.
template <class Ease>
ActionInterval* ease(ActionInterval* action, float parameter)
{
    return Ease::create(action, parameter);
}

// The eases of FrameEaseType::Sine_EaseIn onwards, in the enumeration's order.
constexpr EaseMaker kEases[] = {
    ease<EaseSineIn>, ease<EaseSineOut>, ease<EaseSineInOut>,
    ease<EaseQuadraticActionIn>, ease<EaseQuadraticActionOut>, ease<EaseQuadraticActionInOut>,
    ease<EaseCubicActionIn>, ease<EaseCubicActionOut>, ease<EaseCubicActionInOut>,
    ease<EaseQuarticActionIn>, ease<EaseQuarticActionOut>, ease<EaseQuarticActionInOut>,
    ease<EaseQuinticActionIn>, ease<EaseQuinticActionOut>, ease<EaseQuinticActionInOut>,
    ease<EaseExponentialIn>, ease<EaseExponentialOut>, ease<EaseExponentialInOut>,
    ease<EaseCircleActionIn>, ease<EaseCircleActionOut>, ease<EaseCircleActionInOut>,
    ease<EaseElasticIn>, ease<EaseElasticOut>, ease<EaseElasticInOut>,
    ease<EaseBackIn>, ease<EaseBackOut>, ease<EaseBackInOut>,
    ease<EaseBounceIn>, ease<EaseBounceOut>, ease<EaseBounceInOut>,
};
// Subtracting this turns an easing type into a table index: Sine_EaseIn is 1 and takes entry 0,
// Elastic_EaseIn is 22 and takes entry 21.
constexpr int kFirstEase = static_cast<int>(FrameEaseType::Sine_EaseIn);
static_assert(kFirstEase + static_cast<int>(std::size(kEases)) - 1 == static_cast<int>(FrameEaseType::Bounce_EaseInOut),
              "one ease per easing type");

bool isElastic(int type)
{
    return type >= static_cast<int>(FrameEaseType::Elastic_EaseIn) &&
           type <= static_cast<int>(FrameEaseType::Elastic_EaseInOut);
}

} // namespace

ActionInterval* ActionFrame::getAction(float duration)
{
    acceptDuration(duration); // refused as by every kind, though none is made
    return nullptr;
}

ActionInterval* ActionFrame::getAction(float duration, ActionFrame*)
{
    return getAction(duration);
}

ActionInterval* ActionFrame::getEasingAction(ActionInterval* action) const
{
    if (!action)
        return nullptr;
    // Custom lies below the table's range, so it must be caught before the index check, which
    // would return it uneased.
    if (_easingType == static_cast<int>(FrameEaseType::Custom)) {
        if (_easingParameter.size() < 4)
            return action;
        auto* bezier = EaseBezierAction::create(action);
        bezier->setBezierParamer(_easingParameter[0], _easingParameter[1], _easingParameter[2], _easingParameter[3]);
        return bezier;
    }
    // Linear gives -1 and TWEEN_EASING_MAX gives 9999; both fall outside the 30 entries, so the
    // action comes back unwrapped.
    const int index = _easingType - kFirstEase;
    if (index < 0 || index >= static_cast<int>(std::size(kEases)))
        return action;
    float parameter = 0.0f;
    if (isElastic(_easingType))
        parameter = _easingParameter.empty() ? EaseElastic::kDefaultPeriod : _easingParameter[0];
    return kEases[index](action, parameter);
}

ActionInterval* ActionMoveFrame::getAction(float duration)
{
    if (!acceptDuration(duration))
        return nullptr;
    return getEasingAction(MoveTo::create(duration, _position));
}

ActionInterval* ActionScaleFrame::getAction(float duration)
{
    if (!acceptDuration(duration))
        return nullptr;
    return getEasingAction(ScaleTo::create(duration, _scaleX, _scaleY));
}

ActionInterval* ActionRotationFrame::getAction(float duration)
{
    if (!acceptDuration(duration))
        return nullptr;
    return getEasingAction(RotateTo::create(duration, _rotation));
}

ActionInterval* ActionRotationFrame::getAction(float duration, ActionFrame* srcFrame)
{
    if (!acceptDuration(duration))
        return nullptr;
    // A null source or one of another kind fails the cast, and the turn then goes to the absolute
    // angle. Between rotation frames, 350 to 10 is a turn of -340, not of 20.
    auto* from = dynamic_cast<ActionRotationFrame*>(srcFrame);
    if (!from)
        return getAction(duration);
    return getEasingAction(RotateBy::create(duration, _rotation - from->_rotation));
}

void ActionFadeFrame::setOpacity(int opacity)
{
    // Keeps the later cast to uint8_t exact: 300 is held as 255, where the cast alone would give
    // 44.
    _opacity = std::clamp(opacity, 0, 255);
}

ActionInterval* ActionFadeFrame::getAction(float duration)
{
    if (!acceptDuration(duration))
        return nullptr;
    return getEasingAction(FadeTo::create(duration, static_cast<uint8_t>(_opacity)));
}

ActionInterval* ActionTintFrame::getAction(float duration)
{
    if (!acceptDuration(duration))
        return nullptr;
    return getEasingAction(TintTo::create(duration, _color));
}

} // namespace cocostudio
