/*
 * Defines the records an armature is built and played from. An ArmatureData holds bones by name
 * and each bone its list of displays; an AnimationData holds movements by name, each with one list
 * of key frames per bone; a TextureData holds contours. Bones and key frames are themselves poses
 * through BaseData, so either can be copied or blended as one. The fields are public, but the maps
 * that come with a list of names rely on the add functions to keep both in step.
 */
#pragma once

#include <string>
#include <vector>

#include "engine/base/FiniteValue.h"
#include "engine/base/Map.h"
#include "engine/base/Ref.h"
#include "engine/base/Types.h"
#include "engine/base/Vector.h"
#include "engine/math/Vec2.h"

namespace cocostudio {

// How a key frame eases towards the next one. Values above the last curve
// (TWEEN_EASING_MAX) hold the key until the next.
enum TweenType {
    // tweenProgress computes curve and form from these numbers: from 1 on, each curve takes three
    // values in the order in, out, in-out. A value inserted in between would shift the curves
    // after it.
    Linear = 0,
    Sine_EaseIn, Sine_EaseOut, Sine_EaseInOut,
    Quad_EaseIn, Quad_EaseOut, Quad_EaseInOut,
    Cubic_EaseIn, Cubic_EaseOut, Cubic_EaseInOut,
    Quart_EaseIn, Quart_EaseOut, Quart_EaseInOut,
    Quint_EaseIn, Quint_EaseOut, Quint_EaseInOut,
    Expo_EaseIn, Expo_EaseOut, Expo_EaseInOut,
    Circ_EaseIn, Circ_EaseOut, Circ_EaseInOut,
    Back_EaseIn, Back_EaseOut, Back_EaseInOut,
    TWEEN_EASING_MAX = 10000
};

// The eased progress of `t` (0..1) under `type`.
float tweenProgress(int type, float t);

enum DisplayType { CS_DISPLAY_SPRITE = 0, CS_DISPLAY_ARMATURE = 1, CS_DISPLAY_PARTICLE = 2 };

// A pose: position, rotation as skews (degrees), scale, z order and colour.
class BaseData : public cocos2d::Ref
{
public:
    static BaseData* create();

    virtual void copy(const BaseData* other);
    void setColor(const cocos2d::Color4B& color);
    cocos2d::Color4B getColor() const;
    // This pose moved `progress` of the way towards `to` from `from`.
    void blend(const BaseData& from, const BaseData& to, float progress);

    // The defaults make a neutral pose: no offset or skew, scale 1, opaque white.
    float x = 0, y = 0;
    int zOrder = 0;
    float skewX = 0, skewY = 0;
    float scaleX = 1, scaleY = 1;
    bool isUseColorInfo = false;
    // Channels are meant to lie in 0 to 255, as getColor narrows them to 8 bits.
    int a = 255, r = 255, g = 255, b = 255;
};

class DisplayData : public cocos2d::Ref
{
public:
    static DisplayData* create();
    // The texture name of a display file name: its base name with ".png".
    static std::string changeDisplayToTexture(const std::string& displayName);
    virtual void copy(DisplayData* other);

    // The create functions of the armature and particle displays change this; an object of those
    // classes made with plain new would keep the sprite type.
    DisplayType displayType = CS_DISPLAY_SPRITE;
    std::string displayName;
};

class SpriteDisplayData : public DisplayData
{
public:
    static SpriteDisplayData* create();
    void copy(DisplayData* other) override;
    // Copied only when the source given to copy() is a sprite display too.
    BaseData skinData;
};

class ArmatureDisplayData : public DisplayData
{
public:
    static ArmatureDisplayData* create();
};

class ParticleDisplayData : public DisplayData
{
public:
    static ParticleDisplayData* create();
};

class BoneData : public BaseData
{
public:
    static BoneData* create();
    bool init() { return true; }
    void addDisplayData(DisplayData* data);
    DisplayData* getDisplayData(int index);

    std::string name;
    std::string parentName;
    cocos2d::Vector<DisplayData*> displayDataList;
};

class ArmatureData : public cocos2d::Ref
{
public:
    static ArmatureData* create();
    bool init() { return true; }
    void addBoneData(BoneData* data);
    BoneData* getBoneData(const std::string& boneName);

    std::string name;
    // addBoneData keeps this map and boneOrder in step; a bone put into the map directly would be
    // missing from the order.
    cocos2d::Map<std::string, BoneData*> boneDataDic;
    std::vector<std::string> boneOrder; // parents before their children
    float dataVersion = 1;
};

class FrameData : public BaseData
{
public:
    static FrameData* create();
    // A source that is no FrameData passes on its pose and leaves the frame fields as they were.
    void copy(const BaseData* other) override;
    // copy() for a source known to be a frame.
    void copyFrame(const FrameData& other);

    int frameID = 0;
    int duration = 1;
    int tweenEasing = Linear;
    bool isTween = true;
    int displayIndex = 0;
    cocos2d::BlendFunc blendFunc = cocos2d::BlendFunc::ALPHA_PREMULTIPLIED;
    std::string strEvent;
    std::string strMovement;
    std::string strSound;
    std::string strSoundEffect;

private:
    void copyFrameFields(const FrameData& frame);
};

class MovementBoneData : public cocos2d::Ref
{
public:
    static MovementBoneData* create();
    bool init() { return true; }
    void addFrameData(FrameData* frame);
    FrameData* getFrameData(int index);

    float delay = 0;
    float scale = 1;
    float duration = 0;
    std::string name;
    // getFrameData indexes this list by position, not by frameID.
    cocos2d::Vector<FrameData*> frameList;
};

class MovementData : public cocos2d::Ref
{
public:
    static MovementData* create();
    void addMovementBoneData(MovementBoneData* data);
    MovementBoneData* getMovementBoneData(const std::string& boneName);

    std::string name;
    int duration = 0;      // frames
    float scale = 1;
    int durationTo = 0;    // frames blended from the previous pose
    int durationTween = 0; // frames the movement lasts when played (0: its duration)
    bool loop = true;
    int tweenEasing = Linear;
    cocos2d::Map<std::string, MovementBoneData*> movBoneDataDic;
};

class AnimationData : public cocos2d::Ref
{
public:
    static AnimationData* create();
    void addMovement(MovementData* movement);
    MovementData* getMovement(const std::string& movementName);
    // Counts distinct names, since addMovement lists a replaced movement only once.
    ssize_t getMovementCount() const { return static_cast<ssize_t>(movementNames.size()); }

    std::string name;
    cocos2d::Map<std::string, MovementData*> movementDataDic;
    // In the order of first adding, which the map alone does not promise.
    std::vector<std::string> movementNames;
};

class ContourData : public cocos2d::Ref
{
public:
    static ContourData* create();
    bool init() { return true; }
    // A vertex that acceptFinite turns down is left out, so the list can be shorter than the
    // number of calls and later vertices move up.
    void addVertex(const cocos2d::Vec2& vertex)
    {
        if (cocos2d::acceptFinite("ContourData addVertex", {vertex.x, vertex.y}))
            vertexList.push_back(vertex);
    }

    std::vector<cocos2d::Vec2> vertexList;
};

class TextureData : public cocos2d::Ref
{
public:
    static TextureData* create();
    bool init() { return true; }
    void addContourData(ContourData* contour);
    ContourData* getContourData(int index);

    float height = 0, width = 0;
    float pivotX = 0.5f, pivotY = 0.5f;
    std::string name;
    cocos2d::Vector<ContourData*> contourDataList;
};

} // namespace cocostudio
