/*
 * Drives gesture layers with scripted touch strokes and checks what they set off. A stroke handed
 * to runStroke ends as a swipe, a tap, a drawn shape or nothing, and the tests read the outcome
 * from the layer's ops list, the log, the recorded speech and the clipboard. Region splitting is
 * checked first, since swipes and taps depend on the half of the screen they fall in. The last
 * tests call ClassifyStroke on bare points, without layer or clock, to pin down its limits.
 */
#include "GestureFixture.h"

#include "game/services/PlatformAdaptManage.h"
#include "platform/Clipboard.h"
#include "support/LogCapture.h"

#include <climits>
#include <cmath>

using cocos2d::Vec2;

namespace {

class RecognitionTest : public GestureTest
{
protected:
    void SetUp() override
    {
        GestureTest::SetUp();
        layer = RecordingLayer::create();
        // By cocos2d convention create() hands back an autoreleased object, so the fixture takes
        // its own reference; TearDown gives it back.
        layer->retain();
    }
    void TearDown() override
    {
        layer->release();
        GestureTest::TearDown();
    }
    RecordingLayer* layer = nullptr;
    TestClock clock;
};

// One row of the swipe table. Its strokes run in order on one layer, so a row can hold several
// gestures or a leftover touch.
struct SwipeCase
{
    const char* name;
    std::vector<std::pair<int, std::vector<Vec2>>> strokes; // (touch id, points) in order
    // Compared as a whole: order and count matter, and an empty list means the layer must run
    // nothing.
    std::vector<std::string> ops;
};

TEST_F(RecognitionTest, RegionsAreSplitOnlyFromFiniteRectanglesAndHeldWithinIntegers)
{
    // Region counts are compared with the starting count, so the test does not depend on how many
    // regions a new layer has.
    const int before = layer->GetRegionCount();
    {
        LogCapture log;
        // One non-finite number in each field in turn: x, y, width, height. Each rectangle must be
        // refused with exactly one log line and add no region.
        for (const cocos2d::Rect& bad : {cocos2d::Rect(NAN, 0, 10, 10), cocos2d::Rect(0, INFINITY, 10, 10),
                                         cocos2d::Rect(0, 0, -INFINITY, 10), cocos2d::Rect(0, 0, 10, NAN)})
            layer->SpiltScreenRegion(bad);
        EXPECT_EQ(layer->GetRegionCount(), before);
        EXPECT_EQ(log.lines().size(), 4u) << testing::PrintToString(log.lines());
    }
    // Finite, but far beyond int, so it is accepted and its numbers are held to int's limits. One
    // split adds three regions: the upper half comes first and the whole rectangle last.
    layer->SpiltScreenRegion(cocos2d::Rect(-3e30f, 0, 6e30f, 1e30f));
    ASSERT_EQ(layer->GetRegionCount(), before + 3);
    const cocos2d::Rect upper = layer->GetRegion(before)->rect;
    const cocos2d::Rect whole = layer->GetRegion(before + 2)->rect;
    // The expected limits are cast to float because the rectangle stores floats: INT_MAX rounds up
    // to 2147483648 there, and comparing with the exact integer would mislead.
    EXPECT_EQ(upper.origin.x, static_cast<float>(INT_MIN));
    EXPECT_EQ(upper.size.height, static_cast<float>(INT_MAX)); // half of 1e30 is still beyond
    EXPECT_EQ(whole.size.width, static_cast<float>(INT_MAX));
    EXPECT_EQ(whole.size.height, static_cast<float>(INT_MAX));
}

// A swipe needs more than 60 along its longer axis and has to start and end in the same half. The
// lower half runs the plain operations and the upper half those ending in II; a tap is reported in
// the lower half alone.
TEST_F(RecognitionTest, SwipesAndTapsByRegion)
{
    // From (400, 500) to (461, 500) is 61 across and 0 down, so it is a right swipe, while 460
    // gives 60 and nothing runs. At (470, 470) both sides are 70 and the tie goes to the vertical,
    // so it is down. The first number in an operation is the count of tracks: 2 once touch id 1 is
    // also down.
    const SwipeCase cases[] = {
        {"right 61 in the lower half", {{0, {{400, 500}, {461, 500}}}}, {"FingerRight 1 0"}},
        {"right 60 is not enough", {{0, {{400, 500}, {460, 500}}}}, {}},
        {"left 61", {{0, {{400, 500}, {339, 500}}}}, {"FingerLeft 1 0"}},
        {"up 61", {{0, {{400, 500}, {400, 439}}}}, {"FingerUp 1 0"}},
        {"down 61", {{0, {{400, 400}, {400, 461}}}}, {"FingerDown 1 0"}},
        {"equal sides are vertical", {{0, {{400, 400}, {470, 470}}}}, {"FingerDown 1 0"}},
        {"upper half runs the second set", {{0, {{400, 100}, {461, 100}}}}, {"FingerRightII 1 0"}},
        {"upper half up", {{0, {{400, 200}, {400, 100}}}}, {"FingerUpII 1 0"}},
        {"crossing the halves", {{0, {{400, 250}, {400, 450}}}}, {}},
        {"tap in the lower half", {{0, {{400, 500}, {405, 503}}}}, {"ClickEvent"}},
        {"tap in the upper half", {{0, {{400, 100}, {405, 103}}}}, {}},
        {"tap without a move", {{0, {{400, 500}}}}, {}},
        {"touch id 1 alone", {{1, {{400, 500}, {500, 500}}}}, {}},
        {"two gestures in sequence",
         {{0, {{400, 500}, {461, 500}}}, {0, {{400, 500}, {300, 500}}}},
         {"FingerRight 1 0", "FingerLeft 1 0"}},
        {"a second touch id counts as a track", {{1, {{10, 10}}}, {0, {{400, 500}, {461, 500}}}}, {"FingerRight 2 0"}},
    };
    for (const SwipeCase& c : cases) {
        // A new layer for each row, because ops piles up over strokes and the rows with touch id 1
        // could leave a track behind that changes the next count.
        RecordingLayer* fresh = RecordingLayer::create();
        for (const auto& stroke : c.strokes)
            runStroke(fresh, clock, stroke.first, stroke.second);
        EXPECT_EQ(fresh->ops, c.ops) << c.name;
    }
}

// One swipe in each half: 61 to the right below, then 70 upwards above. The two log texts are not
// built alike, so they are matched exactly as written.
TEST_F(RecognitionTest, SwipeLogsItsOperation)
{
    LogCapture log;
    runStroke(layer, clock, 0, {{400, 500}, {461, 500}});
    runStroke(layer, clock, 0, {{400, 100}, {400, 30}});
    EXPECT_TRUE(log.contains("----FingerGestures::right---"));
    EXPECT_TRUE(log.contains("----FingerGestures::FingerUpII-----"));
}

// What a drawn shape sets off: Stop ends the speech, Copy replaces the clipboard with the last
// spoken text, and CopyAll adds that text to what the clipboard holds.
enum class Action
{
    None,
    Stop,
    Copy,
    CopyAll
};

struct ShapeCase
{
    const char* name;
    std::vector<Vec2> points;
    // Time between two points. The rows "7" and "slow stroke" have the same points and differ in
    // this alone.
    long msPerStep;
    Action action;
    // Null means that no "draw the" line may appear in the log at all.
    const char* logText;
    std::vector<std::string> ops = {}; // what the stroke runs when it is no shape
};

// The words the adapter speaks for the copy shapes, in GBK.
const std::string kCopyWord = "\xB8\xB4\xD6\xC6"; // 复制
const std::string kAddWord = "\xD4\xF6\xBC\xD3";  // 增加

TEST_F(RecognitionTest, DrawnShapes)
{
    // Screen y grows downwards, so d is positive and u negative.
    const Vec2 r{15, 0}, l{-15, 0}, d{0, 15}, u{0, -15};
    // Twelve steps plus the starting point make thirteen points, enough for a shape. The strokes
    // that fail fall back to the swipe rule: the slow one spans 90 by 90, a tie, so down; the
    // ten-point one 75 by 60, so right; the zig-zag 180 by 0, so right.
    const ShapeCase cases[] = {
        {"7", steps({300, 350}, {{6, r}, {6, d}}), 20, Action::Stop, "--------draw the \"7 \" to PlayTtsStop-----------"},
        {"7 backwards", steps({400, 500}, {{6, u}, {6, l}}), 20, Action::Stop, "draw the \"7 \""},
        {"_|", steps({300, 500}, {{6, r}, {6, u}}), 20, Action::Copy,
         "--------draw the \"_| \" to CopyToClipboard-----------"},
        {"_| backwards", steps({400, 350}, {{6, d}, {6, l}}), 20, Action::Copy, "draw the \"_| \""},
        {"L", steps({300, 350}, {{6, d}, {6, r}}), 20, Action::CopyAll,
         "--------draw the \"L\" to CopyAllClipboard-----------"},
        {"L backwards", steps({400, 500}, {{6, l}, {6, u}}), 20, Action::CopyAll, "draw the \"L\""},
        // Strokes that are no shape are swipes.
        {"slow stroke", steps({300, 350}, {{6, r}, {6, d}}), 100, Action::None, nullptr, {"FingerDown 1 0"}},
        {"ten points", steps({300, 350}, {{5, r}, {4, d}}), 20, Action::None, nullptr, {"FingerRight 1 0"}},
        {"zig-zag diagonal",
         steps({300, 350}, {{1, {15, 15}}, {1, {15, -15}}, {1, {15, 15}}, {1, {15, -15}}, {1, {15, 15}},
                            {1, {15, -15}}, {1, {15, 15}}, {1, {15, -15}}, {1, {15, 15}}, {1, {15, -15}},
                            {1, {15, 15}}, {1, {15, -15}}}),
         20, Action::None, nullptr, {"FingerRight 1 0"}},
    };
    for (const ShapeCase& c : cases) {
        // Speech calls, clipboard and last text are shared by the whole program, so they are set
        // anew for each row or one shape's effects would show up in the next.
        speechRecorder().clearCalls();
        platform::clipboard::reset();
        // The stored text carries its own terminating NUL. An append that kept it would put the
        // NUL between the old and the new text, and the CopyAll check below would fail.
        platform::clipboard::setContents(platform::clipboard::kText, std::string("old\r\n") + '\0');
        LastSpokenText = "last words";
        RecordingLayer* fresh = RecordingLayer::create();
        LogCapture log;
        runStroke(fresh, clock, 0, c.points, c.msPerStep);

        const bool stopped = !speechRecorder().callsOf("TTsStopSound").empty();
        const std::vector<std::string> spoken = spokenTexts();
        const std::string clip = platform::clipboard::contents(platform::clipboard::kText).value_or("");
        // Checked both ways: the stop call must come for the 7 and must be absent for the other
        // rows.
        EXPECT_EQ(stopped, c.action == Action::Stop) << c.name;
        switch (c.action) {
        case Action::Copy:
            // A match at position 0 pins the start of the text and leaves open what follows it,
            // such as a terminator.
            EXPECT_EQ(clip.find("last words"), 0u) << c.name;
            EXPECT_EQ(spoken, std::vector<std::string>{kCopyWord}) << c.name;
            break;
        case Action::CopyAll:
            EXPECT_EQ(clip.find("old\r\nlast words"), 0u) << c.name;
            EXPECT_EQ(spoken, std::vector<std::string>{kAddWord}) << c.name;
            break;
        // Covers None and Stop: the clipboard must not have gained the text, and no word is
        // spoken.
        default:
            EXPECT_EQ(clip.find("last words"), std::string::npos) << c.name;
            EXPECT_TRUE(spoken.empty()) << c.name;
            break;
        }
        if (c.logText)
            EXPECT_TRUE(log.contains(c.logText)) << c.name;
        else
            EXPECT_FALSE(log.contains("draw the")) << c.name;
        EXPECT_EQ(fresh->ops, c.ops) << c.name; // a shape is not also a swipe
    }
}

TEST_F(RecognitionTest, ShapeClassificationOnPoints)
{
    // Starts out as the opposite of the expected answer, so the check passes only if the call
    // writes it; StepLimitsCompareSignedValues does the same with true.
    bool diagonal = false;
    const Vec2 r{15, 0}, d{0, 15};
    EXPECT_EQ(ClassifyStroke(steps({0, 0}, {{6, r}, {6, d}})), DrawnShape::Seven);
    EXPECT_EQ(ClassifyStroke(steps({0, 0}, {{6, d}, {6, r}})), DrawnShape::LShape);
    // Twelve steps that move 15 on both axes at once: no shape, and reported as diagonal.
    EXPECT_EQ(ClassifyStroke(steps({0, 0}, {{12, {15, 15}}}), &diagonal), DrawnShape::None);
    EXPECT_TRUE(diagonal);
    // Right and back left is no shape; neither is a stroke of ten points.
    EXPECT_EQ(ClassifyStroke(steps({0, 0}, {{6, r}, {6, {-15, 0}}})), DrawnShape::None);
    EXPECT_EQ(ClassifyStroke(steps({0, 0}, {{5, r}, {4, d}})), DrawnShape::None);
}

// In C++ converting a NaN, or a float outside int's range, to int is undefined, so such steps must
// be limited or dropped before the conversion. Steps of 1e10 must classify just as the steps of 15
// do in the test above.
TEST_F(RecognitionTest, StepsBeyondAnIntOrNotANumberAreNoUndefinedConversion)
{
    // A step beyond int's range counts as the longest step that way.
    EXPECT_EQ(ClassifyStroke(steps({0, 0}, {{6, {1e10f, 0}}, {6, {0, 1e10f}}})), DrawnShape::Seven);
    EXPECT_EQ(ClassifyStroke(steps({0, 0}, {{6, {0, 1e10f}}, {6, {1e10f, 0}}})), DrawnShape::LShape);
    // A point that is no number makes no step.
    EXPECT_EQ(ClassifyStroke(std::vector<Vec2>(12, Vec2(NAN, NAN))), DrawnShape::None);
}

TEST_F(RecognitionTest, StepLimitsCompareSignedValues)
{
    // Long steps along both axes: five in thirteen points stay under the
    // diagonal share. The limit of 30 applies to the signed step: long steps
    // up or left still count, long steps down and right count as nothing.
    const Vec2 u{0, -15}, l{-15, 0}, r{15, 0}, d{0, 15};
    // In the first row -35 and -40 are both below 30 as signed numbers, so these steps count and
    // lead into the backwards 7, up then left. In the second row 40 and 35 both exceed 30 and drop
    // out, which leaves one step right and six down: no shape.
    const struct
    {
        const char* name;
        std::vector<Vec2> points;
        DrawnShape shape;
    } cases[] = {
        {"long up-left steps, then left", steps({0, 0}, {{5, {-35, -40}}, {1, u}, {6, l}}), DrawnShape::Seven},
        {"long down-right steps, then down", steps({0, 0}, {{5, {40, 35}}, {1, r}, {6, d}}), DrawnShape::None},
        {"down, then long right steps that climb", steps({0, 0}, {{6, d}, {5, {40, -35}}, {1, r}}), DrawnShape::LShape},
    };
    for (const auto& c : cases) {
        bool diagonal = true;
        EXPECT_EQ(ClassifyStroke(c.points, &diagonal), c.shape) << c.name;
        EXPECT_FALSE(diagonal) << c.name;
    }
}

} // namespace
