#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Making, opening and removing folders: one way each for every writer.
namespace files {

// Opens the folder made of the first `count` components below `rootFd`,
// creating each one first when `create` is set. No component is followed
// through a link, so a link planted inside a folder cannot lead a write
// outside it. -1 with errno on failure.
int openFolderBelow(int rootFd, const std::vector<std::string>& components, size_t count, bool create);

// Deletes the folder and everything in it without following symbolic links
// (a link is removed, never its target). True when nothing is left at path;
// false with errno the first removal's error.
bool removeDirectory(const std::string& path);

// Creates one folder (not its parents). True when it exists afterwards.
bool createDirectory(const std::string& path);

} // namespace files
