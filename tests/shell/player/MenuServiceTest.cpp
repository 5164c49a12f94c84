/*
 * Checks the player's menu service against MenuModel, an in-memory menu backend that can be told
 * to fail a call. Items are added and removed through the service, and each test then compares two
 * views of the result: the service's own tree of items (ids, orders, flags) and the entries the
 * backend holds for the window. Command ids come from a counter shared by all services in the
 * process, so the fixture resets it before each test and the expected numbers depend on the order
 * of the adds. The failure tests arm the backend just before the call they mean to break.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/base/AutoreleasePool.h"
#include "shell/player/MenuModel.h"
#include "shell/player/PlayerMenuServiceWin.h"
#include "shell/player/PlayerWin.h"

using player::MenuItemInfo;
using player::MenuModel;
using player::PlayerMenuItem;
using player::PlayerMenuItemWin;
using player::PlayerMenuServiceWin;

namespace {

// Gives each test a fresh backend, a window with a system menu and a service on it, plus helpers
// that read the item tree and the backend's entries separately, so that a test can catch the two
// drifting apart.
class MenuServiceTest : public testing::Test
{
protected:
    // The counter is static and would carry over from earlier tests. 0x1000 is 4096, and the
    // counter steps before it is handed out, so the first item gets 4097.
    MenuServiceTest() { PlayerMenuServiceWin::setLastCommandId(0x1000); }

    PlayerMenuItemWin* add(const std::string& id, const std::string& title, const std::string& parent = "",
                           int order = 9999)
    {
        // A refused item comes back as null, which the cast keeps, so tests can compare the result
        // with nullptr.
        return static_cast<PlayerMenuItemWin*>(service->addItem(id, title, parent, order));
    }
    PlayerMenuItemWin* item(const std::string& id) { return static_cast<PlayerMenuItemWin*>(service->getItem(id)); }

    // The texts of a menu's entries, in menu order.
    std::vector<std::string> texts(player::MenuHandle menu) const
    {
        std::vector<std::string> result;
        // The result of entries() is dereferenced unchecked, so the handle must name a live menu.
        for (const auto& entry : *model.entries(menu))
            result.push_back(entry.text);
        return result;
    }
    std::vector<std::string> childIds(const PlayerMenuItemWin& parent) const
    {
        std::vector<std::string> result;
        for (const auto* child : parent.getChildren())
            result.push_back(child->getMenuId());
        return result;
    }
    std::vector<int> childOrders(const PlayerMenuItemWin& parent) const
    {
        std::vector<int> result;
        for (const auto* child : parent.getChildren())
            result.push_back(child->getOrder());
        return result;
    }
    const MenuModel::Entry& entryOf(const PlayerMenuItemWin* menuItem) const
    {
        // The search starts at the root's menu and goes down into sub-menus, so items at any depth
        // are found. It goes by command id because titles change during the tests.
        const auto* entry = model.findEntry(service->getRoot().getMenuHandle(), menuItem->getCommandId());
        EXPECT_NE(entry, nullptr);
        return *entry;
    }

    // The backend outlives everything, as the process-wide one does; the pool
    // outlives the service, so the items it holds are released after it.
    MenuModel model;
    cocos2d::AutoreleasePool pool;
    player::WindowHandle window = model.createWindow(true);
    std::unique_ptr<PlayerMenuServiceWin> service = std::make_unique<PlayerMenuServiceWin>(window, model);
};

// What a system menu lists before the service adds anything. Tests put their own top-level titles
// in front of it to get the full expected list.
const std::vector<std::string> kSystemEntries = {"Restore", "Minimize", "Maximize", "",
                                                 "Close\tAlt+F4"};

} // namespace

// Exit's 4098 goes away together with File, yet the next item gets 4099: the counter only moves
// forward.
TEST_F(MenuServiceTest, CommandIdsStartAt4097AndAreNeverReused)
{
    auto* file = add("FILE_MENU", "File");
    EXPECT_EQ(file->getCommandId(), 4097);
    EXPECT_EQ(add("EXIT_MENU", "Exit", "FILE_MENU")->getCommandId(), 4098);
    EXPECT_TRUE(service->removeItem("FILE_MENU"));
    EXPECT_EQ(add("VIEW_MENU", "View")->getCommandId(), 4099);

    // A second service shares the counter.
    const auto otherWindow = model.createWindow(true);
    PlayerMenuServiceWin other(otherWindow, model);
    EXPECT_EQ(other.addItem("A", "a")->getMenuId(), "A");
    EXPECT_EQ(static_cast<PlayerMenuItemWin*>(other.getItem("A"))->getCommandId(), 4100);
}

// The counter has 16 bits, so 0xFFFF is followed by 0. That is also the root's id, but a lookup of
// 0 must give the item and not the root.
TEST_F(MenuServiceTest, CounterWrapsFrom0xFFFFToZero)
{
    PlayerMenuServiceWin::setLastCommandId(0xFFFE);
    EXPECT_EQ(add("A", "a")->getCommandId(), 0xFFFF);
    EXPECT_EQ(add("B", "b")->getCommandId(), 0);
    EXPECT_EQ(service->getItemByCommandId(0), item("B"));
}

// An empty id, an empty title and an id already in use are all turned down before the counter
// moves, so it still reads 4097 and View gets 4098. The item that already holds the id keeps its
// title.
TEST_F(MenuServiceTest, RefusedItemsConsumeNoCommandId)
{
    add("FILE_MENU", "File");
    EXPECT_EQ(service->addItem("", "Title"), nullptr);
    EXPECT_EQ(service->addItem("X", ""), nullptr);
    EXPECT_EQ(service->addItem("FILE_MENU", "Again"), nullptr);
    EXPECT_EQ(PlayerMenuServiceWin::lastCommandId(), 4097);
    EXPECT_EQ(add("VIEW_MENU", "View")->getCommandId(), 4098);
    EXPECT_EQ(item("FILE_MENU")->getTitle(), "File");
}

// Even the default order of 9999 puts an item after the service's earlier items only, not after
// the window's own entries: View follows File but stays ahead of Restore. No menu bar is made for
// such a window.
TEST_F(MenuServiceTest, TopLevelItemsGoIntoTheSystemMenuAheadOfItsOwnEntries)
{
    add("FILE_MENU", "File");
    add("VIEW_MENU", "View");
    EXPECT_EQ(service->getRoot().getMenuHandle(), model.systemMenu(window));
    EXPECT_EQ(model.menuBar(window), 0u);
    std::vector<std::string> expected = {"File", "View"};
    expected.insert(expected.end(), kSystemEntries.begin(), kSystemEntries.end());
    EXPECT_EQ(texts(model.systemMenu(window)), expected);
}

// With no system menu to use, the service makes a menu bar its root, and that bar holds nothing
// but the service's items.
TEST_F(MenuServiceTest, WindowWithoutSystemMenuGetsAMenuBar)
{
    const auto plainWindow = model.createWindow(false);
    PlayerMenuServiceWin bar(plainWindow, model);
    ASSERT_NE(model.menuBar(plainWindow), 0u);
    EXPECT_EQ(bar.getRoot().getMenuHandle(), model.menuBar(plainWindow));
    bar.addItem("FILE_MENU", "File");
    EXPECT_EQ(texts(model.menuBar(plainWindow)), (std::vector<std::string>{"File"}));
}

// A parent id that is not found is no error; the item lands at the top level. The root itself
// cannot be fetched by its id, so callers never get it as an ordinary item.
TEST_F(MenuServiceTest, UnknownOrRootParentMeansTheRoot)
{
    add("A", "a", "NO_SUCH_MENU");
    add("B", "b", PlayerMenuServiceWin::kRootMenuId);
    EXPECT_EQ(childIds(service->getRoot()), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(service->getItem(PlayerMenuServiceWin::kRootMenuId), nullptr);
}

// An order is a position among the siblings, held between 0 and their number. With X and Y
// present, -5 becomes 0 and 9999 becomes 2; afterwards the children are numbered 0, 1, 2 whatever
// was asked for.
TEST_F(MenuServiceTest, OrderIsClampedAndChildrenAreRenumbered)
{
    struct Case
    {
        int order;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {-5, {"NEW", "X", "Y"}}, {0, {"NEW", "X", "Y"}}, {1, {"X", "NEW", "Y"}},
        {2, {"X", "Y", "NEW"}},  {9999, {"X", "Y", "NEW"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.order);
        // Each case builds the parent again and removes it at the end, which also frees the ids X,
        // Y and NEW for the next case.
        add("P", "Parent");
        add("X", "x", "P");
        add("Y", "y", "P");
        ASSERT_NE(add("NEW", "new", "P", c.order), nullptr);
        const auto* parent = item("P");
        EXPECT_EQ(childIds(*parent), c.expected);
        EXPECT_EQ(childOrders(*parent), (std::vector<int>{0, 1, 2}));
        std::vector<std::string> titles;
        // The backend's entries must stand in the same sequence as the item tree, so the expected
        // titles are derived from the expected ids.
        for (const auto& id : c.expected)
            titles.push_back(item(id)->getTitle());
        EXPECT_EQ(texts(parent->getMenuHandle()), titles);
        ASSERT_TRUE(service->removeItem("P"));
    }
}

// An item has no sub-menu until its first child arrives. Once made, the sub-menu stays when the
// last child goes, and the next child is put under the same handle.
TEST_F(MenuServiceTest, FirstChildTurnsAnItemIntoAGroupForGood)
{
    auto* view = add("VIEW_MENU", "View");
    EXPECT_FALSE(view->isGroup());
    EXPECT_EQ(view->getMenuHandle(), 0u);
    add("REFRESH_MENU", "Refresh", "VIEW_MENU");
    EXPECT_TRUE(view->isGroup());
    const auto subMenu = view->getMenuHandle();
    ASSERT_NE(subMenu, 0u);
    EXPECT_EQ(entryOf(view).subMenu, subMenu);

    ASSERT_TRUE(service->removeItem("REFRESH_MENU"));
    EXPECT_TRUE(view->isGroup());
    EXPECT_EQ(view->getMenuHandle(), subMenu);
    add("ABOUT", "About", "VIEW_MENU");
    EXPECT_EQ(texts(subMenu), (std::vector<std::string>{"About"}));
}

// The title "-" is what makes a separator. It takes an id like any other item, here 4098 after
// View's 4097, and can be looked up and removed by it.
TEST_F(MenuServiceTest, SeparatorIsAnOrdinaryItemWithACommandId)
{
    add("VIEW_MENU", "View");
    auto* sep = add("DIRECTION_MENU_SEP", "-", "VIEW_MENU");
    ASSERT_NE(sep, nullptr);
    EXPECT_EQ(sep->getCommandId(), 4098);
    EXPECT_TRUE(entryOf(sep).isSeparator());
    EXPECT_EQ(service->getItemByCommandId(4098), sep);
    EXPECT_TRUE(service->removeItem("DIRECTION_MENU_SEP"));
    EXPECT_EQ(service->getItemByCommandId(4098), nullptr);
}

// Ids follow the order of the adds: View is 4097, Size 4098, its two entries 4099 and 4100, and
// Refresh 4101. These five must go, while Help with 4102 stays.
TEST_F(MenuServiceTest, RemovingAGroupRemovesEveryDescendant)
{
    add("VIEW_MENU", "View");
    add("SIZE", "Size", "VIEW_MENU");
    add("SIZE_0", "iPhone", "SIZE");
    add("SIZE_1", "iPad", "SIZE");
    add("REFRESH_MENU", "Refresh", "VIEW_MENU");
    add("HELP_MENU", "Help");
    const size_t menusBefore = model.liveMenuCount();
    const int drawsBefore = model.drawMenuBarCount(window);

    ASSERT_TRUE(service->removeItem("VIEW_MENU"));
    for (const char* id : {"VIEW_MENU", "SIZE", "SIZE_0", "SIZE_1", "REFRESH_MENU"})
        EXPECT_EQ(service->getItem(id), nullptr) << id;
    for (std::uint16_t commandId = 4097; commandId <= 4101; ++commandId)
        EXPECT_EQ(service->getItemByCommandId(commandId), nullptr) << commandId;
    EXPECT_EQ(model.liveMenuCount(), menusBefore - 2); // both sub-menus went with their entries
    EXPECT_EQ(model.drawMenuBarCount(window), drawsBefore + 5); // once per entry removed
    std::vector<std::string> expected = {"Help"};
    expected.insert(expected.end(), kSystemEntries.begin(), kSystemEntries.end());
    EXPECT_EQ(texts(model.systemMenu(window)), expected);
    // Help had order 1 behind View; the siblings that remain are renumbered after a removal.
    EXPECT_EQ(item("HELP_MENU")->getOrder(), 0);
    EXPECT_FALSE(service->removeItem("VIEW_MENU"));
}

// The service finds only items it added itself, so the window's own Close entry, though it sits in
// the same menu, is not found.
TEST_F(MenuServiceTest, LookupByCommandId)
{
    auto* file = add("FILE_MENU", "File");
    EXPECT_EQ(service->getItemByCommandId(file->getCommandId()), file);
    EXPECT_EQ(service->getItemByCommandId(MenuModel::kSysClose), nullptr);
    EXPECT_EQ(service->getItemByCommandId(0), nullptr); // the root's id
}

TEST_F(MenuServiceTest, ItemChangesReachTheEntry)
{
    add("VIEW_MENU", "View");
    auto* zoom = add("ZOOM", "Zoom Out", "VIEW_MENU");

    zoom->setTitle("Zoom");
    EXPECT_EQ(zoom->getTitle(), "Zoom");
    EXPECT_EQ(entryOf(zoom).text, "Zoom");
    // An empty title is refused and the old one stays.
    zoom->setTitle("");
    EXPECT_EQ(zoom->getTitle(), "Zoom");
    // Being a separator follows the current title, so it can be switched on and off again.
    zoom->setTitle("-");
    EXPECT_TRUE(entryOf(zoom).isSeparator());
    zoom->setTitle("Zoom");
    EXPECT_FALSE(entryOf(zoom).isSeparator());

    zoom->setChecked(true);
    EXPECT_TRUE(zoom->isChecked());
    EXPECT_EQ(entryOf(zoom).state, MenuItemInfo::kStateChecked);
    // Each change writes the whole state: disabling drops the check mark.
    zoom->setEnabled(false);
    EXPECT_EQ(entryOf(zoom).state, MenuItemInfo::kStateGrayed);
    EXPECT_TRUE(zoom->isChecked());
    // Checking a disabled entry shows the mark on an entry no longer grey.
    zoom->setChecked(true);
    EXPECT_EQ(entryOf(zoom).state, MenuItemInfo::kStateChecked);
    EXPECT_FALSE(zoom->isEnabled());

    // The shortcut is not stored: the getter still returns an empty text after the call.
    zoom->setShortcut("Ctrl+Z");
    EXPECT_EQ(zoom->getShortcut(), "");
}

// A top-level entry is active only when both its own flag and the menu-bar flag allow it. File is
// enabled while the bar is off, which is remembered but leaves the entry grey until the bar is on
// again.
TEST_F(MenuServiceTest, DisabledMenuBarKeepsTopLevelEntriesGrey)
{
    auto* file = add("FILE_MENU", "File");
    auto* help = add("HELP_MENU", "Help");
    auto* exit = add("EXIT_MENU", "Exit", "FILE_MENU");
    help->setChecked(true);

    service->setMenuBarEnabled(false);
    EXPECT_FALSE(service->isMenuBarEnabled());
    EXPECT_EQ(entryOf(file).state, MenuItemInfo::kStateGrayed);
    EXPECT_EQ(entryOf(help).state, MenuItemInfo::kStateGrayed);
    EXPECT_TRUE(exit->isMenuBarEnabled()); // deeper items are not touched

    file->setEnabled(true);
    EXPECT_TRUE(file->isEnabled());
    EXPECT_EQ(entryOf(file).state, MenuItemInfo::kStateGrayed);

    service->setMenuBarEnabled(true);
    EXPECT_EQ(entryOf(file).state, MenuItemInfo::kStateEnabled);
    EXPECT_EQ(entryOf(help).state, MenuItemInfo::kStateEnabled); // the check mark is not kept
    EXPECT_TRUE(help->isChecked());
}

// Adding a first child makes the parent's sub-menu and then ties it to the parent's entry. Here
// the second step fails: View keeps its new handle and counts as a group, its entry has no
// sub-menu, and the child is refused before it takes an id.
TEST_F(MenuServiceTest, FailedAttachOfASubMenuRefusesTheChild)
{
    auto* view = add("VIEW_MENU", "View");
    model.failCall(MenuModel::Call::SetItemInfo);
    EXPECT_EQ(add("REFRESH_MENU", "Refresh", "VIEW_MENU"), nullptr);
    EXPECT_EQ(PlayerMenuServiceWin::lastCommandId(), 4097);
    EXPECT_TRUE(view->isGroup());
    EXPECT_NE(view->getMenuHandle(), 0u);
    EXPECT_EQ(entryOf(view).subMenu, 0u);
    EXPECT_EQ(service->getItem("REFRESH_MENU"), nullptr);
}

// The insert comes after the id is taken, so 4098 is spent and the second try gets 4099. File's
// child list and reference count are as before, so nothing half made is left holding on to it.
TEST_F(MenuServiceTest, FailedInsertConsumesTheIdAndLeavesNoTrace)
{
    auto* file = add("FILE_MENU", "File");
    const unsigned int fileRefs = file->getReferenceCount();
    model.failCall(MenuModel::Call::InsertItem);
    EXPECT_EQ(add("EXIT_MENU", "Exit", "FILE_MENU"), nullptr);
    EXPECT_EQ(PlayerMenuServiceWin::lastCommandId(), 4098);
    EXPECT_EQ(service->getItem("EXIT_MENU"), nullptr);
    EXPECT_EQ(service->getItemByCommandId(4098), nullptr);
    EXPECT_TRUE(file->getChildren().empty());
    EXPECT_EQ(file->getReferenceCount(), fileRefs);
    EXPECT_EQ(add("EXIT_MENU", "Exit", "FILE_MENU")->getCommandId(), 4099);
}

// Removal goes children first, in order, and stops at the first failure without putting back what
// is already gone.
TEST_F(MenuServiceTest, FailedDeleteStopsTheRemovalWhereItFailed)
{
    add("VIEW_MENU", "View");
    add("A", "a", "VIEW_MENU");
    add("B", "b", "VIEW_MENU");
    // The 1 lets one delete through before the failure: A goes, B's delete fails, and View's own
    // is never reached.
    model.failCall(MenuModel::Call::DeleteItem, 1);
    EXPECT_FALSE(service->removeItem("VIEW_MENU"));
    EXPECT_EQ(service->getItem("A"), nullptr);
    EXPECT_NE(service->getItem("B"), nullptr);
    EXPECT_NE(service->getItem("VIEW_MENU"), nullptr);
    EXPECT_EQ(childIds(*item("VIEW_MENU")), (std::vector<std::string>{"B"}));

    // Without a count the very next delete fails. The failure is used up by that one call, so
    // removing View afterwards succeeds.
    model.failCall(MenuModel::Call::DeleteItem);
    EXPECT_FALSE(service->removeItem("B"));
    EXPECT_NE(service->getItem("B"), nullptr);
    EXPECT_TRUE(service->removeItem("VIEW_MENU"));
}

TEST_F(MenuServiceTest, FailedItemChangesKeepTheStoredFields)
{
    auto* file = add("FILE_MENU", "File");
    // The plus sign turns each lambda into a plain function pointer; the lambdas need one common
    // type to stand in the same list. The failure is armed anew in each round because it covers a
    // single call.
    for (auto change : {+[](PlayerMenuItemWin* i) { i->setTitle("Datei"); },
                        +[](PlayerMenuItemWin* i) { i->setEnabled(false); },
                        +[](PlayerMenuItemWin* i) { i->setChecked(true); }})
    {
        model.failCall(MenuModel::Call::SetItemInfo);
        change(file);
    }
    EXPECT_EQ(file->getTitle(), "File");
    EXPECT_TRUE(file->isEnabled());
    EXPECT_FALSE(file->isChecked());
    EXPECT_EQ(entryOf(file).state, MenuItemInfo::kStateEnabled);

    // The menu-bar switch updates its flags even when the call fails.
    model.failCall(MenuModel::Call::SetItemInfo);
    service->setMenuBarEnabled(false);
    EXPECT_FALSE(file->isMenuBarEnabled());
    EXPECT_EQ(entryOf(file).state, MenuItemInfo::kStateEnabled);
}

TEST_F(MenuServiceTest, RemovedItemStaysUsableWhileSomeoneHoldsIt)
{
    add("FILE_MENU", "File");
    auto* exit = add("EXIT_MENU", "Exit", "FILE_MENU");
    // This reference alone keeps the item alive once the service has dropped it and the pool is
    // cleared.
    exit->retain();
    ASSERT_TRUE(service->removeItem("FILE_MENU"));
    pool.clear();
    exit->setTitle("Quit"); // its entry is gone: nothing changes
    EXPECT_EQ(exit->getTitle(), "Exit");
    exit->release();
}

TEST_F(MenuServiceTest, ServiceCanGoBeforeThePoolReleasesItsItems)
{
    add("FILE_MENU", "File");
    add("EXIT_MENU", "Exit", "FILE_MENU");
    service.reset();
    pool.clear();
    // The root's menu belongs to the window and keeps its entries; the
    // sub-menu went with its item.
    EXPECT_EQ(texts(model.systemMenu(window)).front(), "File");
    // Only the window's system menu is left.
    EXPECT_EQ(model.liveMenuCount(), 1u);
}

// Creating a player registers it as the process-wide instance, and destroying it clears that
// again. An item added through the created player is therefore found through getInstance() too, as
// both lead to the same menu service.
TEST(PlayerTest, CreatedPlayerBecomesTheProcessWidePlayer)
{
    MenuModel model;
    cocos2d::AutoreleasePool pool;
    const auto window = model.createWindow(true);
    EXPECT_EQ(player::PlayerProtocol::getInstance(), nullptr);
    {
        std::unique_ptr<player::PlayerWin> created(player::PlayerWin::create(window, &model));
        EXPECT_EQ(player::PlayerProtocol::getInstance(), created.get());
        auto* menus = created->getMenuService();
        ASSERT_NE(menus, nullptr);
        EXPECT_EQ(menus->getWindow(), window);
        EXPECT_NE(menus->addItem("FILE_MENU", "File"), nullptr);
        EXPECT_EQ(player::PlayerProtocol::getInstance()->getMenuService()->getItem("FILE_MENU")->getTitle(), "File");
    }
    EXPECT_EQ(player::PlayerProtocol::getInstance(), nullptr);
}
