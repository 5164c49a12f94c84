// The launch order of the module registrations: the engine's module steps
// declare the classes the FingerGestures classes derive from, so these
// inherit what their bases offer, and the game's modules, registered as the
// application delegate does, end with the hand-written additions in place.

#include "bindings/ProgramBindings.h"
#include "script/LuaModuleRegister.h"
#include "script/LuaStack.h"
#include "toluapp/tolua++.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string evalIn(lua_State* L, const char* expression)
{
    const std::string chunk = std::string("return tostring(") + expression + ")";
    if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
        std::string error = lua_tostring(L, -1);
        lua_pop(L, 1);
        return "error: " + error;
    }
    std::string value = lua_tostring(L, -1);
    lua_pop(L, 1);
    return value;
}

TEST(FingerGesturesRegistrationTest, ClassesInheritFromTheBasesTheModuleStepsDeclare)
{
    cocos2d::LuaStack* stack = cocos2d::LuaStack::create();
    stack->retain();
    lua_State* L = stack->getLuaState();
    lua_module_register(L);
    lua_game_modules_register(L);
    lua_settop(L, 0);

    for (const char* type : {"ccui.Widget", "ccui.Layout", "ccui.Button", "ccui.PageView", "cc.ScrollView",
                             "cc.TableView", "cc.TableViewCell"}) {
        EXPECT_TRUE(tolua_getmetatable(L, type)) << type;
        lua_settop(L, 0);
    }
    ASSERT_EQ(luaL_dostring(L, "ccui.Widget.fromWidget = function() return 'widget' end\n"
                               "cc.TableView.fromTable = function() return 'table' end"),
              0);
    EXPECT_EQ(evalIn(L, "FingerGestures.ButtonItem.fromWidget()"), "widget");
    EXPECT_EQ(evalIn(L, "FingerGestures.GesturesPageTableView.fromWidget()"), "widget");
    EXPECT_EQ(evalIn(L, "FingerGestures.GesturesTableView.fromTable()"), "table");
    EXPECT_EQ(evalIn(L, "type(FingerGestures.GesturesTableView.registerScriptHandler)"), "function");
    EXPECT_EQ(evalIn(L, "type(FingerGestures.GesturesPageTableView.GetCurrentPageRange)"), "function");
    EXPECT_EQ(evalIn(L, "type(FingerGestures.GesturesPageTableView.SetPageInfo)"), "function");
    stack->release();
}

} // namespace
