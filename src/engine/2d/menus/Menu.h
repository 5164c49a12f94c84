#pragma once

#include <cstdarg>

#include "engine/2d/Layer.h"
#include "engine/2d/menus/MenuItem.h"
#include "engine/base/Value.h"
#include "engine/base/Vector.h"

namespace cocos2d {

class Camera;

// A layer of MenuItems taking single touches through the event dispatcher:
// a touch that begins on an enabled, visible item selects it (and is
// swallowed), moving onto another item moves the selection, moving off
// unselects, and ending on the selected item activates it once.
class Menu : public Layer
{
public:
    enum class State
    {
        WAITING,
        TRACKING_TOUCH,
    };

    static constexpr float kDefaultPadding = 5.0f;
    static constexpr int kMenuHandlerPriority = -128;

    static Menu* create();
    // The items end with a null pointer.
    static Menu* create(MenuItem* item, ...);
    static Menu* createWithArray(const Vector<MenuItem*>& arrayOfItems);
    static Menu* createWithItem(MenuItem* item);
    static Menu* createWithItems(MenuItem* firstItem, va_list args);

    Menu();
    ~Menu() override;
    bool init() override;
    bool initWithArray(const Vector<MenuItem*>& arrayOfItems);

    void alignItemsVertically();
    void alignItemsVerticallyWithPadding(float padding);
    void alignItemsHorizontally();
    void alignItemsHorizontallyWithPadding(float padding);
    // Item counts per row, ending with 0.
    void alignItemsInColumns(int columns, ...);
    void alignItemsInColumns(int columns, va_list args);
    void alignItemsInColumnsWithArray(const ValueVector& rows);
    // Item counts per column, ending with 0.
    void alignItemsInRows(int rows, ...);
    void alignItemsInRows(int rows, va_list args);
    void alignItemsInRowsWithArray(const ValueVector& columns);

    virtual bool isEnabled() const { return _enabled; }
    virtual void setEnabled(bool value) { _enabled = value; }
    State getState() const { return _state; }
    MenuItem* getSelectedItem() const { return _selectedItem; }

    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;

    using Layer::addChild;
    void addChild(Node* child, int zOrder, int tag) override;
    void addChild(Node* child, int zOrder, const std::string& name) override;
    void removeChild(Node* child, bool cleanup) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    void onExit() override;
    void setOpacityModifyRGB(bool value) override;
    bool isOpacityModifyRGB() const override;
    std::string getDescription() const override;

protected:
    // The topmost enabled, visible item under the touch.
    virtual MenuItem* getItemForTouch(Touch* touch, const Camera* camera);
    void selectItem(MenuItem* item);
    // Holds the item while it is the selected one.
    void setSelectedItem(MenuItem* item);

    bool _enabled = false;
    State _state = State::WAITING;
    // Retained: a handler may take it out of the menu (and free it) while the touch goes on.
    MenuItem* _selectedItem = nullptr;
};

} // namespace cocos2d
