/*
 * Supplies the GLSL texts of the filters, some as single literals and some joined at start-up from
 * shared parts: an axis constant, a nine-sample blur and a sepia tone. The public pointers to
 * joined texts point into strings held in this file, so each string has to be defined above its
 * pointer. A vertex text and its fragment text are tied by their varyings, which must agree in
 * name and type, and by the uniform names that the filters write to.
 */
#include "engine/extension/filters/FilterShaders.h"

#include <initializer_list>
#include <string>

// T(p) below is texture2D(CC_Texture0, p); tc the interpolated texture
// coordinate. Texts whose inputs match the engine's sprite vertex text
// declare its varyings (v_fragmentColor, v_texCoord).

namespace cocos2d {
namespace extension {
namespace filter_shaders {

namespace {

// The varyings of the engine's sprite vertex texts, put in front of a text.
#define CC_FILTER_SPRITE_VARYINGS "varying lowp vec4 v_fragmentColor;\nvarying mediump vec2 v_texCoord;\n"
// The same declarations as an array for join. The macro is still needed, because only literals can
// be glued to a raw string at compile time.
constexpr char kSpriteVaryings[] = CC_FILTER_SPRITE_VARYINGS;

// Puts the parts together in the order given, with nothing between them, so each part has to bring
// its own line breaks. A null part is not allowed.
std::string join(std::initializer_list<const char*> parts)
{
    std::string text;
    for (const char* part : parts)
        text += part;
    return text;
}

// Nine samples: a centre weight, then four pairs at k * kStep on both sides
// (weights 0.15, 0.12, 0.09, 0.05).
constexpr char kNineTaps[] = R"(
vec4 nineTaps(mediump vec2 tc, mediump vec2 kStep, float kCentre)
{
    vec4 sum = texture2D(CC_Texture0, tc) * kCentre;
    sum += (texture2D(CC_Texture0, tc - kStep) + texture2D(CC_Texture0, tc + kStep)) * 0.15;
    sum += (texture2D(CC_Texture0, tc - 2.0 * kStep) + texture2D(CC_Texture0, tc + 2.0 * kStep)) * 0.12;
    sum += (texture2D(CC_Texture0, tc - 3.0 * kStep) + texture2D(CC_Texture0, tc + 3.0 * kStep)) * 0.09;
    sum += (texture2D(CC_Texture0, tc - 4.0 * kStep) + texture2D(CC_Texture0, tc + 4.0 * kStep)) * 0.05;
    return sum;
}
)";

// Fourteen points tc -/+ radius / 7 * (7 - i) along kAxis (defined by the
// including text): entry i below tc, entry 13 - i above.
constexpr char kBlurVert[] = R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;
attribute vec4 a_color;
uniform float u_radius;
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
varying mediump vec2 v_blurTexCoords[14];
void main()
{
    gl_Position = CC_MVPMatrix * a_position;
    v_fragmentColor = a_color;
    v_texCoord = a_texCoord;
    for (int i = 0; i < 7; ++i) {
        vec2 c = kAxis * (u_radius / 7.0 * float(7 - i));
        v_blurTexCoords[i] = a_texCoord - c;
        v_blurTexCoords[13 - i] = a_texCoord + c;
    }
}
)";

// One step is u_radius / u_resolution along kAxis: a radius of 2 with a resolution of 200 gives
// 0.01, so the outermost samples lie 0.04 away. The weights add up to 0.16 + 2 * 0.41 = 0.98, so
// an even area comes out at 98 percent of its value before the vertex colour is applied.
constexpr char kGaussianMain[] = R"(
uniform float u_radius;
uniform float u_resolution;
void main()
{
    gl_FragColor = v_fragmentColor * nineTaps(v_texCoord, kAxis * (u_radius / u_resolution), 0.16);
}
)";

// Both constants carry the same name, so one body serves as the horizontal or the vertical blur,
// depending on which of them is put in front.
constexpr char kAxisX[] = "const mediump vec2 kAxis = vec2(1.0, 0.0);\n";
constexpr char kAxisY[] = "const mediump vec2 kAxis = vec2(0.0, 1.0);\n";

// Texts made of shared parts, kept for the run.
const std::string kHBlurVert = join({kAxisX, kBlurVert});
const std::string kVBlurVert = join({kAxisY, kBlurVert});
// The order of the parts matters: GLSL wants a name declared before its use, so the axis, the
// varyings and nineTaps come before main.
const std::string kGaussianHBlurFrag = join({kAxisX, kSpriteVaryings, kNineTaps, kGaussianMain});
const std::string kGaussianVBlurFrag = join({kAxisY, kSpriteVaryings, kNineTaps, kGaussianMain});

} // namespace

// The dot product takes in alpha, so the fourth weight decides whether alpha adds to the grey.
// With u_grayParam (0.3, 0.6, 0.1, 0.0) the texel (1, 0.5, 0, 1) gives 0.3 + 0.3 = 0.6 in all
// three channels, which the vertex colour then tints.
const char* const grayFrag = CC_FILTER_SPRITE_VARYINGS R"(
uniform vec4 u_grayParam;
void main()
{
    vec4 c = texture2D(CC_Texture0, v_texCoord);
    float grey = dot(c, u_grayParam);
    gl_FragColor = vec4(grey, grey, grey, c.a) * v_fragmentColor;
}
)";

// The pointer stays good as long as the string is neither changed nor destroyed. It is filled in
// during start-up, after the string above it, so a static object in another source file must not
// read it in its own initialiser: it may still be null.
const char* const hBlurVert = kHBlurVert.c_str();
const char* const vBlurVert = kVBlurVert.c_str();

// Weights by distance from tc in steps of radius / 7, 7 steps first.
const char* const blurFrag = R"(
varying mediump vec2 v_texCoord;
varying mediump vec2 v_blurTexCoords[14];
void main()
{
    vec4 sum = texture2D(CC_Texture0, v_texCoord) * 0.159576912161;
    sum += (texture2D(CC_Texture0, v_blurTexCoords[0]) + texture2D(CC_Texture0, v_blurTexCoords[13]))
        * 0.0044299121055113265;
    sum += (texture2D(CC_Texture0, v_blurTexCoords[1]) + texture2D(CC_Texture0, v_blurTexCoords[12]))
        * 0.00895781211794;
    sum += (texture2D(CC_Texture0, v_blurTexCoords[2]) + texture2D(CC_Texture0, v_blurTexCoords[11]))
        * 0.0215963866053;
    sum += (texture2D(CC_Texture0, v_blurTexCoords[3]) + texture2D(CC_Texture0, v_blurTexCoords[10]))
        * 0.0443683338718;
    sum += (texture2D(CC_Texture0, v_blurTexCoords[4]) + texture2D(CC_Texture0, v_blurTexCoords[9]))
        * 0.0776744219933;
    sum += (texture2D(CC_Texture0, v_blurTexCoords[5]) + texture2D(CC_Texture0, v_blurTexCoords[8]))
        * 0.115876621105;
    sum += (texture2D(CC_Texture0, v_blurTexCoords[6]) + texture2D(CC_Texture0, v_blurTexCoords[7]))
        * 0.147308056121;
    gl_FragColor = sum;
}
)";

// Each text blurs along one axis only. Applying one after the other blurs both ways with 18
// samples a pixel, where a full nine by nine grid would take 81.
const char* const gaussianHBlurFrag = kGaussianHBlurFrag.c_str();
const char* const gaussianVBlurFrag = kGaussianVBlurFrag.c_str();

namespace {
constexpr char kZoomBlurMain[] = R"(
uniform float u_blurSize;
uniform vec2 u_blurCenter;
void main()
{
    gl_FragColor = nineTaps(v_texCoord, (1.0 / 100.0) * (u_blurCenter - v_texCoord) * u_blurSize, 0.18);
}
)";
// Sits in a second unnamed namespace, but still has to come before zoomBlurFrag, since strings and
// pointers are initialised from top to bottom.
const std::string kZoomBlurFrag = join({kSpriteVaryings, kNineTaps, kZoomBlurMain});
} // namespace

const char* const zoomBlurFrag = kZoomBlurFrag.c_str();

// The eight offset coordinates are worked out once per vertex and interpolated, which loses
// nothing because they are linear in a_texCoord. With a step of (0.01, 0) they lie 0.01 to 0.04 to
// either side. Only the projection is applied here, so a_position must already carry the
// model-view transform.
const char* const motionBlurVert = R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;
uniform vec2 u_directionalTexelStep;
varying mediump vec2 v_texCoord;
varying mediump vec2 v_stepsBack[4];
varying mediump vec2 v_stepsForward[4];
void main()
{
    gl_Position = CC_PMatrix * a_position;
    v_texCoord = a_texCoord;
    for (int k = 0; k < 4; ++k) {
        v_stepsBack[k] = a_texCoord - float(k + 1) * u_directionalTexelStep;
        v_stepsForward[k] = a_texCoord + float(k + 1) * u_directionalTexelStep;
    }
}
)";

// Takes the weights of nineTaps with a centre of 0.18, which add up to 1. The arrays must keep the
// size they have in the vertex text, or the program does not link.
const char* const motionBlurFrag = R"(
varying mediump vec2 v_texCoord;
varying mediump vec2 v_stepsBack[4];
varying mediump vec2 v_stepsForward[4];
void main()
{
    vec4 sum = texture2D(CC_Texture0, v_texCoord) * 0.18;
    sum += (texture2D(CC_Texture0, v_stepsBack[0]) + texture2D(CC_Texture0, v_stepsForward[0])) * 0.15;
    sum += (texture2D(CC_Texture0, v_stepsBack[1]) + texture2D(CC_Texture0, v_stepsForward[1])) * 0.12;
    sum += (texture2D(CC_Texture0, v_stepsBack[2]) + texture2D(CC_Texture0, v_stepsForward[2])) * 0.09;
    sum += (texture2D(CC_Texture0, v_stepsBack[3]) + texture2D(CC_Texture0, v_stepsForward[3])) * 0.05;
    gl_FragColor = sum;
}
)";

// The centre weight 1 + 4s and the four edges at minus s add up to 1, so even areas keep their
// value and only differences grow. With a sharpness of 0.5 an even 0.4 gives 0.4 * 3 - 1.6 * 0.5 =
// 0.4; a sharpness of 0 returns the colour as it is. The width and height factors are the distance
// to the neighbouring samples in texture coordinates.
const char* const sharpenVert = R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;
uniform float u_sharpness;
uniform float u_widthFactor;
uniform float u_heightFactor;
varying mediump vec2 v_texCoord;
varying mediump vec2 v_left;
varying mediump vec2 v_right;
varying mediump vec2 v_top;
varying mediump vec2 v_bottom;
varying float v_centerMultiplier;
varying float v_edgeMultiplier;
void main()
{
    gl_Position = CC_PMatrix * a_position;
    v_texCoord = a_texCoord;
    v_left = a_texCoord - vec2(u_widthFactor, 0.0);
    v_right = a_texCoord + vec2(u_widthFactor, 0.0);
    v_top = a_texCoord + vec2(0.0, u_heightFactor);
    v_bottom = a_texCoord - vec2(0.0, u_heightFactor);
    v_centerMultiplier = 1.0 + 4.0 * u_sharpness;
    v_edgeMultiplier = u_sharpness;
}
)";

// The alpha is the bottom sample's.
const char* const sharpenFrag = R"(
varying mediump vec2 v_texCoord;
varying mediump vec2 v_left;
varying mediump vec2 v_right;
varying mediump vec2 v_top;
varying mediump vec2 v_bottom;
varying float v_centerMultiplier;
varying float v_edgeMultiplier;
void main()
{
    vec3 centre = texture2D(CC_Texture0, v_texCoord).rgb;
    vec4 bottom = texture2D(CC_Texture0, v_bottom);
    vec3 edges = texture2D(CC_Texture0, v_left).rgb + texture2D(CC_Texture0, v_right).rgb +
                 texture2D(CC_Texture0, v_top).rgb + bottom.rgb;
    gl_FragColor = vec4(centre * v_centerMultiplier - edges * v_edgeMultiplier, bottom.a);
}
)";

// A factor of 1 leaves its channel alone and 0 removes it. From here down to the haze text the
// vertex colour is declared but not read, so a tint set on the sprite does not enter these
// results.
const char* const rgbFrag = CC_FILTER_SPRITE_VARYINGS R"(
uniform float u_redAdj;
uniform float u_greenAdj;
uniform float u_blueAdj;
void main()
{
    vec4 c = texture2D(CC_Texture0, v_texCoord);
    gl_FragColor = vec4(c.r * u_redAdj, c.g * u_greenAdj, c.b * u_blueAdj, c.a);
}
)";

const char* const brightnessFrag = CC_FILTER_SPRITE_VARYINGS R"(
uniform float u_brightness;
void main()
{
    vec4 c = texture2D(CC_Texture0, v_texCoord);
    gl_FragColor = vec4(c.rgb + vec3(u_brightness), c.a);
}
)";

// The parameter counts doublings: 1 doubles the colour, -1 halves it, and 0 leaves it alone
// because pow(2.0, 0.0) is 1.
const char* const exposureFrag = CC_FILTER_SPRITE_VARYINGS R"(
uniform float u_exposure;
void main()
{
    vec4 c = texture2D(CC_Texture0, v_texCoord);
    gl_FragColor = vec4(c.rgb * pow(2.0, u_exposure), c.a);
}
)";

// Scales the distance from middle grey: a factor of 2 moves 0.6 to 0.7 and 0.4 to 0.3. A factor of
// 1 changes nothing and 0 gives an even grey.
const char* const contrastFrag = CC_FILTER_SPRITE_VARYINGS R"(
uniform float u_contrast;
void main()
{
    vec4 c = texture2D(CC_Texture0, v_texCoord);
    gl_FragColor = vec4((c.rgb - vec3(0.5)) * u_contrast + vec3(0.5), c.a);
}
)";

// Values below 1 brighten and values above 1 darken: 0.25 becomes 0.5 with a gamma of 0.5, and
// 0.0625 with 2. The gamma has to be positive, since GLSL leaves pow undefined for a base of 0
// with an exponent of 0 or less.
const char* const gammaFrag = CC_FILTER_SPRITE_VARYINGS R"(
uniform float u_gamma;
void main()
{
    vec4 c = texture2D(CC_Texture0, v_texCoord);
    gl_FragColor = vec4(pow(c.rgb, vec3(u_gamma)), c.a);
}
)";

// The parameter mixes between grey at 0 and the texel at 1; above 1 mix runs on past the texel, so
// 2 doubles each channel's distance from the luminance. The weights add up to 1, so a grey texel
// stays as it is.
const char* const saturationFrag = CC_FILTER_SPRITE_VARYINGS R"(
uniform float u_saturation;
const vec3 kLuminanceWeights = vec3(0.2125, 0.7154, 0.0721);
void main()
{
    vec4 c = texture2D(CC_Texture0, v_texCoord);
    float luminance = dot(c.rgb, kLuminanceWeights);
    gl_FragColor = vec4(mix(vec3(luminance), c.rgb, u_saturation), c.a);
}
)";

// YIQ: the hue angle turns by minus the shift, the chroma stays.
const char* const hueFrag = CC_FILTER_SPRITE_VARYINGS R"(
uniform float u_hueAdjust;
const vec4 kToY = vec4(0.299, 0.587, 0.114, 0.0);
const vec4 kToI = vec4(0.595716, -0.274453, -0.321263, 0.0);
const vec4 kToQ = vec4(0.211456, -0.522591, 0.31135, 0.0);
void main()
{
    vec4 c = texture2D(CC_Texture0, v_texCoord);
    float y = dot(c, kToY);
    float i = dot(c, kToI);
    float q = dot(c, kToQ);
    float hue = atan(q, i) - u_hueAdjust;
    float chroma = sqrt(i * i + q * q);
    i = chroma * cos(hue);
    q = chroma * sin(hue);
    gl_FragColor = vec4(y + 0.9563 * i + 0.6210 * q, y - 0.2721 * i - 0.6474 * q, y - 1.1070 * i + 1.7046 * q, c.a);
}
)";

// At d = 1 the division has no value; the texel comes out as it is.
const char* const hazeFrag = CC_FILTER_SPRITE_VARYINGS R"(
uniform float u_hazeDistance;
uniform float u_slope;
void main()
{
    vec4 c = texture2D(CC_Texture0, v_texCoord);
    float d = v_texCoord.y * u_slope + u_hazeDistance;
    gl_FragColor = d >= 1.0 ? c : (c - vec4(d)) / (1.0 - d);
}
)";

namespace {

// Three quarters of the way to a sepia tone of the colour; the grey's blue
// weight is 0.144.
constexpr char kSepiaTone[] = R"(
vec3 sepiaTone(vec3 rgb)
{
    float grey = dot(rgb, vec3(0.299, 0.587, 0.144));
    return mix(rgb, grey * vec3(1.2, 1.0, 0.8), 0.75);
}
)";

// The vignette falls from 1 at a length of 0.30 to 0 at 0.75 (a smooth step
// written out: GLSL leaves smoothstep with falling edges undefined).
constexpr char kDropShadowMain[] = R"(
uniform vec2 u_resolution;
void main()
{
    vec4 c = texture2D(CC_Texture0, v_texCoord);
    vec2 p = gl_FragCoord.xy / u_resolution - vec2(0.5);
    p.x = p.x * u_resolution.x / u_resolution.y;
    float t = clamp((length(p) - 0.75) / (0.30 - 0.75), 0.0, 1.0);
    float vignette = t * t * (3.0 - 2.0 * t);
    gl_FragColor = vec4(sepiaTone(mix(c.rgb, c.rgb * vignette, 0.5)), 1.0);
}
)";

// The texel's alpha is not read: the output alpha is the vertex colour's alone. White leaves
// sepiaTone as about (1.18, 1.02, 0.87), so its red and green are cut to 1 in a fixed-point
// target.
constexpr char kSepiaMain[] = R"(
void main()
{
    gl_FragColor = vec4(sepiaTone(texture2D(CC_Texture0, v_texCoord).rgb), 1.0) * v_fragmentColor;
}
)";

// The drop shadow measures from gl_FragCoord, so its vignette is fixed to the render target and
// does not move with the sprite. Scaling p.x by the aspect ratio keeps it round: with a resolution
// of 200 by 100, the middle of the right edge has p.x = 0.5 * 2 = 1, which is beyond 0.75, so the
// vignette is 0 there and the colour is halved before the sepia tone.
const std::string kDropShadowFrag = join({kSpriteVaryings, kSepiaTone, kDropShadowMain});
const std::string kSepiaFrag = join({kSpriteVaryings, kSepiaTone, kSepiaMain});

} // namespace

const char* const dropShadowFrag = kDropShadowFrag.c_str();
const char* const sepiaFrag = kSepiaFrag.c_str();

// The mask's alpha chooses between the pictures: 0 shows the sprite's own texture, 1 shows
// u_texture1, and 0.25 takes a quarter of the latter. All three are sampled at the same
// coordinate, so they have to be laid out alike.
const char* const testFrag = CC_FILTER_SPRITE_VARYINGS R"(
uniform sampler2D u_texture1;
uniform sampler2D u_mask;
void main()
{
    vec4 mask = texture2D(u_mask, v_texCoord);
    gl_FragColor = mix(texture2D(CC_Texture0, v_texCoord), texture2D(u_texture1, v_texCoord), mask.a);
}
)";

#undef CC_FILTER_SPRITE_VARYINGS

} // namespace filter_shaders
} // namespace extension
} // namespace cocos2d
