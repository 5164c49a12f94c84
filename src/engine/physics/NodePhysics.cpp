// A node's body, kept on the node as an attachment: it joins the world of
// the node's scene as the node enters and leaves it as the node exits.

#include "engine/physics/NodePhysics.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/2d/Node.h"
#include "engine/2d/NodeAttachment.h"
#include "engine/2d/Scene.h"
#include "engine/physics/PhysicsBody.h"
#include "engine/physics/PhysicsWorld.h"

namespace cocos2d {
namespace physics {

namespace {

const char kBodyAttachmentKey = 0;

class BodyAttachment;
BodyAttachment* attachmentOf(const Node* node);
void rejoinWhenEntered(Node& node);
void settleWhenEntered(Node& node, Node& entering);

// Once made it stays with its node until the node goes (holding no body
// after the body was taken away), so no call of it ever deletes it.
class BodyAttachment final : public NodeAttachment
{
public:
    ~BodyAttachment() override { letGo(); }

    void onAdded(Node&) override { _outAtEntryUnder = 0; }
    void onEnter(Node& node) override
    {
        // Asked out while it waited for this entry: it stays out of it. Its
        // parent placed again since means the node left meanwhile, and this
        // is another entry.
        const uint64_t askedOutUnder = std::exchange(_outAtEntryUnder, 0);
        if (askedOutUnder && node.getParent() && node.getParent()->placedAt() == askedOutUnder)
            return;
        join(node);
    }
    void onExit(Node&) override
    {
        if (body)
            PhysicsWorld::takeOut(body);
    }

    void removalAsked(const Node& node)
    {
        if (node.isAboutToEnter())
            _outAtEntryUnder = node.getParent()->placedAt();
    }

    // The node's body asked for. A body is on one node: the one that asked
    // for it last. What the ask changes is settled before a body leaves a
    // world, since leaving runs separate handlers: they find the bodies and
    // nodes as this ask left them (a body let go has no node, so a joint to
    // it waits), and what they ask comes after it.
    void set(Node& node, PhysicsBody* newBody)
    {
        _outAtEntryUnder = 0;
        if (newBody == body) {
            join(node);
            return;
        }
        PhysicsBody* old = body;
        if (newBody) {
            newBody->retain();
            BodyAttachment* held = attachmentOf(newBody->getNode());
            if (held && held->body == newBody) {
                held->body = nullptr;
                newBody->release(); // the other node's reference; this one's was taken above
            }
            newBody->setNode(&node);
        }
        body = newBody;
        if (old)
            old->setNode(nullptr);
        if (newBody) {
            if (PhysicsWorld* world = worldToJoin(node))
                world->addBody(newBody);
            else
                PhysicsWorld::takeOut(newBody); // from another node's world
        }
        if (old) {
            PhysicsWorld::takeOut(old);
            old->release();
        }
    }

    // Its node's entry was settled after it entered (see worldToJoin).
    void rejoin(Node& node) { join(node); }

    // Its node entered below ancestors that still entered (see worldToJoin):
    // a body still in a world goes to the one of the scene its node runs in
    // now, or leaves it; one asked out meanwhile stays out.
    void settle(const Node& node)
    {
        PhysicsWorld* now = body ? PhysicsWorld::worldAfterChanges(body) : nullptr;
        if (!now)
            return;
        PhysicsWorld* world = worldToJoin(node);
        if (world == now)
            return;
        if (world)
            world->addBody(body);
        else
            PhysicsWorld::takeOut(body);
    }

    PhysicsBody* body = nullptr; // retained

private:
    void join(Node& node)
    {
        if (PhysicsWorld* world = body ? worldToJoin(node) : nullptr)
            world->addBody(body);
    }

    // The world of the scene the node runs in, null when it runs in none.
    // Below an ancestor whose enter walk is under way but which a handler
    // moved where nothing runs (or out of any parent), it runs nowhere yet:
    // that ancestor settles once its walk is done, and the bodies below it
    // join then. Below ancestors that still enter, a handler may yet move
    // one of them into another running scene without an exit: the body
    // joins now and is looked at again once the outermost of them has
    // entered.
    static PhysicsWorld* worldToJoin(const Node& node)
    {
        if (!node.isRunning())
            return nullptr;
        const Node* top = &node;
        const Node* entering = nullptr; // the outermost ancestor still entering
        for (const Node* parent = node.getParent(); parent; top = parent, parent = parent->getParent()) {
            if (!parent->runsOrEnters())
                break;
            if (!parent->isRunning())
                entering = parent;
        }
        PhysicsWorld* world = top->getParent() ? nullptr : worldOf(dynamic_cast<const Scene*>(top));
        if (!world) {
            if (!top->isRunning() && top->runsOrEnters())
                rejoinWhenEntered(const_cast<Node&>(*top));
            return nullptr;
        }
        if (entering)
            settleWhenEntered(const_cast<Node&>(node), const_cast<Node&>(*entering));
        return world;
    }

    // The node goes: its body is no longer the node's before it leaves its
    // world, as when the node lets it go (see set).
    void letGo()
    {
        PhysicsBody* leaving = body;
        if (!leaving)
            return;
        body = nullptr;
        leaving->setNode(nullptr);
        PhysicsWorld::takeOut(leaving);
        leaving->release();
    }

    uint64_t _outAtEntryUnder = 0; // the parent's placement when the body was asked out of the awaited entry
};

BodyAttachment* attachmentOf(const Node* node)
{
    return node ? static_cast<BodyAttachment*>(node->getAttachment(&kBodyAttachmentKey)) : nullptr;
}

const char kRejoinAttachmentKey = 0;

// Nodes (retained) whose bodies joined a world while ancestors of theirs
// still entered: settled once an ancestor armed for them has entered.
std::vector<Node*>& nodesToSettle()
{
    static std::vector<Node*> nodes;
    return nodes;
}

// Kept on a node whose enter walk is under way: once it has entered, the
// bodies below it that joined a world meanwhile settle in the world of the
// scene they then run in, and those whose nodes entered while it stood
// where nothing runs join that world.
class RejoinAttachment final : public NodeAttachment
{
public:
    void onEnter(Node& node) override
    {
        if (settleArmed) {
            settleArmed = false;
            settleAll();
        }
        if (rejoinArmed) {
            rejoinArmed = false;
            rejoin(node);
        }
    }
    bool rejoinArmed = false;
    bool settleArmed = false;

private:
    // By a list rather than nested calls: a script may build a deep tree.
    static void rejoin(Node& top)
    {
        Vector<Node*> pending;
        pending.pushBack(&top);
        while (!pending.empty()) {
            Node* node = pending.back();
            pending.popBack();
            if (!node->isRunning())
                continue;
            if (BodyAttachment* attachment = attachmentOf(node))
                attachment->rejoin(*node);
            for (Node* child : node->getChildren())
                pending.pushBack(child);
        }
    }

    // All that wait, not only those below this node: a handler may have
    // moved them out from below it. Those whose ancestors still enter wait
    // again for those.
    static void settleAll()
    {
        std::vector<Node*> nodes;
        nodes.swap(nodesToSettle());
        for (Node* node : nodes) {
            if (BodyAttachment* attachment = attachmentOf(node); attachment && node->isRunning())
                attachment->settle(*node);
            node->release();
        }
    }
};

RejoinAttachment& rejoinAttachmentOf(Node& node)
{
    auto* attachment = static_cast<RejoinAttachment*>(node.getAttachment(&kRejoinAttachmentKey));
    if (!attachment) {
        auto made = std::make_unique<RejoinAttachment>();
        attachment = made.get();
        node.setAttachment(&kRejoinAttachmentKey, std::move(made));
    }
    return *attachment;
}

void rejoinWhenEntered(Node& node)
{
    rejoinAttachmentOf(node).rejoinArmed = true;
}

void settleWhenEntered(Node& node, Node& entering)
{
    node.retain();
    nodesToSettle().push_back(&node);
    rejoinAttachmentOf(entering).settleArmed = true;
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
