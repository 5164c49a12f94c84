// The physics part of Node: the node's body and its place in the world of
// the node's scene.

#include "engine/2d/Node.h"
#include "engine/2d/Scene.h"
#include "engine/physics/PhysicsBody.h"
#include "engine/physics/PhysicsWorld.h"

namespace cocos2d {

namespace {
const Node::PhysicsBodyHooks kBodyHooks{
    [](Node* node, PhysicsBody* body) { node->setPhysicsBody(body); },
    [](Node* node) { node->removeFromPhysicsWorld(); },
};
} // namespace

void Node::setPhysicsBody(PhysicsBody* body)
{
    setPhysicsBodyHooks(&kBodyHooks); // a node with a body calls back through these
    if (body != _physicsBody) {
        if (body && body->getNode())
            body->getNode()->setPhysicsBody(nullptr);
        if (body)
            body->retain();
        if (_physicsBody) {
            _physicsBody->removeFromWorld();
            _physicsBody->setNode(nullptr);
            _physicsBody->release();
        }
        _physicsBody = body;
        if (!body)
            return;
        body->setNode(this);
    }
    if (!_running)
        return;
    Scene* scene = getScene();
    if (scene && scene->getPhysicsWorld())
        scene->getPhysicsWorld()->addBody(body);
}

void Node::removeFromPhysicsWorld()
{
    if (_physicsBody)
        _physicsBody->removeFromWorld();
}

} // namespace cocos2d
