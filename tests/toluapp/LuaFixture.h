#pragma once
// A fresh Lua state with the binding core and a small class family:
//   test.Base (no base) <- test.Derived, and test.Other (unrelated).
// Base has create (class table), setValue/getValue, the variable "value"
// (getter and setter) and "id" (getter only).

#include "toluapp/tolua++.h"

#include <gtest/gtest.h>

#include <string>

struct TestBase
{
    virtual ~TestBase() = default;
    int value = 0;
    int id = 7;
};

struct TestDerived : TestBase
{
    int extra = 11;
};

struct TestOther
{
    int n = 0;
};

class LuaFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs a chunk; returns "" on success, else the error text.
    std::string run(const std::string& code);
    // Runs a chunk that returns one value and gives it as text (tostring).
    std::string eval(const std::string& code);

    lua_State* L = nullptr;
};

// Registers the test classes into the global table.
void registerTestClasses(lua_State* L);
