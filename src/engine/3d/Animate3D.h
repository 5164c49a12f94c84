#pragma once

#include <utility>
#include <vector>

#include "engine/2d/actions/ActionInterval.h"
#include "engine/3d/Animation3D.h"

namespace cocos2d {

class Bone3D;

// Plays a time range of an Animation3D on the skeleton of the Sprite3D it
// runs on. The action lasts the range divided by the speed; the weight
// blends the animated pose with the bind pose. One Animate3D drives a
// sprite at a time: one that starts while another runs takes over from the
// pose it finds, blending into its own over the transition time, and the
// other stops moving the bones.
class Animate3D : public ActionInterval
{
public:
    static Animate3D* create(Animation3D* animation);
    static Animate3D* create(Animation3D* animation, float fromTime, float duration);
    static Animate3D* createWithFrames(Animation3D* animation, int startFrame, int endFrame, float frameRate = 30);

    // The time over which one animation gives way to the next, shared by all.
    static float getTransitionTime() { return s_transitionTime; }
    // A negative time is refused with a line.
    static void setTransitionTime(float time)
    {
        if (acceptNotBelowZero("Animate3D setTransitionTime", time, s_transitionTime))
            s_transitionTime = time;
    }

    ~Animate3D() override;

    float getSpeed() const { return _speed; }
    // The duration follows the speed; 0 holds the animation (it never ends).
    // A speed below 0, or one (or a range below) that is no finite number, is
    // refused with a log line: reverse() plays backwards.
    void setSpeed(float speed);
    float getWeight() const { return _weight; }
    void setWeight(float weight) { setFinite("Animate3D setWeight", _weight, weight); }
    // The length of the range in the animation's time (seconds).
    float getOriginInterval() const { return _originInterval; }
    void setOriginInterval(float interval);
    float getStartTime() const { return _start; }
    Animation3D* getAnimation() const { return _animation; }

    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float t) override;
    Animate3D* clone() const override;
    Animate3D* reverse() const override;

private:
    Animate3D() = default;
    bool init(Animation3D* animation, float fromTime, float duration);

    Animation3D* _animation = nullptr;
    float _start = 0.0f;
    float _originInterval = 0.0f;
    float _speed = 1.0f;
    float _weight = 1.0f;
    bool _backwards = false; // made by reverse()
    // The target's bones the animation moves, with their curves (the
    // skeleton outlives the run, the animation is retained).
    std::vector<std::pair<Bone3D*, const BoneCurves*>> _bones;
    struct Pose
    {
        Vec3 translation;
        Quaternion rotation;
        Vec3 scale;
    };
    std::vector<Pose> _from; // the bones' poses at the start, while taking over
    bool _takingOver = false;

    static float s_transitionTime;
};

} // namespace cocos2d
