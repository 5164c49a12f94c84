/*
 * Places nodes by position, anchor, scale, rotation and skew, then checks conversions between
 * node, parent and world space against points worked out by hand. Each setting is tried alone or
 * about an anchor first, then through a parent and child, a touch and a normalized position.
 * Conversions run in both directions, so an error in a transform or in its inverse shows up
 * separately. The last test checks the matrix and affine inverses on their own, with no nodes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "EngineFixture.h"

using namespace cocos2d;

namespace {

void expectNear(const Vec2& expected, const Vec2& actual, const char* what)
{
    EXPECT_NEAR(expected.x, actual.x, 1e-3f) << what;
    EXPECT_NEAR(expected.y, actual.y, 1e-3f) << what;
}

// `local` and `world` name the same point in two spaces: each is the input of one conversion and
// the expected result of the other.
struct TransformCase
{
    const char* name;
    std::function<void(Node*)> setup;
    Vec2 local;
    Vec2 world;
};

} // namespace

using TransformTest = EngineTest;

TEST_F(TransformTest, NodeToWorldAndBackGiveKnownPoints)
{
    // Rotation is clockwise with y up, so 90 degrees takes (1, 0) to (0, -1). A skew x of 45 leans
    // the y axis towards x, taking (0, 1) to (1, 1).
    const TransformCase cases[] = {
        {"translate", [](Node* n) { n->setPosition(100, 50); n->setContentSize(Size(20, 10)); }, Vec2(20, 10),
         Vec2(120, 60)},
        {"anchor", [](Node* n) {
             n->setPosition(100, 50);
             n->setContentSize(Size(20, 10));
             // The anchor lies (10, 5) inside the node and lands on the position, so the local
             // origin is at (100 - 10, 50 - 5) = (90, 45).
             n->setAnchorPoint(Vec2(0.5f, 0.5f));
         },
         Vec2(0, 0), Vec2(90, 45)},
        {"scale about anchor", [](Node* n) {
             n->setPosition(100, 50);
             n->setContentSize(Size(20, 10));
             n->setAnchorPoint(Vec2(0.5f, 0.5f));
             // The origin's offset from the anchor doubles to (20, 10), which gives (80, 40).
             n->setScale(2);
         },
         Vec2(0, 0), Vec2(80, 40)},
        {"scale x and y", [](Node* n) { n->setScale(2, 3); }, Vec2(1, 1), Vec2(2, 3)},
        {"rotate 90 clockwise", [](Node* n) { n->setRotation(90); }, Vec2(1, 0), Vec2(0, -1)},
        {"rotate 90 clockwise, y axis", [](Node* n) { n->setRotation(90); }, Vec2(0, 1), Vec2(1, 0)},
        {"rotate about anchor", [](Node* n) {
             n->setContentSize(Size(20, 10));
             n->setAnchorPoint(Vec2(0.5f, 0.5f));
             n->setPosition(100, 50);
             // A half turn flips the origin's offset from (-10, -5) to (10, 5), which gives (110,
             // 55).
             n->setRotation(180);
         },
         Vec2(0, 0), Vec2(110, 55)},
        {"skew x 45", [](Node* n) { n->setSkewX(45); }, Vec2(0, 1), Vec2(1, 1)},
        {"skew y 45", [](Node* n) { n->setSkewY(45); }, Vec2(1, 0), Vec2(1, 1)},
        {"anchor ignored for position", [](Node* n) {
             n->setContentSize(Size(20, 10));
             n->setAnchorPoint(Vec2(0.5f, 0.5f));
             // The position now places the bottom left corner, not the anchor, so the origin is at
             // (100, 50).
             n->ignoreAnchorPointForPosition(true);
             n->setPosition(100, 50);
         },
         Vec2(0, 0), Vec2(100, 50)},
    };
    for (const auto& c : cases) {
        // The node has no parent, so its parent space is world space.
        Node* node = Node::create();
        c.setup(node);
        expectNear(c.world, node->convertToWorldSpace(c.local), c.name);
        expectNear(c.local, node->convertToNodeSpace(c.world), c.name);
        // The affine form says the same as the matrix.
        expectNear(c.world, PointApplyAffineTransform(c.local, node->getNodeToWorldAffineTransform()), c.name);
        expectNear(c.local, PointApplyAffineTransform(c.world, node->getWorldToNodeAffineTransform()), c.name);
    }
}

TEST_F(TransformTest, NestedNodesComposeParentTransforms)
{
    Node* parent = Node::create();
    parent->setPosition(100, 100);
    parent->setScale(2);
    Node* child = Node::create();
    child->setPosition(10, 10);
    parent->addChild(child);
    // The child moves (1, 1) to (11, 11); the parent doubles that to (22, 22) and adds 100.
    expectNear(Vec2(122, 122), child->convertToWorldSpace(Vec2(1, 1)), "nested");
    expectNear(Vec2(1, 1), child->convertToNodeSpace(Vec2(122, 122)), "nested back");
    expectNear(Vec2(11, 11), PointApplyAffineTransform(Vec2(1, 1), child->getNodeToParentAffineTransform()),
               "to parent");
    expectNear(Vec2(1, 1), PointApplyAffineTransform(Vec2(11, 11), child->getParentToNodeAffineTransform()),
               "parent to node");

    // The right-hand factor acts on a point first, so the child's transform stands on the right.
    // Swapped, (1, 1) would land on (112, 112).
    Mat4 product = parent->getNodeToParentTransform() * child->getNodeToParentTransform();
    Mat4 world = child->getNodeToWorldTransform();
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(product.m[i], world.m[i], 1e-4f);
}

TEST_F(TransformTest, AnchorRelativeConversionsAndBoundingBox)
{
    Node* node = Node::create();
    node->setContentSize(Size(20, 10));
    node->setAnchorPoint(Vec2(0.5f, 0.5f));
    node->setPosition(100, 50);
    // The AR forms measure from the anchor point, so zero is the anchor itself, which sits at the
    // position.
    expectNear(Vec2(100, 50), node->convertToWorldSpaceAR(Vec2::ZERO), "to world AR");
    expectNear(Vec2::ZERO, node->convertToNodeSpaceAR(Vec2(100, 50)), "to node AR");
    EXPECT_EQ(Rect(90, 45, 20, 10), node->getBoundingBox());

    // A quarter turn about (100, 50) makes the 20 by 10 box 10 by 20, with its corner at (95, 40).
    node->setRotation(90);
    Rect box = node->getBoundingBox();
    EXPECT_NEAR(95, box.origin.x, 1e-3f);
    EXPECT_NEAR(40, box.origin.y, 1e-3f);
    EXPECT_NEAR(10, box.size.width, 1e-3f);
    EXPECT_NEAR(20, box.size.height, 1e-3f);
}

TEST_F(TransformTest, TouchConversionUsesGLCoordinates)
{
    Node* node = Node::create();
    node->setPosition(100, 50);
    scene->addChild(node);
    Touch touch;
    // The y axis flips over a height of 320: 260 down from the top is 60 up from the bottom.
    touch.setTouchInfo(0, 110, 320 - 60); // view point: origin top left
    expectNear(Vec2(110, 60), touch.getLocation(), "GL location");
    expectNear(Vec2(10, 10), node->convertTouchToNodeSpace(&touch), "node space");
}

TEST_F(TransformTest, NormalizedPositionFollowsTheParentSize)
{
    Node* parent = Node::create();
    parent->setContentSize(Size(200, 100));
    Node* child = Node::create();
    parent->addChild(child);
    child->setNormalizedPosition(Vec2(0.5f, 0.25f));
    expectNear(Vec2(100, 25), child->convertToWorldSpace(Vec2::ZERO), "normalized");
    // No frame is stepped after the resize, so the conversion itself has to pick up the new width:
    // 0.5 * 400 = 200.
    parent->setContentSize(Size(400, 100));
    expectNear(Vec2(200, 25), child->convertToWorldSpace(Vec2::ZERO), "after resize");
}

TEST(MathTest, MatrixInverseAndAffineInverseUndoTheTransform)
{
    Mat4 m;
    Mat4::createRotationZ(0.7f, &m);
    // Each call multiplies on the right, so a point is scaled, then moved, then rotated.
    m.translate(3, -4, 5);
    m.scale(2, 0.5f, 1);
    Mat4 inv = m.getInversed();
    Mat4 id = m * inv;
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(Mat4::IDENTITY.m[i], id.m[i], 1e-5f);

    // The determinant is 2 * 3 - 1 * (-1) = 7, so an inverse exists. The point (1.5, -2) goes to
    // (10, 2.5) and back.
    AffineTransform t = AffineTransformMake(2, 1, -1, 3, 5, 7);
    Vec2 p(1.5f, -2);
    Vec2 back = PointApplyAffineTransform(PointApplyAffineTransform(p, t), AffineTransformInvert(t));
    EXPECT_NEAR(p.x, back.x, 1e-5f);
    EXPECT_NEAR(p.y, back.y, 1e-5f);

    // A zero matrix has determinant 0 and no inverse, which is reported by the return value.
    Mat4 singular = Mat4::ZERO;
    EXPECT_FALSE(singular.inverse());
}
