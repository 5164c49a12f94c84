/*
 * Looks up members of a parsed JSON object by exact key and reports where a bad value stands. The
 * first test maps keys that resemble each other to distinct numbers, so a wrong match shows up as
 * a wrong number. The second wraps an inner object with the outer wrapper as parent, so that its
 * log lines carry the joined path.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/JsonDocument.h"
#include "engine/cocostudio/DocumentFields.h"
#include "support/LogCapture.h"

using namespace cocostudio;

TEST(DocumentFieldsTest, FindsExactlyTheKeyAskedFor)
{
    // Keys sharing their first letters, an empty key and a name with a '\0'.
    std::vector<char> text;
    const std::string json = R"({"tag": 1, "tags": 2, "ta": 3, "": 4, "a\u0000b": 5, "flippedX": 6, "flippedY": 7,
        "position": 8})";
    text.assign(json.begin(), json.end());
    // The parser is handed a pointer without a length, so the text must end in its own '\0'.
    text.push_back('\0');
    rapidjson::Document document;
    ASSERT_FALSE(cocos2d::parseJsonInPlace(document, text.data()).IsError());
    const std::string file = "f.json";
    DocumentFields fields(document, "R", file, "widget");
    const struct {
        const char* key;
        int found; // 0: absent
    } cases[] = {
        {"tag", 1},      {"tags", 2},     {"ta", 3},       {"", 4},      {"t", 0},         {"tagss", 0},
        {"a", 0},        {"ab", 0},       {"flippedX", 6}, {"flippedY", 7}, {"flipped", 0}, {"flippedXY", 0},
        {"position", 8}, {"positio", 0},  {"positions", 0}, {"Position", 0},
    };
    for (const auto& c : cases) {
        // A const char* is measured up to its first '\0', so the key holding one cannot stand in
        // this table.
        const Json* value = fields.find(FieldKey(c.key));
        if (c.found == 0) {
            EXPECT_EQ(value, nullptr) << c.key;
            continue;
        }
        ASSERT_NE(value, nullptr) << c.key;
        EXPECT_EQ(value->GetInt(), c.found) << c.key;
    }
    // Literals are measured when compiled, with the '\0' they hold.
    EXPECT_EQ(fields.find("tags")->GetInt(), 2);
    EXPECT_EQ(fields.find("")->GetInt(), 4);
    // The table finds nothing under "a", yet this key gives 5: the whole length counts.
    EXPECT_EQ(fields.find("a\0b")->GetInt(), 5);
    EXPECT_EQ(fields.find("flipped"), nullptr);
}

TEST(DocumentFieldsTest, AnInnerObjectLogsItsPlaceBelowTheOuterOne)
{
    rapidjson::Document document;
    ASSERT_FALSE(cocos2d::parseJson(document, std::string(R"({"layoutParameter": {"gravity": "up"}})")).IsError());
    const std::string file = "f.json";
    DocumentFields outer(document, "R", file, "widget/3");
    DocumentFields inner(*outer.find("layoutParameter"), outer, "layoutParameter");
    LogCapture log;
    int gravity = 0;
    // The value is the text "up", so reading it as an integer fails and logs.
    EXPECT_FALSE(inner.integer("gravity", &gravity));
    EXPECT_TRUE(log.contains("R: f.json: widget/3/layoutParameter: bad value of 'gravity'"))
        << (log.lines().empty() ? "" : log.lines()[0]);
    EXPECT_EQ(inner.where(), "widget/3/layoutParameter");
}
