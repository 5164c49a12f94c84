#include "LuaGestureFixture.h"

#include "engine/2d/Scene.h"
#include "engine/base/EventKeyboard.h"
#include "engine/ui/UITextField.h"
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
    bool repeat = false; // a held key's repeated press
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
        // Held keys repeat only the arrows' focus moves.
        {26, {kLeft}, true, false, {"FingerLeft 0 0"}, true, true},
        {29, {kDown}, true, false, {"FingerDown 0 0"}, true, true},
        {28, {kUp}, false, true, {"FingerUp 0 0"}, true, true},
        {7, {}, true, false, {}, true, true},
        {24, {}, true, false, {}, true, true},
        {27, {kCtrl, kRight}, true, false, {}, true, true},
        {29, {kCtrl, kDown}, true, false, {}, true, true},
        {35, {kReturn}, true, false, {}, true, true},
        {35, {kShift, kReturn}, true, false, {}, true, true},
        {36, {}, true, false, {}, true, true},
        {7, {}, false, true, {}, true, true},
        {48, {}, true, false, {}, true, true},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE("code " + std::to_string(c.code) + (c.special ? " special" : " base") +
                     (c.gestureMode ? " mode on" : " mode off") + (c.repeat ? " repeat" : ""));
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
        cocos2d::EventKeyboard event(static_cast<cocos2d::EventKeyboard::KeyCode>(c.code), true, c.repeat);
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

namespace {

// Presses a key with the virtual keys `held` down, then repeats the press
// `repeats` times, as a held key does.
void holdKey(GesturesBaseLayer* layer, int code, std::vector<int> held, int repeats)
{
    platform::clearKeyStates();
    for (int key : held)
        platform::setKeyDown(key, true);
    for (int i = 0; i <= repeats; ++i) {
        cocos2d::EventKeyboard event(static_cast<cocos2d::EventKeyboard::KeyCode>(code), true, i > 0);
        layer->onKeyPressed(event.getKeyCode(), &event);
    }
    platform::clearKeyStates();
}

// A held arrow walks the list at every repeat, but tells its end (the tick
// and the last item again) once a keystroke; a new keystroke tells it again.
TEST_F(KeyTableTest, HeldArrowTellsTheListsEndOnceAKeystroke)
{
    auto* layer = GesturesBaseLayer::create();
    setGlobal("layer", layer);
    ASSERT_EQ(run("local function next() layer:SoundNextText() end\n"
                  "local function previous() layer:SoundPreText() end\n"
                  "layer:RegisterScreenHandler(next, previous, previous, next, 1)"),
              "");
    for (const char* text : {"a", "b", "c"})
        layer->PushElement(0, text, 1, 0, 0, 0, 1);

    struct Hold
    {
        int code;
        int key;
        int repeats;
        std::vector<std::string> spoken;
        int edges;
    };
    const Hold holds[] = {
        {29, kDown, 5, {"a", "b", "c", "c"}, 1},
        {29, kDown, 2, {"c"}, 1},
        {28, kUp, 4, {"b", "a", "a"}, 1},
    };
    for (const Hold& hold : holds) {
        SCOPED_TRACE("code " + std::to_string(hold.code) + ", repeats " + std::to_string(hold.repeats));
        speechRecorder().clearCalls();
        audioRecorder().clearCalls();
        holdKey(layer, hold.code, {hold.key}, hold.repeats);
        EXPECT_EQ(spokenTexts(), hold.spoken);
        EXPECT_EQ(edgeSoundCount(), hold.edges);
    }

    // At the start of a table list the previous-page notifier answers: the
    // keystroke's end is told once, and the notifier asked once.
    const int table = layer->PushElement(0, "T", 1, 0, kElementKindTableView, 0, 1);
    for (const char* text : {"r1", "r2"})
        layer->PushElement(table, text, 1, 0, kElementKindTableRow, 0, 1);
    layer->JumpToLayer(-1, 0, 1);
    ScreenGestures* region = layer->GetRegion(kLowerRegion);
    region->FindElement(table)->startMark = -1;
    int asked = 0;
    region->tablePrevNotifier = [&asked](int, int) {
        ++asked;
        return false;
    };
    speechRecorder().clearCalls();
    audioRecorder().clearCalls();
    holdKey(layer, 28, {kUp}, 3);
    EXPECT_EQ(spokenTexts(), std::vector<std::string>{""});
    EXPECT_EQ(edgeSoundCount(), 1);
    EXPECT_EQ(asked, 1);
    region->tablePrevNotifier = nullptr;
}

// While a text field of the layer's running scene holds the keyboard the
// keys it edits with are its own: the layer runs nothing for them but still
// keeps them from the listeners behind it. The field's end gives them back,
// except the Enter that ended it. A field of a scene that is not running
// (covered by the layer's) leaves them to the layer.
TEST_F(KeyTableTest, KeysATextFieldEditsWithAreTheFieldsAlone)
{
    auto* layer = RecordingLayer::create();
    auto* field = cocos2d::ui::TextField::create();
    auto* shown = cocos2d::Scene::create();
    shown->addChild(layer);
    shown->addChild(field);
    shown->onEnter();
    struct Key
    {
        int code;
        std::vector<int> held;
        const char* op; // once the field is done
    };
    const Key keys[] = {
        {7, {}, "FingerDownII 0 0"},     {24, {}, "FingerRightII 0 0"},
        {26, {kLeft}, "FingerLeft 0 0"}, {27, {kCtrl, kRight}, "FingerRightII 0 0"},
        {28, {kUp}, "FingerUp 0 0"},     {29, {kDown}, "FingerDown 0 0"},
        {35, {kReturn}, "FingerUpII 0 0"}, {36, {}, "FingerLeftII 0 0"},
    };
    // What the layer runs for a press, and whether the press stopped.
    const auto press = [&](const Key& key, bool textInputOpen, bool* stopped) {
        platform::clearKeyStates();
        for (int held : key.held)
            platform::setKeyDown(held, true);
        layer->ops.clear();
        cocos2d::EventKeyboard event(static_cast<cocos2d::EventKeyboard::KeyCode>(key.code), true);
        event.setTextInputOpen(textInputOpen);
        layer->onKeyPressed(event.getKeyCode(), &event);
        *stopped = event.isStopped();
        return layer->ops;
    };

    field->attachWithIME();
    bool stopped = false;
    for (const Key& key : keys) {
        SCOPED_TRACE("attached, code " + std::to_string(key.code));
        EXPECT_EQ(press(key, false, &stopped), std::vector<std::string>{});
        EXPECT_TRUE(stopped);
    }
    field->detachWithIME();
    EXPECT_EQ(press({35, {kReturn}, ""}, true, &stopped), std::vector<std::string>{})
        << "the Enter the field ended with";
    for (const Key& key : keys) {
        SCOPED_TRACE("detached, code " + std::to_string(key.code));
        EXPECT_EQ(press(key, false, &stopped), std::vector<std::string>{key.op});
    }

    auto* covered = cocos2d::ui::TextField::create();
    covered->attachWithIME();
    for (const Key& key : keys) {
        SCOPED_TRACE("a covered field attached, code " + std::to_string(key.code));
        EXPECT_EQ(press(key, false, &stopped), std::vector<std::string>{key.op});
    }
    covered->detachWithIME();
    shown->onExit();
    platform::clearKeyStates();
}

} // namespace
