/*
 * Turns a manifest's JSON text into the fields that the update code compares and downloads by.
 * Only a text that is not a JSON object is refused; a member that is missing or of the wrong type
 * reads as empty. The text itself is kept too, so that another Manifest can be filled by parsing
 * it again.
 */
#include "engine/extension/assets/Manifest.h"

#include <algorithm>
#include <cctype>

#include "engine/base/JsonDocument.h"
#include "engine/base/Log.h"

namespace cocos2d {
namespace extension {

namespace {

std::string text(const rapidjson::Value& object, const char* key)
{
    auto it = object.FindMember(key);
    return it != object.MemberEnd() && it->value.IsString() ? it->value.GetString() : "";
}

} // namespace

bool Manifest::parse(const std::string& json)
{
    rapidjson::Document document;
    // Refused before any member changes, so an object loaded earlier keeps its old content.
    if (parseJson(document, json).IsError() || !document.IsObject()) {
        log("Manifest: the manifest is not a JSON object");
        return false;
    }
    _packageUrl = text(document, "packageUrl");
    _remoteManifestUrl = text(document, "remoteManifestUrl");
    _remoteVersionUrl = text(document, "remoteVersionUrl");
    _version = text(document, "version");
    _searchPaths.clear();
    _assets.clear();
    auto paths = document.FindMember("searchPaths");
    if (paths != document.MemberEnd() && paths->value.IsArray())
        for (const auto& path : paths->value.GetArray())
            if (path.IsString())
                _searchPaths.emplace_back(path.GetString());
    auto assets = document.FindMember("assets");
    if (assets != document.MemberEnd() && assets->value.IsObject()) {
        for (const auto& entry : assets->value.GetObject()) {
            Asset asset;
            if (entry.value.IsObject())
                asset.md5 = text(entry.value, "md5");
            // MD5s are compared as plain strings against lower-case hex, so "AB12" must become
            // "ab12" here.
            std::transform(asset.md5.begin(), asset.md5.end(), asset.md5.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            // A repeated name keeps its last entry.
            _assets[entry.name.GetString()] = asset;
        }
    }
    _text = json;
    _loaded = true;
    return true;
}

} // namespace extension
} // namespace cocos2d
