// The menu and menu item bindings from Lua: class-wide font settings, the
// toggle's sub-items, the image items and the classes' base chains.

#include "engine/2d/labels/Label.h"
#include "engine/2d/menus/Menu.h"
#include "engine/2d/menus/MenuItem.h"
#include "engine/2d/menus/MenuItemFontItems.h"
#include "engine/2d/Sprite.h"
#include "SnippetTable.h"

using namespace cocos2d;

namespace bindingtest {
namespace {

// Shares two font items, a toggle, an image item and a menu with Lua, and keeps C++ pointers to
// the same objects. Each row is a snippet, its expected text and, where given, a check that looks
// at the object from C++. The rows of one test work on the same objects in order, so a later row
// may rely on what an earlier one set. The font name and size belong to the whole MenuItemFont
// class, so SetUp saves them and TearDown restores them.
class MenuBindingsTest : public SnippetTableTest
{
protected:
    void SetUp() override
    {
        SnippetTableTest::SetUp();
        // Read before any snippet can change them, so TearDown has the values from before the
        // test.
        fontName = MenuItemFont::getFontName();
        fontSize = MenuItemFont::getFontSize();
        first = share("first", MenuItemFont::create("one"), "cc.MenuItemFont");
        second = share("second", MenuItemFont::create("two"), "cc.MenuItemFont");
        // A fixed size, whatever font is in use, so that the rectangle expected in the toggle test
        // can be worked out.
        first->setContentSize(Size(10, 4));
        toggle = share("toggle", MenuItemToggle::create(), "cc.MenuItemToggle");
        image = share("image", MenuItemImage::create(), "cc.MenuItemImage");
        menu = share("menu", Menu::create(), "cc.Menu");
    }

    void TearDown() override
    {
        // Class-wide values outlive the test's objects; left changed, they would reach font items
        // made by later tests.
        MenuItemFont::setFontName(fontName);
        MenuItemFont::setFontSize(fontSize);
        SnippetTableTest::TearDown();
    }

    // The class-wide font as SetUp found it.
    std::string fontName;
    int fontSize = 0;
    MenuItemFont* first = nullptr;
    MenuItemFont* second = nullptr;
    MenuItemToggle* toggle = nullptr;
    MenuItemImage* image = nullptr;
    Menu* menu = nullptr;
};

TEST_F(MenuBindingsTest, FontItemsAndTheirClassWideFont)
{
    // With a dot instead of a colon, 'Serif' takes the place of the class table and the count
    // comes out as 0. A size of 18.7 is cut to 18, not rounded. Setting a longer string must also
    // resize the item to its label, which the check compares from C++.
    runRows({
        {"return cc.MenuItemFont.setFontName('Serif')",
         "error: cc.MenuItemFont:setFontName has wrong number of arguments: 0, was expecting 1\n "},
        {"return cc.MenuItemFont:setFontName('DejaVu Serif') == cc.MenuItemFont, cc.MenuItemFont:getFontName()",
         "true, \"DejaVu Serif\""},
        {"cc.MenuItemFont:setFontSize(18.7) return cc.MenuItemFont:getFontSize()", "18"},
        {"return cc.MenuItemFont:setFontSize('big')",
         "error: invalid arguments in function 'lua_cocos2dx_MenuItemFont_setFontSize'"},
        {"return cc.MenuItemFont:getFontName(1)",
         "error: cc.MenuItemFont:getFontName has wrong number of arguments: 1, was expecting 0\n "},
        {"first:setFontSizeObj(30) first:setFontNameObj('DejaVu Sans') return first:getFontSizeObj(), first:getFontNameObj()",
         "30, \"DejaVu Sans\""},
        {"first:setString('longer text') return first:getLabel():getString(), tolua.type(first:getLabel())",
         "\"longer text\", \"cc.Label\"",
         [&] { EXPECT_EQ(first->getContentSize(), first->getLabel()->getContentSize()); }},
        {"first:setDisabledColor({r = 1, g = 2, b = 3}) return first:getDisabledColor()", "{b=3,g=2,r=1}"},
        {"return tolua.type(cc.MenuItemAtlasFont), cc.MenuItemAtlasFont.setString ~= nil", "\"class cc.MenuItemAtlasFont\", true"},
    });
}

TEST_F(MenuBindingsTest, ToggleSubItemsAndItemStates)
{
    // The 7 is no menu item and is dropped, so the toggle holds first and second. Index 1 selects
    // second, and adding a third entry leaves that selection alone; activate then steps from 1 to
    // 2. The rectangle follows from the size 10 by 4 centred on (20, 30): x = 20 - 5 = 15 and y =
    // 30 - 2 = 28.
    runRows({
        {"return toggle:setSubItems({7, first, second}) == toggle", "true",
         [&] {
             ASSERT_EQ(toggle->getSubItems().size(), 2);
             EXPECT_EQ(toggle->getSubItems().at(0), first);
             EXPECT_EQ(toggle->getSubItems().at(1), second);
         }},
        {"return toggle:setSubItems('items')", "error: invalid arguments in function 'lua_cocos2dx_MenuItemToggle_setSubItems'"},
        {"toggle:setSelectedIndex(1) return toggle:getSelectedIndex(), toggle:getSelectedItem() == second", "1, true"},
        {"toggle:addSubItem(first) return toggle:getSelectedItem() == second", "true",
         [&] { EXPECT_EQ(toggle->getSubItems().size(), 3); }},
        {"toggle:activate() return toggle:getSelectedIndex()", "2"},
        {"first:setEnabled(false) local e = first:isEnabled() first:setEnabled(true) return e, first:isEnabled()",
         "false, true"},
        {"first:selected() local s = first:isSelected() first:unselected() return s, first:isSelected()", "true, false"},
        {"first:setPosition(20, 30) return first:rect()",
         "{height=4,width=10,x=15,y=28}"},
        {"return first:rect(1)", "error: cc.MenuItem:rect has wrong number of arguments: 1, was expecting 0 \n"},
    });
}

TEST_F(MenuBindingsTest, ImageItemsAndTheMenu)
{
    // The errors name the class that defines the method, so the image item's setNormalImage
    // reports MenuItemSprite. Passing nil clears the image and still returns the item, so the call
    // can be chained. The row of five members climbs the base chain up to retain. In the menu rows
    // the item added first ends up higher when stacked and further left when side by side; the
    // horizontal row uses the children added by the row before it.
    runRows({
        {"return image:setNormalImage('x')", "error: invalid arguments in function 'lua_cocos2dx_MenuItemSprite_setNormalImage'"},
        {"local s = cc.Sprite:create() image:setNormalImage(s) return image:getNormalImage() == s, image:getSelectedImage()",
         "true, nil"},
        {"return image:setNormalImage(nil):getNormalImage()", "nil"},
        {"return image.setNormalSpriteFrame ~= nil, image.setNormalImage ~= nil, image.activate ~= nil, "
         "image.addChild ~= nil, image.retain ~= nil",
         "true, true, true, true, true"},
        {"return image:setNormalSpriteFrame(cc.Node:create())",
         "error: invalid arguments in function 'lua_cocos2dx_MenuItemImage_setNormalSpriteFrame'"},
        {"menu:setEnabled(false) return menu:isEnabled(), tolua.type(menu)", "false, \"cc.Menu\""},
        {"menu:addChild(first) menu:addChild(second) return menu:alignItemsVerticallyWithPadding(5) == menu", "true",
         [&] { EXPECT_GT(first->getPositionY(), second->getPositionY()); }},
        {"menu:alignItemsHorizontally() return first:getPositionY() == second:getPositionY()", "true",
         [&] { EXPECT_LT(first->getPositionX(), second->getPositionX()); }},
        {"return menu:alignItemsHorizontallyWithPadding()",
         "error: cc.Menu:alignItemsHorizontallyWithPadding has wrong number of arguments: 0, was expecting 1 \n"},
    });
}

} // namespace
} // namespace bindingtest
