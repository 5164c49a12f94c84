#pragma once

// Physics on the node tree: a node's body and a scene's world, kept on them
// as attachments, so the tree itself knows nothing of physics.

namespace cocos2d {

class Node;
class PhysicsBody;
class PhysicsWorld;
class Scene;

namespace physics {

// The body (retained, null for none) follows the node's world position and
// rotation and moves the node after each step of the world of the node's
// scene; it is in that world while the node runs. A body another node had
// leaves that node.
void setBody(Node* node, PhysicsBody* body);
PhysicsBody* bodyOf(const Node* node);
// The node's body leaves its world and stays the node's.
void removeBodyFromWorld(Node* node);
// A game asked `body` out of its world. Asked after its node was put back
// to enter when the change of the tree under way ends, it stays out at that
// entry (the last ask holds), and only at that one: taken out before it, the
// node brings the body in at its next entry.
void bodyRemovalAsked(PhysicsBody* body);

// A scene whose physics world steps with the scene's updates (autoreleased).
Scene* createSceneWithPhysics();
// Initialises the scene and gives it a world, as above.
bool initSceneWithPhysics(Scene* scene);
// The scene's world, null for a scene without physics.
PhysicsWorld* worldOf(const Scene* scene);

} // namespace physics
} // namespace cocos2d
