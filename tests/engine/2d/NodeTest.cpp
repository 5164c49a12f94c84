/*
 * Builds trees of nodes and checks the rules the tree keeps: the order of children, the refusal of
 * cycles, and the order in which nodes are entered, left, cleaned and freed. Small helper nodes
 * report through borrowed pointers to flags, counters and logs that the tests own. Reference
 * counts matter throughout: create returns an autoreleased node, a parent holds its children, and
 * the pool lets go at the end of a frame or when cleared, so a test that uses a node after its
 * removal may have to retain it. Some chains are very deep, to catch walks whose cost or stack use
 * grows with depth.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "engine/2d/ProtectedNode.h"
#include "support/RecordingScriptEngine.h"

using namespace cocos2d;

namespace {

// Does no sorting and runs no frame, so the names come in exactly the order getChildren gives
// right after a change.
std::vector<std::string> namesOf(Node* parent)
{
    std::vector<std::string> names;
    for (Node* child : parent->getChildren())
        names.push_back(child->getName());
    return names;
}

Node* named(const std::string& name)
{
    Node* node = Node::create();
    node->setName(name);
    return node;
}

// Sets the flag as it dies, so a test can see the moment of deletion without touching the node.
// The flag must outlive the node.
class Doomed : public Node
{
public:
    explicit Doomed(bool* flag) : _flag(flag) {}
    ~Doomed() override { *_flag = true; }

private:
    bool* _flag;
};

} // namespace

using NodeTreeTest = EngineTest;

TEST_F(NodeTreeTest, ChildrenStayInDrawOrderThroughAddReorderAndZChanges)
{
    Node* parent = Node::create();
    Node* a = named("a");
    Node* b = named("b");
    Node* c = named("c");
    Node* d = named("d");
    parent->addChild(a, 0);
    parent->addChild(b, -1);
    parent->addChild(c, 0);
    parent->addChild(d, 1);
    // Sorted by z, and by arrival where z is equal: b at -1, then a before c at 0, then d at 1.
    EXPECT_EQ((std::vector<std::string>{"b", "a", "c", "d"}), namesOf(parent));

    parent->reorderChild(a, 0); // same z, newer arrival: after c
    EXPECT_EQ((std::vector<std::string>{"b", "c", "a", "d"}), namesOf(parent));

    // Setting z on the child moves it within its parent's list at once, here from the front past d
    // at 1.
    b->setLocalZOrder(2);
    EXPECT_EQ((std::vector<std::string>{"c", "a", "d", "b"}), namesOf(parent));
    EXPECT_EQ(2, b->getLocalZOrder());

    // The node is not retained and still survives: the pool holds its reference from create, and
    // no frame runs here to empty it.
    parent->removeChild(a);
    EXPECT_EQ((std::vector<std::string>{"c", "d", "b"}), namesOf(parent));
    EXPECT_EQ(nullptr, a->getParent());
    parent->addChild(a); // keeps its z order 0, arrives last among z 0
    EXPECT_EQ((std::vector<std::string>{"c", "a", "d", "b"}), namesOf(parent));
}

TEST_F(NodeTreeTest, TagsAndNamesFindAndRemoveChildren)
{
    Node* parent = Node::create();
    Node* tagged = Node::create();
    Node* namedChild = Node::create();
    parent->addChild(tagged, 0, 7);
    // The third argument selects the overload: a number is a tag, a string is a name.
    parent->addChild(namedChild, 0, "hero");
    EXPECT_EQ(7, tagged->getTag());
    EXPECT_EQ(tagged, parent->getChildByTag(7));
    EXPECT_EQ(namedChild, parent->getChildByName("hero"));
    EXPECT_EQ(nullptr, parent->getChildByTag(8));
    EXPECT_EQ(nullptr, parent->getChildByName("villain"));

    parent->removeChildByTag(7);
    parent->removeChildByName("hero");
    EXPECT_EQ(0, parent->getChildrenCount());
    parent->removeChildByTag(99); // absent: nothing happens
}

TEST_F(NodeTreeTest, AddingTwiceOrToItselfIsRefused)
{
    Node* parent = Node::create();
    Node* other = Node::create();
    Node* child = Node::create();
    parent->addChild(child);
    // The child already has a parent, so the second add is refused and does not move it there.
    // Moving a node takes a removal first.
    other->addChild(child);
    parent->addChild(parent);
    parent->addChild(nullptr);
    EXPECT_EQ(parent, child->getParent());
    EXPECT_EQ(0, other->getChildrenCount());
    EXPECT_EQ(1, parent->getChildrenCount());
}

// A node added below itself would make a cycle that every walk of the tree
// (entering, drawing, cleaning) goes round for ever: it is refused, whether
// as a child or as a protected child, however deep the cycle.
TEST_F(NodeTreeTest, ANodeAddedBelowItselfIsRefused)
{
    Node* top = Node::create();
    Node* middle = Node::create();
    ProtectedNode* bottom = ProtectedNode::create();
    top->addChild(middle);
    middle->addChild(bottom);
    // The two lists have separate ways in, so each has to look up through the ancestors: top is
    // two levels above bottom, not its direct parent.
    bottom->addChild(top);
    bottom->addProtectedChild(top);
    middle->addChild(Node::create()); // a new leaf is taken as before
    EXPECT_EQ(nullptr, top->getParent());
    EXPECT_EQ(0, bottom->getChildrenCount());
    EXPECT_EQ(2, middle->getChildrenCount());
    top->onEnter(); // would not end with a cycle
    EXPECT_TRUE(bottom->isRunning());
    top->onExit();
}

// A chain 32,000 deep built from the top, each new leaf added below the last:
// with a toggle alive elsewhere (which holds items outside the tree) it
// costs about what it costs without, not a walk up the chain for every add.
// The toggle's own hold still counts where it can make a cycle.
TEST_F(NodeTreeTest, ADeepChainBuiltWithAToggleAliveCostsAboutWhatItCostsWithout)
{
    // The thread's own processor time: a loaded machine stretches wall time
    // by whatever else runs, where a walk up the chain for every add would
    // cost some hundred times more processor time.
    const auto threadSeconds = [] {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
    };
    auto build = [&threadSeconds] {
        const double start = threadSeconds();
        Node* top = Node::create();
        Node* node = top;
        for (int i = 1; i < 32000; ++i) {
            Node* child = Node::create();
            node->addChild(child);
            node = child;
        }
        // The time is taken before the pool is cleared, so freeing the chain does not count.
        const double took = threadSeconds() - start;
        // The chain must really have been built, or a refused add would look like a fast one.
        EXPECT_EQ(node->getParent()->getParent()->getParent()->getChildrenCount(), 1);
        // The top was held by the pool alone, so this frees the whole chain and the next build
        // starts from an empty pool.
        PoolManager::getInstance()->getCurrentPool()->clear();
        return took;
    };
    MenuItem* hidden = MenuItem::create();
    MenuItemToggle* toggle = MenuItemToggle::createWithCallback(nullptr, MenuItem::create(), hidden, nullptr);
    toggle->retain();
    // The shown item leaves the tree, yet the toggle still holds it as a sub item, as it does the
    // hidden one.
    toggle->removeAllChildren(); // it holds its items now outside the tree only
    // If this were taken, the toggle would hold the item and the item the toggle, a cycle that a
    // look at parents alone cannot find.
    hidden->addChild(toggle);
    EXPECT_EQ(toggle->getParent(), nullptr) << "an item the toggle holds cannot hold it";
    toggle->release();
    PoolManager::getInstance()->getCurrentPool()->clear();

    // The least of three each, alternating, on a machine others load too.
    double without = 1e9, with = 1e9;
    // Other load can only add time, so the smallest of several runs is nearest to the real cost,
    // and alternating spreads slow phases over both kinds.
    for (int round = 0; round < 3; ++round) {
        without = std::min(without, build());
        MenuItemToggle* alive = MenuItemToggle::create(MenuItem::create());
        // Needed because build clears the pool, which would otherwise free the toggle before the
        // end of the measurement.
        alive->retain();
        with = std::min(with, build());
        alive->release();
    }
    // A factor of 10 leaves room for noise and is still far below what a walk for every add would
    // cost.
    EXPECT_LT(with, 10 * without) << "with a toggle " << with << " s, without " << without << " s";
}

TEST_F(NodeTreeTest, EnumerateChildrenMatchesNamesAndStopsWhenAsked)
{
    Node* root = named("root");
    Node* item1 = named("item1");
    Node* item2 = named("item2");
    Node* deep = named("item3");
    Node* other = named("other");
    root->addChild(item1);
    root->addChild(other);
    other->addChild(deep);
    root->addChild(item2);

    std::vector<std::string> seen;
    // The name is a regular expression tried on the direct children, so item3, one level down, is
    // not found. Returning false asks for the next match.
    root->enumerateChildren("item.*", [&](Node* n) { seen.push_back(n->getName()); return false; });
    EXPECT_EQ((std::vector<std::string>{"item1", "item2"}), seen);

    seen.clear();
    // A leading "//" searches the whole subtree, each branch to its end before the next sibling.
    // So item3, under other, comes between item1 and item2.
    root->enumerateChildren("//item.*", [&](Node* n) { seen.push_back(n->getName()); return false; });
    EXPECT_EQ((std::vector<std::string>{"item1", "item3", "item2"}), seen);

    seen.clear();
    // Returning true ends the search at the first match.
    root->enumerateChildren("//item.*", [&](Node* n) { seen.push_back(n->getName()); return true; });
    EXPECT_EQ(std::vector<std::string>{"item1"}, seen);
}

TEST_F(NodeTreeTest, RunningStateAndSceneFollowTheTree)
{
    Node* parent = Node::create();
    Node* child = Node::create();
    parent->addChild(child);
    EXPECT_FALSE(child->isRunning());
    EXPECT_EQ(nullptr, child->getScene());
    scene->addChild(parent);
    EXPECT_TRUE(parent->isRunning());
    EXPECT_TRUE(child->isRunning());
    EXPECT_EQ(scene, child->getScene());
    parent->removeFromParent();
    EXPECT_FALSE(child->isRunning());
}

TEST_F(NodeTreeTest, CleanupStopsActionsAndSchedulesButPlainRemovalKeepsThem)
{
    for (bool cleanup : {true, false}) {
        SCOPED_TRACE(cleanup);
        Node* node = Node::create();
        scene->addChild(node);
        int ticks = 0;
        node->schedule([&](float) { ++ticks; }, "tick");
        // Ten seconds are far more than the frames run here, so the action is still under way when
        // the node is removed.
        node->runAction(MoveBy::create(10.0f, Vec2(100, 0)));
        frames(3);
        EXPECT_GT(ticks, 0);

        // The frames have emptied the pool, so the scene's reference would be the last one and the
        // removal would free the node.
        node->retain();
        scene->removeChild(node, cleanup);
        // Without cleanup the action is held rather than stopped, so it still counts while the
        // node is out of the tree.
        EXPECT_EQ(cleanup ? 0 : 1, node->getNumberOfRunningActions());
        EXPECT_EQ(!cleanup, node->isScheduled("tick"));

        // Re-added without cleanup, it goes on where it stopped.
        int before = ticks;
        float x = node->getPositionX();
        scene->addChild(node);
        node->release();
        frames(3);
        // With cleanup nothing moves any more and both sides are true. Without it the tick count
        // and the position have changed and both are false.
        EXPECT_EQ(cleanup, ticks == before);
        EXPECT_EQ(cleanup, node->getPositionX() == x);
        node->removeFromParent();
    }
}

TEST_F(NodeTreeTest, LifeCycleEventsReachTheScriptEngineInOrder)
{
    RecordingScriptEngine engine;
    // Declared after the engine so that it is destroyed first and the engine outlives its
    // installation.
    ScopedScriptEngine installed(&engine);
    Node* parent = Node::create();
    Node* child = Node::create();
    parent->addChild(child);
    scene->addChild(parent);
    // Children enter first; then the transition finishes, again children first.
    EXPECT_EQ((std::vector<RecordingScriptEngine::NodeEvent>{{child, kNodeOnEnter},
                                                               {parent, kNodeOnEnter},
                                                               {child, kNodeOnEnterTransitionDidFinish},
                                                               {parent, kNodeOnEnterTransitionDidFinish}}),
              engine.nodeEvents);

    engine.nodeEvents.clear();
    scene->removeChild(parent, true);
    // Leaving goes children first like entering, but the cleanup goes parent first.
    EXPECT_EQ((std::vector<RecordingScriptEngine::NodeEvent>{{child, kNodeOnExitTransitionDidStart},
                                                               {parent, kNodeOnExitTransitionDidStart},
                                                               {child, kNodeOnExit},
                                                               {parent, kNodeOnExit},
                                                               {parent, kNodeOnCleanup},
                                                               {child, kNodeOnCleanup}}),
              engine.nodeEvents);
}

TEST_F(NodeTreeTest, ScriptUpdateHandlerIsCalledEveryFrameAndReleasedWhenUnscheduled)
{
    RecordingScriptEngine engine;
    ScopedScriptEngine installed(&engine);
    Node* node = Node::create();
    scene->addChild(node);
    node->scheduleUpdateWithPriorityLua(42, 0);
    frames(3, 0.5f);
    ASSERT_EQ(3u, engine.scheduleEvents.size());
    EXPECT_EQ(42, engine.scheduleEvents[0].handler);
    EXPECT_FLOAT_EQ(0.5f, engine.scheduleEvents[0].elapsed);
    EXPECT_EQ(node, engine.scheduleEvents[0].node);
    // Unscheduling stops the calls and also gives the handler back to the engine, which is what
    // removedHandlers records.
    node->unscheduleUpdate();
    frames(2);
    EXPECT_EQ(3u, engine.scheduleEvents.size());
    EXPECT_EQ(std::vector<int>{42}, engine.removedHandlers);
}

TEST_F(NodeTreeTest, AutoreleasedObjectsAreFreedAtTheEndOfTheFrame)
{
    bool looseFreed = false, keptFreed = false;
    (new Doomed(&looseFreed))->autorelease();
    auto* kept = new Doomed(&keptFreed);
    kept->autorelease();
    // The scene now holds a reference of its own, so emptying the pool at the end of the frame
    // frees the loose node and not this one.
    scene->addChild(kept);
    EXPECT_FALSE(looseFreed);
    frame();
    EXPECT_TRUE(looseFreed);
    EXPECT_FALSE(keptFreed);
    kept->removeFromParent();
    // The parent held the last reference, so the removal frees the node at once, without waiting
    // for a frame.
    EXPECT_TRUE(keptFreed);
}

TEST_F(NodeTreeTest, OpacityAndColourCascadeOnlyWhenEnabled)
{
    Node* parent = Node::create();
    Node* child = Node::create();
    parent->addChild(child);
    parent->setOpacity(128);
    parent->setColor(Color3B(255, 0, 128));
    EXPECT_EQ(255, child->getDisplayedOpacity());

    parent->setCascadeOpacityEnabled(true);
    parent->setCascadeColorEnabled(true);
    EXPECT_EQ(128, child->getDisplayedOpacity());
    EXPECT_EQ(Color3B(255, 0, 128), child->getDisplayedColor());
    // The displayed value is the product: 128 x 128 / 255 = 64. The child's own opacity is stored
    // apart and stays 128.
    child->setOpacity(128);
    EXPECT_EQ(64, child->getDisplayedOpacity());
    EXPECT_EQ(128, child->getOpacity());

    // A child that arrives while the cascade is on takes the parent's look at once, with no new
    // setOpacity on the parent.
    Node* late = Node::create();
    parent->addChild(late);
    EXPECT_EQ(128, late->getDisplayedOpacity());

    // Each child falls back to its own opacity: 128 for the one that was set, 255 for the late
    // one.
    parent->setCascadeOpacityEnabled(false);
    EXPECT_EQ(128, child->getDisplayedOpacity());
    EXPECT_EQ(255, late->getDisplayedOpacity());
}

TEST_F(NodeTreeTest, CameraMaskAppliesToChildrenOnRequest)
{
    Node* parent = Node::create();
    Node* child = Node::create();
    parent->addChild(child);
    // With false the mask stays on this node, and the child keeps its default of 1. Without the
    // second argument the children get it too.
    parent->setCameraMask(4, false);
    EXPECT_EQ(4, parent->getCameraMask());
    EXPECT_EQ(1, child->getCameraMask());
    parent->setCameraMask(2);
    EXPECT_EQ(2, child->getCameraMask());
}

TEST_F(NodeTreeTest, UserObjectAndComponentsAreOwned)
{
    Node* node = Node::create();
    Ref* object = __String::create("data");
    node->setUserObject(object);
    // One reference is the pool's, from create, and the other the node's.
    EXPECT_EQ(2u, object->getReferenceCount());
    node->setUserObject(nullptr);
    EXPECT_EQ(1u, object->getReferenceCount());

    Component* component = Component::create();
    component->setName("c");
    EXPECT_TRUE(node->addComponent(component));
    // The second add is refused, so a component is not listed twice and one removal is enough.
    EXPECT_FALSE(node->addComponent(component));
    EXPECT_EQ(component, node->getComponent("c"));
    EXPECT_EQ(node, component->getOwner());
    EXPECT_TRUE(node->removeComponent("c"));
    EXPECT_EQ(nullptr, node->getComponent("c"));
    EXPECT_FALSE(node->removeComponent("c"));
}

TEST_F(NodeTreeTest, VisitDrawsInOrderAndSkipsInvisibleSubtrees)
{
    std::vector<std::string> drawn;
    class Probe : public Node
    {
    public:
        Probe(std::vector<std::string>* log, std::string name) : _log(log) { setName(std::move(name)); }
        void draw(Renderer*, const Mat4&, uint32_t) override { _log->push_back(getName()); }
        std::vector<std::string>* _log;
    };
    auto make = [&](const char* name) {
        auto* p = new Probe(&drawn, name);
        p->autorelease();
        return p;
    };
    Node* root = make("root");
    Node* below = make("below");
    Node* above = make("above");
    Node* hidden = make("hidden");
    Node* underHidden = make("underHidden");
    // Added out of order on purpose: the drawing order has to come from z, not from the adds.
    root->addChild(above, 1);
    root->addChild(below, -1);
    root->addChild(hidden, 0);
    hidden->addChild(underHidden);
    hidden->setVisible(false);
    scene->addChild(root);
    frame();
    // The parent draws itself after its children below 0 and before the rest. The hidden node is
    // skipped together with its child, which is itself still visible.
    EXPECT_EQ((std::vector<std::string>{"below", "root", "above"}), drawn);
}

TEST_F(NodeTreeTest, RemoveAllChildrenExitsEachChildAndCleansUpOnRequest)
{
    for (bool cleanup : {true, false}) {
        SCOPED_TRACE(cleanup);
        Node* parent = Node::create();
        scene->addChild(parent);
        std::vector<Node*> children;
        for (int i = 0; i < 3; ++i) {
            Node* child = Node::create();
            child->runAction(MoveBy::create(1.0f, Vec2(1, 0)));
            // The children are looked at after the parent has let go of them.
            child->retain();
            parent->addChild(child, i);
            children.push_back(child);
        }
        if (cleanup)
            parent->removeAllChildren();
        else
            parent->removeAllChildrenWithCleanup(false);
        EXPECT_EQ(0, parent->getChildrenCount());
        for (Node* child : children) {
            EXPECT_EQ(nullptr, child->getParent());
            EXPECT_FALSE(child->isRunning());
            EXPECT_EQ(cleanup ? 0 : 1, child->getNumberOfRunningActions());
            // The action manager retains the targets of its actions, so an action left by the
            // plain removal would keep the child alive past the release.
            child->stopAllActions();
            child->release();
        }
        parent->removeFromParent();
    }
}

TEST_F(NodeTreeTest, ChildRemovingItselfFromItsExitCallbackIsDetachedOnce)
{
    Node* parent = Node::create();
    scene->addChild(parent);
    bool freed = false;
    auto* child = new Doomed(&freed);
    child->init();
    parent->addChild(child); // the parent holds the only reference
    child->release();
    int exits = 0;
    child->setOnExitCallback([&] {
        ++exits;
        // Calls back into the removal that is already under way. The outer one must still let go
        // of the child once and no more, since the parent's reference is the last.
        child->removeFromParent();
    });

    parent->removeChild(child);

    EXPECT_EQ(1, exits);
    EXPECT_TRUE(freed);
    EXPECT_TRUE(parent->getChildren().empty());
}

namespace {

// A subclass hooking the walk methods as subclasses do: its own work, then the base.
class Hooked : public Node
{
public:
    struct Counts
    {
        int enters = 0, exits = 0, cleanups = 0, freed = 0;
        std::vector<int> enterDepths; // in the order the overrides ran
    };
    // The depth is the node's level in its chain, 0 at the top. The counts are shared by the whole
    // chain and must outlive it, as even the destructor writes to them.
    Hooked(Counts* counts, int depth) : _counts(counts), _depth(depth) {}
    ~Hooked() override { ++_counts->freed; }
    void onEnter() override
    {
        // Noted before the base is called, so the depths show when each override began, not when
        // its subtree was done.
        ++_counts->enters;
        _counts->enterDepths.push_back(_depth);
        Node::onEnter();
    }
    void onExit() override
    {
        ++_counts->exits;
        Node::onExit();
    }
    void cleanupFrom(uint64_t begun) override
    {
        ++_counts->cleanups;
        // The value is handed on unchanged, for the base does the real cleaning with it.
        Node::cleanupFrom(begun);
    }

private:
    Counts* _counts;
    int _depth;
};

} // namespace

TEST_F(NodeTreeTest, ADeepChainIsEnteredLeftCleanedAndFreedThroughEveryOverride)
{
    RecordingScriptEngine engine;
    ScopedScriptEngine installed(&engine);
    Hooked::Counts counts;
    // Deep enough that a walk calling itself once for each level would risk running out of stack,
    // on freeing as well as on entering.
    const int depth = 100000;
    auto* top = new Hooked(&counts, 0);
    top->init();
    Node* bottom = top;
    for (int i = 1; i < depth; ++i) {
        auto* child = new Hooked(&counts, i);
        child->init();
        bottom->addChild(child);
        // Leaves the parent as the single owner, so the whole chain hangs on the one reference to
        // the top.
        child->release();
        bottom = child;
    }
    scene->addChild(top);
    EXPECT_EQ(counts.enters, depth);
    EXPECT_TRUE(bottom->isRunning());
    // Parents are entered before their children, each once.
    bool parentsFirst = true;
    // A chain has one node at each level, so the entry at place i must be level i. A skipped,
    // repeated or early child breaks this.
    for (int i = 0; i < depth; ++i)
        parentsFirst = parentsFirst && counts.enterDepths[static_cast<size_t>(i)] == i;
    EXPECT_TRUE(parentsFirst);
    size_t enterEvents = 0;
    for (const auto& event : engine.nodeEvents)
        enterEvents += event.action == kNodeOnEnter ? 1 : 0;
    EXPECT_EQ(enterEvents, static_cast<size_t>(depth));

    scene->removeChild(top, true);
    EXPECT_EQ(counts.exits, depth);
    EXPECT_EQ(counts.cleanups, depth);
    EXPECT_FALSE(bottom->isRunning());
    // The test still holds the top, and through it the rest. The release below then frees every
    // level.
    EXPECT_EQ(counts.freed, 0);
    top->release();
    EXPECT_EQ(counts.freed, depth);
}

TEST_F(NodeTreeTest, AQueuedChildTakenOutOfTheTreeBeforeItsTurnIsNotEntered)
{
    // In a chain of 300 the walk leaves the deepest levels for last; a
    // component of the top node, started after the top's own turn, moves the
    // node at level 280 out of the tree before they are taken.
    Hooked::Counts counts;
    std::vector<Node*> chain;
    for (int i = 0; i < 300; ++i) {
        // The test keeps its own reference to each node until the end, so the part taken out stays
        // alive and can be checked.
        auto* node = new Hooked(&counts, i);
        node->init();
        if (!chain.empty())
            chain.back()->addChild(node);
        chain.push_back(node);
    }
    struct Detacher : Component
    {
        Node* moved = nullptr;
        // Runs in the middle of the enter walk. Without cleanup the detached part keeps its own
        // structure, levels 280 to 299.
        void onEnter() override { moved->removeFromParentAndCleanup(false); }
    };
    auto* detacher = new Detacher();
    detacher->init();
    detacher->moved = chain[280];
    chain[0]->addComponent(detacher);
    detacher->release();

    scene->addChild(chain[0]);
    // Levels 0 to 279 make 280. Level 299 was not moved itself, but it hangs below 280 and so is
    // not entered either.
    EXPECT_EQ(counts.enters, 280);
    EXPECT_TRUE(chain[279]->isRunning());
    EXPECT_FALSE(chain[280]->isRunning());
    EXPECT_FALSE(chain[299]->isRunning());

    scene->removeChild(chain[0], true);
    // Nodes that were not entered are not left: the exits match the enters.
    EXPECT_EQ(counts.exits, 280);
    for (Node* node : chain)
        node->release();
    EXPECT_EQ(counts.freed, 300);
}

namespace {

// A node whose cleanup runs a handler, as a script's "cleanup" handler does.
class CleanupHandlerNode : public Node
{
public:
    static CleanupHandlerNode* create(std::function<void()> handler)
    {
        auto* node = new CleanupHandlerNode();
        node->_handler = std::move(handler);
        node->init();
        node->autorelease();
        return node;
    }
    void cleanupFrom(uint64_t begun) override
    {
        // The node's own cleaning is done before the handler runs, so the handler acts while the
        // parent's walk still has siblings to reach.
        Node::cleanupFrom(begun);
        if (_handler)
            _handler();
    }

private:
    std::function<void()> _handler;
};

} // namespace

// A node that a sibling's cleanup handler moves out of a leaving parent runs
// where it went: the old parent's cleanup walk no longer reaches it, so its
// actions and scheduled functions go on.
TEST_F(NodeTreeTest, ANodeMovedOutByASiblingsCleanupIsNotCleanedByItsOldParent)
{
    struct Case
    {
        const char* name;
        std::function<void(Node* scene, Node* leaving)> leave;
    };
    const Case cases[] = {
        {"removed from its parent", [](Node*, Node* a) { a->removeFromParent(); }},
        {"its parent's children all removed", [](Node* s, Node*) { s->removeAllChildren(); }},
        {"cleaned directly", [](Node*, Node* a) { a->cleanup(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Node* a = Node::create();
        Node* holder = Node::create(); // the leaving part of the scene
        Node* b = Node::create();
        scene->addChild(holder);
        scene->addChild(b);
        holder->addChild(a);
        Node* moved = Node::create();
        // Added ahead of the moved node, so that its cleanup comes first and the move happens
        // before the walk would get there.
        a->addChild(CleanupHandlerNode::create([moved, b] {
            // By now the frame has emptied the pool and the old parent holds the last reference,
            // so the node needs another to survive the change of parents.
            moved->retain();
            // Cleaning here would stop the very action and function that are expected to go on.
            moved->removeFromParentAndCleanup(false);
            b->addChild(moved);
            moved->release();
        }));
        a->addChild(moved);
        int ticks = 0;
        moved->schedule([&ticks](float) { ++ticks; }, "tick");
        moved->runAction(MoveBy::create(1.0f, Vec2(10, 0)));
        frame(0.25f);

        c.leave(holder, a);
        ASSERT_EQ(moved->getParent(), b);
        EXPECT_TRUE(moved->isRunning());
        const int before = ticks;
        // Five frames of 0.25 s add 1.25 s, more than the action's whole second, so it ends at
        // exactly 10 and no longer counts as running.
        frames(5, 0.25f);
        EXPECT_GT(ticks, before) << "its scheduled function still runs";
        EXPECT_EQ(moved->getNumberOfRunningActions(), 0);
        EXPECT_FLOAT_EQ(moved->getPositionX(), 10.0f) << "its action ran to its end";
        // Both branches go, so the next way of leaving starts with nothing left over in the scene.
        holder->removeFromParent();
        b->removeFromParent();
    }
}
