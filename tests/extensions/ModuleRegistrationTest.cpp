/*
 * Checks what registering the extensions leaves in a Lua state: the openers in package.preload,
 * the classes and constants in `cc`, and the extension steps run afterwards. The preload test uses
 * a bare state of its own, where it can watch each store. The others use the fixture's shared
 * state, so whatever they change there, such as search paths, `_G` or preload entries, they put
 * back before they end.
 */
#include "ExtensionsFixture.h"

#include "support/ScopedBindingSteps.h"
#include "support/TempDir.h"

#include <minizip/zip.h>

#include <memory>
#include <string>
#include <vector>

using extensiontest::ExtensionsTest;

namespace {

// Every name stored in package.preload, in order, through a recording table.
int recordPreload(lua_State* L)
{
    // Runs as __newindex with the table, key and value at 1 to 3; the upvalue is the globals
    // table. The key goes to the end of `names`: with "cjson" already there the length is 1, so
    // "zlib" lands at index 2.
    lua_getfield(L, lua_upvalueindex(1), "names");
    lua_pushvalue(L, 2);
    lua_rawseti(L, -2, static_cast<int>(lua_objlen(L, -2)) + 1);
    lua_pop(L, 1);
    // The pop above leaves key and value on top, as this call needs. A raw store puts the entry in
    // place without calling this metamethod again, which an ordinary store of the still absent key
    // would do.
    lua_rawset(L, 1);
    return 0;
}

// Kept at file scope because the steps are plain functions and can carry no state. Tests clear it
// before each registration they watch.
std::vector<std::string> stepsSeen;

int recordStep(lua_State* L, const char* name)
{
    // The top is tested first because index -1 means nothing on an empty stack. The raw comparison
    // checks identity with the real globals table and runs no metamethod.
    const bool globalsOnTop = lua_gettop(L) > 0 && lua_rawequal(L, -1, LUA_GLOBALSINDEX);
    stepsSeen.push_back(std::string(name) + (globalsOnTop ? " on _G" : ""));
    return 0;
}

int firstStep(lua_State* L)
{
    return recordStep(L, "first");
}

int secondStep(lua_State* L)
{
    return recordStep(L, "second");
}

} // namespace

TEST(ExtensionPreloadTest, FillsPreloadInOrderWithoutRunningAnyOpener)
{
    // The deleter closes the state on every way out, a failed ASSERT included.
    std::unique_ptr<lua_State, decltype(&lua_close)> state(luaL_newstate(), &lua_close);
    lua_State* L = state.get();
    luaL_openlibs(L);
    // The empty metatable is put in place now and gets its __newindex below, once the recording
    // closure exists.
    ASSERT_EQ(0, luaL_dostring(L, "names = {} package.preload = setmetatable({}, {})"));
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "preload");
    lua_getmetatable(L, -1);
    lua_getglobal(L, "_G");
    // Takes the _G just pushed off the stack as the closure's upvalue, which is how the recorder
    // finds `names`.
    lua_pushcclosure(L, recordPreload, 1);
    lua_setfield(L, -2, "__newindex");
    // Starts from an empty stack, so the height checked after the call is the call's own doing and
    // the results below sit at 1 to 5.
    lua_settop(L, 0);

    lua_preload_extension_modules(L);

    EXPECT_EQ(0, lua_gettop(L));
    // Running the openers would have left traces: the globals lfs and zlib, and string.pack. cjson
    // sets no global, so package.loaded is checked for it.
    ASSERT_EQ(0, luaL_dostring(L, "return table.concat(names, ','), type(lfs), type(zlib), type(string.pack), "
                                  "package.loaded.cjson == nil"));
    EXPECT_STREQ("cjson,zlib,pack,lfs", lua_tostring(L, 1));
    EXPECT_STREQ("nil", lua_tostring(L, 2));
    EXPECT_STREQ("nil", lua_tostring(L, 3));
    EXPECT_STREQ("nil", lua_tostring(L, 4));
    EXPECT_TRUE(lua_toboolean(L, 5));
}

TEST_F(ExtensionsTest, RequiringThePreloadsYieldsTheirModules)
{
    EXPECT_EQ("\"function\",\"function\",\"function\",\"function\"",
              eval("type(package.preload.cjson), type(package.preload.zlib), type(package.preload.pack), "
                   "type(package.preload.lfs)"));
    // pack has no module table: require gives true, and its functions are added to the string
    // library.
    EXPECT_EQ("true,\"function\",\"function\"", eval("require('pack'), type(string.pack), type(string.unpack)"));
    EXPECT_EQ("true,true", eval("require('lfs') == lfs, type(lfs.attributes) == 'function'"));
    EXPECT_EQ("true", eval("require('zlib') == zlib"));
    // cjson is reached through require alone; rawget looks for the global without triggering a
    // metatable on _G.
    EXPECT_EQ("\"cjson\",\"2.1devel\",nil", eval("require('cjson')._NAME, require('cjson')._VERSION, rawget(_G, 'cjson')"));
}

// Every C module from the static archives loads through what the program
// puts in package.preload (the fixture registers as the launch does), and
// nothing through the file system: cjson is the program's, with its nil option.
TEST_F(ExtensionsTest, EveryPreloadedCModuleLoadsFromWhatTheProgramRegisters)
{
    struct Case
    {
        const char* name;
        const char* check; // a Lua expression using `m`, the module
        const char* expected;
    };
    // The extra parentheses in the zlib and mime cases cut a call to its first result.
    // string.unpack returns the next position before the values, so select(2, ...) takes the 258.
    // The cjson text joins "[1,2]", 3 and "true".
    const Case cases[] = {
        {"cjson", "m.encode({1, 2}) .. m.decode('{\"a\":3}').a .. tostring(m.decode_lua_nil())", "\"[1,2]3true\""},
        {"zlib", "(m.inflate()((m.deflate()('hello', 'finish'))))", "\"hello\""},
        {"pack", "m, select(2, string.unpack(string.pack('>H', 258), '>H'))", "true,258"},
        {"lfs", "type(m.currentdir())", "\"string\""},
        {"socket.core", "type(m.gettime())", "\"number\""},
        {"mime.core", "(m.b64('abc'))", "\"YWJj\""},
    };
    // With both search paths empty, require cannot fall back to files, so a missing preload fails
    // the case. The old paths are kept in globals because each eval runs a chunk of its own.
    ASSERT_EQ("", run("savedPath, savedCPath = package.path, package.cpath package.path, package.cpath = '', ''"));
    for (const Case& c : cases) {
        // Without clearing package.loaded, require would return the module loaded earlier and
        // never call the opener. The local `m` is visible to the check because both end up in one
        // chunk.
        const std::string prelude = std::string("package.loaded['") + c.name + "'] = nil local m = require('" +
                                    c.name + "')";
        EXPECT_EQ(c.expected, eval(c.check, prelude)) << c.name;
    }
    ASSERT_EQ("", run("package.path, package.cpath = savedPath, savedCPath"));
}

TEST_F(ExtensionsTest, ExtensionClassesAreRegisteredInModuleCc)
{
    EXPECT_EQ("\"table\",\"table\",\"table\",\"table\",\"table\",\"table\",\"table\"",
              eval("type(cc.Crypto), type(cc.Native), type(cc.HTTPRequest), type(cc.Network), type(cc.NVGNode), "
                   "type(cc.NVGDrawNode), type(cc.HelperFunc)"));
    // Scripts see these as bare numbers; 3 is the state a completed request reports.
    EXPECT_EQ("3,2,0,1", eval("cc.kCCHTTPRequestStateCompleted, cc.kCCNetworkStatusReachableViaWWAN, "
                              "cc.kCCHTTPRequestMethodGET, cc.kCCHTTPRequestMethodPOST"));
}

struct JsonCase
{
    const char* prelude;
    const char* expressions;
    const char* expected;
};

TEST_F(ExtensionsTest, DecodeLuaNilDropsNullsUnlessTurnedOff)
{
    // A dropped null leaves its slot empty and moves nothing: [null,2] becomes {2=2}, and in
    // [1,null,3] the 3 stays at index 3. With the option off, nulls decode to j.null. The call
    // returns the setting now in force, and an instance made by new() starts with the option on
    // even if its parent has it off.
    const JsonCase cases[] = {
        {"", "j.decode('{\"a\":null,\"b\":1}')", "{b=1}"},
        {"", "j.decode('[1,null,3]')[1], j.decode('[1,null,3]')[2], j.decode('[1,null,3]')[3]", "1,nil,3"},
        {"", "j.decode('null')", "nil"},
        {"", "j.decode('{\"x\":{\"y\":null,\"z\":[null,2]}}')", "{x={z={2=2}}}"},
        {"", "j.decode_lua_nil()", "true"},
        {"", "j.decode_lua_nil('off'), j.decode('{\"a\":null}').a == j.null", "false,true"},
        {"j.decode_lua_nil(false)", "j.decode('{\"a\":null,\"b\":1}').a == j.null, j.new().decode_lua_nil()",
         "true,true"},
        {"j.decode_lua_nil(false)", "j.decode_lua_nil(true), j.decode('[null]')[1]", "true,nil"},
        {"", "pcall(j.decode_lua_nil, true, 1)", "false,\"bad argument #2 to '?' (found too many arguments)\""},
        {"", "select(2, pcall(j.decode_lua_nil, 'maybe')):find('invalid option', 1, true) ~= nil", "true"},
        {"", "j.decode('{bad')", "nil,\"Expected object key string but found invalid token at character 2\""},
        {"", "select(2, pcall(j.decode)):find('expected 1 argument', 1, true) ~= nil", "true"},
        {"", "select(2, pcall(j.decode, '1', '2')):find('expected 1 argument', 1, true) ~= nil", "true"},
        {"", "j.encode({a = j.null}), j.encode(j.null)", "\"{\"a\":null}\",\"null\""},
    };
    for (const JsonCase& c : cases) {
        // Each case gets its own cjson instance, so turning the option off in one affects neither
        // the next case nor the shared module.
        const std::string prelude = std::string("local j = require('cjson').new()\n") + c.prelude;
        EXPECT_EQ(c.expected, eval(c.expressions, prelude)) << c.prelude << " / " << c.expressions;
    }
}

// The extension steps the host is handed run after the preloads, in order,
// the first with _G on top; none runs when _G is not a table.
TEST_F(ExtensionsTest, RunsTheExtensionStepsInOrderWhenTheGlobalsAreATable)
{
    LuaBindingSteps steps;
    steps.extensionSteps = {firstStep, secondStep};
    ScopedBindingSteps scoped(steps);
    stepsSeen.clear();
    lua_extension_modules_register();
    // Both steps find _G on top, since the first leaves the stack as it was.
    EXPECT_EQ(stepsSeen, (std::vector<std::string>{"first on _G", "second on _G"}));
    EXPECT_EQ(lua_gettop(L), 0);

    // This replaces only the field named _G; the real globals table stays in use, so plain names
    // still resolve and the chunk below can restore it.
    ASSERT_EQ("", run("savedGlobals = _G _G = 5"));
    stepsSeen.clear();
    lua_extension_modules_register();
    ASSERT_EQ("", run("_G = savedGlobals savedGlobals = nil"));
    EXPECT_TRUE(stepsSeen.empty());
    EXPECT_EQ(lua_gettop(L), 0);
}

// The program's extension steps include the bindings library's own: the
// chunk archive loader of the core bindings and the sprite filters.
TEST_F(ExtensionsTest, TheChunkArchiveLoaderAndTheFiltersAreRegistered)
{
    TempDir dir;
    const std::string path = dir.file("chunks.zip");
    zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    const std::string chunk = "return 42";
    zip_fileinfo info = {};
    // The entry's path decides the module name: game/rules.lua is loaded as game.rules.
    ASSERT_EQ(zipOpenNewFileInZip(zip, "game/rules.lua", &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                  Z_DEFAULT_COMPRESSION),
              ZIP_OK);
    zipWriteInFileInZip(zip, chunk.data(), static_cast<unsigned>(chunk.size()));
    zipCloseFileInZip(zip);
    // Closing writes the archive's directory, without which the loader could not read the file.
    zipClose(zip, nullptr);

    // The arguments are evaluated from left to right, so the archive is loaded before the preload
    // entry is looked up and called.
    EXPECT_EQ("true,42", eval("cc.LuaLoadChunksFromZIP('" + path + "'), package.preload['game.rules']()"));
    EXPECT_EQ("\"function\",\"function\"", eval("type(cc.FilteredSpriteWithOne.create), type(cc.GrayFilter.create)"));
    // Later tests share this Lua state, so the entry is taken out again.
    run("package.preload['game.rules'] = nil");
}
