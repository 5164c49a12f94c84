// cc.GLNode and cc.DrawPrimitives on the EGL fixture: a script draws from a
// node's draw handler, which receives the node's transform and flags once
// per frame; the node lives as long as the scene holds it.

#include "BindingFixture.h"

#include "support/GLFixture.h"
#include "engine/2d/DrawPrimitives.h"

namespace {

// Runs Lua snippets against a live scene: SetUp shares the scene with Lua, each test builds nodes
// through run(), renders with frame(), and reads the outcome back as text from run() or as colours
// from pixel(). Values that a handler and a later snippet both need are Lua globals, because every
// run() call is a separate chunk and its locals end with it.
class GLNodeTest : public bindingtest::LuaBindingTest<GLTest>
{
protected:
    void SetUp() override
    {
        LuaBindingTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so without this
        // check the lines below would go on with a half-built fixture.
        ASSERT_FALSE(HasFatalFailure());
        share("scene", scene, "cc.Scene");
        // DrawPrimitives is used through static functions, so it is reset here to keep one test's
        // drawing from showing up in the next.
        cocos2d::DrawPrimitives::reset();
    }
};

TEST_F(GLNodeTest, DrawHandlerGetsTheTransformAndFlagsOncePerFrame)
{
    // The transform arrives as 16 numbers in column order, counted from 1 in Lua, so the
    // translation sits at 13 and 14: a node at (5, 7) gives x = 5 and y = 7, with 1 at index 16.
    run("node = cc.GLNode:create(); node:setPosition(5, 7); scene:addChild(node); calls = {}; "
        "node:registerScriptDrawHandler(function(transform, flags) "
        "  calls[#calls + 1] = {n = #transform, x = transform[13], y = transform[14], w = transform[16], "
        "                       whole = flags == math.floor(flags)} end)");
    frame();
    // run() prints a table with its keys sorted, which is why w and whole come before x although
    // the handler sets x first.
    EXPECT_EQ(run("return #calls, calls[1]"), "1, {n=16,w=1,whole=true,x=5,y=7}");
    frame();
    EXPECT_EQ(run("return #calls"), "2");
    // A second handler replaces the first; after unregistering nothing is called.
    run("second = 0; node:registerScriptDrawHandler(function() second = second + 1 end)");
    frame();
    // The count of the first handler stays at 2 while the second reaches 1, so registering
    // replaces and does not add.
    EXPECT_EQ(run("return #calls, second"), "2, 1");
    run("node:unregisterScriptDrawHandler()");
    frame();
    EXPECT_EQ(run("return #calls, second"), "2, 1");
    // Unregistering ends the calls but leaves the node itself usable from Lua.
    EXPECT_EQ(run("return tolua.type(node), node:getPositionX()"), "\"cc.GLNode\", 5");
}

TEST_F(GLNodeTest, SceneKeepsTheNodeDrawingWithoutLuaReferences)
{
    // The node is a local and its handler captures nothing but globals, so no Lua reference to the
    // node is left once this chunk returns.
    run("count = 0; local node = cc.GLNode:create(); scene:addChild(node); "
        "node:registerScriptDrawHandler(function() count = count + 1 end)");
    // A userdata with a finalizer is finalized in one cycle and freed in a later one, hence two
    // collections.
    run("collectgarbage('collect'); collectgarbage('collect')");
    // Clearing the pool drops the reference that create() left to autorelease, so the scene's own
    // reference is what keeps the node.
    cocos2d::PoolManager::getInstance()->getCurrentPool()->clear();
    frame();
    frame();
    EXPECT_EQ(run("return count"), "2");
    ASSERT_EQ(scene->getChildrenCount(), 1);
    // Removing it from the scene ends it, and its handler with it.
    scene->removeAllChildren();
    frame();
    EXPECT_EQ(run("return count"), "2");
}

TEST_F(GLNodeTest, AnErrorInTheHandlerLeavesTheFrameGoingOn)
{
    // The failing handler counts before it raises, so its calls can be seen. The second node is
    // added later and therefore draws later, which makes after_count the proof that the frame went
    // on past the error.
    run("count = 0; local node = cc.GLNode:create(); scene:addChild(node); "
        "node:registerScriptDrawHandler(function() count = count + 1; error('boom') end); "
        "local after = cc.GLNode:create(); scene:addChild(after); after_count = 0; "
        "after:registerScriptDrawHandler(function() after_count = after_count + 1 end)");
    frame();
    frame();
    // Two frames give 2 for both: the error neither stops the other node nor unregisters the
    // handler that raised it.
    EXPECT_EQ(run("return count, after_count"), "2, 2");
}

TEST_F(GLNodeTest, AHandlerMayRemoveANodeWhoseCommandIsQueued)
{
    // Both nodes have the same z order, so the first one added runs its handler first, while the
    // command of the second is already waiting in the same frame.
    run("second_count = 0; local first = cc.GLNode:create(); scene:addChild(first); "
        "local second = cc.GLNode:create(); scene:addChild(second); "
        "second:registerScriptDrawHandler(function() second_count = second_count + 1 end); "
        "first:registerScriptDrawHandler(function() scene:removeChild(second) end)");
    run("collectgarbage('collect')");
    // With the creation references gone, removeChild in the handler drops the reference the scene
    // was holding, while the queued command still has to run.
    cocos2d::PoolManager::getInstance()->getCurrentPool()->clear();
    frame(); // the second node's command was queued before the first handler removed it
    frame();
    // The single call comes from the first frame, where the queued command still ran; the second
    // frame no longer visits the removed node.
    EXPECT_EQ(run("return second_count"), "1");
    EXPECT_EQ(scene->getChildrenCount(), 1);
}

TEST_F(GLNodeTest, HandlerDrawsPrimitivesAtKnownPixels)
{
    // The rectangle and the polygon bring their own colours, while the point and the line use the
    // current colour set by drawColor4B. The polygon is drawn between that call and the point, so
    // a red point also shows that its blue did not replace the current colour.
    run("local node = cc.GLNode:create(); scene:addChild(node); "
        "node:registerScriptDrawHandler(function() "
        "  cc.DrawPrimitives.drawSolidRect({x = 10, y = 10}, {x = 20, y = 20}, {r = 0, g = 1, b = 0, a = 1}) "
        "  cc.DrawPrimitives.drawColor4B(255, 0, 0, 255) "
        "  cc.DrawPrimitives.drawSolidPoly({{x = 40, y = 30}, {x = 50, y = 30}, {x = 50, y = 40}, {x = 40, y = 40}}, "
        "                                  4, {r = 0, g = 0, b = 1, a = 1}) "
        "  cc.DrawPrimitives.setPointSize(4) "
        "  cc.DrawPrimitives.drawPoint({x = 30, y = 5}) "
        "  cc.DrawPrimitives.drawLine({x = 0, y = 44.5}, {x = 63, y = 44.5}) "
        "end)");
    frame();
    EXPECT_TRUE(colorNear(cocos2d::Color4B(0, 255, 0, 255), pixel(15, 15)));
    EXPECT_TRUE(colorNear(cocos2d::Color4B(0, 0, 255, 255), pixel(45, 35)));
    EXPECT_TRUE(colorNear(cocos2d::Color4B(255, 0, 0, 255), pixel(30, 5)));
    // The line lies at y = 44.5, the centre of pixel row 44, so it does not fall on the border
    // between two rows.
    EXPECT_TRUE(colorNear(cocos2d::Color4B(255, 0, 0, 255), pixel(32, 44)));
    // This pixel lies outside all four shapes and must keep the background colour.
    EXPECT_TRUE(colorNear(cocos2d::Color4B(0, 0, 0, 255), pixel(30, 25)));
    const auto& last = cocos2d::DrawPrimitives::lastCall();
    EXPECT_EQ(last.function, "drawLine");
    ASSERT_EQ(last.vertices.size(), 2u);
    // 44.5 is exact in a float, so the vertex can be compared without a tolerance.
    EXPECT_EQ(last.vertices[1], cocos2d::Vec2(63, 44.5f));
}

TEST_F(GLNodeTest, HandlerUsesModuleGl)
{
    // The clear is confined to a 4 by 4 box starting at (2, 2), that is pixels 2 to 5 on both
    // axes. The handler disables the capability again so that later drawing is not cut to the same
    // box.
    run("local node = cc.GLNode:create(); scene:addChild(node); "
        "node:registerScriptDrawHandler(function() "
        "  gl.enable(0x0C11); gl.scissor(2, 2, 4, 4); gl.clearColor(1, 1, 0, 1); gl.clear(0x4000); "
        "  gl.disable(0x0C11) end)");
    frame();
    EXPECT_TRUE(colorNear(cocos2d::Color4B(255, 255, 0, 255), pixel(3, 3)));
    EXPECT_TRUE(colorNear(cocos2d::Color4B(0, 0, 0, 255), pixel(10, 10)));
}

TEST_F(GLNodeTest, WrongArgumentsRaiseTheClassTexts)
{
    run("node = cc.GLNode:create()");
    struct Case
    {
        const char* code;
        const char* expected;
    };
    // A missing class receiver, a surplus argument and a wrong type share one text per function,
    // while a nil self has its own. Registering nil is refused too, so it is no substitute for
    // unregistering.
    const Case cases[] = {
        {"cc.GLNode.create()", "error: error in function 'create'."},
        {"cc.GLNode:create(1)", "error: error in function 'create'."},
        {"node:registerScriptDrawHandler(5)", "error: error in function 'registerScriptDrawHandler'."},
        {"node:registerScriptDrawHandler(nil)", "error: error in function 'registerScriptDrawHandler'."},
        {"node:unregisterScriptDrawHandler(1)", "error: error in function 'unregisterScriptDrawHandler'."},
        {"node:setShaderProgram(node)", "error: error in function 'setShaderProgram'."},
        {"cc.GLNode.setShaderProgram(nil, nil)", "error: invalid 'self' in function 'setShaderProgram'"},
    };
    for (const Case& c : cases) {
        const std::string result = run(c.code);
        // Just the start of the message is compared, as long as the expected text; a shorter
        // result fails the comparison and does not throw.
        EXPECT_EQ(result.substr(0, std::string(c.expected).size()), c.expected) << c.code << " -> " << result;
    }
    // Unlike a wrong type, nil is a valid program argument and leaves the node without one.
    EXPECT_EQ(run("node:setShaderProgram(nil); return node:getGLProgram()"), "nil");
    EXPECT_EQ(run("node:setShaderProgram(cc.GLProgramCache:getInstance():getGLProgram('ShaderPositionTextureColor')); "
                  "return node:getGLProgram() ~= nil"),
              "true");
}

} // namespace
