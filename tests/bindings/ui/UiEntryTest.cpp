// The ui module entry alone, on a state with module cc: the 29 classes of
// the registration table (transcribed here, not read from the description)
// with their bases and counts of method names, 509 in all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BindingFixture.h"
#include "bindings/ui/ui_bindings.h"

namespace {

// One expected registration: the test looks each row up by name, so the order of the rows is free,
// and compares base and count as a single "base|count" text, such as "ccui.Widget|36" for
// ccui.Layout.
struct UiClass
{
    // Full Lua type name, used whole as the registry key; without its "ccui." prefix it is also
    // the key in the global table ccui.
    const char* type;
    // Empty for a class whose metatable has no base or just tolua_commonclass, as ccui.Helper,
    // which therefore has to read "|7".
    const char* base;
    // Counts what the class's own table holds, so inherited methods are left out, as are keys
    // starting with "__" or ".".
    int names;
};

const std::vector<UiClass> kClasses = {
    {"ccui.Widget", "cc.ProtectedNode", 67}, {"ccui.Layout", "ccui.Widget", 36},
    {"ccui.RelativeBox", "ccui.Layout", 2}, {"ccui.CheckBox", "ccui.Widget", 14},
    {"ccui.TextAtlas", "ccui.Widget", 8}, {"ccui.TextBMFont", "ccui.Widget", 7},
    {"ccui.LoadingBar", "ccui.Widget", 12}, {"ccui.TextField", "ccui.Widget", 41},
    {"ccui.Scale9Sprite", "cc.Node", 36}, {"ccui.VBox", "ccui.Layout", 2},
    {"ccui.RichElement", "cc.Ref", 2}, {"ccui.RichElementCustomNode", "ccui.RichElement", 3},
    {"ccui.Slider", "ccui.Widget", 21}, {"ccui.ScrollView", "ccui.Layout", 35},
    {"ccui.ListView", "ccui.ScrollView", 22}, {"ccui.LayoutComponent", "cc.Component", 52},
    {"ccui.Button", "ccui.Widget", 28}, {"ccui.LayoutParameter", "cc.Ref", 6},
    {"ccui.LinearLayoutParameter", "ccui.LayoutParameter", 4}, {"ccui.ImageView", "ccui.Widget", 9},
    {"ccui.HBox", "ccui.Layout", 2}, {"ccui.RichElementText", "ccui.RichElement", 3},
    {"ccui.PageView", "ccui.Layout", 18}, {"ccui.Helper", "", 7},
    {"ccui.EditBox", "ccui.Widget", 28}, {"ccui.Text", "ccui.Widget", 26},
    {"ccui.RichText", "ccui.Widget", 7}, {"ccui.RichElementImage", "ccui.RichElement", 3},
    {"ccui.RelativeLayoutParameter", "ccui.LayoutParameter", 8},
};

// Per class: its base's Lua type ("" for none) and how many functions it
// registers itself.
const char kDescribe[] = R"lua(
local registry = debug.getregistry()
function describe(typeName)
    local mt = registry[typeName]
    if not mt then return "missing" end
    local base = getmetatable(mt)
    local baseName = base and registry[base] or ""
    if baseName == "tolua_commonclass" then baseName = "" end
    local n = 0
    for k, v in pairs(mt) do
        if type(k) == "string" and type(v) == "function" and not k:find("^__") and not k:find("^%.") then
            n = n + 1
        end
    end
    return baseName .. "|" .. n
end
)lua";

TEST(UiEntryTest, RegistersTheTwentyNineClassesWithTheirBasesAndNames)
{
    // The entry takes the table to register into from the stack, hence the globals pushed before
    // the call; the stack is then emptied so that a failing script's message is what sits on top.
    bindingtest::CoreOnlyState state;
    lua_pushvalue(state.L, LUA_GLOBALSINDEX);
    EXPECT_EQ(lua_ui_register_all(state.L), 1);
    lua_settop(state.L, 0);
    ASSERT_EQ(luaL_dostring(state.L, kDescribe), 0) << lua_tostring(state.L, -1);
    int total = 0;
    for (const UiClass& uiClass : kClasses) {
        const std::string type = uiClass.type;
        // substr(5) cuts "ccui.", so "ccui.Widget" is looked up as ccui['Widget'].
        EXPECT_EQ(state.text("return type(ccui['" + type.substr(5) + "'])"), "table") << type;
        EXPECT_EQ(state.text("return describe('" + type + "')"),
                  std::string(uiClass.base) + "|" + std::to_string(uiClass.names));
        total += uiClass.names;
    }
    // Guards the transcribed table itself: an edited count that matches a changed class still has
    // to be reconciled with the total.
    EXPECT_EQ(total, 509);
    // The loop above can't notice a class that the table lacks; counting the tables directly
    // inside ccui does.
    EXPECT_EQ(state.text("local n = 0 for _, v in pairs(ccui) do if type(v) == 'table' then n = n + 1 end end "
                         "return tostring(n)"),
              "29");
}

} // namespace
