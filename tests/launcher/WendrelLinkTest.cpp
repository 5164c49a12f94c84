/*
 * Reads a built program's ELF image and fails if libcurl is among its DT_NEEDED entries, which the
 * dynamic loader must resolve before main runs. The helper goes from the section table to the
 * dynamic section and on to its string table. The test first demands a non-empty list, because an
 * unreadable file also gives an empty one and would otherwise pass.
 */
#include <elf.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The shared libraries a 64-bit ELF file names as DT_NEEDED; empty when the
// file cannot be read as one.
std::vector<std::string> NeededLibraries(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> needed;
    Elf64_Ehdr header;
    if (image.size() < sizeof(header))
        return needed;
    std::memcpy(&header, image.data(), sizeof(header));
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        return needed;
    auto section = [&](size_t index) {
        Elf64_Shdr entry{};
        const size_t at = header.e_shoff + index * sizeof(Elf64_Shdr);
        // An entry beyond the end of the file stays zeroed: its type is then not SHT_DYNAMIC, and
        // as a string table its size of 0 rejects every name.
        if (at + sizeof(entry) <= image.size())
            std::memcpy(&entry, image.data() + at, sizeof(entry));
        return entry;
    };
    for (size_t i = 0; i < header.e_shnum; ++i) {
        const Elf64_Shdr dynamic = section(i);
        if (dynamic.sh_type != SHT_DYNAMIC || dynamic.sh_offset + dynamic.sh_size > image.size())
            continue;
        // For a dynamic section, sh_link is the index of the string table that its DT_NEEDED
        // values point into as offsets.
        const Elf64_Shdr strings = section(dynamic.sh_link);
        for (size_t at = 0; at + sizeof(Elf64_Dyn) <= dynamic.sh_size; at += sizeof(Elf64_Dyn)) {
            Elf64_Dyn entry;
            std::memcpy(&entry, image.data() + dynamic.sh_offset + at, sizeof(entry));
            if (entry.d_tag == DT_NEEDED && entry.d_un.d_val < strings.sh_size &&
                strings.sh_offset + strings.sh_size <= image.size())
                needed.emplace_back(image.c_str() + strings.sh_offset + entry.d_un.d_val);
        }
    }
    return needed;
}

// libcurl and the thirty libraries it brings are opened on the first download,
// not at every start of the launcher.
TEST(WendrelLinkTest, LoadsLibcurlOnFirstUseNotAtStart)
{
    const std::vector<std::string> needed = NeededLibraries(WENDREL_PATH);
    ASSERT_FALSE(needed.empty()) << "no dynamic section read from " << WENDREL_PATH;
    for (const std::string& library : needed)
        EXPECT_EQ(std::string::npos, library.find("libcurl")) << library;
}

} // namespace
