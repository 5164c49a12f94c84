// The deprecated names module: "CCString", the point, rectangle and size
// constructors, the kmGL matrix functions and the cast wrapper.

#include "BindingFixture.h"

#include "engine/platform/Boxed.h"
#include "engine/2d/DirectorMatrixStack.h"
#include "support/TempDir.h"

namespace {

using CCStringTest = bindingtest::BindingTest;

// run gives back what a Lua snippet returns as one text: strings in quotes, several values joined
// by a comma and a blank, a raised error as its message behind "error: ". The expected texts of
// the rows are written in that form.
TEST_F(CCStringTest, MembersReadTheEngineString)
{
    // The text is chosen to tell the readings apart: intValue cuts it to 42, floatValue keeps
    // 42.5, length counts its 4 bytes. As text it sorts before '5' though it is the greater
    // number, so compare must answer below zero.
    share("text", cocos2d::__String::create("42.5"), "CCString");
    struct Case
    {
        const char* code;
        const char* expected;
    };
    const Case cases[] = {
        {"return tolua.type(text)", "\"CCString\""},
        {"return text:getCString(), text:length()", "\"42.5\", 4"},
        {"return text:intValue(), text:uintValue(), text:floatValue(), text:doubleValue()", "42, 42, 42.5, 42.5"},
        {"return text:boolValue(), text:compare('42.5'), text:compare('5') < 0", "true, 0, true"},
        {"return text:isEqual(nil), text:isEqual(CCArray:create())", "false, false"},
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
    TempDir folder;
    // The path is pasted into a Lua literal in single quotes, so it must hold neither a quote nor
    // a backslash.
    const std::string path = folder.write("note.txt", "the whole file");
    EXPECT_EQ(run("return CCString:createWithContentsOfFile('" + path + "'):getCString()"), "\"the whole file\"");
}

TEST_F(CCStringTest, WrongArgumentsAndNullSelfRaiseTheModuleTexts)
{
    share("node", cocos2d::Node::create(), "cc.Node");
    share("text", cocos2d::__String::create("x"), "CCString");
    // The errors are searched for the part that names the function, so other text may stand around
    // it. One argument too many is refused just as a wrong one is.
    EXPECT_NE(run("return text:getCString(1)").find("error in function 'getCString'."), std::string::npos);
    EXPECT_NE(run("return CCString.getCString(node)").find("error in function 'getCString'."), std::string::npos);
    EXPECT_NE(run("return text:compare({})").find("error in function 'compare'."), std::string::npos);
    // Called with a dot, create gets an object where the class table should stand, and refuses it.
    EXPECT_NE(run("return CCString.create(text, 'x')").find("error in function 'create'."), std::string::npos);
    EXPECT_NE(run("return CCString:createWithData('x')").find("error in function 'createWithData'."),
              std::string::npos);
    // A nil self is told from a self of another class: node above gives an "error in function"
    // text, nil gives this one, which is compared whole.
    EXPECT_EQ(run("return CCString.getCString(nil)"), "error: invalid 'self' in function 'getCString'");
}

} // namespace

namespace {

using DeprecatedNamesTest = bindingtest::BindingTest;

TEST_F(DeprecatedNamesTest, PointRectAndSizeBuildPlainTablesInBothForms)
{
    struct Case
    {
        const char* code;
        const char* expected;
    };
    const Case cases[] = {
        {"return CCPoint(3, 4), CCPoint:new(3, 4), CCPoint:new_local(3.5, -4)", "{x=3,y=4}, {x=3,y=4}, {x=3.5,y=-4}"},
        {"return CCPoint(), CCPoint:new()", "{x=0,y=0}, {x=0,y=0}"},
        {"return CCRect:new_local(), CCRect(1, 2, 3, 4)",
         "{height=0,width=0,x=0,y=0}, {height=4,width=3,x=1,y=2}"},
        {"return CCSize(10, 20), CCSize:new()", "{height=20,width=10}, {height=0,width=0}"},
        {"return CCPoint(1)", "error: error in function 'new'."},
        {"return CCSize.new(1, 2)", "error: error in function 'new'."},
        {"return CCRect(1, 2, 3, 'x')", "error: error in function 'new'."},
    };
    for (const Case& c : cases) {
        const std::string result = run(c.code);
        // Only as many characters as the row expects are compared, so an error row needs just the
        // opening of the message. The call form reports its errors under the name 'new' as well,
        // as CCPoint(1) shows.
        EXPECT_EQ(result.substr(0, std::string(c.expected).size()), c.expected) << c.code;
    }
}

TEST_F(DeprecatedNamesTest, MatrixFunctionsWorkOnTheModelViewStack)
{
    // The stack belongs to the engine and not to this test, so each push below is matched by a
    // pop. The top is kept here to show that the first pop brings it back unchanged.
    cocos2d::Mat4 before;
    kmGLGetMatrix(KM_GL_MODELVIEW, &before);
    run("kmGLPushMatrix(); kmGLLoadMatrix({2, 0, 0, 5})");
    cocos2d::Mat4 loaded;
    kmGLGetMatrix(KM_GL_MODELVIEW, &loaded);
    EXPECT_EQ(loaded.m[0], 2.0f);
    // Lua counts the list from 1 and the matrix counts from 0, so the fourth entry lands in m[3].
    EXPECT_EQ(loaded.m[3], 5.0f);
    EXPECT_EQ(loaded.m[5], 1.0f); // the identity's, not given
    run("kmGLTranslatef(1, 2, 3)");
    cocos2d::Mat4 moved;
    kmGLGetMatrix(KM_GL_MODELVIEW, &moved);
    // The matrix is stored by columns: m[13] becomes m[1] * 1 + m[5] * 2 + m[9] * 3 + m[13], which
    // is 0 + 2 + 0 + 0 here.
    EXPECT_EQ(moved.m[13], 2.0f);
    run("kmGLPopMatrix()");
    cocos2d::Mat4 after;
    kmGLGetMatrix(KM_GL_MODELVIEW, &after);
    EXPECT_EQ(after, before);
    // Entries past 16 are ignored; a non-number is refused.
    run("kmGLPushMatrix(); local t = {} for i = 1, 40 do t[i] = i end; kmGLLoadMatrix(t)");
    kmGLGetMatrix(KM_GL_MODELVIEW, &loaded);
    EXPECT_EQ(loaded.m[15], 16.0f);
    run("kmGLPopMatrix()");
    // Both function names have 14 letters, so either opening is 42 characters long; a name of
    // another length needs another count.
    EXPECT_EQ(run("kmGLLoadMatrix({1, 'x'})").substr(0, 42), "error: error in function 'kmGLLoadMatrix'.");
    EXPECT_EQ(run("kmGLPushMatrix(1)").substr(0, 42), "error: error in function 'kmGLPushMatrix'.");
}

TEST_F(DeprecatedNamesTest, CastUnderstandsOldAndShortNames)
{
    // The two objects stand for the two ways of naming: node has a type in module cc, which the
    // short 'Node' also reaches, while text has a type whose registered name itself begins with
    // CC.
    newNode("node");
    share("text", cocos2d::__String::create("t"), "CCString");
    struct Case
    {
        const char* code;
        const char* expected;
    };
    const Case cases[] = {
        {"return tolua.type(tolua.cast(node, 'Node'))", "\"cc.Node\""},
        {"return tolua.type(tolua.cast(node, 'cc.Node'))", "\"cc.Node\""},
        {"return tolua.type(tolua.cast(text, 'CCString'))", "\"CCString\""},
        {"return tolua.type(tolua.cast(CCArray:create(), 'CCArray'))", "\"CCArray\""},
        // Old names whose short form no class declares answer nil, never the argument back.
        {"return tolua.cast(node, 'CCObject')", "nil"},
        {"return tolua.cast(node, 'CCNode')", "nil"},
        {"return tolua.cast(node, 'CC'), tolua.cast(nil, 'CCObject'), tolua.cast(node)", "nil, nil, nil"},
        {"return tolua.cast(node, {})", "nil"},
        // The old root class is only a declared type: no script sees a class table.
        {"return CCObject, tolua.type(CCArray:create())", "nil, \"CCArray\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.code), c.expected) << c.code;
}

} // namespace
