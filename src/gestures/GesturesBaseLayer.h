#pragma once

#include "gestures/FingerGestures.h"

#include <string>

namespace cocos2d {
class EventListenerKeyboard;
}

// The gesture layer scripts create for a screen: touch and key callbacks feed
// the gesture recognition, and elements are built from script values with
// Lua-backed callbacks. Keys are handled only while gesture mode is on.
class GesturesBaseLayer : public FingerGestures
{
public:
    static GesturesBaseLayer* create();
    GesturesBaseLayer() = default;
    ~GesturesBaseLayer() override;

    // Builds an element (text in UTF-8) and pushes it into the region's tree.
    // type: 1 speak, 2 trigger, 3 ask the handler for the text. The new id,
    // or -1 for another type.
    int PushElement(int parentId, const std::string& text, int type, int handler, int kind, int extra, int region);
    int InsertElement(int position, int parentId, const std::string& text, int type, int handler, int kind,
                      int extra, int region);
    void AddShortcutKey(int handler);
    // Region 1's table notifiers call the handlers with (layer, a, b).
    void AddTableViewElement(int nextHandler, int prevHandler, int touchHandler);
    std::string GetMacAddress();
    // Sets gesture mode and the MusicManager finger setting (the settings
    // file is not written).
    void SetGesturesEnable(bool enable);
    bool GetGesturesEnable() const;
    // With the flag set, entering and leaving the scene adds and removes the
    // keyboard listener.
    void SetTouchesListener(bool enable) { m_touchesListener = enable; }
    void SetListenerEnabled(bool enable);
    bool IsListenerEnabled() const;

    void onEnter() override;
    void onExit() override;
    bool onTouchBegan(cocos2d::Touch* touch, cocos2d::Event* event) override;
    void onTouchMoved(cocos2d::Touch* touch, cocos2d::Event* event) override;
    void onTouchEnded(cocos2d::Touch* touch, cocos2d::Event* event) override;
    void onTouchCancelled(cocos2d::Touch* touch, cocos2d::Event* event) override;
    void onTouchesBegan(const std::vector<cocos2d::Touch*>& touches, cocos2d::Event* event) override;
    void onTouchesMoved(const std::vector<cocos2d::Touch*>& touches, cocos2d::Event* event) override;
    void onTouchesCancelled(const std::vector<cocos2d::Touch*>& touches, cocos2d::Event* event) override;
    void onKeyPressed(cocos2d::EventKeyboard::KeyCode keyCode, cocos2d::Event* event) override;
    void onKeyReleased(cocos2d::EventKeyboard::KeyCode keyCode, cocos2d::Event* event) override;

    virtual void AddKeyboardListener();
    virtual void RemoveKeyboardListener();

    // The key table of the gesture layers: arrows, Enter and a few more keys
    // run gesture operations; every listed key stops the event. A held key's
    // repeats run only the arrows' focus moves; while a text field holds the
    // keyboard, the keys it edits with are the field's alone.
    void HandleGestureKey(cocos2d::EventKeyboard::KeyCode keyCode, cocos2d::Event* event);

protected:
    // The key table's operation for the code.
    void RunGestureKey(int code, bool control);

    // The element record for a push or insert; false for an unknown type.
    bool BuildRecord(int parentId, const std::string& text, int type, int handler, int extra,
                     ScreenElement* record);

    cocos2d::EventListenerKeyboard* m_gestureKeyListener = nullptr;
    bool m_touchesListener = false;
};

// A gesture layer whose keys work whatever the gesture mode.
class SpecialGesturesLayer : public GesturesBaseLayer
{
public:
    static SpecialGesturesLayer* create();

    void onKeyPressed(cocos2d::EventKeyboard::KeyCode keyCode, cocos2d::Event* event) override;
};
