#pragma once

#include <memory>
#include <string>
#include <vector>

namespace cocos2d {
class Texture2D;
}

namespace spine {

// One image of an atlas, loaded through the director's texture cache.
struct AtlasPage
{
    std::string file;
    cocos2d::Texture2D* texture = nullptr; // retained by the atlas
    int width = 0;
    int height = 0;
};

// A named rectangle of a page, in pixels from the page's top left corner,
// with its texture coordinates.
struct AtlasRegion
{
    std::string name;
    int page = 0;
    int x = 0, y = 0, width = 0, height = 0;
    float u = 0, v = 0, u2 = 0, v2 = 0;
};

// The text atlas form (README, "Skeletal animation files"): lines of
// `page <image file>` and `region <name> <x> <y> <width> <height>`, blank
// lines and `#` comments ignored; image files are relative to the atlas.
class Atlas
{
public:
    ~Atlas();
    Atlas(const Atlas&) = delete;
    Atlas& operator=(const Atlas&) = delete;

    // Null, with a log line, for a missing or malformed atlas or a page
    // image that does not load.
    static std::shared_ptr<Atlas> createFromFile(const std::string& atlasFile);
    // Parses the text; page images are looked up relative to `folder`.
    static std::shared_ptr<Atlas> createFromText(const std::string& text, const std::string& folder,
                                                 const std::string& nameForLog);

    const AtlasRegion* findRegion(const std::string& name) const;
    const std::vector<AtlasPage>& getPages() const { return _pages; }
    const std::vector<AtlasRegion>& getRegions() const { return _regions; }

private:
    Atlas() = default;

    std::vector<AtlasPage> _pages;
    std::vector<AtlasRegion> _regions;
};

} // namespace spine
