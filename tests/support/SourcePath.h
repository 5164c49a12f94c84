#pragma once
// Test data that sits beside a test's source file.

#include <filesystem>
#include <string>

namespace test_support {

// `name` in the folder of the source file `file` (pass __FILE__). A compiler
// cache may hand the compiler a path relative to the build folder; such a path
// is looked up from the working folder upwards.
inline std::filesystem::path besideSource(const char* file, const std::string& name)
{
    namespace fs = std::filesystem;
    const fs::path source(file);
    if (source.is_absolute())
        return source.parent_path() / name;
    fs::path relative;
    for (const fs::path& part : source.parent_path())
        if (part != "..")
            relative /= part;
    relative /= name;
    std::error_code ec;
    for (fs::path dir = fs::current_path(ec); !dir.empty(); dir = dir.parent_path()) {
        if (fs::exists(dir / relative, ec))
            return dir / relative;
        if (dir == dir.parent_path())
            break;
    }
    return relative;
}

} // namespace test_support
