#include "engine/ui/UILayout.h"

namespace cocos2d {
namespace ui {

Layout* Layout::create()
{
    auto* layout = new Layout();
    return autoreleaseIfInitialised(layout, layout->init());
}

Ref* Layout::createInstance()
{
    return create();
}

Layout::Layout() = default;

Layout::~Layout() = default;

bool Layout::init()
{
    if (!Widget::init())
        return false;
    ignoreContentAdaptWithSize(false);
    setContentSize(Size());
    setAnchorPoint(Vec2(0.0f, 0.0f));
    return true;
}

std::string Layout::getDescription() const
{
    return "Layout";
}

void Layout::setLayoutType(Type type)
{
    _layoutType = type;
    requestDoLayout();
}

void Layout::doLayout()
{
    _doLayoutDirty = false;
}

void Layout::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (!isVisible())
        return;
    if (_doLayoutDirty)
        doLayout();
    Widget::visit(renderer, parentTransform, parentFlags);
}

Widget* Layout::createCloneInstance()
{
    return Layout::create();
}

void Layout::copySpecialProperties(Widget* model)
{
    auto* layout = dynamic_cast<Layout*>(model);
    if (!layout)
        return;
    _layoutType = layout->_layoutType;
    _clippingEnabled = layout->_clippingEnabled;
    _colorType = layout->_colorType;
    _backGroundColor = layout->_backGroundColor;
    _backGroundColorOpacity = layout->_backGroundColorOpacity;
    requestDoLayout();
}

} // namespace ui
} // namespace cocos2d
