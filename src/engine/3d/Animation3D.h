#pragma once

#include <string>

#include "engine/3d/ModelData.h"
#include "engine/base/Ref.h"

namespace cocos2d {

// One named animation of a JSON model: keyed translation, rotation and
// scale per bone, sampled at any time with linear (spherical for
// rotations) interpolation between keys.
class Animation3D : public Ref
{
public:
    // The animation of that name in the model file, the file's first one when
    // the name is empty; null when the file or the animation is missing.
    static Animation3D* create(const std::string& filename, const std::string& animationName = "");

    float getDuration() const { return _animation->duration; }
    const AnimationData& getData() const { return *_animation; }
    // The curves of a bone, null for a bone the animation does not move.
    const BoneCurves* getBoneCurves(const std::string& bone) const;
    // The channels at `time` (seconds); a flag is false for a channel without keys.
    static void sample(const BoneCurves& curves, float time, Vec3* translation, Quaternion* rotation, Vec3* scale,
                       bool* hasTranslation, bool* hasRotation, bool* hasScale);

private:
    Animation3D() = default;
    ModelDataPtr _model; // keeps _animation alive
    const AnimationData* _animation = nullptr;
};

} // namespace cocos2d
