// A node's body, kept on the node as an attachment: it joins the world of
// the node's scene as the node enters and leaves it as the node exits.

#include "engine/physics/NodePhysics.h"

#include <memory>

#include "engine/2d/Node.h"
#include "engine/2d/NodeAttachment.h"
#include "engine/2d/Scene.h"
#include "engine/physics/PhysicsBody.h"
#include "engine/physics/PhysicsWorld.h"

namespace cocos2d {
namespace physics {

namespace {

const char kBodyAttachmentKey = 0;

// Once made it stays with its node until the node goes (holding no body
// after the body was taken away), so no call of it ever deletes it.
class BodyAttachment final : public NodeAttachment
{
public:
    ~BodyAttachment() override { detach(); }

    void onEnter(Node& node) override
    {
        if (body)
            set(node, body); // joins the scene's world
    }
    void onExit(Node&) override
    {
        if (body)
            body->removeFromWorld();
    }

    void set(Node& node, PhysicsBody* newBody)
    {
        if (newBody != body) {
            // Retained before it leaves another node, which may hold its only
            // reference.
            if (newBody)
                newBody->retain();
            if (newBody && newBody->getNode())
                setBody(newBody->getNode(), nullptr);
            detach();
            if (body) {
                // A separate handler run by the detaching gave the node
                // another body: asked later, it stays.
                if (newBody)
                    newBody->release();
                return;
            }
            body = newBody;
            if (!newBody)
                return;
            newBody->setNode(&node);
        }
        if (!node.isRunning())
            return;
        Scene* scene = node.getScene();
        if (PhysicsWorld* world = worldOf(scene))
            world->addBody(body);
    }

    PhysicsBody* body = nullptr; // retained

private:
    // Leaving the world runs the separate handlers, which may take the body
    // away or hand the node another: only the body still held here is let go.
    void detach()
    {
        PhysicsBody* leaving = body;
        if (!leaving)
            return;
        leaving->retain();
        leaving->removeFromWorld();
        if (body == leaving) {
            body = nullptr;
            leaving->setNode(nullptr);
            leaving->release();
        }
        leaving->release();
    }
};

BodyAttachment* attachmentOf(const Node* node)
{
    return node ? static_cast<BodyAttachment*>(node->getAttachment(&kBodyAttachmentKey)) : nullptr;
}

} // namespace

void setBody(Node* node, PhysicsBody* body)
{
    if (!node)
        return;
    // Handlers run on the way may remove the node from its parent; it and its
    // attachment stay until this call is done.
    node->retain();
    struct Release
    {
        Node* node;
        ~Release() { node->release(); }
    } keep{node};
    BodyAttachment* attachment = attachmentOf(node);
    if (!attachment) {
        if (!body)
            return; // nothing to take away
        auto made = std::make_unique<BodyAttachment>();
        attachment = made.get();
        node->setAttachment(&kBodyAttachmentKey, std::move(made));
    }
    attachment->set(*node, body);
}

PhysicsBody* bodyOf(const Node* node)
{
    BodyAttachment* attachment = attachmentOf(node);
    return attachment ? attachment->body : nullptr;
}

void removeBodyFromWorld(Node* node)
{
    if (PhysicsBody* body = bodyOf(node))
        body->removeFromWorld();
}

} // namespace physics
} // namespace cocos2d
