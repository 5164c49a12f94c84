#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// A fresh folder under the system temp folder, removed with its contents.
class TempDir
{
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvane-test-XXXXXX").string();
        if (char* made = ::mkdtemp(pattern.data()))
            _path = made;
    }
    ~TempDir()
    {
        std::error_code ec;
        if (!_path.empty())
            std::filesystem::remove_all(_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder, without a trailing slash.
    const std::string& path() const { return _path; }
    std::string file(const std::string& relative) const { return _path + "/" + relative; }

    // Writes `contents` to `relative`, creating its folders.
    std::string write(const std::string& relative, const std::string& contents) const
    {
        std::string full = file(relative);
        std::filesystem::create_directories(std::filesystem::path(full).parent_path());
        std::ofstream out(full, std::ios::binary);
        out << contents;
        return full;
    }

private:
    std::string _path;
};
