#pragma once

// The GLSL ES 1.00 texts of the sprite filters. The engine's program puts
// the built-in declarations (CC_Texture0, CC_MVPMatrix, CC_PMatrix, the
// fragment precision) in front of each. Texts not listed for a filter are
// the engine's own (ccPositionTextureColor_noMVP_vert, ccPositionTextureColor_vert);
// the drop shadow and the test filter, whose vertex text transforms by
// CC_MVPMatrix and passes colour and coordinate on, use the latter.

namespace cocos2d {
namespace extension {
namespace filter_shaders {

extern const char* const grayFrag;
extern const char* const hBlurVert;
extern const char* const vBlurVert;
extern const char* const blurFrag;
extern const char* const gaussianHBlurFrag;
extern const char* const gaussianVBlurFrag;
extern const char* const zoomBlurFrag;
extern const char* const motionBlurVert;
extern const char* const motionBlurFrag;
extern const char* const sharpenVert;
extern const char* const sharpenFrag;
extern const char* const rgbFrag;
extern const char* const brightnessFrag;
extern const char* const exposureFrag;
extern const char* const contrastFrag;
extern const char* const gammaFrag;
extern const char* const saturationFrag;
extern const char* const hueFrag;
extern const char* const hazeFrag;
extern const char* const dropShadowFrag;
extern const char* const sepiaFrag;
extern const char* const testFrag;

} // namespace filter_shaders
} // namespace extension
} // namespace cocos2d
