#pragma once

#include <cstdint>
#include <string>

#include "engine/base/Types.h"
#include "engine/extension/filters/Filter.h"
#include "engine/math/Vec2.h"

namespace cocos2d {
namespace extension {

// The filter catalogue. Factories return autoreleased filters; those marked
// "builds" end with ensureProgram, the others leave the program unbuilt.
// Stored values are pushed to the program only by initSprite (Filter).

// Grey from the dot product of the texel and four weights, times the colour.
class GrayFilter : public Filter
{
public:
    static GrayFilter* create();                              // builds
    static GrayFilter* create(const Color4F& param);          // builds
    static GrayFilter* create(float r, float g, float b, float a); // builds

    GrayFilter();
    void setParameter(const Color4F& param);
    void setParameter(float r, float g, float b, float a);
    const Color4F& getWeights() const { return _param; }

    GLProgram* createProgram() override;
    void bindAttributes(GLProgram* program) override;
    void applyUniforms(GLProgram* program) override;

private:
    Color4F _param;
};

// Fifteen weighted samples along x, spaced radius / 7.
class HBlurFilter : public BlurBaseFilter
{
public:
    static HBlurFilter* create();
    static HBlurFilter* create(float param); // builds

    HBlurFilter();
    GLProgram* createProgram() override;
};

// Fifteen weighted samples along y, spaced radius / 7.
class VBlurFilter : public BlurBaseFilter
{
public:
    static VBlurFilter* create();
    static VBlurFilter* create(float param); // builds

    VBlurFilter();
    GLProgram* createProgram() override;
};

// Nine weighted samples along x, spaced radius / resolution.
class GaussianHBlurFilter : public BlurBaseFilter
{
public:
    static GaussianHBlurFilter* create();
    static GaussianHBlurFilter* create(float param); // builds

    GaussianHBlurFilter();
    // Resolution 1024, then the uniforms; builds no program.
    void initSprite(FilteredSprite* sprite) override;
    GLProgram* createProgram() override;
    void applyUniforms(GLProgram* program) override;
    float getResolution() const { return _resolution; }

private:
    float _resolution = 0.0f;
};

// Nine weighted samples along y, spaced radius / resolution.
class GaussianVBlurFilter : public BlurBaseFilter
{
public:
    static GaussianVBlurFilter* create();
    static GaussianVBlurFilter* create(float param); // builds

    GaussianVBlurFilter();
    void initSprite(FilteredSprite* sprite) override;
    GLProgram* createProgram() override;
    void applyUniforms(GLProgram* program) override;
    float getResolution() const { return _resolution; }

private:
    float _resolution = 0.0f;
};

// Nine samples along the line to a centre (texture coordinates).
class ZoomBlurFilter : public Filter
{
public:
    static ZoomBlurFilter* create();
    static ZoomBlurFilter* create(float blurSize, float centerX, float centerY); // builds

    ZoomBlurFilter();
    void setParameter(float blurSize, float centerX, float centerY);
    float getBlurSize() const { return _blurSize; }
    Vec2 getCenter() const { return Vec2(_centerX, _centerY); }

    GLProgram* createProgram() override;
    void bindAttributes(GLProgram* program) override;
    void applyUniforms(GLProgram* program) override;

private:
    float _blurSize = 1.0f;
    float _centerX = 0.5f;
    float _centerY = 0.5f;
};

// Nine samples along a direction; the step is computed from the sprite's
// width (both components) when attached.
class MotionBlurFilter : public Filter
{
public:
    static MotionBlurFilter* create();
    static MotionBlurFilter* create(float blurSize, float angle); // does not build

    MotionBlurFilter();
    // A negative blur size is stored as 0; does not build.
    void setParameter(float blurSize, float angle);
    float getBlurSize() const { return _blurSize; }
    float getAngle() const { return _angle; }
    Vec2 getTexelStep() const { return Vec2(_xStep, _yStep); }

    // Without a sprite the step keeps its value.
    void initSprite(FilteredSprite* sprite) override;
    GLProgram* createProgram() override;
    void bindAttributes(GLProgram* program) override;
    void applyUniforms(GLProgram* program) override;

private:
    float _blurSize = 1.0f;
    float _angle = 0.0f;
    float _xStep = 0.0f;
    float _yStep = 0.0f;
};

// Gives the sprite a new texture: the fixed content frame "helloworld.png"
// multiplied by the mask's alpha. Builds no program.
class MaskFilter : public Filter
{
public:
    static MaskFilter* create();
    // The name is read as a sprite frame name (flag clear).
    static MaskFilter* create(const std::string& maskName);
    // The name is read as an image file name (flag set).
    static MaskFilter* createWithSpriteFrameName(const std::string& maskName);

    MaskFilter();
    ~MaskFilter() override;
    void setParameter(const std::string& maskName) { _maskName = maskName; }
    void setIsSpriteFrame(bool isSpriteFrame) { _isSpriteFrame = isSpriteFrame; }
    const std::string& getMaskName() const { return _maskName; }
    bool isSpriteFrame() const { return _isSpriteFrame; }

    // Composes into a render texture and sets the result as the sprite's
    // texture; with no sprite, no mask or no content nothing changes.
    void initSprite(FilteredSprite* sprite) override;

    // The frame the mask is applied to.
    static const char* const CONTENT_FRAME_NAME;

private:
    std::string _maskName; // an owned copy
    // Set: the name is an image file; clear: a sprite frame name.
    bool _isSpriteFrame = false;
    Ref* _composition = nullptr; // the last one, retained until its pixels are copied
};

// Unsharp mask from four neighbours; the neighbour distances come from the
// sprite's size and the amount when attached (amount 0 keeps them).
class SharpenFilter : public Filter
{
public:
    static SharpenFilter* create();
    static SharpenFilter* create(float sharpness, int amount);
    static SharpenFilter* create(float sharpness, float widthFactor, float heightFactor);

    SharpenFilter();
    void setParameter(float sharpness, int amount);
    void setParameter(float sharpness, float widthFactor, float heightFactor);
    float getSharpness() const { return _sharpness; }
    float getWidthFactor() const { return _widthFactor; }
    float getHeightFactor() const { return _heightFactor; }
    int getAmount() const { return _amount; }

    void initSprite(FilteredSprite* sprite) override;
    GLProgram* createProgram() override;
    void bindAttributes(GLProgram* program) override;
    void applyUniforms(GLProgram* program) override;

private:
    float _sharpness = 0.0f;
    float _widthFactor = 0.0f;
    float _heightFactor = 0.0f;
    int32_t _amount = 0;
};

// Each channel times its factor.
class RGBFilter : public Filter
{
public:
    static RGBFilter* create();
    static RGBFilter* create(float r, float g, float b); // builds

    RGBFilter();
    void setParameter(float r, float g, float b);
    float getRedAdj() const { return _redAdj; }
    float getGreenAdj() const { return _greenAdj; }
    float getBlueAdj() const { return _blueAdj; }

    GLProgram* createProgram() override;
    void bindAttributes(GLProgram* program) override;
    void applyUniforms(GLProgram* program) override;

private:
    float _redAdj = 1.0f;
    float _greenAdj = 1.0f;
    float _blueAdj = 1.0f;
};

// The one-parameter colour filters: setParameter stores the value clamped
// (or converted), then builds; create(value) goes through it.
#define CC_FILTER_SINGLE_PARAM_CLASS(ClassName)                                                                       \
    class ClassName : public SingleFloatParamFilter                                                                   \
    {                                                                                                                 \
    public:                                                                                                           \
        static ClassName* create();                                                                                   \
        static ClassName* create(float param);                                                                        \
                                                                                                                      \
        ClassName();                                                                                                  \
        void setParameter(float param) override;                                                                      \
        GLProgram* createProgram() override;                                                                          \
        void bindAttributes(GLProgram* program) override;                                                             \
        void applyUniforms(GLProgram* program) override;                                                              \
    }

// rgb + brightness; clamped to [-1, 1].
CC_FILTER_SINGLE_PARAM_CLASS(BrightnessFilter);
// rgb * 2^exposure; clamped to [-10, 10].
CC_FILTER_SINGLE_PARAM_CLASS(ExposureFilter);
// (rgb - 0.5) * contrast + 0.5; clamped to [0, 4].
CC_FILTER_SINGLE_PARAM_CLASS(ContrastFilter);
// rgb ^ gamma; clamped to [0, 3].
CC_FILTER_SINGLE_PARAM_CLASS(GammaFilter);
// Rotation of the hue in YIQ space; degrees modulo 360, stored in radians.
CC_FILTER_SINGLE_PARAM_CLASS(HueFilter);
// Mix of the luminance and the colour; clamped to [0, 2].
CC_FILTER_SINGLE_PARAM_CLASS(SaturationFilter);

#undef CC_FILTER_SINGLE_PARAM_CLASS

// Vignette and sepia toning over a fixed 480 x 320 frame; opaque result.
class DropShadowFilter : public Filter
{
public:
    static DropShadowFilter* create();
    static DropShadowFilter* create(float param); // the value is ignored

    DropShadowFilter();
    void setParameter(float param) {} // no effect
    Vec2 getResolution() const { return Vec2(_textureWidth, _textureHeight); }

    // Resolution (480, 320) whatever the sprite, builds, pushes.
    void initSprite(FilteredSprite* sprite) override;
    GLProgram* createProgram() override;
    void bindAttributes(GLProgram* program) override;
    void applyUniforms(GLProgram* program) override;

private:
    float _textureWidth = 0.0f;
    float _textureHeight = 0.0f;
};

// Haze removal: (texel - d) / (1 - d) with d growing with the height.
class HazeFilter : public Filter
{
public:
    static HazeFilter* create();
    // Both clamped to [-0.5, 0.5]; builds.
    static HazeFilter* create(float hazeDistance, float slope);

    HazeFilter();
    void setParameter(float hazeDistance, float slope);
    float getHazeDistance() const { return _hazeDistance; }
    float getSlope() const { return _slope; }

    GLProgram* createProgram() override;
    void bindAttributes(GLProgram* program) override;
    void applyUniforms(GLProgram* program) override;

private:
    float _hazeDistance = 0.0f;
    float _slope = 0.0f;
};

// Sepia toning; opaque result times the colour. No uniforms.
class SepiaFilter : public Filter
{
public:
    static SepiaFilter* create();
    static SepiaFilter* create(float param); // the value is ignored; builds

    SepiaFilter();
    void setParameter(); // builds

    GLProgram* createProgram() override;
    void bindAttributes(GLProgram* program) override;
    void applyUniforms(GLProgram* program) override {}
};

// Mixes the texture with a second one by a mask's alpha (samplers that
// nothing binds). Its initSprite only builds; it pushes no uniform.
class TestFilter : public Filter
{
public:
    static TestFilter* create();
    static TestFilter* create(float param); // the value is ignored

    TestFilter();
    void setParameter(float param) {} // no effect

    void initSprite(FilteredSprite* sprite) override;
    GLProgram* createProgram() override;
    void bindAttributes(GLProgram* program) override;
};

// Clamp of the one-parameter filters: below `low` gives `low`; at or above
// `high`, or not a number, gives `high`.
inline float clampFilterParameter(float value, float low, float high)
{
    if (value < low)
        return low;
    return value < high ? value : high;
}

} // namespace extension
} // namespace cocos2d
