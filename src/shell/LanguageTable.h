#pragma once

#include <string>

#include <rapidjson/document.h>

// Translations of the menu titles from the JSON file "lang", found through the
// engine's search paths and read once per process. The file maps a language
// code to an object that maps each English text to its translation.
class LanguageTable
{
public:
    // The process-wide table; the first call loads the file.
    static LanguageTable* getInstance();

    // An empty table that has not looked for its file yet.
    LanguageTable() = default;

    // Looks for the file and parses it; only the first call does anything.
    void load();
    // The translation of `key` for `language`, or `key` itself.
    std::string translate(const std::string& language, const std::string& key) const;

private:
    bool _loaded = false;
    std::string _fileName = "lang";
    rapidjson::Document _document;
};
