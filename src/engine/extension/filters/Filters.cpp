/*
 * Implements a set of sprite filters on top of the Filter base, each supplying its shader program,
 * attribute bindings and uniform values through virtual hooks. A setter checks or clamps its input
 * and stores it; some filters then derive more values from the sprite in initSprite, and the
 * base's initSprite pushes the result through applyUniforms. Uniforms go into the filter's program
 * state, so the program must be built before that push, and a value changed after attachment waits
 * for the next initSprite. The filters differ in when they build: in the setter, in the factory or
 * in initSprite. Macros generate the bodies that the blur and one-parameter classes have in
 * common.
 */
#include "engine/extension/filters/Filters.h"

#include <cmath>

#include "engine/base/FiniteValue.h"

#include "engine/extension/filters/FilterShaders.h"
#include "engine/extension/filters/FilteredSprite.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramState.h"
#include "engine/renderer/Shaders.h"

namespace cocos2d {
namespace extension {

namespace {

// A double, so the degree conversions in MotionBlurFilter and HueFilter run in double precision
// and are narrowed to float only at the end.
constexpr double kRadiansPerDegree = 3.141592653589793 / 180.0;

// An autoreleased filter of the class, made by its default constructor.
template <class T>
T* autoreleased()
{
    // The new object's one reference is handed to the autorelease pool, so a caller that wants to
    // keep the filter past the pool's next drain must retain it.
    T* filter = new T();
    filter->autorelease();
    return filter;
}

// Builds the program after the setter stored the values.
template <class T, class... Args>
T* builtWith(Args... args)
{
    // The argument list picks the setParameter overload; an empty list, as SepiaFilter uses, calls
    // the one without parameters.
    T* filter = autoreleased<T>();
    filter->setParameter(args...);
    // Setters such as those of GrayFilter, ZoomBlurFilter and RGBFilter return before their own
    // ensureProgram when a value is refused. This call still asks for the program then, and the
    // filter keeps its default values.
    filter->ensureProgram();
    return filter;
}

// The noMVP vertex shader applies only the projection, so it expects vertices that were already
// transformed on the CPU, as the engine does for sprite quads. Filters with other needs call
// createWithByteArrays themselves.
GLProgram* programWithEngineVert(const char* fragment)
{
    return GLProgram::createWithByteArrays(ccPositionTextureColor_noMVP_vert, fragment);
}

} // namespace

// --- GrayFilter -------------------------------------------------------------------------

GrayFilter::GrayFilter() : Filter("ccFilterShader_gray"), _param(0.299f, 0.587f, 0.114f, 0.0f) {}

// Builds at once with the default weights, whereas the other factories without arguments in this
// source leave the program unbuilt.
GrayFilter* GrayFilter::create()
{
    GrayFilter* filter = autoreleased<GrayFilter>();
    filter->ensureProgram();
    return filter;
}

GrayFilter* GrayFilter::create(const Color4F& param)
{
    return builtWith<GrayFilter>(param);
}

GrayFilter* GrayFilter::create(float r, float g, float b, float a)
{
    return builtWith<GrayFilter>(r, g, b, a);
}

void GrayFilter::setParameter(const Color4F& param)
{
    // The four weights are accepted or refused together: one bad value leaves all the old weights
    // in place and skips the build.
    if (!acceptFinite("GrayFilter setParameter", {param.r, param.g, param.b, param.a}))
        return;
    _param = param;
    ensureProgram();
}

// Goes through the Color4F overload so that both forms share one check and one build.
void GrayFilter::setParameter(float r, float g, float b, float a)
{
    setParameter(Color4F(r, g, b, a));
}

GLProgram* GrayFilter::createProgram()
{
    return programWithEngineVert(filter_shaders::grayFrag);
}

void GrayFilter::bindAttributes(GLProgram* program)
{
    bindEngineAttributes(program, true);
}

void GrayFilter::applyUniforms(GLProgram* program)
{
    // The weights are written to the program state, which holds them until the draw, and not
    // through the program argument. Without a state the push is skipped, but _param keeps the
    // weights for a later one.
    if (_glProgramState)
        _glProgramState->setUniformVec4("u_grayParam", Vec4(_param.r, _param.g, _param.b, _param.a));
}

// --- blurs --------------------------------------------------------------------------------

HBlurFilter::HBlurFilter() : BlurBaseFilter("ccFilterShader_hblur") {}
VBlurFilter::VBlurFilter() : BlurBaseFilter("ccFilterShader_vblur") {}
GaussianHBlurFilter::GaussianHBlurFilter() : BlurBaseFilter("ccFilterShader_gaussian_hblur") {}
GaussianVBlurFilter::GaussianVBlurFilter() : BlurBaseFilter("ccFilterShader_gaussian_vblur") {}

// Neither factory calls ensureProgram itself. The one with a value relies on the inherited
// setParameter to build, so a change there also changes what this factory returns; the plain one
// returns a filter with no program.
#define CC_FILTER_BLUR_FACTORIES(ClassName)                                                                           \
    ClassName* ClassName::create() { return autoreleased<ClassName>(); }                                              \
    ClassName* ClassName::create(float param)                                                                         \
    {                                                                                                                 \
        ClassName* filter = autoreleased<ClassName>();                                                                \
        filter->setParameter(param);                                                                                  \
        return filter;                                                                                                \
    }

CC_FILTER_BLUR_FACTORIES(HBlurFilter)
CC_FILTER_BLUR_FACTORIES(VBlurFilter)
CC_FILTER_BLUR_FACTORIES(GaussianHBlurFilter)
CC_FILTER_BLUR_FACTORIES(GaussianVBlurFilter)

#undef CC_FILTER_BLUR_FACTORIES

GLProgram* HBlurFilter::createProgram()
{
    // HBlurFilter and VBlurFilter use the same fragment shader, so the blur direction comes from
    // the vertex shader alone. A change to blurFrag affects both.
    return GLProgram::createWithByteArrays(filter_shaders::hBlurVert, filter_shaders::blurFrag);
}

GLProgram* VBlurFilter::createProgram()
{
    return GLProgram::createWithByteArrays(filter_shaders::vBlurVert, filter_shaders::blurFrag);
}

void GaussianHBlurFilter::initSprite(FilteredSprite* sprite)
{
    // Must be set before the base call, which pushes it as a uniform; until the first attachment
    // it is 0. The value doesn't depend on the sprite: a radius of 2 spaces the samples 2 / 1024,
    // about 0.00195, apart. Filter's version is named directly, so an override in BlurBaseFilter
    // would not run.
    _resolution = 1024.0f;
    Filter::initSprite(sprite);
}

GLProgram* GaussianHBlurFilter::createProgram()
{
    // Unlike the HBlurFilter pair, the two Gaussian filters have the engine's vertex shader in
    // common and take their direction from separate fragment shaders.
    return programWithEngineVert(filter_shaders::gaussianHBlurFrag);
}

void GaussianHBlurFilter::applyUniforms(GLProgram* program)
{
    // The blur base pushes its own uniforms first; without this call only the resolution would
    // reach the shader.
    BlurBaseFilter::applyUniforms(program);
    if (_glProgramState)
        _glProgramState->setUniformFloat("u_resolution", _resolution);
}

void GaussianVBlurFilter::initSprite(FilteredSprite* sprite)
{
    // Same value as in GaussianHBlurFilter, so a horizontal and a vertical pass with equal radius
    // have equal sample spacing. Changing one alone would make a combined blur uneven.
    _resolution = 1024.0f;
    Filter::initSprite(sprite);
}

GLProgram* GaussianVBlurFilter::createProgram()
{
    return programWithEngineVert(filter_shaders::gaussianVBlurFrag);
}

void GaussianVBlurFilter::applyUniforms(GLProgram* program)
{
    BlurBaseFilter::applyUniforms(program);
    if (_glProgramState)
        _glProgramState->setUniformFloat("u_resolution", _resolution);
}

// --- ZoomBlurFilter ---------------------------------------------------------------------------

ZoomBlurFilter::ZoomBlurFilter() : Filter("ccFilterShader_zoom_blur") {}

// Returns the filter with its default size and centre but no program. In this class's own code
// only setParameter and the factory with values ask for one.
ZoomBlurFilter* ZoomBlurFilter::create()
{
    return autoreleased<ZoomBlurFilter>();
}

ZoomBlurFilter* ZoomBlurFilter::create(float blurSize, float centerX, float centerY)
{
    return builtWith<ZoomBlurFilter>(blurSize, centerX, centerY);
}

void ZoomBlurFilter::setParameter(float blurSize, float centerX, float centerY)
{
    // Finite values are stored as given, without clamping, so a centre outside the 0 to 1 texture
    // range is accepted. One refused value drops all three.
    if (!acceptFinite("ZoomBlurFilter setParameter", {blurSize, centerX, centerY}))
        return;
    _blurSize = blurSize;
    _centerX = centerX;
    _centerY = centerY;
    ensureProgram();
}

GLProgram* ZoomBlurFilter::createProgram()
{
    return programWithEngineVert(filter_shaders::zoomBlurFrag);
}

void ZoomBlurFilter::bindAttributes(GLProgram* program)
{
    bindEngineAttributes(program, false);
}

void ZoomBlurFilter::applyUniforms(GLProgram* program)
{
    if (!_glProgramState)
        return;
    _glProgramState->setUniformFloat("u_blurSize", _blurSize);
    _glProgramState->setUniformVec2("u_blurCenter", Vec2(_centerX, _centerY));
}

// --- MotionBlurFilter ---------------------------------------------------------------------------

MotionBlurFilter::MotionBlurFilter() : Filter("ccFilterShader_motion_blur") {}

MotionBlurFilter* MotionBlurFilter::create()
{
    return autoreleased<MotionBlurFilter>();
}

MotionBlurFilter* MotionBlurFilter::create(float blurSize, float angle)
{
    // Does not use builtWith, because initSprite builds the program once the filter is attached.
    MotionBlurFilter* filter = autoreleased<MotionBlurFilter>();
    filter->setParameter(blurSize, angle);
    return filter;
}

void MotionBlurFilter::setParameter(float blurSize, float angle)
{
    if (!acceptFinite("MotionBlurFilter setParameter", {blurSize, angle}))
        return;
    // A negative size becomes 0, which makes the step (0, 0) at the next attachment, so all nine
    // samples fall on the same point. The angle needs no range, since sine and cosine repeat.
    _blurSize = blurSize < 0.0f ? 0.0f : blurSize;
    _angle = angle;
}

void MotionBlurFilter::initSprite(FilteredSprite* sprite)
{
    if (sprite) {
        // Both components over the width.
        const double a = _angle * kRadiansPerDegree;
        // The width is read at attachment only; a later resize or setParameter leaves the step as
        // it was until initSprite runs again. Example: size 4, angle 30 and width 200 give x =
        // 0.866 * 4 / 200 = 0.0173 and y = 0.5 * 4 / 200 = 0.01.
        const double width = sprite->getContentSize().width;
        _xStep = static_cast<float>(std::cos(a) * _blurSize / width);
        _yStep = static_cast<float>(std::sin(a) * _blurSize / width);
    }
    // Comes before the base call because applyUniforms skips the push while there is no program
    // state.
    ensureProgram();
    Filter::initSprite(sprite);
}

GLProgram* MotionBlurFilter::createProgram()
{
    return GLProgram::createWithByteArrays(filter_shaders::motionBlurVert, filter_shaders::motionBlurFrag);
}

void MotionBlurFilter::bindAttributes(GLProgram* program)
{
    bindEngineAttributes(program, false);
}

void MotionBlurFilter::applyUniforms(GLProgram* program)
{
    // Only the derived step reaches the shader; blur size and angle matter solely through
    // initSprite.
    if (_glProgramState)
        _glProgramState->setUniformVec2("u_directionalTexelStep", Vec2(_xStep, _yStep));
}

// --- SharpenFilter ----------------------------------------------------------------------------------

SharpenFilter::SharpenFilter() : Filter("ccFilterShader_sharpen") {}

SharpenFilter* SharpenFilter::create()
{
    return autoreleased<SharpenFilter>();
}

SharpenFilter* SharpenFilter::create(float sharpness, int amount)
{
    SharpenFilter* filter = autoreleased<SharpenFilter>();
    filter->setParameter(sharpness, amount);
    return filter;
}

SharpenFilter* SharpenFilter::create(float sharpness, float widthFactor, float heightFactor)
{
    SharpenFilter* filter = autoreleased<SharpenFilter>();
    filter->setParameter(sharpness, widthFactor, heightFactor);
    return filter;
}

// Chooses distances derived from the sprite: a nonzero amount makes initSprite overwrite both
// factors. Only the sharpness needs the finite check, as the amount is an integer.
void SharpenFilter::setParameter(float sharpness, int amount)
{
    if (!acceptFinite("SharpenFilter setParameter", {sharpness}))
        return;
    _sharpness = sharpness;
    _amount = amount;
}

// Stores explicit neighbour distances and leaves _amount alone. On a filter fresh from the
// matching factory _amount is 0, so initSprite keeps these factors.
void SharpenFilter::setParameter(float sharpness, float widthFactor, float heightFactor)
{
    if (!acceptFinite("SharpenFilter setParameter", {sharpness, widthFactor, heightFactor}))
        return;
    _sharpness = sharpness;
    _widthFactor = widthFactor;
    _heightFactor = heightFactor;
}

void SharpenFilter::initSprite(FilteredSprite* sprite)
{
    if (_amount != 0 && sprite) {
        const Size& size = sprite->getContentSize();
        // Each factor is the amount divided by the sprite's size on that axis. For a 200 x 100
        // sprite and amount 2 they are 2 / 200 = 0.01 and 2 / 100 = 0.02. A negative amount also
        // gets here and gives negative factors.
        _widthFactor = 1.0f / size.width * static_cast<float>(_amount);
        _heightFactor = 1.0f / size.height * static_cast<float>(_amount);
    }
    // The factors are final and the program exists before the base pushes the uniforms; building
    // later would make applyUniforms skip them.
    ensureProgram();
    Filter::initSprite(sprite);
}

GLProgram* SharpenFilter::createProgram()
{
    return GLProgram::createWithByteArrays(filter_shaders::sharpenVert, filter_shaders::sharpenFrag);
}

void SharpenFilter::bindAttributes(GLProgram* program)
{
    bindEngineAttributes(program, true);
}

void SharpenFilter::applyUniforms(GLProgram* program)
{
    if (!_glProgramState)
        return;
    _glProgramState->setUniformFloat("u_sharpness", _sharpness);
    _glProgramState->setUniformFloat("u_widthFactor", _widthFactor);
    _glProgramState->setUniformFloat("u_heightFactor", _heightFactor);
}

// --- RGBFilter ----------------------------------------------------------------------------------------

RGBFilter::RGBFilter() : Filter("ccFilterShader_rgb") {}

RGBFilter* RGBFilter::create()
{
    return autoreleased<RGBFilter>();
}

RGBFilter* RGBFilter::create(float r, float g, float b)
{
    return builtWith<RGBFilter>(r, g, b);
}

void RGBFilter::setParameter(float r, float g, float b)
{
    // All three factors are stored or none. They are not clamped: 2 doubles a channel and 0
    // removes it.
    if (!acceptFinite("RGBFilter setParameter", {r, g, b}))
        return;
    _redAdj = r;
    _greenAdj = g;
    _blueAdj = b;
    ensureProgram();
}

GLProgram* RGBFilter::createProgram()
{
    return programWithEngineVert(filter_shaders::rgbFrag);
}

void RGBFilter::bindAttributes(GLProgram* program)
{
    bindEngineAttributes(program, false);
}

void RGBFilter::applyUniforms(GLProgram* program)
{
    if (!_glProgramState)
        return;
    _glProgramState->setUniformFloat("u_redAdj", _redAdj);
    _glProgramState->setUniformFloat("u_greenAdj", _greenAdj);
    _glProgramState->setUniformFloat("u_blueAdj", _blueAdj);
}

// --- the one-parameter colour filters ---------------------------------------------------------------------

// Everything but the stored value: key, default, text, uniform name.
#define CC_FILTER_SINGLE_PARAM_BODY(ClassName, key, defaultValue, fragment, uniformName)                              \
    ClassName::ClassName() : SingleFloatParamFilter(key) { _param = defaultValue; }                                   \
    ClassName* ClassName::create() { return autoreleased<ClassName>(); }                                              \
    ClassName* ClassName::create(float param)                                                                         \
    {                                                                                                                 \
        ClassName* filter = autoreleased<ClassName>();                                                                \
        filter->setParameter(param);                                                                                  \
        return filter;                                                                                                \
    }                                                                                                                 \
    GLProgram* ClassName::createProgram() { return programWithEngineVert(fragment); }                                 \
    void ClassName::bindAttributes(GLProgram* program) { bindEngineAttributes(program, false); }                      \
    void ClassName::applyUniforms(GLProgram* program)                                                                 \
    {                                                                                                                 \
        if (_glProgramState)                                                                                          \
            _glProgramState->setUniformFloat(uniformName, _param);                                                    \
    }

// The defaults are neutral: adding 0, scaling by 2^0, contrast and gamma 1, hue rotation 0 and
// saturation 1 leave the colour as it is. The constructor writes the default straight to _param,
// so it neither clamps nor builds. setParameter is left out of the macro because each class limits
// its value differently, so a class added here needs its own definition below.
CC_FILTER_SINGLE_PARAM_BODY(BrightnessFilter, "ccFilterShader_brightness", 0.0f, filter_shaders::brightnessFrag,
                            "u_brightness")
CC_FILTER_SINGLE_PARAM_BODY(ExposureFilter, "ccFilterShader_exposure", 0.0f, filter_shaders::exposureFrag,
                            "u_exposure")
CC_FILTER_SINGLE_PARAM_BODY(ContrastFilter, "ccFilterShader_contrast", 1.0f, filter_shaders::contrastFrag,
                            "u_contrast")
CC_FILTER_SINGLE_PARAM_BODY(GammaFilter, "ccFilterShader_gamma", 1.0f, filter_shaders::gammaFrag, "u_gamma")
CC_FILTER_SINGLE_PARAM_BODY(HueFilter, "ccFilterShader_hue", 0.0f, filter_shaders::hueFrag, "u_hueAdjust")
CC_FILTER_SINGLE_PARAM_BODY(SaturationFilter, "ccFilterShader_saturation", 1.0f, filter_shaders::saturationFrag,
                            "u_saturation")

#undef CC_FILTER_SINGLE_PARAM_BODY

void BrightnessFilter::setParameter(float param)
{
    // Clamping comes first, so the base setter receives a finite value whatever the input: 1.7 and
    // NaN both become 1, and minus infinity becomes -1.
    SingleFloatParamFilter::setParameter(clampFilterParameter(param, -1.0f, 1.0f));
}

void ExposureFilter::setParameter(float param)
{
    // As the shader multiplies by 2^exposure, the limits correspond to factors from 1/1024 to
    // 1024.
    SingleFloatParamFilter::setParameter(clampFilterParameter(param, -10.0f, 10.0f));
}

void ContrastFilter::setParameter(float param)
{
    // At 0 every channel becomes 0.5, a flat grey; the lower limit keeps the contrast from
    // inverting the colours.
    SingleFloatParamFilter::setParameter(clampFilterParameter(param, 0.0f, 4.0f));
}

void GammaFilter::setParameter(float param)
{
    // At 0 any nonzero channel becomes 1; values above 1 darken the channels that lie between 0
    // and 1.
    SingleFloatParamFilter::setParameter(clampFilterParameter(param, 0.0f, 3.0f));
}

void SaturationFilter::setParameter(float param)
{
    // 0 leaves only the luminance, 1 the original colour, and values up to 2 push the colour
    // further away from grey.
    SingleFloatParamFilter::setParameter(clampFilterParameter(param, 0.0f, 2.0f));
}

// Degrees modulo 360 (the remainder keeps the value's sign), in radians.
void HueFilter::setParameter(float param)
{
    // Needed here because no clamp follows: fmod of an infinity is NaN, which would otherwise be
    // stored.
    if (!acceptFinite("HueFilter setParameter", {param}))
        return;
    // 450 leaves 90 and is stored as about 1.571; -450 leaves -90 and is stored as about -1.571.
    // The parameter is in degrees but _param in radians, so passing the stored value back in would
    // convert it twice.
    SingleFloatParamFilter::setParameter(static_cast<float>(std::fmod(param, 360.0f) * kRadiansPerDegree));
}

// --- DropShadowFilter ----------------------------------------------------------------------------------------

DropShadowFilter::DropShadowFilter() : Filter("ccFilterShader_drop_shadow") {}

DropShadowFilter* DropShadowFilter::create()
{
    return autoreleased<DropShadowFilter>();
}

DropShadowFilter* DropShadowFilter::create(float param)
{
    return autoreleased<DropShadowFilter>();
}

void DropShadowFilter::initSprite(FilteredSprite* sprite)
{
    _textureWidth = 480.0f;
    _textureHeight = 320.0f;
    // Both the resolution and the program must be in place before the base call pushes
    // u_resolution. Before the first attachment the resolution reads (0, 0).
    ensureProgram();
    Filter::initSprite(sprite);
}

GLProgram* DropShadowFilter::createProgram()
{
    return GLProgram::createWithByteArrays(ccPositionTextureColor_vert, filter_shaders::dropShadowFrag);
}

void DropShadowFilter::bindAttributes(GLProgram* program)
{
    bindEngineAttributes(program, true);
}

void DropShadowFilter::applyUniforms(GLProgram* program)
{
    if (_glProgramState)
        _glProgramState->setUniformVec2("u_resolution", Vec2(_textureWidth, _textureHeight));
}

// --- HazeFilter ----------------------------------------------------------------------------------------------

HazeFilter::HazeFilter() : Filter("ccFilterShader_haze") {}

HazeFilter* HazeFilter::create()
{
    return autoreleased<HazeFilter>();
}

HazeFilter* HazeFilter::create(float hazeDistance, float slope)
{
    return builtWith<HazeFilter>(hazeDistance, slope);
}

void HazeFilter::setParameter(float hazeDistance, float slope)
{
    // The clamp replaces the finite check used by other setters, so a bad input is changed and not
    // refused: 0.8 and NaN become 0.5, and -2 becomes -0.5. Each value is handled on its own, and
    // the build follows in every case.
    _hazeDistance = clampFilterParameter(hazeDistance, -0.5f, 0.5f);
    _slope = clampFilterParameter(slope, -0.5f, 0.5f);
    ensureProgram();
}

GLProgram* HazeFilter::createProgram()
{
    return programWithEngineVert(filter_shaders::hazeFrag);
}

void HazeFilter::bindAttributes(GLProgram* program)
{
    bindEngineAttributes(program, false);
}

void HazeFilter::applyUniforms(GLProgram* program)
{
    if (!_glProgramState)
        return;
    _glProgramState->setUniformFloat("u_hazeDistance", _hazeDistance);
    _glProgramState->setUniformFloat("u_slope", _slope);
}

// --- SepiaFilter ---------------------------------------------------------------------------------------------

SepiaFilter::SepiaFilter() : Filter("ccFilterShader_sepia") {}

SepiaFilter* SepiaFilter::create()
{
    return autoreleased<SepiaFilter>();
}

SepiaFilter* SepiaFilter::create(float param)
{
    // The empty argument list selects the setParameter without parameters, so param plays no part
    // in the result.
    return builtWith<SepiaFilter>();
}

void SepiaFilter::setParameter()
{
    // There is no value to store or push, so this call serves only to get the program built.
    ensureProgram();
}

GLProgram* SepiaFilter::createProgram()
{
    return GLProgram::createWithByteArrays(ccPositionTextureColor_vert, filter_shaders::sepiaFrag);
}

void SepiaFilter::bindAttributes(GLProgram* program)
{
    bindEngineAttributes(program, true);
}

// --- TestFilter ----------------------------------------------------------------------------------------------

TestFilter::TestFilter() : Filter("ccFilterShader_test") {}

TestFilter* TestFilter::create()
{
    return autoreleased<TestFilter>();
}

TestFilter* TestFilter::create(float param)
{
    return autoreleased<TestFilter>();
}

void TestFilter::initSprite(FilteredSprite* sprite)
{
    ensureProgram();
}

GLProgram* TestFilter::createProgram()
{
    auto* program = new GLProgram();
    // Handing the program to the pool before compiling means the failure return below needs no
    // cleanup.
    program->autorelease();
    // Linking is tried only after both shaders compiled. Either failure gives null, which the
    // caller of createProgram has to expect.
    if (!program->initWithByteArrays(ccPositionTextureColor_vert, filter_shaders::testFrag) ||
        !program->link())
        return nullptr;
    // Uniform locations exist only in a linked program, so this has to come after link.
    program->updateUniforms();
    return program;
}

void TestFilter::bindAttributes(GLProgram* program)
{
    bindEngineAttributes(program, true);
}

} // namespace extension
} // namespace cocos2d
