#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "lua.hpp"

// One reader seen from outside, for the properties every reader shares.
struct ReaderProbe {
    std::string name;
    // Runs the reader on `index`; sets *untouched to whether the output still
    // holds its starting value. Returns the reader's result.
    std::function<bool(lua_State*, int, bool*)> run;
};

template <typename T, typename Reader>
ReaderProbe probe(const std::string& name, Reader reader, T start,
                  std::function<bool(const T&, const T&)> same = std::equal_to<T>())
{
    return {name, [=](lua_State* L, int index, bool* untouched) {
                T value = start;
                const bool ok = reader(L, index, &value);
                *untouched = same(value, start);
                return ok;
            }};
}

template <typename T>
using Reader4 = bool (*)(lua_State*, int, T*, const char*);

template <typename T>
ReaderProbe probe(const std::string& name, Reader4<T> reader, T start,
                  std::function<bool(const T&, const T&)> same = std::equal_to<T>())
{
    return probe<T>(name, [reader](lua_State* L, int i, T* out) { return reader(L, i, out, "probe"); }, start, same);
}

// A writer by name, pushing a sample value.
using WriterProbe = std::pair<std::string, std::function<void(lua_State*)>>;

// Values of every kind and shape that readers meet.
inline const char* const kReaderInputs[] = {
    "nil", "true", "false", "0", "-1.5", "2^31", "0/0", "'12'", "'abc'", "''", "{}", "{1, 2, 3}",
    "{x = 1, y = '2', r = 300, width = {}, fontName = print}",
    "{1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16}",
    "setmetatable({}, {__index = function(t, k) return 1 end})", "print", "io.stdout",
    "coroutine.create(function() end)", "{{x = 1}, {y = 2}}", "{{}, 'a', {b = {c = {}}}}",
};

// A fresh Lua state per test, with helpers that evaluate Lua expressions onto
// the stack.
class ConversionLuaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        L_.reset(luaL_newstate());
        luaL_openlibs(L());
    }

    lua_State* L() { return L_.get(); }

    // Pushes the value of a Lua expression; fails the test on a Lua error.
    void push(const std::string& expression)
    {
        const std::string chunk = "return " + expression;
        if (luaL_loadstring(L(), chunk.c_str()) != 0 || lua_pcall(L(), 0, 1, 0) != 0) {
            ADD_FAILURE() << expression << ": " << lua_tostring(L(), -1);
            lua_pop(L(), 1);
            lua_pushnil(L());
        }
    }

    // Runs a Lua chunk with the value on top of the stack as `v` (the value is
    // popped); returns the chunk's boolean result, so checks read as Lua.
    bool check(const std::string& body)
    {
        const std::string chunk = "local v = ... " + body;
        if (luaL_loadstring(L(), chunk.c_str()) != 0) {
            ADD_FAILURE() << lua_tostring(L(), -1);
            lua_pop(L(), 2);
            return false;
        }
        lua_insert(L(), -2);
        if (lua_pcall(L(), 1, 1, 0) != 0) {
            ADD_FAILURE() << body << ": " << lua_tostring(L(), -1);
            lua_pop(L(), 1);
            return false;
        }
        const bool result = lua_toboolean(L(), -1) != 0;
        lua_pop(L(), 1);
        return result;
    }

    void run(const std::string& chunk)
    {
        if (luaL_dostring(L(), chunk.c_str()) != 0) {
            ADD_FAILURE() << lua_tostring(L(), -1);
            lua_pop(L(), 1);
        }
    }

    // Each reader on `input`, given by absolute and by relative index between
    // two other values: the stack stays as it was, and a reader that refuses
    // the value leaves its output alone.
    void expectReadersKeepStackAndRefusedOutput(const std::vector<ReaderProbe>& probes, const char* input)
    {
        push("'below'");
        push(input);
        push("'above'");
        for (const ReaderProbe& p : probes) {
            for (int index : {2, -2}) {
                bool untouched = false;
                const bool ok = p.run(L(), index, &untouched);
                EXPECT_EQ(3, lua_gettop(L())) << p.name << " on " << input;
                if (!ok) {
                    EXPECT_TRUE(untouched) << p.name << " wrote its output while refusing " << input;
                }
                EXPECT_TRUE(check("return v == 'above'")) << p.name;
                push("'above'");
            }
        }
        lua_pushvalue(L(), 1);
        EXPECT_TRUE(check("return v == 'below'"));
    }

    // Each reader refuses an index past the top and a null state, and leaves
    // its output and the stack alone then. `absentGivesTrue` names readers
    // for which an absent value has no kind: true, output unchanged.
    void expectReadersRefuseAbsentValuesAndNullStates(const std::vector<ReaderProbe>& probes,
                                                      const std::string& absentGivesTrue = "")
    {
        push("{x = 1}");
        for (const ReaderProbe& p : probes) {
            bool untouched = false;
            const bool ok = p.run(L(), 5, &untouched);
            if (p.name != absentGivesTrue) {
                EXPECT_FALSE(ok) << p.name;
            }
            EXPECT_TRUE(untouched) << p.name;
            EXPECT_EQ(1, lua_gettop(L())) << p.name;
            EXPECT_FALSE(p.run(nullptr, 1, &untouched)) << p.name;
        }
    }

    // Each writer pushes exactly one value.
    void expectWritersPushOneValue(const std::vector<WriterProbe>& writers)
    {
        for (const auto& writer : writers) {
            writer.second(L());
            EXPECT_EQ(1, lua_gettop(L())) << writer.first;
            lua_settop(L(), 0);
        }
    }

private:
    std::unique_ptr<lua_State, decltype(&lua_close)> L_{nullptr, &lua_close};
};
