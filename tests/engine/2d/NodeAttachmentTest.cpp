// What a node tells the objects other modules keep on it, and when they go.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "engine/2d/NodeAttachment.h"

using namespace cocos2d;

namespace {

// The addresses are the keys and the values play no part. Two separate objects have different
// addresses even though both hold 0.
const char kFirstKey = 0;
const char kSecondKey = 0;

// Writes each call it hears, with whether the node and its first child run.
class RecordingAttachment : public NodeAttachment
{
public:
    // The log is borrowed and is written to even from the destructor, so it must outlive the
    // attachment.
    RecordingAttachment(std::string name, std::vector<std::string>* log) : _name(std::move(name)), _log(log) {}
    ~RecordingAttachment() override { _log->push_back(_name + " deleted"); }

    void onEnter(Node& node) override { _log->push_back(_name + " enter" + stateOf(node)); }
    void onExit(Node& node) override { _log->push_back(_name + " exit" + stateOf(node)); }
    void update(Node& node, float delta) override
    {
        // Written in whole milliseconds: a delta of 0.5 gives 500.
        _log->push_back(_name + " update " + std::to_string(static_cast<int>(delta * 1000)));
    }

private:
    // Reads the running flags at the moment of the call, which is how a log line shows whether the
    // call came before or after the subtree's turn.
    static std::string stateOf(Node& node)
    {
        std::string state = node.isRunning() ? " node running" : " node stopped";
        if (!node.getChildren().empty())
            state += node.getChildren().at(0)->isRunning() ? ", child running" : ", child stopped";
        return state;
    }

    std::string _name;
    std::vector<std::string>* _log;
};

class NodeAttachmentTest : public EngineTest
{
protected:
    // Outlives the scene, whose attachments write here as it goes.
    std::vector<std::string> log;
};

} // namespace

TEST_F(NodeAttachmentTest, HearsTheNodeEnterAfterItsSubtreeAndLeaveBeforeIt)
{
    Node* node = Node::create();
    node->addChild(Node::create());
    // Attached before the node enters, so that the first thing it hears is that enter.
    node->setAttachment(&kFirstKey, std::make_unique<RecordingAttachment>("a", &log));
    node->retain();

    scene->addChild(node);
    node->removeFromParent();

    EXPECT_EQ(log, (std::vector<std::string>{"a enter node running, child running", "a exit node stopped, child running"}));
    log.clear();
    // The pool still holds the reference from create. Once it is cleared, the one taken by retain
    // is the last, and release deletes the node together with its attachment.
    PoolManager::getInstance()->getCurrentPool()->clear();
    node->release();
    EXPECT_EQ(log, std::vector<std::string>{"a deleted"});
}

TEST_F(NodeAttachmentTest, UpdatesWithTheNodesScheduledUpdateOnly)
{
    Node* node = Node::create();
    node->setAttachment(&kFirstKey, std::make_unique<RecordingAttachment>("a", &log));
    scene->addChild(node);
    // Drops the line written on entering, so that what follows counts updates alone.
    log.clear();

    frames(2, 0.5f); // not scheduled: nothing
    node->scheduleUpdate();
    frames(2, 0.5f);
    node->unscheduleUpdate();
    frame(0.5f);

    EXPECT_EQ(log, (std::vector<std::string>{"a update 500", "a update 500"}));
}

TEST_F(NodeAttachmentTest, OnePerKeyDeletedWhenReplacedTakenAwayOrWithTheNode)
{
    Node* node = Node::create();
    node->retain();
    // The plain pointer is kept for comparing. The node owns the object from the next line on and
    // deletes it when "c" takes its key.
    auto* first = new RecordingAttachment("a", &log);
    node->setAttachment(&kFirstKey, std::unique_ptr<NodeAttachment>(first));
    node->setAttachment(&kSecondKey, std::make_unique<RecordingAttachment>("b", &log));
    EXPECT_EQ(node->getAttachment(&kFirstKey), first);
    EXPECT_NE(node->getAttachment(&kSecondKey), nullptr);
    EXPECT_NE(node->getAttachment(&kSecondKey), first);

    node->setAttachment(&kFirstKey, std::make_unique<RecordingAttachment>("c", &log));
    EXPECT_EQ(log, std::vector<std::string>{"a deleted"});
    // Setting nullptr empties the key and deletes what was there at once, leaving the other key
    // alone.
    node->setAttachment(&kSecondKey, nullptr);
    EXPECT_EQ(node->getAttachment(&kSecondKey), nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"a deleted", "b deleted"}));

    scene->addChild(node); // only the one left hears it
    // The node has no children, so the line ends after its own state.
    EXPECT_EQ(log.back(), "c enter node running");
    node->removeFromParent();
    log.clear();
    PoolManager::getInstance()->getCurrentPool()->clear();
    node->release();
    EXPECT_EQ(log, std::vector<std::string>{"c deleted"});
}
