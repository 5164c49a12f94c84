// ui::Text choosing between a font file and a system font by the name given.

#include "EngineFixture.h"

#include "engine/text/FontLookup.h"
#include "engine/ui/UIText.h"
#include "support/TempDir.h"

#include <fstream>
#include <iterator>

namespace {

using cocos2d::ui::Text;

class UiTextTest : public EngineTest
{
};

// Font files are known by their extension in any case; a name that is no
// existing font file is a system font's.
TEST_F(UiTextTest, FontFileExtensionsAreReadInAnyCase)
{
    const std::string face = cocos2d::text::FontLookup::findForCharacter("", U'A').path;
    ASSERT_FALSE(face.empty());
    std::ifstream in(face, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    TempDir dir;

    struct Case
    {
        const char* name;
        bool written;
        Text::Type expected;
    };
    const Case cases[] = {
        {"Serif.ttf", true, Text::Type::TTF},     {"Serif.TTF", true, Text::Type::TTF},
        {"Serif.Ttc", true, Text::Type::TTF},     {"Serif.otf", true, Text::Type::TTF},
        {"Serif.OTF", true, Text::Type::TTF},     {"Missing.TTF", false, Text::Type::SYSTEM},
        {"Serif.txt", true, Text::Type::SYSTEM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.written ? dir.write(c.name, bytes) : dir.file(c.name);
        Text* text = Text::create("Hello", path, 20);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->getType(), c.expected);
        if (c.expected == Text::Type::TTF) {
            EXPECT_GT(text->getContentSize().width, 0.0f) << "the font file draws";
        }
    }
    Text* system = Text::create("Hello", "Arial", 20);
    EXPECT_EQ(system->getType(), Text::Type::SYSTEM);
}

} // namespace
