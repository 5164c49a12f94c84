#pragma once

// A table of Lua snippets and the text of what each returns (or the error it
// raises), with an optional look at the engine objects afterwards; and the
// small picture files the drawing, label and tile map snippets load.

#include <functional>
#include <string>
#include <vector>

#include "BindingFixture.h"
#include "engine/platform/Image.h"
#include "support/TempDir.h"

namespace bindingtest {

struct SnippetRow
{
    std::string snippet;
    std::string expected;
    std::function<void()> check = nullptr;
};

class SnippetTableTest : public BindingTest
{
protected:
    void runRows(const std::vector<SnippetRow>& rows)
    {
        for (const SnippetRow& row : rows) {
            EXPECT_EQ(run(row.snippet), row.expected) << row.snippet;
            if (row.check)
                row.check();
        }
    }

    // The engine object a snippet left in the global `name`, or null.
    template <class T>
    T* global(const char* name, const char* luaType)
    {
        lua_getglobal(L, name);
        T* object = nullptr;
        luaval_to_object(L, lua_gettop(L), luaType, &object);
        lua_settop(L, 0);
        return object;
    }

    // Makes the Lua global `name` a string.
    void setString(const char* name, const std::string& value)
    {
        lua_pushstring(L, value.c_str());
        lua_setglobal(L, name);
        globals.emplace_back(name);
    }

    // A PNG of `width` x `height` opaque pixels in `color` (RGBA), in the temp folder.
    std::string writePng(const std::string& name, int width, int height, const unsigned char color[4])
    {
        std::vector<unsigned char> pixels(static_cast<size_t>(width * height) * 4);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = color[i % 4];
        auto* picture = new cocos2d::Image();
        const bool made = picture->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), width, height, 8);
        const std::string path = temp.file(name);
        EXPECT_TRUE(made && picture->saveToFile(path, false)) << path;
        picture->release();
        return path;
    }

    TempDir temp;
};

} // namespace bindingtest
