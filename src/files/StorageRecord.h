#pragma once

#include <string>
#include <vector>

namespace files {

// A storage folder that merges began in, with the folder their work folders
// are made in ("" when beside the storage folder).
struct RecordedFolder
{
    std::string storage;
    std::string work;
    bool operator==(const RecordedFolder& other) const { return storage == other.storage && work == other.work; }
};

// The record's text: each folder as "<storage>\0<work>\0".
std::string encodeRecord(const std::vector<RecordedFolder>& folders);

// The folders a record read at the start names. Each storage folder, and
// each work folder given, is a plain absolute path; false (with `folders`
// in any state) when the text is cut or names any other.
bool decodeRecord(const std::string& text, std::vector<RecordedFolder>& folders);

} // namespace files
