#pragma once

#include <string>

#include "engine/base/FiniteValue.h"
#include "engine/base/Ref.h"
#include "engine/base/Value.h"
#include "engine/math/Vec2.h"

namespace cocos2d {

// A named group of map objects; each object is a value map of its
// attributes ("name", "type", "x", "y", "width", "height", ...) and its
// properties.
class TMXObjectGroup : public Ref
{
public:
    TMXObjectGroup() = default;

    const std::string& getGroupName() const { return _groupName; }
    void setGroupName(const std::string& name) { _groupName = name; }
    // A value of kind none when the group has no such property.
    Value getProperty(const std::string& propertyName) const;
    // A copy of the first object of that name; empty when none.
    ValueMap getObject(const std::string& objectName) const;

    const Vec2& getPositionOffset() const { return _positionOffset; }
    void setPositionOffset(const Vec2& offset)
    {
        if (acceptFinite("TMXObjectGroup setPositionOffset", {offset.x, offset.y}))
            _positionOffset = offset;
    }
    ValueMap& getProperties() { return _properties; }
    const ValueMap& getProperties() const { return _properties; }
    void setProperties(const ValueMap& properties) { _properties = properties; }
    ValueVector& getObjects() { return _objects; }
    const ValueVector& getObjects() const { return _objects; }
    void setObjects(const ValueVector& objects) { _objects = objects; }

protected:
    std::string _groupName;
    Vec2 _positionOffset;
    ValueMap _properties;
    ValueVector _objects;
};

} // namespace cocos2d
