/*
 * Checks JSON parsing with a nesting limit, from a string and in place in a writable buffer. The
 * first test runs both ways over the same texts and demands equal error codes, offsets and
 * documents; the others then check the string version alone against RapidJSON's codes and the
 * limit. Texts of a chosen depth are generated, from a single level to 300000.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/JsonDocument.h"

namespace {

// Nested(2, "1") gives "[[1]]": depth counts the arrays, and anything nested in `inner` comes on
// top.
std::string Nested(unsigned depth, const std::string& inner = "")
{
    return std::string(depth, '[') + inner + std::string(depth, ']');
}

// The text parsed both ways: from the caller's bytes and in place in a copy
// that stays alive with the document.
struct BothWays
{
    rapidjson::Document copied;
    rapidjson::Document inPlace;
    // Parsing in place decodes strings inside the buffer itself, so it needs a writable copy, and
    // the document's strings may point into it afterwards.
    std::vector<char> buffer;
    rapidjson::ParseResult copiedResult;
    rapidjson::ParseResult inPlaceResult;

    BothWays(const std::string& text, unsigned maxDepth = cocos2d::kMaxJsonDepth) : buffer(text.begin(), text.end())
    {
        // The in-place call gets a pointer and no length, so a zero byte is the only end it can
        // see.
        buffer.push_back('\0');
        copiedResult = cocos2d::parseJson(copied, text, maxDepth);
        inPlaceResult = cocos2d::parseJsonInPlace(inPlace, buffer.data(), maxDepth);
    }
};

} // namespace

TEST(JsonDocumentTest, ParsingInPlaceGivesTheSameDocumentsAndErrors)
{
    // Two rows pass an explicit length because a plain literal would be cut at its zero byte.
    // 1e400 lies beyond the range of a double, and the escapes make decoded text shorter than its
    // source, which matters when decoding over the same buffer.
    const std::string cases[] = {
        "{\"a\":[1,2.5,{\"b\":\"c\"}],\"t\":true,\"n\":null}",
        "[\"esc\\\"aped\\n\\u00e9\", \"\\u0000inside\", -7, 1e400]",
        "",
        "{\"a\":1",
        "{\"a\": }",
        "{} trailing",
        std::string("[1,\0", 4),
        std::string("{}\0after the end", 16),
        "[\"unclosed",
        Nested(cocos2d::kMaxJsonDepth),
        Nested(cocos2d::kMaxJsonDepth + 1),
        "[\"" + std::string(1000, '[') + "\"]",
        std::string(300000, '['),
        "{\"a\":" + Nested(300000, "1") + "}",
    };
    for (const std::string& text : cases) {
        BothWays parsed(text);
        // Failing texts must agree too, down to the offset where the parser stopped.
        EXPECT_EQ(parsed.inPlaceResult.Code(), parsed.copiedResult.Code()) << text;
        EXPECT_EQ(parsed.inPlaceResult.Offset(), parsed.copiedResult.Offset()) << text;
        EXPECT_TRUE(parsed.inPlace == parsed.copied) << text;
    }
    // Objects and arrays both count as levels: {"a":{"b":[[]]}} has four and fails a limit of 3,
    // while {"a":{"b":[]}} has three and passes.
    EXPECT_TRUE(BothWays("{\"a\":{\"b\":[[]]}}", 3).inPlaceResult.IsError());
    EXPECT_FALSE(BothWays("{\"a\":{\"b\":[]}}", 3).inPlaceResult.IsError());
    for (unsigned maxDepth : {1u, cocos2d::kMaxJsonDepth, 2 * cocos2d::kMaxJsonDepth}) {
        for (unsigned depth : {maxDepth, maxDepth + 1}) {
            // The inner "{}" adds a level, so the text has depth + 1 of them: exactly the limit in
            // the first pass, one too many in the second. With maxDepth 1 that is "[{}]" and then
            // "[[{}]]" against a limit of 2. The level that goes over is an object here, not an
            // array.
            BothWays parsed(Nested(depth, "{}") , maxDepth + 1);
            EXPECT_EQ(parsed.inPlaceResult.Code(), parsed.copiedResult.Code()) << depth;
            EXPECT_EQ(parsed.inPlaceResult.Offset(), parsed.copiedResult.Offset()) << depth;
            EXPECT_TRUE(parsed.inPlace == parsed.copied) << depth;
        }
    }
    rapidjson::Document document;
    // A null pointer counts as an empty document and gives the same code as "".
    EXPECT_EQ(cocos2d::parseJsonInPlace(document, nullptr).Code(), rapidjson::kParseErrorDocumentEmpty);
}

TEST(JsonDocumentTest, ParsesLikeRapidJsonWithItsErrorCodes)
{
    const struct {
        std::string text;
        rapidjson::ParseErrorCode code;
    } cases[] = {
        {"{\"a\":[1,2,{\"b\":\"c\"}]}", rapidjson::kParseErrorNone},
        {"", rapidjson::kParseErrorDocumentEmpty},
        {"{\"a\":1", rapidjson::kParseErrorObjectMissCommaOrCurlyBracket},
        {"{\"a\": }", rapidjson::kParseErrorValueInvalid},
        {"{} trailing", rapidjson::kParseErrorDocumentRootNotSingular},
        {std::string("[1,\0", 4), rapidjson::kParseErrorValueInvalid},
    };
    for (const auto& c : cases) {
        rapidjson::Document document;
        EXPECT_EQ(cocos2d::parseJson(document, c.text).Code(), c.code) << c.text;
        // A failed parse leaves a null document; no text in the table has null as its valid root,
        // so the two cannot be confused.
        EXPECT_EQ(document.IsNull(), c.code != rapidjson::kParseErrorNone) << c.text;
    }
}

TEST(JsonDocumentTest, ThreeHundredThousandOpenBracketsAreRefusedWithoutACrash)
{
    // The first text never closes its brackets, yet it must report the depth stop and not a
    // missing bracket, so parsing has to end at the limit.
    for (const std::string& text : {std::string(300000, '['), Nested(300000), "{\"a\":" + Nested(300000, "1") + "}"}) {
        rapidjson::Document document;
        const rapidjson::ParseResult result = cocos2d::parseJson(document, text);
        EXPECT_EQ(result.Code(), rapidjson::kParseErrorTermination);
        EXPECT_TRUE(document.IsNull());
    }
}

TEST(JsonDocumentTest, DepthUpToTheLimitIsAcceptedOneMoreIsRefusedAtItsBracket)
{
    rapidjson::Document document;
    EXPECT_FALSE(cocos2d::parseJson(document, Nested(cocos2d::kMaxJsonDepth)).IsError());
    EXPECT_TRUE(document.IsArray());

    const rapidjson::ParseResult tooDeep = cocos2d::parseJson(document, Nested(cocos2d::kMaxJsonDepth + 1));
    EXPECT_EQ(tooDeep.Code(), rapidjson::kParseErrorTermination);
    // Offsets start at 0: with a limit of 3, the brackets at 0 to 2 are accepted and the fourth,
    // at offset 3, is refused.
    EXPECT_EQ(tooDeep.Offset(), cocos2d::kMaxJsonDepth);
    EXPECT_TRUE(document.IsNull()); // the earlier value is gone too

    EXPECT_FALSE(cocos2d::parseJson(document, std::string("{\"a\":{\"b\":[]}}"), 3).IsError());
    EXPECT_TRUE(cocos2d::parseJson(document, std::string("{\"a\":{\"b\":[[]]}}"), 3).IsError());
}

TEST(JsonDocumentTest, BracketsInsideStringsDoNotCount)
{
    rapidjson::Document document;
    const std::string text = "[\"" + std::string(10000, '[') + "\"]";
    // Stops the test on failure, since document[0] needs an array.
    ASSERT_FALSE(cocos2d::parseJson(document, text).IsError());
    EXPECT_EQ(document[0].GetStringLength(), 10000u);
}
