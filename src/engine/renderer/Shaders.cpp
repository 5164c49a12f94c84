#include "engine/renderer/Shaders.h"

// Conventions of these texts: positions come in model space through
// CC_MVPMatrix, or already in world space (the batched "noMVP" forms, whose
// vertices the renderer transformed) through CC_PMatrix alone. Colours are
// vertex colours (v_fragmentColor) multiplied with the texture sample.

namespace cocos2d {

// --- one colour from a uniform -------------------------------------------------

const char* ccPosition_uColor_vert = R"(
attribute vec4 a_position;
uniform vec4 u_color;
uniform float u_pointSize;
varying lowp vec4 v_fragmentColor;
void main()
{
    gl_Position = CC_MVPMatrix * a_position;
    gl_PointSize = u_pointSize;
    v_fragmentColor = u_color;
}
)";

// The colour as it comes: the fragment text of the uniform-colour and the
// vertex-colour programs.
constexpr char kPlainColourFrag[] = R"(
varying lowp vec4 v_fragmentColor;
void main()
{
    gl_FragColor = v_fragmentColor;
}
)";

const char* ccPosition_uColor_frag = kPlainColourFrag;

// --- vertex colours ----------------------------------------------------------------

const char* ccPositionColor_vert = R"(
attribute vec4 a_position;
attribute vec4 a_color;
varying lowp vec4 v_fragmentColor;
void main()
{
    gl_Position = CC_MVPMatrix * a_position;
    v_fragmentColor = a_color;
}
)";

const char* ccPositionColor_noMVP_vert = R"(
attribute vec4 a_position;
attribute vec4 a_color;
varying lowp vec4 v_fragmentColor;
void main()
{
    gl_Position = CC_PMatrix * a_position;
    v_fragmentColor = a_color;
}
)";

const char* ccPositionColor_frag = kPlainColourFrag;

// --- texture only --------------------------------------------------------------------

const char* ccPositionTexture_vert = R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;
varying mediump vec2 v_texCoord;
void main()
{
    gl_Position = CC_MVPMatrix * a_position;
    v_texCoord = a_texCoord;
}
)";

const char* ccPositionTexture_frag = R"(
varying mediump vec2 v_texCoord;
void main()
{
    gl_FragColor = texture2D(CC_Texture0, v_texCoord);
}
)";

// --- texture times vertex colour (sprites) ------------------------------------------------

const char* ccPositionTextureColor_vert = R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;
attribute vec4 a_color;
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
void main()
{
    gl_Position = CC_MVPMatrix * a_position;
    v_fragmentColor = a_color;
    v_texCoord = a_texCoord;
}
)";

const char* ccPositionTextureColor_noMVP_vert = R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;
attribute vec4 a_color;
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
void main()
{
    gl_Position = CC_PMatrix * a_position;
    v_fragmentColor = a_color;
    v_texCoord = a_texCoord;
}
)";

const char* ccPositionTextureColor_frag = R"(
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
void main()
{
    gl_FragColor = v_fragmentColor * texture2D(CC_Texture0, v_texCoord);
}
)";

const char* ccPositionTextureColor_noMVP_frag = ccPositionTextureColor_frag;

// Fragments whose texture alpha is at or below u_alpha_value are dropped
// (clipping stencils are drawn with it).
const char* ccPositionTextureColorAlphaTest_frag = R"(
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
uniform float u_alpha_value;
void main()
{
    vec4 texel = texture2D(CC_Texture0, v_texCoord);
    if (texel.a <= u_alpha_value)
        discard;
    gl_FragColor = v_fragmentColor * texel;
}
)";

// --- alpha-only textures (A8) tinted by the vertex colour -------------------------------------

const char* ccPositionTextureA8Color_vert = ccPositionTextureColor_vert;

const char* ccPositionTextureA8Color_frag = R"(
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
void main()
{
    gl_FragColor = vec4(v_fragmentColor.rgb, v_fragmentColor.a * texture2D(CC_Texture0, v_texCoord).a);
}
)";

// --- texture tinted by a uniform colour ---------------------------------------------------------

const char* ccPositionTexture_uColor_vert = ccPositionTexture_vert;

const char* ccPositionTexture_uColor_frag = R"(
uniform vec4 u_color;
varying mediump vec2 v_texCoord;
void main()
{
    gl_FragColor = u_color * texture2D(CC_Texture0, v_texCoord);
}
)";

// --- anti-aliased lines: the texture coordinate carries the distance from the centre line --------

const char* ccPositionColorLengthTexture_vert = R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;
attribute vec4 a_color;
varying lowp vec4 v_color;
varying mediump vec2 v_texcoord;
void main()
{
    v_color = vec4(a_color.rgb * a_color.a, a_color.a);
    v_texcoord = a_texCoord;
    gl_Position = CC_MVPMatrix * a_position;
}
)";

const char* ccPositionColorLengthTexture_frag = R"(
varying lowp vec4 v_color;
varying mediump vec2 v_texcoord;
void main()
{
    float edge = 1.0 - length(v_texcoord);
    gl_FragColor = v_color * clamp(edge * 4.0, 0.0, 1.0);
}
)";

// --- grey version of a sprite (disabled widgets) --------------------------------------------------

const char* ccUIGrayScale_frag = R"(
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
void main()
{
    vec4 texel = texture2D(CC_Texture0, v_texCoord);
    float grey = dot(texel.rgb, vec3(0.299, 0.587, 0.114));
    gl_FragColor = v_fragmentColor * vec4(grey, grey, grey, texel.a);
}
)";

// --- labels ---------------------------------------------------------------------------------------
// Glyph atlases keep coverage in alpha. Outline atlases keep the glyph's own
// coverage in the colour channels and glyph-plus-outline coverage in alpha.
// Distance-field atlases keep the distance to the edge in alpha, 0.5 on it.

const char* ccLabel_vert = ccPositionTextureColor_vert;

const char* ccLabelNormal_frag = R"(
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
uniform vec4 u_textColor;
void main()
{
    gl_FragColor = v_fragmentColor * vec4(u_textColor.rgb, u_textColor.a * texture2D(CC_Texture0, v_texCoord).a);
}
)";

const char* ccLabelOutline_frag = R"(
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
uniform vec4 u_effectColor;
uniform vec4 u_textColor;
void main()
{
    vec4 texel = texture2D(CC_Texture0, v_texCoord);
    float glyph = texel.r;
    float outline = texel.a;
    float alpha = glyph * u_textColor.a + (outline - glyph) * u_effectColor.a;
    vec3 rgb = mix(u_effectColor.rgb, u_textColor.rgb, glyph);
    gl_FragColor = v_fragmentColor * vec4(rgb, clamp(alpha, 0.0, 1.0));
}
)";

const char* ccLabelDistanceFieldNormal_frag = R"(
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
uniform vec4 u_textColor;
void main()
{
    float distance = texture2D(CC_Texture0, v_texCoord).a;
    float alpha = smoothstep(0.46, 0.54, distance);
    gl_FragColor = v_fragmentColor * vec4(u_textColor.rgb, u_textColor.a * alpha);
}
)";

const char* ccLabelDistanceFieldGlow_frag = R"(
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
uniform vec4 u_effectColor;
uniform vec4 u_textColor;
void main()
{
    float distance = texture2D(CC_Texture0, v_texCoord).a;
    float glyph = smoothstep(0.46, 0.54, distance);
    float glow = smoothstep(0.1, 0.46, distance);
    vec4 color = mix(vec4(u_effectColor.rgb, u_effectColor.a * glow), u_textColor, glyph);
    gl_FragColor = v_fragmentColor * color;
}
)";

} // namespace cocos2d
