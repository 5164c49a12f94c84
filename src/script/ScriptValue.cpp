/*
 * Builds, copies and frees tagged values that own their payload. Factories start from the default
 * INT record and then set the kind together with its union member, so the two agree. Copying goes
 * through copyPayload, which allocates afresh, while moving takes the pointers and resets the
 * source to INT. The destructor and move assignment both end in releaseOwned, which picks what to
 * free from the kind alone, so a kind that disagrees with the payload would free the wrong thing.
 */
#include "script/ScriptValue.h"

#include "engine/base/Ref.h"

namespace cocos2d {

script_value::script_value() : _type(script_value_type::INT), _objectTypename(nullptr)
{
    _value.intValue = 0;
}

// Delegates to the default constructor first because copyPayload sets the type name for OBJECT
// alone; for other kinds it must already be null.
script_value::script_value(const script_value& other) : script_value()
{
    copyPayload(other);
}

script_value& script_value::operator=(const script_value& other)
{
    copyFrom(other);
    return *this;
}

script_value::script_value(script_value&& other) noexcept
    : _value(other._value), _type(other._type), _objectTypename(other._objectTypename)
{
    // Both records now hold the same pointers. Turning the source into INT 0 leaves its destructor
    // nothing to free, so the payload is deleted once.
    other._type = script_value_type::INT;
    other._value.intValue = 0;
    other._objectTypename = nullptr;
}

script_value& script_value::operator=(script_value&& other) noexcept
{
    // On a self-move, releaseOwned would free the payload before it is read back.
    if (&other != this) {
        releaseOwned();
        _value = other._value;
        _type = other._type;
        _objectTypename = other._objectTypename;
        other._type = script_value_type::INT;
        other._value.intValue = 0;
        other._objectTypename = nullptr;
    }
    return *this;
}

script_value::~script_value()
{
    releaseOwned();
}

script_value script_value::fromInt(int value)
{
    script_value record;
    record._type = script_value_type::INT;
    record._value.intValue = value;
    return record;
}

script_value script_value::fromFloat(float value)
{
    script_value record;
    record._type = script_value_type::FLOAT;
    record._value.floatValue = value;
    return record;
}

script_value script_value::fromBoolean(bool value)
{
    script_value record;
    record._type = script_value_type::BOOLEAN;
    record._value.booleanValue = value;
    return record;
}

script_value script_value::fromString(const std::string& text)
{
    script_value record;
    record._type = script_value_type::STRING;
    record._value.stringValue = new std::string(text);
    return record;
}

script_value script_value::fromString(const char* text)
{
    // Constructing a std::string from a null pointer is undefined, so null is replaced first.
    return fromString(std::string(text != nullptr ? text : ""));
}

script_value script_value::fromDict(const script_value_dict& dict)
{
    script_value record;
    record._type = script_value_type::DICT;
    record._value.dictValue = new script_value_dict(dict);
    return record;
}

script_value script_value::fromArray(const script_value_array& array)
{
    script_value record;
    record._type = script_value_type::ARRAY;
    record._value.arrayValue = new script_value_array(array);
    return record;
}

script_value script_value::fromObject(Ref* object, const char* luaTypeName)
{
    return fromObject(object, std::string(luaTypeName != nullptr ? luaTypeName : ""));
}

script_value script_value::fromObject(Ref* object, const std::string& luaTypeName)
{
    script_value record;
    record._type = script_value_type::OBJECT;
    record._value.objectValue = object;
    // This retain is paired with the release in releaseOwned. A null object still gives an OBJECT
    // record with its type name.
    if (object != nullptr)
        object->retain();
    record._objectTypename = new std::string(luaTypeName);
    return record;
}

void script_value::copyFrom(const script_value& other)
{
    // Copy first: `other` may be a part of this record's own map or list.
    if (&other != this)
        *this = script_value(other);
}

// Overwrites the fields without freeing them, so calling it on a record that owns something would
// leak.
void script_value::copyPayload(const script_value& other)
{
    _type = other._type;
    switch (other._type) {
    case script_value_type::STRING:
        _value.stringValue =
            other._value.stringValue ? new std::string(*other._value.stringValue) : nullptr;
        break;
    case script_value_type::DICT:
        // Copying the map runs the copy constructor for each nested value, so the whole tree is
        // duplicated.
        _value.dictValue =
            other._value.dictValue ? new script_value_dict(*other._value.dictValue) : nullptr;
        break;
    case script_value_type::ARRAY:
        _value.arrayValue =
            other._value.arrayValue ? new script_value_array(*other._value.arrayValue) : nullptr;
        break;
    case script_value_type::OBJECT:
        _value.objectValue = other._value.objectValue;
        // The object itself is shared, not cloned: two records of one object hold two retains.
        if (_value.objectValue != nullptr)
            _value.objectValue->retain();
        _objectTypename =
            other._objectTypename ? new std::string(*other._objectTypename) : nullptr;
        break;
    default:
        _value = other._value;
        break;
    }
}

void script_value::releaseOwned()
{
    switch (_type) {
    case script_value_type::STRING:
        delete _value.stringValue;
        break;
    case script_value_type::DICT:
        // Destroys the nested values too, each releasing what it owns.
        delete _value.dictValue;
        break;
    case script_value_type::ARRAY:
        delete _value.arrayValue;
        break;
    case script_value_type::OBJECT:
        if (_value.objectValue != nullptr)
            _value.objectValue->release();
        delete _objectTypename;
        break;
    default:
        break;
    }
    // Back to INT 0, so a second call frees nothing.
    _type = script_value_type::INT;
    _value.intValue = 0;
    _objectTypename = nullptr;
}

} // namespace cocos2d
