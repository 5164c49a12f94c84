#include "shell/ScriptCipherSettings.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "engine/base/JsonDocument.h"
#include "engine/base/Log.h"

const char* const ScriptCipherSettings::kFileName = "script-cipher.json";

namespace {

bool readFile(const std::string& path, std::string* key, std::string* sign)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    std::ostringstream text;
    text << file.rdbuf();
    rapidjson::Document document;
    if (cocos2d::parseJson(document, text.str()).IsError() || !document.IsObject()) {
        cocos2d::log("-----script cipher settings: %s is not a JSON object----", ScriptCipherSettings::kFileName);
        return false;
    }
    const auto keyMember = document.FindMember("key");
    const auto signMember = document.FindMember("sign");
    if (keyMember == document.MemberEnd() || signMember == document.MemberEnd() || !keyMember->value.IsString() ||
        !signMember->value.IsString())
        return false;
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
