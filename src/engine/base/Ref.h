#pragma once

namespace cocos2d {

// Reference-counted base of every engine object. A new object starts with a
// count of 1 owned by its creator; release() at zero deletes it.
class Ref
{
public:
    void retain();
    void release();
    // Hands one reference to the current autorelease pool; returns this.
    Ref* autorelease();
    unsigned int getReferenceCount() const;

    virtual ~Ref();

    // Process-wide object id, assigned at construction, never reused.
    unsigned int _ID;
    // Script-side id: 0 until the object is first handed to a script.
    int _luaID;
    // Opaque slot the script host may use.
    void* _scriptObject;
    bool _rooted;
    // Set when script handlers are filed under the object: its destruction
    // then tells the script engine even if scripts never received it.
    bool _scriptHandlers;

protected:
    Ref();
    Ref(const Ref& other);
    Ref& operator=(const Ref& other);

    unsigned int _referenceCount;
};

// The end of a factory: autoreleases `object` when its init succeeded, else
// deletes it and gives null.
template <class T>
T* autoreleaseIfInitialised(T* object, bool initialised)
{
    if (!initialised) {
        delete object;
        return nullptr;
    }
    object->autorelease();
    return object;
}

// Pointer-to-member callback types used by schedulers and actions.
class Node;
typedef void (Ref::*SEL_CallFunc)();
typedef void (Ref::*SEL_CallFuncN)(Node*);
typedef void (Ref::*SEL_SCHEDULE)(float);

#define CC_CALLFUNC_SELECTOR(_SELECTOR) static_cast<cocos2d::SEL_CallFunc>(&_SELECTOR)
#define CC_CALLFUNCN_SELECTOR(_SELECTOR) static_cast<cocos2d::SEL_CallFuncN>(&_SELECTOR)
#define CC_SCHEDULE_SELECTOR(_SELECTOR) static_cast<cocos2d::SEL_SCHEDULE>(&_SELECTOR)

#define CC_SAFE_RETAIN(p) do { if (p) { (p)->retain(); } } while (0)
#define CC_SAFE_RELEASE(p) do { if (p) { (p)->release(); } } while (0)
#define CC_SAFE_RELEASE_NULL(p) do { if (p) { (p)->release(); (p) = nullptr; } } while (0)
#define CC_SAFE_DELETE(p) do { delete (p); (p) = nullptr; } while (0)

} // namespace cocos2d
