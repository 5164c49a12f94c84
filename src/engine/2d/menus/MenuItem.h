#pragma once

#include <climits>
#include <cstdarg>
#include <functional>
#include <string>

#include "engine/2d/Node.h"
#include "engine/base/Vector.h"

namespace cocos2d {

class SpriteFrame;

using ccMenuCallback = std::function<void(Ref*)>;

// An item of a Menu: selected while a touch is on it, activated when the
// touch ends there. Activation calls the callback; disabled items are not
// hit by touches.
class MenuItem : public Node
{
public:
    static MenuItem* create();
    static MenuItem* create(const ccMenuCallback& callback);

    MenuItem();
    ~MenuItem() override;
    bool initWithCallback(const ccMenuCallback& callback);

    // The box in the parent's space.
    Rect rect() const;
    virtual void activate();
    virtual void selected() { _selected = true; }
    virtual void unselected() { _selected = false; }
    virtual bool isEnabled() const { return _enabled; }
    virtual void setEnabled(bool enabled) { _enabled = enabled; }
    virtual bool isSelected() const { return _selected; }
    void setCallback(const ccMenuCallback& callback) { _callback = callback; }
    std::string getDescription() const override;

protected:
    bool _selected = false;
    bool _enabled = true;
    ccMenuCallback _callback;
};

// An item showing any node as its label: it grows while selected and greys out when disabled.
class MenuItemLabel : public MenuItem
{
public:
    static MenuItemLabel* create(Node* label, const ccMenuCallback& callback);
    static MenuItemLabel* create(Node* label);

    ~MenuItemLabel() override;
    bool initWithLabel(Node* label, const ccMenuCallback& callback);

    // Held while it is the label, also once the game took it out of the item.
    Node* getLabel() const { return _label; }
    // The label becomes the only label child; the item takes its size. A node
    // with another parent (or one holding this item) is refused: the old label stays.
    void setLabel(Node* node);
    // New text for a Label or LabelAtlas label; the item takes its new size.
    void setString(const std::string& label);
    const Color3B& getDisabledColor() const { return _disabledColor; }
    void setDisabledColor(const Color3B& color) { _disabledColor = color; }

    void activate() override;
    void selected() override;
    void unselected() override;
    void setEnabled(bool enabled) override;

protected:
    static const unsigned int kZoomActionTag = 0xc0c05002;

    Color3B _colorBackup;
    Color3B _disabledColor = Color3B(126, 126, 126);
    Node* _label = nullptr; // retained; a child until the game takes it out
    float _originalScale = 1.0f;
};

// An item of three nodes: normal, selected and disabled; one is visible at a time.
class MenuItemSprite : public MenuItem
{
public:
    static MenuItemSprite* create(Node* normalSprite, Node* selectedSprite, Node* disabledSprite = nullptr);
    static MenuItemSprite* create(Node* normalSprite, Node* selectedSprite, const ccMenuCallback& callback);
    static MenuItemSprite* create(Node* normalSprite, Node* selectedSprite, Node* disabledSprite,
                                  const ccMenuCallback& callback);

    bool initWithNormalSprite(Node* normalSprite, Node* selectedSprite, Node* disabledSprite,
                              const ccMenuCallback& callback);
    ~MenuItemSprite() override;

    // Each image is held while it is one, also once the game took it out of the item.
    Node* getNormalImage() const { return _normalImage; }
    void setNormalImage(Node* image);
    Node* getSelectedImage() const { return _selectedImage; }
    void setSelectedImage(Node* image);
    Node* getDisabledImage() const { return _disabledImage; }
    void setDisabledImage(Node* image);

    void selected() override;
    void unselected() override;
    void setEnabled(bool enabled) override;

protected:
    enum
    {
        kNormalTag = 0x1,
        kSelectedTag = 0x2,
        kDisableTag = 0x3,
    };
    void replaceImage(Node*& slot, Node* image, int tag);
    virtual void updateImagesVisibility();

    Node* _normalImage = nullptr; // retained; children until the game takes them out
    Node* _selectedImage = nullptr;
    Node* _disabledImage = nullptr;
};

// A MenuItemSprite of sprites loaded from image files or named sprite frames.
class MenuItemImage : public MenuItemSprite
{
public:
    static MenuItemImage* create();
    static MenuItemImage* create(const std::string& normalImage, const std::string& selectedImage);
    static MenuItemImage* create(const std::string& normalImage, const std::string& selectedImage,
                                 const std::string& disabledImage);
    static MenuItemImage* create(const std::string& normalImage, const std::string& selectedImage,
                                 const ccMenuCallback& callback);
    static MenuItemImage* create(const std::string& normalImage, const std::string& selectedImage,
                                 const std::string& disabledImage, const ccMenuCallback& callback);

    bool init() override;
    // Empty names leave that image out; a file that cannot be loaded fails.
    bool initWithNormalImage(const std::string& normalImage, const std::string& selectedImage,
                             const std::string& disabledImage, const ccMenuCallback& callback);

    void setNormalSpriteFrame(SpriteFrame* frame);
    void setSelectedSpriteFrame(SpriteFrame* frame);
    void setDisabledSpriteFrame(SpriteFrame* frame);
};

// Cycles through its sub-items on activation; shows the selected one. It
// holds all of them: those not shown are cleaned with it. An item that is
// the toggle or holds it (an ancestor, say) is refused, with a line.
class MenuItemToggle : public MenuItem
{
public:
    ~MenuItemToggle() override;

    static MenuItemToggle* createWithCallback(const ccMenuCallback& callback, const Vector<MenuItem*>& menuItems);
    // The items end with a null pointer.
    static MenuItemToggle* createWithCallback(const ccMenuCallback& callback, MenuItem* item, ...);
    static MenuItemToggle* create();
    static MenuItemToggle* create(MenuItem* item);

    bool initWithCallback(const ccMenuCallback& callback, MenuItem* item, va_list args);
    bool initWithItem(MenuItem* item);

    void addSubItem(MenuItem* item);
    MenuItem* getSelectedItem() const;
    unsigned int getSelectedIndex() const { return _selectedIndex; }
    // An index past the items is ignored.
    void setSelectedIndex(unsigned int index);
    const Vector<MenuItem*>& getSubItems() const { return _subItems; }
    void setSubItems(const Vector<MenuItem*>& items);

    void activate() override;
    void selected() override;
    void unselected() override;
    void setEnabled(bool enabled) override;

protected:
    static const int kCurrentItem = 0xc0c05001;

    // The items not shown go to the cleanup walk after the children.
    Vector<Node*> cleanedChildren() const override;
    bool holdsOutsideTree(const Node* node) const override;
    // False, with a line, for an item this toggle cannot hold.
    bool canHold(MenuItem* item) const;

    unsigned int _selectedIndex = UINT_MAX;
    Vector<MenuItem*> _subItems;
};

} // namespace cocos2d
