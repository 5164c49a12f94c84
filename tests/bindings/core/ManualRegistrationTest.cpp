// The manual core registration: where its functions land, what a missing
// class does to it, and the count messages of every form it uses.

#include <string>
#include <vector>

#include "ManualFixture.h"
#include "bindings/core/ManualBindings.h"
#include "engine/2d/DrawNode.h"
#include "engine/2d/labels/Label.h"
#include "engine/2d/menus/Menu.h"
#include "engine/2d/Sprite.h"
#include "engine/2d/menus/MenuItem.h"
#include "engine/base/Console.h"
#include "engine/renderer/Texture2D.h"
#include "engine/text/FontLookup.h"
#include "engine/renderer/TextureCache.h"
#include "script/conversions/LuaBasicConversions.h"

using namespace cocos2d;

namespace bindingtest {
namespace {

using ManualRegistrationTest = ManualTest;

// Runs Lua snippets against the registered core classes and compares the text that run gives back:
// the returned values, or the error message after "error: ". Objects made in C++ are handed to Lua
// by share under a global name, and the snippets use them by that name. Three tests work on the
// fixture's state L; the one that removes a class builds a Lua state of its own, so the damage
// stays there. The checks cover which function a call reaches, what it falls back to, and the
// exact wording of the count errors.
TEST_F(ManualRegistrationTest, MethodTablesHoldTheHandWrittenFunctionsObjectsCall)
{
    newNode("node");
    auto* sprite = share("sprite", Sprite::create(), "cc.Sprite");
    // rawget reads the class table alone, without its bases, so equality shows that the function
    // the object reaches is stored in cc.Node itself.
    EXPECT_EQ(run("local t = debug.getregistry()['cc.Node'] "
                  "return rawget(t, 'registerScriptHandler') == node.registerScriptHandler, "
                  "type(rawget(t, 'enumerateChildren'))"),
              "true, \"function\"");
    // Two numbers reach only the hand-written setBlendFunc; the table form
    // still reaches the generated one behind it.
    EXPECT_EQ(run("sprite:setBlendFunc(1, 771) return sprite:getBlendFunc()"), "{dst=771,src=1}");
    EXPECT_EQ(run("sprite:setBlendFunc({src = 770, dst = 1}) return sprite:getBlendFunc()"), "{dst=1,src=770}");
    // One number fits neither form, and the error carries the generated function's name because
    // the call was passed on to it.
    EXPECT_EQ(run("return sprite:setBlendFunc(1)"),
              "error: invalid arguments in function 'lua_cocos2dx_Sprite_setBlendFunc'");
    // The refused call changed nothing: 770 is still the value from the table call before it.
    EXPECT_EQ(sprite->getBlendFunc().src, 770u);
}

TEST_F(ManualRegistrationTest, LabelCreateWithTTFIsTheTextAndFontFormThatFallsBackToTheConfigurationForm)
{
    // A missing font gives no label in either form; what matters is which
    // form read the arguments and which errors each raises.
    EXPECT_EQ(run("return cc.Label:createWithTTF('hi', 'missing.ttf', 12)"), "nil");
    EXPECT_EQ(run("return cc.Label:createWithTTF({fontFilePath = 'missing.ttf', fontSize = 12}, 'hi')"), "nil");
    // The class table is not counted, so the single string gives 1. The run of "" below is
    // different from "nil": two empty tables make the call return no value at all, where a missing
    // font returns one nil.
    EXPECT_EQ(run("return cc.Label:createWithTTF('hi')"),
              "error: cc.Label:createWithTTF has wrong number of arguments: 1, was expecting 2\n ");
    EXPECT_EQ(run("return cc.Label:createWithTTF({}, {})"), "");

    // Asks for a font that has the letter A, since both forms have to build a real label for their
    // defaults to be compared.
    const std::string font = text::FontLookup::findForCharacter("", U'A').path;
    ASSERT_FALSE(font.empty());
    run("textForm = cc.Label:createWithTTF('hi', '" + font + "', 12) "
        "configForm = cc.Label:createWithTTF({fontFilePath = '" + font + "', fontSize = 12}, 'hi')");
    // Each global is pushed and then read at index -1, the top of the stack. The two values stay
    // there until lua_settop clears them.
    lua_getglobal(L, "textForm");
    auto* textForm = static_cast<Label*>(tolua_tousertype(L, -1, nullptr));
    lua_getglobal(L, "configForm");
    auto* configForm = static_cast<Label*>(tolua_tousertype(L, -1, nullptr));
    lua_settop(L, 0);
    ASSERT_NE(textForm, nullptr);
    ASSERT_NE(configForm, nullptr);
    // The defaults tell the forms apart: the text form gives a left and top aligned label with no
    // set width, the configuration form a centred one.
    EXPECT_EQ(textForm->getDimensions().width, 0);
    EXPECT_EQ(textForm->getHorizontalAlignment(), TextHAlignment::LEFT);
    EXPECT_EQ(textForm->getVerticalAlignment(), TextVAlignment::TOP);
    EXPECT_EQ(configForm->getHorizontalAlignment(), TextHAlignment::CENTER);
    EXPECT_EQ(configForm->getMaxLineWidth(), 0);
    run("textForm, configForm = nil, nil");
}

TEST_F(ManualRegistrationTest, AMissingClassIsSkippedAndTheStackIsLeftAsItWas)
{
    // A separate state, because the class entry is deleted below and other tests need theirs
    // whole.
    lua_State* fresh = luaL_newstate();
    luaL_openlibs(fresh);
    lua_core_register_all(fresh);
    lua_pushstring(fresh, "cc.Console");
    // Storing nil under a registry key deletes the entry. lua_rawset pops both key and value, so
    // the stack is level again.
    lua_pushnil(fresh);
    lua_rawset(fresh, LUA_REGISTRYINDEX);
    // A value of our own on the stack, so that one pop too many in the registration would show as
    // well as a value left behind.
    lua_pushinteger(fresh, 42);
    const int top = lua_gettop(fresh);
    EXPECT_EQ(lua_core_manual_register_all(fresh), 0);
    EXPECT_EQ(lua_gettop(fresh), top);
    for (const char* type : {"cc.Node", "cc.Layer", "cc.Scheduler", "cc.EventListenerMouse", "cc.Camera"}) {
        lua_pushstring(fresh, type);
        lua_rawget(fresh, LUA_REGISTRYINDEX);
        ASSERT_TRUE(lua_istable(fresh, -1)) << type;
        lua_pushnil(fresh);
        int functions = 0;
        // lua_next takes the key from the top and pushes the next key and value. Only the value is
        // popped here, since the key is needed for the next step; at the end nothing is pushed and
        // the table is on top again.
        while (lua_next(fresh, -2)) {
            functions += lua_iscfunction(fresh, -1);
            lua_pop(fresh, 1);
        }
        EXPECT_GT(functions, 0) << type;
        lua_pop(fresh, 1);
    }
    // Looks one handler function up by name, as the loop above only counts C functions and does
    // not tell which ones they are.
    lua_pushstring(fresh, "cc.Layer");
    lua_rawget(fresh, LUA_REGISTRYINDEX);
    lua_getfield(fresh, -1, "registerScriptTouchHandler");
    EXPECT_TRUE(lua_iscfunction(fresh, -1));
    lua_close(fresh);
    EXPECT_EQ(lua_core_manual_register_all(nullptr), 0);
}

// One row per count message form; the first number is the count without
// the receiver or class table.
TEST_F(ManualRegistrationTest, CountMessagesOfEveryForm)
{
    newNode("node");
    auto* console = new Console();
    share("console", console, "cc.Console");
    // Gives up the reference from new once share has handed the object over; the texture below is
    // treated the same way.
    console->release();
    share("cache", director->getTextureCache(), "cc.TextureCache");
    auto* texture = new Texture2D();
    share("tex", texture, "cc.Texture2D");
    texture->release();
    share("menu", Menu::create(), "cc.Menu");
    share("draw", DrawNode::create(), "cc.DrawNode");
    struct Row
    {
        // The letter only labels a failure. The error field leaves out the "error: " prefix, which
        // the loop adds.
        const char* form;
        const char* code;
        const char* error;
    };
    const std::vector<Row> rows = {
        {"A", "node:registerScriptHandler()",
         "cc.Node:registerScriptHandler has wrong number of arguments: 0, was expecting 1\n"},
        {"B", "node:enumerateChildren('x')", "enumerateChildren has wrong number of arguments: 1, was expecting 2 \n"},
        {"C", "cc.Scene:createWithPhysics(1)",
         "cc.Scene:createWithPhysics has wrong number of arguments: 1, was expecting 0\n "},
        {"D", "console:addCommand({name = 'x'})",
         "cc.Console:addCommand has wrong number of arguments: 1, was expecting 2"},
        {"G", "cache:addImageAsync('x')",
         "cc.TextureCache:addImageAsync function of TextureCache has wrong number of arguments: 1, was expecting 2\n"},
        {"H", "node:getPosition(1, 2, 3)",
         "cc.Node:getPosition function in Node has wrong number of arguments: 3, was expecting 0\n"},
        {"I", "cc.Menu.create()", "create wrong number of arguments: -1, was expecting 0\n"},
        {"J", "draw:setBlendFunc(1)", "'setBlendFunc' has wrong number of arguments: 1, was expecting 2\n"},
        {"K", "tex:setTexParameters(1, 2, 3, 4, 5)",
         "'setTexParameters' function of Texture2D wrong number of arguments: 5, was expecting 4\n"},
        {"L", "menu:alignItemsInColumns()",
         "'alignItemsInColumns' has wrong number of arguments in tolua_cocos2dx_Menu_alignItemsInColumns: 0, was "
         "expecting 1\n"},
        {"M", "menu:alignItemsInRows()",
         "'alignItemsInRows' has wrong number of arguments in tolua_cocos2dx_Menu_alignItemsInRows: 0, was "
         "expecting 1\n"},
    };
    // Form J is raised only where no generated setBlendFunc stands behind
    // the hand-written one: a draw node's, re-made without it for the row.
    run("local t = debug.getregistry()['cc.DrawNode'] saved = rawget(t, 'setBlendFunc') "
        "rawset(t, 'setBlendFunc', nil)");
    // Extends the class again while its table has no setBlendFunc, so the new function finds
    // nothing to pass a single argument on to and raises its own message.
    lua_core_extend_DrawNode(L);
    for (const Row& row : rows)
        EXPECT_EQ(run(row.code), std::string("error: ") + row.error) << "form " << row.form;
    // Puts the saved function back and clears the helper global, so the class table ends as it
    // began.
    run("rawset(debug.getregistry()['cc.DrawNode'], 'setBlendFunc', saved) saved = nil");
}

} // namespace
} // namespace bindingtest
