// A script puts a skeleton animation into the running scene; the director's
// frames move it on, draw it on the EGL context and call its Lua handlers.

#include "engine/base/ScriptSupport.h"
#include "lua.hpp"
#include "bindings/ModuleEntries.h"
#include "script/LuaEngine.h"
#include "support/GLFixture.h"
#include "support/SkeletonFixture.h"

namespace {

class SpineScenePixelTest : public GLTest
{
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        engine = cocos2d::LuaEngine::getInstance();
        cocos2d::ScriptEngineManager::getInstance()->setScriptEngine(engine);
        L = engine->getLuaStack()->getLuaState();
        lua_module_register_spine(L);
    }

    std::string script(const std::string& code)
    {
        lua_settop(L, 0);
        if (luaL_dostring(L, code.c_str()) != 0)
            return std::string("error: ") + lua_tostring(L, -1);
        std::string result = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
        lua_settop(L, 0);
        return result;
    }

    cocos2d::LuaEngine* engine = nullptr;
    lua_State* L = nullptr;
    TempDir dir;
    SkeletonFixture files{dir};
};

TEST_F(SpineScenePixelTest, ScriptedSkeletonIsAnimatedDrawnAndHeard)
{
    ASSERT_EQ(script("local hero = sp.SkeletonAnimation:create('" + files.skeleton + "', '" + files.atlas + "') "
                     "heard = {} "
                     "hero:registerSpineEventHandler(function(e) heard[#heard + 1] = e.type .. e.loopCount end, 2) "
                     "hero:setAnimation(0, 'walk', false) "
                     "cc.Director:getInstance():getRunningScene():addChild(hero)"),
              "");
    frame(0.25f); // the scene's first update starts the walk
    frame(0.25f);
    // Half a second in: the arm points up from the red body.
    EXPECT_TRUE(colorNear(cocos2d::Color4B(0, 255, 0, 255), pixel(32, 40)));
    EXPECT_TRUE(colorNear(cocos2d::Color4B(255, 0, 0, 255), pixel(32, 24)));
    EXPECT_TRUE(colorNear(cocos2d::Color4B(0, 0, 0, 255), pixel(47, 24)));
    EXPECT_EQ(script("return table.concat(heard, ',')"), "");
    frame(0.5f);
    EXPECT_EQ(script("return table.concat(heard, ',')"), "complete1");
    EXPECT_TRUE(colorNear(cocos2d::Color4B(0, 255, 0, 255), pixel(47, 24))) << "the arm is back level";
    script("heard = nil");
}

} // namespace
