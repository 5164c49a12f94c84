#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "engine/math/Geometry.h"

namespace cocos2d {

// Where an on-screen keyboard shows or hides (no such keyboard here).
struct IMEKeyboardNotificationInfo
{
    Rect begin;
    Rect end;
    float duration = 0.0f;
};

// A receiver of typed text. At most one delegate is attached at a time: it
// gets the committed text, the backspace key and the composition (the text
// an input method shows while the user is still composing it).
class IMEDelegate
{
public:
    virtual ~IMEDelegate();

    // Makes this the attached delegate and opens the view's text input;
    // false when it or the current delegate refuses.
    virtual bool attachWithIME();
    // Lets go of the text input; false when it was not attached.
    virtual bool detachWithIME();
    bool isAttachedWithIME() const;

protected:
    friend class IMEDispatcher;
    IMEDelegate();

    virtual bool canAttachWithIME() { return false; }
    virtual void didAttachWithIME() {}
    virtual bool canDetachWithIME() { return true; }
    virtual void didDetachWithIME() {}
    // Committed UTF-8 text (a "\n" is the return key).
    virtual void insertText(const char* text, size_t length) {}
    virtual void deleteBackward() {}
    // The input method's uncommitted text; empty when composing ends.
    virtual void setCompositionText(const std::string& text) {}
    virtual const std::string& getContentText();
    // Whether the receiver is on the screen the player sees and input is
    // dispatched (a text field of a scene covered by a pushed one is not,
    // nor one removed from its scene, nor any while a scene transition
    // runs): only then does it take keys and typed text.
    virtual bool isOnScreen() const { return true; }
};

// Routes the window's text input to the attached delegate. Main thread only.
class IMEDispatcher
{
public:
    static IMEDispatcher* sharedDispatcher();

    // Input from the window layer.
    void dispatchInsertText(const char* text, size_t length);
    void dispatchDeleteBackward();
    void dispatchCompositionText(const std::string& text);
    const std::string& getContentText();
    bool isAnyDelegateAttachedWithIME() const { return _attached != nullptr; }
    IMEDelegate* getAttachedDelegate() const { return _attached; }
    // The attached delegate when it is on the screen, else null.
    IMEDelegate* getKeyReceiver() const { return _attached && _attached->isOnScreen() ? _attached : nullptr; }

private:
    friend class IMEDelegate;
    void addDelegate(IMEDelegate* delegate);
    void removeDelegate(IMEDelegate* delegate);
    bool attachDelegateWithIME(IMEDelegate* delegate);
    bool detachDelegateWithIME(IMEDelegate* delegate);

    std::vector<IMEDelegate*> _delegates;
    IMEDelegate* _attached = nullptr;
};

} // namespace cocos2d
