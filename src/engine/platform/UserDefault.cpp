/*
 * Keeps the program's small settings as text in a sorted map and mirrors that map to an XML file.
 * The first getInstance() reads the file; from then on getters look only at the map, converting
 * the text on each call. Setters turn their value into text and go through store(), which checks
 * the key, changes the map and rewrites the whole file. A failed write leaves the map ahead of the
 * file, and flush() tries again.
 */
#include "engine/platform/UserDefault.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <tinyxml2.h>
#include <unistd.h>

#include "engine/base/FiniteValue.h"
#include "engine/base/Log.h"
#include "engine/platform/LoggedFileWrite.h"
#include "engine/platform/FileUtils.h"

namespace cocos2d {

namespace {

const char* const kFileName = "UserDefault.xml";
const char* const kRootName = "userDefaultRoot";

UserDefault* s_userDefault = nullptr;

// Takes an unsigned char so that bytes of 0x80 and above, the parts of UTF-8 multi-byte
// characters, compare as large numbers; they are accepted without being decoded.
bool isNameStart(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}

// Keys become element names, so only XML names are kept: any other key
// would make a file that no longer parses.
bool isXmlName(const char* key)
{
    // An empty key fails here too, since its first byte is the terminator; the loop below can
    // therefore start at the second byte.
    if (!key || !isNameStart(static_cast<unsigned char>(key[0])))
        return false;
    for (const char* p = key + 1; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (!isNameStart(c) && !(c >= '0' && c <= '9') && c != '-' && c != '.')
            return false;
    }
    // XML reserves names with this prefix, so "xmlFoo" is refused although its characters are all
    // allowed.
    return std::strncmp(key, "xml", 3) != 0 && std::strncmp(key, "XML", 3) != 0;
}

std::string formatted(const char* format, double value)
{
    // The longest text the two formats give is about 24 characters, as in
    // -1.7976931348623157e+308, so 64 bytes never cut a number short.
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

UserDefault* UserDefault::getInstance()
{
    if (!s_userDefault) {
        s_userDefault = new UserDefault();
        s_userDefault->load();
    }
    return s_userDefault;
}

void UserDefault::destroyInstance()
{
    // Nothing is written here: values whose last write failed are lost unless flush() succeeded
    // first. Deleting null does nothing, so a call without an instance is harmless.
    delete s_userDefault;
    // With the pointer null again, the next getInstance() builds a new object and rereads the
    // file.
    s_userDefault = nullptr;
}

const std::string& UserDefault::getXMLFilePath()
{
    // One string is shared by all calls and assigned anew each time, so a returned reference shows
    // the latest path; load() takes a copy for its own use.
    static std::string path;
    path = FileUtils::getInstance()->getWritablePath() + kFileName;
    return path;
}

bool UserDefault::isXMLFileExist()
{
    return FileUtils::getInstance()->isFileExist(getXMLFilePath());
}

void UserDefault::load()
{
    const std::string path = getXMLFilePath();
    // No file is the normal state of a first start, so it is neither logged nor set aside.
    if (access(path.c_str(), F_OK) != 0)
        return;
    // Read as a regular file only: a pipe or a device by this name would
    // otherwise hold the start until something writes to it.
    const Data data = FileUtils::getInstance()->getDataFromFile(path);
    tinyxml2::XMLDocument document;
    // An unreadable file is given a parser error code so that it takes the same path as one that
    // does not parse.
    const tinyxml2::XMLError result =
        data.isNull() ? tinyxml2::XML_ERROR_FILE_READ_ERROR
                      : document.Parse(reinterpret_cast<const char*>(data.getBytes()),
                                       static_cast<size_t>(data.getSize()));
    const tinyxml2::XMLElement* root = result == tinyxml2::XML_SUCCESS ? document.RootElement() : nullptr;
    if (!root || std::strcmp(root->Name(), kRootName) != 0) {
        const std::string aside = path + ".damaged";
        // Renaming keeps the old bytes for recovery; left in place, they would be replaced by the
        // next save().
        if (std::rename(path.c_str(), aside.c_str()) == 0)
            log("UserDefault: %s could not be read; set aside as %s, starting afresh", path.c_str(), aside.c_str());
        else
            log("UserDefault: %s could not be read nor set aside (%s); starting afresh", path.c_str(),
                std::strerror(errno));
        return;
    }
    for (const tinyxml2::XMLElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
        // GetText() gives null for an element without text, which is how an empty string may come
        // back; a std::string must not be built from null. If a name occurs twice, the later
        // element wins.
        const char* text = e->GetText();
        _values[e->Name()] = text ? text : "";
    }
}

bool UserDefault::save()
{
    tinyxml2::XMLDocument document;
    document.InsertEndChild(document.NewDeclaration());
    tinyxml2::XMLElement* root = document.NewElement(kRootName);
    document.InsertEndChild(root);
    for (const auto& [key, text] : _values) {
        tinyxml2::XMLElement* e = document.NewElement(key.c_str());
        // The printer escapes markup characters, so a value such as "a<b" survives the round trip.
        e->SetText(text.c_str());
        root->InsertEndChild(e);
    }
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    // Set before the attempt, so that the early return on failure leaves it true for flush().
    _unsaved = true;
    // CStrSize() counts the terminating null, which must not end up in the file.
    if (!writeFileAtomically(getXMLFilePath(), printer.CStr(), static_cast<size_t>(printer.CStrSize() - 1)))
        return false;
    _unsaved = false;
    return true;
}

void UserDefault::flush()
{
    if (_unsaved)
        save();
}

const std::string* UserDefault::find(const char* key) const
{
    // Looking up null would build a std::string from it. The pointer returned otherwise aims into
    // the map and holds only until that entry is changed or erased.
    if (!key)
        return nullptr;
    const auto it = _values.find(key);
    return it == _values.end() ? nullptr : &it->second;
}

void UserDefault::store(const char* key, const std::string& text)
{
    if (!isXmlName(key)) {
        log("UserDefault: the key \"%s\" is no XML name; not stored", key ? key : "");
        return;
    }
    // The map changes before the write, so a getter sees the new value even when the disk refuses
    // it.
    _values[key] = text;
    save();
}

void UserDefault::deleteValueForKey(const char* key)
{
    // erase() returns how many entries went, so deleting an absent key does not rewrite the file.
    if (key && _values.erase(key) > 0)
        save();
}

bool UserDefault::getBoolForKey(const char* key)
{
    return getBoolForKey(key, false);
}

bool UserDefault::getBoolForKey(const char* key, bool defaultValue)
{
    const std::string* text = find(key);
    // Only the exact text "true" counts; a stored "1" reads as false, not as the default.
    return text ? *text == "true" : defaultValue;
}

int UserDefault::getIntegerForKey(const char* key)
{
    return getIntegerForKey(key, 0);
}

int UserDefault::getIntegerForKey(const char* key, int defaultValue)
{
    const std::string* text = find(key);
    // strtol stops at the first character that is no digit: "12abc" reads as 12, and "abc" as 0
    // rather than the default.
    return text ? static_cast<int>(std::strtol(text->c_str(), nullptr, 10)) : defaultValue;
}

float UserDefault::getFloatForKey(const char* key)
{
    return getFloatForKey(key, 0.0f);
}

// A stored "nan" or "inf" (a file written by hand or by an older version)
// reads as the default, as a missing key does: no number a setter refuses.
float UserDefault::getFloatForKey(const char* key, float defaultValue)
{
    const std::string* text = find(key);
    return text ? finiteOr(std::strtof(text->c_str(), nullptr), defaultValue) : defaultValue;
}

double UserDefault::getDoubleForKey(const char* key)
{
    return getDoubleForKey(key, 0.0);
}

double UserDefault::getDoubleForKey(const char* key, double defaultValue)
{
    const std::string* text = find(key);
    const double value = text ? std::strtod(text->c_str(), nullptr) : defaultValue;
    // The default is returned as given, even one that is not finite itself.
    return std::isfinite(value) ? value : defaultValue;
}

std::string UserDefault::getStringForKey(const char* key)
{
    return getStringForKey(key, std::string());
}

std::string UserDefault::getStringForKey(const char* key, const std::string& defaultValue)
{
    const std::string* text = find(key);
    return text ? *text : defaultValue;
}

void UserDefault::setBoolForKey(const char* key, bool value)
{
    store(key, value ? "true" : "false");
}

void UserDefault::setIntegerForKey(const char* key, int value)
{
    store(key, std::to_string(value));
}

// "nan" or "inf" in the file would read back as a number no setter takes.
void UserDefault::setFloatForKey(const char* key, float value)
{
    // Nine significant digits are enough for any float to read back unchanged; 0.1f is stored as
    // 0.100000001.
    if (acceptFinite("UserDefault setFloatForKey", {value}))
        store(key, formatted("%.9g", value));
}

void UserDefault::setDoubleForKey(const char* key, double value)
{
    // A double needs seventeen digits for the same exact return; 0.1 is stored as
    // 0.10000000000000001.
    if (acceptFinite("UserDefault setDoubleForKey", {value}))
        store(key, formatted("%.17g", value));
}

void UserDefault::setStringForKey(const char* key, const std::string& value)
{
    store(key, value);
}

} // namespace cocos2d
