/*
 * Creates and copies layout parameters. clone asks the virtual createCloneInstance for an empty
 * object of the right class and then fills it through the virtual copyProperties, so a new
 * subclass must override both for its own fields to survive.
 */
#include "engine/ui/UILayoutParameter.h"

#include "engine/base/Log.h"

namespace cocos2d {
namespace ui {

const Margin Margin::ZERO;

namespace {

// The object goes back autoreleased, so a caller that wants to keep it must retain it.
template <class T>
T* createParameter()
{
    auto* parameter = new T();
    parameter->autorelease();
    return parameter;
}

} // namespace

LayoutParameter* LayoutParameter::create()
{
    return createParameter<LayoutParameter>();
}

LayoutParameter* LayoutParameter::clone()
{
    LayoutParameter* copy = createCloneInstance();
    copy->copyProperties(this);
    return copy;
}

LayoutParameter* LayoutParameter::createCloneInstance()
{
    return create();
}

void LayoutParameter::copyProperties(LayoutParameter* model)
{
    if (!model) {
        log("-----LayoutParameter copyProperties: no parameter to copy; nothing changes-----");
        return;
    }
    _margin = model->_margin;
}

LinearLayoutParameter* LinearLayoutParameter::create()
{
    return createParameter<LinearLayoutParameter>();
}

LayoutParameter* LinearLayoutParameter::createCloneInstance()
{
    return create();
}

void LinearLayoutParameter::copyProperties(LayoutParameter* model)
{
    LayoutParameter::copyProperties(model);
    // The cast fails for null and for other kinds of parameter; then the gravity stays, though a
    // margin from another kind has been copied.
    if (auto* linear = dynamic_cast<LinearLayoutParameter*>(model))
        _linearGravity = linear->_linearGravity;
}

RelativeLayoutParameter* RelativeLayoutParameter::create()
{
    return createParameter<RelativeLayoutParameter>();
}

LayoutParameter* RelativeLayoutParameter::createCloneInstance()
{
    return create();
}

void RelativeLayoutParameter::copyProperties(LayoutParameter* model)
{
    LayoutParameter::copyProperties(model);
    // A parameter of another kind passes on its margin alone.
    if (auto* relative = dynamic_cast<RelativeLayoutParameter*>(model)) {
        _relativeAlign = relative->_relativeAlign;
        _relativeWidgetName = relative->_relativeWidgetName;
        _relativeLayoutName = relative->_relativeLayoutName;
    }
}

} // namespace ui
} // namespace cocos2d
