// Colour and gradient layers at their corners, cameras drawing by their
// flags, parallax, protected and atlas nodes, lights.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineFixture.h"
#include "support/GLFixture.h"
#include "support/PixelColors.h"

using namespace cocos2d;
using namespace pixel_colors;

namespace {


// A node that notes its name when drawn.
class Recorder : public Node
{
public:
    // The caller gets an autoreleased node, so something must take it as a child before the pool
    // is emptied. The log is borrowed: it has to outlive each draw that can still reach the node.
    static Recorder* create(const std::string& name, std::vector<std::string>* log)
    {
        auto* node = new Recorder();
        node->init();
        node->autorelease();
        node->setName(name);
        node->_log = log;
        return node;
    }
    // Nothing is rendered here. The order of names in the log is therefore the order in which the
    // visit reached the nodes.
    void draw(Renderer*, const Mat4&, uint32_t) override { _log->push_back(getName()); }

private:
    std::vector<std::string>* _log = nullptr;
};

} // namespace

class LayerPixelTest : public GLTest
{
protected:
    // Reads the frame drawn last, so frame() must run first. Pixel (0, 0) is the bottom left one,
    // and the far corners are at kWidth - 1 and kHeight - 1 because kWidth and kHeight already lie
    // outside. The checks are EXPECTs, so one wrong corner does not hide the others.
    void expectCorners(const Color4B& bl, const Color4B& br, const Color4B& tl, const Color4B& tr, int tolerance)
    {
        EXPECT_TRUE(colorNear(bl, pixel(0, 0), tolerance)) << "bottom left";
        EXPECT_TRUE(colorNear(br, pixel(kWidth - 1, 0), tolerance)) << "bottom right";
        EXPECT_TRUE(colorNear(tl, pixel(0, kHeight - 1), tolerance)) << "top left";
        EXPECT_TRUE(colorNear(tr, pixel(kWidth - 1, kHeight - 1), tolerance)) << "top right";
    }
};

TEST_F(LayerPixelTest, ColourLayerFillsToItsCorners)
{
    scene->addChild(LayerColor::create(kGreen, kWidth, kHeight));
    frame();
    expectCorners(kGreen, kGreen, kGreen, kGreen, 0);
}

TEST_F(LayerPixelTest, GradientRunsFromStartToEndAlongItsVector)
{
    // Pixel centres sit half a pixel inside the corners: up to ~6 of 255 off.
    const int tolerance = 8;
    struct Case
    {
        Vec2 vector;
        Color4B bl, br, tl, tr;
    };
    // The vector points from the start colour to the end colour: (0, -1) points down, which puts
    // the red start at the top. Along the diagonal (1, 1) the other two corners lie half way,
    // where red and blue are both about 255 / 2 = 128.
    const Case cases[] = {
        {Vec2(0, -1), kBlue, kBlue, kRed, kRed},  // the default: start on top
        {Vec2(1, 0), kRed, kBlue, kRed, kBlue},   // start on the left
        {Vec2(1, 1), kRed, Color4B(128, 0, 128, 255), Color4B(128, 0, 128, 255), kBlue},
    };
    LayerGradient* layer = LayerGradient::create(kRed, kBlue);
    layer->setContentSize(Size(kWidth, kHeight));
    scene->addChild(layer);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "vector " << c.vector.x << "," << c.vector.y);
        // The same layer serves each case, so a changed vector has to show in the very next frame
        // without the layer being made anew.
        layer->setVector(c.vector);
        frame();
        expectCorners(c.bl, c.br, c.tl, c.tr, tolerance);
    }
}

TEST_F(LayerPixelTest, UncompressedGradientLeavesTheCornersMixed)
{
    LayerGradient* layer = LayerGradient::create(kRed, kBlue, Vec2(1, 0));
    layer->setContentSize(Size(kWidth, kHeight));
    layer->setCompressedInterpolation(false);
    scene->addChild(layer);
    frame();
    // The unit vector reaches (c + 1) / 2c = 85 % of the way at the left corners.
    const Color4B left = pixel(0, 0);
    // With c the square root of 2, 2.414 / 2.828 is 0.854. That leaves 0.854 x 255 = 218 of red
    // and the remaining 0.146 x 255 = 37 of blue.
    EXPECT_NEAR(left.r, 218, 8);
    EXPECT_NEAR(left.b, 37, 8);
}

TEST_F(LayerPixelTest, GradientOpacitiesAndLayerOpacityMultiply)
{
    LayerGradient* layer = LayerGradient::create(Color4B(255, 0, 0, 255), Color4B(255, 0, 0, 0), Vec2(0, -1));
    layer->setContentSize(Size(kWidth, kHeight));
    // The start opacity 255 times the layer's 128 gives 255 x 128 / 255 = 128, seen as red 128
    // over the black background. At the other end 0 x 128 stays 0, so the background shows.
    layer->setOpacity(128);
    scene->addChild(layer);
    frame();
    // Colours only: the frame's alpha depends on the blend of alpha itself.
    const Color4B top = pixel(kWidth / 2, kHeight - 1), bottom = pixel(kWidth / 2, 0);
    EXPECT_TRUE(colorNear(Color4B(128, 0, 0, top.a), top, 8));
    EXPECT_TRUE(colorNear(Color4B(0, 0, 0, bottom.a), bottom, 8));
    // The layer's opacity is applied on top of the two end opacities and does not overwrite them.
    EXPECT_EQ(layer->getStartOpacity(), 255);
    EXPECT_EQ(layer->getEndOpacity(), 0);
}

TEST_F(LayerPixelTest, CamerasDrawOnlyTheNodesOfTheirFlag)
{
    LayerColor* seenByDefault = LayerColor::create(kRed, 10, 10);
    LayerColor* seenByUser = LayerColor::create(kGreen, 10, 10);
    // The green square covers x 20 to 30, clear of the red one at 0 to 10, so the pixels at 5 and
    // 25 tell the two apart.
    seenByUser->setPosition(20, 0);
    seenByUser->setCameraMask(static_cast<unsigned short>(CameraFlag::USER1));
    scene->addChild(seenByDefault);
    scene->addChild(seenByUser);
    frame();
    EXPECT_TRUE(colorNear(kRed, pixel(5, 5)));
    EXPECT_TRUE(colorNear(kBlack, pixel(25, 5))) << "no camera of USER1 yet";

    Camera* camera = Camera::createOrthographic(kWidth, kHeight, -1024, 1024);
    camera->setCameraFlag(CameraFlag::USER1);
    // A camera of greater depth draws later, on top of what cameras of smaller depth drew. The red
    // pixel checked below must survive this second pass.
    camera->setDepth(1);
    // A world point x appears at x + 30 through this camera: the green square moves to 50 to 60,
    // sampled at 55. The red square would land on 30 to 40 if this camera drew it, which is why
    // pixel 35 must stay black.
    camera->setPosition(-30, 0); // sees the world 30 points further right
    scene->addChild(camera);
    frame();
    EXPECT_TRUE(colorNear(kRed, pixel(5, 5)));
    EXPECT_TRUE(colorNear(kBlack, pixel(25, 5))) << "the default camera does not draw USER1 nodes";
    EXPECT_TRUE(colorNear(kGreen, pixel(55, 5))) << "the user camera draws it, moved";
    EXPECT_TRUE(colorNear(kBlack, pixel(35, 5))) << "the user camera does not draw default nodes";
    // The visiting camera is set while a camera draws and is reset once the frame is over.
    EXPECT_EQ(Camera::getVisitingCamera(), nullptr);

    camera->removeFromParent();
    frame();
    EXPECT_TRUE(colorNear(kBlack, pixel(55, 5)));
}

TEST_F(LayerPixelTest, AtlasNodeDrawsItsQuadsTinted)
{
    // Fills one 10 x 10 quad. The texture's v runs downwards, so the bottom vertices take v = 1
    // and the top ones v = 0. The vertex colours are left blank, so the blue expected below has to
    // come from the node's own colour.
    class OneTile : public AtlasNode
    {
    public:
        void updateAtlasValues() override
        {
            V3F_C4B_T2F_Quad quad;
            quad.bl = {Vec3(0, 0, 0), Color4B(), {0, 1}};
            quad.br = {Vec3(10, 0, 0), Color4B(), {1, 1}};
            quad.tl = {Vec3(0, 10, 0), Color4B(), {0, 0}};
            quad.tr = {Vec3(10, 10, 0), Color4B(), {1, 0}};
            getTextureAtlas()->updateQuad(&quad, 0);
        }
    };
    auto* node = new OneTile();
    // The atlas is created here with room for one quad of 2 x 2 texels, so index 0 is the one
    // valid index and updateAtlasValues may be called only afterwards.
    ASSERT_TRUE(node->initWithTexture(makeSolidTexture(Color4B(255, 255, 255, 255)), 2, 2, 1));
    node->autorelease();
    node->updateAtlasValues();
    node->setColor(Color3B(0, 0, 255));
    scene->addChild(node);
    frame();
    EXPECT_TRUE(colorNear(kBlue, pixel(5, 5)));
    EXPECT_TRUE(colorNear(kBlack, pixel(15, 5)));
    // With opacity 0 the tile leaves the black background as it was, although its quad is still in
    // the atlas.
    node->setOpacity(0);
    frame();
    EXPECT_TRUE(colorNear(kBlack, pixel(5, 5)));
}

class NodeKindsTest : public EngineTest
{
};

TEST_F(NodeKindsTest, ParallaxChildrenMoveByTheirRatios)
{
    Node* holder = Node::create();
    scene->addChild(holder);
    ParallaxNode* parallax = ParallaxNode::create();
    holder->addChild(parallax);
    Node* slow = Node::create();
    Node* fast = Node::create();
    // After the z order come the ratio and the offset. With the parallax node still at the origin,
    // the child sits at its bare offset, (10, 20).
    parallax->addChild(slow, 0, Vec2(0.5f, 0.5f), Vec2(10, 20));
    parallax->addChild(fast, 1, Vec2(2, 0), Vec2::ZERO);
    frame();
    EXPECT_EQ(slow->getPosition(), Vec2(10, 20));

    // The children are placed again during the visit, so a frame has to run between moving the
    // node and reading their positions.
    parallax->setPosition(100, 50);
    holder->setPosition(20, 10); // the absolute position counts
    frame();
    // On screen a child moves by ratio x the movement (120, 60).
    EXPECT_EQ(slow->convertToWorldSpace(Vec2::ZERO), Vec2(10 + 60, 20 + 30));
    // The ratio (2, 0) gives 2 x 120 = 240 across and 0 x 60 = 0 upwards. The child stays at
    // height 0 although both its ancestors moved up, because the parallax node cancels its own
    // movement.
    EXPECT_EQ(fast->convertToWorldSpace(Vec2::ZERO), Vec2(240, 0));

    Node* plain = Node::create();
    parallax->addChild(plain, 0);
    EXPECT_EQ(plain->getParent(), nullptr) << "children need a ratio";
    parallax->removeChild(slow, true);
    // Removing a child drops its ratio entry too, which leaves the entry of the fast child.
    EXPECT_EQ(parallax->getParallaxArray().size(), 1u);
}

TEST_F(NodeKindsTest, ProtectedChildrenDrawInOneOrderWithTheChildren)
{
    std::vector<std::string> drawn;
    ProtectedNode* node = ProtectedNode::create();
    scene->addChild(node);
    node->addChild(Recorder::create("child+", &drawn), 0);
    node->addChild(Recorder::create("child-", &drawn), -1);
    node->addProtectedChild(Recorder::create("inner+", &drawn), 1, 7);
    node->addProtectedChild(Recorder::create("inner-", &drawn), -2);
    frame();
    // The two lists are not merged by z. Children below 0 come first, then protected ones below 0,
    // then the protected ones from 0 up, then the other children. So "inner-" at -2 is drawn after
    // "child-" at -1.
    EXPECT_EQ(drawn, (std::vector<std::string>{"child-", "inner-", "inner+", "child+"}));
    EXPECT_EQ(node->getChildrenCount(), 2) << "protected children are not children";

    Node* inner = node->getProtectedChildByTag(7);
    ASSERT_NE(inner, nullptr);
    EXPECT_TRUE(inner->isRunning());
    // Even at -5 the node stays behind the negative children and just moves ahead of "inner-"
    // within the protected list.
    node->reorderProtectedChild(inner, -5);
    drawn.clear();
    frame();
    EXPECT_EQ(drawn.front(), "child-");
    EXPECT_EQ(drawn[1], "inner+");

    // Removal can drop the last reference, and the node is still read afterwards.
    inner->retain();
    node->removeProtectedChildByTag(7);
    EXPECT_FALSE(inner->isRunning());
    EXPECT_EQ(inner->getParent(), nullptr);
    inner->release();
    node->setCascadeOpacityEnabled(true);
    node->setOpacity(100);
    // The protected node left is "inner-". Its own opacity is 255, so what it displays is the
    // parent's 100.
    EXPECT_EQ(node->getProtectedChildren().at(0)->getDisplayedOpacity(), 100);
}

// Turned off, the cascade no longer dims or tints the protected children,
// as it stops doing for the ordinary ones.
TEST_F(NodeKindsTest, CascadeTurnedOffGivesProtectedChildrenTheirOwnLook)
{
    ProtectedNode* node = ProtectedNode::create();
    scene->addChild(node);
    Node* inner = Node::create();
    Node* child = Node::create();
    node->addProtectedChild(inner);
    node->addChild(child);
    node->setCascadeOpacityEnabled(true);
    node->setCascadeColorEnabled(true);
    node->setOpacity(100);
    node->setColor(Color3B(0, 128, 255));
    // The asserts make sure the cascade had reached the child first; otherwise the full opacity
    // and white expected at the end would prove nothing.
    ASSERT_EQ(inner->getDisplayedOpacity(), 100);
    ASSERT_EQ(inner->getDisplayedColor(), Color3B(0, 128, 255));
    node->setCascadeOpacityEnabled(false);
    node->setCascadeColorEnabled(false);
    for (Node* n : {inner, child}) {
        EXPECT_EQ(n->getDisplayedOpacity(), 255);
        EXPECT_EQ(n->getDisplayedColor(), Color3B(255, 255, 255));
    }
}

TEST_F(NodeKindsTest, CamerasProjectAndUnprojectThroughTheirView)
{
    // The default camera follows the projection: the 2D one gives an orthographic camera whose
    // world points match the points of the 480 x 320 window.
    director->setProjection(Director::Projection::_2D);
    Camera* byDefault = Camera::getDefaultCamera();
    ASSERT_NE(byDefault, nullptr);
    EXPECT_EQ(byDefault, scene->getDefaultCamera());
    EXPECT_EQ(byDefault->getType(), Camera::Type::ORTHOGRAPHIC);
    EXPECT_EQ(byDefault->getCameraFlag(), CameraFlag::DEFAULT);
    Camera* user = Camera::create();
    // 65538 is 65536 + 2. Cut to 16 bits it leaves 2, the value of USER1.
    user->setCameraFlag(static_cast<CameraFlag>(65538)); // flags are 16 bits wide
    EXPECT_EQ(user->getCameraFlag(), CameraFlag::USER1);
    const Vec2 onScreen = byDefault->project(Vec3(10, 20, 0));
    EXPECT_NEAR(onScreen.x, 10, 1e-3);
    EXPECT_NEAR(onScreen.y, 320 - 20, 1e-3) << "window coordinates start at the top";

    Camera* camera = Camera::createPerspective(60, 480.0f / 320.0f, 1, 1000);
    // The distance is the root of 60 x 60 + 80 x 80 = 10000. A camera looks down its negative z
    // axis, so the origin comes out at z = -100 in view space, while getDepthInView gives the same
    // distance as +100.
    camera->setPosition3D(Vec3(60, 0, 80)); // 100 from the origin
    camera->lookAt(Vec3(0, 0, 0));
    Vec3 origin(0, 0, 0);
    camera->getViewMatrix().transformPoint(&origin);
    EXPECT_NEAR(origin.x, 0, 1e-3);
    EXPECT_NEAR(origin.y, 0, 1e-3);
    EXPECT_NEAR(origin.z, -100, 1e-3) << "the target lies straight ahead";
    EXPECT_NEAR(camera->getDepthInView(Mat4::IDENTITY), 100, 1e-3);
    const Vec2 centre = camera->project(Vec3(0, 0, 0));
    EXPECT_NEAR(centre.x, 240, 1e-2);
    EXPECT_NEAR(centre.y, 160, 1e-2);
    // Back from the window: on the near plane, one unit from the eye towards the target.
    const Vec3 near = camera->unproject(Vec3(240, 160, 0));
    // The unit vector from the eye to the origin is (-0.6, 0, -0.8). One unit along it from (60,
    // 0, 80) is (59.4, 0, 79.2).
    EXPECT_NEAR(near.x, 59.4, 1e-2);
    EXPECT_NEAR(near.y, 0, 1e-2);
    EXPECT_NEAR(near.z, 79.2, 1e-2);
    Vec3 far;
    // Window depth 1 is the far plane, 1000 units out: 60 - 600 = -540 and 80 - 800 = -720. The
    // tolerance is wider because small rounding in depth moves far points a long way.
    const Vec3 src(240, 160, 1);
    camera->unproject(Size(480, 320), &src, &far);
    EXPECT_NEAR(far.x, -540, 1.0);
    EXPECT_NEAR(far.z, -720, 1.0);

    AABB inFront(Vec3(-1, -1, -1), Vec3(1, 1, 1));
    // The line from the origin through the eye goes on to (120, 0, 160), so this box lies near it
    // but at the camera's back.
    AABB behind(Vec3(120, -1, 150), Vec3(130, 1, 160));
    EXPECT_TRUE(camera->isVisibleInFrustum(&inFront));
    EXPECT_FALSE(camera->isVisibleInFrustum(&behind));
}

TEST_F(NodeKindsTest, LightsHoldTheirState)
{
    // The two angles are in radians and are kept as cosines, which is what the getters return.
    SpotLight* spot = SpotLight::create(Vec3(1, 0, 0), Vec3(1, 2, 3), Color3B(10, 20, 30), 0.5f, 1.0f, 40);
    ASSERT_NE(spot, nullptr);
    EXPECT_EQ(spot->getLightType(), LightType::SPOT);
    EXPECT_EQ(spot->getPosition3D(), Vec3(1, 2, 3));
    EXPECT_EQ(spot->getColor(), Color3B(10, 20, 30));
    EXPECT_FLOAT_EQ(spot->getCosInnerAngle(), std::cos(0.5f));
    EXPECT_FLOAT_EQ(spot->getCosOuterAngle(), std::cos(1.0f));
    EXPECT_FLOAT_EQ(spot->getRange(), 40);

    DirectionLight* sun = DirectionLight::create(Vec3(1, 0, 0), Color3B::WHITE);
    Node* turned = Node::create();
    turned->setRotation(90); // clockwise
    turned->addChild(sun);
    // No scene is needed: the direction is carried through the parents' transforms alone. A
    // clockwise quarter turn takes (1, 0) to (0, -1).
    const Vec3 world = sun->getDirectionInWorld();
    EXPECT_NEAR(world.x, 0, 1e-5);
    EXPECT_NEAR(world.y, -1, 1e-5);

    AmbientLight* ambient = AmbientLight::create(Color3B(1, 2, 3));
    EXPECT_EQ(ambient->getLightType(), LightType::AMBIENT);
    EXPECT_TRUE(ambient->isEnabled());
    ambient->setIntensity(0.5f);
    ambient->setLightFlag(LightFlag::LIGHT3);
    EXPECT_FLOAT_EQ(ambient->getIntensity(), 0.5f);
    EXPECT_EQ(ambient->getLightFlag(), LightFlag::LIGHT3);
    PointLight* point = PointLight::create(Vec3(0, 0, 5), Color3B::WHITE, 12);
    EXPECT_EQ(point->getLightType(), LightType::POINT);
    EXPECT_FLOAT_EQ(point->getRange(), 12);
}
