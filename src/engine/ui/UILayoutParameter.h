/*
 * Describes, apart from the widget itself, how a layout should place one child. The base class
 * holds the margin and a type tag, and the subclasses add a gravity or an alignment with names.
 * Each subclass sets the tag in its constructor, so code can tell the kind through getLayoutType
 * without a cast. The objects are reference counted, and the create functions and clone return
 * them autoreleased.
 */
#pragma once

#include <string>

#include "engine/base/FiniteValue.h"
#include "engine/base/Ref.h"

namespace cocos2d {
namespace ui {

// Space kept free around a widget inside its layout.
struct Margin
{
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;

    Margin() = default;
    Margin(float l, float t, float r, float b) : left(l), top(t), right(r), bottom(b) {}
    // Compares exactly, without a tolerance, so margins that differ by a rounding error are
    // unequal.
    bool equals(const Margin& other) const
    {
        return left == other.left && top == other.top && right == other.right && bottom == other.bottom;
    }
    // A shared margin with all sides at 0, from the field defaults.
    static const Margin ZERO;
};

// How a layout places one child: its margin, and per layout kind the
// gravity or the relative alignment.
class LayoutParameter : public Ref
{
public:
    enum class Type
    {
        NONE = 0,
        LINEAR,
        RELATIVE
    };

    static LayoutParameter* create();

    LayoutParameter() = default;

    // The four sides are checked together: one that is not finite leaves the whole old margin in
    // place.
    void setMargin(const Margin& margin)
    {
        if (cocos2d::acceptFinite("LayoutParameter setMargin", {margin.left, margin.top, margin.right, margin.bottom}))
            _margin = margin;
    }
    const Margin& getMargin() const { return _margin; }
    Type getLayoutType() const { return _layoutParameterType; }

    // Gives a separate object of the same kind; later changes to one do not reach the other.
    LayoutParameter* clone();
    // Supplies an object with default values; clone does the copying afterwards.
    virtual LayoutParameter* createCloneInstance();
    // Copies values but not the type tag, which belongs to the object's class. A null model
    // changes nothing and is logged.
    virtual void copyProperties(LayoutParameter* model);

protected:
    Margin _margin;
    // Has no setter: it is fixed by the constructor and must match the class, since readers may
    // cast by it.
    Type _layoutParameterType = Type::NONE;
};

class LinearLayoutParameter : public LayoutParameter
{
public:
    // One value holds either a horizontal or a vertical choice, so the two cannot be combined.
    enum class LinearGravity
    {
        NONE,
        LEFT,
        TOP,
        RIGHT,
        BOTTOM,
        CENTER_VERTICAL,
        CENTER_HORIZONTAL
    };

    static LinearLayoutParameter* create();

    LinearLayoutParameter() { _layoutParameterType = Type::LINEAR; }

    void setGravity(LinearGravity gravity) { _linearGravity = gravity; }
    LinearGravity getGravity() const { return _linearGravity; }

    LayoutParameter* createCloneInstance() override;
    void copyProperties(LayoutParameter* model) override;

protected:
    LinearGravity _linearGravity = LinearGravity::NONE;
};

class RelativeLayoutParameter : public LayoutParameter
{
public:
    // PARENT values refer to the layout's own rectangle, LOCATION values to another widget. In the
    // latter the first part names the side and the last part how the two line up.
    enum class RelativeAlign
    {
        NONE,
        PARENT_TOP_LEFT,
        PARENT_TOP_CENTER_HORIZONTAL,
        PARENT_TOP_RIGHT,
        PARENT_LEFT_CENTER_VERTICAL,
        CENTER_IN_PARENT,
        PARENT_RIGHT_CENTER_VERTICAL,
        PARENT_LEFT_BOTTOM,
        PARENT_BOTTOM_CENTER_HORIZONTAL,
        PARENT_RIGHT_BOTTOM,
        LOCATION_ABOVE_LEFTALIGN,
        LOCATION_ABOVE_CENTER,
        LOCATION_ABOVE_RIGHTALIGN,
        LOCATION_LEFT_OF_TOPALIGN,
        LOCATION_LEFT_OF_CENTER,
        LOCATION_LEFT_OF_BOTTOMALIGN,
        LOCATION_RIGHT_OF_TOPALIGN,
        LOCATION_RIGHT_OF_CENTER,
        LOCATION_RIGHT_OF_BOTTOMALIGN,
        LOCATION_BELOW_LEFTALIGN,
        LOCATION_BELOW_CENTER,
        LOCATION_BELOW_RIGHTALIGN
    };

    static RelativeLayoutParameter* create();

    RelativeLayoutParameter() { _layoutParameterType = Type::RELATIVE; }

    void setAlign(RelativeAlign align) { _relativeAlign = align; }
    RelativeAlign getAlign() const { return _relativeAlign; }
    // The name of the sibling to be placed against. It is stored as text and not checked here, so
    // it may be set before that sibling exists.
    void setRelativeToWidgetName(const std::string& name) { _relativeWidgetName = name; }
    const std::string& getRelativeToWidgetName() const { return _relativeWidgetName; }
    // The name this parameter's own widget goes by when siblings refer to it.
    void setRelativeName(const std::string& name) { _relativeLayoutName = name; }
    const std::string& getRelativeName() const { return _relativeLayoutName; }

    LayoutParameter* createCloneInstance() override;
    void copyProperties(LayoutParameter* model) override;

protected:
    RelativeAlign _relativeAlign = RelativeAlign::NONE;
    std::string _relativeWidgetName;
    std::string _relativeLayoutName;
};

} // namespace ui
} // namespace cocos2d
