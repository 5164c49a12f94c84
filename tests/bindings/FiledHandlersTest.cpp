// Handlers filed by type under their owner (node, menu item, layer, scroll
// and table view): the type each one is filed under, a later one replacing
// and releasing the earlier one, removal, release with the owner, and the
// counts, errors and results of every such binding.

#include <functional>
#include <string>
#include <vector>

#include "ManualFixtureCalls.h"
#include "bindings/ModuleEntries.h"
#include "engine/2d/Layer.h"
#include "engine/2d/menus/MenuItem.h"
#include "engine/extension/ScrollView.h"
#include "engine/extension/TableView.h"
#include "script/ScriptHandlerMgr.h"

using namespace cocos2d;

namespace bindingtest {
namespace {

const char kStoredFunctions[] =
    "local n = 0 for _ in pairs(debug.getregistry().toluafix_refid_function_mapping) do n = n + 1 end return n";

struct FiledCase
{
    const char* name;
    const char* luaType;
    std::function<Ref*()> make;
    const char* registerCall;   // files `f` under `owner`
    const char* unregisterCall; // removes it again
    handler_type type;
};

const FiledCase kFiledCases[] = {
    {"Node", "cc.Node", [] { return Node::create(); }, "owner:registerScriptHandler(f)",
     "owner:unregisterScriptHandler()", handler_type::NODE},
    {"MenuItemTap", "cc.MenuItem", [] { return MenuItem::create(); }, "owner:registerScriptTapHandler(f)",
     "owner:unregisterScriptTapHandler()", handler_type::MENU_CLICKED},
    {"LayerKeypad", "cc.Layer", [] { return Layer::create(); }, "owner:registerScriptKeypadHandler(f)",
     "owner:unregisterScriptKeypadHandler()", handler_type::KEYPAD},
    {"LayerAccelerate", "cc.Layer", [] { return Layer::create(); }, "owner:registerScriptAccelerateHandler(f)",
     "owner:unregisterScriptAccelerateHandler()", handler_type::ACCELEROMETER},
    {"ScrollViewZoom", "cc.ScrollView", [] { return extension::ScrollView::create(); },
     "owner:registerScriptHandler(f, 1)", "owner:unregisterScriptHandler(1)", handler_type::SCROLLVIEW_ZOOM},
    {"TableViewCellCount", "cc.TableView", [] { return extension::TableView::create(nullptr, Size(10, 10)); },
     "owner:registerScriptHandler(f, 8)", "owner:unregisterScriptHandler(8)", handler_type::TABLEVIEW_CELL_COUNT},
    {"TableViewNoNumber", "cc.TableView", [] { return extension::TableView::create(nullptr, Size(10, 10)); },
     "owner:registerScriptHandler(f, 'x')", "owner:unregisterScriptHandler(nil)", handler_type::SCROLLVIEW_SCROLL},
};

class FiledHandlersTest : public ManualCallsTest, public ::testing::WithParamInterface<FiledCase>
{
protected:
    void SetUp() override
    {
        ManualCallsTest::SetUp();
        if (run("return cc.TableView ~= nil") != "true")
            lua_module_register_extension(L);
        globals.insert(globals.end(), {"owner", "f"});
    }

    int stored() { return std::stoi(run(kStoredFunctions)); }
    int filed(Ref* owner) { return ScriptHandlerMgr::getInstance()->getObjectHandler(owner, GetParam().type); }
    // Whether the id filed under the owner is the function now in `f`.
    std::string filedIsF(Ref* owner)
    {
        return run("return debug.getregistry().toluafix_refid_function_mapping[" + std::to_string(filed(owner)) +
                   "] == f");
    }
};

TEST_P(FiledHandlersTest, FilesUnderItsTypeReplacesRemovesAndGoesWithTheOwner)
{
    const FiledCase& c = GetParam();
    Ref* owner = c.make();
    ASSERT_NE(owner, nullptr);
    owner->retain();
    PoolManager::getInstance()->getCurrentPool()->clear();
    object_to_luaval(L, c.luaType, owner);
    lua_setglobal(L, "owner");
    const int before = stored();

    ASSERT_EQ(run(std::string("f = function() end return ") + c.registerCall), "");
    EXPECT_EQ(stored(), before + 1);
    EXPECT_EQ(filedIsF(owner), "true");

    // A second one of the same type releases the first.
    run(std::string("f = function() end ") + c.registerCall);
    EXPECT_EQ(stored(), before + 1);
    EXPECT_EQ(filedIsF(owner), "true");

    EXPECT_EQ(run(std::string("return ") + c.unregisterCall), "");
    EXPECT_EQ(filed(owner), 0);
    EXPECT_EQ(stored(), before);

    run(std::string("f = function() end ") + c.registerCall);
    EXPECT_EQ(stored(), before + 1);
    run("owner = nil f = nil collectgarbage()");
    EXPECT_EQ(owner->getReferenceCount(), 1u);
    owner->release();
    EXPECT_EQ(stored(), before);
}

INSTANTIATE_TEST_SUITE_P(Bindings, FiledHandlersTest, ::testing::ValuesIn(kFiledCases),
                         [](const ::testing::TestParamInfo<FiledCase>& info) { return info.param.name; });

using FiledHandlerErrorsTest = ManualCallsTest;

// Counts, receivers and results: each binding keeps the texts of the
// hand-written functions it replaced.
TEST_F(FiledHandlerErrorsTest, CountsReceiversAndResultsOfEveryFiledBinding)
{
    if (run("return cc.TableView ~= nil") != "true")
        lua_module_register_extension(L);
    newNode("node");
    share("item", MenuItem::create(), "cc.MenuItem");
    share("layer", Layer::create(), "cc.Layer");
    share("scroll", extension::ScrollView::create(), "cc.ScrollView");
    share("tableView", extension::TableView::create(nullptr, Size(10, 10)), "cc.TableView");
    struct Row
    {
        const char* code;
        const char* result;
    };
    const std::vector<Row> rows = {
        {"node:registerScriptHandler()",
         "error: cc.Node:registerScriptHandler has wrong number of arguments: 0, was expecting 1\n"},
        {"cc.Node.registerScriptHandler()",
         "error: cc.Node:registerScriptHandler has wrong number of arguments: -1, was expecting 1\n"},
        {"cc.Node.registerScriptHandler(item, print)", ""},
        {"cc.Node.registerScriptHandler(1, print)", "error: invalid 'cobj' in function 'cc.Node:registerScriptHandler'"},
        {"node:unregisterScriptHandler(1)",
         "error: cc.Node:unregisterScriptHandler has wrong number of arguments: 1, was expecting 0\n"},
        {"cc.Node.unregisterScriptHandler({})", "error: invalid 'cobj' in function 'cc.Node:unregisterScriptHandler'"},
        {"item:registerScriptTapHandler(print, 1)",
         "error: cc.MenuItem:registerScriptTapHandler has wrong number of arguments: 2, was expecting 1\n"},
        {"cc.MenuItem.registerScriptTapHandler(node, print)",
         "error: invalid 'cobj' in function 'cc.MenuItem:registerScriptTapHandler'"},
        {"item:unregisterScriptTapHandler(print)",
         "error: cc.MenuItem:unregisterScriptTapHandler has wrong number of arguments: 1, was expecting 0\n"},
        {"cc.MenuItem.unregisterScriptTapHandler(node)",
         "error: invalid 'cobj' in function 'cc.MenuItem:unregisterScriptTapHandler'"},
        {"layer:registerScriptKeypadHandler()",
         "error: cc.Layer:registerScriptKeypadHandler has wrong number of arguments: 0, was expecting 1\n"},
        {"cc.Layer.registerScriptKeypadHandler(node, print)",
         "error: invalid 'cobj' in function 'cc.Layer:registerScriptKeypadHandler'"},
        {"layer:registerScriptAccelerateHandler(print, print)",
         "error: cc.Layer:registerScriptAccelerateHandler has wrong number of arguments: 2, was expecting 1\n"},
        {"cc.Layer.registerScriptAccelerateHandler(node, print)",
         "error: invalid 'cobj' in function 'cc.Layer:registerScriptAccelerateHandler'"},
        {"scroll:registerScriptHandler(print)",
         "error: cc.ScrollView:registerScriptHandler function of ScrollView has wrong number of arguments: 1, was "
         "expecting 2\n"},
        {"scroll:unregisterScriptHandler()",
         "error: cc.ScrollView:unregisterScriptHandler function of ScrollView  has wrong number of arguments: 0, was "
         "expecting 1\n"},
        {"cc.ScrollView.registerScriptHandler(node, print, 0)", ""},
        {"cc.ScrollView.registerScriptHandler(node, print)",
         "error: cc.ScrollView:registerScriptHandler function of ScrollView has wrong number of arguments: 1, was "
         "expecting 2\n"},
        {"cc.ScrollView.unregisterScriptHandler(1, 0)", ""},
        {"tableView:registerScriptHandler(print)",
         "error: cc.TableView:registerScriptHandler has wrong number of arguments: 1, was expecting 2\n"},
        {"tableView:unregisterScriptHandler(1, 2)",
         "error: cc.TableView:unregisterScriptHandler has wrong number of arguments: 2, was expecting 1\n"},
        {"cc.TableView.registerScriptHandler(scroll, print, 0)", ""},
        {"tableView:unregisterScriptHandler(2)", ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(run(std::string("return ") + row.code), row.result) << row.code;
}

} // namespace
} // namespace bindingtest
