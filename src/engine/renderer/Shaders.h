#pragma once

// The GLSL ES 1.00 texts of the engine's built-in programs. Each program's
// texts see the built-in uniforms (CC_PMatrix, CC_MVMatrix, CC_MVPMatrix,
// CC_Time, CC_SinTime, CC_CosTime, CC_Random01, CC_Texture0..3) declared by
// GLProgram in front of them, and the attributes a_position, a_color and
// a_texCoord at the engine's fixed locations.

namespace cocos2d {

extern const char* ccPosition_uColor_vert;
extern const char* ccPosition_uColor_frag;

extern const char* ccPositionColor_vert;
extern const char* ccPositionColor_noMVP_vert;
extern const char* ccPositionColor_frag;

extern const char* ccPositionTexture_vert;
extern const char* ccPositionTexture_frag;

extern const char* ccPositionTextureColor_vert;
extern const char* ccPositionTextureColor_noMVP_vert;
extern const char* ccPositionTextureColor_frag;
extern const char* ccPositionTextureColor_noMVP_frag;
extern const char* ccPositionTextureColorAlphaTest_frag;

extern const char* ccPositionTextureA8Color_vert;
extern const char* ccPositionTextureA8Color_frag;

extern const char* ccPositionTexture_uColor_vert;
extern const char* ccPositionTexture_uColor_frag;

extern const char* ccPositionColorLengthTexture_vert;
extern const char* ccPositionColorLengthTexture_frag;

extern const char* ccUIGrayScale_frag;

extern const char* ccLabel_vert;
extern const char* ccLabelNormal_frag;
extern const char* ccLabelOutline_frag;
extern const char* ccLabelDistanceFieldNormal_frag;
extern const char* ccLabelDistanceFieldGlow_frag;

} // namespace cocos2d
