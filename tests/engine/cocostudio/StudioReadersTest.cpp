// The UI and scene document readers on real files: widget trees with their
// members, classes from the object factory and custom options handed to the
// parse callbacks; the compressed binary form; scenes with components
// attached and reachable by tag; damaged documents read as far as they are
// sound, with a log line.

#include <functional>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "SpriteFixture.h"
#include "engine/base/ObjectFactory.h"
#include "engine/cocostudio/Components.h"
#include "engine/cocostudio/ActionManagerEx.h"
#include "engine/cocostudio/GUIReader.h"
#include "engine/cocostudio/SceneReader.h"
#include "engine/ui/UIButton.h"
#include "engine/ui/UIImageView.h"
#include "engine/ui/UILayout.h"
#include "engine/ui/UILayoutParameter.h"
#include "engine/ui/UISlider.h"
#include "engine/ui/UIText.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

using namespace cocos2d;
using namespace cocostudio;

namespace {

// A panel holding a button, a text, an image and a widget of a class the
// reader does not know itself ("Dial"), whose options go to a parse callback.
const char kPanel[] = R"({
  "version": "1.2",
  "designSize": [480, 320],
  "widget": {"class": "Layout", "name": "panel", "tag": 1, "size": [200, 100], "anchor": [0, 0],
    "layoutType": 1, "backgroundColorType": 1, "backgroundColor": [10, 20, 30],
    "children": [
      {"class": "Button", "name": "ok", "tag": 2, "position": [50, 40], "normal": "button.png",
       "title": "OK", "layoutParameter": {"type": "linear", "gravity": 6, "margin": [1, 2, 3, 4]}},
      {"class": "Text", "name": "caption", "text": "Hello", "fontSize": 18, "visible": false,
       "color": [255, 0, 0]},
      {"class": "ImageView", "name": "icon", "texture": "button.png", "scale": [2, 3], "rotation": 45},
      {"class": "Dial", "name": "dial", "tag": 9, "customProperty": {"steps": 12, "label": "vol"}}
    ]}
})";

// Keeps the calls of its parse callback.
class DialReader : public Ref
{
public:
    // Turns the options into compact JSON text at once, so the record stays readable after the
    // document is gone. Members keep their document order, which lets a test compare the whole
    // string. A widget that is no Node is recorded as "?".
    void apply(const std::string& type, Ref* widget, const rapidjson::Value& options)
    {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        options.Accept(writer);
        auto* node = dynamic_cast<Node*>(widget);
        calls.push_back(type + " " + (node ? node->getName() : "?") + " " + buffer.GetString());
    }
    // One entry per callback, in the form "type name options", such as `Dial dial
    // {"steps":12,"label":"vol"}`.
    std::vector<std::string> calls;
};

// Gives each test an engine, a temporary directory with one image, and a "Dial" class registered
// with the UI reader. The readers, the action manager and the object factory are singletons, so
// whatever a test registers in them lasts until TearDown destroys them.
class StudioReadersTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // The image is 8 pixels wide and 4 high. Tests recognise it by that size, so changing it
        // here means changing the expected renderer sizes as well.
        ASSERT_TRUE(sprite_fixtures::writePng(dir.file("button.png"),
                                              std::vector<Color4B>(8 * 4, sprite_fixtures::kRed), 8, 4));
        // The class name is tied to two things: a creator, here the one of Slider, and a parse
        // callback on `dial`. A test can therefore tell the factory's part, a Slider in the tree,
        // from the callback's part, an entry in `dial.calls`.
        GUIReader::getInstance()->registerTypeAndCallBack("Dial", &ui::Slider::createInstance, &dial,
                                                          parseselector(DialReader::apply));
    }
    void TearDown() override
    {
        // The singletons go before the base class takes the engine down, and before the members
        // are destroyed, because the UI reader was given the address of `dial`. Destroying them
        // also drops registrations such as "Thing" or "Loop", which would otherwise reach the next
        // test in the process.
        GUIReader::destroyInstance();
        ActionManagerEx::destroyInstance();
        SceneReader::destroyInstance();
        ObjectFactory::destroyInstance();
        EngineTest::TearDown();
    }

    // Writes the text to panel.json and reads it back as a file, so the path handling is covered
    // too. Each call overwrites the file before. The fixed name matters to callers: actions of a
    // loaded document are looked up under "panel.json".
    ui::Widget* load(const std::string& text)
    {
        return GUIReader::getInstance()->widgetFromJsonFile(dir.write("panel.json", text).c_str());
    }

    TempDir dir;
    // A plain member, so it ends with the fixture and not by reference count.
    DialReader dial;
};

TEST_F(StudioReadersTest, ObjectFactoryCreatesRegisteredClassesAndTheLastRegistrationWins)
{
    ObjectFactory* factory = ObjectFactory::getInstance();
    EXPECT_EQ(factory->createObject("Nothing"), nullptr);
    factory->registerType(ObjectFactory::TInfo("Thing", &ComAttribute::createInstance));
    // ComAttribute and ComController are unrelated enough for a dynamic_cast to tell which creator
    // ran. The same name is registered twice, and the type of the object made afterwards shows
    // which registration counts.
    EXPECT_NE(dynamic_cast<ComAttribute*>(factory->createObject("Thing")), nullptr);
    factory->registerType(ObjectFactory::TInfo("Thing", [] { return static_cast<Ref*>(ComController::create()); }));
    EXPECT_NE(dynamic_cast<ComController*>(factory->createObject("Thing")), nullptr);
    // An entry without a creator changes nothing.
    factory->registerType(ObjectFactory::TInfo("Thing", ObjectFactory::Instance(nullptr)));
    EXPECT_NE(dynamic_cast<ComController*>(factory->createObject("Thing")), nullptr);
}

TEST_F(StudioReadersTest, UIDocumentBuildsTheWidgetTreeWithItsMembers)
{
    LogCapture log;
    ui::Widget* panel = load(kPanel);
    ASSERT_NE(panel, nullptr);
    // The streamed message is evaluated just when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();
    EXPECT_EQ(panel->getDescription(), "Layout");
    EXPECT_EQ(panel->getName(), "panel");
    EXPECT_EQ(panel->getTag(), 1);
    EXPECT_EQ(panel->getContentSize(), Size(200, 100));
    EXPECT_EQ(panel->getAnchorPoint(), Vec2(0, 0));
    // The document says layoutType 1, which stands for VERTICAL. Numbers of this kind are part of
    // the document format, so reordering the enumeration would change what existing documents
    // mean.
    EXPECT_EQ(static_cast<ui::Layout*>(panel)->getLayoutType(), ui::Layout::Type::VERTICAL);
    ASSERT_EQ(panel->getChildrenCount(), 4);

    auto* ok = dynamic_cast<ui::Button*>(panel->getChildByName("ok"));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->getTag(), 2);
    EXPECT_EQ(ok->getPosition(), Vec2(50, 40));
    EXPECT_EQ(ok->getTitleText(), "OK");
    EXPECT_EQ(ok->getVirtualRendererSize(), Size(8, 4));
    auto* parameter = dynamic_cast<ui::LinearLayoutParameter*>(ok->getLayoutParameter());
    ASSERT_NE(parameter, nullptr);
    // The gravity 6 of the document comes out as CENTER_HORIZONTAL, and "linear" chose the class
    // of the parameter. The four margin numbers are compared in the order in which Margin takes
    // them.
    EXPECT_EQ(parameter->getGravity(), ui::LinearLayoutParameter::LinearGravity::CENTER_HORIZONTAL);
    EXPECT_TRUE(parameter->getMargin().equals(ui::Margin(1, 2, 3, 4)));

    auto* caption = dynamic_cast<ui::Text*>(panel->getChildByName("caption"));
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->getString(), "Hello");
    EXPECT_EQ(caption->getFontSize(), 18);
    EXPECT_FALSE(caption->isVisible());
    EXPECT_EQ(caption->getColor(), Color3B(255, 0, 0));

    auto* icon = dynamic_cast<ui::ImageView*>(panel->getChildByName("icon"));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->getScaleX(), 2);
    EXPECT_EQ(icon->getScaleY(), 3);
    EXPECT_EQ(icon->getRotation(), 45);
    // The renderer size is that of the 8 by 4 image, although the widget is scaled by 2 and 3:
    // scaling does not enter it.
    EXPECT_EQ(icon->getVirtualRendererSize(), Size(8, 4));

    // The class the reader does not build came from the factory, and its
    // options reached the callback as they stand in the document.
    ui::Widget* custom = dynamic_cast<ui::Slider*>(panel->getChildByName("dial"));
    ASSERT_NE(custom, nullptr);
    EXPECT_EQ(custom->getTag(), 9);
    // Comparing the whole list also proves that the callback ran once. The button, the text and
    // the image of the same panel left no entry, since their classes are not tied to this
    // callback.
    EXPECT_EQ(dial.calls, std::vector<std::string>{"Dial dial {\"steps\":12,\"label\":\"vol\"}"});

    GUIReader* reader = GUIReader::getInstance();
    // The directory of the last document read is kept with a trailing slash, so a relative
    // resource name can be appended to it directly.
    EXPECT_EQ(reader->getFilePath(), dir.path() + "/");
    EXPECT_EQ(reader->getFileDesignSize(dir.file("panel.json").c_str()), Size(480, 320));
}

TEST_F(StudioReadersTest, DamagedUIDocumentsLoadAsFarAsTheyAreSound)
{
    // The loop puts 70 widgets around this one, which makes a chain of 71. The document still
    // loads, with its upper part: the outermost widget keeps its one child and the chain is cut
    // further down.
    std::string deep = R"({"class": "Widget"})";
    for (int i = 0; i < 70; ++i)
        deep = R"({"class": "Widget", "children": [)" + deep + "]}";
    // 4100 siblings and their parent make 4101 widgets. The row for this text expects 4095
    // children, so with the parent 4096 widgets are built and the rest is dropped with a log line.
    std::string crowd;
    for (int i = 0; i < 4100; ++i)
        crowd += std::string(i ? "," : "") + R"({"class": "Widget"})";
    // "Attr" creates a component, a valid object that is no widget. It reaches the case where the
    // factory knows the class but its product cannot be put into a widget tree.
    ObjectFactory::getInstance()->registerType(ObjectFactory::TInfo("Attr", &ComAttribute::createInstance));

    // One damaged text, a part of the log line it must cause, and the number of direct children
    // the root still has. A count of 0 means that the root itself was built.
    struct Case
    {
        std::string document;
        const char* logged;
        int children; // -1: no widget at all
    };
    // Damage to the root's class costs the whole tree, while damage to a child or a member costs
    // that part alone. "Gizmo" as the root gives no widget; as the first of two children it leaves
    // the Text, so the count is 1. The two font sizes differ in the same way: 1e999 overflows a
    // double and fails the parse, so nothing loads, but 100000 parses and is refused as a value,
    // so the widget stays.
    const std::vector<Case> cases = {
        {"{ not json", "not a JSON document", -1},
        {"[1, 2]", "not a JSON object", -1},
        {R"({"widgets": {}})", "no widget", -1},
        {R"({"widget": {"name": "x"}})", "no class", -1},
        {R"({"widget": {"class": "Gizmo"}})", "unknown class 'Gizmo'", -1},
        {R"({"widget": {"class": "Layout", "children": [{"class": "Gizmo"}, {"class": "Text"}]}})",
         "unknown class 'Gizmo'", 1},
        {R"({"widget": {"class": "Layout", "children": [{"class": "Attr"}, {"class": "Text"}]}})",
         "class 'Attr' made no widget", 1},
        {R"({"widget": {"class": "Layout", "children": [{"class": "ImageView", "texture": "gone.png"}]}})",
         "missing resource", 1},
        {R"({"widget": {"class": "Layout", "tag": "x", "position": [1, "a"], "children": [{"class": "Text"}]}})",
         "bad value of 'tag'", 1},
        {R"({"widget": {"class": "Text", "fontSize": 1e999}})", "not a JSON document", -1},
        {R"({"widget": {"class": "Text", "fontSize": 100000, "opacity": 300}})", "bad value of 'fontSize'", 0},
        {R"({"widget": {"class": "Layout", "children": 5}})", "bad value of 'children'", 0},
        {R"({"widget": {"class": "Button", "layoutParameter": {"type": "grid"}}})", "type must be", 0},
        {R"({"widget": {"class": "Dial", "customProperty": [1]}})", "bad value of 'customProperty'", 0},
        {R"({"widget": )" + deep + "}", "nested too deep", 1},
        {R"({"widget": {"class": "Layout", "children": [)" + crowd + "]}}", "too many widgets", 4095},
        {R"({"widget": {"class": "Layout"}, "animation": 5})", "\"animation\" is not an object", 0},
    };
    for (const Case& c : cases) {
        LogCapture log;
        ui::Widget* widget = load(c.document);
        // A LogCapture is made for each case, so a line from an earlier case cannot satisfy this
        // one.
        EXPECT_TRUE(log.contains(c.logged)) << c.logged << " / " << (log.lines().empty() ? "" : log.lines()[0]);
        if (c.children < 0) {
            EXPECT_EQ(widget, nullptr) << c.logged;
            continue;
        }
        // ASSERT leaves the test function, which keeps the next line from using a null widget.
        ASSERT_NE(widget, nullptr) << c.logged;
        EXPECT_EQ(widget->getChildrenCount(), c.children) << c.logged;
    }
    // One case builds a "Dial" whose customProperty is an array. The widget is made, but options
    // that are no object do not reach the callback.
    EXPECT_TRUE(dial.calls.empty());
}

TEST_F(StudioReadersTest, CreatorsHandingBackWidgetsInATreeCannotMakeACycle)
{
    // "Loop" makes one widget and then always hands back that one.
    static ui::Widget* made = nullptr;
    // The static is initialised once per process. Without this reset, a repeated run of the test
    // would hand out the widget of the run before, which may be gone. It is static so that the
    // creator below can use it without capturing anything.
    made = nullptr;
    ObjectFactory::getInstance()->registerType(ObjectFactory::TInfo("Loop", [] {
        if (!made)
            made = ui::Layout::create();
        return static_cast<Ref*>(made);
    }));
    LogCapture log;
    // The root is `made`. The "Loop" inside "inner" hands back that same root, and adding it there
    // would make the root its own descendant; it is refused, and the Text beside it is still
    // added. The second "Loop" would make the root its own child and is refused too. What remains
    // is root, inner, Text, so both counts below are 1.
    ui::Widget* root = load(R"({"widget": {"class": "Loop", "children": [
        {"class": "Layout", "name": "inner", "children": [{"class": "Loop"}, {"class": "Text"}]},
        {"class": "Loop"}]}})");
    ASSERT_EQ(root, made);
    // The root must come back without a parent, since the caller is the one to add it to a scene.
    EXPECT_EQ(root->getParent(), nullptr);
    EXPECT_TRUE(log.contains("a child is already in a tree"));
    ASSERT_EQ(root->getChildrenCount(), 1);
    EXPECT_EQ(root->getChildByName("inner")->getChildrenCount(), 1);
}

TEST_F(StudioReadersTest, BinaryFormIsTheCompressedDocumentAndDamageIsRefused)
{
    GUIReader* reader = GUIReader::getInstance();
    // Made from the same text as the JSON test uses, so the binary form must give the same four
    // children.
    const std::string good = GUIReader::binaryFromJsonText(kPanel);
    ui::Widget* panel = reader->widgetFromBinaryFile(dir.write("panel.uib", good).c_str());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->getChildrenCount(), 4);

    std::string lying = good;
    // Bytes 4 to 7 follow the mark "OUIB" and state a size. Changing the last of them leaves the
    // mark and the compressed data intact but makes the two disagree, which must be reported as
    // damage.
    lying[7] = char(lying[7] + 1);
    // Each entry breaks another step of the read: a mark with nothing after it, a wrong mark, data
    // cut in half, a size that does not fit the data, and a size beyond the limit. The last one
    // passes the length 8 explicitly, so that exactly the mark and four size bytes stand before
    // the old data.
    const std::vector<std::pair<std::string, const char*>> damaged = {
        {"OUIB", "not a binary UI document"},
        {"XUIB" + good.substr(4), "not a binary UI document"},
        {good.substr(0, good.size() / 2), "damaged binary UI document"},
        {lying, "damaged binary UI document"},
        {std::string("OUIB\xff\xff\xff\xff", 8) + good.substr(8), "too large"},
    };
    for (const auto& [bytes, logged] : damaged) {
        LogCapture log;
        EXPECT_EQ(reader->widgetFromBinaryFile(dir.write("bad.uib", bytes).c_str()), nullptr) << logged;
        EXPECT_TRUE(log.contains(logged)) << logged;
    }
    LogCapture log;
    EXPECT_EQ(reader->widgetFromJsonFile(dir.file("none.json").c_str()), nullptr);
    EXPECT_TRUE(log.contains("cannot be read"));
    // Refused before it is read.
    const std::string huge = dir.write("huge.json", std::string(GUIReader::kMaxDocumentBytes + 1, ' '));
    EXPECT_EQ(reader->widgetFromJsonFile(huge.c_str()), nullptr);
    EXPECT_EQ(SceneReader::getInstance()->createNodeWithSceneFile(huge), nullptr);
    // The file holds nothing but spaces, which a parser would report as no JSON document. That
    // this line is missing shows that the size was checked first, in both readers.
    EXPECT_FALSE(log.contains("not a JSON document"));
    EXPECT_TRUE(log.contains(huge + ": too large"));
}

TEST_F(StudioReadersTest, VersionTextsBecomeIntegers)
{
    const std::vector<std::pair<const char*, int>> cases = {
        {"1.2.3.4", 1020304}, {"1.6", 1060000}, {"0.0.0.1", 1}, {"99.99.99.99", 99999999}, {"", 0},
        {"1..2", 0},          {"1.2.3.4.5", 0}, {"100.0", 0},   {"v1.0", 0},              {"1.0 ", 0},
        {"99999999999999999999.1", 0}, {"1.", 0},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(GUIReader::getInstance()->getVersionInteger(text), expected) << text;
    EXPECT_EQ(GUIReader::getInstance()->getVersionInteger(nullptr), 0);
}

TEST_F(StudioReadersTest, AnimationGoesToTheActionManagerWithTheBuiltTree)
{
    // By default the shared action manager reads it: the action moves the
    // loaded widget that has its action tag.
    ui::Widget* root = load(R"({"widget": {"class": "Layout", "name": "root", "children": [
        {"class": "ImageView", "name": "badge", "actionTag": 7}]},
      "animation": {"actions": [{"name": "intro", "unitTime": 0.1, "nodes": [{"actionTag": 7, "frames": [
        {"kind": "move", "index": 0, "x": 0, "y": 0}, {"kind": "move", "index": 2, "x": 50, "y": 20}]}]}]}})");
    ASSERT_NE(root, nullptr);
    // The tree must be in the running scene, or the move would have no effect to look at.
    scene->addChild(root);
    // The document was loaded by its full path, but its actions are found under the bare file
    // name.
    ActionObject* intro = ActionManagerEx::getInstance()->getActionByName("panel.json", "intro");
    ASSERT_NE(intro, nullptr);
    intro->play();
    // The last key has index 2 at 0.1 seconds a unit, so the action ends after 0.2 seconds. Thirty
    // frames of 0.02 seconds make 0.6, well past the end, and the badge rests on the last key.
    frames(30, 0.02f);
    EXPECT_EQ(root->getChildByName("badge")->getPosition(), Vec2(50, 20));
    ActionManagerEx::getInstance()->releaseActions();

    std::vector<std::string> seen;
    GUIReader::getInstance()->setAnimationReader(
        [&seen](const std::string& file, const rapidjson::Value& document, ui::Widget* loaded) {
            // The callback gets the full path, the whole document and the finished root. The
            // directory is cut off because it differs from run to run.
            seen.push_back(file.substr(file.rfind('/') + 1) + " " + loaded->getName() + " "
                           + std::to_string(document["animation"]["actions"].Size()));
        });
    load(R"({"widget": {"class": "Layout", "name": "root"}, "animation": {"actions": [{}, {}]}})");
    EXPECT_EQ(seen, std::vector<std::string>{"panel.json root 2"});

    // Null does not bring the default reader back: it leaves none, and an animation in a document
    // is then logged and dropped.
    GUIReader::getInstance()->setAnimationReader(nullptr);
    LogCapture log;
    load(R"({"widget": {"class": "Layout"}, "animation": {"actions": []}})");
    EXPECT_TRUE(log.contains("no action reader"));
}

TEST_F(StudioReadersTest, DocumentsReadInsideAnotherOrLargerThanUsualStayWhole)
{
    // Numbers take several times their text once parsed; this list outgrows
    // the room a read keeps for the next.
    std::string numbers = "0";
    // The list is about 80000 bytes of text, but 40000 parsed values of at least 16 bytes each
    // take 640000 bytes or more.
    for (int i = 1; i < 40000; ++i)
        numbers += ",1";
    // The widget "second" stands behind the long list in the text, so finding it with its tag
    // shows that the reading went on past the numbers.
    const std::string large = R"({"widget": {"class": "Layout", "name": "big", "children": [
        {"class": "Widget", "name": "first", "padding": [)" + numbers + R"(]},
        {"class": "Widget", "name": "second", "tag": 5}]}})";

    // The animation reader reads other documents while the outer one is still
    // in use; the outer one must be unchanged afterwards.
    std::vector<std::string> seen;
    GUIReader::getInstance()->setAnimationReader(
        [&](const std::string&, const rapidjson::Value& document, ui::Widget*) {
            // A large and a small document are read while the outer one is in use. Neither has an
            // "animation" member, so this callback is not entered again from within itself.
            for (const std::string& text : {large, std::string(kPanel)}) {
                ui::Widget* inner = GUIReader::getInstance()->widgetFromJsonText(text, "inner.json");
                seen.push_back(inner ? inner->getName() + " " + std::to_string(inner->getChildrenCount()) : "none");
            }
            // The outer document is looked at after the inner reads and not before. Had they
            // reused its memory, the actions written out here would differ from the text given to
            // load().
            const rapidjson::Value& actions = document["animation"]["actions"];
            rapidjson::StringBuffer buffer;
            rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
            actions.Accept(writer);
            seen.push_back(buffer.GetString());
        });
    ui::Widget* outer = load(R"({"widget": {"class": "Layout", "name": "outer"},
        "animation": {"actions": [{"name": "wave", "unitTime": 0.5}, {"name": "blink", "loop": true}]}})");
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(seen, (std::vector<std::string>{"big 2", "panel 4",
                                              R"([{"name":"wave","unitTime":0.5},{"name":"blink","loop":true}])"}));
    // The callback refers to local variables of this test and must not stay in the reader, which
    // outlives them.
    GUIReader::getInstance()->setAnimationReader(nullptr);

    // Read after read, large or small, each comes out whole.
    for (int round = 0; round < 2; ++round) {
        ui::Widget* big = GUIReader::getInstance()->widgetFromJsonText(large, "big.json");
        ASSERT_NE(big, nullptr);
        ASSERT_NE(big->getChildByName("second"), nullptr);
        EXPECT_EQ(big->getChildByName("second")->getTag(), 5);
        ui::Widget* panel = load(kPanel);
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->getChildrenCount(), 4u);
    }
}

// A scene: a root with a hero (attributes from the document and a file, a
// controller, a sprite render) and a camera child with sound-less attributes.
const char kScene[] = R"({
  "root": {"name": "level", "tag": 1, "children": [
    {"name": "hero", "tag": 10, "position": [30, 40], "components": [
      {"type": "ComAttribute", "name": "stats", "values": {"hp": 12, "speed": 1.5, "alive": true, "title": "knight"},
       "file": "extra.json"},
      {"type": "ComController", "name": "brain"},
      {"type": "ComRender", "name": "look", "sprite": "button.png"}
    ], "children": [
      {"name": "camera", "tag": 11, "components": [{"type": "ComAttribute", "values": {"zoom": 2}}]}
    ]},
    {"name": "door", "tag": 20}
  ]}
})";

TEST_F(StudioReadersTest, SceneDocumentAttachesComponentsReachableByTag)
{
    // The "stats" component names this file, so it must exist before the scene is read; a missing
    // one would cost the whole component.
    dir.write("extra.json", R"({"mana": 7})");
    std::vector<std::string> targets;
    SceneReader* reader = SceneReader::getInstance();
    // The target is called for each component with the component and, as a void pointer, the JSON
    // object that describes it. The cast back must name exactly rapidjson::Value, since the
    // compiler cannot check it.
    reader->setTarget([&targets](Ref* object, void* doc) {
        auto* component = dynamic_cast<Component*>(object);
        const auto* description = static_cast<const rapidjson::Value*>(doc);
        targets.push_back(component->getName() + ":" + (*description)["type"].GetString());
    });
    LogCapture log;
    Node* level = reader->createNodeWithSceneFile(dir.write("level.json", kScene));
    ASSERT_NE(level, nullptr);
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();
    // The scene was created without naming a mode, so this is the default.
    EXPECT_EQ(reader->getAttachComponentType(), SceneReader::AttachComponentType::EMPTY_NODE);
    EXPECT_EQ(level->getName(), "level");
    // The order is that of the document, with a node's own components before those of its
    // children. The camera's attributes have no name in the document and go by the default
    // "CCComAttribute".
    EXPECT_EQ(targets, (std::vector<std::string>{"stats:ComAttribute", "brain:ComController", "look:ComRender",
                                                 "CCComAttribute:ComAttribute"}));

    Node* hero = reader->getNodeByTag(10);
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(hero->getName(), "hero");
    EXPECT_EQ(hero->getPosition(), Vec2(30, 40));
    auto* stats = dynamic_cast<ComAttribute*>(hero->getComponent("stats"));
    ASSERT_NE(stats, nullptr);
    EXPECT_EQ(stats->getInt("hp"), 12);
    EXPECT_FLOAT_EQ(stats->getFloat("speed"), 1.5f);
    EXPECT_TRUE(stats->getBool("alive"));
    EXPECT_EQ(stats->getString("title"), "knight");
    // "mana" comes from extra.json and "hp" from the values in the scene: both sources end up in
    // one component.
    EXPECT_EQ(stats->getInt("mana"), 7);
    EXPECT_NE(dynamic_cast<ComController*>(hero->getComponent("brain")), nullptr);
    auto* look = dynamic_cast<ComRender*>(hero->getComponent("look"));
    ASSERT_NE(look, nullptr);
    EXPECT_NE(dynamic_cast<Sprite*>(look->getNode()), nullptr);
    // The render shows its node while the scene runs.
    scene->addChild(level);
    EXPECT_EQ(look->getNode()->getParent(), hero);

    Node* camera = reader->getNodeByTag(11);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->getParent(), hero);
    EXPECT_EQ(dynamic_cast<ComAttribute*>(camera->getComponent("CCComAttribute"))->getInt("zoom"), 2);
    // The search includes the root itself, not just the nodes below it.
    EXPECT_EQ(reader->getNodeByTag(1), level);
    EXPECT_EQ(reader->getNodeByTag(20)->getName(), "door");
    EXPECT_EQ(reader->getNodeByTag(99), nullptr);

    // An empty target: components still attach, nothing is called.
    reader->setTarget(nullptr);
    // The first load left four entries. Clearing them lets the check below speak for the second
    // load alone.
    targets.clear();
    ASSERT_NE(reader->createNodeWithSceneFile(dir.file("level.json")), nullptr);
    EXPECT_TRUE(targets.empty());
}

TEST_F(StudioReadersTest, RenderNodeModeMakesTheRenderedNodeTheObject)
{
    // An empty object is enough here: the file has to be there and parse, but nothing reads its
    // values.
    dir.write("extra.json", "{}");
    SceneReader* reader = SceneReader::getInstance();
    Node* level = reader->createNodeWithSceneFile(dir.write("level.json", kScene),
                                                  SceneReader::AttachComponentType::RENDER_NODE);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(reader->getAttachComponentType(), SceneReader::AttachComponentType::RENDER_NODE);
    // In this mode the sprite of the "look" component takes the place of the plain node. It gets
    // the name, tag, position, other components and children of the hero, and no render component
    // is attached, which is why "look" is absent below.
    auto* hero = dynamic_cast<Sprite*>(reader->getNodeByTag(10));
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(hero->getName(), "hero");
    EXPECT_EQ(hero->getPosition(), Vec2(30, 40));
    EXPECT_NE(hero->getComponent("stats"), nullptr);
    EXPECT_EQ(hero->getComponent("look"), nullptr);
    EXPECT_EQ(reader->getNodeByTag(11)->getParent(), hero);
}

TEST_F(StudioReadersTest, DamagedScenesLoadAsFarAsTheyAreSound)
{
    struct Case
    {
        std::string document;
        const char* logged;
        int components; // of the node tagged 5; -1: no scene
    };
    // In the rows with a component problem the node survives and the component is lost. "Gizmo"
    // followed by a controller leaves 1, and two controllers named "a" leave the first, as names
    // must be unique on a node. A missing file or a bad "values" drops the attributes altogether,
    // not just the part that failed.
    const std::vector<Case> cases = {
        {"{ not json", "not a JSON document", -1},
        {R"({"rooot": {}})", "no root", -1},
        {R"({"root": {"tag": 5, "components": [{"type": "Gizmo"}, {"type": "ComController"}]}})",
         "unknown component type 'Gizmo'", 1},
        {R"({"root": {"tag": 5, "components": [{"type": "ComRender", "sprite": "gone.png"}]}})",
         "missing resource", 0},
        {R"({"root": {"tag": 5, "components": [{"type": "ComAttribute", "file": "gone.json"}]}})",
         "missing resource", 0},
        {R"({"root": {"tag": 5, "components": [{"type": "ComAttribute", "values": [1]}]}})",
         "bad value of 'values'", 0},
        {R"({"root": {"tag": 5, "components": [{"type": "ComController", "name": "a"},
             {"type": "ComController", "name": "a"}]}})",
         "a component named 'a' is there already", 1},
        {R"({"root": {"tag": 5, "components": [{"name": "x"}, 3]}})", "no type", 0},
        {R"({"root": {"tag": 5, "position": ["x", 1], "components": {}}})", "bad value of 'components'", 0},
        {R"({"root": {"tag": 5, "children": [7, {"tag": 6}]}})", "not a node", 0},
    };
    for (const Case& c : cases) {
        LogCapture log;
        Node* root = SceneReader::getInstance()->createNodeWithSceneFile(dir.write("bad.json", c.document));
        EXPECT_TRUE(log.contains(c.logged)) << c.logged;
        if (c.components < 0) {
            EXPECT_EQ(root, nullptr) << c.logged;
            EXPECT_EQ(SceneReader::getInstance()->getNodeByTag(5), nullptr);
            continue;
        }
        Node* node = SceneReader::getInstance()->getNodeByTag(5);
        ASSERT_NE(node, nullptr) << c.logged;
        int count = 0;
        // Components are looked up by name, so the count tries the name "a", the default names of
        // unnamed controllers and attributes, and the empty name. A component under another name
        // would go uncounted; a new case that uses one needs its name added here.
        for (const char* name : {"a", "CCComController", "CCComAttribute", ""})
            count += node->getComponent(name) ? 1 : 0;
        EXPECT_EQ(count, c.components) << c.logged;
    }
}

} // namespace
