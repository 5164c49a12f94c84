/*
 * Counts references to engine objects, numbers the objects, and tells the script engine when one
 * it knows is destroyed. The count is a plain integer, so threads must not change it at the same
 * time.
 */
#include "engine/base/Ref.h"

#include <atomic>
#include <cassert>

#include "engine/base/AutoreleasePool.h"
#include "engine/base/ScriptSupport.h"

namespace cocos2d {

namespace {
std::atomic<unsigned int> g_nextObjectId{0};
}

// The atomic counter lets threads construct objects at once; the first id is 1.
Ref::Ref()
    : _ID(++g_nextObjectId), _luaID(0), _scriptObject(nullptr), _rooted(false), _scriptHandlers(false),
      _referenceCount(1)
{
}

// A copy is a new object: fresh id, own count, unknown to scripts.
Ref::Ref(const Ref&) : Ref() {}

Ref& Ref::operator=(const Ref&)
{
    // Id, count and script ties belong to the object itself, so assignment leaves them alone.
    return *this;
}

Ref::~Ref()
{
    if (_luaID == 0 && !_scriptHandlers)
        return;
    ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine();
    if (!engine)
        return;
    if (_luaID != 0)
        engine->removeScriptObject(this);
    else
        engine->removeObjectHandlers(this);
}

void Ref::retain()
{
    assert(_referenceCount > 0 && "retain on a destroyed object");
    ++_referenceCount;
}

void Ref::release()
{
    assert(_referenceCount > 0 && "release on a destroyed object");
    if (--_referenceCount == 0)
        delete this;
}

Ref* Ref::autorelease()
{
    PoolManager::getInstance()->getCurrentPool()->addObject(this);
    return this;
}

unsigned int Ref::getReferenceCount() const
{
    return _referenceCount;
}

} // namespace cocos2d
