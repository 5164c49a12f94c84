#pragma once

#include "engine/base/Touch.h"
#include "gestures/GesturesBaseLayer.h"
#include "support/SharedRecorders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The shared recorders are installed, together with a temporary program
// folder for "Setting.ini", before the first test.

// Interrupting speech texts (GBK) in order.
std::vector<std::string> spokenTexts();
// Times the edge sound was played.
int edgeSoundCount();

// A clock the stroke timing reads; starts at a fixed time.
class TestClock
{
public:
    TestClock();
    ~TestClock();
    void advanceMs(long milliseconds) { _micros += milliseconds * 1000LL; }

private:
    long long _micros = 1700000000LL * 1000000LL;
};

// A gesture layer that records every gesture operation ("FingerRight 1 0",
// "ClickEvent") and then runs the real one.
template <class Base>
class RecordingLayerT : public Base
{
public:
    static RecordingLayerT* create()
    {
        auto* layer = new RecordingLayerT();
        layer->init();
        layer->autorelease();
        return layer;
    }

    void FingerRight(int a, int b) override { note("FingerRight", a, b); Base::FingerRight(a, b); }
    void FingerLeft(int a, int b) override { note("FingerLeft", a, b); Base::FingerLeft(a, b); }
    void FingerUp(int a, int b) override { note("FingerUp", a, b); Base::FingerUp(a, b); }
    void FingerDown(int a, int b) override { note("FingerDown", a, b); Base::FingerDown(a, b); }
    void FingerRightII(int a, int b) override { note("FingerRightII", a, b); Base::FingerRightII(a, b); }
    void FingerLeftII(int a, int b) override { note("FingerLeftII", a, b); Base::FingerLeftII(a, b); }
    void FingerUpII(int a, int b) override { note("FingerUpII", a, b); Base::FingerUpII(a, b); }
    void FingerDownII(int a, int b) override { note("FingerDownII", a, b); Base::FingerDownII(a, b); }
    void ClickEvent(cocos2d::Touch* t) override { ops.push_back("ClickEvent"); Base::ClickEvent(t); }
    void ClickEventII(cocos2d::Touch* t) override { ops.push_back("ClickEventII"); Base::ClickEventII(t); }

    std::vector<std::string> ops;

private:
    void note(const char* name, int a, int b)
    {
        ops.push_back(std::string(name) + " " + std::to_string(a) + " " + std::to_string(b));
    }
};

using RecordingLayer = RecordingLayerT<GesturesBaseLayer>;
using RecordingSpecialLayer = RecordingLayerT<SpecialGesturesLayer>;

// Feeds one finger's stroke to a layer: began at the first point, moved
// through the others with `msPerStep` between events, ended at the last.
void runStroke(GesturesBaseLayer* layer, TestClock& clock, int touchId, const std::vector<cocos2d::Vec2>& points,
               long msPerStep = 20);

// Points from `start` taking `steps` of (dx, dy) each.
std::vector<cocos2d::Vec2> steps(cocos2d::Vec2 start, std::initializer_list<std::pair<int, cocos2d::Vec2>> legs);

// Gesture mode on, recorders, clipboard, key states and last spoken text
// reset; a 960x640 window.
class GestureTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
};
