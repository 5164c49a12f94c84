#pragma once

#include <string>
#include <vector>

namespace files {

// One step of a merge: a folder made in the storage folder ('d'), a file
// moved in where none was ('n'), or one replacing the file there ('r').
struct MergeStep
{
    char kind;
    std::string path; // relative, "/"-separated
};

// The journal's text: each step as its kind, its path and a zero byte.
std::string encodeJournal(const std::vector<MergeStep>& steps);

// The steps of a journal read at the start; false (with `steps` in any
// state) when the text is cut, names a kind it does not know, or a path
// that leaves its folder.
bool decodeJournal(const std::string& text, std::vector<MergeStep>& steps);

} // namespace files
