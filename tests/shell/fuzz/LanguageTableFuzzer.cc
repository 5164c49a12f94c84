// The "lang" file on untrusted bytes: it is read without a crash, and every
// text it holds for a language is the translation looked up for it (the
// first of duplicate names counts); anything else translates to itself.
#include <cstdint>
#include <set>
#include <string>

#include "engine/base/JsonDocument.h"
#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"
#include "shell/LanguageTable.h"
#include "support/fuzz/FuzzSupport.h"

namespace {

std::string Name(const rapidjson::Value& value)
{
    return std::string(value.GetString(), value.GetStringLength());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        cocos2d::setLogSink([](const std::string&) {}); // a broken file is logged every time
        cocos2d::FileUtils::getInstance()->setSearchPaths({fuzz_support::ScratchFolder()});
        return true;
    }();
    (void)ready;
    fuzz_support::WriteInput("lang", data, size);
    LanguageTable table;
    table.load();
    if (table.translate("no such language", "View") != "View")
        fuzz_support::Fail("a language the file lacks translated a text");

    rapidjson::Document document;
    if (cocos2d::parseJson(document, std::string(reinterpret_cast<const char*>(data), size)).IsError() ||
        !document.IsObject())
        return 0;
    std::set<std::string> languages;
    for (const auto& language : document.GetObject()) {
        const std::string code = Name(language.name);
        // Lookups take names up to a zero byte; the first of duplicates counts.
        if (code.find('\0') != std::string::npos || !languages.insert(code).second)
            continue;
        if (!language.value.IsObject()) {
            if (table.translate(code, "View") != "View")
                fuzz_support::Fail("a language that is not a table translated a text");
            continue;
        }
        std::set<std::string> keys;
        for (const auto& entry : language.value.GetObject()) {
            const std::string key = Name(entry.name);
            if (key.find('\0') != std::string::npos || !keys.insert(key).second)
                continue;
            const std::string expected = entry.value.IsString() ? Name(entry.value) : key;
            if (table.translate(code, key) != expected)
                fuzz_support::Fail("a text translated otherwise than the file says");
        }
    }
    return 0;
}
