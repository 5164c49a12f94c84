/*
 * Turns an action's progress into bone poses. Starting claims the target in a shared map from node
 * to driver and collects the bones that have curves; each update checks that claim, samples the
 * curves and hands the values to the bones. An action that displaces another also records the
 * poses it finds and blends away from them. Stopping or destroying an action gives up its claim,
 * so the map keeps no pointer to a dead one.
 */
#include "engine/3d/Animate3D.h"

#include <cmath>
#include <unordered_map>

#include "engine/3d/Skeleton3D.h"
#include "engine/3d/Sprite3D.h"
#include "engine/base/FiniteValue.h"

namespace cocos2d {

float Animate3D::s_transitionTime = 0.1f;

namespace {

// The Animate3D driving each sprite (main thread only).
std::unordered_map<Node*, Animate3D*>& drivers()
{
    static std::unordered_map<Node*, Animate3D*> map;
    return map;
}

} // namespace

Animate3D* Animate3D::create(Animation3D* animation)
{
    return animation ? create(animation, 0.0f, animation->getDuration()) : nullptr;
}

Animate3D* Animate3D::create(Animation3D* animation, float fromTime, float duration)
{
    auto* action = new Animate3D();
    return autoreleaseIfInitialised(action, action->init(animation, fromTime, duration));
}

Animate3D* Animate3D::createWithFrames(Animation3D* animation, int startFrame, int endFrame, float frameRate)
{
    if (!acceptFinite("Animate3D createWithFrames", {frameRate}) || !(frameRate > 0.0f))
        return nullptr;
    // Frames become seconds: 30 to 60 at a rate of 30 start at 1 s and last 1 s. An end before the
    // start gives a negative duration, which init() raises to 0.
    return create(animation, static_cast<float>(startFrame) / frameRate,
                  static_cast<float>(endFrame - startFrame) / frameRate);
}

Animate3D::~Animate3D()
{
    // Searches by action instead of by target, so entries go even if stop() was not called; the
    // node pointers are compared by the map and not followed.
    for (auto it = drivers().begin(); it != drivers().end();)
        it = it->second == this ? drivers().erase(it) : std::next(it);
    CC_SAFE_RELEASE(_animation);
}

bool Animate3D::init(Animation3D* animation, float fromTime, float duration)
{
    if (!acceptFinite("Animate3D", {fromTime, duration}) || !animation)
        return false;
    // The range is kept inside the animation; the value goes second in
    // each comparison, so that one that is no number gives way.
    const float total = animation->getDuration();
    fromTime = std::min(total, std::max(0.0f, fromTime));
    // Measured from the adjusted start: in an animation of 2 s, a start of 1.5 and a duration of 1
    // leave 0.5.
    duration = std::min(total - fromTime, std::max(0.0f, duration));
    animation->retain();
    _animation = animation;
    _start = fromTime;
    _originInterval = duration;
    return initWithDuration(duration);
}

void Animate3D::setSpeed(float speed)
{
    if (!setSpeedValue("Animate3D setSpeed", _speed, speed))
        return;
    // A speed of 0 (or one so small the duration overflows) holds the
    // animation where it is: it never ends.
    const float duration = speed > 0.0f ? _originInterval / speed : INFINITY;
    setDuration(std::isfinite(duration) ? duration : INFINITY);
}

void Animate3D::setOriginInterval(float interval)
{
    if (!acceptFinite("Animate3D setOriginInterval", {interval}))
        return;
    _originInterval = interval;
    // Works out the duration again for the new range at the unchanged speed.
    setSpeed(_speed);
}

void Animate3D::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    // The reference points into the map, where a missing entry is created as null. The old driver
    // must be read before it is overwritten, or a takeover could not be noticed. Restarting the
    // same action does not count as one.
    Animate3D*& driver = drivers()[target];
    _takingOver = driver && driver != this && s_transitionTime > 0.0f;
    driver = this;
    _bones.clear();
    _from.clear();
    auto* sprite = dynamic_cast<Sprite3D*>(target);
    // A target that is no Sprite3D, or has no skeleton, leaves the list empty: the action runs its
    // time and moves nothing.
    Skeleton3D* skeleton = sprite ? sprite->getSkeleton() : nullptr;
    for (ssize_t i = 0; skeleton && i < skeleton->getBoneCount(); ++i) {
        Bone3D* bone = skeleton->getBoneByIndex(static_cast<unsigned>(i));
        if (const BoneCurves* curves = _animation->getBoneCurves(bone->getName()))
            _bones.emplace_back(bone, curves);
    }
    // Taken before the first update moves a bone, and in the order of _bones, since update() pairs
    // the two lists by index.
    if (_takingOver) {
        _from.resize(_bones.size());
        for (size_t i = 0; i < _bones.size(); ++i)
            _bones[i].first->getPose(&_from[i].translation, &_from[i].rotation, &_from[i].scale);
    }
}

void Animate3D::stop()
{
    // An action that was displaced finds its successor here and must leave that entry alone. The
    // lookup uses _target, so it comes before the base stop, which clears it.
    auto found = drivers().find(_target);
    if (found != drivers().end() && found->second == this)
        drivers().erase(found);
    ActionInterval::stop();
}

void Animate3D::update(float t)
{
    if (!_target)
        return;
    auto driver = drivers().find(_target);
    if (driver == drivers().end() || driver->second != this)
        return; // another animation has taken over
    // With a start of 1 s and a range of 2 s, t = 0.25 samples 1.5 s forwards and 2.5 s backwards.
    const float progress = _backwards ? 1.0f - t : t;
    const float time = _start + progress * _originInterval;
    for (const auto& [bone, curves] : _bones) {
        Vec3 translation, scale;
        Quaternion rotation;
        bool hasT = false, hasR = false, hasS = false;
        Animation3D::sample(*curves, time, &translation, &rotation, &scale, &hasT, &hasR, &hasS);
        // A channel without keys is passed as null, so its unset local value never reaches the
        // bone.
        bone->setAnimationValue(hasT ? &translation : nullptr, hasR ? &rotation : nullptr, hasS ? &scale : nullptr,
                                _weight);
    }
    if (!_takingOver)
        return;
    // Measured in the action's elapsed time, not its progress, so speed does not stretch the
    // blend: 0.05 s into a transition of 0.1 s gives 0.5.
    const float blend = std::min(1.0f, getElapsed() / s_transitionTime);
    for (size_t i = 0; i < _bones.size(); ++i) {
        Vec3 translation, scale;
        Quaternion rotation;
        // Read back after the animation values were set, so the blend heads for the pose they
        // produce, weight included.
        _bones[i].first->getPose(&translation, &rotation, &scale);
        const Pose& from = _from[i];
        _bones[i].first->setPose(from.translation + (translation - from.translation) * blend,
                                 slerpQuaternion(from.rotation, rotation, blend),
                                 from.scale + (scale - from.scale) * blend);
    }
    if (blend >= 1.0f)
        _takingOver = false;
}

Animate3D* Animate3D::clone() const
{
    // The copy passes through init() and its limits again, then setSpeed() derives its duration.
    // Targets, bones and a takeover under way are not copied.
    Animate3D* copy = create(_animation, _start, _originInterval);
    if (copy) {
        copy->setSpeed(_speed);
        copy->_weight = _weight;
        copy->_backwards = _backwards;
    }
    return copy;
}

Animate3D* Animate3D::reverse() const
{
    Animate3D* copy = clone();
    // Flips the flag instead of setting it, so reversing twice plays forwards again.
    if (copy)
        copy->_backwards = !_backwards;
    return copy;
}

} // namespace cocos2d
