#pragma once

// Shared by the unpacker fuzzer and the replay of its seed corpus. One input
// is checked twice: as an entry name (a name the check passes never climbs
// out of the storage folder) and as a package (unpacking it, whatever it
// holds, changes nothing beside the storage folder).

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include <dirent.h>
#include <unistd.h>

#include "engine/network/transfer/PackageUnpacker.h"
#include "files/Folders.h"

namespace unpack_fuzz {

// A scratch folder for the whole run: the package, a sentinel and the storage.
inline const std::string& ScratchRoot()
{
    // Never destroyed: the exit handler below still needs it.
    static const std::string& root = *new std::string([] {
        std::string pattern = "/tmp/orvane-unpack-fuzz-XXXXXX";
        const char* made = ::mkdtemp(pattern.data());
        std::string path = made ? made : "";
        std::ofstream(path + "/sentinel") << "keep";
        std::atexit([] { files::removeDirectory(ScratchRoot()); });
        return path;
    }());
    return root;
}

inline std::string CheckEntryName(const uint8_t* data, size_t size)
{
    const char* name = reinterpret_cast<const char*>(data);
    if (!package_unpacker::IsSafeEntryName(name, size))
        return "";
    if (name[0] == '/' || name[0] == '\\')
        return "absolute name passed";
    if (size >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':')
        return "drive letter passed";
    int depth = 0;
    size_t start = 0;
    for (size_t i = 0; i <= size; ++i) {
        if (i < size && name[i] != '/' && name[i] != '\\')
            continue;
        const std::string component(name + start, i - start);
        if (component == "..")
            --depth;
        else if (!component.empty() && component != ".")
            ++depth;
        if (depth < 0)
            return "name climbs out of the folder";
        start = i + 1;
    }
    return "";
}

inline std::string CheckPackage(const uint8_t* data, size_t size)
{
    const std::string& root = ScratchRoot();
    if (root.empty())
        return "no scratch folder";
    const std::string package = root + "/package.zip";
    std::ofstream(package, std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));
    package_unpacker::Unpack(package, root + "/storage/", true, nullptr);

    std::string seen;
    if (DIR* dir = ::opendir(root.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != ".." && name != "package.zip" && name != "sentinel" && name != "storage")
                seen += name + " ";
        }
        ::closedir(dir);
    }
    if (!seen.empty())
        return "written beside the storage folder: " + seen;
    std::ifstream sentinel(root + "/sentinel");
    std::string kept;
    sentinel >> kept;
    if (kept != "keep")
        return "sentinel changed";
    return "";
}

// Empty when the input passes both checks, else what went wrong.
inline std::string CheckInput(const uint8_t* data, size_t size)
{
    std::string failure = CheckEntryName(data, size);
    if (failure.empty())
        failure = CheckPackage(data, size);
    return failure;
}

} // namespace unpack_fuzz
