/*
 * Provides what the gesture tests share: services started once per run, recorders and input state
 * reset for each test, and helpers that play strokes. TestClock replaces the time source, and
 * runStroke advances it between touch events, so a stroke's timing does not depend on the
 * machine's speed.
 */
#include "GestureFixture.h"

#include "engine/2d/Director.h"
#include "game/services/GestureMode.h"
#include "game/services/MusicManager.h"
#include "game/services/PlatformAdaptManage.h"
#include "gestures/GestureClock.h"
#include "platform/Clipboard.h"
#include "platform/Hooks.h"
#include "platform/ProgramPaths.h"
#include "engine/audio/SimpleAudioEngine.h"
#include "support/TempDir.h"

namespace {

class GestureEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // Set before the services below are first asked for, so that paths they derive from the
        // program file lie in the temporary folder.
        platform::setProgramFileOverride(_programFolder.file("Orvane"));
        speechRecorder();
        audioRecorder();
        CPlatformAdaptManage::GetInstance();
        MusicManager::getInstance();
    }

private:
    TempDir _programFolder;
};

// The comma expression lets a static initializer register the environment before the tests run;
// GoogleTest then owns the object.
const bool g_registered = (::testing::AddGlobalTestEnvironment(new GestureEnvironment), true);

} // namespace

std::vector<std::string> spokenTexts()
{
    std::vector<std::string> texts;
    for (const auto& call : speechRecorder().callsOf("TTsSoundAsyncStopAll"))
        texts.push_back(call.text);
    return texts;
}

int edgeSoundCount()
{
    int count = 0;
    // rfind with position 0 matches only at the start of the line, so whatever follows the sound's
    // name is ignored.
    for (const std::string& line : audioRecorder().calls())
        if (line.rfind(std::string("playEffect ") + FingerGestures::kEdgeSound, 0) == 0)
            ++count;
    return count;
}

TestClock::TestClock()
{
    gestures::setTimeSource([this]() {
        timeval now{};
        now.tv_sec = static_cast<time_t>(_micros / 1000000);
        now.tv_usec = static_cast<suseconds_t>(_micros % 1000000);
        return now;
    });
}

TestClock::~TestClock()
{
    // The time source holds a pointer to this clock, so it must be removed before the clock is
    // gone.
    gestures::setTimeSource(nullptr);
}

void runStroke(GesturesBaseLayer* layer, TestClock& clock, int touchId, const std::vector<cocos2d::Vec2>& points,
               long msPerStep)
{
    // One Touch serves the whole stroke, as for a real finger. `points` must hold at least one
    // point.
    auto* touch = new cocos2d::Touch();
    touch->setTouchInfo(touchId, points.front().x, points.front().y);
    layer->onTouchBegan(touch, nullptr);
    for (size_t i = 1; i < points.size(); ++i) {
        clock.advanceMs(msPerStep);
        touch->setTouchInfo(touchId, points[i].x, points[i].y);
        layer->onTouchMoved(touch, nullptr);
    }
    // No time passes before the end: three points at 20 ms take 40 ms.
    layer->onTouchEnded(touch, nullptr);
    touch->release();
}

std::vector<cocos2d::Vec2> steps(cocos2d::Vec2 start, std::initializer_list<std::pair<int, cocos2d::Vec2>> legs)
{
    // Each leg goes on from the last point: from (0, 0), legs {2, (10, 0)} and {1, (0, 5)} give
    // (0, 0), (10, 0), (20, 0), (20, 5).
    std::vector<cocos2d::Vec2> points{start};
    for (const auto& leg : legs)
        for (int i = 0; i < leg.first; ++i)
            points.push_back(points.back() + leg.second);
    return points;
}

void GestureTest::SetUp()
{
    cocos2d::Director::getInstance()->setWinSize(cocos2d::Size(960.0f, 640.0f));
    SetGesturesMode(true);
    // The recorders are shared by the whole run, so calls left from an earlier test would be
    // counted in this one.
    speechRecorder().clearCalls();
    audioRecorder().clearCalls();
    platform::clipboard::reset();
    platform::clearKeyStates();
    LastSpokenText.clear();
}

void GestureTest::TearDown()
{
    platform::clearKeyStates();
    SetGesturesMode(false);
}
