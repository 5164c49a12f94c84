// The texture atlas's quad store: insertion, moves and removal keep the
// order; the capacity grows; bad indices are refused with a log line.
#include <gtest/gtest.h>

#include <vector>

#include "engine/cocos2d.h"
#include "support/LogCapture.h"

using namespace cocos2d;

namespace {

// The id travels in the x of the top left vertex, and `ids` reads it back from there. The tests
// look at no other field of the quad.
V3F_C4B_T2F_Quad marked(float id)
{
    V3F_C4B_T2F_Quad quad;
    quad.tl.vertices.x = id;
    return quad;
}

std::vector<int> ids(const TextureAtlas& atlas)
{
    std::vector<int> out;
    // Counts the quads in use, not the capacity, so spare slots after a growth stay out of the
    // result.
    for (ssize_t i = 0; i < atlas.getTotalQuads(); ++i)
        out.push_back(static_cast<int>(atlas.getQuads()[i].tl.vertices.x));
    return out;
}

class TextureAtlasTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        texture = new Texture2D();
        atlas = new TextureAtlas();
        // Room for 2 quads and then 5 insertions, so every test starts with an atlas that has
        // already grown at least once.
        ASSERT_TRUE(atlas->initWithTexture(texture, 2));
        for (int i = 0; i < 5; ++i) {
            const V3F_C4B_T2F_Quad quad = marked(static_cast<float>(i));
            atlas->insertQuad(&quad, i);
        }
    }
    void TearDown() override
    {
        // Both objects come from `new`, so the fixture owns one reference to each and has to give
        // it back.
        atlas->release();
        texture->release();
    }

    Texture2D* texture = nullptr;
    TextureAtlas* atlas = nullptr;
};

} // namespace

TEST_F(TextureAtlasTest, InsertingPastTheCapacityGrowsIt)
{
    EXPECT_EQ(ids(*atlas), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_GE(atlas->getCapacity(), 5);
    const V3F_C4B_T2F_Quad quad = marked(9);
    atlas->insertQuad(&quad, 0);
    EXPECT_EQ(ids(*atlas), (std::vector<int>{9, 0, 1, 2, 3, 4}));
}

TEST_F(TextureAtlasTest, MovesAndRemovalsKeepTheOtherQuadsInOrder)
{
    struct Case
    {
        const char* what;
        void (*change)(TextureAtlas*);
        std::vector<int> expected;
    };
    // The arguments are old index and new index, with the length of the run between them for
    // `moveQuadsFromIndex`. The new index counts in the finished order: moving 2 quads from 0 to 3
    // gives 2, 3, 4, 0, 1, with quad 0 at index 3.
    const Case cases[] = {
        {"move one forward", [](TextureAtlas* a) { a->insertQuadFromIndex(0, 3); }, {1, 2, 3, 0, 4}},
        {"move one back", [](TextureAtlas* a) { a->insertQuadFromIndex(4, 1); }, {0, 4, 1, 2, 3}},
        {"move a run back", [](TextureAtlas* a) { a->moveQuadsFromIndex(3, 2, 0); }, {3, 4, 0, 1, 2}},
        {"move a run forward", [](TextureAtlas* a) { a->moveQuadsFromIndex(0, 2, 3); }, {2, 3, 4, 0, 1}},
        {"remove one", [](TextureAtlas* a) { a->removeQuadAtIndex(2); }, {0, 1, 3, 4}},
        {"remove a run", [](TextureAtlas* a) { a->removeQuadsAtIndex(1, 3); }, {0, 4}},
        {"shrink", [](TextureAtlas* a) { a->resizeCapacity(3); }, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs the untouched order 0 to 4, so the fixture is rebuilt by hand. The pairs
        // still balance: gtest's own `SetUp` is undone by the first pass, and gtest's `TearDown`
        // frees the last atlas.
        TearDown();
        SetUp();
        c.change(atlas);
        EXPECT_EQ(ids(*atlas), c.expected);
    }
}

TEST_F(TextureAtlasTest, IndicesOutsideTheQuadsAreRefusedWithALogLine)
{
    const V3F_C4B_T2F_Quad quad = marked(7);
    LogCapture log;
    atlas->insertQuad(&quad, 9);
    // The start, 4, is a valid index, but 4 + 2 = 6 runs past the 5 quads. The move of 3 quads
    // from index 3 below ends at 6 as well.
    atlas->removeQuadsAtIndex(4, 2);
    atlas->insertQuadFromIndex(-1, 2);
    atlas->moveQuadsFromIndex(3, 3, 0);
    // `updateQuad` is checked against the capacity, whose value is the first index past the end.
    atlas->updateQuad(&quad, atlas->getCapacity());
    // One line for each of the five calls above. The two refusals further down come after this
    // count, so they do not affect it.
    EXPECT_EQ(log.lines().size(), 5u);
    EXPECT_EQ(ids(*atlas), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_FALSE(atlas->resizeCapacity(-1));
    EXPECT_EQ(TextureAtlas::createWithTexture(texture, -3), nullptr);
}
