// Shapes at the size their nodes show: the scale and skew of a body's node
// and its parents, also changed after the body was set, reach the shapes
// chipmunk collides, so that a body is as big as what is drawn.

#include <gtest/gtest.h>

#include <chipmunk/chipmunk.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "engine/physics/NodePhysics.h"
#include "engine/physics/PhysicsWorld.h"

using namespace cocos2d;

namespace {

class PhysicsShapeTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        shapeScene = physics::createSceneWithPhysics();
        director->replaceScene(shapeScene);
        frame();
        world = physics::worldOf(shapeScene);
        ASSERT_NE(world, nullptr);
    }

    // A plain node at the origin of `parent` (the scene when null).
    Node* layer(Node* parent = nullptr)
    {
        Node* node = Node::create();
        (parent ? parent : shapeScene)->addChild(node);
        return node;
    }

    Node* place(PhysicsBody* body, const Vec2& position, Node* parent)
    {
        Node* node = Node::create();
        node->setPosition(position);
        physics::setBody(node, body);
        parent->addChild(node);
        return node;
    }

    Scene* shapeScene = nullptr;
    PhysicsWorld* world = nullptr;
};

// A 40 x 60 box dropped onto the floor comes to rest with its centre at the
// half height it is drawn with: scaled by its parent, by itself, by both,
// nested three deep, stretched and mirrored, and scaled after its body was set.
TEST_F(PhysicsShapeTest, ABoxRestsOnTheFloorAtTheHalfHeightItIsDrawnWith)
{
    struct Case
    {
        const char* name;
        std::function<void(Node* parent, Node* box)> scale;
        float halfHeight;
        bool afterJoining = false; // scaled once the body is in the world
    };
    const Case cases[] = {
        {"parent at 0.5", [](Node* p, Node*) { p->setScale(0.5f); }, 15},
        {"own scale 0.5", [](Node*, Node* b) { b->setScale(0.5f); }, 15},
        {"parent at 2", [](Node* p, Node*) { p->setScale(2); }, 60},
        {"parent and own at 0.5", [](Node* p, Node* b) { p->setScale(0.5f); b->setScale(0.5f); }, 7.5f},
        {"three parents at 2, 0.5, 0.5",
         [](Node* p, Node*) {
             p->setScale(0.5f);
             p->getParent()->setScale(0.5f);
             p->getParent()->getParent()->setScale(2);
         },
         15},
        {"parent stretched to 2 in Y", [](Node* p, Node*) { p->setScaleY(2); }, 60},
        {"parent mirrored in X", [](Node* p, Node*) { p->setScaleX(-1); }, 30},
        {"parent at 0.5 after the body joined", [](Node* p, Node*) { p->setScale(0.5f); }, 15, true},
        {"own scale 2 after the body joined", [](Node*, Node* b) { b->setScale(2); }, 60, true},
    };
    world->setGravity(Vec2(0, -400));
    Node* floorNode = Node::create();
    physics::setBody(floorNode,
                     PhysicsBody::createEdgeSegment(Vec2(-2000, 0), Vec2(2000, 0), PHYSICSBODY_MATERIAL_DEFAULT, 0));
    shapeScene->addChild(floorNode);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Node* parent = layer(layer(layer()));
        Node* box = place(PhysicsBody::createBox(Size(40, 60), PhysicsMaterial(0.1f, 0, 0.5f)), Vec2(100, 100), parent);
        PhysicsBody* body = physics::bodyOf(box);
        if (c.afterJoining)
            frames(2);
        c.scale(parent, box);
        frames(120);
        EXPECT_NEAR(body->getPosition().y, c.halfHeight, 0.2f);
        EXPECT_LT(std::fabs(body->getVelocity().y), 1.0f);
        parent->getParent()->getParent()->removeFromParent();
        frame();
    }
}

// Every vertex of a box, both ends of an edge and a circle's centre lie
// where the node draws them in the scene (to rounding), under scales,
// stretches, skews, mirrors and turns of the node and its parents; a
// circle's radius takes the square root of the area factor. A node scaled
// to 0 shows no area: its shapes keep the size they had.
TEST_F(PhysicsShapeTest, ShapesLieWhereTheirNodesDrawThem)
{
    struct Case
    {
        const char* name;
        std::function<void(Node* parent, Node* node)> transform;
        float areaFactor;
    };
    const Case cases[] = {
        {"unscaled", [](Node*, Node*) {}, 1},
        {"parent at 0.5, turned 30", [](Node* p, Node* n) { p->setScale(0.5f); n->setRotation(30); }, 0.25f},
        {"own 3 x 0.5", [](Node*, Node* n) { n->setScaleX(3); n->setScaleY(0.5f); }, 1.5f},
        {"parent 2 x 1 turned 45 below, node turned 20",
         [](Node* p, Node* n) {
             p->setScaleX(2);
             p->getParent()->setRotation(45);
             n->setRotation(20);
         },
         2},
        {"parent 2 x 0.5, its parent turned 90",
         [](Node* p, Node*) {
             p->setScaleX(2);
             p->setScaleY(0.5f);
             p->getParent()->setRotation(90);
         },
         1},
        {"own skew 30 x 10", [](Node*, Node* n) { n->setSkewX(30); n->setSkewY(10); },
         static_cast<float>(1 - std::tan(M_PI / 6) * std::tan(M_PI / 18))},
        {"parent mirrored in Y, node turned 10", [](Node* p, Node* n) { p->setScaleY(-1); n->setRotation(10); }, 1},
        {"own scale to 0 and back to 2",
         [this](Node*, Node* n) {
             n->setScale(0);
             frame();
             n->setScale(2);
         },
         4},
    };
    world->setGravity(Vec2::ZERO);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Node* parent = layer(layer());
        parent->getParent()->setPosition(200, 150);
        parent->setPosition(20, -10);
        PhysicsBody* boxBody = PhysicsBody::createBox(Size(40, 60), PHYSICSBODY_MATERIAL_DEFAULT, Vec2(5, 0));
        PhysicsBody* circleBody = PhysicsBody::createCircle(10, PHYSICSBODY_MATERIAL_DEFAULT, Vec2(8, 4));
        auto* edgeBody = PhysicsBody::createEdgeSegment(Vec2(-30, 0), Vec2(30, 20));
        for (PhysicsBody* body : {boxBody, circleBody})
            body->setCollisionBitmask(0);
        Node* boxNode = place(boxBody, Vec2(-40, 30), parent);
        Node* circleNode = place(circleBody, Vec2(60, 0), parent);
        Node* edgeNode = place(edgeBody, Vec2(0, -60), parent);
        frame();
        for (Node* node : {boxNode, circleNode, edgeNode})
            c.transform(parent, node);
        frame();
        auto drawn = [](Node* node, const Vec2& p) { return node->convertToWorldSpace(p); };

        auto* box = static_cast<PhysicsShapePolygon*>(boxBody->getFirstShape());
        const Vec2 corners[] = {Vec2(-15, -30), Vec2(25, -30), Vec2(25, 30), Vec2(-15, 30)};
        ASSERT_EQ(box->getPointsCount(), 4);
        for (const Vec2& corner : corners) {
            const Vec2 want = drawn(boxNode, corner);
            float nearest = 1e9f;
            for (int i = 0; i < 4; ++i)
                nearest = std::min(nearest, boxBody->local2World(box->getPoint(i)).distance(want));
            EXPECT_LT(nearest, 0.01f) << "corner " << corner.x << ", " << corner.y;
        }
        EXPECT_NEAR(box->getArea(), 2400 * c.areaFactor, 0.01f * 2400 * c.areaFactor);

        auto* circle = static_cast<PhysicsShapeCircle*>(circleBody->getFirstShape());
        EXPECT_LT(circleBody->local2World(circle->getOffset()).distance(drawn(circleNode, Vec2(8, 4))), 0.01f);
        EXPECT_NEAR(circle->getRadius(), 10 * std::sqrt(c.areaFactor), 0.001f);

        auto* edge = static_cast<PhysicsShapeEdgeSegment*>(edgeBody->getFirstShape());
        EXPECT_LT(edgeBody->local2World(edge->getPointA()).distance(drawn(edgeNode, Vec2(-30, 0))), 0.01f);
        EXPECT_LT(edgeBody->local2World(edge->getPointB()).distance(drawn(edgeNode, Vec2(30, 20))), 0.01f);
        // Chipmunk finds them there: a point just inside the drawn box and
        // one just outside it, for the static edge where it was reindexed.
        EXPECT_TRUE(box->containsPoint(drawn(boxNode, Vec2(24, 29))));
        EXPECT_FALSE(box->containsPoint(drawn(boxNode, Vec2(27, 32))));
        EXPECT_EQ(world->getShape(drawn(edgeNode, Vec2(0, 10))), edge);

        parent->getParent()->removeFromParent();
        frame();
    }
}

// A scaled body keeps its mass (the shapes' masses as the game gave or
// their density made them); its moment is the one of the size it shows,
// and comes back with the node's scale.
TEST_F(PhysicsShapeTest, AScaledBodyKeepsItsMassAndTurnsWithTheMomentOfItsShownSize)
{
    world->setGravity(Vec2::ZERO);
    Node* parent = layer();
    PhysicsBody* body = PhysicsBody::createBox(Size(40, 60), PhysicsMaterial(0.1f, 0, 0));
    PhysicsShape* shape = body->getFirstShape();
    const float mass = body->getMass();
    const float moment = body->getMoment();
    ASSERT_NEAR(mass, 240, 0.01f);
    ASSERT_NEAR(moment, static_cast<float>(cpMomentForBox(240, 40, 60)), 0.5f);
    Node* node = place(body, Vec2(100, 100), parent);
    parent->setScale(0.5f);
    frame();
    EXPECT_FLOAT_EQ(body->getMass(), mass);
    EXPECT_FLOAT_EQ(shape->getMass(), mass);
    EXPECT_NEAR(body->getMoment(), moment / 4, moment * 1e-4f);
    EXPECT_NEAR(static_cast<float>(cpBodyGetMoment(body->getCPBody())), moment / 4, moment * 1e-4f);
    EXPECT_NEAR(shape->getArea(), 600, 0.01f);
    // A shape added to the scaled body joins at that scale.
    auto* added = PhysicsShapeCircle::create(10, PhysicsMaterial(0.1f, 0, 0), Vec2(0, 40));
    const float addedMass = added->getMass();
    body->addShape(added);
    EXPECT_NEAR(added->getRadius(), 5, 1e-4f);
    EXPECT_FLOAT_EQ(added->getMass(), addedMass);
    EXPECT_NEAR(body->getMoment(), moment / 4 + static_cast<float>(cpMomentForCircle(addedMass, 0, 5, cpv(0, 20))),
                moment * 1e-4f);
    // Taken off, it has the size it was made with again.
    body->removeShape(added);
    EXPECT_NEAR(added->getRadius(), 10, 1e-4f);
    EXPECT_NEAR(body->getMoment(), moment / 4, moment * 1e-4f);
    parent->setScale(1);
    frame();
    EXPECT_NEAR(body->getMoment(), moment, moment * 1e-4f);
    EXPECT_NEAR(shape->getArea(), 2400, 0.01f);
    node->removeFromParent();
}

} // namespace
