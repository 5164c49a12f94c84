/*
 * Checks the text helpers in three groups: conversion through an iconv descriptor, path strings,
 * and text files addressed by names relative to the program folder. Failures are judged by the
 * return value, by the text or folder left behind, and by the captured log lines. The file tests
 * point the program folder at a temp directory.
 */
#include "game/services/TextFunctions.h"

#include "platform/ProgramPaths.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <gtest/gtest.h>
#include <sstream>

namespace {

const std::string kUtf8Hello = "\xE4\xBD\xA0\xE5\xA5\xBD"; // 你好
const std::string kGbkHello = "\xC4\xE3\xBA\xC3";

// Reads the raw bytes without ReadFileText, which would hide the "\r\n" pairs that SaveFileText
// writes.
std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class ProgramFolderTest : public ::testing::Test
{
protected:
    void SetUp() override { platform::setProgramFileOverride(dir.file("Orvane")); }
    void TearDown() override { platform::setProgramFileOverride(""); }
    TempDir dir;
};

} // namespace

TEST(GbkConversionTest, ConvertsInBothDirections)
{
    struct Case
    {
        const char* to;
        const char* from;
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"gbk", "utf-8", kUtf8Hello + " 80%", kGbkHello + " 80%"},
        {"utf-8", "gbk", kGbkHello + "ab", kUtf8Hello + "ab"},
        {"gbk", "utf-8", "", ""},
    };
    for (const Case& c : cases) {
        std::string text = c.in;
        // The descriptor sets the direction, whatever the function's name says: iconv_open takes
        // the target code first and the source code second.
        EXPECT_EQ(GBKToUTF8_T(text, iconv_open(c.to, c.from)), 0);
        EXPECT_EQ(text, c.out);
    }
}

TEST(GbkConversionTest, InvalidInputFailsLogsAndLeavesTheTextUnchanged)
{
    LogCapture log;
    // 0xFF never occurs in UTF-8, so the conversion fails after two good characters; the text must
    // still come back whole, not cut or half converted.
    std::string text = "ab\xFF";
    EXPECT_EQ(GBKToUTF8_T(text, iconv_open("gbk", "utf-8")), -1);
    EXPECT_EQ(text, "ab\xFF");
    // The line carries errno as number and text, so the value of the failed conversion has to
    // survive until it is logged.
    std::string expected = "-----GBKToUTF8_T error =" + std::to_string(EILSEQ) + ", " + std::strerror(EILSEQ) + "----";
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], expected);
}

TEST(GbkConversionTest, FailedOpenIsReportedWithoutClosingIt)
{
    LogCapture log;
    std::string text = "abc";
    // iconv_open reports an unknown code with an invalid descriptor, which must lead to -1 here
    // and not be used for a conversion.
    EXPECT_EQ(GBKToUTF8_T(text, iconv_open("no-such-code", "utf-8")), -1);
    EXPECT_EQ(text, "abc");
    EXPECT_TRUE(log.contains("-----GBKToUTF8_T error ="));
}

TEST(TextFunctionsTest, ReplaceBackslash)
{
    EXPECT_EQ(ReplaceBackslash("C:\\a\\b/c\\"), "C:/a/b/c/");
    EXPECT_EQ(ReplaceBackslash(""), "");
}

TEST(TextFunctionsTest, ExeDirectoryOfAWindowsStylePath)
{
    // The folder is everything up to the last separator, with that separator kept as a slash; a
    // bare file name has no folder and gives "".
    platform::setProgramFileOverride("C:\\Game\\Orvane.exe");
    EXPECT_EQ(GetExeDirectory(), "C:/Game/");
    platform::setProgramFileOverride("Orvane.exe");
    EXPECT_EQ(GetExeDirectory(), "");
    platform::setProgramFileOverride("");
    EXPECT_EQ(GetExeDirectory().back(), '/');
}

TEST(TextFunctionsTest, AnsiIsUtf8HereSoTheTextStays)
{
    std::string text = kUtf8Hello;
    EXPECT_EQ(UTF8ToAnsi(text), 0);
    EXPECT_EQ(text, kUtf8Hello);
}

TEST_F(ProgramFolderTest, ReadFileTextRules)
{
    // The explicit length 5 keeps the zero byte and "cd" in the file; without it the string would
    // end at "ab" and the test would prove nothing.
    dir.write("zero.txt", std::string("ab\0cd", 5));
    dir.write("lines.txt", "a\r\nb\rc\n");
    EXPECT_EQ(ReadFileText("zero.txt"), "ab");
    // Only the pair "\r\n" becomes "\n"; the lone "\r" before the c stays.
    EXPECT_EQ(ReadFileText("lines.txt"), "a\nb\rc\n");

    LogCapture log;
    EXPECT_EQ(ReadFileText("missing.txt"), "");
    EXPECT_EQ(log.lines(), std::vector<std::string>{"open file error."});

    // A folder in place of the file is not text (and its end position is huge).
    std::filesystem::create_directory(dir.file("folder.txt"));
    // Removes the line logged for the missing file, so the next check sees the folder's line
    // alone.
    log.clear();
    EXPECT_EQ(ReadFileText("folder.txt"), "");
    EXPECT_EQ(log.lines(), std::vector<std::string>{"open file error."});
}

TEST_F(ProgramFolderTest, SaveFileTextWritesTextModeLineEndsAndReplaces)
{
    dir.write("out.txt", "old and longer contents");
    // The 15 bytes are 7 of text, the zero and 7 more that must not be written. On disk the
    // newline grows to "\r\n", giving 8 bytes, and nothing of the 23 older bytes may remain behind
    // them.
    EXPECT_TRUE(SaveFileText(std::string("one\ntwo\0ignored", 15), "out.txt"));
    EXPECT_EQ(fileBytes(dir.file("out.txt")), "one\r\ntwo");
    EXPECT_EQ(ReadFileText("out.txt"), "one\ntwo");
    EXPECT_TRUE(IsFileExist("out.txt"));
    EXPECT_FALSE(IsFileExist("missing.txt"));
}

TEST_F(ProgramFolderTest, SaveFileTextFailureIsLoggedWithItsReason)
{
    LogCapture log;
    // Missing folders are not created. The log gets the reason with the full path first, then the
    // general message.
    EXPECT_FALSE(SaveFileText("x", "no/such/folder/out.txt"));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"cocos2d: cannot write " + dir.file("no/such/folder/out.txt") +
                                                         ": No such file or directory",
                                                     "save file error!"}));

    // A folder in the file's place stays; nothing is left beside it.
    std::filesystem::create_directory(dir.file("taken.txt"));
    log.clear();
    EXPECT_FALSE(SaveFileText("x", "taken.txt"));
    EXPECT_EQ(log.lines().back(), "save file error!");
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("taken.txt")));
    // One entry, the folder itself, means that no temporary file was left over from the failed
    // save.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}
