#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/MergeJournal.h"
#include "files/StorageRecord.h"

namespace {

using namespace std::string_literals;

// A journal and a record are read at every start, before any script, and
// name what the start moves or removes: only texts whose every path stays
// inside its folder (a journal) or is a plain absolute folder (a record)
// are read.
TEST(MergeJournalTest, OnlyStepsInsideTheirFolderAreRead)
{
    struct Case {
        std::string text;
        bool read;
    };
    const Case cases[] = {
        {""s, true},
        {"dd\0nd/f\0rv.txt\0"s, true},
        {"n../victim\0"s, false},
        {"nd/../../victim\0"s, false},
        {"r/etc/passwd\0"s, false},
        {"dd//f\0"s, false},
        {"nd/./f\0"s, false},
        {"nd/f/\0"s, false},
        {"nd\\..\\f\0"s, false},
        {"n.\0"s, false},
        {"xa\0"s, false},
        {"na"s, false},
        {"n\0"s, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<files::MergeStep> steps;
        EXPECT_EQ(files::decodeJournal(c.text, steps), c.read);
        if (c.read)
            EXPECT_EQ(files::encodeJournal(steps), c.text);
    }
}

TEST(StorageRecordTest, OnlyPlainAbsoluteFoldersAreRead)
{
    struct Case {
        std::string text;
        bool read;
    };
    const Case cases[] = {
        {""s, true},
        {"/srv/storage\0\0/srv/b\0/srv/work\0"s, true},
        {"/srv/a\\b\0\0"s, true}, // a local folder's name may hold a "\"
        {"storage\0\0"s, false},
        {"/srv/a/../b\0\0"s, false},
        {"/srv/./b\0\0"s, false},
        {"/srv/a\0relative\0"s, false},
        {"/srv/a/\0\0"s, false},
        {"/\0\0"s, false},
        {"\0\0"s, false},
        {"/srv/a\0"s, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<files::RecordedFolder> folders;
        EXPECT_EQ(files::decodeRecord(c.text, folders), c.read);
        if (c.read)
            EXPECT_EQ(files::encodeRecord(folders), c.text);
    }
}

} // namespace
