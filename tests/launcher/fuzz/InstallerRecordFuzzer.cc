// The installer record ("installer.pid") that every start of the launcher
// reads in the private folders of earlier runs, on untrusted bytes. A record
// is taken only as the launcher writes it; a folder is removed when its
// record names an ended process or is not one the launcher writes (no live
// run owns the folder here), never while the process it names (this one)
// runs.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "launcher/InstallerFiles.h"
#include "support/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    pid_t pid = 0;
    unsigned long long startTime = 0;
    const bool taken = ParseInstallerRecord(text, &pid, &startTime);
    const std::string written = std::to_string(pid) + (startTime ? " " + std::to_string(startTime) : "");
    if (taken && (pid <= 0 || (text != written && text != written + "\n")))
        fuzz_support::Fail("a record was taken that the launcher does not write");

    // The record of this process, or the input, in a private folder of an earlier run.
    const bool own = !text.empty() && (data[0] & 1);
    const std::string root = fuzz_support::ScratchFolder() + "/";
    const std::string folder = root + "Wendrel-Fuzz01/";
    ::mkdir(folder.c_str(), 0700);
    std::ofstream(folder + "OrvaneAutoUpdate.exe") << "installer";
    std::ofstream(folder + "installer.pid", std::ios::binary | std::ios::trunc)
        << (own ? std::to_string(::getpid()) + "\n" : text);
    RemoveFinishedFolders(root);
    const bool kept = std::filesystem::exists(folder + "OrvaneAutoUpdate.exe");
    if (own && !kept)
        fuzz_support::Fail("the folder of a running installer was removed");
    if (!own && !taken && kept)
        fuzz_support::Fail("a folder was kept for a record the launcher never writes");
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
