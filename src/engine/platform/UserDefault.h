#pragma once

#include <map>
#include <string>

namespace cocos2d {

// Small typed values under string keys, kept in "UserDefault.xml" under the
// writable path in the engine's XML form:
//
//   <?xml version="1.0" encoding="utf-8"?>
//   <userDefaultRoot><key>value</key>...</userDefaultRoot>
//
// Every set rewrites the file atomically (a temporary file, then a rename).
// A file that does not parse is set aside as "UserDefault.xml.damaged" with a
// log line and a fresh one is started. A key must be an XML name (a letter,
// '_' or ':' first; then letters, digits, '_', ':', '-', '.'); any other key
// is refused with a log line: its sets do nothing, its gets give the default.
class UserDefault
{
public:
    static UserDefault* getInstance();
    static void destroyInstance();
    static const std::string& getXMLFilePath();
    static bool isXMLFileExist();

    bool getBoolForKey(const char* key);
    bool getBoolForKey(const char* key, bool defaultValue);
    int getIntegerForKey(const char* key);
    int getIntegerForKey(const char* key, int defaultValue);
    float getFloatForKey(const char* key);
    float getFloatForKey(const char* key, float defaultValue);
    double getDoubleForKey(const char* key);
    double getDoubleForKey(const char* key, double defaultValue);
    std::string getStringForKey(const char* key);
    std::string getStringForKey(const char* key, const std::string& defaultValue);

    void setBoolForKey(const char* key, bool value);
    void setIntegerForKey(const char* key, int value);
    void setFloatForKey(const char* key, float value);
    void setDoubleForKey(const char* key, double value);
    void setStringForKey(const char* key, const std::string& value);
    void deleteValueForKey(const char* key);

    // Writes the values when a write has failed since (sets write at once).
    void flush();

    UserDefault(const UserDefault&) = delete;
    UserDefault& operator=(const UserDefault&) = delete;

private:
    UserDefault() = default;
    void load();
    bool save();
    const std::string* find(const char* key) const;
    void store(const char* key, const std::string& text);

    std::map<std::string, std::string> _values;
    bool _unsaved = false;
};

} // namespace cocos2d
