// cjson.encode holds the byte bound of the engine's conversions: a value
// whose text would pass 256 MiB is refused, as a table nested too deep is,
// before any of the text is built.

#include "../ExtensionsFixture.h"

#include "extensions/cjson/lua_cjson_nil.h"
#include "script/conversions/LuaBasicConversions.h"
#include "support/ProcessMemory.h"

#include <string>

using extensiontest::ExtensionsTest;

namespace {

const char kRefused[] = "\"Cannot serialise, excessive output (over 268435456 bytes)\"";

} // namespace

// The count matches the text the encoder makes, for every kind of value it
// writes: escapes, numbers in both forms, holes, number keys, nesting.
TEST_F(ExtensionsTest, EncodedLengthIsTheLengthOfTheText)
{
    const char* const values[] = {
        "'plain'",
        "'\\0\\1\\b\\t\\n\\f\\r\"/\\\\\\127\\31 \\128\\255'",
        "{1/3, 1e300, -0.0, 2^53, 0.1, -1e-300, 12345678901234567, 7}",
        "{[1] = 1, [3] = 'three', [5] = true}",
        "{[1.5] = 'a', [-1] = false, name = 'n', ['a/b'] = {}}",
        "{{{}, {x = {1, {y = 'z'}}}}, cjsonForCount.null}",
        "{}",
        "true",
        "cjsonForCount.null",
        "{1, 2, [8] = 'h'}",
    };
    ASSERT_EQ("", run("cjsonForCount = require('cjson').new()"));
    for (const char* value : values) {
        ASSERT_EQ("", run(std::string("counted = ") + value));
        lua_getglobal(L, "counted");
        const size_t length = jsonEncodedLength(L, -1, JsonEncodeSettings{}, kMaxLuaValueBytes);
        lua_pop(L, 1);
        EXPECT_EQ(eval("#assert(cjsonForCount.encode(counted))"), std::to_string(length)) << value;
        EXPECT_EQ(lua_gettop(L), 0) << value;
    }
    ASSERT_EQ("", run("counted, cjsonForCount = nil, nil"));
}

// Text over the bound is refused at once, whatever its shape: a string held
// many times, a table shared at every level (2^40 copies of a string), a run
// of escapes, an array of holes; the process's memory does not grow by the
// text. An instance still encodes after a refusal.
TEST_F(ExtensionsTest, EncodeRefusesTextOverTheBoundWithoutBuildingIt)
{
    struct Case
    {
        const char* name;
        const char* value;
    };
    const Case cases[] = {
        {"1 MiB string 600 times", "(function() local s, t = string.rep('x', 2^20), {} for i = 1, 600 do t[i] = s end "
                                   "return t end)()"},
        {"shared at every level", "(function() local t = {string.rep('a', 1000)} for i = 1, 40 do t = {t, t} end "
                                  "return t end)()"},
        // 50 MiB of bytes, 300 MiB as escapes.
        {"escapes", "{string.rep('\\1', 50 * 2^20)}"},
        {"holes", "(function() require('cjson').encode_sparse_array(false, 0) return {[2^28] = 1} end)()"},
    };
    for (const Case& c : cases) {
        const long peakBefore = PeakResidentKilobytes();
        ASSERT_EQ("", run(std::string("big = ") + c.value));
        // The text's length when one is made (never the text: it may be huge).
        EXPECT_EQ(eval("(function(text, message) return text and #text or message end)(require('cjson').encode(big))"),
                  kRefused) << c.name;
        ASSERT_EQ("", run("big = nil collectgarbage()"));
        // The value itself (50 MiB at most) stands in memory, its text never.
        ASSERT_LT(PeakResidentKilobytes() - peakBefore, 128 * 1024) << c.name;
    }
    ASSERT_EQ("", run("require('cjson').encode_sparse_array(false, 2, 10)"));

    EXPECT_EQ(eval("#require('cjson').encode({string.rep('a', 2^20), string.rep('b', 2^20)})"),
              std::to_string(2 * (1 << 20) + 2 * 2 + 3));
    EXPECT_EQ(eval("require('cjson').encode({a = {1, 'x'}})"), "\"{\"a\":[1,\"x\"]}\"");
}
