// The user defaults: typed values in an XML file under the writable path,
// kept across instances, written atomically, a damaged file set aside.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "engine/platform/UserDefault.h"
#include "engine/platform/FileUtils.h"
#include "support/LogCapture.h"
#include "support/NamedPipe.h"
#include "support/TempDir.h"

using cocos2d::UserDefault;

namespace {

// Reads in binary so that the tests compare exact bytes. A file that cannot be opened gives an
// empty string, the same as an empty file.
std::string contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Points the process-wide FileUtils at a temporary folder, so that the UserDefault instance a test
// creates finds no file but the one that test puts there.
class UserDefaultTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        files = cocos2d::FileUtils::getInstance();
        writable = files->getWritablePath();
        files->setWritablePath(dir.path() + "/");
        // Drops an instance left by an earlier test; the next getInstance then starts from the new
        // folder.
        UserDefault::destroyInstance();
        path = dir.file("UserDefault.xml");
    }
    void TearDown() override
    {
        // The instance goes while the writable path still names the temporary folder; dir, being a
        // member, outlives this call.
        UserDefault::destroyInstance();
        files->setWritablePath(writable);
    }

    TempDir dir;
    cocos2d::FileUtils* files = nullptr;
    std::string writable;
    std::string path;
};

TEST_F(UserDefaultTest, ValuesOfEveryTypeOutliveTheInstanceInTheXmlFile)
{
    UserDefault* defaults = UserDefault::getInstance();
    // Getting the instance creates no file; the first setter does.
    EXPECT_FALSE(UserDefault::isXMLFileExist());
    defaults->setBoolForKey("sound", true);
    defaults->setIntegerForKey("level", -42);
    defaults->setFloatForKey("volume", 0.75f);
    defaults->setDoubleForKey("ratio", 0.1);
    // Mixes non-ASCII text with markup characters: <, & and > are stored as entities, while the
    // quotes stay as they are.
    defaults->setStringForKey("name", "新玩家 <&> \"x\"");
    EXPECT_EQ(UserDefault::getXMLFilePath(), path);
    EXPECT_TRUE(UserDefault::isXMLFileExist());
    // The one entry is UserDefault.xml; a temporary file left by a write would make two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1); // nothing left beside
    // The bytes of the file, keys in order, indented by four.
    EXPECT_EQ(contents(path), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<userDefaultRoot>\n"
                              "    <level>-42</level>\n    <name>新玩家 &lt;&amp;&gt; \"x\"</name>\n"
                              "    <ratio>0.10000000000000001</ratio>\n    <sound>true</sound>\n    <volume>0.75</volume>\n"
                              "</userDefaultRoot>\n");

    // Discards the values held in memory, so that the reads below must come from the file.
    UserDefault::destroyInstance();
    defaults = UserDefault::getInstance();
    EXPECT_TRUE(defaults->getBoolForKey("sound"));
    EXPECT_EQ(defaults->getIntegerForKey("level"), -42);
    EXPECT_FLOAT_EQ(defaults->getFloatForKey("volume"), 0.75f);
    // Compared exactly: the file holds 17 significant digits, 0.10000000000000001, which parse
    // back to the same double.
    EXPECT_EQ(defaults->getDoubleForKey("ratio"), 0.1);
    EXPECT_EQ(defaults->getStringForKey("name"), "新玩家 <&> \"x\"");
    // Missing keys give the defaults.
    EXPECT_FALSE(defaults->getBoolForKey("missing"));
    EXPECT_TRUE(defaults->getBoolForKey("missing", true));
    EXPECT_EQ(defaults->getIntegerForKey("missing", 7), 7);
    EXPECT_EQ(defaults->getStringForKey("missing", "d"), "d");
    defaults->deleteValueForKey("level");
    EXPECT_EQ(defaults->getIntegerForKey("level", 3), 3);
}

// Numbers that are not finite are stored nowhere: a setter refuses them with
// one line and the file keeps what it had; one the file holds (written by
// hand, or by an older version) reads as the default.
TEST_F(UserDefaultTest, NumbersThatAreNotFiniteAreNeitherStoredNorRead)
{
    {
        std::ofstream out(path);
        // 1e999 is written like an ordinary number but exceeds the largest double, about 1.8e308.
        // The key e is the finite one that must still be read.
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<userDefaultRoot>\n"
               "    <a>nan</a>\n    <b>inf</b>\n    <c>-inf</c>\n    <d>1e999</d>\n    <e>0.5</e>\n"
               "</userDefaultRoot>\n";
    }
    UserDefault* defaults = UserDefault::getInstance();
    for (const char* key : {"a", "b", "c", "d"}) {
        EXPECT_EQ(defaults->getFloatForKey(key, 2.0f), 2.0f) << key;
        EXPECT_EQ(defaults->getDoubleForKey(key, 3.0), 3.0) << key;
    }
    EXPECT_EQ(defaults->getFloatForKey("e", 2.0f), 0.5f);

    const std::string before = contents(path);
    // Capture starts after the reads, so the two lines counted below belong to the two refused
    // setters.
    LogCapture log;
    defaults->setFloatForKey("e", std::numeric_limits<float>::quiet_NaN());
    defaults->setDoubleForKey("e", std::numeric_limits<double>::infinity());
    EXPECT_EQ(log.lines().size(), 2u);
    EXPECT_TRUE(log.contains("UserDefault setFloatForKey: nan is not a finite number; refused"));
    EXPECT_TRUE(log.contains("UserDefault setDoubleForKey: inf is not a finite number; refused"));
    EXPECT_EQ(defaults->getFloatForKey("e", 2.0f), 0.5f);
    // A refused value held only in memory would reach the file here. The text written above
    // already has the layout of a save, four-space indents and sorted keys, so the bytes can be
    // compared whole.
    defaults->flush();
    EXPECT_EQ(contents(path), before);
}

TEST_F(UserDefaultTest, DamagedFileIsSetAsideAndAFreshOneStarted)
{
    // Cut off inside the closing tag: the 4 is complete, yet the test expects the default -1, so
    // nothing is salvaged from a broken file.
    const std::string damaged = "<userDefaultRoot><level>4</lev";
    dir.write("UserDefault.xml", damaged);
    LogCapture log;
    UserDefault* defaults = UserDefault::getInstance();
    EXPECT_EQ(defaults->getIntegerForKey("level", -1), -1);
    EXPECT_TRUE(log.contains("set aside as " + path + ".damaged"));
    EXPECT_EQ(contents(path + ".damaged"), damaged);
    EXPECT_FALSE(std::filesystem::exists(path));
    defaults->setIntegerForKey("level", 5);
    UserDefault::destroyInstance();
    EXPECT_EQ(UserDefault::getInstance()->getIntegerForKey("level"), 5);

    // Another root element is no file of ours either.
    UserDefault::destroyInstance();
    // Well-formed XML, so only the root's name can rule it out; its level of 4 must not be read.
    dir.write("UserDefault.xml", "<other><level>4</level></other>");
    EXPECT_EQ(UserDefault::getInstance()->getIntegerForKey("level", -1), -1);
}

TEST_F(UserDefaultTest, APipeInTheFilesPlaceIsNotWaitedOnAndAFreshFileStarts)
{
    ASSERT_TRUE(makeNamedPipe(path));
    LogCapture log;
    UserDefault* defaults = nullptr;
    // Opening a pipe for reading normally blocks until a writer appears, so a plain open while
    // loading would hang here.
    EXPECT_TRUE(returnsWithoutWaitingOnPipes([&] { defaults = UserDefault::getInstance(); }, {path}));
    ASSERT_NE(defaults, nullptr);
    EXPECT_EQ(defaults->getIntegerForKey("level", -1), -1);
    EXPECT_TRUE(log.contains(path + " could not be read")) << ::testing::PrintToString(log.lines());
    defaults->setIntegerForKey("level", 5);
    UserDefault::destroyInstance();
    // The save put a regular file in the pipe's place instead of writing into the pipe.
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
    EXPECT_EQ(UserDefault::getInstance()->getIntegerForKey("level"), 5);
}

TEST_F(UserDefaultTest, KeysThatAreNoXmlNamesAreRefusedSoTheFileStaysReadable)
{
    LogCapture log;
    UserDefault* defaults = UserDefault::getInstance();
    defaults->setIntegerForKey("good", 1);
    // A key becomes an element name, so one bad key could make the whole file unparsable and lose
    // "good" too. The cases are a space, a leading digit, a markup character, an empty name and
    // the prefix XML reserves for itself.
    for (const char* key : {"two words", "1st", "a<b", "", "xml-thing"}) {
        defaults->setStringForKey(key, "x");
        EXPECT_EQ(defaults->getStringForKey(key, "default"), "default") << key;
    }
    EXPECT_TRUE(log.contains("is no XML name"));
    UserDefault::destroyInstance();
    EXPECT_EQ(UserDefault::getInstance()->getIntegerForKey("good"), 1);
    EXPECT_FALSE(std::filesystem::exists(path + ".damaged"));
}

TEST_F(UserDefaultTest, AFailedWriteIsLoggedAndFlushWritesLater)
{
    UserDefault* defaults = UserDefault::getInstance();
    // Made after getInstance, so that loading does not meet the folder and only the write fails.
    std::filesystem::create_directory(path); // a folder in the file's place: it cannot be replaced
    LogCapture log;
    defaults->setIntegerForKey("level", 9);
    // Comparing the whole list also shows that the failure is logged just once.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"cocos2d: cannot write " + path + ": Is a directory"});
    EXPECT_TRUE(std::filesystem::is_directory(path));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1); // nothing left beside
    std::filesystem::remove(path);
    // The 9 stayed in memory after the failed write, so flush can store it once the path is free,
    // without another set.
    defaults->flush();
    UserDefault::destroyInstance();
    EXPECT_EQ(UserDefault::getInstance()->getIntegerForKey("level"), 9);
}

} // namespace
