/*
 * Turns touches into swipes and drawn shapes. Each touch feeds two records: one sampled stroke
 * shared by all fingers, and a start and offset per touch id in the upper and lower screen
 * regions. When a touch ends, the stroke is tried as a shape first, and the regions are tested for
 * a swipe only if no shape was found. A shape acts on speech or the clipboard through the platform
 * adapter, while a swipe runs the script handler registered for its direction. A touch must begin
 * before it moves or ends, because the start positions are stored at that point.
 */
#include "gestures/FingerGestures.h"

#include "engine/2d/Director.h"
#include "engine/base/FiniteValue.h"
#include "engine/base/Log.h"
#include "engine/base/Touch.h"
#include "game/services/PlatformAdaptManage.h"
#include "gestures/GestureClock.h"
#include "gestures/GestureScript.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <climits>
#include <cstdlib>

const char* const FingerGestures::kEdgeSound = "res/audio/button/btn_edge.mp3";
const char* const FingerGestures::kLayerLuaType = "InteractiveClass.GesturesBaseLayer";

namespace {

// Stroke sampling and shape thresholds.
constexpr long long kStrokeTimeLimit = 1000000; // microseconds
constexpr float kSamplingDistance = 10.0f;
// Exclusive bound: a stroke needs at least 11 sampled points to be considered.
constexpr size_t kMinimumPointsExclusive = 10;
constexpr float kDiagonalStep = 10.0f;
constexpr double kDiagonalShareLimit = 0.4;
constexpr int kStepLimit = 30;
// Serves both ways: a shape's two directions need at least 3 steps each, and the other two must
// stay below 3.
constexpr int kDirectionCountThreshold = 3;

// Swipe thresholds.
constexpr float kStartingMinimum = 100000.0f;
// A swipe must move more than this along an axis; a tap must stay below kTapDistance on both.
constexpr float kSwipeDistance = 60.0f;
constexpr float kTapDistance = 10.0f;

// Step codes.
constexpr int kLeft = 1;
// The codes index the nine-element count array in ClassifyStroke, so none may exceed 8. View
// coordinates grow downwards, which makes a positive dy a step down.
constexpr int kRight = 2;
constexpr int kDown = 4;
constexpr int kUp = 8;


// The whole part of `value`, held within int's range and 0 for NaN
// (converting a float beyond the range is undefined).
int wholePart(float value)
{
    if (std::isnan(value))
        return 0;
    // The clamp works in double because float cannot hold INT_MAX exactly: it would round up to
    // 2147483648, which no longer fits an int.
    return static_cast<int>(std::clamp(static_cast<double>(value), double(INT_MIN), double(INT_MAX)));
}

// Names a step after its longer axis, and a tie goes to the horizontal one. A step of (5, 40) is
// down and (12, 12) is right. (50, 35) gives 0 because both values exceed 30, while (50, -35) is
// right.
int stepCode(const cocos2d::Vec2& from, const cocos2d::Vec2& to)
{
    const int dx = wholePart(to.x - from.x);
    const int dy = wholePart(to.y - from.y);
    // The step limits compare signed values: a long step up or left passes.
    if (dx != 0 && dy <= kStepLimit && std::abs(dx) >= std::abs(dy))
        return dx > 0 ? kRight : kLeft;
    if (dy != 0 && dx <= kStepLimit && std::abs(dx) <= std::abs(dy))
        return dy > 0 ? kDown : kUp;
    return 0;
}

// Whether at least kDirectionCountThreshold codes of [begin, end) equal `code`.
bool enoughOf(const std::vector<int>& codes, size_t begin, size_t end, int code)
{
    int count = 0;
    for (size_t i = begin; i < end; ++i)
        if (codes[i] == code)
            ++count;
    return count >= kDirectionCountThreshold;
}

// Puts (first, second) in drawing order: the first half of the stroke must
// show one direction and the second half the other; else both become 0.
void orderStrokeDirections(const std::vector<int>& codes, int* first, int* second)
{
    const size_t n = codes.size();
    // With an odd count the middle code belongs to neither half: for 11 codes the halves are 0 to
    // 4 and 6 to 10.
    const size_t half = n / 2;
    // The pair arrives sorted by frequency, which says nothing about which direction was drawn
    // first, so both orders are tried. The copies also keep the values intact while the outputs
    // are overwritten.
    const std::array<std::pair<int, int>, 2> orders{{{*first, *second}, {*second, *first}}};
    for (const auto& order : orders) {
        if (enoughOf(codes, 0, half, order.first) && enoughOf(codes, n - half, n, order.second)) {
            *first = order.first;
            *second = order.second;
            return;
        }
    }
    *first = 0;
    *second = 0;
}

bool isDiagonalStroke(const std::vector<cocos2d::Vec2>& points)
{
    int diagonalSteps = 0;
    for (size_t i = 1; i < points.size(); ++i) {
        const float dx = points[i].x - points[i - 1].x;
        const float dy = points[i].y - points[i - 1].y;
        // Both axes must move more than 10, so a long but nearly straight step does not count as
        // diagonal.
        if (std::fabs(dx) > kDiagonalStep && std::fabs(dy) > kDiagonalStep)
            ++diagonalSteps;
    }
    // The share is taken of the points, not the steps: with 11 points, 5 diagonal steps give 0.45
    // and pass the limit, 4 give 0.36 and do not. The caller has already ruled out an empty
    // stroke.
    return static_cast<double>(diagonalSteps) / static_cast<double>(points.size()) > kDiagonalShareLimit;
}

} // namespace

// Reduces the stroke to one direction code per step, finds the two leading directions, puts them
// in drawing order and looks the pair up in a table. `diagonal` may be null; it lets the caller
// tell a diagonal scribble from other strokes without a shape.
DrawnShape ClassifyStroke(const std::vector<cocos2d::Vec2>& points, bool* diagonal)
{
    if (diagonal)
        *diagonal = false;
    const size_t n = points.size();
    if (n <= kMinimumPointsExclusive)
        return DrawnShape::None;
    if (isDiagonalStroke(points)) {
        if (diagonal)
            *diagonal = true;
        return DrawnShape::None;
    }

    std::vector<int> codes(n, 0);
    std::array<int, 9> c{};
    // The first point has no step before it and keeps code 0, so it is counted here and the counts
    // add up to n.
    c[0] = 1;
    for (size_t i = 1; i < n; ++i) {
        codes[i] = stepCode(points[i - 1], points[i]);
        ++c[static_cast<size_t>(codes[i])];
    }

    // The two most frequent codes; ties keep the earlier code.
    int first = 0;
    int second = 0;
    // Take 12 points with 6 steps right and 5 down. Code 2 overtakes code 0 and becomes first,
    // then code 4 beats the single count of code 0 and becomes second, giving right and down.
    // Steps without a direction compete too: if code 0 ties with the second direction, second
    // stays 0 and no shape results.
    for (int k = 0; k <= 8; ++k) {
        if (c[k] > c[first]) {
            second = first;
            first = k;
        } else if (c[k] > c[second]) {
            second = k;
        }
    }

    if (first != second && second != 0) {
        if (first == 0)
            return DrawnShape::None;
        // Ordering is tried only when both directions are frequent enough. If the halves do not
        // separate them, both come back as 0 and the next test rejects the stroke.
        if (c[first] >= kDirectionCountThreshold && c[second] >= kDirectionCountThreshold)
            orderStrokeDirections(codes, &first, &second);
    }
    if (first == 0 || second == 0)
        return DrawnShape::None;

    auto enough = [&c](int code) { return c[code] >= kDirectionCountThreshold; };
    auto few = [&c](int code) { return c[code] < kDirectionCountThreshold; };
    // Catches pairs that skipped the ordering above because one direction had too few steps.
    if (!enough(first) || !enough(second))
        return DrawnShape::None;
    struct Rule
    {
        // `first` and `second` are in drawing order; `fewA` and `fewB` are the two directions that
        // must be nearly absent.
        int first, second, fewA, fewB;
        DrawnShape shape;
    };
    // Each shape has two entries, one for each end the stroke may start from: right then down,
    // drawn backwards, is up then left. The 12-point example above matches the first entry.
    static const Rule rules[] = {
        {kRight, kDown, kLeft, kUp, DrawnShape::Seven},
        {kUp, kLeft, kRight, kDown, DrawnShape::Seven},
        {kRight, kUp, kLeft, kDown, DrawnShape::CopyMark},
        {kDown, kLeft, kRight, kUp, DrawnShape::CopyMark},
        {kDown, kRight, kLeft, kUp, DrawnShape::LShape},
        {kLeft, kUp, kDown, kRight, DrawnShape::LShape},
    };
    for (const Rule& rule : rules)
        if (rule.first == first && rule.second == second && few(rule.fewA) && few(rule.fewB))
            return rule.shape;
    return DrawnShape::None;
}

// ---- construction -------------------------------------------------------------

FingerGestures::FingerGestures()
{
    // The whole window is divided at construction, so the regions exist before any handler is
    // registered.
    const cocos2d::Size& size = cocos2d::Director::getInstance()->getWinSize();
    SpiltScreenRegion(cocos2d::Rect(0.0f, 0.0f, size.width, size.height));
}

FingerGestures::~FingerGestures()
{
    // The layer owns its regions; pointers handed out by GetRegion end with it.
    for (ScreenGestures* region : m_regions)
        delete region;
    m_regions.clear();
    cocos2d::log("~FingerGestures");
}

void FingerGestures::SpiltScreenRegion(const cocos2d::Rect& rect)
{
    // A rectangle with a value that is not finite adds no regions, which is one reason callers of
    // GetRegion test for null.
    if (!cocos2d::acceptFinite("FingerGestures SpiltScreenRegion",
                               {rect.origin.x, rect.origin.y, rect.size.width, rect.size.height}))
        return;
    const int minX = wholePart(rect.getMinX());
    const int minY = wholePart(rect.getMinY());
    const int maxX = wholePart(rect.getMaxX());
    const int maxY = wholePart(rect.getMaxY());
    const int half = wholePart(rect.getMaxY() * 0.5f);
    // The order of these three calls fixes the index by which GetRegion finds each region. For a
    // window 1080 high, the first covers 0 to 540, the second 540 to 1080 and the third the whole
    // height.
    m_regions.push_back(new ScreenGestures(minX, minY, maxX, half));
    m_regions.push_back(new ScreenGestures(minX, half, maxX, maxY));
    m_regions.push_back(new ScreenGestures(minX, minY, maxX, maxY));
}

ScreenGestures* FingerGestures::GetRegion(int region) const
{
    if (region < 0 || region >= GetRegionCount())
        return nullptr;
    return m_regions[static_cast<size_t>(region)];
}

void FingerGestures::RegisterScreenHandler(int right, int left, int up, int down, int region)
{
    // An unknown region is ignored; for a known one all four handlers are replaced at once.
    ScreenGestures* R = GetRegion(region);
    if (!R)
        return;
    R->rightHandler = right;
    R->leftHandler = left;
    R->upHandler = up;
    R->downHandler = down;
}

void FingerGestures::CallLayerHandler(int handler, std::initializer_list<int> values)
{
    CallGestureHandler(this, handler, values);
}

// ---- gesture operations ---------------------------------------------------------

void FingerGestures::RunSwipe(int handler, int a, int b, const char* logText)
{
    // The handler runs before the log line. The text goes through "%s", so a percent sign in it is
    // not read as a format.
    CallLayerHandler(handler, {a, b});
    cocos2d::log("%s", logText);
}

namespace {

// The member pointer selects the direction, so the eight swipe methods share one null check. A
// missing region gives handler 0.
int handlerOf(const FingerGestures* layer, int region, int ScreenGestures::*handler)
{
    ScreenGestures* R = layer->GetRegion(region);
    return R ? R->*handler : 0;
}

} // namespace

void FingerGestures::FingerRight(int a, int b)
{
    // From DetectRegionSwipe, `a` is the number of tracked touches and `b` is 0. The methods
    // without the II suffix use the lower region's handlers.
    RunSwipe(handlerOf(this, kLowerRegion, &ScreenGestures::rightHandler), a, b,
             "----FingerGestures::right---");
}

void FingerGestures::FingerLeft(int a, int b)
{
    RunSwipe(handlerOf(this, kLowerRegion, &ScreenGestures::leftHandler), a, b,
             "----FingerGestures::left----");
}

void FingerGestures::FingerUp(int a, int b)
{
    RunSwipe(handlerOf(this, kLowerRegion, &ScreenGestures::upHandler), a, b,
             "----FingerGestures::up---");
}

void FingerGestures::FingerDown(int a, int b)
{
    // When the focus is at the top level, the script gets -100 in place of the touch count.
    const int first = FocusAtTopLevel() ? -100 : a;
    RunSwipe(handlerOf(this, kLowerRegion, &ScreenGestures::downHandler), first, b,
             "----FingerGestures::down---");
}

void FingerGestures::ClickEvent(cocos2d::Touch*)
{
    cocos2d::log("----FingerGestures::click---");
}

void FingerGestures::FingerRightII(int a, int b)
{
    // The II methods use the handlers of the whole-screen region, although DetectRegionSwipe calls
    // them for swipes made in the upper one. Handlers for those swipes therefore have to be
    // registered on kWholeRegion.
    RunSwipe(handlerOf(this, kWholeRegion, &ScreenGestures::rightHandler), a, b,
             "----FingerGestures::FingerRightII----");
}

void FingerGestures::FingerLeftII(int a, int b)
{
    RunSwipe(handlerOf(this, kWholeRegion, &ScreenGestures::leftHandler), a, b,
             "----FingerGestures::FingerLeftII----");
}

void FingerGestures::FingerUpII(int a, int b)
{
    RunSwipe(handlerOf(this, kWholeRegion, &ScreenGestures::upHandler), a, b,
             "----FingerGestures::FingerUpII-----");
}

void FingerGestures::FingerDownII(int a, int b)
{
    RunSwipe(handlerOf(this, kWholeRegion, &ScreenGestures::downHandler), a, b,
             "----FingerGestures::FingerDownII----");
}

void FingerGestures::ClickEventII(cocos2d::Touch*)
{
    cocos2d::log("----FingerGestures::ClickEventII----");
}

void FingerGestures::ClickTabEvent(int, int)
{
    cocos2d::log("----FingerGestures::ClickTAB------");
}

// Region 1's focus is at the top level: nothing focused and no sub-list
// entered, or the focused element (else the entered list) is a top-level
// sub-list or table-view element.
bool FingerGestures::FocusAtTopLevel()
{
    ScreenGestures* R = GetRegion(kLowerRegion);
    if (!R)
        return false;
    ScreenElement* focused = R->FocusedElement();
    MenuBaseLayer* current = R->CurrentList();
    // The root list being current means that no sub-list has been entered.
    if (!focused && current == &R->root)
        return true;
    // Without a focused element the entered list stands in for it. The result may be null, so it
    // is tested before use.
    ScreenElement* element = focused ? focused : current->AsElement();
    return element && !element->parent &&
           (element->kind == kElementKindSubList || element->kind == kElementKindTableView);
}

// ---- touches ----------------------------------------------------------------------

void FingerGestures::TrackTouch(int region, cocos2d::Touch* touch, bool began)
{
    ScreenGestures* R = GetRegion(region);
    if (!R || !touch)
        return;
    const cocos2d::Vec2 point = touch->getLocationInView();
    // The lookup creates a track for a touch id not seen before.
    TouchTrack& track = R->tracks[touch->getID()];
    if (began)
        track.start = point;
    else
        track.offset = point - track.start;
}

void FingerGestures::RecordStrokePoint(const cocos2d::Vec2& point, bool newStroke)
{
    if (newStroke) {
        // There is one stroke for all touches, so a second finger touching down discards the
        // points of the first and restarts the clock.
        m_strokePoints.clear();
        m_strokePoints.push_back(point);
        m_strokeStart = gestures::currentTime();
        return;
    }
    // After a cancelled touch there is no stroke to extend, and moves are ignored until a new one
    // begins.
    if (m_strokePoints.empty())
        return;
    // Points stop being added one second after the stroke began.
    if (gestures::elapsedMicroseconds(m_strokeStart, gestures::currentTime()) > kStrokeTimeLimit)
        return;
    const cocos2d::Vec2& last = m_strokePoints.back();
    // The distance is measured from the last stored point, so slow movement adds up: after x =
    // 100, a point at 108 is skipped and one at 111 is stored.
    if (std::fabs(point.x - last.x) > kSamplingDistance || std::fabs(point.y - last.y) > kSamplingDistance)
        m_strokePoints.push_back(point);
}

void FingerGestures::GestureTouchBegan(cocos2d::Touch* touch)
{
    RecordStrokePoint(touch->getLocationInView(), true);
    TrackTouch(kUpperRegion, touch, true);
    TrackTouch(kLowerRegion, touch, true);
}

void FingerGestures::GestureTouchMoved(cocos2d::Touch* touch)
{
    RecordStrokePoint(touch->getLocationInView(), false);
    TrackTouch(kUpperRegion, touch, false);
    TrackTouch(kLowerRegion, touch, false);
}

void FingerGestures::GestureTouchEnded(cocos2d::Touch* touch)
{
    // A swipe handler runs script that may release this layer, and the members are still used
    // after it returns.
    RetainScope keep(this);
    if (!RecognizeDrawnShape()) {
        const cocos2d::Vec2 end = touch->getLocationInView();
        for (int region : {kUpperRegion, kLowerRegion}) {
            ScreenGestures* R = GetRegion(region);
            if (!R || R->tracks.empty())
                continue;
            // Only touch id 0 is examined; a missing track counts as unmoved.
            TouchTrack track;
            auto it = R->tracks.find(0);
            if (it != R->tracks.end())
                track = it->second;
            // Start and end must lie in the same region, so a swipe that crosses from one half to
            // the other matches neither. The loop stops at the first region that recognizes the
            // gesture.
            if (!track.offset.isZero() && R->rect.containsPoint(end) && R->rect.containsPoint(track.start) &&
                DetectRegionSwipe(region, touch))
                break;
        }
    }
    // Tracks are reset, not erased: the touch ids stay in the map, but the next gesture starts
    // from a zero offset.
    for (int region : {kUpperRegion, kLowerRegion}) {
        if (ScreenGestures* R = GetRegion(region))
            for (auto& entry : R->tracks)
                entry.second = TouchTrack();
    }
}

void FingerGestures::GestureTouchCancelled()
{
    // Nothing is recognized and no handler runs; the empty stroke also makes later moves be
    // ignored.
    m_strokePoints.clear();
    for (int region : {kUpperRegion, kLowerRegion, kWholeRegion})
        if (ScreenGestures* R = GetRegion(region))
            for (auto& entry : R->tracks)
                entry.second = TouchTrack();
}

// Runs the handler for the first track that has moved far enough and returns whether a gesture was
// recognized. An offset of (80, -20) passes on x, and since 80 exceeds 20 and x is positive, it is
// a swipe to the right. Equal distances count as vertical: (70, 70) is down.
bool FingerGestures::DetectRegionSwipe(int region, cocos2d::Touch* touch)
{
    ScreenGestures* R = GetRegion(region);
    if (!R)
        return false;
    const bool firstSet = region == kLowerRegion;
    const int trackCount = static_cast<int>(R->tracks.size());
    // Starts above any expected offset, so the first track sets the minimum. With no tracks at all
    // both stay this high and the result is false.
    float minX = kStartingMinimum;
    float minY = kStartingMinimum;
    for (const auto& entry : R->tracks) {
        const cocos2d::Vec2 offset = entry.second.offset;
        // These are running minimums over the tracks read so far, so a touch that moved little
        // holds back those read after it.
        minX = std::min(minX, std::fabs(offset.x));
        minY = std::min(minY, std::fabs(offset.y));
        if (minX <= kSwipeDistance && minY <= kSwipeDistance)
            continue;
        if (minX > minY) {
            if (offset.x < 0)
                firstSet ? FingerLeft(trackCount, 0) : FingerLeftII(trackCount, 0);
            else
                firstSet ? FingerRight(trackCount, 0) : FingerRightII(trackCount, 0);
        } else {
            if (offset.y < 0)
                firstSet ? FingerUp(trackCount, 0) : FingerUpII(trackCount, 0);
            else
                firstSet ? FingerDown(trackCount, 0) : FingerDownII(trackCount, 0);
        }
        return true;
    }
    // Reached when no track passed the swipe distance. An offset such as (4, 3) counts as a click
    // in the lower region; in the upper one it is not a gesture.
    if (minX < kTapDistance && minY < kTapDistance && firstSet) {
        ClickEvent(touch);
        return true;
    }
    return false;
}

bool FingerGestures::RecognizeDrawnShape()
{
    // A touch that ends more than a second after its stroke began cannot be a shape: the points
    // are dropped, classification finds too few, and the caller goes on to test for a swipe.
    if (gestures::elapsedMicroseconds(m_strokeStart, gestures::currentTime()) > kStrokeTimeLimit)
        m_strokePoints.clear();
    bool diagonal = false;
    const DrawnShape shape = ClassifyStroke(m_strokePoints, &diagonal);
    if (shape == DrawnShape::None) {
        // A diagonal scribble keeps its points until the next stroke.
        if (!diagonal)
            m_strokePoints.clear();
        return false;
    }
    CPlatformAdaptManage* adapter = CPlatformAdaptManage::GetInstance();
    // The copy shapes copy the last spoken text, as Ctrl+C and Ctrl+D do.
    const std::string lastText = LastSpokenText;
    switch (shape) {
    case DrawnShape::Seven:
        adapter->PlayTtsStop();
        cocos2d::log("--------draw the \"7 \" to PlayTtsStop-----------");
        break;
    case DrawnShape::CopyMark:
        adapter->CopyToClipboard(lastText);
        cocos2d::log("--------draw the \"_| \" to CopyToClipboard-----------");
        break;
    case DrawnShape::LShape:
        adapter->CopyAllClipboard(lastText);
        cocos2d::log("--------draw the \"L\" to CopyAllClipboard-----------");
        break;
    case DrawnShape::None:
        break;
    }
    // Tells GestureTouchEnded to skip the swipe test. The points stay until the next touch begins
    // and clears them.
    return true;
}
