#pragma once

#include "engine/base/FiniteValue.h"
#include "engine/ui/UIButton.h"

#include <string>

// The engine's button with a visible rectangle: it accepts a touch only
// inside that rectangle (GL coordinates, as Touch::getLocation gives). It can
// also take on the look of another button.
class ButtonItem : public cocos2d::ui::Button
{
public:
    static ButtonItem* create(const std::string& normalImage, const std::string& selectedImage,
                              const std::string& disableImage, TextureResType texType);

    void SetVisibleRect(const cocos2d::Rect& rect)
    {
        if (cocos2d::acceptFinite("ButtonItem SetVisibleRect",
                                  {rect.origin.x, rect.origin.y, rect.size.width, rect.size.height}))
            m_visibleRect = rect;
    }
    const cocos2d::Rect& GetVisibleRect() const { return m_visibleRect; }

    // Copies the other button's title colour, centres this button on the
    // other's content size, then copies title text, font size and the title
    // colour again. A null button changes nothing.
    void SetAllProproty(cocos2d::ui::Button* other);
    // Takes the model's special properties (the engine's button copy), then
    // makes the model show the placeholder image. Not the engine's virtual
    // copy: cloning never calls it. A null model changes nothing.
    void copySpecialProperties(cocos2d::ui::Button* model);

    bool onTouchBegan(cocos2d::Touch* touch, cocos2d::Event* event) override;

    static const char* const kPlaceholderImage;

private:
    cocos2d::Rect m_visibleRect;
};
