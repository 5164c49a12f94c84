// The math globals on the table forms of matrices and vectors, and the
// table cc.utils: child search and screen capture (on the EGL fixture's
// context, and in a child process without GL).

#include <filesystem>
#include <string>
#include <vector>

#include "ManualFixtureCalls.h"
#include "engine/platform/GLContext.h"
#include "engine/platform/Image.h"
#include "support/TempDir.h"
#include "support/WithoutGL.h"

using namespace cocos2d;

namespace bindingtest {
namespace {

// Feeds plain Lua tables to the global matrix and vector functions and compares the returned
// tables as text, then exercises cc.utils. A screen capture answers later, through the Lua
// function record: frame lets the next frame pass, and calls returns what record has heard since
// it was last asked. The capture test with GL needs a ready context, while the one without GL
// drives its fixture by hand in a separate process.
class MathUtilsGlobalsTest : public ManualCallsTest
{
};

TEST_F(MathUtilsGlobalsTest, MathGlobalsOnTableForms)
{
    // A matrix is 16 numbers, column by column, so a translation sits in entries 13 to 15.
    run("I = {1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1} "
        "T = {1,0,0,0, 0,1,0,0, 0,0,1,0, 5,6,7,1} "    // translation (5, 6, 7)
        "S = {2,0,0,0, 0,3,0,0, 0,0,4,0, 0,0,0,1}");   // scale (2, 3, 4)
    struct Row
    {
        const char* code;
        // An empty string stands for a call that returns no value, which is how these functions
        // answer arguments they cannot use.
        const char* result;
    };
    // The right-hand matrix applies first: T times S keeps the translation 5, 6, 7, while S times
    // T scales it to 5*2, 6*3, 7*4 = 10, 18, 28. Decomposing fills in only the parts for which a
    // table was passed, nil skipping one. The quarter turn about z gives a quaternion with z and w
    // both sin 45° = 0.707107. Swapping the operands of a cross product flips its sign.
    const std::vector<Row> rows = {
        {"return mat4_getInversed(I)", "{1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1}"},
        {"return mat4_getInversed(T)", "{1,0,0,0,0,1,0,0,0,0,1,0,-5,-6,-7,1}"},
        {"return mat4_getInversed({1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0})", ""},
        {"return mat4_multiply(T, S)", "{2,0,0,0,0,3,0,0,0,0,4,0,5,6,7,1}"},
        {"return mat4_multiply(S, T)", "{2,0,0,0,0,3,0,0,0,0,4,0,10,18,28,1}"},
        {"return mat4_multiply(S)", ""},
        {"return mat4_transformVector(T, {x=1,y=1,z=1,w=1}, {x=0,y=0,z=0,w=0})", "{w=1,x=6,y=7,z=8}"},
        {"return mat4_transformVector(S, 1, 1, 1, 0, {x=0,y=0,z=0})", "{x=2,y=3,z=4}"},
        {"return mat4_transformVector(S, 1, 1, 1, 0)", ""},
        {"return mat4_decompose(mat4_multiply(T, S), {x=0,y=0,z=0}, nil, {x=0,y=0,z=0})",
         "{scale={x=2,y=3,z=4},translation={x=5,y=6,z=7}}"},
        {"return mat4_decompose(T, nil, {x=0,y=0,z=0,w=1}, nil)", "{rotation={w=1,x=0,y=0,z=0}}"},
        {"return mat4_decompose({0,1,0,0, -1,0,0,0, 0,0,1,0, 0,0,0,1}, nil, {x=0,y=0,z=0,w=1}).rotation",
         "{w=0.707107,x=0,y=0,z=0.707107}"},
        {"return mat4_decompose(T)", ""},
        {"return mat4_decompose(T, 'big')", ""},
        {"return vec3_cross({x=1,y=0,z=0}, {x=0,y=1,z=0})", "{x=0,y=0,z=1}"},
        {"return vec3_cross({x=0,y=1,z=0}, {x=1,y=0,z=0}, {x=9,y=9,z=9})", "{x=0,y=0,z=-1}"},
        {"return vec3_cross({x=1,y=0,z=0})", ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(run(row.code), row.result) << row.code;
}

TEST_F(MathUtilsGlobalsTest, FindChildrenAnswersAnArrayOfTheMatches)
{
    Node* node = newNode("node");
    // Two of the three children share a name, so a search that stops at the first match would give
    // 1.
    for (const char* name : {"a", "b", "a"}) {
        Node* child = Node::create();
        child->setName(name);
        node->addChild(child);
    }
    EXPECT_EQ(run("local found = cc.utils:findChildren(node, 'a') return #found, tolua.type(found[1])"),
              "2, \"cc.Node\"");
    // No match gives an empty table, not nil, and a nil node below gives the same, so a caller can
    // loop over the result unchecked.
    EXPECT_EQ(run("return cc.utils:findChildren(node, 'zzz')"), "{}");
    EXPECT_EQ(run("return cc.utils:findChildren(nil, 'a')"), "{}");
}

// The handler hears (true, path) after the next frame, when the PNG is on disk.
TEST_F(MathUtilsGlobalsTest, CaptureScreenWritesAPngAfterTheNextFrame)
{
    ASSERT_NE(HeadlessGLContext::shared(), nullptr) << HeadlessGLContext::failureReason();
    ASSERT_TRUE(view->isOpenGLReady());
    TempDir dir;
    const std::string path = dir.file("shot.png");
    run("cc.utils:captureScreen(record, '" + path + "')");
    // Nothing has been heard yet: the call only asks for the capture, and the work waits for the
    // frame.
    EXPECT_EQ(calls(), Calls{});
    frame();
    EXPECT_EQ(calls(), Calls{"true, \"" + path + "\""});
    ASSERT_TRUE(std::filesystem::exists(path));
    // Loading the file back proves that it is a complete picture, and its size must be that of the
    // frame target.
    Image* image = new Image();
    EXPECT_TRUE(image->initWithImageFile(path));
    EXPECT_EQ(image->getWidth(), static_cast<int>(view->getFrameTargetWidth()));
    EXPECT_EQ(image->getHeight(), static_cast<int>(view->getFrameTargetHeight()));
    image->release();
    frame();
    EXPECT_EQ(calls(), Calls{}); // once only
}

// Run again in a child process with ORVANE_GL=none.
TEST(MathUtilsWithoutGLTest, CaptureScreenCallsBackWithFalse)
{
    // Outside the process without GL there is nothing more to check, and the test ends here.
    if (!runningWithoutGL("MathUtilsWithoutGLTest.*"))
        return;
    // TEST_F would run SetUp before the check above, so the fixture is built by hand after it. The
    // using lines make the protected SetUp and TearDown callable, and TestBody must be defined
    // because it is pure virtual in the test base class.
    class WithoutGL : public ManualCallsTest
    {
    public:
        using ManualCallsTest::SetUp;
        using ManualCallsTest::TearDown;
        void TestBody() override
        {
            ASSERT_FALSE(view->isOpenGLReady());
            TempDir dir;
            const std::string path = dir.file("shot.png");
            run("cc.utils:captureScreen(record, '" + path + "')");
            frame();
            EXPECT_EQ(calls(), Calls{"false, \"" + path + "\""});
            EXPECT_FALSE(std::filesystem::exists(path));
        }
    } test;
    // A failed ASSERT only returns from TestBody, so TearDown still runs.
    test.SetUp();
    test.TestBody();
    test.TearDown();
}

} // namespace
} // namespace bindingtest
