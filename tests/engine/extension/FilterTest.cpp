// Sprite filters: stored values and their clamps, the uniforms each filter
// writes (read back from its program state), when uniforms reach the state,
// the one program per kind, and the JSON-configured filter.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "engine/extension/filters/CustomFilter.h"
#include "engine/extension/filters/FilteredSprite.h"
#include "engine/extension/filters/Filters.h"
#include "support/TempDir.h"

using namespace cocos2d;
using namespace cocos2d::extension;

namespace {

// Gives null both when the filter has no program state yet and when the state holds no value of
// that name. Tests that loop over cases therefore assert the pointer before reading it.
const UniformValue* uniformOf(Filter* filter, const std::string& name)
{
    return filter->getGLProgramState() ? filter->getGLProgramState()->getUniformValue(name) : nullptr;
}

// A sprite of the given content size to attach filters to.
FilteredSpriteWithOne* spriteOfSize(float width, float height)
{
    FilteredSpriteWithOne* sprite = FilteredSpriteWithOne::create();
    // The size has to be set before a filter is attached: the motion blur and sharpen filters turn
    // it into texel steps while `setFilter` runs, and a later size would not be in their uniforms.
    sprite->setContentSize(Size(width, height));
    return sprite;
}

// A brightness filter under a key of its own, so that its first program is
// built in the test whatever ran before.
class CountingBrightnessFilter : public BrightnessFilter
{
public:
    // Static, so that one count covers the builds of several instances. It also survives from one
    // run of the test to the next, which is why the test resets it.
    static int created;
    // Read in the constructor, so it must be set before an instance is made. Instances that
    // already exist keep the key they copied.
    static std::string programKey;
    CountingBrightnessFilter() { _programKey = programKey; }
    // Counts the build and leaves the work to the base class, so the program that ends up in the
    // cache is a real one. If a second instance finds the cached program, this is not called and
    // the count stays put.
    GLProgram* createProgram() override
    {
        ++created;
        return BrightnessFilter::createProgram();
    }
};
int CountingBrightnessFilter::created = 0;
std::string CountingBrightnessFilter::programKey;

} // namespace

using FilterTest = EngineTest;

// Follows one value through three places for each case: the getter after `create`, the sprite's
// installed state after `setFilter`, and the uniform read back from that state. The getter and the
// uniform are compared with the same number, so a filter that clamped only one of them would fail.
TEST_F(FilterTest, OneParameterFiltersClampOrConvertAndWriteTheirUniform)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* what;
        // The common base as return type lets factories of different filter classes sit in one
        // table.
        std::function<SingleFloatParamFilter*(float)> make;
        float given;
        float stored;
        const char* uniform;
    };
    const auto brightness = [](float v) { return BrightnessFilter::create(v); };
    const auto contrast = [](float v) { return ContrastFilter::create(v); };
    const auto gamma = [](float v) { return GammaFilter::create(v); };
    const auto exposure = [](float v) { return ExposureFilter::create(v); };
    const auto saturation = [](float v) { return SaturationFilter::create(v); };
    const auto hue = [](float v) { return HueFilter::create(v); };
    // The bounds follow from the rows: a contrast of 7 is stored as 4, an exposure of -12 as -10.
    // Hue is given in degrees and stored in radians after whole turns are taken off: 450 - 360 =
    // 90 degrees, which is 1.5707964, while -720 leaves 0. A brightness that is not a number
    // becomes the upper bound 1; stored as it came, it would compare equal to nothing.
    const Case cases[] = {
        {"brightness above", brightness, 2.5f, 1.0f, "u_brightness"},
        {"brightness below", brightness, -3.0f, -1.0f, "u_brightness"},
        {"brightness inside", brightness, 0.25f, 0.25f, "u_brightness"},
        {"brightness not a number", brightness, nan, 1.0f, "u_brightness"},
        {"contrast above", contrast, 7.0f, 4.0f, "u_contrast"},
        {"contrast at the upper bound", contrast, 4.0f, 4.0f, "u_contrast"},
        {"gamma below", gamma, -1.0f, 0.0f, "u_gamma"},
        {"exposure above", exposure, 11.0f, 10.0f, "u_exposure"},
        {"exposure below", exposure, -12.0f, -10.0f, "u_exposure"},
        {"saturation below", saturation, -0.5f, 0.0f, "u_saturation"},
        {"saturation inside", saturation, 1.5f, 1.5f, "u_saturation"},
        {"hue past a turn", hue, 450.0f, 1.5707964f, "u_hueAdjust"},
        {"hue negative keeps its sign", hue, -90.0f, -1.5707964f, "u_hueAdjust"},
        {"hue whole turns", hue, -720.0f, 0.0f, "u_hueAdjust"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SingleFloatParamFilter* filter = c.make(c.given);
        EXPECT_FLOAT_EQ(filter->getParameter(), c.stored);
        // Checked before any sprite is involved, so the state can only come from the factory.
        ASSERT_NE(filter->getGLProgramState(), nullptr) << "create(value) builds";
        FilteredSpriteWithOne* sprite = spriteOfSize(10, 10);
        // Attaching does two things the next checks rely on: it installs the filter's state on the
        // sprite and writes the stored value into the uniform.
        sprite->setFilter(filter);
        EXPECT_EQ(sprite->getGLProgramState(), filter->getGLProgramState());
        const UniformValue* value = uniformOf(filter, c.uniform);
        ASSERT_NE(value, nullptr);
        EXPECT_FLOAT_EQ(value->getFloat(), c.stored);
    }
}

TEST_F(FilterTest, DefaultsBeforeAnySetter)
{
    // Temporaries built by the plain constructor, not by `create`, so the values read are those of
    // the member initialisation with no setter in between.
    EXPECT_FLOAT_EQ(BrightnessFilter().getParameter(), 0.0f);
    EXPECT_FLOAT_EQ(ContrastFilter().getParameter(), 1.0f);
    EXPECT_FLOAT_EQ(GammaFilter().getParameter(), 1.0f);
    EXPECT_FLOAT_EQ(SaturationFilter().getParameter(), 1.0f);
    EXPECT_FLOAT_EQ(HBlurFilter().getRadius(), 0.1f);
    // The blur's radius is kept apart from the inherited single parameter: the one starts at 0.1,
    // the other at 0.
    EXPECT_FLOAT_EQ(HBlurFilter().getParameter(), 0.0f);
    // Copied into a local because the temporary filter is gone at the end of the statement.
    const Color4F gray = GrayFilter().getWeights();
    EXPECT_FLOAT_EQ(gray.r, 0.299f);
    EXPECT_FLOAT_EQ(gray.g, 0.587f);
    EXPECT_FLOAT_EQ(gray.b, 0.114f);
    EXPECT_FLOAT_EQ(gray.a, 0.0f);
    EXPECT_EQ(ZoomBlurFilter().getCenter(), Vec2(0.5f, 0.5f));
    EXPECT_FLOAT_EQ(ZoomBlurFilter().getBlurSize(), 1.0f);
    EXPECT_FLOAT_EQ(RGBFilter().getRedAdj(), 1.0f);

    // Fresh filters hold nothing; draw changes nothing.
    Filter* fresh[] = {new GrayFilter(), new MaskFilter(), new CustomFilter(), new Filter()};
    // Objects made with `new` start with one reference that belongs to the test, hence the
    // `release` at the end of each pass. `draw` runs before any program exists, so it must cope
    // with having none.
    for (Filter* filter : fresh) {
        filter->draw();
        EXPECT_EQ(filter->getProgram(), nullptr);
        EXPECT_EQ(filter->getGLProgramState(), nullptr);
        filter->release();
    }
}

// Each case looks at one uniform, so a filter with several gets several rows, such as the two for
// haze. The filter is made anew for each row and attached to a sprite of the row's size, since
// some uniforms depend on that size.
TEST_F(FilterTest, SeveralValueFiltersWriteTheirUniformsWhenAttached)
{
    struct Case
    {
        const char* what;
        std::function<Filter*()> make;
        Size spriteSize;
        const char* uniform;
        UniformValue::Type type;
        // Wide enough for every type in the table. Components that the uniform's type does not use
        // are expected to be 0.
        Vec4 expected;
    };
    // Motion blur of 2 at 90 degrees on a 200x100 sprite steps 2 / 200 = 0.01 along y; divided by
    // the height it would be 0.02. Sharpen with amount 2 on 100x50 gives 2 / 100 = 0.02 for the
    // width and 2 / 50 = 0.04 for the height, whereas the form with two explicit factors keeps its
    // 0.6. Haze brings 0.8 and -0.7 back to 0.5 and -0.5. The drop shadow writes 480x320 though
    // its sprite is 33x44.
    const Case cases[] = {
        {"grey weights in order", [] { return GrayFilter::create(0.2f, 0.3f, 0.4f, 0.5f); }, Size(8, 8),
         "u_grayParam", UniformValue::Type::VEC4, Vec4(0.2f, 0.3f, 0.4f, 0.5f)},
        {"haze clamped", [] { return HazeFilter::create(0.8f, -0.7f); }, Size(8, 8), "u_hazeDistance",
         UniformValue::Type::FLOAT, Vec4(0.5f, 0, 0, 0)},
        {"haze slope clamped", [] { return HazeFilter::create(0.8f, -0.7f); }, Size(8, 8), "u_slope",
         UniformValue::Type::FLOAT, Vec4(-0.5f, 0, 0, 0)},
        {"rgb factors", [] { return RGBFilter::create(0.1f, 0.2f, 0.3f); }, Size(8, 8), "u_greenAdj",
         UniformValue::Type::FLOAT, Vec4(0.2f, 0, 0, 0)},
        {"zoom centre", [] { return ZoomBlurFilter::create(2, 0.25f, 0.75f); }, Size(8, 8), "u_blurCenter",
         UniformValue::Type::VEC2, Vec4(0.25f, 0.75f, 0, 0)},
        {"motion step over the width only", [] { return MotionBlurFilter::create(2, 90); }, Size(200, 100),
         "u_directionalTexelStep", UniformValue::Type::VEC2, Vec4(0.0f, 0.01f, 0, 0)},
        {"motion blur size never negative", [] { return MotionBlurFilter::create(-3, 0); }, Size(200, 100),
         "u_directionalTexelStep", UniformValue::Type::VEC2, Vec4(0, 0, 0, 0)},
        {"sharpen width from the amount", [] { return SharpenFilter::create(1.0f, 2); }, Size(100, 50),
         "u_widthFactor", UniformValue::Type::FLOAT, Vec4(0.02f, 0, 0, 0)},
        {"sharpen height from the amount", [] { return SharpenFilter::create(1.0f, 2); }, Size(100, 50),
         "u_heightFactor", UniformValue::Type::FLOAT, Vec4(0.04f, 0, 0, 0)},
        {"sharpen amount 0 keeps the factors", [] { return SharpenFilter::create(1.0f, 0.3f, 0.6f); },
         Size(100, 50), "u_heightFactor", UniformValue::Type::FLOAT, Vec4(0.6f, 0, 0, 0)},
        {"drop shadow's fixed resolution", [] { return DropShadowFilter::create(7); }, Size(33, 44),
         "u_resolution", UniformValue::Type::VEC2, Vec4(480, 320, 0, 0)},
        {"gaussian resolution", [] { return GaussianHBlurFilter::create(0.5f); }, Size(8, 8), "u_resolution",
         UniformValue::Type::FLOAT, Vec4(1024, 0, 0, 0)},
        {"gaussian radius", [] { return GaussianVBlurFilter::create(0.5f); }, Size(8, 8), "u_radius",
         UniformValue::Type::FLOAT, Vec4(0.5f, 0, 0, 0)},
        {"blur radius", [] { return VBlurFilter::create(0.3f); }, Size(8, 8), "u_radius",
         UniformValue::Type::FLOAT, Vec4(0.3f, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Filter* filter = c.make();
        FilteredSpriteWithOne* sprite = spriteOfSize(c.spriteSize.width, c.spriteSize.height);
        // The uniforms are computed here, from the sprite's content size at this moment.
        sprite->setFilter(filter);
        ASSERT_NE(filter->getGLProgramState(), nullptr);
        EXPECT_EQ(sprite->getGLProgramState(), filter->getGLProgramState());
        const UniformValue* value = uniformOf(filter, c.uniform);
        ASSERT_NE(value, nullptr);
        // The type is settled before the value is read as four components; a float and a vector
        // with the same x would otherwise look alike.
        ASSERT_EQ(value->getType(), c.type);
        const Vec4 got = value->getVec4();
        // A tolerance, not an exact match: the cosine of 90 degrees need not come out as exactly 0
        // in floating point, and the motion blur row expects 0 for x.
        EXPECT_NEAR(got.x, c.expected.x, 1e-6);
        EXPECT_NEAR(got.y, c.expected.y, 1e-6);
        EXPECT_NEAR(got.z, c.expected.z, 1e-6);
        EXPECT_NEAR(got.w, c.expected.w, 1e-6);
    }
}

// Setters change the filter's own copy; `initSprite` is the step that carries it into the program
// state. `setFilter` runs that step once on attaching, which is how 0.25 got there. A caller who
// changes a value on an attached filter has to run `initSprite` again to see it.
TEST_F(FilterTest, ValuesReachTheStateOnlyWhenInitSpriteRuns)
{
    BrightnessFilter* filter = BrightnessFilter::create(0.25f);
    FilteredSpriteWithOne* sprite = spriteOfSize(4, 4);
    sprite->setFilter(filter);
    // Kept to prove by pointer that neither the setter nor `ensureProgram` replaces a program that
    // is already there.
    GLProgram* program = filter->getProgram();
    filter->setParameter(0.75f);
    EXPECT_FLOAT_EQ(uniformOf(filter, "u_brightness")->getFloat(), 0.25f) << "not before initSprite";
    filter->ensureProgram();
    EXPECT_EQ(filter->getProgram(), program) << "never rebuilt";
    filter->initSprite(sprite);
    EXPECT_FLOAT_EQ(uniformOf(filter, "u_brightness")->getFloat(), 0.75f);

    // Factories that do not build, attached: the Gaussian blurs stay without
    // a program; the filters that build in initSprite get one.
    GaussianHBlurFilter* gaussian = GaussianHBlurFilter::create();
    // The brightness filter loses its place on the sprite here but can still be read below: the
    // reference from `create` lasts until the autorelease pool is drained, and no frame runs in
    // this test.
    sprite->setFilter(gaussian);
    EXPECT_EQ(gaussian->getGLProgramState(), nullptr);
    EXPECT_FLOAT_EQ(gaussian->getResolution(), 1024.0f);
    EXPECT_EQ(sprite->getGLProgramState(), filter->getGLProgramState()) << "the last installed state stays";
    TestFilter* test = TestFilter::create(3);
    EXPECT_EQ(test->getGLProgramState(), nullptr);
    // Unlike the Gaussian blur above, this filter builds its missing program while being attached,
    // so the state that was null a line earlier now exists.
    sprite->setFilter(test);
    EXPECT_NE(test->getGLProgramState(), nullptr);
}

TEST_F(FilterTest, FiltersOfOneKindShareOneProgramBuiltOnce)
{
    // The cache keeps a program for the process: each run of the test has a key of its own.
    static int runs = 0;
    // Set before the two constructors below, since each of them copies the key.
    CountingBrightnessFilter::programKey = "ccFilterShader_brightness_counted" + std::to_string(++runs);
    CountingBrightnessFilter::created = 0;
    auto* first = new CountingBrightnessFilter();
    auto* second = new CountingBrightnessFilter();
    // These setters are what build: the constructors give the filters their key only after the
    // base class is constructed. The first call finds nothing under the key, builds and caches;
    // the second finds the cached program, so the count is 1 for two filters.
    first->setParameter(0.1f);
    second->setParameter(0.2f);
    EXPECT_EQ(CountingBrightnessFilter::created, 1);
    ASSERT_NE(first->getProgram(), nullptr);
    EXPECT_EQ(first->getProgram(), second->getProgram());
    EXPECT_EQ(GLProgramCache::getInstance()->getGLProgram(CountingBrightnessFilter::programKey),
              first->getProgram());
    // The filters came from `new`, so the test gives up its own references.
    first->release();
    second->release();

    // The catalogue's own key: every brightness filter shares the cached program.
    EXPECT_EQ(BrightnessFilter::create(0.1f)->getProgram(), BrightnessFilter::create(0.3f)->getProgram());
    EXPECT_EQ(GLProgramCache::getInstance()->getGLProgram("ccFilterShader_brightness"),
              BrightnessFilter::create(0.5f)->getProgram());

    // The bases have no program: setParameter holds no state.
    auto* base = new SingleFloatParamFilter();
    base->setParameter(1);
    EXPECT_EQ(base->getGLProgramState(), nullptr);
    base->release();
}

// The keys are shared names in a cache for the whole process. Two kinds with the same key would
// get each other's shader, so each kind's key is pinned here as text.
TEST_F(FilterTest, ProgramKeysOfTheCatalogue)
{
    struct Case
    {
        std::function<Filter*()> make;
        const char* key;
    };
    const Case cases[] = {
        {[] { return GrayFilter::create(); }, "ccFilterShader_gray"},
        {[] { return HBlurFilter::create(); }, "ccFilterShader_hblur"},
        {[] { return VBlurFilter::create(); }, "ccFilterShader_vblur"},
        {[] { return GaussianHBlurFilter::create(); }, "ccFilterShader_gaussian_hblur"},
        {[] { return GaussianVBlurFilter::create(); }, "ccFilterShader_gaussian_vblur"},
        {[] { return ZoomBlurFilter::create(); }, "ccFilterShader_zoom_blur"},
        {[] { return MotionBlurFilter::create(); }, "ccFilterShader_motion_blur"},
        {[] { return SharpenFilter::create(); }, "ccFilterShader_sharpen"},
        {[] { return RGBFilter::create(); }, "ccFilterShader_rgb"},
        {[] { return BrightnessFilter::create(); }, "ccFilterShader_brightness"},
        {[] { return ExposureFilter::create(); }, "ccFilterShader_exposure"},
        {[] { return ContrastFilter::create(); }, "ccFilterShader_contrast"},
        {[] { return DropShadowFilter::create(); }, "ccFilterShader_drop_shadow"},
        {[] { return GammaFilter::create(); }, "ccFilterShader_gamma"},
        {[] { return HazeFilter::create(); }, "ccFilterShader_haze"},
        {[] { return HueFilter::create(); }, "ccFilterShader_hue"},
        {[] { return SaturationFilter::create(); }, "ccFilterShader_saturation"},
        {[] { return SepiaFilter::create(); }, "ccFilterShader_sepia"},
        {[] { return TestFilter::create(); }, "ccFilterShader_test"},
        {[] { return MaskFilter::create(); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        Filter* filter = c.make();
        EXPECT_EQ(filter->getProgramKey(), c.key);
        // Called for every kind because some factories without arguments do not build; where a
        // program exists already, this leaves it alone.
        filter->ensureProgram();
        // Tests the first character, so the mask filter's empty key takes the other branch: it has
        // no program even after being asked for one.
        if (*c.key) {
            ASSERT_NE(filter->getProgram(), nullptr);
            // The same pointer from the cache shows that the program was stored under this key and
            // not built for the filter alone.
            EXPECT_EQ(GLProgramCache::getInstance()->getGLProgram(c.key), filter->getProgram());
        } else {
            EXPECT_EQ(filter->getProgram(), nullptr);
        }
    }
}

// --- CustomFilter -------------------------------------------------------------------------------

class CustomFilterTest : public EngineTest
{
protected:
    std::string fragment(const std::string& name)
    {
        // Returns the path of the written file, which the tests splice into the JSON.
        // `CC_Texture0` is not declared in the text because cocos2d adds its built-in uniforms to
        // shader sources itself.
        return dir.write(name, "varying mediump vec2 v_texCoord;\nuniform float u_amount;\nuniform vec4 u_tint;\n"
                               "void main() { gl_FragColor = texture2D(CC_Texture0, v_texCoord) * u_tint * "
                               "u_amount; }\n");
    }
    // The test framework makes a new fixture for each test, so each one starts with a directory
    // object of its own.
    TempDir dir;
};

TEST_F(CustomFilterTest, NumbersAndArraysBecomeUniformsInDocumentOrder)
{
    const std::string frag = fragment("tint.fsh");
    // A number becomes a float uniform, also when written as an integer, and arrays of two, three
    // or four numbers become vectors of that length. Arrays of one or five numbers and the boolean
    // are skipped. Member names are matched with their case, so `Vert` names no vertex file.
    CustomFilter* filter = CustomFilter::create(R"({"frag": ")" + frag +
                                                R"(", "u_amount": 0.5, "u_tint": [1, 0.5, 0.2, 1],)"
                                                R"( "u_three": 3, "u_pair": [1, 2], "u_trio": [1, 2, 3],)"
                                                R"( "u_five": [1, 2, 3, 4, 5], "u_one": [1], "Vert": "x.vsh",)"
                                                R"( "u_flag": true, "u_twice": 1, "u_twice": 2})");
    ASSERT_NE(filter->getProgram(), nullptr);
    EXPECT_EQ(filter->getFragFile(), frag);
    EXPECT_EQ(filter->getVertFile(), "");
    EXPECT_EQ(filter->getProgramKey(), "") << "no key: not cached";

    FilteredSpriteWithOne* sprite = spriteOfSize(4, 4);
    // Writes the parsed values. The state keeps them by name: `u_three`, `u_pair` and others can
    // be read back although the shader declares only `u_amount` and `u_tint`.
    sprite->setFilter(filter);
    GLProgramState* state = filter->getGLProgramState();
    EXPECT_FLOAT_EQ(state->getUniformValue("u_amount")->getFloat(), 0.5f);
    EXPECT_EQ(state->getUniformValue("u_tint")->getType(), UniformValue::Type::VEC4);
    EXPECT_EQ(state->getUniformValue("u_tint")->getVec4(), Vec4(1, 0.5f, 0.2f, 1));
    EXPECT_EQ(state->getUniformValue("u_three")->getType(), UniformValue::Type::FLOAT);
    EXPECT_FLOAT_EQ(state->getUniformValue("u_three")->getFloat(), 3.0f);
    EXPECT_EQ(state->getUniformValue("u_pair")->getVec2(), Vec2(1, 2));
    EXPECT_EQ(state->getUniformValue("u_trio")->getVec3(), Vec3(1, 2, 3));
    EXPECT_FLOAT_EQ(state->getUniformValue("u_twice")->getFloat(), 2.0f) << "the later member wins";
    // `frag` is in the list because members that configure the program are not also uniforms.
    for (const char* ignored : {"u_five", "u_one", "Vert", "u_flag", "frag"})
        EXPECT_EQ(state->getUniformValue(ignored), nullptr) << ignored;
}

TEST_F(CustomFilterTest, OneShaderNameSharesTheFirstProgram)
{
    // The program cache is shared by the whole process, so the fixture's address goes into the
    // name to keep it apart from other cached names.
    const std::string name = "custom_filter_shared_" + std::to_string(reinterpret_cast<uintptr_t>(this));
    CustomFilter* first = CustomFilter::create(R"({"shaderName": ")" + name + R"(", "frag": ")" +
                                               fragment("a.fsh") + R"("})");
    // Points to a file that was never written. The filter can only get a program by finding the
    // shared name in the cache before it tries to load anything.
    CustomFilter* second = CustomFilter::create(R"({"shaderName": ")" + name + R"(", "frag": ")" +
                                                dir.file("missing.fsh") + R"("})");
    ASSERT_NE(first->getProgram(), nullptr);
    EXPECT_EQ(second->getProgram(), first->getProgram()) << "the second file is never read";
    EXPECT_EQ(GLProgramCache::getInstance()->getGLProgram(name), first->getProgram());

    // The key is the filter's own copy: a later parse leaves it, a new one replaces it.
    first->setParameter(R"({"u_x": 1})");
    EXPECT_EQ(first->getProgramKey(), name);
    // Renaming changes only the key the filter reports. The program cached under the old name is
    // still there, which the last check looks up.
    first->setParameter(R"({"shaderName": "other"})");
    EXPECT_EQ(first->getProgramKey(), "other");
    EXPECT_EQ(GLProgramCache::getInstance()->getGLProgram(name), second->getProgram()) << "no rebuild";
}

TEST_F(CustomFilterTest, MalformedTextLeavesNoProgramAndNoUniforms)
{
    const std::string frag = fragment("b.fsh");
    struct Case
    {
        const char* what;
        std::string text;
    };
    // The truncated text holds a complete `frag` member and lacks only the closing brace. Nothing
    // may be taken from it all the same: the fragment name stays empty, so names are read only
    // after the whole text has parsed.
    const Case cases[] = {
        {"truncated", R"({"frag": ")" + frag + R"(", "u_amount": 0.5)"},
        {"empty", ""},
        {"not json", "frag = tint.fsh"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CustomFilter* filter = CustomFilter::create(c.text);
        EXPECT_EQ(filter->getProgram(), nullptr);
        EXPECT_EQ(filter->getFragFile(), "");
        FilteredSpriteWithOne* sprite = spriteOfSize(4, 4);
        // The sprite has a state of its own before any filter; a filter without a program must
        // leave it installed, or the sprite would have nothing to draw with.
        const GLProgramState* before = sprite->getGLProgramState();
        sprite->setFilter(filter);
        EXPECT_EQ(sprite->getGLProgramState(), before);
    }

    // A good parse, then a bad one: names and program stay, the uniforms go.
    CustomFilter* filter = CustomFilter::create(R"({"frag": ")" + frag + R"(", "u_amount": 0.5})");
    GLProgram* program = filter->getProgram();
    ASSERT_NE(program, nullptr);
    // This filter's uniforms do not depend on the sprite, so null is enough to write 0.5 into the
    // state.
    filter->initSprite(nullptr);
    filter->setParameter(R"({"u_amount": 0.9})");
    // The failed parse throws away the document that held 0.9. Had it been kept, the next
    // `initSprite` would write 0.9; as it is empty, the state still shows the 0.5 from before.
    filter->setParameter("{");
    EXPECT_EQ(filter->getFragFile(), frag);
    EXPECT_EQ(filter->getProgram(), program);
    filter->initSprite(nullptr);
    const UniformValue* amount = filter->getGLProgramState()->getUniformValue("u_amount");
    ASSERT_NE(amount, nullptr);
    EXPECT_FLOAT_EQ(amount->getFloat(), 0.5f) << "the emptied document writes nothing";

    // A root that is not an object names nothing but still builds from the last names.
    CustomFilter* array = CustomFilter::create("[1, 2]");
    EXPECT_EQ(array->getFragFile(), "");
}
