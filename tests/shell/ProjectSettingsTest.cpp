/*
 * Checks that project settings read from JSON change just what a file names, and that the built-in
 * screen sizes are listed and found as expected. Most settings tests write text into a temporary
 * folder, let readFile take it into a fresh ProjectJsonSettings and compare the getters with the
 * defaults or the file's values. JSON of an unexpected shape is ignored in silence while broken
 * JSON is logged, so the log is watched too. Reads into one object add up, which is why table rows
 * do not share one. The screen size tests need no files and ask the shared list directly.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <rapidjson/error/error.h>

#include "shell/FileUtilsState.h"
#include "shell/ProjectJsonSettings.h"
#include "shell/ScreenSizeList.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

using cocos2d::Size;

namespace {

// Folds title and both sides into one string, {"A", 1, 2} giving "A=1x2", so a single vector
// comparison covers count, order and values. The expected strings rely on integer sides: a float
// would print as 1.000000.
std::vector<std::string> titlesOf(const std::vector<ScreenSize>& sizes)
{
    std::vector<std::string> titles;
    for (const auto& s : sizes)
        titles.push_back(s.title + "=" + std::to_string(s.width) + "x" + std::to_string(s.height));
    return titles;
}

// Doubles as a table row's check and as proof that a refused file left nothing behind. A changed
// default must also be changed in the rows that name 960x640, 6010 or "simulator" themselves.
void expectDefaults(const ProjectJsonSettings& s)
{
    EXPECT_EQ(s.getInitViewSize(), Size(960, 640));
    EXPECT_EQ(s.getInitViewName(), "simulator");
    EXPECT_EQ(s.getEntry(), "");
    EXPECT_TRUE(s.isLandscape());
    EXPECT_FALSE(s.isWindowTop());
    EXPECT_EQ(s.getConsolePort(), 6010);
    EXPECT_EQ(s.getUploadPort(), 6020);
    EXPECT_EQ(s.getDebugPort(), 1024);
    EXPECT_TRUE(s.getScreenSizes().empty());
}

} // namespace

TEST(ProjectSettingsTest, ConfigFilesChangeOnlyWhatTheyName)
{
    struct Case
    {
        const char* name;
        std::string json;
        std::function<void(const ProjectJsonSettings&)> check;
    };
    // Width and height count only as a pair of fitting numbers: 1280 alone, the text "1280" beside
    // 720, or -1280 beside 720.5 leaves the size at 960x640. The other members are judged one by
    // one, so a wrong type costs only that member.
    const Case cases[] = {
        {"empty file", "", expectDefaults},
        {"top level is an array", "[{\"init_cfg\":{\"name\":\"x\"}}]", expectDefaults},
        {"no init_cfg", "{\"other\":1}", expectDefaults},
        {"init_cfg is not an object", "{\"init_cfg\":[1,2]}", expectDefaults},
        {"full init_cfg",
         R"({"init_cfg":{"width":1280,"height":720,"name":"Velmora demo","isLandscape":false,
             "entry":"src/main.lua","consolePort":7010,"debugPort":7011,"uploadPort":7020,"isWindowTop":true}})",
         [](const ProjectJsonSettings& s) {
             EXPECT_EQ(s.getInitViewSize(), Size(1280, 720));
             EXPECT_EQ(s.getInitViewName(), "Velmora demo");
             EXPECT_FALSE(s.isLandscape());
             EXPECT_EQ(s.getEntry(), "src/main.lua");
             EXPECT_EQ(s.getConsolePort(), 7010);
             EXPECT_EQ(s.getDebugPort(), 7011);
             EXPECT_EQ(s.getUploadPort(), 7020);
             EXPECT_TRUE(s.isWindowTop());
         }},
        {"portrait size is stored landscape-wise", R"({"init_cfg":{"width":640,"height":960}})",
         [](const ProjectJsonSettings& s) { EXPECT_EQ(s.getInitViewSize(), Size(960, 640)); }},
        {"width alone", R"({"init_cfg":{"width":1280}})",
         [](const ProjectJsonSettings& s) { EXPECT_EQ(s.getInitViewSize(), Size(960, 640)); }},
        {"width of the wrong type", R"({"init_cfg":{"width":"1280","height":720}})",
         [](const ProjectJsonSettings& s) { EXPECT_EQ(s.getInitViewSize(), Size(960, 640)); }},
        {"negative or fractional sides", R"({"init_cfg":{"width":-1280,"height":720.5}})",
         [](const ProjectJsonSettings& s) { EXPECT_EQ(s.getInitViewSize(), Size(960, 640)); }},
        {"zero ports and wrong types are ignored",
         R"({"init_cfg":{"consolePort":0,"uploadPort":-5,"debugPort":"9","name":7,"entry":null,
             "isLandscape":"no","isWindowTop":1}})",
         expectDefaults},
        {"partial init_cfg", R"({"init_cfg":{"entry":"main.lua","uploadPort":8000}})",
         [](const ProjectJsonSettings& s) {
             // Only these two are named in the file; the port and name after them must still be
             // the defaults.
             EXPECT_EQ(s.getEntry(), "main.lua");
             EXPECT_EQ(s.getUploadPort(), 8000);
             EXPECT_EQ(s.getConsolePort(), 6010);
             EXPECT_EQ(s.getInitViewName(), "simulator");
         }},
        {"screen sizes, incomplete elements skipped",
         R"({"simulator_screen_size":[{"title":"Tablet","width":800,"height":1280},
             {"title":"NoHeight","width":1},{"title":5,"width":1,"height":2},7,
             {"title":"Phone","width":720,"height":1280,"extra":true}]})",
         [](const ProjectJsonSettings& s) {
             // Two of five elements survive: one lacks a height, one has a number as its title and
             // one is a bare 7. An unknown extra member does no harm, and 800x1280 is not turned
             // landscape-wise as the view size is.
             EXPECT_EQ(titlesOf(s.getScreenSizes()),
                       (std::vector<std::string>{"Tablet=800x1280", "Phone=720x1280"}));
         }},
        {"screen sizes without init_cfg still count, bad init_cfg too",
         R"({"init_cfg":"x","simulator_screen_size":[{"title":"A","width":1,"height":2}]})",
         [](const ProjectJsonSettings& s) {
             // The two top-level keys are read independently, so a string in place of init_cfg
             // loses only that part.
             EXPECT_EQ(titlesOf(s.getScreenSizes()), (std::vector<std::string>{"A=1x2"}));
             EXPECT_EQ(s.getInitViewName(), "simulator");
         }},
        {"screen sizes not an array", R"({"simulator_screen_size":{"title":"A","width":1,"height":2}})",
         expectDefaults},
    };

    // The rows share one folder and file name, so each write has to replace the text of the row
    // before.
    TempDir dir;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // New for each row: readFile keeps earlier values, so a shared object would carry one
        // row's settings into the next.
        ProjectJsonSettings settings;
        LogCapture log;
        settings.readFile(dir.write("config.json", c.json));
        c.check(settings);
        // Ignored members and wrong types are not worth a log line; that is kept for text that
        // does not parse.
        EXPECT_TRUE(log.lines().empty());
    }
}

TEST(ProjectSettingsTest, MissingFileLeavesSettingsSilently)
{
    TempDir dir;
    ProjectJsonSettings settings;
    LogCapture log;
    // Unlike write, file only names a path here, so nothing exists to be read.
    settings.readFile(dir.file("config.json"));
    expectDefaults(settings);
    EXPECT_FALSE(log.contains("read json file")); // the engine may note the missing file itself
}

TEST(ProjectSettingsTest, BrokenJsonIsLoggedAndChangesNothing)
{
    struct Case
    {
        std::string json;
        rapidjson::ParseErrorCode code;
    };
    // The first row breaks off after both sides were given, so values applied during parsing would
    // show up as 1280x720. The last row is balanced JSON and fails for its depth alone;
    // Termination is the code RapidJSON gives when a handler stops the parse.
    const Case cases[] = {
        {"{\"init_cfg\":{\"width\":1280,\"height\":720", rapidjson::kParseErrorObjectMissCommaOrCurlyBracket},
        {"{\"init_cfg\": }", rapidjson::kParseErrorValueInvalid},
        {"{} trailing", rapidjson::kParseErrorDocumentRootNotSingular},
        // Nesting deeper than any settings file: refused, not a stack overflow.
        {std::string(300000, '['), rapidjson::kParseErrorTermination},
        {"{\"init_cfg\":" + std::string(300000, '[') + std::string(300000, ']') + "}",
         rapidjson::kParseErrorTermination},
    };
    TempDir dir;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.json);
        ProjectJsonSettings settings;
        const std::string path = dir.write("config.json", c.json);
        LogCapture log;
        settings.readFile(path);
        expectDefaults(settings);
        // Comparing the whole log also proves that one failure makes one line. The code appears as
        // a number: "{} trailing" ends in "because of 2".
        EXPECT_EQ(log.lines(), (std::vector<std::string>{"read json file " + path + " failed because of " +
                                                         std::to_string(static_cast<int>(c.code))}));
    }
}

TEST(ProjectSettingsTest, TooDeepNestingIsSaidAsSuchWithTheLimit)
{
    // Columns count from 1 and point at the bracket that goes too deep. In the first row that is
    // the 513th. In the second the outer brace already takes one level, so the 512th bracket is
    // refused, and 14 characters stand before the brackets on that line: 14 + 512 = 526.
    const struct
    {
        std::string json;
        std::string failure;
    } cases[] = {
        {std::string(100000, '['), "nested too deeply (limit 512) at line 1, column 513"},
        {"{\n  \"init_cfg\": " + std::string(100000, '['), "nested too deeply (limit 512) at line 2, column 526"},
        // Other errors keep the parser's own words.
        {"{\"init_cfg\": }", "Invalid value at line 1, column 14"},
    };
    TempDir dir;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.failure);
        ProjectJsonSettings settings;
        settings.readFile(dir.write("config.json", c.json));
        EXPECT_EQ(settings.readFailure(), c.failure);
        expectDefaults(settings);
    }
}

TEST(ProjectSettingsTest, ReadsAccumulateScreenSizesAndKeepEarlierValues)
{
    TempDir dir;
    ProjectJsonSettings settings;
    settings.readFile(dir.write("a/config.json", R"({"init_cfg":{"name":"first","consolePort":7000},
        "simulator_screen_size":[{"title":"A","width":1,"height":2}]})"));
    settings.readFile(dir.write("b/config.json", R"({"init_cfg":{"entry":"e.lua"},
        "simulator_screen_size":[{"title":"B","width":3,"height":4}]})"));
    // The second file names neither the name nor the console port, so both stay from the first.
    // Its screen size is appended behind the earlier one, not put in its place.
    EXPECT_EQ(settings.getInitViewName(), "first");
    EXPECT_EQ(settings.getConsolePort(), 7000);
    EXPECT_EQ(settings.getEntry(), "e.lua");
    EXPECT_EQ(titlesOf(settings.getScreenSizes()), (std::vector<std::string>{"A=1x2", "B=3x4"}));
}

TEST(ProjectSettingsTest, EmptyPathFindsConfigThroughTheSearchPaths)
{
    // The search paths belong to the object shared through files(), so they would outlast this
    // test. Declared first, this guard is destroyed last.
    FileUtilsState restore;
    TempDir dir;
    dir.write("project/config.json", R"({"init_cfg":{"name":"found"}})");
    FileUtilsState::files()->setSearchPaths({dir.file("project")});
    ProjectJsonSettings settings;
    // With no path given, config.json is looked up by name, and the project folder set above is
    // where it lies.
    settings.readFile("");
    EXPECT_EQ(settings.getInitViewName(), "found");

    settings.setInitViewSize(Size(0, -3)); // a plain store
    EXPECT_EQ(settings.getInitViewSize(), Size(0, -3));
}

TEST(ScreenSizeListTest, BuiltInSizesArePortraitWise)
{
    const auto* list = ScreenSizeList::getInstance();
    // An assertion that stops the test, since the indexes used below are only meaningful for a
    // list of 14.
    ASSERT_EQ(list->count(), 14);
    for (int i = 0; i < list->count(); ++i)
        EXPECT_LE(list->getScreenSize(i).width, list->getScreenSize(i).height) << i;
    EXPECT_EQ(list->getScreenSize(0).title, "iPhone 3Gs (320x480)");
    EXPECT_EQ(list->getScreenSize(2).title, "iPhone 5 (640x1136)");
    EXPECT_EQ(list->getScreenSize(4).title, "iPhone 6Plus (1242x2208)");
    EXPECT_EQ(list->getScreenSize(6).title, "iPad Retina (1536x2048)");
    EXPECT_EQ(list->getScreenSize(13).title, "Android (1080x1920)");
    EXPECT_EQ(list->getScreenSize(13).width, 1080);
    EXPECT_EQ(list->getScreenSize(13).height, 1920);
    // The nearest indexes on either side of 0 to 13: they give an empty entry rather than a read
    // past the list.
    for (int outside : {-1, 14})
    {
        EXPECT_EQ(list->getScreenSize(outside).title, "");
        EXPECT_EQ(list->getScreenSize(outside).width, 0);
    }
}

TEST(ScreenSizeListTest, FindIgnoresOrientationAndTruncatesSides)
{
    // Each frame is paired with the expected index, -1 for no match. 1136x640 is found as
    // 640x1136, and 1080.7x1920.2 is cut to 1080x1920, index 13. Converting a float beyond int's
    // range is undefined in C++, so the large sides must be ruled out before they are cut.
    const std::pair<Size, int> cases[] = {
        {Size(1136, 640), 2},    {Size(640, 1136), 2},       {Size(1000, 700), -1},
        {Size(1080.7f, 1920.2f), 13}, {Size(320, 480), 0},   {Size(960, 640), 1},
        {Size(2048, 1536), 6},   {Size(1280, 800), 12},      {Size(0, 0), -1},
        // Sides beyond int (a config.json width of 4000000000) find nothing.
        {Size(4e9f, 1080), -1},  {Size(1e30f, 3e9f), -1},
    };
    for (const auto& [frame, index] : cases)
        EXPECT_EQ(ScreenSizeList::getInstance()->findScreenSize(frame), index)
            << frame.width << "x" << frame.height;
}
