/*
 * Routes typed text to at most one attached delegate and keeps the current view's text input flag
 * in step with it. Delegates register with the shared dispatcher when constructed and leave it
 * when destroyed. Attaching and detaching ask the delegates for consent first, then change the
 * attached pointer, and only then call the did hooks. Insert, backspace and composition calls go
 * to the attached delegate and are dropped when there is none.
 */
#include "engine/platform/IMEDispatcher.h"

#include <algorithm>

#include "engine/platform/PlatformServices.h"
#include "engine/platform/GLView.h"

namespace cocos2d {

namespace {

void setViewTextInput(bool open)
{
    if (GLView* view = services::currentView())
        view->setIMEKeyboardState(open);
}

const std::string kEmpty;

} // namespace

IMEDelegate::IMEDelegate()
{
    IMEDispatcher::sharedDispatcher()->addDelegate(this);
}

IMEDelegate::~IMEDelegate()
{
    IMEDispatcher::sharedDispatcher()->removeDelegate(this);
}

bool IMEDelegate::attachWithIME()
{
    return IMEDispatcher::sharedDispatcher()->attachDelegateWithIME(this);
}

bool IMEDelegate::detachWithIME()
{
    return IMEDispatcher::sharedDispatcher()->detachDelegateWithIME(this);
}

bool IMEDelegate::isAttachedWithIME() const
{
    return IMEDispatcher::sharedDispatcher()->getAttachedDelegate() == this;
}

const std::string& IMEDelegate::getContentText()
{
    return kEmpty;
}

IMEDispatcher* IMEDispatcher::sharedDispatcher()
{
    // Built on first use, so a delegate with static lifetime can register from its constructor,
    // and the dispatcher is destroyed after it.
    static IMEDispatcher dispatcher;
    return &dispatcher;
}

void IMEDispatcher::addDelegate(IMEDelegate* delegate)
{
    _delegates.push_back(delegate);
}

void IMEDispatcher::removeDelegate(IMEDelegate* delegate)
{
    _delegates.erase(std::remove(_delegates.begin(), _delegates.end(), delegate), _delegates.end());
    if (_attached == delegate) {
        // The delegate is being destroyed and its derived part is already gone, so it is neither
        // asked for consent nor told of the detach.
        _attached = nullptr;
        setViewTextInput(false);
    }
}

bool IMEDispatcher::attachDelegateWithIME(IMEDelegate* delegate)
{
    if (!delegate)
        return false;
    if (_attached == delegate)
        return true;
    if (_attached) {
        // Both sides are asked before anything changes, so a refusal leaves the current delegate
        // attached.
        if (!_attached->canDetachWithIME() || !delegate->canAttachWithIME())
            return false;
        IMEDelegate* old = _attached;
        // Cleared before the hook, so the old delegate already sees itself as detached inside
        // didDetachWithIME.
        _attached = nullptr;
        old->didDetachWithIME();
    } else if (!delegate->canAttachWithIME()) {
        return false;
    }
    _attached = delegate;
    setViewTextInput(true);
    delegate->didAttachWithIME();
    return true;
}

bool IMEDispatcher::detachDelegateWithIME(IMEDelegate* delegate)
{
    if (!delegate || _attached != delegate || !delegate->canDetachWithIME())
        return false;
    _attached = nullptr;
    setViewTextInput(false);
    delegate->didDetachWithIME();
    return true;
}

void IMEDispatcher::dispatchInsertText(const char* text, size_t length)
{
    if (_attached && text && length > 0)
        _attached->insertText(text, length);
}

void IMEDispatcher::dispatchDeleteBackward()
{
    if (_attached)
        _attached->deleteBackward();
}

void IMEDispatcher::dispatchCompositionText(const std::string& text)
{
    if (_attached)
        _attached->setCompositionText(text);
}

const std::string& IMEDispatcher::getContentText()
{
    return _attached ? _attached->getContentText() : kEmpty;
}

} // namespace cocos2d
