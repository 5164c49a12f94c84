/*
 * Finds a named animation in a cached model and samples its bone curves. An Animation3D copies no
 * keys: it points into the model data and shares ownership of it, so the curves it hands out stay
 * valid while it lives. Sampling is static and needs just the curves and a time; each of the three
 * channels is looked up on its own and may be missing.
 */
#include "engine/3d/Animation3D.h"

#include <algorithm>

#include "engine/3d/Sprite3DCache.h"
#include "engine/base/Log.h"

namespace cocos2d {

namespace {

Vec3 interpolate(const Vec3& a, const Vec3& b, float t)
{
    return a + (b - a) * t;
}

Quaternion interpolate(const Quaternion& a, const Quaternion& b, float t)
{
    return slerpQuaternion(a, b, t);
}

// Keys must be sorted by time. Times outside their range hold the first or last value, so a single
// key answers for any time. Without keys, out stays untouched.
template <typename T>
bool sampleKeys(const std::vector<AnimationKey<T>>& keys, float time, T* out)
{
    if (keys.empty())
        return false;
    if (time <= keys.front().time) {
        *out = keys.front().value;
        return true;
    }
    if (time >= keys.back().time) {
        *out = keys.back().value;
        return true;
    }
    // The tests above leave a time strictly between the first and last keys, so next is neither
    // the beginning nor the end and prev exists. Among keys of equal time, the last becomes prev.
    auto next = std::upper_bound(keys.begin(), keys.end(), time,
                                 [](float t, const AnimationKey<T>& key) { return t < key.time; });
    auto prev = next - 1;
    // With keys at 0 s and 2 s, a time of 0.5 s interpolates at 0.25.
    const float span = next->time - prev->time;
    *out = interpolate(prev->value, next->value, span > 0 ? (time - prev->time) / span : 0.0f);
    return true;
}

} // namespace

Animation3D* Animation3D::create(const std::string& filename, const std::string& animationName)
{
    ModelDataPtr model = Sprite3DCache::getInstance()->loadModel(filename);
    if (!model || model->animations.empty())
        return nullptr;
    auto found = model->animations.find(animationName.empty() ? model->firstAnimation : animationName);
    if (found == model->animations.end()) {
        log("-----Animation3D: no animation %s in %s----", animationName.c_str(), filename.c_str());
        return nullptr;
    }
    auto* animation = new Animation3D();
    animation->autorelease();
    animation->_model = model;
    // Points into the map inside the model, which is why _model is stored too.
    animation->_animation = &found->second;
    return animation;
}

const BoneCurves* Animation3D::getBoneCurves(const std::string& bone) const
{
    auto found = _animation->bones.find(bone);
    return found != _animation->bones.end() ? &found->second : nullptr;
}

void Animation3D::sample(const BoneCurves& curves, float time, Vec3* translation, Quaternion* rotation, Vec3* scale,
                         bool* hasTranslation, bool* hasRotation, bool* hasScale)
{
    *hasTranslation = sampleKeys(curves.translation, time, translation);
    *hasRotation = sampleKeys(curves.rotation, time, rotation);
    *hasScale = sampleKeys(curves.scale, time, scale);
}

} // namespace cocos2d
