/*
 * Makes a button that takes presses only inside its visible rectangle and can take its title from,
 * and hand a placeholder image to, another engine button.
 */
#include "gestures/tableview/ButtonItem.h"

#include "engine/base/Touch.h"

const char* const ButtonItem::kPlaceholderImage = "Res/image/placeholder.png";

ButtonItem* ButtonItem::create(const std::string& normalImage, const std::string& selectedImage,
                               const std::string& disableImage, TextureResType texType)
{
    auto* button = new ButtonItem();
    return cocos2d::autoreleaseIfInitialised(button, button->init(normalImage, selectedImage, disableImage, texType));
}

void ButtonItem::SetAllProproty(cocos2d::ui::Button* other)
{
    if (!other)
        return;
    setTitleColor(other->getTitleColor());
    const cocos2d::Size& size = other->getContentSize();
    // The point is in the other's own coordinates: a 200 by 80 button gives (100, 40).
    setPosition(cocos2d::Vec2(size.width * 0.5f, size.height * 0.5f));
    setTitleText(other->getTitleText());
    setTitleFontSize(other->getTitleFontSize());
    setTitleColor(other->getTitleColor());
}

void ButtonItem::copySpecialProperties(cocos2d::ui::Button* model)
{
    if (!model)
        return;
    cocos2d::ui::Button::copySpecialProperties(model);
    model->loadTextures(kPlaceholderImage, kPlaceholderImage, "", TextureResType::LOCAL);
}

bool ButtonItem::onTouchBegan(cocos2d::Touch* touch, cocos2d::Event* event)
{
    // The rectangle is tested first, so a touch outside it never reaches the engine's handler and
    // cannot put the button into its pressed state.
    return m_visibleRect.containsPoint(touch->getLocation()) && cocos2d::ui::Button::onTouchBegan(touch, event);
}
