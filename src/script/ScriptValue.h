#pragma once

#include <list>
#include <map>
#include <string>

namespace cocos2d {

class Ref;
struct script_value;

// Ordered by the byte order of the keys (std::string compares as unsigned bytes).
using script_value_dict = std::map<std::string, script_value>;
using script_value_array = std::list<script_value>;

enum class script_value_type : int {
    INT = 0,
    FLOAT = 1,
    BOOLEAN = 2,
    STRING = 3,
    DICT = 4,
    ARRAY = 5,
    OBJECT = 6,
};

// A value that native code assembles for Lua and the Lua stack pushes.
// Every record owns what its kind says (string, map, list, or one retain of
// an object plus its Lua type name); copies are deep.
struct script_value {
    union Payload {
        int intValue;
        float floatValue;
        bool booleanValue;
        std::string* stringValue;
        script_value_dict* dictValue;
        script_value_array* arrayValue;
        Ref* objectValue;
    };

    script_value();
    script_value(const script_value& other);
    script_value& operator=(const script_value& other);
    script_value(script_value&& other) noexcept;
    script_value& operator=(script_value&& other) noexcept;
    ~script_value();

    static script_value fromInt(int value);
    static script_value fromFloat(float value);
    static script_value fromBoolean(bool value);
    static script_value fromString(const std::string& text);
    // A null text gives the empty string.
    static script_value fromString(const char* text);
    static script_value fromDict(const script_value_dict& dict);
    static script_value fromArray(const script_value_array& array);
    // Retains the object.
    static script_value fromObject(Ref* object, const char* luaTypeName);
    static script_value fromObject(Ref* object, const std::string& luaTypeName);

    void copyFrom(const script_value& other);

    script_value_type getType() const { return _type; }
    int intValue() const { return _value.intValue; }
    float floatValue() const { return _value.floatValue; }
    bool booleanValue() const { return _value.booleanValue; }
    const std::string& stringValue() const { return *_value.stringValue; }
    const script_value_dict& dictValue() const { return *_value.dictValue; }
    const script_value_array& arrayValue() const { return *_value.arrayValue; }
    Ref* objectValue() const { return _value.objectValue; }
    // Null for every kind but OBJECT.
    const std::string* objectTypename() const { return _objectTypename; }

private:
    // Deep copy of `other`'s kind and payload into this record, which owns nothing yet.
    void copyPayload(const script_value& other);
    void releaseOwned();

    Payload _value;
    script_value_type _type;
    std::string* _objectTypename;
};

} // namespace cocos2d

// The record is part of the script host's interface to every binding file.
using cocos2d::script_value;
using cocos2d::script_value_array;
using cocos2d::script_value_dict;
using cocos2d::script_value_type;
