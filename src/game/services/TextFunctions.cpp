#include "game/services/TextFunctions.h"

#include "engine/base/Log.h"
#include "engine/platform/LoggedFileWrite.h"
#include "platform/Iconv.h"
#include "platform/ProgramPaths.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string programFolderPath(const std::string& fileName)
{
    std::string name = fileName;
    UTF8ToAnsi(name);
    return GetExeDirectory() + name;
}

void logConversionError(int error)
{
    cocos2d::log("-----GBKToUTF8_T error =%d, %s----", error, std::strerror(error));
}

} // namespace

int GBKToUTF8_T(std::string& text, iconv_t descriptor)
{
    if (descriptor == reinterpret_cast<iconv_t>(-1)) {
        logConversionError(EBADF);
        return -1;
    }
    std::string converted;
    int error = 0;
    const bool ok = text.empty() || platform::convertWith(descriptor, text, &converted, &error);
    iconv_close(descriptor);
    if (!ok) {
        logConversionError(error);
        return -1;
    }
    // The text ends at its first zero byte, as a C string would.
    text.assign(converted.c_str());
    return 0;
}

std::string ReplaceBackslash(const std::string& text)
{
    std::string copy = text;
    std::replace(copy.begin(), copy.end(), '\\', '/');
    return copy;
}

std::string GetExeDirectory()
{
    return platform::folderWithSlashOf(platform::programFilePath());
}

int UTF8ToAnsi(std::string&)
{
    return 0;
}

std::string ReadFileText(const std::string& fileName)
{
    // Only a regular file is read: a folder reports an end position of about
    // 2^63, and opening a pipe or a device would wait for a writer. Not
    // blocking on open lets the type be checked first.
    FILE* file = nullptr;
    const int fd = ::open(programFolderPath(fileName).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat info;
    if (fd >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
        file = fdopen(fd, "rb");
    if (!file && fd >= 0)
        ::close(fd);
    if (!file) {
        cocos2d::log("open file error.");
        return "";
    }
    std::fseek(file, 0, SEEK_END);
    long size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    std::string bytes;
    try {
        bytes.resize(static_cast<size_t>(std::max(size, 0L)));
    } catch (const std::bad_alloc&) {
        size = -1;
    } catch (const std::length_error&) {
        size = -1;
    }
    if (size < 0) {
        std::fclose(file);
        return "";
    }
    size_t got = size > 0 ? std::fread(&bytes[0], 1, bytes.size(), file) : 0;
    std::fclose(file);
    bytes.resize(got);
    bytes.resize(std::strlen(bytes.c_str()));

    // Text mode: a carriage return before a line feed is dropped.
    std::string text;
    text.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            continue;
        text.push_back(bytes[i]);
    }
    return text;
}

bool IsFileExist(const std::string& fileName)
{
    return access(programFolderPath(fileName).c_str(), F_OK) == 0;
}

bool SaveFileText(const std::string& text, const std::string& fileName)
{
    // Text mode: each line feed is written as a carriage return and a line feed.
    std::string bytes;
    for (const char* p = text.c_str(); *p; ++p) {
        if (*p == '\n')
            bytes.push_back('\r');
        bytes.push_back(*p);
    }
    // Replaced whole: a program ended half-way leaves the previous file, never an empty one.
    if (!cocos2d::writeFileAtomically(programFolderPath(fileName), bytes.data(), bytes.size())) {
        cocos2d::log("save file error!");
        return false;
    }
    return true;
}
