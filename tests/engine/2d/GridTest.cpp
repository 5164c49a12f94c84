// Grids lay their vertices and tiles over the window; each grid effect moves
// them as its formula says.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>

#include "EngineFixture.h"

using namespace cocos2d;

namespace {

// Pi in radians, so the sine phases below can be written as fractions of a half turn.
constexpr float kHalfTurn = 3.14159265358979f;
const Size kGrid(4, 2); // over the 480x320 window: cells of 120x160

// Starts `action` on a fresh grid node and runs it to time t; the node
// holds the grid the action made.
NodeGrid* runTo(ActionInterval* action, float t)
{
    // Nothing is scheduled here: update() gets t directly, so t is the fraction of the action
    // done, from 0 to 1, not seconds. startWithTarget() must come first, because that is when the
    // effect puts its grid on the node.
    NodeGrid* node = NodeGrid::create();
    action->startWithTarget(node);
    action->update(t);
    return node;
}

// Gives null when the node has no grid or holds one of the other kind, so callers can tell a wrong
// grid type from a wrong position.
Grid3D* grid3D(NodeGrid* node) { return dynamic_cast<Grid3D*>(node->getGrid()); }
TiledGrid3D* tiled(NodeGrid* node) { return dynamic_cast<TiledGrid3D*>(node->getGrid()); }

void expectVec3Near(const Vec3& want, const Vec3& got)
{
    // A NaN coordinate fails this comparison, which is what lets the readers below report a
    // missing grid as NAN.
    EXPECT_NEAR(want.x, got.x, 1e-3f);
    EXPECT_NEAR(want.y, got.y, 1e-3f);
    EXPECT_NEAR(want.z, got.z, 1e-3f);
}

// An effect at a time, and where one of its cells (a vertex, or a tile's
// bottom-left corner) should then be.
struct EffectCase
{
    std::string name;
    // A factory rather than a ready action, so nothing is created until its case runs.
    std::function<GridAction*()> make;
    float time;
    Vec2 cell;
    Vec3 expected;
};

// Runs each effect, and its clone on a grid of its own, reading the cell with `read`.
void checkEffects(const std::vector<EffectCase>& cases, const std::function<Vec3(NodeGrid*, const Vec2&)>& read)
{
    for (const EffectCase& c : cases) {
        SCOPED_TRACE(c.name);
        GridAction* action = c.make();
        // A fatal assertion returns from checkEffects, so a null action or a missing grid also
        // ends the cases after it.
        ASSERT_NE(nullptr, action);
        // Both list elements are built before the loop body runs, so the clone is taken from an
        // action that has not started. It must reach the same position from the copied settings
        // alone.
        for (GridAction* run : {action, static_cast<GridAction*>(action->clone())}) {
            NodeGrid* node = runTo(run, c.time);
            ASSERT_NE(nullptr, node->getGrid());
            EXPECT_TRUE(node->getGrid()->isActive());
            expectVec3Near(c.expected, read(node, c.cell));
        }
    }
}

} // namespace

using GridTest = EngineTest;

TEST_F(GridTest, GridsLayTheirVerticesAndTilesOverTheWindow)
{
    // 4x2 cells over 480x320 give a step of 480/4 = 120 by 320/2 = 160, and (4+1) * (2+1) = 15
    // vertices, since neighbouring cells share theirs.
    Grid3D* grid = Grid3D::create(kGrid);
    ASSERT_NE(nullptr, grid);
    EXPECT_EQ(Vec2(120, 160), grid->getStep());
    EXPECT_EQ(15u, grid->getVertices().size());
    EXPECT_EQ(Vec3(120, 160, 0), grid->getVertex(Vec2(1, 1)));
    grid->setVertex(Vec2(1, 1), Vec3(1, 2, 3));
    EXPECT_EQ(Vec3(1, 2, 3), grid->getVertex(Vec2(1, 1)));
    // Writing a vertex leaves the original layout alone; the effects need that flat reference to
    // compute from.
    EXPECT_EQ(Vec3(120, 160, 0), grid->getOriginalVertex(Vec2(1, 1)));
    EXPECT_EQ(Vec3::ZERO, grid->getVertex(Vec2(5, 0))); // outside: nothing changes
    grid->setVertex(Vec2(-1, 0), Vec3(9, 9, 9));

    // The rect's origin shifts the tiles: tile (1, 0) starts at 10 + 120 = 130 and 20, and ends
    // one step further at 250 and 180. Tiles share no corners, so there are 4 * 2 = 8 separate
    // quads.
    TiledGrid3D* tiles = TiledGrid3D::create(kGrid, Rect(10, 20, 480, 320));
    ASSERT_NE(nullptr, tiles);
    Quad3 tile = tiles->getTile(Vec2(1, 0));
    EXPECT_EQ(Vec3(130, 20, 0), tile.bl);
    EXPECT_EQ(Vec3(250, 180, 0), tile.tr);
    EXPECT_EQ(8u, tiles->getTiles().size());

    EXPECT_EQ(nullptr, Grid3D::create(Size(0, 3)));
    // Each side is a valid count alone, but together they ask for 1e8 tiles, and create() answers
    // with null.
    EXPECT_EQ(nullptr, TiledGrid3D::create(Size(1e4f, 1e4f)));
}

// A grid size must stay a count of columns and rows that fits an int; a tile
// is switched only at a place that is a number.
TEST_F(GridTest, GridSizesAndTilePlacesThatAreNoCountAreRefused)
{
    const float nan = std::nanf("");
    const float inf = INFINITY;
    Grid3D* grid = Grid3D::create(kGrid);
    ASSERT_NE(nullptr, grid);
    // The last size has two finite sides whose product, 4e12, is beyond an int. After each refusal
    // both the size and the vertex list must be as before.
    for (const Size& refused : {Size(nan, 2), Size(4, inf), Size(-inf, 2), Size(2e6f, 2e6f)}) {
        SCOPED_TRACE(std::to_string(refused.width) + "x" + std::to_string(refused.height));
        grid->setGridSize(refused);
        EXPECT_EQ(kGrid, grid->getGridSize());
        EXPECT_EQ(15u, grid->getVertices().size());
    }
    // One bad component is enough to refuse the whole step; the valid 1 is not taken either.
    grid->setStep(Vec2(nan, 1));
    EXPECT_EQ(Vec2(120, 160), grid->getStep());

    TurnOffTiles* action = TurnOffTiles::create(1, kGrid);
    NodeGrid* node = runTo(action, 0);
    // Copied by value before the calls, at time 0, when no tile is off yet. Its top-right corner
    // is not zero, so switching the tile off would show.
    const Quad3 before = tiled(node)->getTile(Vec2(0, 0));
    for (const Vec2& place : {Vec2(nan, 0), Vec2(0, inf), Vec2(-inf, nan)})
        action->turnOffTile(place);
    EXPECT_EQ(before.tr, tiled(node)->getTile(Vec2(0, 0)).tr);
}

TEST_F(GridTest, VertexEffectsBendTheGridAsTheirFormulasSay)
{
    // The centre is vertex (2, 1). Vertex (1, 1) lies 120 points to its left, within the radius of
    // 200 used below; corner (0, 0) is about 288 away and so outside it.
    const Vec2 centre(240, 160);
    // The arm from the centre to vertex (1, 1) is (-120, 0). Turned by these 12 degrees it ends
    // near (122.6, 184.9).
    const float twirl = 12.0f * kHalfTurn / 180; // 10 amplitude * 120 points / 100, in radians
    // Phases are pi * time * waves * 2 plus 0.01 per point: Waves3D has pi * 0.25 * 2 * 2 = pi,
    // plus (120 + 160) * 0.01 = 2.8. Ripple3D fades with the square of (200 - 120) / 200 = 0.4.
    // Lens3D lifts by 0.7 * 200 * (1 - (120/200)^2) = 89.6. Horizontal Waves shift x by a phase
    // taken from y, hence 1.6.
    const std::vector<EffectCase> cases = {
        {"Waves3D", [] { return Waves3D::create(1, kGrid, 2, 10); }, 0.25f, Vec2(1, 1),
         Vec3(120, 160, std::sin(kHalfTurn + 2.8f) * 10)},
        {"Ripple3D", [=] { return Ripple3D::create(1, kGrid, centre, 200, 1, 10); }, 0.25f, Vec2(1, 1),
         Vec3(120, 160, std::sin(kHalfTurn / 2 + 12) * 10 * 0.4f * 0.4f)},
        {"Ripple3D outside its radius", [=] { return Ripple3D::create(1, kGrid, centre, 200, 1, 10); }, 0.25f,
         Vec2(0, 0), Vec3(0, 0, 0)},
        {"Lens3D", [=] { return Lens3D::create(1, kGrid, centre, 200); }, 0.5f, Vec2(1, 1),
         Vec3(120, 160, 0.7f * 200 * (1 - 0.36f))},
        {"Liquid inner vertex", [] { return Liquid::create(1, kGrid, 1, 10); }, 0.25f, Vec2(1, 1),
         Vec3(120 + std::sin(kHalfTurn / 2 + 1.2f) * 10, 160 + std::sin(kHalfTurn / 2 + 1.6f) * 10, 0)},
        {"Liquid border stays", [] { return Liquid::create(1, kGrid, 1, 10); }, 0.25f, Vec2(0, 1),
         Vec3(0, 160, 0)},
        {"Waves horizontal", [] { return Waves::create(1, kGrid, 1, 10, true, false); }, 0.25f, Vec2(1, 1),
         Vec3(120 + std::sin(kHalfTurn / 2 + 1.6f) * 10, 160, 0)},
        {"Twirl", [=] { return Twirl::create(1, kGrid, centre, 1, 10); }, 0.25f, Vec2(1, 1),
         Vec3(240 - 120 * std::cos(twirl), 160 + 120 * std::sin(twirl), 0)},
        {"FlipX3D half way stands on edge", [] { return FlipX3D::create(1); }, 0.5f, Vec2(0, 0), Vec3(240, 0, 240)},
        {"FlipY3D at the end is upside down", [] { return FlipY3D::create(1); }, 1.0f, Vec2(0, 0), Vec3(0, 320, 0)},
        {"PageTurn3D at the start is flat", [] { return PageTurn3D::create(1, kGrid); }, 0.0f, Vec2(4, 0),
         Vec3(480, 0, 0)},
        {"PageTurn3D at the end is turned over", [] { return PageTurn3D::create(1, kGrid); }, 1.0f, Vec2(4, 0),
         Vec3(-60 * kHalfTurn - 480, 0, 120)},
    };
    // NAN stands in for a vertex when the grid is not a Grid3D, so the case fails instead of
    // dereferencing null.
    checkEffects(cases, [](NodeGrid* node, const Vec2& vertex) {
        Grid3D* grid = grid3D(node);
        return grid ? grid->getVertex(vertex) : Vec3(NAN, NAN, NAN);
    });
}

TEST_F(GridTest, TileEffectsMoveWholeTilesAsTheirFormulasSay)
{
    // One wave at a quarter of the time gives pi/2; the 2.8 comes from the tile's corner, (120 +
    // 160) * 0.01.
    const float wave = std::sin(kHalfTurn / 2 + 2.8f) * 10;
    // JumpTiles3D goes by the parity of column + row: (0, 0) rises while (1, 0) sinks. At half
    // time the split effects have moved by half the window: 480 * 0.5 = 240 sideways, 320 * 0.5 =
    // 160 upwards. For FadeOutTRTiles the front is at (4 + 2) * 0.5 = 3, and tile (3, 1), with sum
    // 4, is still ahead of it.
    const std::vector<EffectCase> cases = {
        {"WavesTiles3D", [] { return WavesTiles3D::create(1, kGrid, 1, 10); }, 0.25f, Vec2(1, 1), Vec3(120, 160, wave)},
        {"JumpTiles3D even tile up", [] { return JumpTiles3D::create(1, kGrid, 1, 10); }, 0.25f, Vec2(0, 0),
         Vec3(0, 0, 10)},
        {"JumpTiles3D odd tile down", [] { return JumpTiles3D::create(1, kGrid, 1, 10); }, 0.25f, Vec2(1, 0),
         Vec3(120, 0, -10)},
        {"SplitRows even row right", [] { return SplitRows::create(1, 3); }, 0.5f, Vec2(0, 0), Vec3(240, 0, 0)},
        {"SplitRows odd row left", [] { return SplitRows::create(1, 3); }, 0.5f, Vec2(0, 1),
         Vec3(-240, 320.0f / 3, 0)},
        {"SplitCols even column up", [] { return SplitCols::create(1, 3); }, 0.5f, Vec2(2, 0), Vec3(320, 160, 0)},
        {"FadeOutTRTiles first tile gone", [] { return FadeOutTRTiles::create(1, kGrid); }, 0.5f, Vec2(0, 0),
         Vec3(0, 0, 0)},
        {"FadeOutTRTiles far tile whole", [] { return FadeOutTRTiles::create(1, kGrid); }, 0.5f, Vec2(3, 1),
         Vec3(360, 160, 0)},
    };
    checkEffects(cases, [](NodeGrid* node, const Vec2& pos) {
        TiledGrid3D* grid = tiled(node);
        if (!grid)
            return Vec3(NAN, NAN, NAN);
        // Whole tiles move: the corners keep their places relative to each
        // other, unless the tile is switched off.
        Quad3 tile = grid->getTile(pos), original = grid->getOriginalTile(pos);
        // A tile that is off has all corners at zero. The top-right corner tells, since the
        // bottom-left of tile (0, 0) is zero even when the tile is whole.
        if (tile.tr != Vec3::ZERO)
            expectVec3Near(original.tr - original.bl, tile.tr - tile.bl);
        return tile.bl;
    });
}

TEST_F(GridTest, FadingTilesShrinkInTheirSweepAndEachKindTestsItsOwnWay)
{
    auto* tr = FadeOutTRTiles::create(1, kGrid);
    NodeGrid* node = runTo(tr, 0.5f);
    // The front is at column + row 3: tile (1, 1) is at 2/3 of it, shrunk to (2/3)^6.
    const float shrink = std::pow(2.0f / 3.0f, 6.0f);
    // The front is (4 + 2) * 0.5 = 3 and the tile's sum is 1 + 1 = 2. (2/3)^6 is about 0.088,
    // which leaves a tile of roughly 10.5 by 14 points.
    EXPECT_NEAR(shrink, tr->testFunc(Size(1, 1), 0.5f), 1e-6f);
    Quad3 tile = tiled(node)->getTile(Vec2(1, 1));
    EXPECT_NEAR(120 * shrink, tile.br.x - tile.bl.x, 1e-3f);
    EXPECT_NEAR(160 * shrink, tile.tl.y - tile.bl.y, 1e-3f);

    FadeOutTRTiles* kinds[] = {FadeOutBLTiles::create(1, kGrid), FadeOutUpTiles::create(1, kGrid),
                               FadeOutDownTiles::create(1, kGrid)};
    // The bottom-left kind divides the other way round, front 3 over sum 2. Up and down look at
    // rows alone: the front is at 2 * 0.5 = 1 and the tile is in row 1, so both give 1.
    const float expected[] = {std::pow(3.0f / 2.0f, 6.0f), std::pow(1.0f / 1.0f, 6.0f), std::pow(1.0f / 1.0f, 6.0f)};
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(expected[i], kinds[i]->testFunc(Size(1, 1), 0.5f), 1e-4f) << i;
    // Up shrinks rows in height only.
    auto* up = FadeOutUpTiles::create(1, kGrid);
    // The action needs a started target before transformTile() is called by hand, because that
    // call changes the tile in the node's grid.
    NodeGrid* upNode = runTo(up, 0.5f);
    up->transformTile(Vec2(2, 0), 0.5f);
    Quad3 half = tiled(upNode)->getTile(Vec2(2, 0));
    EXPECT_FLOAT_EQ(120, half.br.x - half.bl.x);
    EXPECT_FLOAT_EQ(80, half.tl.y - half.bl.y);
}

TEST_F(GridTest, ShuffleAndTurnOffReachEveryTileOnce)
{
    // The seed picks the order, but the test assumes none: it reads each tile's delta and checks
    // that at time 1 the tile sits at its own cell plus that delta.
    auto* shuffle = ShuffleTiles::create(1, kGrid, 7);
    NodeGrid* node = runTo(shuffle, 1.0f);
    std::set<std::pair<float, float>> places;
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 2; ++y) {
            Size delta = shuffle->getDelta(Size(x, y));
            Vec3 bl = tiled(node)->getTile(Vec2(x, y)).bl;
            EXPECT_EQ(Vec3((x + delta.width) * 120, (y + delta.height) * 160, 0), bl);
            places.insert({bl.x, bl.y});
        }
    // Eight tiles on eight distinct places means the shuffle is a permutation; two tiles on one
    // place would shrink the set.
    EXPECT_EQ(8u, places.size()) << "every place taken once";

    auto* turnOff = TurnOffTiles::create(1, kGrid, 3);
    NodeGrid* offNode = runTo(turnOff, 0.5f);
    int off = 0;
    // Counted by the top-right corner, which is non-zero for a whole tile anywhere in the grid.
    // Half the time switches off half of the 8 tiles.
    for (const Quad3& tile : tiled(offNode)->getTiles())
        off += tile.tr == Vec3::ZERO ? 1 : 0;
    EXPECT_EQ(4, off);
    turnOff->update(1.0f);
    for (const Quad3& tile : tiled(offNode)->getTiles())
        EXPECT_EQ(Vec3::ZERO, tile.tr);
}

TEST_F(GridTest, ShakingStaysInItsRangeAndShatteringHappensOnce)
{
    // The offsets are random, so bounds are checked instead of exact places. The false argument
    // keeps the shaking out of z, which must stay exactly 0.
    NodeGrid* node = runTo(Shaky3D::create(1, kGrid, 5, false), 0.5f);
    for (int x = 0; x <= 4; ++x)
        for (int y = 0; y <= 2; ++y) {
            Vec3 moved = grid3D(node)->getVertex(Vec2(x, y)) - grid3D(node)->getOriginalVertex(Vec2(x, y));
            EXPECT_LE(std::fabs(moved.x), 5.0f);
            EXPECT_LE(std::fabs(moved.y), 5.0f);
            EXPECT_EQ(0.0f, moved.z);
        }
    auto* shatter = ShatteredTiles3D::create(1, kGrid, 6, true);
    NodeGrid* shattered = runTo(shatter, 0.25f);
    // A copy of the tiles, so the later update cannot change what it is compared with. Shattering
    // again would draw new random offsets and move the first corner.
    std::vector<Quad3> first = tiled(shattered)->getTiles();
    shatter->update(0.75f);
    EXPECT_EQ(first.front().bl, tiled(shattered)->getTiles().front().bl);
}

TEST_F(GridTest, AmplitudeActionsScaleTheirEffectsAmplitude)
{
    auto* waves = Waves3D::create(1, kGrid, 1, 10);
    // The wrapper starts and updates the inner waves itself, setting their amplitude rate from the
    // time: at 0.25 with the rate left at its default, a quarter of the full height.
    NodeGrid* node = runTo(AccelAmplitude::create(waves, 1), 0.25f);
    const float full = std::sin(kHalfTurn / 2 + 2.8f) * 10;
    EXPECT_NEAR(full * 0.25f, grid3D(node)->getVertex(Vec2(1, 1)).z, 1e-3f);
    auto* decel = DeccelAmplitude::create(Waves3D::create(1, kGrid, 1, 10), 1);
    decel->setRate(2);
    NodeGrid* decelNode = runTo(decel, 0.25f);
    // Deceleration scales by (1 - time)^rate, here 0.75^2 = 0.5625 of the full height.
    EXPECT_NEAR(full * 0.75f * 0.75f, grid3D(decelNode)->getVertex(Vec2(1, 1)).z, 1e-3f);
    EXPECT_NE(nullptr, dynamic_cast<DeccelAmplitude*>(AccelAmplitude::create(waves, 1)->reverse()));
    // Grid effects reverse by running backwards in time.
    EXPECT_NE(nullptr, dynamic_cast<ReverseTime*>(waves->reverse()));
}

TEST_F(GridTest, RunningEffectsDrawThroughTheGridUntilStopGrid)
{
    // Counts the draws that pass through the grid, by overriding the hook called before the node's
    // content is drawn.
    class RecordingGrid : public Grid3D
    {
    public:
        void beforeDraw() override { ++draws; }
        int draws = 0;
    };
    NodeGrid* node = NodeGrid::create();
    scene->addChild(node);
    // Here the effect runs through the scene and real frames, unlike runTo(), so the sequence
    // reaches StopGrid by itself.
    node->runAction(Sequence::create(Waves3D::create(0.5f, kGrid, 1, 10), StopGrid::create()));
    frame(0.25f);
    ASSERT_NE(nullptr, node->getGrid());
    EXPECT_TRUE(node->getGrid()->isActive());
    frames(2, 0.25f);
    EXPECT_NE(0.0f, grid3D(node)->getVertex(Vec2(1, 1)).z);
    frame(0.25f);
    // The grid object stays on the node; StopGrid just makes it inactive.
    EXPECT_FALSE(node->getGrid()->isActive()) << "StopGrid switches the grid off: the node draws plainly";

    auto* recording = new RecordingGrid();
    recording->initWithSize(kGrid);
    // Gives up the reference from new, so the node's hold on the grid is what keeps it alive
    // through the frames below.
    recording->autorelease();
    node->setGrid(recording);
    frame();
    // A grid starts inactive, and then the node skips its drawing hooks. Once active, one frame
    // makes exactly one call.
    EXPECT_EQ(0, recording->draws);
    recording->setActive(true);
    frame();
    EXPECT_EQ(1, recording->draws);
}

TEST_F(GridTest, ReuseGridLetsTheNextEffectBuildOnTheLast)
{
    NodeGrid* node = NodeGrid::create();
    auto* first = Waves3D::create(1, kGrid, 1, 10);
    first->startWithTarget(node);
    first->update(0.25f);
    GridBase* grid = node->getGrid();
    // Copied now, because the second effect will work on this same grid.
    const Vec3 bent = grid3D(node)->getVertex(Vec2(1, 1));

    auto* reuse = ReuseGrid::create(1);
    reuse->startWithTarget(node);
    // ReuseGrid leaves a count on the current grid; the next effect to start with a matching grid
    // uses one up, taking it from 1 to 0.
    EXPECT_EQ(1, grid->getReuseGrid());
    auto* second = Waves3D::create(1, kGrid, 1, 10);
    second->startWithTarget(node);
    EXPECT_EQ(grid, node->getGrid());
    EXPECT_EQ(0, grid->getReuseGrid());
    // On reuse the bent vertices become the new originals, so the second wave adds to the shape
    // the first one left.
    EXPECT_EQ(bent, grid3D(node)->getOriginalVertex(Vec2(1, 1)));

    // The count is back at 0, so this third effect gets a new grid.
    auto* fresh = Waves3D::create(1, kGrid, 1, 10);
    fresh->startWithTarget(node);
    EXPECT_NE(grid, node->getGrid()) << "without reuse an effect starts from a flat grid";
}
