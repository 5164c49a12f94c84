/*
 * Loads the translation file into one JSON document and looks a text up in two steps, first by
 * language and then by key. A missing, empty or malformed file and an absent entry all end the
 * same way: the key comes back, so a title appears untranslated.
 */
#include "shell/LanguageTable.h"

#include "engine/base/JsonDocument.h"
#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"

LanguageTable* LanguageTable::getInstance()
{
    static LanguageTable* table = [] {
        auto* created = new LanguageTable(); // lives as long as the process
        created->load();
        return created;
    }();
    return table;
}

void LanguageTable::load()
{
    if (_loaded)
        return;
    // Set before the work, so a failed load is not tried again.
    _loaded = true;

    auto* fileUtils = cocos2d::FileUtils::getInstance();
    if (!fileUtils->isFileExist(_fileName))
    {
        cocos2d::log("[WARNING]:not find %s", _fileName.c_str());
        return;
    }
    const std::string text = fileUtils->getStringFromFile(fileUtils->fullPathForFilename(_fileName));
    if (text.empty())
        return;
    const rapidjson::ParseResult parsed = cocos2d::parseJson(_document, text);
    if (parsed.IsError())
    {
        cocos2d::log("[WARNING]:read json file %s failed because of %d", _fileName.c_str(),
                     static_cast<int>(parsed.Code()));
    }
}

std::string LanguageTable::translate(const std::string& language, const std::string& key) const
{
    // A document that was never filled is null, not an object, and stops here.
    if (_document.HasParseError() || !_document.IsObject())
        return key;
    const auto table = _document.FindMember(language.c_str());
    if (table == _document.MemberEnd() || !table->value.IsObject())
        return key;
    const auto text = table->value.FindMember(key.c_str());
    if (text == table->value.MemberEnd() || !text->value.IsString())
        return key;
    // Passing the length keeps text after an embedded zero character.
    return std::string(text->value.GetString(), text->value.GetStringLength());
}
