/*
 * Does the work behind the armature records: creates them, copies and blends poses, eases key
 * frame progress and fills the lists and maps. The create functions hand out autoreleased objects;
 * the add functions file bones and movements under the name they carry, so that name has to be set
 * first. An index out of range gives null, and null passed to an add or copy function changes
 * nothing. tweenProgress and BaseData::blend fit together: one bends a linear progress, the other
 * applies a progress to two poses.
 */
#include "engine/cocostudio/ArmatureDatas.h"

#include <cmath>

#include "engine/2d/actions/ActionEase.h"

using namespace cocos2d;

namespace cocostudio {

namespace {

// A caller that keeps the object beyond the current autorelease pool has to retain it or put it in
// a container that does.
template <class T>
T* made()
{
    T* object = new T();
    object->autorelease();
    return object;
}

float eased(float (*in)(float, float), int form, float t)
{
    switch (form) {
    case 0:
        return in(t, 0);
    case 1:
        return 1 - in(1 - t, 0);
    default:
        return t < 0.5f ? in(t * 2, 0) / 2 : 1 - in((1 - t) * 2, 0) / 2;
    }
}

} // namespace

// Splits the type into a curve family and a form: Quad_EaseOut is 5, so (5 - 1) / 3 = 1 picks
// powerIn<2> and (5 - 1) % 3 = 1 picks ease-out.
float tweenProgress(int type, float t)
{
    if (type <= Linear || type >= TWEEN_EASING_MAX)
        return t;
    // The order has to follow the groups of three in TweenType, since the family number is the
    // index here.
    static float (*const curves[])(float, float) = {
        tweenfunc::sineIn,         tweenfunc::powerIn<2>, tweenfunc::powerIn<3>, tweenfunc::powerIn<4>,
        tweenfunc::powerIn<5>,     tweenfunc::exponentialIn, tweenfunc::circleIn, tweenfunc::backIn,
    };
    const int family = (type - 1) / 3;
    // Back_EaseInOut is 24 and gives family 7, the last entry; 25 would give 8 and read past the
    // table.
    if (family >= static_cast<int>(sizeof(curves) / sizeof(curves[0])))
        return t;
    const int form = (type - 1) % 3;
    // The in-out back curve overshoots further, as the in-out back ease does.
    if (curves[family] == tweenfunc::backIn && form == 2)
        return eased(tweenfunc::backInOutHalf, form, t);
    return eased(curves[family], form, t);
}

BaseData* BaseData::create() { return made<BaseData>(); }

void BaseData::copy(const BaseData* other)
{
    if (!other)
        return;
    x = other->x;
    y = other->y;
    zOrder = other->zOrder;
    skewX = other->skewX;
    skewY = other->skewY;
    scaleX = other->scaleX;
    scaleY = other->scaleY;
    isUseColorInfo = other->isUseColorInfo;
    a = other->a;
    r = other->r;
    g = other->g;
    b = other->b;
}

void BaseData::setColor(const Color4B& color)
{
    r = color.r;
    g = color.g;
    b = color.b;
    a = color.a;
}

Color4B BaseData::getColor() const
{
    return Color4B(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b), static_cast<uint8_t>(a));
}

// Each field is computed from the same field of the two poses, so this pose may itself be `from`
// or `to`. Progress is not clamped: a value above 1 carries the pose beyond `to`.
void BaseData::blend(const BaseData& from, const BaseData& to, float progress)
{
    auto mix = [progress](float a0, float a1) { return a0 + (a1 - a0) * progress; };
    x = mix(from.x, to.x);
    y = mix(from.y, to.y);
    skewX = mix(from.skewX, to.skewX);
    skewY = mix(from.skewY, to.skewY);
    scaleX = mix(from.scaleX, to.scaleX);
    scaleY = mix(from.scaleY, to.scaleY);
    // The z order is not mixed; it stays that of `from` at whatever progress.
    zOrder = from.zOrder;
    isUseColorInfo = from.isUseColorInfo || to.isUseColorInfo;
    // Rounding is only needed where a channel changes between the keys.
    auto mixChannel = [&mix](int a0, int a1) { return a0 == a1 ? a0 : static_cast<int>(std::lround(mix(a0, a1))); };
    // From 0 to 255 at 0.5 the mix is 127.5, which lround makes 128; a plain cast would cut it to
    // 127.
    a = mixChannel(from.a, to.a);
    r = mixChannel(from.r, to.r);
    g = mixChannel(from.g, to.g);
    b = mixChannel(from.b, to.b);
}

DisplayData* DisplayData::create() { return made<DisplayData>(); }

std::string DisplayData::changeDisplayToTexture(const std::string& displayName)
{
    const size_t dot = displayName.find_last_of('.');
    return (dot == std::string::npos ? displayName : displayName.substr(0, dot)) + ".png";
}

void DisplayData::copy(DisplayData* other)
{
    if (!other)
        return;
    displayName = other->displayName;
    displayType = other->displayType;
}

SpriteDisplayData* SpriteDisplayData::create() { return made<SpriteDisplayData>(); }

// A source of another display class still passes on its name and type; the skin pose then stays as
// it was.
void SpriteDisplayData::copy(DisplayData* other)
{
    DisplayData::copy(other);
    if (auto* sprite = dynamic_cast<SpriteDisplayData*>(other))
        skinData.copy(&sprite->skinData);
}

ArmatureDisplayData* ArmatureDisplayData::create()
{
    auto* data = made<ArmatureDisplayData>();
    data->displayType = CS_DISPLAY_ARMATURE;
    return data;
}

ParticleDisplayData* ParticleDisplayData::create()
{
    auto* data = made<ParticleDisplayData>();
    data->displayType = CS_DISPLAY_PARTICLE;
    return data;
}

BoneData* BoneData::create() { return made<BoneData>(); }

void BoneData::addDisplayData(DisplayData* data)
{
    if (data)
        displayDataList.pushBack(data);
}

DisplayData* BoneData::getDisplayData(int index)
{
    return index >= 0 && index < displayDataList.size() ? displayDataList.at(index) : nullptr;
}

ArmatureData* ArmatureData::create() { return made<ArmatureData>(); }

// Nothing is sorted here, so the caller has to add parents before their children for boneOrder to
// hold.
void ArmatureData::addBoneData(BoneData* data)
{
    if (!data)
        return;
    // Has to be asked before the insert, after which the name would look known. A second bone of
    // the same name replaces the first but keeps its place in the order.
    if (!boneDataDic.at(data->name))
        boneOrder.push_back(data->name);
    boneDataDic.insert(data->name, data);
}

BoneData* ArmatureData::getBoneData(const std::string& boneName) { return boneDataDic.at(boneName); }

FrameData* FrameData::create() { return made<FrameData>(); }

void FrameData::copy(const BaseData* other)
{
    BaseData::copy(other);
    if (const auto* frame = dynamic_cast<const FrameData*>(other))
        copyFrameFields(*frame);
}

void FrameData::copyFrame(const FrameData& other)
{
    BaseData::copy(&other);
    copyFrameFields(other);
}

void FrameData::copyFrameFields(const FrameData& frame)
{
    // Poses are copied every frame for every bone; most keys carry no texts.
    auto assign = [](std::string& to, const std::string& from) {
        // Skips the assignment only when both texts are empty; an empty source still has to clear
        // an old text.
        if (!to.empty() || !from.empty())
            to = from;
    };
    frameID = frame.frameID;
    duration = frame.duration;
    tweenEasing = frame.tweenEasing;
    isTween = frame.isTween;
    displayIndex = frame.displayIndex;
    blendFunc = frame.blendFunc;
    assign(strEvent, frame.strEvent);
    assign(strMovement, frame.strMovement);
    assign(strSound, frame.strSound);
    assign(strSoundEffect, frame.strSoundEffect);
}

MovementBoneData* MovementBoneData::create() { return made<MovementBoneData>(); }

void MovementBoneData::addFrameData(FrameData* frame)
{
    if (frame)
        frameList.pushBack(frame);
}

FrameData* MovementBoneData::getFrameData(int index)
{
    return index >= 0 && index < frameList.size() ? frameList.at(index) : nullptr;
}

MovementData* MovementData::create() { return made<MovementData>(); }

void MovementData::addMovementBoneData(MovementBoneData* data)
{
    if (data)
        movBoneDataDic.insert(data->name, data);
}

MovementBoneData* MovementData::getMovementBoneData(const std::string& boneName)
{
    return movBoneDataDic.at(boneName);
}

AnimationData* AnimationData::create() { return made<AnimationData>(); }

void AnimationData::addMovement(MovementData* movement)
{
    if (!movement)
        return;
    // As with bones, a movement added again under the same name replaces the data without a second
    // entry in the names.
    if (!movementDataDic.at(movement->name))
        movementNames.push_back(movement->name);
    movementDataDic.insert(movement->name, movement);
}

MovementData* AnimationData::getMovement(const std::string& movementName)
{
    return movementDataDic.at(movementName);
}

ContourData* ContourData::create() { return made<ContourData>(); }

TextureData* TextureData::create() { return made<TextureData>(); }

void TextureData::addContourData(ContourData* contour)
{
    if (contour)
        contourDataList.pushBack(contour);
}

ContourData* TextureData::getContourData(int index)
{
    return index >= 0 && index < contourDataList.size() ? contourDataList.at(index) : nullptr;
}

} // namespace cocostudio
