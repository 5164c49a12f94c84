#pragma once

#include "LuaGestureFixture.h"

#include "engine/2d/Scene.h"
#include "engine/2d/Director.h"
#include "engine/base/EventTouch.h"
#include "engine/extension/TableView.h"
#include "gestures/tableview/GesturesPageTableView.h"
#include "gestures/tableview/GesturesTableView.h"

#include <string>
#include <vector>

// Releases what the current autorelease pool holds, as the end of a frame does.
void drainPool();

// One finger driven through the director's event dispatcher, in view
// coordinates (origin top left).
class Finger
{
public:
    explicit Finger(int id = 0);
    ~Finger();
    Finger(const Finger&) = delete;
    Finger& operator=(const Finger&) = delete;

    void down(cocos2d::Vec2 at);
    void move(cocos2d::Vec2 to);
    void up();
    void cancel();
    // Down at `from`, moved by `by` in `steps` equal steps, up there.
    void swipe(cocos2d::Vec2 from, cocos2d::Vec2 by, int steps = 4);
    // Whether a listener stopped the last event.
    bool stopped() const { return _stopped; }

private:
    void send(cocos2d::EventTouch::EventCode code);

    cocos2d::Touch* _touch;
    int _id;
    bool _stopped = false;
};

// A C++ data source and delegate: `count` cells of the given heights (the
// last height repeats), cells reused from the table; touched cell indices are
// recorded.
class TestCells : public cocos2d::extension::TableViewDataSource, public cocos2d::extension::TableViewDelegate
{
public:
    ssize_t numberOfCellsInTableView(cocos2d::extension::TableView* table) override { return count; }
    cocos2d::Size tableCellSizeForIndex(cocos2d::extension::TableView* table, ssize_t idx) override;
    cocos2d::extension::TableViewCell* tableCellAtIndex(cocos2d::extension::TableView* table, ssize_t idx) override;
    void tableCellTouched(cocos2d::extension::TableView* table, cocos2d::extension::TableViewCell* cell) override
    {
        touched.push_back(cell->getIdx());
    }

    int count = 10;
    float width = 300.0f;
    std::vector<float> heights{40.0f};
    std::vector<ssize_t> touched;
};

// A LuaGestureTest with a running scene, the FingerGestures module, the Lua
// global newTableViewCell() and a CheckListReloadState that counts its calls.
class TablesTest : public LuaGestureTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    void frames(int n);
    // Calls of the Lua global CheckListReloadState so far.
    int reloadStateCalls();
    // A gesture layer in the scene.
    GesturesBaseLayer* addLayer();
    // Pushes a native object as the Lua global `name`.
    void setObject(const char* name, cocos2d::Ref* object, const char* type);

    cocos2d::Director* director = nullptr;
    cocos2d::Scene* scene = nullptr;
};
