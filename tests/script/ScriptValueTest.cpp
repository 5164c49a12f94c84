/*
 * Checks how script_value owns what it stores, using an object's reference count for object
 * records and later changes to the source for dicts. The first test depends on its nested scopes:
 * each closing brace destroys records, and the next count shows what they gave back. The second
 * covers null input, self-assignment and changes of kind.
 */
#include <gtest/gtest.h>

#include "engine/base/Ref.h"
#include "script/ScriptValue.h"

namespace {

class Counted : public cocos2d::Ref
{
public:
    Counted() = default;
};

TEST(ScriptValueTest, ObjectRecordsHoldOneReferenceEach)
{
    Counted object;
    {
        script_value first = script_value::fromObject(&object, "cc.Ref");
        EXPECT_EQ(object.getReferenceCount(), 2u);
        {
            script_value copy = first;
            EXPECT_EQ(object.getReferenceCount(), 3u);
            EXPECT_EQ(*copy.objectTypename(), "cc.Ref");
            EXPECT_NE(copy.objectTypename(), first.objectTypename()) << "the name is copied";
        }
        EXPECT_EQ(object.getReferenceCount(), 2u);
        script_value_array list;
        list.push_back(first);
        script_value_dict dict;
        dict["list"] = script_value::fromArray(list);
        // One reference from creation, one in first, one in the list element and one in the dict's
        // copy of the list make 4.
        EXPECT_EQ(object.getReferenceCount(), 4u) << "list element and its deep copy in the dict";
    }
    EXPECT_EQ(object.getReferenceCount(), 1u);
}

TEST(ScriptValueTest, KindsAndDeepCopies)
{
    EXPECT_EQ(script_value::fromInt(-4).intValue(), -4);
    EXPECT_EQ(script_value::fromFloat(0.5f).floatValue(), 0.5f);
    EXPECT_TRUE(script_value::fromBoolean(true).booleanValue());
    EXPECT_EQ(script_value::fromString(static_cast<const char*>(nullptr)).getType(),
              script_value_type::STRING);
    EXPECT_EQ(script_value::fromString(static_cast<const char*>(nullptr)).stringValue(), "");
    // A null object with an empty name still has a name to point to, unlike the int record at the
    // end, which returns null.
    EXPECT_EQ(script_value::fromObject(nullptr, "").objectTypename()->size(), 0u);

    script_value_dict inner;
    inner["b"] = script_value::fromString("text");
    script_value outer = script_value::fromDict(inner);
    // Changing the source after fromDict must not reach outer, which has its own copy.
    inner["b"] = script_value::fromInt(1);
    EXPECT_EQ(outer.dictValue().at("b").stringValue(), "text");

    script_value assigned;
    assigned = outer;
    // Self-assignment must not free the dict before copying it.
    assigned = assigned;
    EXPECT_EQ(assigned.dictValue().at("b").stringValue(), "text");
    EXPECT_NE(&assigned.dictValue(), &outer.dictValue());
    // A record assigned a part of itself copies the part before letting go.
    assigned = assigned.dictValue().at("b");
    EXPECT_EQ(assigned.stringValue(), "text");
    script_value nested = script_value::fromDict(outer.dictValue());
    nested.copyFrom(nested.dictValue().at("b"));
    EXPECT_EQ(nested.stringValue(), "text");
    assigned = script_value::fromInt(3);
    EXPECT_EQ(assigned.getType(), script_value_type::INT);
    EXPECT_EQ(assigned.objectTypename(), nullptr);
}

} // namespace
