// The deprecated names module: the engine's string class under "CCString".

#include "binding_fixture.h"

#include "engine/base/Boxed.h"

namespace {

using CCStringTest = bindingtest::BindingTest;

// Each row is a Lua chunk run on its own; the expected text is what run gives back, with strings
// in quotes, numbers bare and several results joined by a comma and a space.
TEST_F(CCStringTest, MembersReadTheEngineString)
{
    // 42.5 tells the readers apart: the integer ones drop the fraction and give 42, and binary
    // floating point holds 42.5 exactly, so float and double print alike.
    share("text", cocos2d::__String::create("42.5"), "CCString");
    struct Case
    {
        const char* code;
        const char* expected;
    };
    // The doubled backslash leaves the zero escape to Lua; a real zero byte here would end the C
    // string early and cut the chunk short.
    const Case cases[] = {
        {"return tolua.type(text)", "\"CCString\""},
        {"return text:getCString(), text:length()", "\"42.5\", 4"},
        {"return text:intValue(), text:uintValue(), text:floatValue(), text:doubleValue()", "42, 42, 42.5, 42.5"},
        {"return text:boolValue(), text:compare('42.5'), text:compare('5') < 0", "true, 0, true"},
        {"return text:isEqual(nil)", "false"},
        // create reads a C string, as the library's string reader does; createWithData takes bytes.
        {"local s = CCString:create('a\\0b'); return s:length(), s:getCString()", "1, \"a\""},
        {"local s = CCString:createWithData('a\\0b', 3); return s:length(), s:getCString()", "3, \"a\\0b\""},
        {"return CCString:createWithData('abcdef', 3):getCString()", "\"abc\""},
        // A count beyond the bytes given is cut to them; a negative one gives nothing.
        {"return CCString:createWithData('ab', 100):getCString(), CCString:createWithData('ab', -1):length()",
         "\"ab\", 0"},
        {"return CCString:createWithContentsOfFile('/nonexistent/file'):length()", "0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.code), c.expected) << c.code;
}

TEST_F(CCStringTest, WrongArgumentsAndNullSelfRaiseTheModuleTexts)
{
    share("node", cocos2d::Node::create(), "cc.Node");
    share("text", cocos2d::__String::create("x"), "CCString");
    // Only a fragment is matched, so the rest of the message may vary.
    EXPECT_NE(run("return text:getCString(1)").find("error in function 'getCString'."), std::string::npos);
    // The dot call puts the node in the place of self, so the argument count is right and only the
    // type is wrong.
    EXPECT_NE(run("return CCString.getCString(node)").find("error in function 'getCString'."), std::string::npos);
    EXPECT_NE(run("return text:compare({})").find("error in function 'compare'."), std::string::npos);
    EXPECT_NE(run("return CCString.create(text, 'x')").find("error in function 'create'."), std::string::npos);
    EXPECT_NE(run("return CCString:createWithData('x')").find("error in function 'createWithData'."),
              std::string::npos);
    // A nil self gets its own message, compared whole, unlike the node above.
    EXPECT_EQ(run("return CCString.getCString(nil)"), "error: invalid 'self' in function 'getCString'");
}

} // namespace
