// The ccs readers from Lua: widget classes defined in Lua (creator and
// properties functions) inside a UI document, ccs.GUIReader and
// ccs.SceneReader with their edge cases, and a scene whose components are
// reachable by tag.

#include <string>
#include <vector>

#include "BindingFixture.h"
#include "bindings/studio/CustomGUIReader.h"
#include "engine/2d/Sprite.h"
#include "engine/base/ObjectFactory.h"
#include "engine/cocostudio/GUIReader.h"
#include "engine/cocostudio/SceneReader.h"
#include "engine/platform/Image.h"
#include "bindings/ModuleEntries.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

using namespace cocos2d;

namespace bindingtest {
namespace {

// A panel with a button, a text, an image and two widgets of the Lua-defined
// class "Knob", whose options set the slider's percent.
const char kPanel[] = R"({
  "widget": {"class": "Layout", "name": "panel", "size": [200, 100], "children": [
    {"class": "Button", "name": "ok", "normal": "pic.png", "title": "OK"},
    {"class": "Text", "name": "caption", "text": "Hello", "fontSize": 18},
    {"class": "ImageView", "name": "icon", "texture": "pic.png"},
    {"class": "Knob", "name": "volume", "tag": 4, "customProperty": {"percent": 30, "label": "vol ume"}},
    {"class": "Knob", "name": "bass", "customProperty": {"percent": 70}}
  ]}
})";

// getNodeByTag is tried with tags 1 and 10. The hero node carries two components, which Lua
// fetches by name.
const char kScene[] = R"({
  "root": {"name": "level", "tag": 1, "children": [
    {"name": "hero", "tag": 10, "components": [
      {"type": "ComAttribute", "name": "stats", "values": {"hp": 12}},
      {"type": "ComAudio", "name": "music", "file": "theme.ogg", "loop": true}
    ]}
  ]}
})";

// knobProperties finds the percent with a pattern that allows no space after the colon, so it
// depends on compact JSON: from "percent":30 it takes 30. taken() hands over the calls so far and
// starts a new list, so a case counts only what happened since the last taken().
const char kReadersSetUp[] = R"lua(
calls = {}
function knobMaker() return ccui.Slider:create() end
function knobProperties(class, widget, options)
    calls[#calls + 1] = class .. " " .. widget:getName() .. " " .. tolua.type(widget) .. " " .. options
    local percent = tonumber(options:match('"percent":(%d+)'))
    if percent then widget:setPercent(percent) end
end
gui = ccs.GUIReader:getInstance()
function childNames(widget)
    local list = {}
    for _, child in ipairs(widget:getChildren()) do list[#list + 1] = child:getName() .. ":" .. tolua.type(child) end
    return list
end
function taken() local t = calls calls = {} return t end
)lua";

// Writes a UI document, its binary form and a scene to a temporary folder and gives Lua their
// paths as F, B and S. Lua drives the readers; the C++ side looks at the log, the object factory
// and the maps the readers keep.
class ReadersBindingTest : public BindingTest
{
protected:
    void SetUp() override
    {
        BindingTest::SetUp();
        lua_module_register_ui(L);
        lua_module_register_studio(L);
        // A picture of 4 by 4 pixels with four bytes each, so that the pic.png named by the button
        // and the image view exists beside the document.
        unsigned char rgba[4 * 4 * 4];
        for (unsigned char& byte : rgba)
            byte = 90;
        auto* image = new Image();
        image->initWithRawData(rgba, sizeof rgba, 4, 4, 8);
        image->saveToFile(dir.file("pic.png"), false);
        image->release();
        // The tests read the file name and loop flag of the audio component and do not play it, so
        // plain text will do.
        dir.write("theme.ogg", "not really a sound");
        setString("F", dir.write("panel.json", kPanel));
        setString("S", dir.write("level.json", kScene));
        setString("B", dir.write("panel.uib", cocostudio::GUIReader::binaryFromJsonText(kPanel)));
        ASSERT_EQ(luaL_dostring(L, kReadersSetUp), 0) << lua_tostring(L, -1);
        for (const char* name : {"calls", "knobMaker", "knobProperties", "gui", "childNames", "taken"})
            globals.emplace_back(name);
    }
    void TearDown() override
    {
        BindingTest::TearDown();
        // The scene reader is a singleton that keeps the tags and the attach type of its last
        // load, so it is dropped between tests.
        cocostudio::SceneReader::destroyInstance();
    }

    void setString(const char* name, const std::string& value)
    {
        lua_pushstring(L, value.c_str());
        lua_setglobal(L, name);
        globals.emplace_back(name);
    }

    // Cases run in order on one Lua state and lean on globals set by earlier ones, such as panel.
    void expectAll(const std::vector<std::pair<std::string, std::string>>& cases)
    {
        for (const auto& [code, expected] : cases)
            EXPECT_EQ(run(code), expected) << code;
    }

    TempDir dir;
};

TEST_F(ReadersBindingTest, UIDocumentWithALuaDefinedWidgetClassLoadsIntoTheExpectedTree)
{
    // Knob has to be registered before the load, which meets the class name in the document and
    // needs knobMaker to build the widget. knobProperties then gets the customProperty object as
    // text, so volume ends at 30 and bass at 70. In the last case two new calls show that the
    // binary form runs the Lua functions as well.
    expectAll({
        {"knob = ccs.CustomGUIReader:create('Knob', knobMaker, knobProperties) return tolua.type(knob)",
         "\"ccs.CustomGUIReader\""},
        {"panel = gui:widgetFromJsonFile(F) return tolua.type(panel), panel:getName(), childNames(panel)",
         "\"ccui.Layout\", \"panel\", {\"ok:ccui.Button\",\"caption:ccui.Text\",\"icon:ccui.ImageView\","
         "\"volume:ccui.Slider\",\"bass:ccui.Slider\"}"},
        // The options arrive as one line of compact JSON, members in their order.
        {"return taken()",
         "{\"Knob volume ccui.Slider {\\\"percent\\\":30,\\\"label\\\":\\\"vol ume\\\"}\","
         "\"Knob bass ccui.Slider {\\\"percent\\\":70}\"}"},
        {"return panel:getChildByName('volume'):getPercent(), panel:getChildByTag(4):getName(), "
         "panel:getChildByName('bass'):getPercent()",
         "30, \"volume\", 70"},
        {"return panel:getChildByName('ok'):getTitleText(), panel:getChildByName('caption'):getString(), "
         "panel:getContentSize()",
         "\"OK\", \"Hello\", {height=100,width=200}"},
        // The binary form holds the same document.
        {"return childNames(gui:widgetFromBinaryFile(B))[4], #taken()", "\"volume:ccui.Slider\", 2"},
    });
    globals.emplace_back("knob");
    globals.emplace_back("panel");
}

// Made in a coroutine that is gone by the time a document is read, the
// reader's creator and properties functions run on the main state.
TEST_F(ReadersBindingTest, ALuaWidgetClassMadeInAGoneCoroutineStillReadsDocuments)
{
    // No Lua variable keeps the reader, and the coroutine that made it is collected before the
    // load, so the reader has to live on by its registration. bass at 70 and two calls show that
    // both functions still run.
    expectAll({
        {"local co = coroutine.create(function() ccs.CustomGUIReader:create('Knob', knobMaker, knobProperties) end) "
         "assert(coroutine.resume(co)) co = nil collectgarbage('collect') "
         "local panel = gui:widgetFromJsonFile(F) "
         "return childNames(panel)[4], panel:getChildByName('bass'):getPercent(), #taken()",
         "\"volume:ccui.Slider\", 70, 2"},
    });
}

TEST_F(ReadersBindingTest, CustomReaderEdgeCases)
{
    // Writes a document whose Layout holds the given widget and a Text after it, and puts its path
    // in the Lua global of that name. The Text makes failures countable: two children mean the
    // widget was made, one that it was left out and loading went on.
    auto doc = [this](const std::string& name, const std::string& widget) {
        setString(name.c_str(), dir.write(name + ".json", R"({"widget": {"class": "Layout", "children": [)" + widget
                                                              + R"(, {"class": "Text"}]}})"));
    };
    doc("NILMAKER", R"({"class": "NilMaker"})");
    doc("NOPROPS", R"({"class": "NoProps", "customProperty": {"percent": 5}})");
    doc("TWICE", R"({"class": "Twice", "name": "t", "customProperty": {"a": 1}})");
    doc("NONAME", R"({"class": "", "name": "anon"})");
    doc("FAILING", R"({"class": "Failing", "name": "f", "customProperty": {}})");
    doc("RECURSE", R"({"class": "Recurse", "customProperty": {}})");
    doc("DESTROY", R"({"class": "Destroyer", "name": "d", "customProperty": {}})");
    // Has to exist before the cases run, since they log the messages checked further down.
    LogCapture log;
    // In the Recurse case the properties function adds 1 to depth and loads its document again, so
    // loads nest until the ninth is refused: depth stops at 8, and the outermost panel still has
    // its two children. Broken, Number and Sprite are only registered here; their creators do not
    // run until the factory asks for an object below.
    expectAll({
        {"return ccs.CustomGUIReader:create('A', knobMaker)",
         "error: ccs.CustomGUIReader:create has wrong number of arguments: 2, was expecting 3"},
        {"return ccs.CustomGUIReader:create({}, knobMaker, nil)",
         "error: ccs.CustomGUIReader:create has wrong number of arguments: 3, was expecting 3"},
        // nil or a table as creator: id 0, no instance, the class is unknown.
        {"ccs.CustomGUIReader:create('NilMaker', nil, knobProperties) "
         "ccs.CustomGUIReader:create('TableMaker', {}, nil) return #gui:widgetFromJsonFile(NILMAKER):getChildren()",
         "1"},
        // nil as properties function: the options are ignored.
        {"ccs.CustomGUIReader:create('NoProps', knobMaker, nil) "
         "local w = gui:widgetFromJsonFile(NOPROPS) return #w:getChildren(), w:getChildren()[1]:getPercent(), #taken()",
         "2, 0, 0"},
        // Two readers of one name: the second alone hears the properties.
        {"first = ccs.CustomGUIReader:create('Twice', knobMaker, function() calls[#calls + 1] = 'first' end) "
         "ccs.CustomGUIReader:create('Twice', knobMaker, function(c, w, o) calls[#calls + 1] = 'second ' .. o end) "
         "gui:widgetFromJsonFile(TWICE) return taken(), tolua.type(first)",
         "{\"second {\\\"a\\\":1}\"}, \"ccs.CustomGUIReader\""},
        // A nil class name is the empty name.
        {"ccs.CustomGUIReader:create(nil, knobMaker, nil) "
         "return gui:widgetFromJsonFile(NONAME):getChildByName('anon') ~= nil",
         "true"},
        // A creator or a properties function that raises: the rest loads.
        {"ccs.CustomGUIReader:create('Failing', knobMaker, function() error('boom') end) "
         "local w = gui:widgetFromJsonFile(FAILING) return #w:getChildren(), w:getChildByName('f') ~= nil",
         "2, true"},
        {"ccs.CustomGUIReader:create('Broken', function() error('no') end, nil) "
         "ccs.CustomGUIReader:create('Number', function() return 42 end, nil) "
         "ccs.CustomGUIReader:create('Sprite', function() return cc.Sprite:create() end, nil) "
         "return 1",
         "1"},
        // A properties function that loads its own document again: nesting stops.
        {"depth = 0 ccs.CustomGUIReader:create('Recurse', knobMaker, function() "
         "depth = depth + 1 gui:widgetFromJsonFile(RECURSE) end) "
         "return #gui:widgetFromJsonFile(RECURSE):getChildren(), depth",
         "2, 8"},
    });
    globals.emplace_back("depth");
    EXPECT_TRUE(log.contains("loads nested too deep"));
    globals.emplace_back("first");
    // Asks the factory directly, without a document. A creator that is nil or a table, one that
    // raises and one that returns a number give nullptr. The sprite does come back although it is
    // no widget, so the factory itself does not insist on one.
    ObjectFactory* factory = ObjectFactory::getInstance();
    EXPECT_EQ(factory->createObject("NilMaker"), nullptr);
    EXPECT_EQ(factory->createObject("TableMaker"), nullptr);
    EXPECT_EQ(factory->createObject("Broken"), nullptr);
    EXPECT_EQ(factory->createObject("Number"), nullptr);
    EXPECT_NE(dynamic_cast<Sprite*>(factory->createObject("Sprite")), nullptr);
    EXPECT_TRUE(log.contains("unknown class 'NilMaker'"));
    EXPECT_TRUE(log.contains("boom"));
    // A reference into the current reader, so these checks have to come before the last case,
    // which destroys that reader.
    auto& objects = cocostudio::GUIReader::getInstance()->getParseObjectMap();
    // A fatal check, because operator[] on a missing key would add an empty entry and the line
    // below would then call through a null pointer.
    ASSERT_EQ(objects.count(""), 1u);
    EXPECT_EQ(static_cast<cocostudio::CustomGUIReader*>(objects[""])->getClassName(), "");
    // The cast down is right only because ccs.CustomGUIReader:create made the entry of this name.
    auto* noProps = static_cast<cocostudio::CustomGUIReader*>(objects["NoProps"]);
    EXPECT_NE(noProps->getCreateFunctionId(), 0);
    // Id 0 stands for no function: NoProps was given nil for its properties, TableMaker a table
    // for its creator.
    EXPECT_EQ(noProps->getPropertiesFunctionId(), 0);
    EXPECT_EQ(static_cast<cocostudio::CustomGUIReader*>(objects["TableMaker"])->getCreateFunctionId(), 0);

    // A properties function that destroys the reader in the middle of its load.
    expectAll({
        {"ccs.CustomGUIReader:create('Destroyer', knobMaker, function() ccs.GUIReader:destroyInstance() end) "
         "local w = ccs.GUIReader:getInstance():widgetFromJsonFile(DESTROY) "
         "return w:getChildByName('d') ~= nil, ccs.GUIReader:getInstance() ~= nil",
         "true, true"},
    });
}

TEST_F(ReadersBindingTest, GUIReaderMethods)
{
    expectAll({
        {"return gui == ccs.GUIReader:getInstance(), tolua.type(gui)", "true, \"ccs.GUIReader\""},
        {"return gui:setFilePath('x/') == gui, gui:getFilePath()", "true, \"x/\""},
        {"return gui:getVersionInteger('1.2.3.4'), gui:getVersionInteger('junk')", "1020304, 0"},
        {"return gui:widgetFromJsonFile('missing.json'), gui:widgetFromBinaryFile(F)", "nil, nil"},
        {"return gui:widgetFromJsonFile()",
         "error: ccs.GUIReader:widgetFromJsonFile has wrong number of arguments: 0, was expecting 1 \n"},
        {"return ccs.GUIReader:destroyInstance() == ccs.GUIReader, ccs.GUIReader:getInstance() ~= nil", "true, true"},
    });
}

TEST_F(ReadersBindingTest, SceneReaderMethodsAndComponentsByTag)
{
    // The one component of killer.json is this UI document, whose widget is of a Lua-defined
    // class. Loading the scene thus runs a Lua function in the middle of the scene reader's work.
    dir.write("hud.json", R"({"widget": {"class": "SceneKiller", "customProperty": {}}})");
    setString("KILLER", dir.write("killer.json", R"({"root": {"children": [{"tag": 7, "components": [
        {"type": "ComRender", "ui": "hud.json"}]}]}})"));
    // Counts calls of a C++ target. The Lua setTarget case clears that target before the first
    // scene is loaded, so the count must still be 0 at the end.
    int targetCalls = 0;
    cocostudio::SceneReader::getInstance()->setTarget([&targetCalls](Ref*, void*) { ++targetCalls; });
    // The attach type is 0 after a load without a second argument and 1 when 1 is given. A failed
    // load forgets the tags of the scene before, so tag 10 gives nil after missing.json. In the
    // last case the node tree is whole although its reader was destroyed on the way, and the next
    // instance knows no tag 7.
    expectAll({
        {"scenes = ccs.SceneReader:getInstance() return scenes == ccs.SceneReader:getInstance(), tolua.type(scenes)",
         "true, \"ccs.SceneReader\""},
        // setTarget takes any value and clears the target.
        {"return scenes:setTarget(function() end) == scenes", "true"},
        {"level = scenes:createNodeWithSceneFile(S) return tolua.type(level), level:getName(), "
         "scenes:getAttachComponentType()",
         "\"cc.Node\", \"level\", 0"},
        {"local hero = scenes:getNodeByTag(10) local stats, music = hero:getComponent('stats'), "
         "hero:getComponent('music') return hero:getName(), tolua.type(stats), stats:getInt('hp'), tolua.type(music), "
         "music:isLoop(), music:getFile():match('theme.ogg$')",
         "\"hero\", \"ccs.ComAttribute\", 12, \"ccs.ComAudio\", true, \"theme.ogg\""},
        {"return scenes:getNodeByTag(1) == level, scenes:getNodeByTag(404)", "true, nil"},
        {"scenes:createNodeWithSceneFile(S, 1) return scenes:getAttachComponentType()", "1"},
        {"return scenes:sceneReaderVersion()", "\"1.0.0\""},
        {"return scenes:createNodeWithSceneFile('missing.json')", "nil"},
        {"return scenes:createNodeWithSceneFile()",
         "error: ccs.SceneReader:createNodeWithSceneFile has wrong number of arguments: 0, was expecting 1 \n"},
        {"return scenes:getNodeByTag(10)", "nil"},
        {"return ccs.SceneReader:destroyInstance() == ccs.SceneReader", "true"},
        // A widget's Lua function destroys the scene reader while it loads a
        // scene: the load finishes, the next instance is a new one.
        {"ccs.CustomGUIReader:create('SceneKiller', knobMaker, function() ccs.SceneReader:destroyInstance() end) "
         "local root = ccs.SceneReader:getInstance():createNodeWithSceneFile(KILLER) "
         "return root:getChildByTag(7) ~= nil, ccs.SceneReader:getInstance():getNodeByTag(7)",
         "true, nil"},
    });
    globals.emplace_back("scenes");
    globals.emplace_back("level");
    EXPECT_EQ(targetCalls, 0);
}

} // namespace
} // namespace bindingtest
