#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/base/Ref.h"

namespace cocos2d {
namespace extension {

// A project's list of assets, read from JSON (see the README):
//   {"packageUrl": base URL of the assets, "remoteManifestUrl": URL of the
//    server's manifest, "remoteVersionUrl": URL of its version file,
//    "version": text, "assets": {"<relative path>": {"md5": hex}, ...},
//    "searchPaths": ["<relative folder>", ...]}
// Every member is optional; a text that does not parse leaves the manifest
// unloaded.
class Manifest : public Ref
{
public:
    struct Asset
    {
        std::string md5; // lower-case hex, "" when not given
    };

    bool parse(const std::string& json);

    const std::string& getPackageUrl() const { return _packageUrl; }
    const std::string& getManifestFileUrl() const { return _remoteManifestUrl; }
    const std::string& getVersionFileUrl() const { return _remoteVersionUrl; }
    const std::string& getVersion() const { return _version; }
    std::vector<std::string> getSearchPaths() const { return _searchPaths; }
    bool isLoaded() const { return _loaded; }
    bool isVersionLoaded() const { return _loaded && !_version.empty(); }
    const std::map<std::string, Asset>& getAssets() const { return _assets; }
    const std::string& getText() const { return _text; }

private:
    std::string _packageUrl;
    std::string _remoteManifestUrl;
    std::string _remoteVersionUrl;
    std::string _version;
    std::vector<std::string> _searchPaths;
    std::map<std::string, Asset> _assets;
    std::string _text;
    bool _loaded = false;
};

} // namespace extension
} // namespace cocos2d
