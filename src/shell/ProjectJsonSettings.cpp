/*
 * Reads a project's JSON file and copies the members it recognises into the settings. readFile
 * finds and parses the text, then passes the two known sections to their readers, which fetch
 * values through a type-checking lookup. A member that is absent or of the wrong type leaves the
 * current value alone, so defaults and the results of earlier reads survive. A parse error changes
 * no setting and is kept as text with its position. The values handed between the helpers point
 * into the stored document, so they must not be kept past the next parse.
 */
#include "shell/ProjectJsonSettings.h"

#include <rapidjson/error/en.h>

#include <algorithm>

#include "engine/base/JsonDocument.h"
#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"

namespace {

// A member of the wanted type, or null: a wrong type counts as absent.
const rapidjson::Value* member(const rapidjson::Value& object, const char* name,
                               bool (rapidjson::Value::*isType)() const)
{
    // FindMember needs an object, so callers check IsObject before they pass a value in.
    const auto it = object.FindMember(name);
    if (it == object.MemberEnd() || !(it->value.*isType)())
        return nullptr;
    return &it->value;
}

// IsUint accepts whole numbers from 0 to 4294967295: -1, 960.5 and even 960.0 count as absent.
const rapidjson::Value* uintMember(const rapidjson::Value& object, const char* name)
{
    return member(object, name, &rapidjson::Value::IsUint);
}

std::string stringOf(const rapidjson::Value& value)
{
    return std::string(value.GetString(), value.GetStringLength());
}

void readPort(const rapidjson::Value& init, const char* name, int& port)
{
    if (const auto* value = uintMember(init, name))
    {
        // A zero leaves the port at its earlier value, just as a missing member does.
        if (value->GetUint() > 0)
            port = static_cast<int>(value->GetUint());
    }
}

// "<what> at line L, column C": where the parser stopped, as an editor counts.
std::string describeParseError(const std::string& text, const rapidjson::ParseResult& parsed)
{
    const size_t offset = std::min(parsed.Offset(), text.size());
    size_t line = 1;
    size_t lineStart = 0;
    for (size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            lineStart = i + 1;
        }
    }
    // Only the depth bound stops the parser early; RapidJSON's own text for
    // that blames a handler.
    std::string what = parsed.Code() == rapidjson::kParseErrorTermination
                           ? "nested too deeply (limit " + std::to_string(cocos2d::kMaxJsonDepth) + ")"
                           : rapidjson::GetParseError_En(parsed.Code());
    // The full stop goes so that the position can follow in the same sentence.
    if (!what.empty() && what.back() == '.')
        what.pop_back();
    return what + " at line " + std::to_string(line) +
           ", column " + std::to_string(offset - lineStart + 1);
}

} // namespace

ProjectJsonSettings* ProjectJsonSettings::getInstance()
{
    static ProjectJsonSettings* settings = [] {
        auto* created = new ProjectJsonSettings(); // lives as long as the process
        created->readFile("");
        return created;
    }();
    return settings;
}

void ProjectJsonSettings::readFile(const std::string& path)
{
    auto* fileUtils = cocos2d::FileUtils::getInstance();
    const std::string fullPath = path.empty() ? fileUtils->fullPathForFilename("config.json") : path;
    const std::string text = fileUtils->getStringFromFile(fullPath);
    // Cleared before the empty-text return, so a missing file does not report the failure of the
    // read before it.
    _readFailure.clear();
    if (text.empty())
        return;

    const rapidjson::ParseResult parsed = cocos2d::parseJson(_document, text);
    if (parsed.IsError())
    {
        _readFailure = describeParseError(text, parsed);
        // Compared before _failedPath is overwritten below. One path is remembered, so two broken
        // files read in turn are logged at each switch.
        if (fullPath != _failedPath)
            cocos2d::log("read json file %s failed because of %d", fullPath.c_str(), static_cast<int>(parsed.Code()));
        _failedPath = fullPath;
        return;
    }
    // A good parse forgets the failure, so the same file is logged again if it breaks later.
    _failedPath.clear();
    // A valid document such as [] ends here with no failure text, since member() needs an object.
    if (!_document.IsObject())
        return;
    if (const auto* init = member(_document, "init_cfg", &rapidjson::Value::IsObject))
        readInitConfig(*init);
    if (const auto* sizes = member(_document, "simulator_screen_size", &rapidjson::Value::IsArray))
        readScreenSizes(*sizes);
}

void ProjectJsonSettings::readInitConfig(const rapidjson::Value& init)
{
    const auto* width = uintMember(init, "width");
    const auto* height = uintMember(init, "height");
    // One side alone is ignored. A 640 by 960 entry is stored as 960 by 640; the orientation comes
    // from isLandscape instead.
    if (width && height)
    {
        const unsigned int w = width->GetUint();
        const unsigned int h = height->GetUint();
        _initViewSize = cocos2d::Size(static_cast<float>(std::max(w, h)), static_cast<float>(std::min(w, h)));
    }
    if (const auto* name = member(init, "name", &rapidjson::Value::IsString))
        _initViewName = stringOf(*name);
    if (const auto* landscape = member(init, "isLandscape", &rapidjson::Value::IsBool))
        _isLandscape = landscape->GetBool();
    if (const auto* entry = member(init, "entry", &rapidjson::Value::IsString))
        _entry = stringOf(*entry);
    readPort(init, "consolePort", _consolePort);
    readPort(init, "debugPort", _debugPort);
    readPort(init, "uploadPort", _uploadPort);
    if (const auto* top = member(init, "isWindowTop", &rapidjson::Value::IsBool))
        _isWindowTop = top->GetBool();
}

void ProjectJsonSettings::readScreenSizes(const rapidjson::Value& sizes)
{
    for (const auto& element : sizes.GetArray())
    {
        if (!element.IsObject())
            continue;
        const auto* title = member(element, "title", &rapidjson::Value::IsString);
        const auto* width = uintMember(element, "width");
        const auto* height = uintMember(element, "height");
        // An incomplete element is skipped without dropping its neighbours. Entries are appended
        // with no check for duplicates, so reading the same file twice lists its sizes twice.
        if (title && width && height)
        {
            _screenSizes.push_back({stringOf(*title),
                                    static_cast<int>(width->GetUint()), static_cast<int>(height->GetUint())});
        }
    }
}
