// The filters module from Lua: classes and their bases, the silent form
// (wrong counts and types give nothing and raise nothing), void methods
// returning nothing, and what the calls reach in the engine.

#include <string>
#include <utility>
#include <vector>

#include "bindings/BindingFixture.h"
#include "engine/extension/filters/CustomFilter.h"
#include "engine/extension/filters/FilteredSprite.h"
#include "engine/extension/filters/Filters.h"
#include "engine/renderer/Texture2D.h"
#include "support/LogCapture.h"

// Declared at global scope, since the same declaration inside bindingtest would name a different
// function and fail to link.
int lua_filters_register_all(lua_State* L);

using namespace cocos2d;
using namespace cocos2d::extension;

namespace bindingtest {
namespace {

// Exercises the filter classes through short Lua snippets, whose results are compared as printed
// text, and then looks at the engine objects behind the Lua globals to see what a call really
// changed. SetUp registers the module and provides a small texture; setGlobal creates the objects,
// expectAll runs the snippets, and global fetches the C++ object for a name. Snippets in one test
// share a Lua state, so their order matters wherever they set something.
class FilterBindingTest : public BindingTest
{
protected:
    void SetUp() override
    {
        BindingTest::SetUp();
        lua_pushvalue(L, LUA_GLOBALSINDEX); // registrars run with _G on top, as at start-up
        ASSERT_EQ(lua_filters_register_all(L), 1);
        // Drops the globals table pushed above and whatever the registrar left, so tests start on
        // an empty stack.
        lua_settop(L, 0);
        auto* texture = new Texture2D();
        // Hands the reference from new to the autorelease pool, so nothing here has to release it.
        texture->autorelease();
        // 2 x 2 pixels at 4 bytes each make the 16 bytes that initWithData is told about.
        const unsigned char pixels[4 * 4] = {};
        ASSERT_TRUE(texture->initWithData(pixels, sizeof pixels, Texture2D::PixelFormat::RGBA8888, 2, 2, Size(2, 2)));
        share("texture", texture, "cc.Texture2D");
    }

    void expectAll(const std::vector<std::pair<std::string, std::string>>& cases)
    {
        // The check doesn't stop at a mismatch: later rows still run, and the snippet printed with
        // the failure tells which one it was.
        for (const auto& [code, expected] : cases)
            EXPECT_EQ(run(code), expected) << code;
    }

    // The engine object a Lua global holds.
    template <class T>
    T* global(const char* name)
    {
        lua_getglobal(L, name);
        // The cast from the untyped pointer is unchecked, so T must match the class the global was
        // made with. A global that holds no object gives null, and the callers use the result
        // without testing it.
        T* object = static_cast<T*>(tolua_tousertype(L, -1, nullptr));
        // Leaves the stack as it was found; the global itself still refers to the object.
        lua_pop(L, 1);
        return object;
    }

    // Runs a chunk that may set several globals but records just the one name given; the caller
    // adds the others to globals itself. A Lua error ends this helper and marks the test failed,
    // yet the calling test carries on.
    void setGlobal(const char* code, const char* name)
    {
        ASSERT_EQ(luaL_dostring(L, code), 0) << lua_tostring(L, -1);
        globals.emplace_back(name);
        lua_settop(L, 0);
    }
};

TEST_F(FilterBindingTest, ClassesAndTheirBases)
{
    // The comparison of setParameter shows that the derived class uses its base's function and has
    // none of its own. The last row uses rawget because ordinary indexing would also find
    // functions inherited from a base.
    expectAll({
        {"return tolua.type(cc.BrightnessFilter:create(0.5))", "\"cc.BrightnessFilter\""},
        {"return tolua.type(cc.GaussianVBlurFilter:new())", "\"cc.GaussianVBlurFilter\""},
        {"return cc.HBlurFilter.setParameter == cc.BlurBaseFilter.setParameter", "true"},
        {"return cc.BrightnessFilter:create(0.5):getProgram() ~= nil, cc.GrayFilter:new():getProgram()",
         "true, nil"},
        {"return tolua.type(cc.SepiaFilter:create(1):getGLProgramState())", "\"cc.GLProgramState\""},
        {"return tolua.type(cc.FilteredSpriteWithOne:createWithTexture(texture))", "\"cc.FilteredSpriteWithOne\""},
        {"return tolua.type(cc.FilteredSpriteWithMulti:new())", "\"cc.FilteredSpriteWithMulti\""},
        {"return cc.FilteredSpriteWithOne:createWithTexture(texture):getTexture()", "texture"},
        // No "new" for the two sprite bases, no create for the abstract one.
        {"return rawget(cc.FilteredSprite, 'new'), rawget(cc.FilteredSpriteWithOne, 'new'), "
         "rawget(cc.FilteredSprite, 'create')",
         "nil, nil, nil"},
    });
}

TEST_F(FilterBindingTest, WrongCountsAndTypesGiveNothingAndRaiseNothing)
{
    // This one chunk makes both objects, so s has to be recorded separately below.
    setGlobal("f = cc.BrightnessFilter:create(0.5) s = cc.FilteredSpriteWithOne:createWithTexture(texture)", "f");
    globals.emplace_back("s");
    // select('#') tells no result from a nil result, which would count as 1. A few rows are
    // correct calls, such as f:setParameter(0.3) and s:clearFilter(): void methods give 0 as well,
    // so the count alone doesn't tell acceptance from refusal.
    expectAll({
        {"return select('#', cc.BrightnessFilter:create(1, 2))", "0"},
        {"return select('#', cc.BrightnessFilter:create('x'))", "0"},
        {"return select('#', cc.BrightnessFilter:new(1))", "0"},
        {"return select('#', f:setParameter(0.3))", "0"},
        {"return select('#', f:setParameter())", "0"},
        {"return select('#', f:setParameter({}))", "0"},
        {"return select('#', cc.GrayFilter:create('a', 'b', 'c'))", "0"},
        {"return select('#', cc.GrayFilter:create(1, 2))", "0"},
        {"return select('#', cc.RGBFilter:create(1))", "0"},
        {"return select('#', cc.SharpenFilter:create(1, 2, 3, 4))", "0"},
        {"return select('#', cc.HazeFilter:setParameter(1, 2))", "0"},
        {"return select('#', cc.CustomFilter:create({}))", "0"},
        {"return select('#', cc.FilteredSpriteWithOne:createWithTexture(42))", "0"},
        {"return select('#', cc.FilteredSpriteWithOne:createWithTexture(f))", "0"},
        {"return select('#', cc.FilteredSpriteWithMulti:create(1, 2, 3))", "0"},
        {"return select('#', s:setFilter(s))", "0"},
        {"return select('#', s:setFilters('x'))", "0"},
        {"return select('#', s:getFilter('x'))", "0"},
        {"return select('#', f:initSprite(f))", "0"},
        {"return select('#', cc.Filter.draw(42))", "0"},
        {"return select('#', cc.Filter.getProgram(nil))", "0"},
        {"return select('#', s:clearFilter())", "0"},
    });
    // Created with 0.5 and set once to 0.3, the filter would show another value if the calls with
    // no argument or a table had got through.
    EXPECT_FLOAT_EQ(global<BrightnessFilter>("f")->getParameter(), 0.3f) << "only the good call reached it";
}

TEST_F(FilterBindingTest, ArgumentFormsReachTheEngine)
{
    // Several values lie outside the accepted range on purpose, to show what the engine keeps: 0.8
    // and -0.7 for haze, -1 for the blur size, 450 for the hue.
    setGlobal("g3 = cc.GrayFilter:create(0.3, 0.6, 0.1) "
              "gt = cc.GrayFilter:create({r = 1}) "
              "g4 = cc.GrayFilter:new() g4:setParameter(0.2, 0.3, 0.4, 0.5) "
              "hz = cc.HazeFilter:create(0.8, -0.7) "
              "sh = cc.SharpenFilter:create(1, 2) "
              "sw = cc.SharpenFilter:create(1, 0.25, 0.5) "
              "mb = cc.MotionBlurFilter:create(-1, 30) "
              "hu = cc.HueFilter:create(450) "
              "mk = cc.MaskFilter:createWithSpriteFrameName('mask.png') "
              "mf = cc.MaskFilter:create('frame') mf:setIsSpriteFrame(nil) "
              "cu = cc.CustomFilter:create('{\"frag\": \"x.fsh\"}')",
              "g3");
    // setGlobal has already recorded g3, so these are the other ten names from the chunk.
    for (const char* name : {"gt", "g4", "hz", "sh", "sw", "mb", "hu", "mk", "mf", "cu"})
        globals.emplace_back(name);
    const Color4F g3 = global<GrayFilter>("g3")->getWeights();
    EXPECT_FLOAT_EQ(g3.r, 0.3f);
    EXPECT_FLOAT_EQ(g3.g, 0.6f);
    EXPECT_FLOAT_EQ(g3.b, 0.1f);
    // Three numbers leave the fourth weight at 0; only the four-number form, used for g4, sets it.
    EXPECT_FLOAT_EQ(g3.a, 0.0f);
    const Color4F gt = global<GrayFilter>("gt")->getWeights();
    EXPECT_FLOAT_EQ(gt.r, 1.0f);
    // Keys absent from the table {r = 1} read as 0.
    EXPECT_FLOAT_EQ(gt.g + gt.b + gt.a, 0.0f);
    EXPECT_FLOAT_EQ(global<GrayFilter>("g4")->getWeights().a, 0.5f);
    // The distance 0.8 is held to 0.5, and the slope -0.7 to -0.5.
    EXPECT_FLOAT_EQ(global<HazeFilter>("hz")->getHazeDistance(), 0.5f);
    EXPECT_FLOAT_EQ(global<HazeFilter>("hz")->getSlope(), -0.5f);
    // With two arguments the second is the amount; with three, as for sw, the last is the height
    // factor.
    EXPECT_EQ(global<SharpenFilter>("sh")->getAmount(), 2);
    EXPECT_FLOAT_EQ(global<SharpenFilter>("sw")->getHeightFactor(), 0.5f);
    EXPECT_FLOAT_EQ(global<MotionBlurFilter>("mb")->getBlurSize(), 0.0f);
    EXPECT_FLOAT_EQ(global<MotionBlurFilter>("mb")->getAngle(), 30.0f);
    // 450 degrees is one full turn plus 90, and 90 degrees is pi / 2 radians.
    EXPECT_FLOAT_EQ(global<HueFilter>("hu")->getParameter(), 1.5707964f);
    EXPECT_EQ(global<MaskFilter>("mk")->getMaskName(), "mask.png");
    EXPECT_TRUE(global<MaskFilter>("mk")->isSpriteFrame());
    EXPECT_EQ(global<MaskFilter>("mf")->getMaskName(), "frame");
    // Passing nil to setIsSpriteFrame counts as false, not as a missing argument.
    EXPECT_FALSE(global<MaskFilter>("mf")->isSpriteFrame());
    EXPECT_EQ(global<CustomFilter>("cu")->getFragFile(), "x.fsh");
}

TEST_F(FilterBindingTest, FilterListsOfSprites)
{
    // Created before any list is set, so that it catches the line checked at the end.
    LogCapture log;
    setGlobal("a = cc.BrightnessFilter:create(0.1) b = cc.GrayFilter:create() "
              "one = cc.FilteredSpriteWithOne:createWithTexture(texture) "
              "multi = cc.FilteredSpriteWithMulti:createWithTexture(texture)",
              "a");
    for (const char* name : {"b", "one", "multi"})
        globals.emplace_back(name);
    // Gives the two filters the names that results are printed with. It must follow setGlobal,
    // because a nil key in names would raise an error.
    ASSERT_EQ(luaL_dostring(L, "names[a] = 'a' names[b] = 'b'"), 0);
    // The single-filter sprite ignores the index and isn't changed by setFilters, while the
    // multi-filter one isn't changed by setFilter. Entries that aren't filters, a string or a
    // sprite, are skipped and the rest keep their order. Indexes count from 0, and -1 gives nil.
    expectAll({
        {"one:setFilter(a) return one:getFilter(), one:getFilter(0), one:getFilter(7)", "a, a, a"},
        {"return #one:getFilters()", "1"},
        {"one:setFilters({b}) return one:getFilter()", "a"},
        {"multi:setFilters({a, 'x', b}) return multi:getFilters()", "{a,b}"},
        {"return multi:getFilter(), multi:getFilter(1), multi:getFilter(-1)", "a, b, nil"},
        {"multi:setFilter(a) return #multi:getFilters()", "2"},
        {"multi:setFilters({a, one, b}) return multi:getFilters()", "{a,b}"},
        {"multi:clearFilter() return #multi:getFilters(), multi:getTSRect()", "0, {height=2,width=2,x=0,y=0}"},
        {"multi:setTSRect({x = 1, y = 0, width = 1, height = 2}) return multi:getTSRect().x, multi:getTSTexture()",
         "1, texture"},
        {"return cc.FilteredSpriteWithMulti:new():getTSTexture(), cc.FilteredSpriteWithMulti:new():getTSFrame()",
         "nil, nil"},
        {"one:clearFilter() return one:getFilter(), #one:getFilters()", "nil, 0"},
    });
    // Entries in the message count from 1, unlike getFilter's index: 'x' is the second of {a, 'x',
    // b}.
    EXPECT_TRUE(log.contains("entry 2 is not a filter"));
}

} // namespace
} // namespace bindingtest
