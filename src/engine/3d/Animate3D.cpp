#include "engine/3d/Animate3D.h"

#include <cmath>

#include "engine/3d/Skeleton3D.h"
#include "engine/3d/Sprite3D.h"

namespace cocos2d {

float Animate3D::s_transitionTime = 0.1f;

Animate3D* Animate3D::create(Animation3D* animation)
{
    return animation ? create(animation, 0.0f, animation->getDuration()) : nullptr;
}

Animate3D* Animate3D::create(Animation3D* animation, float fromTime, float duration)
{
    auto* action = new Animate3D();
    if (!action->init(animation, fromTime, duration)) {
        delete action;
        return nullptr;
    }
    action->autorelease();
    return action;
}

Animate3D* Animate3D::createWithFrames(Animation3D* animation, int startFrame, int endFrame, float frameRate)
{
    if (frameRate <= 0.0f)
        return nullptr;
    return create(animation, static_cast<float>(startFrame) / frameRate,
                  static_cast<float>(endFrame - startFrame) / frameRate);
}

Animate3D::~Animate3D()
{
    CC_SAFE_RELEASE(_animation);
}

bool Animate3D::init(Animation3D* animation, float fromTime, float duration)
{
    if (!animation)
        return false;
    // The range is kept inside the animation.
    const float total = animation->getDuration();
    fromTime = std::min(std::max(fromTime, 0.0f), total);
    duration = std::min(std::max(duration, 0.0f), total - fromTime);
    animation->retain();
    _animation = animation;
    _start = fromTime;
    _originInterval = duration;
    return initWithDuration(duration);
}

void Animate3D::setSpeed(float speed)
{
    _speed = speed;
    setDuration(speed != 0.0f ? _originInterval / std::fabs(speed) : _originInterval);
}

void Animate3D::setOriginInterval(float interval)
{
    _originInterval = interval;
    setSpeed(_speed);
}

void Animate3D::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _bones.clear();
    auto* sprite = dynamic_cast<Sprite3D*>(target);
    Skeleton3D* skeleton = sprite ? sprite->getSkeleton() : nullptr;
    for (ssize_t i = 0; skeleton && i < skeleton->getBoneCount(); ++i) {
        Bone3D* bone = skeleton->getBoneByIndex(static_cast<unsigned>(i));
        if (_animation->getData().bones.count(bone->getName()))
            _bones.push_back(bone);
    }
}

void Animate3D::update(float t)
{
    if (!_target)
        return;
    const float progress = _speed < 0.0f ? 1.0f - t : t;
    const float time = _start + progress * _originInterval;
    for (Bone3D* bone : _bones) {
        Vec3 translation, scale;
        Quaternion rotation;
        bool hasT = false, hasR = false, hasS = false;
        if (_animation->sample(bone->getName(), time, &translation, &rotation, &scale, &hasT, &hasR, &hasS))
            bone->setAnimationValue(hasT ? &translation : nullptr, hasR ? &rotation : nullptr,
                                    hasS ? &scale : nullptr, _weight);
    }
}

Animate3D* Animate3D::clone() const
{
    Animate3D* copy = create(_animation, _start, _originInterval);
    if (copy) {
        copy->setSpeed(_speed);
        copy->_weight = _weight;
    }
    return copy;
}

Animate3D* Animate3D::reverse() const
{
    Animate3D* copy = clone();
    if (copy)
        copy->setSpeed(-_speed);
    return copy;
}

} // namespace cocos2d
