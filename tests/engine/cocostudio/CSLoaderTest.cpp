// The scene loader on real files: the layout fixture read into its node tree
// from both forms, nested project files, the JSON path, the binary form's
// own checks, and damaged documents read as far as they are sound.

#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "EngineFixture.h"
#include "SpriteFixture.h"
#include "engine/base/JsonDocument.h"
#include "engine/cocostudio/CSLoader.h"
#include "engine/cocostudio/NodeTreeBinary.h"
#include "engine/cocostudio/timeline/ActionTimeline.h"
#include "engine/ui/UIButton.h"
#include "engine/ui/UICheckBox.h"
#include "engine/ui/UILayout.h"
#include "engine/ui/UIListView.h"
#include "engine/ui/UIPageView.h"
#include "engine/ui/UIText.h"
#include "support/LayoutFixture.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

using namespace cocos2d;

namespace {

// Wraps a node description as a whole document by plain text joining. Nothing is parsed here, so a
// test can pass a node that is valid JSON but wrong for the loader, such as one without a class.
std::string document(const std::string& node)
{
    return R"({"version": "1.0", "node": )" + node + "}";
}

// Parses the text and encodes the parsed tree, so both forms of a fixture come from one source.
// The check is an EXPECT because gtest's ASSERT macros need a function that returns void; after
// bad JSON the test is marked failed but the encoding still runs.
std::string binaryOf(const std::string& json)
{
    rapidjson::Document parsed;
    EXPECT_FALSE(parseJson(parsed, json).IsError()) << json;
    std::string bytes;
    encodeNodeTreeBinary(parsed, &bytes);
    return bytes;
}

// Gives each test its own folder holding two pictures, and a loader singleton that is gone again
// by the next test.
class CSLoaderTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // The two pictures differ in size, so a node's content size tells which one was loaded, or
        // that none was.
        ASSERT_TRUE(sprite_fixtures::writePng(dir.file("box.png"), std::vector<Color4B>(12 * 12, Color4B::RED), 12, 12));
        ASSERT_TRUE(sprite_fixtures::writePng(dir.file("bar.png"), std::vector<Color4B>(40 * 8, Color4B::GREEN), 40, 8));
    }
    void TearDown() override
    {
        // Goes before the base class tears the engine down, so the loader is destroyed while the
        // engine still stands.
        CSLoader::destroyInstance();
        EngineTest::TearDown();
    }

    // Checks the tree of the layout fixture.
    static void expectPanel(Node* root)
    {
        // A null root also ends here, since dynamic_cast of null gives null. A failed ASSERT
        // leaves only this function: the calling test goes on to its next case, and its
        // SCOPED_TRACE names the entry point that failed.
        auto* panel = dynamic_cast<ui::Layout*>(root);
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->getName(), "panel");
        EXPECT_EQ(panel->getTag(), 1);
        EXPECT_EQ(panel->getActionTag(), 100);
        EXPECT_EQ(panel->getContentSize(), Size(200, 120));
        EXPECT_EQ(panel->getBackGroundColor(), Color3B(10, 20, 30));
        EXPECT_TRUE(panel->isTouchEnabled());
        ASSERT_EQ(panel->getChildrenCount(), 3);

        auto* button = dynamic_cast<ui::Button*>(panel->getChildByName("start"));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->getTag(), 2);
        EXPECT_EQ(button->getActionTag(), 101);
        EXPECT_EQ(button->getPosition(), Vec2(40, 30));
        EXPECT_EQ(button->getContentSize(), Size(60, 24));
        EXPECT_EQ(button->getTitleText(), "Start");
        EXPECT_EQ(button->getTitleFontSize(), 14);
        EXPECT_EQ(button->getCallbackName(), "onStart");
        EXPECT_EQ(button->getCallbackType(), "Click");
        // Besides the node's own action tag, the loader hangs a timeline record on the node as its
        // user object. Both must hold the same tag, 101 here.
        auto* record = dynamic_cast<cocostudio::timeline::ActionTimelineData*>(button->getUserObject());
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->getActionTag(), 101);

        auto* title = dynamic_cast<ui::Text*>(panel->getChildByName("title"));
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->getTag(), 3);
        EXPECT_EQ(title->getString(), "Welcome");
        EXPECT_EQ(title->getFontSize(), 18);
        EXPECT_EQ(title->getTextColor(), Color4B(255, 200, 0, 255));

        auto* badge = dynamic_cast<Sprite*>(panel->getChildByName("badge"));
        ASSERT_NE(badge, nullptr);
        EXPECT_EQ(badge->getTag(), 4);
        EXPECT_EQ(badge->getContentSize(), Size(40, 8)); // the picture was loaded
        // Scale does not enter the content size: the badge stays 40 by 8 above although it is
        // drawn twice as large.
        EXPECT_EQ(badge->getScaleX(), 2);
        EXPECT_EQ(badge->getScaleY(), 2);
        EXPECT_EQ(badge->getRotation(), 30);
        EXPECT_EQ(badge->getOpacity(), 128);
        EXPECT_EQ(badge->getLocalZOrder(), 5);
    }

    TempDir dir;
};

TEST_F(CSLoaderTest, TheLayoutFixtureLoadsFromEveryEntryPoint)
{
    // panelDocument() is already a whole document with a timeline, so it is written as it stands,
    // unlike kPanelNode in the next test, which needs document() around it.
    const std::string json = dir.write("panel.json", layout_fixture::panelDocument());
    const std::string csb = dir.write("panel.csb", binaryOf(layout_fixture::panelDocument()));
    CSLoader loader;
    struct Case
    {
        const char* entry;
        Node* root;
    };
    // All the roots are made before the first one is checked, and nothing retains them. They stay
    // usable because no frame runs and no autorelease pool is cleared in between.
    const Case cases[] = {
        {"createNode json", CSLoader::createNode(json)},
        {"createNode csb", CSLoader::createNode(csb)},
        {"createNodeFromJson", loader.createNodeFromJson(json)},
        {"loadNodeWithFile", loader.loadNodeWithFile(json)},
        {"createNodeWithFlatBuffersFile", loader.createNodeWithFlatBuffersFile(csb)},
        {"simulator json", loader.createNodeWithFlatBuffersForSimulator(json)},
        {"simulator csb", loader.createNodeWithFlatBuffersForSimulator(csb)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        expectPanel(c.root);
    }
    // Both forms carry the timeline.
    for (const std::string& path : {json, csb}) {
        SCOPED_TRACE(path);
        cocostudio::timeline::ActionTimeline* timeline = CSLoader::createTimeline(path);
        ASSERT_NE(timeline, nullptr);
        EXPECT_EQ(timeline->getDuration(), 20);
        EXPECT_EQ(timeline->getTimelines().size(), 1);
    }
    // A missing file gives null, not an empty timeline, so callers can tell the two apart.
    EXPECT_EQ(CSLoader::createTimeline(dir.file("gone.csb")), nullptr);
}

TEST_F(CSLoaderTest, EachEntryPointRefusesTheOtherFormAndMissingFiles)
{
    const std::string json = dir.write("panel.json", document(layout_fixture::kPanelNode));
    const std::string csb = dir.write("panel.csb", binaryOf(document(layout_fixture::kPanelNode)));
    // JSON text under a binary name: createNode must return null for it below and not fall back to
    // reading it as JSON.
    dir.write("json-named.csb", document(layout_fixture::kPanelNode));
    CSLoader loader;
    // The capture gathers the lines of all the calls below and is not cleared between them. Each
    // check therefore looks for a different message, so an earlier call cannot satisfy a later
    // check.
    LogCapture log;
    EXPECT_EQ(loader.createNodeWithFlatBuffersFile(json), nullptr);
    EXPECT_TRUE(log.contains("not a binary node tree"));
    EXPECT_EQ(CSLoader::createNode(dir.file("json-named.csb")), nullptr);
    EXPECT_EQ(loader.createNodeFromJson(csb), nullptr);
    EXPECT_TRUE(log.contains("not a JSON document"));
    EXPECT_EQ(loader.loadNodeWithFile(dir.file("none.json")), nullptr);
    EXPECT_TRUE(log.contains("cannot find"));
    // Empty input is refused with null as well; what is logged for it is not fixed here.
    EXPECT_EQ(CSLoader::createNode(""), nullptr);
    EXPECT_EQ(loader.loadNodeWithContent(""), nullptr);
}

TEST_F(CSLoaderTest, TheCallbackHearsEveryNodeChildrenBeforeTheirParent)
{
    const std::string json = dir.write("panel.json", document(layout_fixture::kPanelNode));
    std::vector<std::string> heard;
    // The callback gets a Ref, and the cast holds only because the objects handed over are nodes.
    // The name is already set when the call comes, so properties must be read before the callback
    // is made.
    Node* root = CSLoader::createNode(json, [&heard](Ref* made) { heard.push_back(static_cast<Node*>(made)->getName()); });
    ASSERT_NE(root, nullptr);
    // Siblings come in document order and the root last, so a callback for a parent can count on
    // its children having been made.
    EXPECT_EQ(heard, (std::vector<std::string>{"start", "title", "badge", "panel"}));
}

TEST_F(CSLoaderTest, ResourcesAreRelativeToTheJsonPathWhichLoadingAFileRecords)
{
    // Ends in a slash because it is compared below with the path the loader records, which keeps
    // its trailing slash.
    const std::string sub = dir.path() + "/ui/";
    const std::string file = dir.write("ui/icon.json", document(R"({"class": "Sprite", "image": "icon.png"})"));
    // The picture lies only in the ui folder and measures 6 by 6, so that size proves the name was
    // resolved against that folder.
    ASSERT_TRUE(sprite_fixtures::writePng(sub + "icon.png", std::vector<Color4B>(6 * 6, Color4B::BLUE), 6, 6));
    // Content has no file of its own, so its picture can be found only through the path the loader
    // holds at that moment.
    const std::string content = document(R"({"class": "ImageView", "image": "icon.png"})");

    CSLoader loader;
    EXPECT_TRUE(loader.isRecordJsonPath());
    EXPECT_EQ(loader.getJsonPath(), "");
    Node* sprite = loader.createNodeFromJson(file);
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->getContentSize(), Size(6, 6));
    EXPECT_EQ(loader.getJsonPath(), sub);
    // Content is read against the recorded folder, with or without a slash.
    EXPECT_EQ(loader.loadNodeWithContent(content)->getContentSize(), Size(6, 6));
    loader.setJsonPath(dir.path() + "/ui");
    EXPECT_EQ(loader.loadNodeWithContent(content)->getContentSize(), Size(6, 6));

    LogCapture log;
    // Purging forgets the recorded folder. The same content then still gives a node, but one of
    // size 0 by 0, because a missing picture costs only the picture.
    loader.purge();
    EXPECT_EQ(loader.getJsonPath(), "");
    EXPECT_EQ(loader.loadNodeWithContent(content)->getContentSize(), Size(0, 0));
    EXPECT_TRUE(log.contains("missing resource 'icon.png'"));

    // Not recording: a file's folder does not count, the path set does.
    loader.setRecordJsonPath(false);
    // Points at the parent folder, where there is no icon.png. The load below must therefore miss
    // the picture even though it lies right beside the JSON file, and must leave this path
    // unchanged.
    loader.setJsonPath(dir.path());
    log.clear();
    EXPECT_EQ(loader.createNodeFromJson(file)->getContentSize(), Size(0, 0));
    EXPECT_TRUE(log.contains("missing resource 'icon.png'"));
    EXPECT_EQ(loader.getJsonPath(), dir.path());
}

TEST_F(CSLoaderTest, ProjectNodesNestOtherFilesButNeverThemselves)
{
    dir.write("badge.json", document(R"({"class": "Sprite", "name": "inner", "tag": 9, "image": "box.png",
                                          "children": [{"class": "Node", "name": "dot"}]})"));
    // A binary file nested in a JSON one, to show that a project node can take either form.
    dir.write("badge.csb", binaryOf(document(R"({"class": "Node", "name": "from binary"})")));
    dir.write("loop.json", document(R"({"class": "Node", "name": "loop",
                                        "children": [{"class": "ProjectNode", "file": "loop.json"}]})"));
    // Builds chain0 to chain11, each a lone project node naming the next file; chain12 ends the
    // row with a plain node. No file repeats, so the check for self-inclusion does not apply and
    // only the limit on nested files can stop it.
    for (int i = 0; i < 12; ++i)
        dir.write("chain" + std::to_string(i) + ".json",
                  document(R"({"class": "ProjectNode", "name": "link", "file": "chain)" + std::to_string(i + 1) + R"(.json"})"));
    dir.write("chain12.json", document(R"({"class": "Node", "name": "end"})"));
    // Of the five children three give nodes: the badge, the binary file and the loop file. The
    // missing file and the project node without a file name give none, and they leave no gap in
    // the child list.
    const std::string outer = dir.write("outer.json", document(R"({"class": "Node", "children": [
        {"class": "ProjectNode", "name": "badge", "file": "badge.json", "position": [5, 6]},
        {"class": "ProjectNode", "file": "badge.csb"},
        {"class": "ProjectNode", "file": "loop.json"},
        {"class": "ProjectNode", "file": "nowhere.json"},
        {"class": "ProjectNode"}]})"));

    LogCapture log;
    Node* root = CSLoader::createNode(outer);
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->getChildrenCount(), 3);
    Node* badge = root->getChildren().at(0);
    // The nested file's root stands directly in the project node's place; there is no wrapper node
    // around it.
    EXPECT_NE(dynamic_cast<Sprite*>(badge), nullptr);
    EXPECT_EQ(badge->getName(), "badge"); // the outer description wins
    // The outer description sets no tag, so the inner file's 9 stays. Only properties the project
    // node states itself override the nested root, as its name and position do.
    EXPECT_EQ(badge->getTag(), 9);
    EXPECT_EQ(badge->getPosition(), Vec2(5, 6));
    EXPECT_EQ(badge->getContentSize(), Size(12, 12));
    EXPECT_NE(badge->getChildByName("dot"), nullptr);
    // This project node has no name of its own, so the one from the file is kept.
    EXPECT_EQ(root->getChildren().at(1)->getName(), "from binary");
    // The loop file loads once, its inner reference is refused.
    EXPECT_EQ(root->getChildren().at(2)->getName(), "loop");
    EXPECT_EQ(root->getChildren().at(2)->getChildrenCount(), 0);
    EXPECT_TRUE(log.contains("includes itself"));
    EXPECT_TRUE(log.contains("missing resource 'nowhere.json'"));
    EXPECT_TRUE(log.contains("names no file"));

    // A nested file's nodes count their depth on from their project node.
    auto nest = [](int levels, const std::string& inner) {
        std::string node = inner;
        for (int i = 0; i < levels; ++i)
            node = R"({"class": "Node", "children": [)" + node + "]}";
        return node;
    };
    dir.write("five.json", document(nest(5, R"({"class": "Node", "name": "bottom"})")));
    log.clear();
    // Counting the outer root as depth 0, the project node sits at kMaxDepth - 4 and the root of
    // five.json takes that place. Its node/0/0/0 is three steps lower, at kMaxDepth - 1, where
    // children are cut off. The logged path starts again at the nested file and is led by its
    // name, while the depth count carries on.
    Node* deep = CSLoader::createNode(
        dir.write("deep.json", document(nest(CSLoader::kMaxDepth - 4, R"({"class": "ProjectNode", "file": "five.json"})"))));
    ASSERT_NE(deep, nullptr);
    EXPECT_TRUE(log.contains("five.json: node/0/0/0: nested too deep"));

    log.clear();
    // A project node whose file cannot be loaded gives no node. The refusal deep in the row so
    // leaves each file before it without a root, back to chain0.
    Node* chain = CSLoader::createNode(dir.file("chain0.json"));
    EXPECT_EQ(chain, nullptr); // every link needs the next, and the ninth is refused
    EXPECT_TRUE(log.contains("project files nested too deep"));
}

TEST_F(CSLoaderTest, AProjectNodeRunsItsFilesTimelineForTheOuterInnerActionFrames)
{
    // The nested file moves its dot 100 right over ten frames; the outer
    // timeline plays that once from its frame 2.
    dir.write("dot.json", R"({"node": {"class": "Node", "children": [{"class": "Node", "name": "dot", "actionTag": 1}]},
        "timeline": {"duration": 10, "nodes": [{"actionTag": 1, "timelines": [{"property": "Position",
            "frames": [{"index": 0, "x": 0, "y": 0}, {"index": 10, "x": 100, "y": 0}]}]}]}})");
    const std::string outer = dir.write("outer.json", R"({"node": {"class": "Node", "children": [
            {"class": "ProjectNode", "file": "dot.json", "tag": 5, "actionTag": 5}]},
        "timeline": {"duration": 30, "nodes": [{"actionTag": 5, "timelines": [{"property": "InnerAction",
            "frames": [{"index": 2, "type": "once", "start": 0, "end": 10}]}]}]}})");
    Node* root = CSLoader::createNode(outer);
    ASSERT_NE(root, nullptr);
    Node* project = root->getChildByTag(5);
    ASSERT_NE(project, nullptr);
    // Loading alone must have attached the nested file's timeline to the project node as an
    // action, before the outer timeline is even created.
    ASSERT_NE(project->getActionByTag(5), nullptr);
    Node* dot = project->getChildByName("dot");
    ASSERT_NE(dot, nullptr);
    // A node's actions advance only while it is in the running scene, so the root has to be added
    // before frames are counted.
    scene->addChild(root);
    cocostudio::timeline::ActionTimeline* timeline = CSLoader::createTimeline(outer);
    root->runAction(timeline);
    timeline->gotoFrameAndPlay(0, false);
    // The outer timeline moves on one frame per engine frame. After 2 frames it reaches the inner
    // action's start, so the dot is still at 0. After 7 the inner timeline is at frame 7 - 2 = 5
    // of 10, giving x = 50. After 12 it is at its last frame, giving x = 100.
    frames(2);
    EXPECT_EQ(dot->getPositionX(), 0);
    frames(5);
    EXPECT_EQ(dot->getPositionX(), 50);
    frames(5);
    EXPECT_EQ(dot->getPositionX(), 100);
}

TEST_F(CSLoaderTest, ContainersTakeTheirChildrenTheirOwnWay)
{
    const std::string content = document(R"({"class": "Node", "children": [
        {"class": "PageView", "name": "pages", "size": [100, 50], "children": [
            {"class": "Panel", "name": "one"}, {"class": "Panel", "name": "two"}, {"class": "Text", "text": "x"}]},
        {"class": "ListView", "name": "list", "direction": "vertical", "itemsMargin": 4, "children": [
            {"class": "Button", "name": "a"}, {"class": "Button", "name": "b"}]},
        {"class": "CheckBox", "name": "box", "selected": true, "background": "box.png", "cross": "box.png"}]})");
    CSLoader loader;
    // Needed for the check box pictures, as content brings no folder with it.
    loader.setJsonPath(dir.path());
    LogCapture log;
    Node* root = loader.loadNodeWithContent(content);
    ASSERT_NE(root, nullptr);
    auto* pages = dynamic_cast<ui::PageView*>(root->getChildByName("pages"));
    ASSERT_NE(pages, nullptr);
    // The third child is a text, which a page view does not take: it is left out and logged, and
    // the two panels remain. The pages are counted through the container's own list, as are the
    // list view's items below, because children merely added to the node would not be in it.
    EXPECT_EQ(pages->getPages().size(), 2);
    EXPECT_TRUE(log.contains("a page view takes only panels"));
    auto* list = dynamic_cast<ui::ListView*>(root->getChildByName("list"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->getItems().size(), 2);
    EXPECT_EQ(list->getItemsMargin(), 4);
    auto* box = dynamic_cast<ui::CheckBox*>(root->getChildByName("box"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isSelected());
}

TEST_F(CSLoaderTest, DamagedDocumentsLoadWhatIsSoundAndLogTheRest)
{
    struct Case
    {
        std::string content;
        const char* logged; // a part of the expected log line
        int children;       // of the root; -1 for no root
    };
    // Holds kMaxDepth + 3 levels in all, so the limit is passed for certain. The cut falls far
    // below the root, which keeps its one child.
    const std::string deep = [] {
        std::string node = R"({"class": "Node"})";
        for (int i = 0; i < CSLoader::kMaxDepth + 2; ++i)
            node = R"({"class": "Node", "children": [)" + node + "]}";
        return node;
    }();
    // Asks for ten more children than the limit allows nodes. The root counts as a node too, so
    // kMaxNodes - 1 children are left.
    const std::string crowd = [] {
        std::string children;
        for (int i = 0; i < CSLoader::kMaxNodes + 10; ++i)
            children += std::string(i ? "," : "") + R"({"class": "Node"})";
        return R"({"class": "Node", "children": [)" + children + "]}";
    }();
    // The cases fall into three kinds. Without a usable root description there is no node at all.
    // A bad child is dropped while its siblings stay: of Mystery, Node and 7 only the Node
    // survives. A bad property or resource is logged and skipped, and its node is still made.
    // Among the numbers, 1e300 is beyond a float and 1e12 beyond a 32-bit integer.
    const Case cases[] = {
        {"{", "not a JSON document", -1},
        {"[]", "not an object", -1},
        {R"({"version": "1.0"})", "no node object", -1},
        {document(R"({"name": "x"})"), "no class", -1},
        {document(R"({"class": "Widgetish"})"), "unknown class 'Widgetish'", -1},
        {document(R"({"class": "Node", "children": [{"class": "Mystery"}, {"class": "Node"}, 7]})"),
         "unknown class 'Mystery'", 1},
        {document(R"({"class": "Node", "children": [7]})"), "node/0: not a node", 0},
        {document(R"({"class": "Node", "children": {}})"), "children is not a list", 0},
        {document(R"({"class": "Node", "position": [1, "2"]})"), "bad value of 'position'", 0},
        {document(R"({"class": "Node", "scale": 1e300})"), "bad value of 'scale'", 0},
        {document(R"({"class": "Node", "tag": 1e12})"), "bad value of 'tag'", 0},
        {document(R"({"class": "Node", "size": [-1, 5]})"), "bad value of 'size'", 0},
        {document(R"({"class": "Node", "title": "x"})"), "'title' does not apply to Node", 0},
        {document(R"({"class": "Node", "wings": 2})"), "unknown property 'wings'", 0},
        {document(R"({"class": "Sprite", "image": "../box.png"})"), "refused resource name '../box.png'", 0},
        {document(R"({"class": "Sprite", "image": "/etc/passwd"})"), "refused resource name '/etc/passwd'", 0},
        {document(R"({"class": "Sprite", "image": "a/../../box.png"})"), "refused resource name", 0},
        {document(R"({"class": "Sprite", "image": "gone.png"})"), "missing resource 'gone.png'", 0},
        {document(R"({"class": "Button", "callback": {"type": "Click"}})"), "bad value of 'callback'", 0},
        {document(R"({"class": "ListView", "direction": "sideways"})"), "bad value of 'direction'", 0},
        {document(deep), "nested too deep; its children are left out", 1},
        {document(crowd), "too many nodes; the rest are left out", CSLoader::kMaxNodes - 1},
    };
    // One loader serves all the cases, so a refused document must not disturb the load that
    // follows it.
    CSLoader loader;
    loader.setJsonPath(dir.path());
    for (const Case& c : cases) {
        // Cut short because the deep and crowded documents would flood a failure message.
        SCOPED_TRACE(c.content.substr(0, 120));
        // Made anew for each case, so a line logged by an earlier document cannot pass this one's
        // check.
        LogCapture log;
        Node* root = loader.loadNodeWithContent(c.content);
        EXPECT_TRUE(log.contains(c.logged)) << (log.lines().empty() ? "" : log.lines().front());
        if (c.children < 0) {
            EXPECT_EQ(root, nullptr);
        } else {
            ASSERT_NE(root, nullptr);
            EXPECT_EQ(root->getChildrenCount(), static_cast<ssize_t>(c.children));
        }
        // No frame runs in this loop, so the autoreleased trees, one of them with kMaxNodes nodes,
        // would pile up until the test ends. The root must not be used after this.
        PoolManager::getInstance()->getCurrentPool()->clear();
    }
}

TEST_F(CSLoaderTest, TheBinaryFormKeepsEveryValueAndRefusesDamage)
{
    // The numbers sit where a narrower type would lose them: 4294967296 is 2^32, one past 32 bits;
    // -9007199254740993 is -(2^53 + 1), which a double cannot hold; 18446744073709551615 is 2^64 -
    // 1, which needs an unsigned 64-bit integer. The string has a zero byte inside, so its length
    // must be stored and not found by searching for an end. The other two documents have a root
    // that is not an object.
    const char* documents[] = {
        R"({"a": null, "b": [true, false], "c": -7, "d": 4294967296, "e": -9007199254740993, "f": 0.25,
            "g": "t\u0000xt", "h": {}, "i": [], "j": 1e300, "k": 18446744073709551615})",
        "[]",
        R"("only")",
    };
    for (const char* json : documents) {
        SCOPED_TRACE(json);
        rapidjson::Document original;
        ASSERT_FALSE(parseJson(original, json).IsError());
        std::string bytes;
        encodeNodeTreeBinary(original, &bytes);
        rapidjson::Document decoded;
        std::string error;
        // The 16 is the deepest nesting the decoder accepts; these documents stay well below it.
        ASSERT_TRUE(decodeNodeTreeBinary(bytes.data(), bytes.size(), decoded, 16, &error)) << error;
        EXPECT_TRUE(decoded == original);
    }

    // Built with its size given, so the magic needs no terminating zero and may hold zero bytes.
    const std::string magic(kNodeTreeBinaryMagic, kNodeTreeBinaryMagicSize);
    struct Damage
    {
        std::string bytes;
        const char* error;
    };
    // Counts are checked against the bytes that remain before they are believed: a string claiming
    // 5 bytes with only "abc" behind it is refused. Where a letter follows a hex escape the
    // literal is split, since a, b and c are hex digits and would be read into the escape. Strings
    // that contain zero bytes are given a length so they do not end early.
    const Damage damaged[] = {
        {"OCSB", "not a binary node tree"},
        {std::string("OCSB\x02\x00", 6), "not a binary node tree"},
        {magic, "truncated value"},
        {magic + "\x09", "unknown value tag"},
        {magic + "\x05\x05" "abc", "count larger than the bytes left"},
        {magic + "\x06\xff\xff\xff\xff\x0f", "count larger than the bytes left"},
        {magic + "\x07\x02\x01" "a", "count larger than the bytes left"},
        {magic + "\x03\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01", "overlong number"},
        {magic + "\x03\x80", "truncated number"},
        {magic + "\x04\x00\x00", "truncated value"},
        {magic + std::string("\x00\x00", 2), "bytes after the document"},
        {[&magic] {
             std::string nested = magic;
             // Twenty arrays inside one another, past the limit of 16 passed below. The bytes are
             // otherwise well formed, so depth is the only reason to refuse them.
             for (int i = 0; i < 20; ++i)
                 nested += "\x06\x01"; // an array holding one value
             return nested + '\x01';
         }(),
         "nested too deep"},
    };
    for (const Damage& d : damaged) {
        SCOPED_TRACE(d.error);
        rapidjson::Document decoded;
        std::string error;
        EXPECT_FALSE(decodeNodeTreeBinary(d.bytes.data(), d.bytes.size(), decoded, 16, &error));
        // The whole message is compared, not a part of it as with the log lines.
        EXPECT_EQ(error, d.error);
        // A refusal must leave the document null even when the damage comes after some values have
        // been read, so no half-read tree gets out.
        EXPECT_TRUE(decoded.IsNull());
    }
}

TEST_F(CSLoaderTest, BindCallbackInstallsWhatTheLocatorFindsForEachCallbackType)
{
    std::vector<std::string> heard;
    // The locator hands out an empty callback for "missing", which stands for a name it does not
    // know. For other names it gives a callback that records its name and event type. Both returns
    // spell out the type because a lambda's return type is deduced and has to agree.
    CSLoader::setCallbackLocator([&heard](ui::Widget*, Node*, const std::string& name, const std::string&) {
        if (name == "missing")
            return CSLoader::WidgetCallback();
        return CSLoader::WidgetCallback(
            [&heard, name](Ref*, int type) { heard.push_back(name + ":" + std::to_string(type)); });
    });
    CSLoader loader;
    Node* handler = Node::create();
    auto* button = ui::Button::create();
    auto* box = ui::CheckBox::create();
    LogCapture log;
    struct Case
    {
        const char* name;
        const char* type;
        ui::Widget* sender;
        Node* handler;
        bool bound;
        // An empty text means the binding must succeed without logging anything at all.
        const char* logged;
    };
    // A check box sends events but a button does not, so the same name and type bind to one and
    // are refused for the other.
    const Case cases[] = {
        {"onClick", "Click", button, handler, true, ""},
        {"onTouch", "Touch", button, handler, true, ""},
        {"onEvent", "Event", box, handler, true, ""},
        {"onEvent", "Event", button, handler, false, "sends no events"},
        {"onClick", "Tap", button, handler, false, "unknown callback type 'Tap'"},
        {"missing", "Click", button, handler, false, "callback 'missing' cannot be found"},
        {"onClick", "Click", nullptr, handler, false, "needs a widget and a handler node"},
        {"onClick", "Click", button, nullptr, false, "needs a widget and a handler node"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.type);
        log.clear();
        EXPECT_EQ(loader.bindCallback(c.name, c.type, c.sender, c.handler), c.bound);
        if (*c.logged)
            EXPECT_TRUE(log.contains(c.logged));
        else
            EXPECT_TRUE(log.lines().empty());
    }
    // Neither installing the callbacks nor setting the state from code may call them, so nothing
    // has been recorded.
    box->setSelected(false);
    EXPECT_TRUE(heard.empty());
    // The locator holds a reference to the local list heard and is set through a static call, so
    // it has to be removed before this test returns. With none set, a binding that succeeded above
    // is refused.
    CSLoader::setCallbackLocator(nullptr);
    EXPECT_FALSE(loader.bindCallback("onClick", "Click", button, handler));
}

} // namespace
