#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/base/AutoreleasePool.h"
#include "engine/text/FontAtlas.h"
#include "engine/text/FontAtlasCache.h"
#include "engine/text/FontLookup.h"
#include "engine/text/TextLayout.h"
#include "support/TempDir.h"

// Text tests: the installed CJK face, a temp folder for font files, and the
// autoreleased fonts drained after each test.
class TextTest : public ::testing::Test
{
protected:
    void TearDown() override { cocos2d::PoolManager::getInstance()->getCurrentPool()->clear(); }

    // The installed face that covers Chinese (fonts-wqy-microhei).
    static std::string cjkFontFile()
    {
        return cocos2d::text::FontLookup::findForCharacter("", U'你').path;
    }

    // A layout over the atlas (taking over its reference) with `text`.
    static void lay(cocos2d::TextLayout& layout, cocos2d::FontAtlas* atlas, const std::string& text,
                    const cocos2d::TextLayoutSettings& settings = {})
    {
        layout.setFontAtlas(atlas);
        layout.setString(text);
        layout.setSettings(settings);
        ASSERT_TRUE(layout.layout());
    }

    TempDir dir;
};
