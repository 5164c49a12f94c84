// The older label classes under module cc, "cc.LabelTTF" and
// "cc.LabelBMFont": forms, defaults, results and error texts.

#include "BindingFixture.h"

#include "engine/2d/labels/LabelTTF.h"

namespace {

using DeprecatedLabelsTest = bindingtest::BindingTest;

// Each row runs a Lua script against real labels and compares what it returns, as text, so one
// string covers several getters at once. Setters are checked through the matching getter. The
// shadow, stroke and fill colour calls are checked more loosely: the row shows that they take
// these arguments, with and without the optional flag, and that the font size is still 10
// afterwards.
TEST_F(DeprecatedLabelsTest, TTFLabelsTakeTheirFormsAndDefaults)
{
    struct Case
    {
        // A complete Lua chunk. Labels are held in locals, so no row depends on what an earlier
        // one left behind.
        const char* code;
        // Every value the chunk returns, joined by ", ". Strings keep their quotes, so an empty
        // one reads "\"\"", and table keys stand in alphabetical order: {width = 30, height = 20}
        // is expected as {height=20,width=30}.
        const char* expected;
    };
    // Where a setter must return nothing, select('#', ...) counts its results: 0 means no value at
    // all, while a returned nil would count as 1.
    const Case cases[] = {
        // create centres by default, initWithString aligns left.
        {"local l = cc.LabelTTF:create('hi', 'sans', 12); return tolua.type(l), l:getHorizontalAlignment(), "
         "l:getString(), l:getFontName(), l:getFontSize()",
         "\"cc.LabelTTF\", 1, \"hi\", \"sans\", 12"},
        {"local l = cc.LabelTTF:new(); return l:initWithString('hi', 'sans', 12), l:getHorizontalAlignment()",
         "true, 0"},
        {"local l = cc.LabelTTF:create('a', 'sans', 10, {width = 30, height = 20}, 2, 1); "
         "return l:getDimensions(), l:getHorizontalAlignment(), l:getVerticalAlignment()",
         "{height=20,width=30}, 2, 1"},
        {"return cc.LabelTTF:create():getString(), cc.LabelTTF:new():getString()", "\"\", \"\""},
        {"local l = cc.LabelTTF:create('x', 'sans', 10); return select('#', l:setString('y')), l:getString()",
         "0, \"y\""},
        {"local l = cc.LabelTTF:create('x', 'sans', 10); l:setFontSize(20); l:setFontName('serif'); "
         "l:setDimensions({width = 5, height = 6}); l:setHorizontalAlignment(2); l:setVerticalAlignment(2); "
         "return l:getFontSize(), l:getFontName(), l:getDimensions(), l:getHorizontalAlignment(), "
         "l:getVerticalAlignment()",
         "20, \"serif\", {height=6,width=5}, 2, 2"},
        {"local l = cc.LabelTTF:create('x', 'sans', 10); l:setBlendFunc({src = 1, dst = 0}); return l:getBlendFunc()",
         "{dst=0,src=1}"},
        {"local l = cc.LabelTTF:create('x', 'sans', 10); l:enableShadow({width = 1, height = -1}, 0.5, 1); "
         "l:enableStroke({r = 255, g = 0, b = 0}, 2); l:setFontFillColor({r = 1, g = 2, b = 3}); "
         "l:disableShadow(); l:disableStroke(false); l:setFlippedX(true); l:setFlippedY(false); "
         "return l:getTextDefinition().fontSize",
         "10"},
        {"local d = cc.LabelTTF:create('x', 'sans', 10):getTextDefinition(); d.fontSize = 22; "
         "local l = cc.LabelTTF:createWithFontDefinition('z', d); "
         "local m = cc.LabelTTF:new(); local ok = m:initWithStringAndTextDefinition('w', d); "
         "m:setTextDefinition(d); return l:getFontSize(), l:getString(), ok, m:getFontSize()",
         "22, \"z\", true, 22"},
        // The class derives from cc.Node.
        {"local l = cc.LabelTTF:create('x', 'sans', 10); l:setPosition(3, 4); return l:getPositionX()", "3"},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, and the streamed script tells which row
    // failed.
    for (const Case& c : cases)
        EXPECT_EQ(run(c.code), c.expected) << c.code;
    // The engine class maps to the Lua type: an object pushed as a node comes back a label.
    share("pushed", cocos2d::LabelTTF::create(), "cc.Node");
    // The object was shared under the type name "cc.Node", so getting "cc.LabelTTF" back shows
    // that the type is taken from the object itself and not from the name given with it.
    EXPECT_EQ(run("return tolua.type(pushed)"), "\"cc.LabelTTF\"");
}

// No row loads a font, so the test needs no font file. A missing file shows up differently by
// call: create gives nil, initWithString gives false, and after setFntFile the file name still
// reads as empty.
TEST_F(DeprecatedLabelsTest, BitmapFontLabelsWithoutAFont)
{
    struct Case
    {
        const char* code;
        // An empty text here means that the script returned no values, which differs from "nil"
        // (one nil value) and from "\"\"" (one empty string).
        const char* expected;
    };
    // getLetter stands last in its return lists, where Lua keeps however many results it gives:
    // index 0 adds a nil to the text, but 'x', which is no number, adds nothing. In the zero byte
    // row the backslash is doubled so that Lua, not C++, reads the escape; a real zero byte in the
    // literal would end the script early, as it is held as a const char*. 'a\0b' is then 3 bytes
    // long.
    const Case cases[] = {
        {"local l = cc.LabelBMFont:create(); return tolua.type(l), l:getString(), l:getFntFile()",
         "\"cc.LabelBMFont\", \"\", \"\""},
        {"local l = cc.LabelBMFont:new(); l:setString('abc'); l:setWidth(40); l:setAlignment(1); "
         "l:setLineBreakWithoutSpace(true); l:setOpacityModifyRGB(true); "
         "return l:getString(), l:isOpacityModifyRGB(), l:getLetter(0)",
         "\"abc\", true, nil"},
        // A width that does not read as a number does nothing and returns nothing.
        {"local l = cc.LabelBMFont:create(); return l:setWidth('wide')", ""},
        {"local l = cc.LabelBMFont:create(); l:setFntFile('/missing.fnt'); return l:getFntFile()", "\"\""},
        {"return cc.LabelBMFont:create('x', '/missing.fnt')", "nil"},
        {"return cc.LabelBMFont:new():initWithString('x', '/missing.fnt', 10, 1, {x = 0, y = 0})", "false"},
        // A value that does not convert leaves the label as it was.
        {"local l = cc.LabelBMFont:create(); l:setString('kept'); l:setString({}); l:setFntFile({}); "
         "return select('#', l:setString({})), l:getString(), l:getLetter('x')",
         "0, \"kept\""},
        // Strings come back whole, zero bytes included.
        {"local l = cc.LabelBMFont:create(); l:setString('a\\0b'); local t = cc.LabelTTF:create('c\\0d', 'sans', 9); "
         "return #l:getString(), #t:getString()",
         "3, 3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.code), c.expected) << c.code;
}

// The texts are compared whole, trailing blanks and newlines included, and these differ by call: "
// \n" after methods called on an object and after new, "\n " after createWithFontDefinition,
// nothing after create. Evening them out would break the match.
TEST_F(DeprecatedLabelsTest, WrongCallsRaiseTheGeneratedStyleTexts)
{
    struct Case
    {
        const char* code;
        // The raised message behind the prefix "error: ". The scripts need no return, since the
        // call itself raises.
        const char* expected;
    };
    // The count leaves out the receiver, so a dot call with no arguments at all reports 0 - 1 =
    // -1, and initWithString(7, 'x', ...) reports the 7 values after the first. In create('x', {},
    // 3) the count fits but the table is no font name; create still answers with the count text,
    // hence "3, was expecting 3". setBlendFunc, given one value of the wrong kind, answers
    // "invalid arguments" instead. A label of the other class is refused as receiver just as a
    // plain node is.
    const Case cases[] = {
        {"cc.LabelBMFont:create('x')",
         "error: cc.LabelBMFont:create has wrong number of arguments: 1, was expecting 2"},
        {"cc.LabelTTF:create('x', {}, 3)",
         "error: cc.LabelTTF:create has wrong number of arguments: 3, was expecting 3"},
        {"cc.LabelTTF:createWithFontDefinition('x')",
         "error: cc.LabelTTF:createWithFontDefinition has wrong number of arguments: 1, was expecting 2\n "},
        {"cc.LabelBMFont:create():setWidth()",
         "error: cc.LabelBMFont:setWidth has wrong number of arguments: 0, was expecting 1 \n"},
        {"cc.LabelTTF:new(1)", "error: cc.LabelTTF:new has wrong number of arguments: 1, was expecting 0 \n"},
        {"cc.LabelTTF:create():enableShadow({})",
         "error: cc.LabelTTF:enableShadow has wrong number of arguments: 1, was expecting 3 \n"},
        {"cc.LabelBMFont:create():setBlendFunc(5)",
         "error: invalid arguments in function 'lua_cocos2dx_LabelBMFont_setBlendFunc'"},
        {"cc.LabelTTF:create():setBlendFunc('x')",
         "error: invalid arguments in function 'lua_cocos2dx_LabelTTF_setBlendFunc'"},
        {"cc.LabelTTF.getString(cc.Node:create())",
         "error: invalid 'cobj' in function 'lua_cocos2dx_LabelTTF_getString'"},
        {"cc.LabelBMFont.setString(cc.LabelTTF:create(), 'x')",
         "error: invalid 'cobj' in function 'lua_cocos2dx_LabelBMFont_setString'"},
        // The count is looked at before the receiver.
        {"cc.LabelTTF.setString(cc.Node:create(), 'a', 'b')",
         "error: cc.LabelTTF:setString has wrong number of arguments: 2, was expecting 1 \n"},
        {"cc.LabelBMFont.getString()",
         "error: cc.LabelBMFont:getString has wrong number of arguments: -1, was expecting 0 \n"},
        {"cc.LabelTTF.initWithString(7, 'x', 'sans', 1, {}, 0, 0, 9)",
         "error: cc.LabelTTF:initWithString has wrong number of arguments: 7, was expecting 3 \n"},
        {"cc.LabelTTF.disableStroke(5, true, true)",
         "error: cc.LabelTTF:disableStroke has wrong number of arguments: 2, was expecting 0 \n"},
        // Without even a receiver: the count error, but the receiver's for a
        // method whose arguments are all optional.
        {"cc.LabelTTF.setFontFillColor()",
         "error: cc.LabelTTF:setFontFillColor has wrong number of arguments: -1, was expecting 1 \n"},
        {"cc.LabelTTF.disableShadow()", "error: invalid 'cobj' in function 'lua_cocos2dx_LabelTTF_disableShadow'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.code), c.expected) << c.code;
}

} // namespace
