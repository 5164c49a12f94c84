/*
 * Compares logging, Value conversions and copies, Data buffers, UTF-8/UTF-16 conversion and
 * formatting with literal expected results. The log tests create a LogCapture on the stack before
 * the first call and read the lines back from it. The conversion tests run tables of cases, while
 * the copy tests change one object and then look at the other to prove that nothing is shared.
 */
#include <gtest/gtest.h>

#include <thread>

#include "engine/base/AutoreleasePool.h"
#include "engine/platform/Boxed.h"
#include "engine/base/Data.h"
#include "engine/base/Log.h"
#include "engine/base/StringUtils.h"
#include "engine/base/Value.h"
#include "support/LogCapture.h"

using namespace cocos2d;

TEST(LogTest, SinkReceivesOneLinePerCallWithoutNewline)
{
    LogCapture capture;
    log("-----Make_Socket_Noblocking error:%d----", 11);
    log("line\n");
    // Goes through "%s" because its own %s and %n, used as a format, would make the call read
    // arguments that were never passed.
    const std::string outside = "100% %s %n";
    log("%s", outside.c_str());
    std::vector<std::string> expected{"-----Make_Socket_Noblocking error:11----", "line", "100% %s %n"};
    EXPECT_EQ(expected, capture.lines());
    EXPECT_TRUE(capture.contains("error:11"));
}

TEST(LogTest, LongLinesAreNotCut)
{
    LogCapture capture;
    // The "!" comes after the 5000 letters, so losing even the last character fails the
    // comparison.
    std::string big(5000, 'a');
    log("%s!", big.c_str());
    ASSERT_EQ(1u, capture.lines().size());
    EXPECT_EQ(big + "!", capture.lines()[0]);
}

TEST(LogTest, LinesFromSeveralThreadsAllArrive)
{
    LogCapture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 100; ++i)
                log("t%d i%d", t, i);
        });
    // Joining first means all 4 x 100 calls have returned before the count is read. Lines of
    // different threads may interleave in any order, so only their number is checked.
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(400u, capture.lines().size());
}

TEST(ValueTest, ConversionsBetweenKinds)
{
    struct Case
    {
        Value value;
        int asInt;
        double asDouble;
        bool asBool;
        std::string asString;
    };
    // 2.5 truncates to 2, while 1e30 doesn't fit an int and gives 0. The 0.1f row expects the
    // float widened to double, which differs from the double 0.1, yet its text stays "0.1".
    const Case cases[] = {
        {Value(7), 7, 7.0, true, "7"},
        {Value(2.5), 2, 2.5, true, "2.5"},
        {Value(true), 1, 1.0, true, "true"},
        {Value("12"), 12, 12.0, true, "12"},
        {Value("false"), 0, 0.0, false, "false"},
        {Value(), 0, 0.0, false, ""},
        {Value(static_cast<unsigned char>(200)), 200, 200.0, true, "200"},
        {Value(1e30), 0, 1e30, true, "1e+30"},
        {Value(0.1f), 0, static_cast<double>(0.1f), true, "0.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asString);
        EXPECT_EQ(c.asInt, c.value.asInt());
        EXPECT_DOUBLE_EQ(c.asDouble, c.value.asDouble());
        EXPECT_EQ(c.asBool, c.value.asBool());
        EXPECT_EQ(c.asString, c.value.asString());
    }
}

TEST(ValueTest, NestedContainersCopyDeeplyAndSelfAssignSafely)
{
    ValueMap inner{{"n", Value(1)}};
    ValueVector list{Value("a"), Value(inner)};
    Value root(ValueMap{{"list", Value(list)}, {"flag", Value(false)}});
    Value copy = root;
    // Both accessors return references into the copy, so the push reaches its nested list: 3
    // elements there, still 2 in root.
    copy.asValueMap()["list"].asValueVector().push_back(Value(3));
    EXPECT_EQ(2u, root.asValueMap().at("list").asValueVector().size());
    EXPECT_EQ(3u, copy.asValueMap().at("list").asValueVector().size());
    EXPECT_NE(root, copy);

    // Assigning a value its own child must not read freed memory.
    Value holder(ValueVector{Value(ValueVector{Value(5)})});
    // Turns [[5]] into [5]. The type is VECTOR before and after, so it is the 5 read from the
    // first element that shows the assignment happened.
    holder = holder.asValueVector()[0];
    ASSERT_EQ(Value::Type::VECTOR, holder.getType());
    EXPECT_EQ(5, holder.asValueVector()[0].asInt());

    ValueMapIntKey byInt{{3, Value("three")}};
    Value intKeyed(byInt);
    EXPECT_EQ("three", intKeyed.asIntKeyMap().at(3).asString());
    const Value constInt(5);
    EXPECT_TRUE(constInt.asValueMap().empty());
}

TEST(DataTest, CopyMoveAndTakeBuffer)
{
    Data d;
    EXPECT_TRUE(d.isNull());
    const unsigned char bytes[] = {1, 2, 0, 4};
    d.copy(bytes, 4);
    Data copy = d;
    EXPECT_EQ(4, copy.getSize());
    EXPECT_NE(d.getBytes(), copy.getBytes());
    Data moved = std::move(copy);
    EXPECT_TRUE(copy.isNull());
    // The explicit length 4 is needed: without it the expected string would end at the zero byte,
    // after two characters.
    EXPECT_EQ(std::string("\x01\x02\x00\x04", 4), moved.toString());
    ssize_t size = 0;
    // Ownership of the buffer passes to the caller, hence the free below; moved is left null and
    // no longer refers to it.
    unsigned char* taken = moved.takeBuffer(&size);
    EXPECT_EQ(4, size);
    EXPECT_TRUE(moved.isNull());
    free(taken);
    d.copy(d.getBytes(), d.getSize()); // copying itself keeps the bytes
    EXPECT_EQ(4, d.getSize());
    EXPECT_EQ(2, d.getBytes()[1]);
}

TEST(StringUtilsTest, Utf8AndUtf16ConvertStrictly)
{
    struct Case
    {
        std::string utf8;
        std::u16string utf16;
        bool valid;
    };
    const Case cases[] = {
        {"Velmora", u"Velmora", true},
        {"\xE6\x9B\xB4\xE6\x96\xB0", u"\u66F4\u65B0", true},          // 更新
        {"\xF0\x9F\x98\x80", u"\U0001F600", true},                     // outside the BMP
        {"\xC0\xAF", u"", false},                                      // overlong
        {"\xED\xA0\x80", u"", false},                                  // surrogate
        {"\xE6\x9B", u"", false},                                      // cut short
        {"\xFF", u"", false},
    };
    for (const Case& c : cases) {
        // Starts non-empty so that the invalid rows, which expect empty text, also prove that a
        // failed conversion clears its output.
        std::u16string wide = u"junk";
        EXPECT_EQ(c.valid, cocos2d::StringUtils::UTF8ToUTF16(c.utf8, wide));
        EXPECT_EQ(c.utf16, wide);
        if (c.valid) {
            std::string back;
            EXPECT_TRUE(cocos2d::StringUtils::UTF16ToUTF8(wide, back));
            EXPECT_EQ(c.utf8, back);
        }
    }
    std::string out = "junk";
    // 0xDC00 is a low surrogate with no high one before it, so it stands for no character and
    // can't be converted.
    EXPECT_FALSE(cocos2d::StringUtils::UTF16ToUTF8(std::u16string(1, char16_t(0xDC00)), out));
    EXPECT_EQ("", out);
    EXPECT_EQ("a-7", cocos2d::StringUtils::format("%s-%d", "a", 7));
}

TEST(StringUtilsTest, FormattingKeepsLongTextWholeAndEmptyTextEmpty)
{
    const std::string longText(5000, 'x');
    EXPECT_EQ(longText + "!", cocos2d::StringUtils::format("%s!", longText.c_str()));
    EXPECT_EQ("", cocos2d::StringUtils::format("%s", ""));
    cocos2d::__String* boxed = cocos2d::__String::createWithFormat("%s%d", longText.c_str(), 1);
    EXPECT_EQ(longText + "1", boxed->getString());
    EXPECT_EQ("", cocos2d::__String::createWithFormat("%s", "")->getString());
    // Releases the autoreleased strings made above, so boxed must not be used after this.
    cocos2d::PoolManager::getInstance()->getCurrentPool()->clear();
}
