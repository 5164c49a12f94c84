/*
 * Turns a family name, and optionally one character, into the installed font file fontconfig ranks
 * best. Both public lookups go through match(), which builds a pattern, lets fontconfig expand and
 * match it, and copies the winner's path, face index and family into the result. One configuration
 * is loaded on the first call and shared by later ones under a single mutex. An empty path means
 * no result.
 */
#include "engine/text/FontLookup.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include "engine/base/Log.h"
#include "engine/text/TextEncoding.h"

namespace cocos2d {
namespace text {
namespace {

std::mutex& lookupMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Loaded on first use and destroyed at exit: fontconfig keeps part of a
// live configuration where the leak checker cannot see it.
class LoadedConfig
{
public:
    LoadedConfig() : _config(FcInitLoadConfigAndFonts())
    {
        if (!_config)
            log("-----fontconfig: no configuration, system fonts unavailable----");
    }
    ~LoadedConfig()
    {
        if (_config)
            FcConfigDestroy(_config);
    }
    // A copy would destroy the same configuration a second time.
    LoadedConfig(const LoadedConfig&) = delete;
    LoadedConfig& operator=(const LoadedConfig&) = delete;
    FcConfig* get() const { return _config; }

private:
    FcConfig* _config;
};

// Call with lookupMutex() held, as match() does. A failed load stays null, so it is logged once
// and not tried again.
FcConfig* config()
{
    static LoadedConfig loaded;
    return loaded.get();
}

// Windows' Chinese families by their Latin names; games name them often, and
// no Linux machine has them.
bool isLatinNamedChineseFamily(const std::string& family)
{
    static const char* const kNames[] = {"microsoft yahei", "microsoft jhenghei", "simhei", "simsun", "nsimsun",
                                         "kaiti", "fangsong", "dengxian", "youyuan", "lisu", "stheiti", "stsong"};
    std::string lower(family);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // Prefixes are compared, so "Microsoft YaHei UI" matches "microsoft yahei" too.
    for (const char* name : kNames)
        if (lower.rfind(name, 0) == 0)
            return true;
    return false;
}

bool wantsChinese(const std::string& family)
{
    if (isLatinNamedChineseFamily(family))
        return true;
    for (char32_t c : decodeUtf8(family))
        if (isCJK(c))
            return true;
    return false;
}

FontFaceLocation match(const std::string& family, const char32_t* character)
{
    std::lock_guard<std::mutex> lock(lookupMutex());
    FcConfig* cfg = config();
    if (!cfg)
        return {};
    FcPattern* pattern = FcPatternCreate();
    if (!family.empty())
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    // Set before FcDefaultSubstitute, which would otherwise fill in the language from the locale.
    if (wantsChinese(family))
        FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("zh-cn"));
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcCharSet* charset = nullptr;
    if (character) {
        charset = FcCharSetCreate();
        FcCharSetAddChar(charset, *character);
        FcPatternAddCharSet(pattern, FC_CHARSET, charset);
    }
    // FcFontMatch expects both substitutions to have run on the pattern, configuration rules first
    // and defaults after.
    FcConfigSubstitute(cfg, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);

    FontFaceLocation found;
    FcResult result = FcResultNoMatch;
    FcPattern* best = FcFontMatch(cfg, pattern, &result);
    if (best) {
        FcChar8* file = nullptr;
        FcChar8* name = nullptr;
        int index = 0;
        FcCharSet* covered = nullptr;
        // fontconfig returns its nearest font even when that font lacks the character, so coverage
        // is checked here and a miss leaves the path empty.
        bool covers = !character || (FcPatternGetCharSet(best, FC_CHARSET, 0, &covered) == FcResultMatch &&
                                     FcCharSetHasChar(covered, *character));
        if (covers && FcPatternGetString(best, FC_FILE, 0, &file) == FcResultMatch) {
            // The strings belong to the matched pattern, so they are copied into found before it
            // is destroyed.
            found.path = reinterpret_cast<const char*>(file);
            if (FcPatternGetInteger(best, FC_INDEX, 0, &index) == FcResultMatch)
                found.index = index;
            if (FcPatternGetString(best, FC_FAMILY, 0, &name) == FcResultMatch)
                found.family = reinterpret_cast<const char*>(name);
        }
        FcPatternDestroy(best);
    }
    if (charset)
        FcCharSetDestroy(charset);
    FcPatternDestroy(pattern);
    return found;
}

} // namespace

FontFaceLocation FontLookup::findFamily(const std::string& family)
{
    return match(family, nullptr);
}

FontFaceLocation FontLookup::findForCharacter(const std::string& family, char32_t c)
{
    return match(family, &c);
}

} // namespace text
} // namespace cocos2d
