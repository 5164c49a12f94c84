// Script tables that hold themselves or share tables, handed to bindings
// that read them as engine Values: every call returns, keeps what is not
// cut, and says once in the log what it left out. A table that a bound cuts
// short (too deep, too many values, too many bytes), and a list of strings
// past the bound on bytes, are neither written nor kept: the binding answers
// its failure.

#include "BindingFixture.h"
#include "bindings/ModuleEntries.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <iterator>
#include <string>

namespace bindingtest {
namespace {

// Builders of the table `t`, each a Lua chunk.
const char kHoldsItselfTwice[] = "t = {n = 1} t.a = t t.b = t";
// The loop runs through a list, not directly: t holds children, each child holds parent, and
// parent is t again. A conversion has to notice a table that is still being read further up the
// path. What survives is the root with three children that have only their names, since each
// parent entry is cut.
const char kChildrenHoldTheirParent[] =
    "t = {name = 'root', children = {}} "
    "for i = 1, 3 do t.children[i] = {name = 'c' .. i, parent = t} end";
// No table here holds itself, yet each of the 40 rounds puts the previous table under two keys.
// Lua keeps only 41 tables, but the leaf is reached along 2^40 paths, so a conversion that copies
// a shared table at each place it appears can finish only because a bound stops it.
const char kSharedEverywhere[] = "t = {leaf = 1} for i = 1, 40 do t = {a = t, b = t} end";

// One row of the first suite: build and call run as two separate chunks, so t must be a global to
// reach the second one.
struct TableCall
{
    const char* name;
    const char* build; // makes the global t
    const char* call;  // uses t; answers what the test compares
    // Compared as text with everything the call returns, so the form in which run() prints tables
    // and strings matters too.
    const char* expected;
    bool cut; // whether the conversion leaves something out
};

// A repeated table is cut only where it lies inside itself. In the first row t.a and t.b both lead
// back to t, so just n remains. In WriteToFileSharedOnce the table s appears twice but side by
// side, so both copies are written and nothing may be logged.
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
    {"TileLayerPropertiesChildrenHoldTheirParent", kChildrenHoldTheirParent,
     "local layer = cc.TMXLayer:new() layer:setProperties(t) return layer:getProperties()",
     "{children={{name=\"c1\"},{name=\"c2\"},{name=\"c3\"}},name=\"root\"}", true},
};

// The parameter is an index into kTableCalls rather than the row itself, which lets the suite name
// each test after its row.
class TableConversionTest : public BindingTest, public ::testing::WithParamInterface<int>
{
protected:
    TempDir dir;
};

TEST_P(TableConversionTest, ReturnsKeepingWhatIsNotCutWithOneLogLine)
{
    const TableCall& c = kTableCalls[GetParam()];
    globals.insert(globals.end(), {"t", "path"});
    // The empty answer proves that the chunk ran without an error, because an error would come
    // back as text. A failed build would otherwise leave t nil and make the later comparison
    // misleading.
    ASSERT_EQ(run(std::string("path = '") + dir.file("table.plist") + "' " + c.build), "");
    // Created after the build chunk, so the lines counted below belong to the call under test.
    LogCapture log;
    EXPECT_EQ(run(c.call), c.expected);
    size_t told = 0;
    for (const std::string& line : log.lines())
        told += line.find("Lua value conversion") != std::string::npos ? 1 : 0;
    // The count is per conversion, not per cut: the table that holds itself twice loses two
    // entries and the one with three children loses three, yet each must log a single line.
    EXPECT_EQ(told, c.cut ? 1u : 0u);
}

// Range leaves out its upper end, so the indexes run from 0 to the last row and a new row is
// picked up without a change here. The cast gives both ends the same type, as Range requires.
INSTANTIATE_TEST_SUITE_P(Tables, TableConversionTest, ::testing::Range(0, static_cast<int>(std::size(kTableCalls))),
                         [](const ::testing::TestParamInfo<int>& info) {
                             // This becomes part of the test's name, so a row's name must be
                             // unique within its table and hold only letters, digits and
                             // underscores.
                             return std::string(kTableCalls[info.param].name);
                         });

// The local l walks down while t stays at the top, which gives 151 nested tables with no sharing
// and no loop. Depth alone is what cuts this one.
const char kNestedTooDeep[] = "t = {name = 'deep'} local l = t for i = 1, 150 do l.next = {} l = l.next end";
// 10,000 entries of 100 values: more values than a conversion reads.
const char kTooManyValues[] =
    "t = {} for i = 1, 10000 do local e = {} for j = 1, 100 do e[j] = j end t['e' .. i] = e end";
// One 1 MiB string held 400 times: Lua holds 1 MiB, the copies 400.
const char kTooManyBytes[] = "local s = string.rep('x', 2^20) t = {} for i = 1, 400 do t['k' .. i] = s end";

// The small table is written first so that a file exists when the cut one is refused. Reading
// {old=1} back shows that the failed write neither emptied nor partly replaced it.
const char kWriteOverAnOldFile[] = "local fu = cc.FileUtils:getInstance() fu:writeToFile({old = 1}, path) "
                                   "return fu:writeToFile(t, path), fu:getValueMapFromFile(path)";

// There is no cut flag as in TableCall, because every row here must be cut and logged.
struct CutCall
{
    const char* name;
    const char* build; // makes the global t, which a bound cuts short
    const char* call;  // hands t to the binding, then reads back what it kept
    const char* expected;
};

// Failure takes the form each binding has for it: writeToFile answers false, the create functions
// answer nil, and the setters raise an error, which pcall catches so the chunk can still read back
// the old value. ObjectGroupObjects puts a good table before the deep one, and the whole list is
// refused, not just its second entry. The rows on the shared cc.FileUtils instance put back an
// empty lookup dictionary or the old search paths, so later tests do not inherit their changes.
const CutCall kCutCalls[] = {
    {"WriteToFileNestedTooDeep", kNestedTooDeep, kWriteOverAnOldFile, "false, {old=1}"},
    {"WriteToFileTooManyValues", kTooManyValues, kWriteOverAnOldFile, "false, {old=1}"},
    {"WriteToFileTooManyBytes", kTooManyBytes, kWriteOverAnOldFile, "false, {old=1}"},
    {"WriteToFileWithoutAnOldFile", kNestedTooDeep,
     "local fu = cc.FileUtils:getInstance() return fu:writeToFile(t, path), fu:isFileExist(path)", "false, false"},
    {"TileLayerProperties", kNestedTooDeep,
     "local layer = cc.TMXLayer:new() layer:setProperties({keep = 1}) "
     "local ok, e = pcall(layer.setProperties, layer, t) return e, layer:getProperties()",
     "\"invalid arguments in function 'lua_cocos2dx_TMXLayer_setProperties'\", {keep=1}"},
    {"TileLayerPropertiesSharedEverywhere", kSharedEverywhere,
     "local layer = cc.TMXLayer:new() local ok, e = pcall(layer.setProperties, layer, t) "
     "return e, layer:getProperties()",
     "\"invalid arguments in function 'lua_cocos2dx_TMXLayer_setProperties'\", {}"},
    {"ObjectGroupObjects", kNestedTooDeep,
     "local g = cc.TMXObjectGroup:new() g:setObjects({{name = 'a'}}) "
     "local ok, e = pcall(g.setObjects, g, {{name = 'b'}, t}) return e, g:getObjects()",
     "\"invalid arguments in function 'lua_cocos2dx_TMXObjectGroup_setObjects'\", {{name=\"a\"}}"},
    {"MapInfoTileProperties", kNestedTooDeep,
     "local info = cc.TMXMapInfo:new() info:setTileProperties({['3'] = {a = 1}}) "
     "local ok, e = pcall(info.setTileProperties, info, {['4'] = t}) return e, info:getTileProperties()",
     "\"invalid arguments in function 'lua_cocos2dx_TMXMapInfo_setTileProperties'\", {3={a=1}}"},
    {"AnimationFrameUserInfo", kNestedTooDeep,
     "local a = cc.AnimationFrame:create(nil, 1, {keep = 1}) "
     "local ok, e = pcall(a.setUserInfo, a, t) return e, a:getUserInfo()",
     "\"invalid arguments in function 'lua_cocos2dx_AnimationFrame_setUserInfo'\", {keep=1}"},
    {"AnimationFrameCreate", kNestedTooDeep, "return cc.AnimationFrame:create(nil, 1, t)", "nil"},
    {"ParticleSystemQuadCreate", kNestedTooDeep, "t.maxParticles = 10 return cc.ParticleSystemQuad:create(t)",
     "nil"},
    {"AnimationCacheDictionary", kNestedTooDeep,
     "local c = cc.AnimationCache:new() local ok, e = pcall(c.addAnimationsWithDictionary, c, t, 'a.plist') "
     "return e",
     "\"invalid arguments in function 'lua_cocos2dx_AnimationCache_addAnimationsWithDictionary'\""},
    {"FilenameLookupDictionary", kNestedTooDeep,
     "local fu = cc.FileUtils:getInstance() local ok, e = pcall(fu.setFilenameLookupDictionary, fu, t) "
     "fu:setFilenameLookupDictionary({}) return e",
     "\"invalid arguments in function 'lua_cocos2dx_FileUtils_setFilenameLookupDictionary'\""},
    {"BuilderBaseValue", kNestedTooDeep,
     "local m = cc.CCBAnimationManager:new() "
     "local ok, e = pcall(m.setBaseValue, m, t, cc.Node:create(), 'position') return e",
     "\"invalid arguments in function 'lua_cocos2dx_cocosbuilder_CCBAnimationManager_setBaseValue'\""},
    {"ExperimentalTileLayerProperties", kNestedTooDeep,
     "local layer = ccexp.TMXLayer:new() layer:setProperties({keep = 1}) "
     "local ok, e = pcall(layer.setProperties, layer, t) return e, layer:getProperties()",
     "\"invalid arguments in function 'lua_cocos2dx_experimental_TMXLayer_setProperties'\", {keep=1}"},
    {"SearchPathsTooManyBytes", "local s = string.rep('x', 2^20) t = {} for i = 1, 400 do t[i] = s end",
     "local fu = cc.FileUtils:getInstance() local old = fu:getSearchPaths() "
     "local ok, e = pcall(fu.setSearchPaths, fu, t) local kept = #fu:getSearchPaths() == #old "
     "fu:setSearchPaths(old) return e, kept",
     "\"invalid arguments in function 'lua_cocos2dx_FileUtils_setSearchPaths'\", true"},
};

class CutTableTest : public BindingTest, public ::testing::WithParamInterface<int>
{
protected:
    void SetUp() override
    {
        BindingTest::SetUp();
        // The BuilderBaseValue row needs cc.CCBAnimationManager, which belongs to this module.
        lua_module_register_cocosbuilder(L);
    }

    TempDir dir;
};

TEST_P(CutTableTest, NothingIsWrittenOrKeptAndTheBindingAnswersItsFailure)
{
    const CutCall& c = kCutCalls[GetParam()];
    globals.insert(globals.end(), {"t", "path"});
    ASSERT_EQ(run(std::string("path = '") + dir.file("cut.plist") + "' " + c.build), "");
    LogCapture log;
    EXPECT_EQ(run(c.call), c.expected);
    size_t told = 0;
    for (const std::string& line : log.lines())
        told += line.find("Lua value conversion") != std::string::npos ? 1 : 0;
    // Several rows convert a small table first, such as {old = 1} or {keep = 1}. Those fit within
    // the bounds and must log nothing, so the one line comes from the refused table.
    EXPECT_EQ(told, 1u);
}

INSTANTIATE_TEST_SUITE_P(Tables, CutTableTest, ::testing::Range(0, static_cast<int>(std::size(kCutCalls))),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(kCutCalls[info.param].name);
                         });

} // namespace
} // namespace bindingtest
