#include "LuaGestureFixture.h"

#include "engine/base/EventKeyboard.h"
#include "game/services/GestureMode.h"
#include "platform/Hooks.h"

namespace {

constexpr int kCtrl = platform::vk::Control;
constexpr int kShift = platform::vk::Shift;
constexpr int kReturn = platform::vk::Return;
constexpr int kLeft = 0x25;
constexpr int kUp = 0x26;
constexpr int kRight = 0x27;
constexpr int kDown = 0x28;

struct KeyCase
{
    int code;
    std::vector<int> held;
    bool gestureMode;
    bool special;
    std::vector<std::string> ops;
    bool stopped;
};

class KeyTableTest : public LuaGestureTest
{
};

TEST_F(KeyTableTest, KeysRunGestureOperations)
{
    ASSERT_EQ(run("calls = {} multi = function(layer, a, b) calls[#calls + 1] = 'multi ' .. a .. ' ' .. b end"), "");
    const int multi = handlerOf("multi");

    const KeyCase cases[] = {
        {7, {}, true, false, {"FingerDownII 0 0"}, true},
        {24, {}, true, false, {"FingerRightII 0 0"}, true},
        {26, {kCtrl}, true, false, {"FingerLeftII 0 0"}, true},
        {26, {kLeft}, true, false, {"FingerLeft 0 0"}, true},
        {26, {}, true, false, {}, true}, // synthesised: nothing runs, the key still stops
        {27, {kCtrl, kRight}, true, false, {"FingerRightII 0 0"}, true},
        {27, {kRight}, true, false, {"FingerRight 0 0"}, true},
        {28, {kCtrl}, true, false, {"FingerUpII 0 0"}, true},
        {28, {kUp}, true, false, {"FingerUp 0 0"}, true},
        {29, {kCtrl}, true, false, {"FingerDownII 0 0"}, true},
        {29, {kDown}, true, false, {"FingerDown 0 0"}, true},
        {35, {kShift, kCtrl}, true, false, {"multi 0 1"}, true},
        {35, {kCtrl, kReturn}, true, false, {"multi 0 0"}, true},
        {35, {kReturn}, true, false, {"FingerUpII 0 0"}, true},
        {35, {}, true, false, {}, true},
        {36, {}, true, false, {"FingerLeftII 0 0"}, true},
        {47, {}, true, false, {}, true},
        {48, {}, true, false, {}, true},
        {59, {kCtrl}, true, false, {}, false},
        {24, {}, false, false, {}, false},
        {29, {kDown}, false, false, {}, false},
        {24, {}, false, true, {"FingerRightII 0 0"}, true},
        {35, {kShift}, false, true, {"multi 0 1"}, true},
        {48, {}, false, true, {}, true},
        {59, {}, false, true, {}, false},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE("code " + std::to_string(c.code) + (c.special ? " special" : " base") +
                     (c.gestureMode ? " mode on" : " mode off"));
        ASSERT_EQ(run("calls = {}"), "");
        platform::clearKeyStates();
        for (int key : c.held)
            platform::setKeyDown(key, true);
        SetGesturesMode(c.gestureMode);

        GesturesBaseLayer* layer = nullptr;
        std::vector<std::string>* ops = nullptr;
        if (c.special) {
            auto* special = RecordingSpecialLayer::create();
            layer = special;
            ops = &special->ops;
        } else {
            auto* base = RecordingLayer::create();
            layer = base;
            ops = &base->ops;
        }
        layer->SetMultiFingerHandler(multi);
        cocos2d::EventKeyboard event(static_cast<cocos2d::EventKeyboard::KeyCode>(c.code), true);
        layer->onKeyPressed(event.getKeyCode(), &event);

        std::vector<std::string> seen = *ops;
        const int count = std::stoi(eval("#calls"));
        for (int i = 1; i <= count; ++i)
            seen.push_back(eval("calls[" + std::to_string(i) + "]"));
        EXPECT_EQ(seen, c.ops);
        EXPECT_EQ(event.isStopped(), c.stopped);
    }
}

} // namespace
