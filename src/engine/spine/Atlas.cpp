/*
 * Builds an atlas from its text form: pages whose images are loaded and retained, and regions
 * whose pixel rectangles are turned into texture coordinates. Loading from a file only finds and
 * reads the text, then hands it to the parser together with the folder its images are sought in.
 * The parser works line by line, and a region belongs to the page line read last before it, so the
 * order of lines matters. One bad line gives up the whole atlas, and the destructor then releases
 * the textures retained so far.
 */
#include "engine/spine/Atlas.h"

#include <sstream>

#include "engine/2d/Director.h"
#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureCache.h"

namespace spine {

namespace {

// Pages and regions past these are refused: far more than any real atlas.
constexpr size_t kMaxPages = 64;
constexpr size_t kMaxRegions = 16384;
// Each coordinate is held to 32768 before any are added, so x + width stays within 65536 and
// cannot overflow an int.
constexpr int kMaxCoordinate = 1 << 15;

// The slash is kept so that an image name can be appended directly: "ui/hero.atlas" gives "ui/",
// and a bare file name gives "".
std::string folderOf(const std::string& file)
{
    const size_t slash = file.find_last_of('/');
    return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

std::shared_ptr<Atlas> fail(const std::string& nameForLog, int line, const char* what)
{
    cocos2d::log("-----spine atlas %s line %d: %s-----", nameForLog.c_str(), line, what);
    return nullptr;
}

bool inRange(int value, int low, int high)
{
    return value >= low && value <= high;
}

} // namespace

Atlas::~Atlas()
{
    for (AtlasPage& page : _pages)
        if (page.texture)
            page.texture->release();
}

std::shared_ptr<Atlas> Atlas::createFromFile(const std::string& atlasFile)
{
    auto* files = cocos2d::FileUtils::getInstance();
    const std::string fullPath = atlasFile.empty() ? std::string() : files->fullPathForFilename(atlasFile);
    if (fullPath.empty() || !files->isFileExist(fullPath)) {
        cocos2d::log("-----spine atlas file not found: %s-----", atlasFile.c_str());
        return nullptr;
    }
    // The folder comes from the resolved path, while log lines show the name the caller gave.
    return createFromText(files->getStringFromFile(fullPath), folderOf(fullPath), atlasFile);
}

std::shared_ptr<Atlas> Atlas::createFromText(const std::string& text, const std::string& folder,
                                             const std::string& nameForLog)
{
    // The constructor is private, which rules out make_shared. Ownership starts here so that each
    // early return below destroys the partly filled atlas.
    std::shared_ptr<Atlas> atlas(new Atlas());
    std::istringstream lines(text);
    std::string line;
    int lineNumber = 0;
    while (std::getline(lines, line)) {
        ++lineNumber;
        std::istringstream words(line);
        std::string keyword;
        // On a blank line the extraction fails, so keyword[0] is read only when there is a word.
        if (!(words >> keyword) || keyword[0] == '#')
            continue;
        if (keyword == "page") {
            std::string file;
            // The rest of the line is the file name, which may therefore contain spaces. The
            // trimming below also drops the '\r' of files with Windows line ends.
            std::getline(words >> std::ws, file);
            while (!file.empty() && (file.back() == '\r' || file.back() == ' ' || file.back() == '\t'))
                file.pop_back();
            if (file.empty())
                return fail(nameForLog, lineNumber, "page without an image file");
            if (atlas->_pages.size() >= kMaxPages)
                return fail(nameForLog, lineNumber, "too many pages");
            AtlasPage page;
            page.file = file;
            page.texture = cocos2d::Director::getInstance()->getTextureCache()->addImage(folder + file);
            if (!page.texture) {
                cocos2d::log("-----spine atlas %s: page image not loaded: %s-----", nameForLog.c_str(), file.c_str());
                return nullptr;
            }
            // Balanced by the release in the destructor, which sees only textures whose page was
            // stored.
            page.texture->retain();
            page.width = page.texture->getPixelsWide();
            page.height = page.texture->getPixelsHigh();
            atlas->_pages.push_back(page);
        } else if (keyword == "region") {
            if (atlas->_pages.empty())
                return fail(nameForLog, lineNumber, "region before any page");
            if (atlas->_regions.size() >= kMaxRegions)
                return fail(nameForLog, lineNumber, "too many regions");
            AtlasRegion region;
            std::string rest;
            // A region name is a single word. After the four numbers only a '#' comment may
            // follow.
            if (!(words >> region.name >> region.x >> region.y >> region.width >> region.height) ||
                (words >> rest && rest[0] != '#'))
                return fail(nameForLog, lineNumber, "region wants <name> <x> <y> <width> <height>");
            const AtlasPage& page = atlas->_pages.back();
            // A region is at least 1 pixel wide and high and must fit its page, so a page size of
            // 0 never reaches the divisions below.
            if (!inRange(region.x, 0, kMaxCoordinate) || !inRange(region.y, 0, kMaxCoordinate) ||
                !inRange(region.width, 1, kMaxCoordinate) || !inRange(region.height, 1, kMaxCoordinate) ||
                region.x + region.width > page.width || region.y + region.height > page.height)
                return fail(nameForLog, lineNumber, "region outside its page");
            region.page = static_cast<int>(atlas->_pages.size() - 1);
            // The cast avoids integer division. With x 64 and width 32 on a page 256 wide, u is
            // 0.25 and u2 is 0.375.
            region.u = static_cast<float>(region.x) / page.width;
            region.v = static_cast<float>(region.y) / page.height;
            region.u2 = static_cast<float>(region.x + region.width) / page.width;
            region.v2 = static_cast<float>(region.y + region.height) / page.height;
            atlas->_regions.push_back(std::move(region));
        } else {
            return fail(nameForLog, lineNumber, "unknown line (page or region expected)");
        }
    }
    if (atlas->_pages.empty()) {
        cocos2d::log("-----spine atlas %s: no page-----", nameForLog.c_str());
        return nullptr;
    }
    return atlas;
}

// When names repeat, the region listed first is found. The pointer leads into the atlas and is
// valid only while the atlas lives.
const AtlasRegion* Atlas::findRegion(const std::string& name) const
{
    for (const AtlasRegion& region : _regions)
        if (region.name == name)
            return &region;
    return nullptr;
}

} // namespace spine
