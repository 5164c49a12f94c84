#pragma once

#include "engine/2d/actions/ActionInterval.h"

namespace cocos2d {

// Moves a ProgressTimer target's percentage: from what it shows at the start
// to `percent` (ProgressTo), or from one given value to another
// (ProgressFromTo). A target of another kind is left alone.
class ProgressFromTo : public ActionInterval
{
public:
    static ProgressFromTo* create(float duration, float fromPercentage, float toPercentage);

    bool initWithDuration(float duration, float fromPercentage, float toPercentage);
    ProgressFromTo* clone() const override;
    // Runs from the end value back to the start value.
    ProgressFromTo* reverse() const override;
    void update(float time) override;
    ProgressFromTo() = default;

protected:
    float _from = 0.0f;
    float _to = 0.0f;
};

class ProgressTo : public ProgressFromTo
{
public:
    static ProgressTo* create(float duration, float percent);

    bool initWithDuration(float duration, float percent);
    ProgressTo* clone() const override;
    // Null: where it started from is known only once it runs.
    ProgressTo* reverse() const override;
    void startWithTarget(Node* target) override;
    ProgressTo() = default;
};

} // namespace cocos2d
