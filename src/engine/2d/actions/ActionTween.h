#pragma once

#include <string>

#include "engine/2d/actions/ActionInterval.h"

namespace cocos2d {

// A node that takes tweened values by key (ActionTween's target).
class ActionTweenDelegate
{
public:
    virtual ~ActionTweenDelegate() = default;
    virtual void updateTweenAction(float value, const std::string& key) = 0;
};

// Tweens a named property of a delegate target from one value to another.
class ActionTween : public ActionInterval
{
public:
    static ActionTween* create(float duration, const std::string& key, float from, float to);

    bool initWithDuration(float duration, const std::string& key, float from, float to);
    ActionTween* clone() const override;
    ActionTween* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;
    ActionTween() = default;

protected:
    std::string _key;
    float _from = 0, _to = 0;
    ActionTweenDelegate* _delegate = nullptr;
};

} // namespace cocos2d
