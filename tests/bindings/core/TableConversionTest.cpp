// Script tables that hold themselves or share tables, handed to bindings
// that read them as engine Values: every call returns, keeps what is not
// cut, and says once in the log what it left out.

#include "BindingFixture.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <iterator>
#include <string>

namespace bindingtest {
namespace {

// Builders of the table `t`, each a Lua chunk.
const char kHoldsItselfTwice[] = "t = {n = 1} t.a = t t.b = t";
const char kChildrenHoldTheirParent[] =
    "t = {name = 'root', children = {}} "
    "for i = 1, 3 do t.children[i] = {name = 'c' .. i, parent = t} end";
const char kSharedEverywhere[] = "t = {leaf = 1} for i = 1, 40 do t = {a = t, b = t} end";

struct TableCall
{
    const char* name;
    const char* build; // makes the global t
    const char* call;  // uses t; answers what the test compares
    const char* expected;
    bool cut; // whether the conversion leaves something out
};

const TableCall kTableCalls[] = {
    {"WriteToFileHoldsItselfTwice", kHoldsItselfTwice,
     "local fu = cc.FileUtils:getInstance() return fu:writeToFile(t, path), fu:getValueMapFromFile(path)",
     "true, {n=1}", true},
    {"WriteToFileChildrenHoldTheirParent", kChildrenHoldTheirParent,
     "local fu = cc.FileUtils:getInstance() return fu:writeToFile(t, path), fu:getValueMapFromFile(path)",
     "true, {children={{name=\"c1\"},{name=\"c2\"},{name=\"c3\"}},name=\"root\"}", true},
    {"WriteToFileSharedOnce", "local s = {k = 'v'} t = {a = s, b = {s}}",
     "local fu = cc.FileUtils:getInstance() return fu:writeToFile(t, path), fu:getValueMapFromFile(path)",
     "true, {a={k=\"v\"},b={{k=\"v\"}}}", false},
    {"TileLayerPropertiesHoldItselfTwice", kHoldsItselfTwice,
     "local layer = cc.TMXLayer:new() layer:setProperties(t) return layer:getProperties()", "{n=1}", true},
    {"TileLayerPropertiesSharedEverywhere", kSharedEverywhere,
     "local layer = cc.TMXLayer:new() layer:setProperties(t) return 'returned'", "\"returned\"", true},
    {"TileLayerPropertiesChildrenHoldTheirParent", kChildrenHoldTheirParent,
     "local layer = cc.TMXLayer:new() layer:setProperties(t) return layer:getProperties()",
     "{children={{name=\"c1\"},{name=\"c2\"},{name=\"c3\"}},name=\"root\"}", true},
};

class TableConversionTest : public BindingTest, public ::testing::WithParamInterface<int>
{
protected:
    TempDir dir;
};

TEST_P(TableConversionTest, ReturnsKeepingWhatIsNotCutWithOneLogLine)
{
    const TableCall& c = kTableCalls[GetParam()];
    globals.insert(globals.end(), {"t", "path"});
    ASSERT_EQ(run(std::string("path = '") + dir.file("table.plist") + "' " + c.build), "");
    LogCapture log;
    EXPECT_EQ(run(c.call), c.expected);
    size_t told = 0;
    for (const std::string& line : log.lines())
        told += line.find("Lua value conversion") != std::string::npos ? 1 : 0;
    EXPECT_EQ(told, c.cut ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Tables, TableConversionTest, ::testing::Range(0, static_cast<int>(std::size(kTableCalls))),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(kTableCalls[info.param].name);
                         });

} // namespace
} // namespace bindingtest
