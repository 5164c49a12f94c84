/*
 * Supplies what the table tests stand on: a finger that sends touch events through the director's
 * dispatcher, a simple data source, and a test base that connects a running scene with the Lua
 * state. Touches are dispatched synchronously, so a test can check the outcome right after the
 * call. Objects come from autoreleasing create() calls and live on only while something retains
 * them, which is why draining the pool or running a frame decides when they die. SetUp prepares
 * Lua before the scene, and TearDown empties the scene before Lua is taken down.
 */
#include "TablesFixture.h"

#include "engine/base/AutoreleasePool.h"
#include "engine/2d/EventDispatcher.h"
#include "script/conversions/LuaBasicConversions.h"
#include "script/registry/ObjectRegistry.h"

#include <algorithm>

namespace {

void declareIfMissing(lua_State* L, const char* module, const char* className, const char* luaType,
                      const char* base)
{
    // A metatable that is already registered means the class was declared earlier on this state,
    // so declaring it twice is avoided.
    if (tolua_getmetatable(L, luaType)) {
        lua_pop(L, 1);
        return;
    }
    tolua_open(L);
    tolua_usertype(L, luaType);
    // The null module is the global table; the named module is opened inside it. The two
    // tolua_endmodule calls close them in reverse order and keep the Lua stack balanced.
    tolua_module(L, nullptr, 0);
    tolua_beginmodule(L, nullptr);
    tolua_module(L, module, 0);
    tolua_beginmodule(L, module);
    tolua_cclass(L, className, luaType, base, nullptr);
    tolua_endmodule(L);
    tolua_endmodule(L);
}

int newTableViewCell(lua_State* L)
{
    // The cell is autoreleased and the Lua value does not keep it alive: unless a table takes it,
    // it dies at the next drain.
    object_to_luaval<cocos2d::extension::TableViewCell>(L, "cc.TableViewCell",
                                                          cocos2d::extension::TableViewCell::create());
    return 1;
}

// A cell pushed under a Lua class derived from cc.TableViewCell.
int newDerivedCell(lua_State* L)
{
    object_to_luaval<cocos2d::extension::TableViewCell>(L, "test.RowCell",
                                                          cocos2d::extension::TableViewCell::create());
    return 1;
}

} // namespace

void drainPool()
{
    cocos2d::PoolManager::getInstance()->getCurrentPool()->clear();
}

// ---- Finger -----------------------------------------------------------------------------------

Finger::Finger(int id) : _touch(new cocos2d::Touch()), _id(id) {}

Finger::~Finger()
{
    _touch->release();
}

void Finger::down(cocos2d::Vec2 at)
{
    // A fresh touch each time, so its start point is this one.
    _touch->release();
    _touch = new cocos2d::Touch();
    // The first position given to a touch also becomes its start point; later ones only move it.
    _touch->setTouchInfo(_id, at.x, at.y);
    send(cocos2d::EventTouch::EventCode::BEGAN);
}

void Finger::move(cocos2d::Vec2 to)
{
    _touch->setTouchInfo(_id, to.x, to.y);
    send(cocos2d::EventTouch::EventCode::MOVED);
}

void Finger::up()
{
    // No new position is set, so the touch ends where it last was.
    send(cocos2d::EventTouch::EventCode::ENDED);
}

void Finger::cancel()
{
    send(cocos2d::EventTouch::EventCode::CANCELLED);
}

void Finger::swipe(cocos2d::Vec2 from, cocos2d::Vec2 by, int steps)
{
    down(from);
    // Each point is worked out from the start, so rounding does not add up and the last one is
    // exactly from + by. A move of (29, 20) in 2 steps visits (14.5, 10) and then (29, 20).
    for (int i = 1; i <= steps; ++i)
        move(from + by * (static_cast<float>(i) / static_cast<float>(steps)));
    up();
}

void Finger::send(cocos2d::EventTouch::EventCode code)
{
    cocos2d::EventTouch event;
    event.setEventCode(code);
    event.setTouches({_touch});
    cocos2d::Director::getInstance()->getEventDispatcher()->dispatchEvent(&event);
    // Dispatching has finished by now, so the flag holds what the listeners decided.
    _stopped = event.isStopped();
}

// ---- TestCells ----------------------------------------------------------------------------------

cocos2d::Size TestCells::tableCellSizeForIndex(cocos2d::extension::TableView*, ssize_t idx)
{
    // Past the end the last height is used: with one height, index 7 becomes 0; with four, index 9
    // becomes 3. The list must hold at least one height.
    const size_t at = std::min<size_t>(static_cast<size_t>(idx), heights.size() - 1);
    return cocos2d::Size(width, heights[at]);
}

cocos2d::extension::TableViewCell* TestCells::tableCellAtIndex(cocos2d::extension::TableView* table, ssize_t)
{
    cocos2d::extension::TableViewCell* cell = table->dequeueCell();
    return cell ? cell : cocos2d::extension::TableViewCell::create();
}

// ---- TablesTest -----------------------------------------------------------------------------------

void TablesTest::SetUp()
{
    // Comes first because it provides the Lua state L used below.
    LuaGestureTest::SetUp();
    declareIfMissing(L, "test", "RowCell", "test.RowCell", "cc.TableViewCell");
    lua_register(L, "newTableViewCell", newTableViewCell);
    lua_register(L, "newDerivedCell", newDerivedCell);
    lua_settop(L, 0);
    ASSERT_EQ(run("reloadStates = 0\n"
                  "function CheckListReloadState() reloadStates = reloadStates + 1 end"),
              "");

    director = cocos2d::Director::getInstance();
    scene = cocos2d::Scene::create();
    // runWithScene is for a director without a scene; later tests in the same process have to
    // replace the one already there.
    if (director->getRunningScene())
        director->replaceScene(scene);
    else
        director->runWithScene(scene);
    // The new scene becomes the running one during a frame, not at the call above.
    frames(1);
}

void TablesTest::TearDown()
{
    scene->removeAllChildren();
    // A frame drains the pool, so the removed nodes are gone before the base class tears down.
    frames(1);
    run("CheckListReloadState = nil");
    LuaGestureTest::TearDown();
}

void TablesTest::frames(int n)
{
    for (int i = 0; i < n; ++i)
        director->mainLoop(1.0f / 60);
}

int TablesTest::reloadStateCalls()
{
    return std::stoi(eval("reloadStates"));
}

GesturesBaseLayer* TablesTest::addLayer()
{
    GesturesBaseLayer* layer = GesturesBaseLayer::create();
    scene->addChild(layer);
    return layer;
}

void TablesTest::setObject(const char* name, cocos2d::Ref* object, const char* type)
{
    // Registers the object under its _ID, so pushing the same object again yields the same Lua
    // value.
    object_push_by_refid(L, static_cast<int>(object->_ID), &object->_luaID, object, type);
    lua_setglobal(L, name);
}
