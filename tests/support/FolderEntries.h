#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

// The names of what stands in `folder` (not below it), sorted: a listing to
// compare whole, whatever order the file system keeps.
inline std::vector<std::string> entryNamesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}
