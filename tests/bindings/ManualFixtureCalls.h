#pragma once

// What the handler tests share: a Lua `record` that keeps the text of its
// arguments in `calls`, and touches injected through the real view.

#include <string>
#include <vector>

#include "ManualFixture.h"

namespace bindingtest {

class ManualCallsTest : public ManualTest
{
protected:
    using Calls = std::vector<std::string>;

    void SetUp() override
    {
        ManualTest::SetUp();
        run("calls = {} function record(...) calls[#calls + 1] = dumpAll(...) end");
    }

    // The recorded calls since the last look.
    Calls calls()
    {
        Calls out;
        lua_settop(L, 0);
        lua_getglobal(L, "calls");
        for (int i = 1; i <= static_cast<int>(lua_objlen(L, -1)); ++i) {
            lua_rawgeti(L, -1, i);
            out.emplace_back(lua_tostring(L, -1));
            lua_pop(L, 1);
        }
        lua_settop(L, 0);
        run("calls = {}");
        return out;
    }

    template <class T>
    T* global(const char* name)
    {
        lua_settop(L, 0);
        lua_getglobal(L, name);
        auto* object = static_cast<T*>(tolua_tousertype(L, -1, nullptr));
        lua_settop(L, 0);
        return object;
    }

    // Touches at GL points of the 480x320 view, each (x, y, id).
    struct Point
    {
        float x, y;
        intptr_t id;
    };
    void touch(void (cocos2d::GLView::*phase)(int, intptr_t[], float[], float[]), std::vector<Point> points)
    {
        std::vector<intptr_t> ids;
        std::vector<float> xs, ys;
        for (const Point& p : points) {
            ids.push_back(p.id);
            xs.push_back(p.x);
            ys.push_back(320 - p.y);
        }
        (view->*phase)(static_cast<int>(points.size()), ids.data(), xs.data(), ys.data());
    }
    void began(std::vector<Point> p) { touch(&cocos2d::GLView::handleTouchesBegin, std::move(p)); }
    void moved(std::vector<Point> p) { touch(&cocos2d::GLView::handleTouchesMove, std::move(p)); }
    void ended(std::vector<Point> p) { touch(&cocos2d::GLView::handleTouchesEnd, std::move(p)); }
    void cancelled(std::vector<Point> p) { touch(&cocos2d::GLView::handleTouchesCancel, std::move(p)); }
};

} // namespace bindingtest
