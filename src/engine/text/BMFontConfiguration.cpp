/*
 * Turns the text of a .fnt file into lookup tables and keeps the parsed fonts in a process-wide
 * map keyed by full path. Creation resolves the path, then looks up, reads and parses under one
 * mutex, which removal and purging also take. Parsing splits each line into a tag and key=value
 * pairs and writes straight into the object's fields, so line order matters: the page count and
 * image size on the common line constrain only the lines after it. A closing pass drops letters
 * whose page has no file and builds the character set from the rest.
 */
#include "engine/text/BMFontConfiguration.h"

#include <charconv>
#include <mutex>
#include <string_view>

#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"
#include "engine/text/ResourceLookup.h"

namespace cocos2d {
namespace {

// The last Unicode code point, so an accepted id fits char32_t without loss.
constexpr long kMaxCodePoint = 0x10FFFF;

// The key=value pairs of one line after its tag; values may be quoted.
class LineFields
{
public:
    // Stores views into the line instead of copies, so the text behind it must outlive this
    // object. The fields id=65 face="My Font" give the pairs id, 65 and face, My Font: the quotes
    // go and the space inside them stays.
    explicit LineFields(std::string_view rest)
    {
        size_t i = 0;
        while (i < rest.size()) {
            while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t'))
                ++i;
            size_t keyStart = i;
            while (i < rest.size() && rest[i] != '=' && rest[i] != ' ' && rest[i] != '\t')
                ++i;
            std::string_view key = rest.substr(keyStart, i - keyStart);
            if (i >= rest.size() || rest[i] != '=')
                continue; // a bare word: nothing to read
            ++i;
            std::string_view value;
            if (i < rest.size() && rest[i] == '"') {
                // An unclosed quote takes the rest of the line. The index then ends one past the
                // size, which is why the loops test for less than the size and not for equality.
                size_t close = rest.find('"', i + 1);
                if (close == std::string_view::npos)
                    close = rest.size();
                value = rest.substr(i + 1, close - i - 1);
                i = close + 1;
            } else {
                size_t valueStart = i;
                while (i < rest.size() && rest[i] != ' ' && rest[i] != '\t')
                    ++i;
                value = rest.substr(valueStart, i - valueStart);
            }
            _pairs.emplace_back(key, value);
        }
    }

    bool has(std::string_view key) const { return find(key) != nullptr; }

    // An absent key and an empty value both give an empty string; has() tells them apart.
    std::string text(std::string_view key) const
    {
        const std::string_view* value = find(key);
        return value ? std::string(*value) : std::string();
    }

    // The integer under `key` in [min, max]; false when absent or malformed.
    bool integer(std::string_view key, long min, long max, long& out) const
    {
        const std::string_view* value = find(key);
        return value && parseInteger(*value, min, max, out);
    }

    // The whole text must be the number: 12 and -3 pass, while 12px, +3 and an empty text fail. On
    // failure the output keeps its old value, so callers' defaults survive.
    static bool parseInteger(std::string_view text, long min, long max, long& out)
    {
        long parsed = 0;
        auto result = std::from_chars(text.data(), text.data() + text.size(), parsed);
        if (result.ec != std::errc() || result.ptr != text.data() + text.size() || parsed < min || parsed > max)
            return false;
        out = parsed;
        return true;
    }

private:
    // When a key is repeated on a line, the first pair wins.
    const std::string_view* find(std::string_view key) const
    {
        for (const auto& pair : _pairs)
            if (pair.first == key)
                return &pair.second;
        return nullptr;
    }

    std::vector<std::pair<std::string_view, std::string_view>> _pairs;
};

// Packs an ordered pair: 65 then 86 gives 65 * 2^32 + 86, a different key from 86 then 65. The
// cast must come before the shift, since shifting a 32-bit value by 32 is undefined.
uint64_t kerningKey(char32_t first, char32_t second)
{
    return (static_cast<uint64_t>(first) << 32) | second;
}

std::mutex& cacheMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::unordered_map<std::string, BMFontConfiguration*>& cache()
{
    static std::unordered_map<std::string, BMFontConfiguration*> configurations;
    return configurations;
}

} // namespace

BMFontConfiguration* BMFontConfiguration::create(const std::string& fntFile)
{
    std::string fullPath = text::findResourceFile(fntFile, "BMFont file");
    if (fullPath.empty())
        return nullptr;
    FileUtils* files = FileUtils::getInstance();
    // Held through the read and the parse, so two threads asking for the same font cannot both
    // parse it and overwrite each other's entry. The mutex is not recursive: nothing called from
    // here on may enter the cache functions.
    std::lock_guard<std::mutex> lock(cacheMutex());
    auto cached = cache().find(fullPath);
    if (cached != cache().end())
        return cached->second;
    long size = files->getFileSize(fullPath);
    if (size <= 0 || size > kMaxFileSize) {
        log("-----BMFont: unusable file size %ld: %s----", size, fullPath.c_str());
        return nullptr;
    }
    BMFontConfiguration* config = parse(files->getStringFromFile(fullPath), fullPath);
    // Failures are not remembered, so the next request for an unusable file tries it again.
    if (config)
        cache()[fullPath] = config; // the creation reference belongs to the cache
    return config;
}

BMFontConfiguration* BMFontConfiguration::parse(const std::string& text, const std::string& fntFullPath)
{
    auto* config = new BMFontConfiguration();
    if (!config->parseText(text, fntFullPath)) {
        // Drops the creation reference, which destroys the half-filled object.
        config->release();
        return nullptr;
    }
    return config;
}

void BMFontConfiguration::removeFromCache(const std::string& fntFile)
{
    std::string fullPath = FileUtils::getInstance()->fullPathForFilename(fntFile);
    std::lock_guard<std::mutex> lock(cacheMutex());
    auto it = cache().find(fullPath);
    if (it != cache().end()) {
        // Gives up the cache's reference only; holders that retained the font keep it, and a later
        // create builds a separate object.
        it->second->release();
        cache().erase(it);
    }
}

void BMFontConfiguration::purgeCache()
{
    std::lock_guard<std::mutex> lock(cacheMutex());
    for (auto& entry : cache())
        entry.second->release();
    cache().clear();
}

const std::string& BMFontConfiguration::getAtlasName() const
{
    // The function returns a reference, so the case without pages needs a string that outlives the
    // call.
    static const std::string none;
    return _pageFiles.empty() ? none : _pageFiles.front();
}

int BMFontConfiguration::getKerningAmount(char32_t first, char32_t second) const
{
    auto it = _kerning.find(kerningKey(first, second));
    return it == _kerning.end() ? 0 : it->second;
}

// Expects a freshly made object, because the tables are added to and not cleared first. After a
// false return the fields may be partly filled and the object should be discarded, as parse does.
bool BMFontConfiguration::parseText(const std::string& text, const std::string& fntFullPath)
{
    if (text.compare(0, 3, "BMF") == 0) {
        log("-----BMFont: binary .fnt files are not read, only text ones: %s----", fntFullPath.c_str());
        return false;
    }
    int badLines = 0;
    // Stays -1 until a common line states a count; until then page ids are limited by kMaxPages
    // alone.
    int pageCount = -1;
    std::string_view all(text);
    size_t lineStart = 0;
    while (lineStart < all.size()) {
        size_t lineEnd = all.find('\n', lineStart);
        if (lineEnd == std::string_view::npos)
            lineEnd = all.size();
        std::string_view line = all.substr(lineStart, lineEnd - lineStart);
        // Moves on before the line is examined, so the continue statements below cannot loop on a
        // bad line.
        lineStart = lineEnd + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        size_t tagEnd = line.find_first_of(" \t");
        std::string_view tag = line.substr(0, tagEnd);
        LineFields fields(tagEnd == std::string_view::npos ? std::string_view() : line.substr(tagEnd));
        long a = 0, b = 0, c = 0;

        if (tag == "info") {
            _fontName = fields.text("face");
            // A negative size is stored as its magnitude: -32 becomes 32.
            if (fields.integer("size", -32768, 32767, a))
                _fontSize = static_cast<int>(a < 0 ? -a : a);
            std::string padding = fields.text("padding");
            int values[4] = {0, 0, 0, 0};
            size_t at = 0;
            // A padding of 1,2,3,4 ends up as left 4, top 1, right 2, bottom 3. A missing or
            // malformed part stays 0, and the loop condition admits the empty part after a
            // trailing comma.
            for (int i = 0; i < 4 && at <= padding.size(); ++i) {
                size_t comma = padding.find(',', at);
                std::string_view part = std::string_view(padding).substr(at, comma == std::string::npos ? std::string::npos : comma - at);
                long v = 0;
                if (LineFields::parseInteger(part, -kMaxImageSide, kMaxImageSide, v))
                    values[i] = static_cast<int>(v);
                if (comma == std::string::npos)
                    break;
                at = comma + 1;
            }
            _padding = {values[3], values[0], values[1], values[2]}; // the file says up, right, down, left
        } else if (tag == "common") {
            // The line height is required and its failure refuses the whole file; base, scaleW and
            // scaleH just keep their previous values when absent or out of range.
            if (!fields.integer("lineHeight", 1, kMaxImageSide, a)) {
                log("-----BMFont: bad common line (lineHeight) in %s----", fntFullPath.c_str());
                return false;
            }
            _commonHeight = static_cast<int>(a);
            if (fields.integer("base", -kMaxImageSide, kMaxImageSide, a))
                _base = static_cast<int>(a);
            if (fields.integer("scaleW", 0, kMaxImageSide, a))
                _scaleW = static_cast<int>(a);
            if (fields.integer("scaleH", 0, kMaxImageSide, a))
                _scaleH = static_cast<int>(a);
            if (fields.has("pages")) {
                if (!fields.integer("pages", 1, kMaxPages, a)) {
                    log("-----BMFont: bad page count in %s----", fntFullPath.c_str());
                    return false;
                }
                pageCount = static_cast<int>(a);
            }
        } else if (tag == "page") {
            std::string file = fields.text("file");
            if (!fields.integer("id", 0, kMaxPages - 1, a) || file.empty() || (pageCount > 0 && a >= pageCount)) {
                ++badLines;
                continue;
            }
            // Ids may come in any order: id 2 first makes three entries, two of them empty until
            // their own lines arrive.
            if (_pageFiles.size() <= static_cast<size_t>(a))
                _pageFiles.resize(static_cast<size_t>(a) + 1);
            _pageFiles[static_cast<size_t>(a)] = FileUtils::getInstance()->fullPathFromRelativeFile(file, fntFullPath);
        } else if (tag == "char") {
            BMFontDef def;
            long x = 0, y = 0, w = 0, h = 0, page = 0;
            bool ok = fields.integer("id", 0, kMaxCodePoint, a) && fields.integer("x", 0, kMaxImageSide, x) &&
                      fields.integer("y", 0, kMaxImageSide, y) && fields.integer("width", 0, kMaxImageSide, w) &&
                      fields.integer("height", 0, kMaxImageSide, h) &&
                      fields.integer("xoffset", -32768, 32767, b) && fields.integer("yoffset", -32768, 32767, c);
            long advance = 0;
            ok = ok && fields.integer("xadvance", -32768, 32767, advance);
            // A line without a page field means page 0, but a field that is present and malformed
            // spoils the line.
            if (fields.has("page"))
                ok = ok && fields.integer("page", 0, kMaxPages - 1, page);
            // The rectangle may touch the image's edge but not cross it: with scaleW 256 and x
            // 250, width 6 passes and 7 fails. A size of 0, or a common line that has not come
            // yet, turns the check off.
            if (ok && _scaleW > 0 && x + w > _scaleW)
                ok = false;
            if (ok && _scaleH > 0 && y + h > _scaleH)
                ok = false;
            if (!ok) {
                ++badLines;
                continue;
            }
            def.charID = static_cast<char32_t>(a);
            def.rect = Rect(static_cast<float>(x), static_cast<float>(y), static_cast<float>(w), static_cast<float>(h));
            def.xOffset = static_cast<short>(b);
            def.yOffset = static_cast<short>(c);
            def.xAdvance = static_cast<short>(advance);
            def.page = static_cast<int>(page);
            // A repeated id replaces the earlier letter; kerning pairs below behave the same way.
            _fontDefs[def.charID] = def;
        } else if (tag == "kerning") {
            if (!fields.integer("first", 0, kMaxCodePoint, a) || !fields.integer("second", 0, kMaxCodePoint, b) ||
                !fields.integer("amount", -32768, 32767, c)) {
                ++badLines;
                continue;
            }
            _kerning[kerningKey(static_cast<char32_t>(a), static_cast<char32_t>(b))] = static_cast<int>(c);
        }
        // "chars" and "kernings" carry counts only; a count never sizes anything.
    }

    if (_commonHeight <= 0) {
        log("-----BMFont: no common line in %s----", fntFullPath.c_str());
        return false;
    }
    if (_pageFiles.empty() || _pageFiles[0].empty()) {
        log("-----BMFont: no page file in %s----", fntFullPath.c_str());
        return false;
    }
    // Pages are checked only now because page lines may follow the char lines that use them. The
    // character set is filled from the survivors, so it holds exactly the ids left in _fontDefs.
    for (auto it = _fontDefs.begin(); it != _fontDefs.end();) {
        size_t page = static_cast<size_t>(it->second.page);
        if (page >= _pageFiles.size() || _pageFiles[page].empty()) {
            ++badLines;
            it = _fontDefs.erase(it);
        } else {
            _characterSet.insert(it->first);
            ++it;
        }
    }
    if (badLines > 0)
        log("-----BMFont: %d bad lines skipped in %s----", badLines, fntFullPath.c_str());
    return true;
}

} // namespace cocos2d
