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
        if (!body)
            return;
        if (_outAtNextEnter) {
            _outAtNextEnter = false;
            return;
        }
        if (body == _leaving)
            _enteredWhileLeaving = true;
        join(node);
    }
    void onExit(Node&) override
    {
        if (body)
            leave(body);
    }

    void removalAsked(const Node& node)
    {
        if (_ownRemoval) {
            _ownRemoval = false;
            return;
        }
        if (node.isAboutToEnter())
            _outAtNextEnter = true;
    }

    // The node's body asked for: the last ask, also one made by a handler
    // that the body's leaving runs, is what the node keeps.
    void set(Node& node, PhysicsBody* newBody)
    {
        const unsigned int ask = ++_asks;
        _outAtNextEnter = false;
        if (newBody != body) {
            // Retained before it leaves another node, which may hold its only
            // reference.
            if (newBody)
                newBody->retain();
            if (newBody && newBody->getNode())
                setBody(newBody->getNode(), nullptr);
            detach();
            if (_asks != ask) {
                // A separate handler run on the way asked for the node's
                // body again: asked later, that holds.
                if (newBody)
                    newBody->release();
                return;
            }
            body = newBody;
            if (!newBody)
                return;
            newBody->setNode(&node);
        }
        join(node);
    }

    PhysicsBody* body = nullptr; // retained

private:
    // The body leaves as its node does, which is no ask of the game's.
    void leave(PhysicsBody* leaving)
    {
        _ownRemoval = true;
        leaving->removeFromWorld();
        _ownRemoval = false;
    }

    void join(Node& node)
    {
        if (!node.isRunning())
            return;
        Scene* scene = node.getScene();
        if (PhysicsWorld* world = worldOf(scene))
            world->addBody(body);
    }

    // Leaving the world runs the separate handlers, which may take the body
    // away, hand the node another or this one again: what they ask came
    // later and holds, so the body is let go only when they asked nothing.
    void detach()
    {
        PhysicsBody* leaving = body;
        if (!leaving)
            return;
        const unsigned int asksBefore = _asks;
        PhysicsBody* const outerLeaving = _leaving;
        const bool outerEntered = _enteredWhileLeaving;
        _leaving = leaving;
        _enteredWhileLeaving = false;
        leaving->retain();
        leave(leaving);
        const bool entered = _enteredWhileLeaving;
        _leaving = outerLeaving;
        _enteredWhileLeaving = outerEntered;
        if (body == leaving && _asks == asksBefore) {
            body = nullptr;
            leaving->setNode(nullptr);
            // A handler put the node back meanwhile, and its entering asked
            // the body in again: without its node it stays out.
            if (entered)
                leave(leaving);
            leaving->release();
        }
        leaving->release();
    }

    unsigned int _asks = 0;              // calls of set, so that detach sees a later one
    PhysicsBody* _leaving = nullptr;     // the body detach takes out of the world
    bool _enteredWhileLeaving = false;   // the node entered meanwhile
    bool _ownRemoval = false;            // the removal asked next is leave's
    bool _outAtNextEnter = false;        // asked out while the node was about to enter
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

void bodyRemovalAsked(PhysicsBody* body)
{
    Node* node = body ? body->getNode() : nullptr;
    if (BodyAttachment* attachment = attachmentOf(node))
        if (attachment->body == body)
            attachment->removalAsked(*node);
}

void removeBodyFromWorld(Node* node)
{
    if (PhysicsBody* body = bodyOf(node))
        body->removeFromWorld();
}

} // namespace physics
} // namespace cocos2d
