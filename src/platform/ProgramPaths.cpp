/*
 * Finds the running program's path and cuts folder names out of such paths. An override shared
 * under one mutex is looked at first on each lookup; the real path is read from the system once
 * and then kept. The folder functions are plain text work and touch neither the disk nor the
 * override.
 */
#include "platform/ProgramPaths.h"

#include <algorithm>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

std::mutex& overrideMutex()
{
    static std::mutex m;
    return m;
}

std::string& overridePath()
{
    static std::string path;
    return path;
}

std::string readSelfExe()
{
    std::vector<char> buffer(4096);
    while (true) {
        ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return "";
        // readlink adds no terminator and cuts a long path silently, so a completely filled buffer
        // may hold only part of it: 4096 bytes back means another try with 8192.
        if (static_cast<size_t>(n) < buffer.size())
            return std::string(buffer.data(), static_cast<size_t>(n));
        buffer.resize(buffer.size() * 2);
    }
}

std::string withForwardSlashes(std::string text)
{
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

} // namespace

std::string programFilePath()
{
    {
        std::lock_guard<std::mutex> lock(overrideMutex());
        if (!overridePath().empty())
            return overridePath();
    }
    // Read once: a program file replaced on disk later (an update) reads as
    // "<path> (deleted)" from then on, while the path still names the program.
    static const std::string resolved = readSelfExe();
    return resolved;
}

void setProgramFileOverride(const std::string& path)
{
    std::lock_guard<std::mutex> lock(overrideMutex());
    overridePath() = path;
}

std::string folderWithSlashOf(const std::string& programFile)
{
    std::string path = withForwardSlashes(programFile);
    size_t last = path.rfind('/');
    if (last == std::string::npos)
        return "";
    return path.substr(0, last + 1);
}

std::string folderOf(const std::string& programFile)
{
    std::string path = withForwardSlashes(programFile);
    size_t last = path.rfind('/');
    if (last == std::string::npos)
        return "";
    // "C:\game\run.exe" gives "C:/game"; "/run" gives "", the same answer as for a path without a
    // separator.
    return path.substr(0, last);
}

} // namespace platform
