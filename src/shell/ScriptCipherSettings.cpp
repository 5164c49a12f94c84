/*
 * Loads a pair of strings from one of two sources and accepts them only together. The environment
 * is asked first; when either variable is missing, a small JSON file is read whole and parsed
 * instead. Values from both sources pass the same length check at the end, and a failed load
 * leaves both strings empty.
 */
#include "shell/ScriptCipherSettings.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/base/JsonDocument.h"
#include "engine/base/Log.h"

const char* const ScriptCipherSettings::kFileName = "script-cipher.json";

namespace {

// The text of a regular file; false for anything else. Opened without
// waiting, so a pipe or a device by that name does not hold the start.
bool readRegularFile(const std::string& path, std::string* text)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The check is made on the open descriptor, so it concerns the very file that is read next,
    // even if the path changes meanwhile.
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        cocos2d::log("-----script cipher settings: %s is not a regular file----", path.c_str());
        return false;
    }
    char chunk[4096];
    ssize_t got = 0;
    // A read interrupted by a signal is tried again, and 0 marks the end of the file. Another
    // error also ends the loop; the result is then false, though `text` may already hold a part.
    while ((got = ::read(fd, chunk, sizeof chunk)) > 0 || (got < 0 && errno == EINTR))
        if (got > 0)
            text->append(chunk, static_cast<size_t>(got));
    ::close(fd);
    return got == 0;
}

bool readFile(const std::string& path, std::string* key, std::string* sign)
{
    std::string text;
    if (!readRegularFile(path, &text))
        return false;
    rapidjson::Document document;
    if (cocos2d::parseJson(document, text).IsError() || !document.IsObject()) {
        cocos2d::log("-----script cipher settings: %s is not a JSON object----", ScriptCipherSettings::kFileName);
        return false;
    }
    const auto keyMember = document.FindMember("key");
    const auto signMember = document.FindMember("sign");
    if (keyMember == document.MemberEnd() || signMember == document.MemberEnd() || !keyMember->value.IsString() ||
        !signMember->value.IsString())
        return false;
    // Passing the length keeps a NUL inside a JSON string from cutting the value short before
    // load() counts it.
    key->assign(keyMember->value.GetString(), keyMember->value.GetStringLength());
    sign->assign(signMember->value.GetString(), signMember->value.GetStringLength());
    return true;
}

} // namespace

bool ScriptCipherSettings::load(const std::string& programFolder)
{
    key.clear();
    sign.clear();
    const char* envKey = std::getenv("ORVANE_SCRIPT_KEY");
    const char* envSign = std::getenv("ORVANE_SCRIPT_SIGN");
    bool found = false;
    // Variables set to an empty text count as given: the file is not consulted, and the length
    // check below rejects them.
    if (envKey && envSign) {
        key = envKey;
        sign = envSign;
        found = true;
    } else {
        const std::string folder = programFolder.empty() || programFolder.back() == '/' ? programFolder
                                                                                           : programFolder + "/";
        found = readFile(folder + kFileName, &key, &sign);
    }
    if (!found)
        return false;
    if (key.size() != static_cast<size_t>(kKeyLength) || sign.size() != static_cast<size_t>(kSignLength)) {
        cocos2d::log("-----script cipher settings ignored: the key needs %d characters and the sign %d----", kKeyLength,
                     kSignLength);
        key.clear();
        sign.clear();
        return false;
    }
    return true;
}
