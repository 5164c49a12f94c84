// The CocosBuilder document reader on real files: the node graph with its
// properties and bindings, sequences run in frames of the director, and
// damaged documents read as far as they are sound, with a log line.

#include <fstream>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "engine/cocosbuilder/CCBReader.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

using namespace cocos2d;
using namespace cocosbuilder;

namespace {

// Documents go into the reader as JSON, from disk or as text, and the tests check the node graph
// it returns, the animation manager it builds and the log lines it writes. The first three tests
// write this panel to a file and read it back; the later ones pass their own text straight to the
// reader. Frames are stepped by hand, so each expected position follows from the elapsed time. Its
// values are chosen to tell sources apart: the badge is loaded at (10, 20), but "intro" moves it
// from (0, 0) to (100, 50).
const char kPanel[] = R"({
  "controller": "PanelController",
  "sequences": [
    {"name": "intro", "duration": 1.0, "next": "idle", "callbacks": [{"time": 0.5, "name": "half"}, {"time": 1.0, "name": "done"}]},
    {"name": "idle", "duration": 0.5}
  ],
  "root": {"class": "Layer", "name": "panel", "size": [200, 100], "children": [
    {"class": "Sprite", "name": "badge", "tag": 7, "position": [10, 20], "opacity": 128,
     "outlet": {"name": "badge"},
     "animations": {"intro": {"position": [{"time": 0, "value": [0, 0]}, {"time": 1, "value": [100, 50]}],
                              "visible": [{"time": 0, "value": true}, {"time": 0.5, "value": false}]}}},
    {"class": "Label", "name": "title", "text": "Hello", "outlet": {"name": "title", "target": "document"}},
    {"class": "Menu", "children": [
      {"class": "MenuItemImage", "name": "start", "callback": {"name": "onStart", "events": 3}}
    ]}
  ]}
})";

// Stands in for the object that a document's outlets are bound to. It keeps one text per
// assignment, such as "badge=badge", in the order the calls come.
class Owner : public Ref, public CCBMemberVariableAssigner
{
public:
    bool onAssignCCBMemberVariable(Ref* target, const char* name, Node* node) override
    {
        // The "?" marks a call whose target is some other object, so the plain "badge=badge" a
        // test expects also proves that the owner itself was passed.
        assigned.push_back(std::string(name) + "=" + node->getName() + (target == this ? "" : "?"));
        return true;
    }
    std::vector<std::string> assigned;
};

class CCBReaderTest : public EngineTest
{
protected:
    // The stream is a temporary that dies at the end of its statement, so the text is flushed and
    // the file closed before the path is handed to a reader.
    std::string write(const std::string& name, const std::string& text)
    {
        std::ofstream(dir.file(name)) << text;
        return dir.file(name);
    }
    TempDir dir;
};

TEST_F(CCBReaderTest, ReadsTheGraphWithItsPropertiesAndOwnerBindings)
{
    const std::string path = write("panel.json", kPanel);
    auto* reader = new CCBReader(NodeLoaderLibrary::getInstance());
    Owner owner;
    // The size given here is that of the container, not of the root: the root takes 200 x 100 from
    // the document, while 300 x 200 comes back from the manager at the end.
    Node* root = reader->readNodeGraphFromFile(path.c_str(), &owner, Size(300, 200));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getName(), "panel");
    EXPECT_EQ(root->getContentSize(), Size(200, 100));
    // The badge, the title and the menu; the menu item is a child of the menu and does not count
    // here.
    ASSERT_EQ(root->getChildrenCount(), 3);
    Node* badge = root->getChildByName("badge");
    ASSERT_NE(dynamic_cast<Sprite*>(badge), nullptr);
    EXPECT_EQ(badge->getTag(), 7);
    EXPECT_EQ(badge->getPosition(), Vec2(10, 20));
    EXPECT_EQ(badge->getOpacity(), 128);
    // The title is missing from this list because its outlet has the target "document": its name
    // goes to the manager's document outlets instead.
    EXPECT_EQ(owner.assigned, std::vector<std::string>{"badge=badge"});
    EXPECT_EQ(reader->getOwnerOutletNames(), ValueVector{Value("badge")});
    EXPECT_EQ(reader->getOwnerCallbackNames(), ValueVector{Value("onStart")});
    EXPECT_EQ(reader->getOwnerCallbackControlEvents(), ValueVector{Value(3)});

    CCBAnimationManager* manager = reader->getAnimationManager();
    // The root carries its manager as user object, so code that holds just the node can still
    // reach the animations.
    EXPECT_EQ(root->getUserObject(), manager);
    EXPECT_EQ(manager->getRootNode(), root);
    EXPECT_EQ(manager->getDocumentControllerName(), "PanelController");
    EXPECT_EQ(manager->getDocumentOutletNames(), ValueVector{Value("title")});
    EXPECT_EQ(manager->getKeyframeCallbacks(), (ValueVector{Value("half"), Value("done")}));
    // A sequence's id here is its place in the document's list, counted from 0: "intro" is 0 and
    // "idle" is 1.
    EXPECT_EQ(manager->getSequenceId("idle"), 1);
    EXPECT_FLOAT_EQ(manager->getSequenceDuration("intro"), 1.0f);
    EXPECT_EQ(manager->getRootContainerSize(), Size(300, 200));
    reader->release();
}

TEST_F(CCBReaderTest, ASequenceMovesItsNodesFiresItsCallbacksAndChainsTheNext)
{
    auto* reader = new CCBReader(NodeLoaderLibrary::getInstance());
    Node* root = reader->readNodeGraphFromFile(write("panel.json", kPanel).c_str(), nullptr, Size(300, 200));
    ASSERT_NE(root, nullptr);
    // A node's actions stay paused until it enters a running scene, so the graph is put under the
    // fixture's scene before frames are stepped.
    scene->addChild(root);
    CCBAnimationManager* manager = reader->getAnimationManager();
    std::vector<std::string> heard;
    manager->setCallFunc(CallFunc::create([&heard] { heard.push_back("half"); }), "half");
    manager->setCallFunc(CallFunc::create([&heard] { heard.push_back("done"); }), "done");
    manager->setAnimationCompletedCallback([&heard](const std::string& name) { heard.push_back("end " + name); });
    Node* badge = root->getChildByName("badge");

    manager->runAnimationsForSequenceNamed("intro");
    EXPECT_STREQ(manager->getRunningSequenceName(), "intro");
    // The keyframe at time 0 is applied by the run call itself, before a frame has passed: the
    // badge has already left its loaded (10, 20).
    EXPECT_EQ(badge->getPosition(), Vec2(0, 0));
    frames(26, 0.02f); // 0.52 s
    // The move covers 100 units in one second, so a frame of 0.02 s is 2 units across and 1 up.
    // The tolerances of 2.5 and 1.5 allow for about one frame of lag. The badge is hidden by now
    // since its keyframe at 0.5 s has passed.
    EXPECT_NEAR(badge->getPositionX(), 52, 2.5);
    EXPECT_FALSE(badge->isVisible());
    EXPECT_EQ(heard, std::vector<std::string>{"half"});
    frames(23, 0.02f); // 0.98 s
    EXPECT_NEAR(badge->getPositionX(), 98, 2.5);
    EXPECT_NEAR(badge->getPositionY(), 49, 1.5);
    // These bring the total to 54 frames, 1.08 s, just past the end of "intro". The callback at
    // 1.0 s has to be heard before the completion one, and "idle" has begun.
    frames(5, 0.02f);
    EXPECT_EQ(heard, (std::vector<std::string>{"half", "done", "end intro"}));
    EXPECT_EQ(manager->getLastCompletedSequenceName(), "intro");
    // The chained sequence puts the position back to its loaded value.
    EXPECT_STREQ(manager->getRunningSequenceName(), "idle");
    EXPECT_EQ(badge->getPosition(), Vec2(10, 20));
    EXPECT_TRUE(badge->isVisible());
    // 0.6 s outlasts the 0.5 s of "idle". It names no next sequence, so nothing runs afterwards
    // and the running name is null.
    frames(30, 0.02f);
    EXPECT_EQ(manager->getRunningSequenceName(), nullptr);
    EXPECT_EQ(manager->getLastCompletedSequenceName(), "idle");
    // A script may drop an animated node: the manager still holds it.
    badge->stopAllActions();
    badge->removeFromParent();
    // With its actions stopped and its parent gone, the one reference left is the manager's own.
    // The run that follows animates a node outside the scene and has to get through its frames
    // without a crash.
    EXPECT_EQ(badge->getReferenceCount(), 1u);
    manager->runAnimationsForSequenceNamed("intro");
    frames(5, 0.02f);
    reader->release();
}

TEST_F(CCBReaderTest, ScalesAndTweenTimesThatAreNoFiniteNumbersAreRefusedWithOneLine)
{
    const std::string path = write("panel.json", kPanel);
    auto* reader = new CCBReader(NodeLoaderLibrary::getInstance());
    // A known scale to fall back on, which the refused values must leave in place and which the
    // read below then uses.
    reader->setResolutionScale(2);
    LogCapture log;
    for (float bad : {NAN, INFINITY, -INFINITY}) {
        reader->setResolutionScale(bad);
        EXPECT_EQ(reader->getResolutionScale(), 2.0f);
    }
    EXPECT_EQ(log.lines().size(), 3u);
    // Cleared so that the count of 9 below starts from nothing: three bad values times three
    // manager calls. The read in between must therefore log nothing itself.
    log.clear();

    Node* root = reader->readNodeGraphFromFile(path.c_str(), nullptr, Size(300, 200));
    ASSERT_NE(root, nullptr);
    scene->addChild(root);
    Node* badge = root->getChildByName("badge");
    // The loaded (10, 20) times the scale of 2.
    EXPECT_EQ(badge->getPosition(), Vec2(20, 40)) << "read at the scale kept";
    CCBAnimationManager* manager = reader->getAnimationManager();
    for (float bad : {NAN, INFINITY, -INFINITY}) {
        // One bad side is enough to refuse the whole size: the height of 1 is not taken over
        // either, and 300 x 200 stays.
        manager->setRootContainerSize(Size(bad, 1));
        manager->runAnimationsForSequenceNamedTweenDuration("intro", bad);
        manager->runAnimationsForSequenceIdTweenDuration(0, bad);
    }
    EXPECT_EQ(log.lines().size(), 9u);
    EXPECT_EQ(manager->getRootContainerSize(), Size(300, 200));
    EXPECT_EQ(manager->getRunningSequenceName(), nullptr) << "a refused run runs nothing";
    // Had one of the runs started, the badge would have jumped to the first keyframe at (0, 0).
    frames(10, 0.02f);
    EXPECT_EQ(badge->getPosition(), Vec2(20, 40));
    reader->release();
}

TEST_F(CCBReaderTest, DamagedDocumentsLoadWhatIsSoundAndLogTheRest)
{
    struct Case
    {
        const char* document;
        const char* logged; // a part of the expected log line; empty for none
        int children;       // of the root; -1 for no root
    };
    // An unknown class costs only its own node: at the root that leaves no graph (-1), but as one
    // of two children it is dropped and its sibling still loads (1). A bad property, keyframe or
    // sequence leaves the root standing with 0 children.
    const Case cases[] = {
        {"not json", "not a JSON document", -1},
        {"[]", "no root node", -1},
        {R"({"root": {"class": "Nope"}})", "unknown class 'Nope'", -1},
        {R"({"root": {"class": "Node", "children": [{"class": "Nope"}, {"class": "Sprite"}]}})", "unknown class 'Nope'", 1},
        {R"({"root": {"class": "Node", "position": [1, "x"], "tag": 1e300}})", "bad value of 'position'", 0},
        {R"({"root": {"class": "Node", "tag": 1e300}})", "bad value of 'tag'", 0},
        {R"({"root": {"class": "Sprite", "image": "missing.png"}})", "missing resource", 0},
        {R"({"root": {"class": "Node", "children": {}}})", "children is not a list", 0},
        {R"({"sequences": [{"name": "a", "duration": -1}], "root": {"class": "Node"}})", "needs a name and a duration", 0},
        {R"({"sequences": [{"name": "a", "duration": 1}], "root": {"class": "Node",
            "animations": {"a": {"position": [{"time": "0", "value": [1, 2]}]}, "b": {}}}})",
         "bad keyframe of 'position'", 0},
        {R"({"root": {"class": "Node", "animations": {"b": {}}}})", "animation of unknown sequence 'b'", 0},
        {R"({"autoPlay": "x", "root": {"class": "Node"}})", "names no sequence", 0},
    };
    for (const Case& row : cases) {
        // Capture and reader are new for each row, so a line or state left by one row cannot
        // satisfy the next.
        LogCapture log;
        auto* reader = new CCBReader();
        Node* root = reader->readNodeGraphFromText(row.document, nullptr, Size(10, 10), "case");
        EXPECT_EQ(root ? static_cast<int>(root->getChildrenCount()) : -1, row.children) << row.document;
        EXPECT_TRUE(log.contains(row.logged)) << row.document;
        reader->release();
    }
}

TEST_F(CCBReaderTest, NestingAndNodeCountsAreBounded)
{
    std::string deep = R"({"class": "Node"})";
    // Each turn wraps the text in one more parent: 100 turns around the innermost node give 101
    // levels, which must stay above kMaxDepth for the cut to happen.
    for (int i = 0; i < 100; ++i)
        deep = R"({"class": "Node", "children": [)" + deep + "]}";
    std::string wide = R"({"root": {"class": "Node", "children": [)";
    // Ten children more than the whole limit; the comma is left out before the first one to keep
    // the JSON valid.
    for (int i = 0; i < CCBReader::kMaxNodes + 10; ++i)
        wide += std::string(i ? "," : "") + R"({"class": "Node"})";
    wide += "]}}";

    LogCapture log;
    auto* reader = new CCBReader();
    Node* root = reader->readNodeGraphFromText(R"({"root": )" + deep + "}", nullptr, Size(), "deep");
    ASSERT_NE(root, nullptr);
    int depth = 0;
    for (Node* node = root; !node->getChildren().empty(); node = node->getChildren().at(0))
        ++depth;
    // The loop counts steps between levels, not nodes, so kMaxDepth nested nodes give one less.
    EXPECT_EQ(depth, CCBReader::kMaxDepth - 1);
    EXPECT_TRUE(log.contains("nested too deep"));

    root = reader->readNodeGraphFromText(wide, nullptr, Size(), "wide");
    ASSERT_NE(root, nullptr);
    // The root uses up one of the kMaxNodes. The same reader has just read the deep document, so
    // this number also shows that the count starts afresh with each read.
    EXPECT_EQ(root->getChildrenCount(), static_cast<ssize_t>(CCBReader::kMaxNodes - 1));
    EXPECT_TRUE(log.contains("too many nodes"));
    reader->release();
}

// A node that counts how many of its kind are alive.
class CountedNode : public Node
{
public:
    // Registered below as the creator of the "Counted" class. The node is handed out autoreleased,
    // so it lives on past a pool clear only if something else has retained it.
    static Node* make()
    {
        auto* node = new CountedNode();
        node->init();
        node->autorelease();
        return node;
    }
    CountedNode() { ++alive; }
    ~CountedNode() override { --alive; }
    static int alive;
};
int CountedNode::alive = 0;

TEST_F(CCBReaderTest, AReaderKeptForManyReadsHoldsOnlyWhatItsLastReadReturned)
{
    // A root with 40 children; one is bound to the owner as outlet and callback.
    std::string document = R"({"sequences": [{"name": "a", "duration": 1}], "root": {"class": "Counted", "children": [
        {"class": "Counted", "outlet": {"name": "first"}, "callback": {"name": "onFirst"}})";
    // Starts at 1 because the first child is already in the text: 1 + 39 children and the root
    // make the 41 nodes below.
    for (int i = 1; i < 40; ++i)
        document += R"(, {"class": "Counted",
                          "animations": {"a": {"rotation": [{"time": 0, "value": 0}, {"time": 1, "value": 9}]}}})";
    document += "]}}";
    constexpr int kNodesPerGraph = 41;

    // A library of the test's own, so that the shared instance does not learn the "Counted" class.
    // It is released at the end.
    NodeLoaderLibrary* library = NodeLoaderLibrary::newDefaultNodeLoaderLibrary();
    library->registerNodeLoader("Counted", &CountedNode::make);
    auto* reader = new CCBReader(library);
    Owner owner;
    for (int read = 0; read < 200; ++read) {
        Node* root = reader->readNodeGraphFromText(document, &owner, Size(100, 100));
        ASSERT_NE(root, nullptr);
        // No frame runs here to drain the pool, so it is done by hand. After that, the nodes still
        // alive are those the reader holds.
        PoolManager::getInstance()->getCurrentPool()->clear();
        // The engine's own lists count in ssize_t, the standard ones in size_t.
        const auto count = [](const auto& list) { return static_cast<size_t>(list.size()); };
        const size_t listSizes[] = {count(reader->getAnimationManagersForNodes()),
                                    count(reader->getNodesWithAnimationManagers()),
                                    count(reader->getOwnerOutletNames()),
                                    count(reader->getOwnerOutletNodes()),
                                    count(reader->getOwnerCallbackNames()),
                                    count(reader->getOwnerCallbackNodes()),
                                    count(reader->getOwnerCallbackControlEvents())};
        // Each graph has one manager, one outlet and one callback. Entries carried over from an
        // earlier read would show as 2 on the second pass.
        for (size_t size : listSizes)
            ASSERT_EQ(size, 1u) << "read " << read;
        // A size of 1 could also be a stale entry, so the entry is compared with the root of this
        // very read.
        EXPECT_EQ(reader->getNodesWithAnimationManagers().front(), root);
        EXPECT_EQ(reader->getAnimationManagersForNodes().front(), root->getUserObject());
        // If the graph before were still held, the second read would count 82.
        ASSERT_EQ(CountedNode::alive, kNodesPerGraph) << "read " << read << ": earlier graphs are kept alive";
    }

    // A read that fails leaves nothing behind, nor does it keep the graph before it.
    LogCapture log;
    EXPECT_EQ(reader->readNodeGraphFromText("{", &owner, Size(100, 100)), nullptr);
    EXPECT_TRUE(reader->getNodesWithAnimationManagers().empty());
    EXPECT_TRUE(reader->getOwnerOutletNodes().empty());
    // The pool was cleared in the last pass, so the reader's references were the last ones:
    // dropping them frees all 41 nodes at once, with no further clear.
    EXPECT_EQ(CountedNode::alive, 0);
    // A failed read still leaves a manager to ask, but one without a root node.
    ASSERT_NE(reader->getAnimationManager(), nullptr);
    EXPECT_EQ(reader->getAnimationManager()->getRootNode(), nullptr) << "no manager of a graph that is gone";
    reader->release();
    library->release();
}

} // namespace
