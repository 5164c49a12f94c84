// The kmGL-style matrix functions on the director's stacks, and what they do
// to drawing that reads the stacks.
#include <gtest/gtest.h>

#include "support/GLFixture.h"

using namespace cocos2d;

class DirectorMatrixStackTest : public GLTest
{
protected:
    // The chosen matrix mode outlasts a test, and the first test leaves it on projection. The
    // tests push without choosing a mode first, so they rely on modelview being set again here.
    void TearDown() override
    {
        kmGLMatrixMode(KM_GL_MODELVIEW);
        GLTest::TearDown();
    }
};

TEST_F(DirectorMatrixStackTest, PushTransformPopRestoresTheChosenStack)
{
    Mat4 before;
    kmGLGetMatrix(KM_GL_MODELVIEW, &before);
    kmGLPushMatrix();
    kmGLTranslatef(10, 20, 0);
    kmGLScalef(2, 2, 1);
    Mat4 moved;
    kmGLGetMatrix(KM_GL_MODELVIEW, &moved);
    // The later call acts on the point first: (1, 1) is scaled to (2, 2), then moved by (10, 20)
    // to (12, 22). The other order would give (22, 42).
    EXPECT_EQ(Vec4(12, 22, 0, 1), moved * Vec4(1, 1, 0, 1));
    kmGLPopMatrix();
    Mat4 after;
    kmGLGetMatrix(KM_GL_MODELVIEW, &after);
    EXPECT_EQ(before, after);

    // The projection stack, chosen by mode; an unknown mode changes nothing.
    kmGLMatrixMode(KM_GL_PROJECTION);
    // The push and load below must still reach the projection stack, which is read back through
    // the director.
    kmGLMatrixMode(0x1234);
    kmGLPushMatrix();
    kmGLLoadIdentity();
    EXPECT_EQ(Mat4::IDENTITY, director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION));
    Mat4 loaded;
    Mat4::createTranslation(1, 2, 3, &loaded);
    kmGLLoadMatrix(&loaded);
    EXPECT_EQ(loaded, director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION));
    kmGLPopMatrix();
    EXPECT_NE(loaded, director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION));
    // The bottom matrix stays however often it is popped.
    for (int i = 0; i < 5; ++i)
        kmGLPopMatrix();
    kmGLLoadMatrix(nullptr);
    kmGLMultMatrix(nullptr);
    EXPECT_NE(loaded, director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION));
}

TEST_F(DirectorMatrixStackTest, DrawingInACustomCommandFollowsTheModelViewStack)
{
    const Color4B green(0, 255, 0, 255);
    Texture2D* texture = makeSolidTexture(green);
    struct Drawer : Node
    {
        Texture2D* texture;
        CustomCommand command;
        void draw(Renderer* renderer, const Mat4&, uint32_t) override
        {
            command.init(0);
            // draw() just queues the command; this function runs later, when the renderer works
            // through its queue. The matrix calls therefore belong in here, around the drawing
            // itself. The command is a member because the renderer is handed its address and uses
            // it after draw() has returned.
            command.func = [this] {
                kmGLPushMatrix();
                kmGLTranslatef(30, 0, 0);
                texture->drawInRect(Rect(0, 0, 8, 8));
                kmGLPopMatrix();
            };
            renderer->addCommand(&command);
        }
    };
    auto* drawer = new Drawer();
    drawer->autorelease();
    drawer->texture = texture;
    scene->addChild(drawer);
    frame();
    // The moved square covers x 30 to 38 and y 0 to 8, with (34, 4) at its centre. (4, 4) would be
    // the centre without the translation, so it has to stay black.
    EXPECT_TRUE(colorNear(green, pixel(34, 4)));
    EXPECT_TRUE(colorNear(Color4B(0, 0, 0, 255), pixel(4, 4)));
}
