/*
 * Answers lookups by name in one object group and hands results back by value, with an empty value
 * or map standing for not found.
 */
#include "engine/tilemap/TMXObjectGroup.h"

namespace cocos2d {

Value TMXObjectGroup::getProperty(const std::string& propertyName) const
{
    const auto it = _properties.find(propertyName);
    return it == _properties.end() ? Value() : it->second;
}

ValueMap TMXObjectGroup::getObject(const std::string& objectName) const
{
    for (const Value& object : _objects)
    {
        // An entry that is no map has no name to compare, so it is passed over.
        if (object.getType() != Value::Type::MAP)
            continue;
        const ValueMap& map = object.asValueMap();
        const auto it = map.find("name");
        if (it != map.end() && it->second.asString() == objectName)
            return map;
    }
    return ValueMap();
}

} // namespace cocos2d
