/*
 * Connects scripts, touches and keys to the gesture recognition of the base class. Scripts build
 * elements whose callbacks call Lua handlers with this layer as the first argument, and the
 * finished records go into a region's tree. Touch callbacks pass straight on to the recognition. A
 * key travels from the keyboard listener through onKeyPressed, which tests gesture mode, to
 * HandleGestureKey, which filters it, and then to RunGestureKey, which picks the operation. Since
 * a handler may release the layer, the key path holds a reference while it runs.
 */
#include "gestures/GesturesBaseLayer.h"

#include "engine/base/Event.h"
#include "engine/2d/EventDispatcher.h"
#include "engine/base/EventListener.h"
#include "engine/base/Touch.h"
#include "engine/platform/IMEDispatcher.h"
#include "game/services/GestureMode.h"
#include "game/services/MusicManager.h"
#include "game/services/PlatformAdaptManage.h"
#include "gestures/GestureScript.h"
#include "platform/Hooks.h"

namespace {


// Windows virtual keys of the arrows.
constexpr int kVkLeft = 0x25;
constexpr int kVkUp = 0x26;
constexpr int kVkRight = 0x27;
constexpr int kVkDown = 0x28;

bool held(int virtualKey)
{
    // The high bit of the Windows key state means the key is down at this moment; the mask drops
    // the low bit, which can be set by an earlier press.
    return (platform::getAsyncKeyState(virtualKey) & 0x8000) != 0;
}

const cocos2d::EventKeyboard* keyboardEvent(const cocos2d::Event* event)
{
    // The type test must come before the cast. HandleGestureKey reads a null result as neither a
    // repeat nor a keystroke that reached a text field.
    if (!event || event->getType() != cocos2d::Event::Type::KEYBOARD)
        return nullptr;
    return static_cast<const cocos2d::EventKeyboard*>(event);
}

bool isArrowKey(cocos2d::EventKeyboard::KeyCode keyCode)
{
    using Key = cocos2d::EventKeyboard::KeyCode;
    return keyCode == Key::KEY_LEFT_ARROW || keyCode == Key::KEY_RIGHT_ARROW || keyCode == Key::KEY_UP_ARROW ||
           keyCode == Key::KEY_DOWN_ARROW;
}

// The keys a text field edits with.
bool isTextEditingKey(cocos2d::EventKeyboard::KeyCode keyCode)
{
    using Key = cocos2d::EventKeyboard::KeyCode;
    switch (keyCode) {
    case Key::KEY_BACKSPACE: case Key::KEY_DELETE: case Key::KEY_RETURN: case Key::KEY_ENTER:
    case Key::KEY_KP_ENTER: case Key::KEY_LEFT_ARROW: case Key::KEY_RIGHT_ARROW: case Key::KEY_UP_ARROW:
    case Key::KEY_DOWN_ARROW: case Key::KEY_HOME: case Key::KEY_END: case Key::KEY_KP_HOME:
        return true;
    default:
        return false;
    }
}

// A text field on the layer's screen holds the keyboard: the keystroke's
// press reached a field on the screen (its Enter may have closed the field
// since), or a field on the screen is attached while the layer runs. A field
// of a scene covered by the layer's leaves the keys to the layer.
bool textFieldHasKeyboard(const cocos2d::Node* layer, const cocos2d::EventKeyboard* key)
{
    if (key && key->isTextInputOpen())
        return true;
    return layer->isRunning() && cocos2d::IMEDispatcher::sharedDispatcher()->getKeyReceiver() != nullptr;
}

template <class LayerClass>
LayerClass* createLayer()
{
    auto* layer = new LayerClass();
    return autoreleaseIfInitialised(layer, layer->init());
}

} // namespace

GesturesBaseLayer* GesturesBaseLayer::create()
{
    return createLayer<GesturesBaseLayer>();
}

GesturesBaseLayer::~GesturesBaseLayer()
{
    // Covers a listener that onExit left behind, for instance when the flag was cleared after the
    // layer entered. In a destructor the virtual call runs this class's version, not a subclass's.
    RemoveKeyboardListener();
}

// ---- elements -----------------------------------------------------------------------

bool GesturesBaseLayer::BuildRecord(int parentId, const std::string& text, int type, int handler, int extra,
                                    ScreenElement* record)
{
    // Tested before anything is written, so an unknown type leaves the record untouched and
    // PushElement and InsertElement can return -1 without changing the tree.
    if (type < 1 || type > 3)
        return false;
    // A negative parent is the caller's error; the element then goes under
    // the root.
    if (parentId < 0)
        ReportGestureAssert("nElemId>=0", "..\\Classes\\InteractiveClass\\GesturesBaseLayer", 376);
    record->text = text.empty() ? text : GestureUtf8ToGbk(text);
    record->handler = handler;
    record->actionType = type;
    // The callbacks hold the layer as a plain pointer, so a record must not outlive it. Types 1
    // and 2 pass the single value 2, giving Lua (layer, 2). Type 3 puts the stored extra between
    // its two arguments: with extra 7, a call with (1, 4) gives Lua (layer, 1, 7, 4).
    switch (type) {
    case 1:
        // The sender carries the handler id (see TriggerEvent).
        record->touchCallback = [this](int senderHandler, int) { CallGestureHandler(this, senderHandler, {2}); };
        break;
    case 2:
        record->triggerCallback = [this, handler]() { CallGestureHandler(this, handler, {2}); };
        break;
    default:
        record->textCallback = [this, handler, extra](int a, int b) {
            return CallGestureTextHandler(this, handler, a, extra, b);
        };
        break;
    }
    return true;
}

int GesturesBaseLayer::PushElement(int parentId, const std::string& text, int type, int handler, int kind,
                                   int extra, int region)
{
    ScreenElement record;
    if (!BuildRecord(parentId, text, type, handler, extra, &record))
        return -1;
    return PushElementRecord(parentId, record, kind, region);
}

int GesturesBaseLayer::InsertElement(int position, int parentId, const std::string& text, int type, int handler,
                                     int kind, int extra, int region)
{
    ScreenElement record;
    if (!BuildRecord(parentId, text, type, handler, extra, &record))
        return -1;
    return InsertElementRecord(position, parentId, record, kind, region);
}

void GesturesBaseLayer::AddShortcutKey(int handler)
{
    if (ScreenGestures* R = GetRegion(kLowerRegion))
        R->shortcutCallback = [this, handler]() { CallGestureHandler(this, handler, {2}); };
}

void GesturesBaseLayer::AddTableViewElement(int nextHandler, int prevHandler, int touchHandler)
{
    ScreenGestures* R = GetRegion(kLowerRegion);
    if (!R)
        return;
    // A new call replaces all three notifiers. The next and previous ones return false whatever
    // the Lua handler does, because CallGestureHandler brings no result back.
    R->tableNextNotifier = [this, nextHandler](int a, int b) {
        CallGestureHandler(this, nextHandler, {a, b});
        return false;
    };
    R->tablePrevNotifier = [this, prevHandler](int a, int b) {
        CallGestureHandler(this, prevHandler, {a, b});
        return false;
    };
    R->tableTouchNotifier = [this, touchHandler](cocos2d::Touch*, int n) {
        CallGestureHandler(this, touchHandler, {n, 0});
    };
}

std::string GesturesBaseLayer::GetMacAddress()
{
    return CPlatformAdaptManage::GetInstance()->sysIdentity();
}

void GesturesBaseLayer::SetGesturesEnable(bool enable)
{
    MusicManager::getInstance()->SetFinger(enable ? 1 : 0);
    SetGesturesMode(enable);
}

bool GesturesBaseLayer::GetGesturesEnable() const
{
    return GetGesturesMode();
}

// ---- keyboard listener ----------------------------------------------------------------

void GesturesBaseLayer::AddKeyboardListener()
{
    // One listener at most: a second call would otherwise overwrite the only pointer to a retained
    // listener and register the keys twice.
    if (m_gestureKeyListener)
        return;
    auto* listener = cocos2d::EventListenerKeyboard::create();
    listener->onKeyPressed = [this](cocos2d::EventKeyboard::KeyCode code, cocos2d::Event* event) {
        onKeyPressed(code, event);
    };
    // A held arrow key keeps moving the focus, as the desktop's lists do.
    listener->setHearsRepeats(true);
    // A dialog or screen shown over this one takes the keys held on it.
    listener->setScreenListener(true);
    // Kept retained: the dispatcher may drop its own reference when the
    // layer is cleaned up.
    listener->retain();
    m_gestureKeyListener = listener;
    getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, this);
}

void GesturesBaseLayer::RemoveKeyboardListener()
{
    if (!m_gestureKeyListener)
        return;
    // The member is cleared first, so a nested call finds nothing to remove. The local pointer
    // stays usable after the dispatcher lets go because of the retain in AddKeyboardListener,
    // which the release here balances.
    cocos2d::EventListenerKeyboard* listener = m_gestureKeyListener;
    m_gestureKeyListener = nullptr;
    getEventDispatcher()->removeEventListener(listener);
    listener->release();
}

void GesturesBaseLayer::SetListenerEnabled(bool enable)
{
    if (m_gestureKeyListener)
        m_gestureKeyListener->setEnabled(enable);
}

bool GesturesBaseLayer::IsListenerEnabled() const
{
    return m_gestureKeyListener && m_gestureKeyListener->isEnabled();
}

void GesturesBaseLayer::onEnter()
{
    // The flag is read only on entering and leaving. Set while the layer is already in the scene,
    // it takes effect at the next onEnter.
    if (m_touchesListener)
        AddKeyboardListener();
    cocos2d::Node::onEnter();
}

void GesturesBaseLayer::onExit()
{
    if (m_touchesListener)
        RemoveKeyboardListener();
    cocos2d::Node::onExit();
}

// ---- touches -----------------------------------------------------------------------------

bool GesturesBaseLayer::onTouchBegan(cocos2d::Touch* touch, cocos2d::Event*)
{
    GestureTouchBegan(touch);
    return true;
}

void GesturesBaseLayer::onTouchMoved(cocos2d::Touch* touch, cocos2d::Event*)
{
    GestureTouchMoved(touch);
}

void GesturesBaseLayer::onTouchEnded(cocos2d::Touch* touch, cocos2d::Event*)
{
    GestureTouchEnded(touch);
}

void GesturesBaseLayer::onTouchCancelled(cocos2d::Touch*, cocos2d::Event*)
{
    GestureTouchCancelled();
}

void GesturesBaseLayer::onTouchesBegan(const std::vector<cocos2d::Touch*>& touches, cocos2d::Event*)
{
    for (cocos2d::Touch* touch : touches)
        TrackTouch(kWholeRegion, touch, true);
}

void GesturesBaseLayer::onTouchesMoved(const std::vector<cocos2d::Touch*>& touches, cocos2d::Event*)
{
    for (cocos2d::Touch* touch : touches)
        TrackTouch(kWholeRegion, touch, false);
}

void GesturesBaseLayer::onTouchesCancelled(const std::vector<cocos2d::Touch*>&, cocos2d::Event*)
{
    GestureTouchCancelled();
}

// ---- keys -----------------------------------------------------------------------------------

void GesturesBaseLayer::onKeyPressed(cocos2d::EventKeyboard::KeyCode keyCode, cocos2d::Event* event)
{
    // With the mode off the event is left unstopped, so other listeners can still receive the key.
    if (!GetGesturesMode())
        return;
    RetainScope keep(this);
    HandleGestureKey(keyCode, event);
}

void GesturesBaseLayer::onKeyReleased(cocos2d::EventKeyboard::KeyCode, cocos2d::Event*)
{
}

void GesturesBaseLayer::HandleGestureKey(cocos2d::EventKeyboard::KeyCode keyCode, cocos2d::Event* event)
{
    const int code = static_cast<int>(keyCode);
    // These codes must match the cases of RunGestureKey: one added only there never arrives, since
    // the default here returns first. The event is stopped before the text field test, so it stays
    // stopped even when the layer then leaves the key to the field.
    switch (code) {
    case 7: case 24: case 26: case 27: case 28: case 29: case 35: case 36: case 47: case 48:
        if (event)
            event->stopPropagation();
        break;
    default:
        return;
    }
    const cocos2d::EventKeyboard* key = keyboardEvent(event);
    if (isTextEditingKey(keyCode) && textFieldHasKeyboard(this, key))
        return;
    const bool control = held(platform::vk::Control);
    // A held key repeats only the focus moves, the arrows without Ctrl; the
    // other keys act once a keystroke.
    const bool repeat = key && key->isRepeat();
    // Holding Left without Ctrl gives a press and repeats that all pass this test. With Ctrl down
    // the first press passes and its repeats end here, so FingerLeftII runs once.
    if (repeat && (control || !isArrowKey(keyCode)))
        return;
    // The operation can run a Lua handler that releases the layer, and the repeat flag is reset on
    // the layer afterwards. This method is public, so it takes its own reference instead of
    // counting on onKeyPressed's.
    RetainScope keep(this);
    SetHandlingKeyRepeat(repeat);
    RunGestureKey(code, control);
    SetHandlingKeyRepeat(false);
}

void GesturesBaseLayer::RunGestureKey(int code, bool control)
{
    switch (code) {
    case 7:
        FingerDownII(0, 0);
        break;
    case 24:
        FingerRightII(0, 0);
        break;
    case 26:
        // Ctrl picks the II operation outright. Without it the arrow must still be down when the
        // key is handled; if it has been released by then, nothing runs. The next three cases work
        // alike.
        if (control)
            FingerLeftII(0, 0);
        else if (held(kVkLeft))
            FingerLeft(0, 0);
        break;
    case 27:
        if (control)
            FingerRightII(0, 0);
        else if (held(kVkRight))
            FingerRight(0, 0);
        break;
    case 28:
        if (control)
            FingerUpII(0, 0);
        else if (held(kVkUp))
            FingerUp(0, 0);
        break;
    case 29:
        if (control)
            FingerDownII(0, 0);
        else if (held(kVkDown))
            FingerDown(0, 0);
        break;
    case 35:
        // The order matters: Shift wins over Ctrl, so both together send {0, 1}, and Return counts
        // only with neither. With none of the three down, nothing runs.
        if (held(platform::vk::Shift))
            CallLayerHandler(GetMultiFingerHandler(), {0, 1});
        else if (control)
            CallLayerHandler(GetMultiFingerHandler(), {0, 0});
        else if (held(platform::vk::Return))
            FingerUpII(0, 0);
        break;
    case 36:
        FingerLeftII(0, 0);
        break;
    default: // 47, 48: swallowed
        break;
    }
}

// ---- SpecialGesturesLayer ----------------------------------------------------------------------

SpecialGesturesLayer* SpecialGesturesLayer::create()
{
    return createLayer<SpecialGesturesLayer>();
}

// Does not call the base version, whose gesture mode test would drop the key.
void SpecialGesturesLayer::onKeyPressed(cocos2d::EventKeyboard::KeyCode keyCode, cocos2d::Event* event)
{
    // Retained: the key's script may close the screen and free the layer.
    RetainScope keep(this);
    HandleGestureKey(keyCode, event);
}
