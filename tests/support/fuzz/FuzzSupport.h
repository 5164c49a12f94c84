#pragma once

// Shared by the fuzz entries: a scratch folder for one run (removed at exit),
// writing an input into it, and reporting a finding.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fuzz_support {

inline const std::string& ScratchFolder()
{
    static const std::string& folder = *new std::string([] {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvane-fuzz-XXXXXX").string();
        const char* made = ::mkdtemp(pattern.data());
        if (!made)
            std::abort();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(ScratchFolder(), ignored);
        });
        return std::string(made);
    }());
    return folder;
}

// Writes the input to `name` in the scratch folder and returns its path.
inline std::string WriteInput(const std::string& name, const uint8_t* data, size_t size)
{
    const std::string path = ScratchFolder() + "/" + name;
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                 std::streamsize(size));
    return path;
}

// Aborts (a finding for libFuzzer, a failure for the replay) with a reason.
[[noreturn]] inline void Fail(const char* reason)
{
    std::fprintf(stderr, "%s\n", reason);
    std::abort();
}

} // namespace fuzz_support
