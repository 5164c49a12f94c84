/*
 * Checks how a LanguageTable turns keys into translated text and what it does when its JSON source
 * is absent, malformed or oddly shaped. The tests on the fixture choose a search path, call load()
 * and compare translate() results, often with the captured log beside them. A lookup without a
 * usable text gives back its key. The search path has to be set before the first load(), because a
 * later load() on the same table does not read again. The last test stands apart and checks what
 * an AppEvent carries.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <rapidjson/error/error.h>

#include "shell/AppEvent.h"
#include "shell/DeviceIdentity.h"
#include "shell/FileUtilsState.h"
#include "shell/LanguageTable.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace {

// A "lang" file in a temporary folder that leads the engine's search paths.
class LanguageTableTest : public testing::Test
{
protected:
    void useLangFile(const std::string& json)
    {
        dir.write("res/lang", json);
        FileUtilsState::files()->setSearchPaths({dir.file("res")});
    }
    void useNoLangFile() { FileUtilsState::files()->setSearchPaths({dir.path()}); }

    // Members are destroyed in reverse order, so this one goes last, after the table and the
    // folder.
    FileUtilsState restore;
    TempDir dir;
    LanguageTable table;
};

// UTF-8 for 视图 ("View") and 文件 ("File").
const std::string kView = "\xe8\xa7\x86\xe5\x9b\xbe";
const std::string kFile = "\xe6\x96\x87\xe4\xbb\xb6";

} // namespace

TEST_F(LanguageTableTest, TranslatesUnderTheDeviceLanguage)
{
    // Exit holds a number, which must count as no translation, just like a key that is absent.
    useLangFile(R"({"en":{"View":"Look"},"zh-CN":{"View":")" + kView + R"(","File":")" + kFile +
                R"(","Exit":5}})");
    LogCapture log;
    table.load();
    ::setenv("LANG", "en_US.UTF-8", 1); // the system's language plays no part
    const std::string language = DeviceIdentity::getInstance()->getLanguage();
    ASSERT_EQ(language, "zh-CN");

    const std::pair<std::string, std::string> cases[] = {
        {"View", kView}, {"File", kFile}, {"Zoom Out", "Zoom Out"}, {"Exit", "Exit"}, {"", ""},
    };
    for (const auto& [key, text] : cases)
        EXPECT_EQ(table.translate(language, key), text) << key;
    EXPECT_EQ(table.translate("en", "View"), "Look");
    EXPECT_EQ(table.translate("fr", "View"), "View");
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(LanguageTableTest, LanguageMemberThatIsNotAnObjectYieldsTheKey)
{
    // These are all valid JSON, so parsing succeeds; what is missing is an object at the root or
    // under the language.
    for (const char* json : {R"({"zh-CN":"View"})", R"({"zh-CN":["View"]})", R"(["zh-CN"])", "null"})
    {
        SCOPED_TRACE(json);
        // Each round needs its own table, since one that has loaded would keep its first result.
        LanguageTable fresh;
        useLangFile(json);
        fresh.load();
        EXPECT_EQ(fresh.translate("zh-CN", "View"), "View");
    }
}

TEST_F(LanguageTableTest, MissingFileIsLoggedOnceAndEveryLookupGivesTheKey)
{
    useNoLangFile();
    LogCapture log;
    table.load();
    table.load();
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"[WARNING]:not find lang"}));
    EXPECT_EQ(table.translate("zh-CN", "View"), "View");

    // A file that appears later is never read.
    useLangFile(R"({"zh-CN":{"View":"x"}})");
    table.load();
    EXPECT_EQ(table.translate("zh-CN", "View"), "View");
}

TEST_F(LanguageTableTest, BrokenFileIsLoggedWithItsNameAndGivesTheKey)
{
    // The one closing brace ends the inner object, so the text stops where a comma or the outer
    // brace is due.
    useLangFile(R"({"zh-CN":{"View":"x"})");
    LogCapture log;
    table.load();
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"[WARNING]:read json file lang failed because of " +
                                        std::to_string(rapidjson::kParseErrorObjectMissCommaOrCurlyBracket)}));
    EXPECT_EQ(table.translate("zh-CN", "View"), "View");
}

TEST_F(LanguageTableTest, DeeplyNestedFileIsRefusedLikeABrokenOne)
{
    // rapidjson gives the termination code when a handler stops the parse, so the expected refusal
    // comes from the nesting and not from the brackets left open.
    useLangFile(R"({"zh-CN":)" + std::string(300000, '[') + "}");
    LogCapture log;
    table.load();
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"[WARNING]:read json file lang failed because of " +
                                                     std::to_string(rapidjson::kParseErrorTermination)}));
    EXPECT_EQ(table.translate("zh-CN", "View"), "View");
}

TEST_F(LanguageTableTest, EmptyFileGivesTheKeyWithoutComplaint)
{
    // Zero bytes are not valid JSON either, yet this case must stay out of the log.
    useLangFile("");
    LogCapture log;
    table.load();
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(table.translate("zh-CN", "View"), "View");
}

TEST_F(LanguageTableTest, DeletingTheFileAfterLoadingChangesNothing)
{
    useLangFile(R"({"zh-CN":{"View":")" + kView + R"("}})");
    table.load();
    // Asserted because the second load() proves nothing unless the file is really gone.
    ASSERT_EQ(std::remove(dir.file("res/lang").c_str()), 0);
    table.load();
    EXPECT_EQ(table.translate("zh-CN", "View"), kView);
}

TEST(AppEventTest, CarriesNameUserDataAndDataText)
{
    int clickedItem = 0;
    AppEvent event(AppEvent::kMenuEventName);
    EXPECT_EQ(event.getEventName(), "APP.EVENT");
    EXPECT_EQ(event.getType(), cocos2d::Event::Type::CUSTOM);
    EXPECT_EQ(event.getDataString(), "");
    EXPECT_EQ(event.getUserData(), nullptr);
    event.setUserData(&clickedItem);
    event.setDataString(R"({"data":"EXIT_MENU","name":"menuClicked"})");
    EXPECT_EQ(event.getUserData(), &clickedItem);
    EXPECT_EQ(event.getDataString(), R"({"data":"EXIT_MENU","name":"menuClicked"})");
    EXPECT_EQ(AppEvent(AppEvent::kDropEventName).getEventName(), "APP.EVENT.DROP");
}
